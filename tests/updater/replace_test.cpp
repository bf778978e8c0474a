// Tables replaced by copy lines: the table's lock against another program that has it open, the
// table's files put in place as one even when the process is stopped at any rename, and the next
// start that undoes or completes what a stopped updater left, with its work folders.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "engine_fixture.h"
#include "processes.h"
#include "uaktualn_swap.h"
#include "xb/dbf.h"
#include "xb/path.h"
#include "xb/replace_journal.h"
#include "xb/workarea.h"

namespace {

using engine_test::read_file;
using engine_test::write_file;
using xb::Value;
namespace fs = std::filesystem;

const std::vector<xb::FieldSpec> kFields = {{"ID", 'N', 6}, {"UWAGI", 'M', 10}};

// A table T with a memo file: n records, record i has ID i and a memo of i * mult letters.
void make_t(const std::string& dir, int n, int mult) {
    std::vector<xbtest::Row> rows;
    for (int i = 1; i <= n; ++i)
        rows.push_back({Value(double(i), 0), Value(std::string(size_t(i * mult), 'm'))});
    xbtest::make_table(dir + "T.DBF", kFields, rows);
}

struct Replace : engine_test::Engine {
    // Every file of a directory (not below it) with its bytes.
    static std::map<std::string, std::string> files(const std::string& dir) {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) out[e.path().filename().string()] = read_file(e.path());
        return out;
    }
    // Names in the tree that the updater's work leaves (".~..."), joined.
    static std::string leftovers(const std::string& dir) {
        std::string found;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.path().filename().string().rfind(".~", 0) == 0) found += e.path().string() + " ";
        return found;
    }
    // Runs the script in a child process stopped after its k-th rename of files (0: never);
    // the child's exit status (86 when it was stopped).
    int run_stopped(const std::string& script, int k) {
        pid_t pid = xbtest::spawn([&] {
            if (k > 0) setenv("XB_UPDATER_STOP_AFTER_MOVE", std::to_string(k).c_str(), 1);
            return run_script(script) ? 0 : 1;
        });
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// A program has the table open (shared) while a copy line would replace it: the line fails
// naming the file and nothing is copied; once the program has closed it, the copy is made.
TEST_F(Replace, CopyOntoATableAnotherProgramHasOpenCopiesNothing) {
    make_t(dst, 3, 5);
    make_t(src, 4, 7);
    auto before = files(dst);
    int to_child[2], from_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(from_child), 0);
    pid_t pid = xbtest::spawn([&] {
        bool refused = false;
        auto t = xb::DbfFile::open(dst + "T.DBF", true, false, &refused);
        char c = t ? 'o' : 'x';
        (void)!write(from_child[1], &c, 1);
        (void)!read(to_child[0], &c, 1);  // holds the table until told
        return 0;
    });
    char c = 0;
    ASSERT_EQ(read(from_child[0], &c, 1), 1);
    ASSERT_EQ(c, 'o');
    for (const char* script : {"[copy]\nT.DBF|T.DBF\nT.FPT|T.FPT\n", "[copy]\nT.FPT|T.FPT\n",
                               "[dbase]\nsrc_base=T.DBF|n\nkon_copy=T.DBF|T.DBF\n-\n"}) {
        patch::clear_update_messages();
        EXPECT_FALSE(run_script(script)) << script;
        ASSERT_EQ(messages().size(), 1u) << script;
        EXPECT_EQ(messages()[0].rfind("Baza jest uzywana przez inny program", 0), 0u)
            << messages()[0];
        EXPECT_NE(messages()[0].find(dst + "T."), std::string::npos) << messages()[0];
        EXPECT_EQ(files(dst), before) << script;
        EXPECT_EQ(leftovers(root), "");
    }
    c = 'q';
    ASSERT_EQ(write(to_child[1], &c, 1), 1);
    waitpid(pid, nullptr, 0);
    patch::clear_update_messages();
    EXPECT_TRUE(run_script("[copy]\nT.DBF|T.DBF\nT.FPT|T.FPT\n"));
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(read_file(dst + "T.DBF"), read_file(src + "T.DBF"));
    EXPECT_EQ(read_file(dst + "T.FPT"), read_file(src + "T.FPT"));
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
}

// An index file of a name of its own copied by the line after its table's: it is locked with
// the table (nothing is copied while a program has the table open) and built again from the new
// table, whatever records it was made from.
TEST_F(Replace, IndexFileCopiedAfterItsTableIsLockedAndBuiltWithIt) {
    make_t(dst, 3, 5);
    make_t(src, 4, 7);
    fs::create_directories(src + "PUSTA");
    xbtest::make_table(src + "PUSTA/T.DBF", kFields, {});
    xb::UseOptions o;
    o.new_area = true;
    o.shared = false;
    ASSERT_TRUE(xb::use_table(src + "PUSTA/T.DBF", o));
    xb::call("DBCREATEINDEX", {Value(src + "T_ID"), Value("STR(id,6)")});
    xb::close_area();
    const std::string script = "[copy]\nT.DBF|T.DBF\nT_ID.CDX|T_ID.CDX\n";
    o.shared = true;
    o.alias = "inny";
    ASSERT_TRUE(xb::use_table(dst + "T.DBF", o));
    EXPECT_FALSE(run_script(script));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("Baza jest uzywana przez inny program", 0), 0u) << messages()[0];
    EXPECT_FALSE(engine_test::file_in(dst, "T_ID.CDX"));
    xb::close_all_areas();
    patch::clear_update_messages();
    ASSERT_TRUE(run_script(script));
    EXPECT_EQ(messages(), std::vector<std::string>{});
    o.alias = "t";
    ASSERT_TRUE(xb::use_table(dst + "T.DBF", o));
    xb::call("ORDLISTADD", {Value(dst + "T_ID")});
    EXPECT_EQ(xb::eval_text("ORDKEYCOUNT()").num(), 4);
    EXPECT_TRUE(xb::eval_text("DBSEEK(STR(4,6))").logical());
    EXPECT_EQ(leftovers(root), "");
}

// The table and its memo file copied by two lines of one section, the process stopped after
// every rename in turn: after the next start the table is entirely the old one or entirely the
// new one, and no work folder or journal is left.
TEST_F(Replace, StoppedAtEveryRenameTheNextStartLeavesATableWhole) {
    make_t(dst, 3, 5);
    make_t(src, 40, 9);
    write_file(src + "X.TXT", "x");
    const auto old_files = files(dst);
    auto new_files = old_files;
    new_files["T.DBF"] = read_file(src + "T.DBF");
    new_files["T.FPT"] = read_file(src + "T.FPT");
    const std::string script = "[copy]\nT.DBF|T.DBF\nT.FPT|T.FPT\nX.TXT|X.TXT\n";
    int stopped = 0;
    for (int k = 1; k < 20; ++k) {
        fs::remove(dst + "X.TXT");
        int status = run_stopped(script, k);
        if (status == 0) break;  // fewer renames than k: the run ended
        ASSERT_EQ(status, 86) << k;
        ++stopped;
        patch::clear_update_messages();
        vc.keys("{Enter*4}");
        patch::engine::recover_tree(dst);
        auto now = files(dst);
        now.erase("X.TXT");
        EXPECT_TRUE(now == old_files || now == new_files) << "stopped after rename " << k;
        EXPECT_EQ(leftovers(root), "") << k;
        // Write the old table back for the next round.
        for (const auto& [name, bytes] : old_files) write_file(dst + name, bytes);
    }
    EXPECT_EQ(stopped, 4);  // two files, each set aside and moved in
    EXPECT_EQ(run_stopped(script, 0), 0);
    EXPECT_EQ(read_file(dst + "T.FPT"), new_files["T.FPT"]);
}

// A journal written by another version of the programs (a later format) is never taken for
// one cut short: the update stops naming it, the journal and the work folder with the old
// files stay, the table is not opened and the script does not run.
TEST_F(Replace, AJournalOfAnotherVersionStopsTheUpdateAndIsKept) {
    make_t(dst, 3, 5);
    make_t(src, 6, 2);
    write_file(src + "X.TXT", "x");
    EXPECT_EQ(run_stopped("[copy]\nT.DBF|T.DBF\nT.FPT|T.FPT\n", 3), 86);
    std::vector<std::string> journals;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().extension() == ".jrn" && e.is_regular_file()) {
            journals.push_back(e.path().string());
            std::string text = read_file(e.path());
            write_file(e.path(), "aktual-journal 3" + text.substr(text.find('\n')));
        }
    ASSERT_EQ(journals.size(), 1u);
    const auto before = files(dst);
    const std::string left = leftovers(root);
    patch::clear_update_messages();
    vc.keys("{Enter*4}");
    EXPECT_FALSE(run_script("[copy]\nX.TXT|X.TXT\n"));
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages()[0],
              "Nie mozna dokonczyc przerwanej aktualizacji: | Dziennik aktualizacji zapisany "
              "przez inna wersje programow: | " + xb::shown_path(journals[0]) +
                  " | Dokoncz ja ta wersja programow, ktora ja rozpoczela.");
    EXPECT_FALSE(fs::exists(dst + "X.TXT"));
    EXPECT_TRUE(files(dst) == before);
    EXPECT_EQ(leftovers(root), left);
    // A program's open is refused with the same words.
    xb::UseOptions o;
    o.new_area = true;
    try {
        xb::use_table(dst + "T.DBF", o);
        ADD_FAILURE() << "the table was opened";
    } catch (const xb::Error& e) {
        EXPECT_EQ(std::string(e.description()), xb::kForeignJournal);
        EXPECT_NE(e.operation().find(journals[0]), std::string::npos) << e.operation();
    }
}

// A journal whose moves were all made is completed (only the journal and the old files are left
// to clear); one with moves still to make is undone.  A work folder of a running updater stays.
TEST_F(Replace, NextStartCompletesOrUndoesAndRemovesOrphanFolders) {
    make_t(dst, 3, 5);
    make_t(src, 6, 2);
    const auto old_files = files(dst);
    // The last rename of the two-file replacement is the fourth.
    EXPECT_EQ(run_stopped("[copy]\nT.DBF|T.DBF\nT.FPT|T.FPT\n", 4), 86);
    EXPECT_NE(leftovers(dst).find(".jrn"), std::string::npos) << leftovers(dst);
    auto lines = patch::engine::recover_tree(dst);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[1].find("Dokonczono"), std::string::npos) << lines[1];
    EXPECT_EQ(read_file(dst + "T.DBF"), read_file(src + "T.DBF"));
    EXPECT_EQ(read_file(dst + "T.FPT"), read_file(src + "T.FPT"));
    EXPECT_EQ(leftovers(root), "");

    for (const auto& [name, bytes] : old_files) write_file(dst + name, bytes);
    EXPECT_EQ(run_stopped("[copy]\nT.DBF|T.DBF\nT.FPT|T.FPT\n", 3), 86);
    lines = patch::engine::recover_tree(dst);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[1].find("Przywrocono"), std::string::npos) << lines[1];
    EXPECT_EQ(files(dst), old_files);

    // A folder whose process ended is removed; the folder of this process stays.
    fs::create_directories(dst + "PODKAT");
    pid_t pid = xbtest::spawn([&] {
        auto w = patch::engine::WorkFolder::make(dst + "PODKAT");
        write_file(w->path() + "/DUZY.DBF", std::string(1000, 'x'));
        ::_exit(0);  // the folder stays behind: the object is never given back
        return 0;
    });
    waitpid(pid, nullptr, 0);
    auto mine = patch::engine::WorkFolder::make(dst);
    ASSERT_TRUE(mine);
    EXPECT_NE(leftovers(dst + "PODKAT"), "");
    patch::engine::recover_tree(dst);
    EXPECT_EQ(leftovers(dst + "PODKAT"), "");
    EXPECT_TRUE(fs::is_directory(mine->path()));
    // The start of an update does the same.
    mine.reset();
    EXPECT_EQ(run_stopped("[koniec]\nblok={|| .T.}\n", 0), 0);
    EXPECT_EQ(leftovers(root), "");
}

// Folders only shaped like a work folder of a stopped update, their number no process's (a
// leading zero, beyond any process limit), stay with what the clerk keeps in them, and the next
// start says nothing of work folders; one of a process that is gone is removed.
TEST_F(Replace, FoldersOnlyShapedLikeWorkFoldersAreKept) {
    const pid_t gone = xbtest::spawn([] { return 0; });
    ASSERT_EQ(xbtest::join(gone), 0);
    const std::string kept[] = {dst + ".~aktual0123_1", dst + ".~aktual99999999999_1",
                                dst + ".~aktual" + std::to_string(gone) + "_x",
                                dst + ".~aktual" + std::to_string(gone) + "_"};
    for (const auto& d : kept) {
        fs::create_directories(d);
        write_file(d + "/notatka.txt", "moja notatka");
    }
    auto lines = patch::engine::recover_tree(dst);
    EXPECT_EQ(lines, std::vector<std::string>{});
    for (const auto& d : kept) EXPECT_EQ(read_file(d + "/notatka.txt"), "moja notatka") << d;
    const std::string work = dst + ".~aktual" + std::to_string(gone) + "_1";
    fs::create_directories(work);
    write_file(work + "/DUZY.DBF", "x");
    lines = patch::engine::recover_tree(dst);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("Usunieto katalogi robocze przerwanej aktualizacji: 1"),
              std::string::npos)
        << lines[1];
    EXPECT_FALSE(fs::exists(work));
    for (const auto& d : kept) EXPECT_TRUE(fs::exists(d + "/notatka.txt")) << d;
    for (const auto& d : kept) fs::remove_all(d);
}

}  // namespace
