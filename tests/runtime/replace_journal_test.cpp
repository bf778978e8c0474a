// A replacement of a table's files that an update left unfinished: the next open of the table
// settles it first (undone before its last move, complete after it), so that the program reads
// the table wholly old or wholly new with its memo and production index; a replacement whose
// updater is still at work makes the open "in use".
#include "xb/replace_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "table_builder.h"
#include "xb/cdx.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace {

using xb::Value;
namespace fs = std::filesystem;

const std::vector<xb::FieldSpec> kFields = {{"NAZWA", 'C', 12}, {"UWAGI", 'M', 10}};

// A table with a memo file and a production index on UPPER(nazwa), its names prefixed.
void make(const std::string& path, const std::string& prefix, int n) {
    std::vector<xbtest::Row> rows;
    for (int i = 1; i <= n; ++i)
        rows.push_back(
            {Value(prefix + std::to_string(i)), Value(std::string(size_t(40 * i), 'u'))});
    xbtest::make_table(path, kFields, rows);
    xb::UseOptions o;
    o.new_area = true;
    o.shared = false;
    ASSERT_TRUE(xb::use_table(path, o));
    xb::OrderDef d;
    d.tag = "NAZWA";
    d.key = "UPPER(nazwa)";
    xb::current_area().order_create(d);
    xb::close_area();
}

struct Journal : ::testing::Test {
    void SetUp() override {
        root = xbtest::scratch_dir();
        dir = root + "/inst";
        fs::create_directories(dir);
        fs::create_directories(root + "/new");
        make(root + "/new/T.DBF", "NOWY", 5);
        make(dir + "/T.DBF", "STARY", 3);
        for (const auto& e : fs::directory_iterator(dir))
            old_files[e.path().filename()] = xbtest::read_file(e.path());
    }
    void TearDown() override { xb::close_all_areas(); }

    // The replacement of T's three files as the updater writes it, its work folder filled.
    xb::ReplaceJournal replacement() {
        std::string work = dir + "/.~aktual999_1";
        fs::create_directories(work);
        xb::ReplaceJournal j;
        j.tables = {dir + "/T.DBF"};
        for (const char* n : {"T.CDX", "T.DBF", "T.FPT"}) {
            fs::copy_file(root + "/new/" + n, work + "/" + n);
            j.moves.push_back({work + "/" + n, dir + "/" + n, work + "/" + n + ".~old"});
        }
        return j;
    }
    // The table as a program reads it through a path to its folder (the first path when not
    // given): "prefix records keys-found".
    std::string read(std::string at = {}) {
        xb::UseOptions o;
        o.new_area = true;
        o.alias = "t";
        o.order = "NAZWA";
        if (!xb::use_table((at.empty() ? dir : at) + "/T.DBF", o)) return "refused";
        std::string first = xb::rtrim(xb::eval_text("t->nazwa").as_text());
        std::string prefix = first.substr(0, first.size() - 1);
        int n = int(xb::eval_text("RECCOUNT()").num()), found = 0;
        for (int i = 1; i <= n; ++i) {
            std::string name = prefix + std::to_string(i);
            if (xb::eval_text("DBSEEK('" + name + "')").logical() &&
                xb::rtrim(xb::eval_text("t->nazwa").as_text()) == name &&
                xb::eval_text("LEN(t->uwagi)").num() == 40 * i)
                ++found;
        }
        xb::close_area();
        return prefix + " " + std::to_string(n) + " " + std::to_string(found);
    }
    // Names in a folder that a replacement leaves (".~..."), joined.
    static std::string leftovers(const std::string& at) {
        std::string left;
        for (const auto& e : fs::directory_iterator(at))
            if (e.path().filename().string().rfind(".~", 0) == 0) left += e.path().string() + " ";
        return left;
    }
    // Makes the first `steps` steps of the moves (each set aside and move in is one); without
    // links each old file is set aside by a rename, as on a file system that has none.
    static void make_steps(const xb::ReplaceJournal& j, int steps, bool links = true) {
        int done = 0;
        for (const auto& m : j.moves) {
            if (done < steps &&
                (links ? xb::set_aside(m) : ::rename(m.final.c_str(), m.old.c_str()) == 0))
                ++done;
            if (done < steps && xb::move_in(m)) ++done;
        }
    }
    // Puts the old table back and stages its replacement, the journal written and its updater
    // gone; the moves are made up to the given step.
    xb::ReplaceJournal stopped_after(int steps) {
        for (const auto& [name, bytes] : old_files) xbtest::write_file(dir + "/" + name, bytes);
        xb::ReplaceJournal j = replacement();
        {
            xb::JournalCopies copies;
            EXPECT_TRUE(copies.write(j));
        }
        make_steps(j, steps);
        return j;
    }
    // Renames record 1 through a path to the folder (shared, as a clerk's program does).
    void commit_change(const std::string& at) {
        xb::UseOptions o;
        o.new_area = true;
        o.alias = "t";
        ASSERT_TRUE(xb::use_table(at + "/T.DBF", o));
        ASSERT_TRUE(xb::eval_text("(DBGOTO(1), RLOCK())").logical());
        xb::eval_text("t->nazwa := 'ZMIANA B'");
        xb::eval_text("DBUNLOCK()");
        xb::close_area();
    }
    std::string first_name(const std::string& at) {
        xb::UseOptions o;
        o.new_area = true;
        o.alias = "t";
        if (!xb::use_table(at + "/T.DBF", o)) return "refused";
        std::string n = xb::rtrim(xb::eval_text("t->nazwa").as_text());
        xb::close_area();
        return n;
    }
    std::string root, dir;
    std::map<std::string, std::string> old_files;
};

// Stopped after each step of the moves in turn (the updater gone): the open finishes a
// replacement whose moves were all made and undoes any other; nothing of it is left.
TEST_F(Journal, AnOpenSettlesAReplacementStoppedAtAnyStep) {
    for (int steps = 0; steps <= 6; ++steps) {
        for (const auto& [name, bytes] : old_files) xbtest::write_file(dir + "/" + name, bytes);
        xb::ReplaceJournal j = replacement();
        {
            xb::JournalCopies copies;
            ASSERT_TRUE(copies.write(j));
        }  // the updater stops: its lock goes, the journal stays
        ASSERT_TRUE(fs::is_directory(dir + "/" + std::string(xb::kJournalFolder)));
        make_steps(j, steps);
        EXPECT_EQ(read(), steps == 6 ? "NOWY 5 5" : "STARY 3 3") << "stopped after step " << steps;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(".~", 0) == 0) left.push_back(e.path());
        EXPECT_EQ(left, std::vector<std::string>{}) << steps;
    }
}

// Where the file system has no links each old file is moved aside by a rename, so that a stop
// between that and the move of the new file in leaves a name missing: the index's, the
// table's own, the memo's.  Stopped after each step in turn, the next open of the table, and a
// program's look at whether the table is there before it opens it, settle the replacement
// first: the table is whole under its name.  While the updater is at work, the table whose
// name is missing is refused as in use, not reported missing.
TEST_F(Journal, WithoutLinksAMissingNameIsPutBackFirst) {
    const std::function<std::string()> lookers[] = {
        [&] { return read(); },
        [&] {
            xb::settle_replacement_of_table(dir + "/t");  // as a program names it
            return fs::exists(dir + "/T.DBF") ? read() : "missing";
        },
    };
    for (const auto& look : lookers)
        for (int steps = 0; steps <= 6; ++steps) {
            for (const auto& [name, bytes] : old_files) xbtest::write_file(dir + "/" + name, bytes);
            xb::ReplaceJournal j = replacement();
            {
                xb::JournalCopies copies;
                ASSERT_TRUE(copies.write(j));
            }
            make_steps(j, steps, false);
            EXPECT_EQ(look(), steps == 6 ? "NOWY 5 5" : "STARY 3 3")
                << "stopped after step " << steps;
            EXPECT_EQ(leftovers(dir), "") << steps;
        }
    for (const auto& [name, bytes] : old_files) xbtest::write_file(dir + "/" + name, bytes);
    xb::ReplaceJournal j = replacement();
    auto copies = std::make_unique<xb::JournalCopies>();
    ASSERT_TRUE(copies->write(j));
    make_steps(j, 3, false);  // the table's own file aside
    ASSERT_FALSE(fs::exists(dir + "/T.DBF"));
    EXPECT_EQ(xb::settle_replacement_of_table(dir + "/T.DBF"), -1);
    EXPECT_EQ(read(), "refused");
    EXPECT_TRUE(xb::neterr());
    copies.reset();
    EXPECT_EQ(read(), "STARY 3 3");
}

// While the journal's owner is at work, an open is refused as for a table another program
// holds; once it has gone, the next open settles.
TEST_F(Journal, AReplacementAtWorkMakesTheTableInUse) {
    xb::ReplaceJournal j = replacement();
    auto copies = std::make_unique<xb::JournalCopies>();
    ASSERT_TRUE(copies->write(j));
    ASSERT_TRUE(xb::set_aside(j.moves[0]));
    ASSERT_TRUE(xb::move_in(j.moves[0]));  // the new index beside the old table
    EXPECT_EQ(read(), "refused");
    EXPECT_TRUE(xb::neterr());
    copies.reset();
    EXPECT_EQ(read(), "STARY 3 3");
}

// The installation reached by a second path while the first is not there for this station: the
// folder moved, or a path through another link with the first link gone (as a station that
// mounts the installation elsewhere sees it).  Stopped after each step in turn, an open through
// the second path settles the replacement exactly as one through the first does; a change
// committed through it is kept when the first path is back and the table is opened there.
TEST_F(Journal, ASecondPathSettlesAsTheFirstAndKeepsItsChange) {
    const std::string real = root + "/real";
    fs::create_directories(real);
    fs::rename(dir, real + "/inst");
    fs::create_directory_symlink(real, root + "/a");
    dir = root + "/a/inst";  // the first path
    enum Way { Moved, OtherLink };
    for (Way way : {Moved, OtherLink})
        for (int steps = 0; steps <= 6; ++steps) {
            const std::string where =
                (way == Moved ? "moved, step " : "other link, step ") + std::to_string(steps);
            stopped_after(steps);
            std::string second;
            if (way == Moved) {
                second = real + "/moved";
                fs::rename(real + "/inst", second);
            } else {
                fs::remove(root + "/a");
                fs::create_directory_symlink(real, root + "/b");
                second = root + "/b/inst";
            }
            const std::string expected = steps == 6 ? "NOWY 5 5" : "STARY 3 3";
            EXPECT_EQ(read(second), expected) << where;
            EXPECT_EQ(leftovers(second), "") << where;
            commit_change(second);
            // The first path back, the second gone: the change is there.
            if (way == Moved) {
                fs::rename(second, real + "/inst");
            } else {
                fs::remove(root + "/b");
                fs::create_directory_symlink(real, root + "/a");
            }
            EXPECT_EQ(first_name(dir), "ZMIANA B") << where;
            EXPECT_EQ(leftovers(dir), "") << where;
        }
}

// A journal of an older updater names absolute paths: through the folder moved, it is settled
// as at its own path (the copy's folder stands for the one it was written for).
TEST_F(Journal, AnOlderJournalWithAbsolutePathsIsSettledInTheMovedFolder) {
    for (int steps : {3, 6}) {
        for (const auto& [name, bytes] : old_files) xbtest::write_file(dir + "/" + name, bytes);
        xb::ReplaceJournal j = replacement();
        std::string text = "aktual-journal 2\nT\t" + j.tables[0] + "\n";
        for (const auto& m : j.moves)
            text += "F\t" + m.staged + "\t" + m.final + "\t" + m.old + "\n";
        fs::create_directories(dir + "/" + std::string(xb::kJournalFolder));
        xbtest::write_file(dir + "/" + std::string(xb::kJournalFolder) + "/999_1.jrn",
                           text + ".\n");
        make_steps(j, steps);
        const std::string moved = root + "/moved";
        fs::rename(dir, moved);
        EXPECT_EQ(read(moved), steps == 6 ? "NOWY 5 5" : "STARY 3 3") << steps;
        EXPECT_EQ(leftovers(moved), "") << steps;
        fs::rename(moved, dir);
    }
}

// A journal whose files are not where it says (its work folder gone, or an older journal whose
// folders cannot be found from where it lies) is never taken for a replacement done: the open
// is refused naming the file, and the journal stays.
TEST_F(Journal, AJournalWhoseFilesAreNotWhereItSaysIsKept) {
    const std::string folder = dir + "/" + std::string(xb::kJournalFolder);
    struct Case {
        const char* what;
        std::function<void(const xb::ReplaceJournal&)> spoil;
        std::string named;  // in the error's detail
    } cases[] = {
        {"the work folder gone",
         [&](const xb::ReplaceJournal&) { fs::remove_all(dir + "/.~aktual999_1"); }, "T.CDX"},
        {"an older journal naming folders that are not there",
         [&](const xb::ReplaceJournal& j) {
             for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
             std::string text = "aktual-journal 2\nT\t/nie/ma/A/T.DBF\n";
             for (const auto& m : j.moves) {
                 text += "F\t/nie/ma/A/.~aktual999_1/" + fs::path(m.final).filename().string() +
                         "\t/nie/ma/A/" + fs::path(m.final).filename().string() + "\t\n";
                 text += "F\t\t/nie/ma/B/" + fs::path(m.final).filename().string() + "\t\n";
             }
             xbtest::write_file(folder + "/999_1.jrn", text + ".\n");
         },
         "/nie/ma/A"},
        {"a table in a folder that is not there",
         [&](const xb::ReplaceJournal& j) {
             for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
             xb::ReplaceJournal more = j;
             fs::create_directories(root + "/gdzie");
             more.tables.push_back(root + "/gdzie/T.DBF");
             {
                 xb::JournalCopies copies;
                 ASSERT_TRUE(copies.write(more));
             }
             fs::remove_all(root + "/gdzie");
         },
         "/gdzie/T.DBF"},
    };
    for (const auto& c : cases) {
        xb::ReplaceJournal j = stopped_after(3);
        c.spoil(j);
        try {
            std::string got = read();
            ADD_FAILURE() << c.what << ": opened " << got;
        } catch (const xb::Error& e) {
            EXPECT_EQ(e.description(), "update interrupted: run the update again") << c.what;
            EXPECT_NE(e.operation().find(c.named), std::string::npos)
                << c.what << ": " << e.operation();
        }
        xb::close_all_areas();
        EXPECT_EQ(xb::journals_in(dir).size(), 1u) << c.what;
        EXPECT_EQ(xb::settle_journal(xb::journals_in(dir).front()), xb::Settled::Unreachable)
            << c.what;
        fs::remove_all(folder);
        fs::remove_all(dir + "/.~aktual999_1");
    }
}

// A journal whose first line is whole but which this program cannot read (a later version's
// format, a line of a kind it does not know) is kept with its work folder, whatever moves were
// made: the open is refused naming the journal; only a journal cut short while it was written
// is removed as one whose moves were never made.
TEST_F(Journal, AJournalOfAnotherVersionIsKeptAndOnlyOneCutShortIsDropped) {
    const struct Case {
        const char* what;
        std::function<std::string(const std::string&)> text;  // from the copy as written
        bool foreign;
    } cases[] = {
        {"a later format number",
         [](const std::string& t) { return "aktual-journal 3" + t.substr(t.find('\n')); }, true},
        {"a line of a kind this version does not write",
         [](const std::string& t) { return t.substr(0, t.size() - 2) + "X\tnowa\n.\n"; }, true},
        {"cut in its first line", [](const std::string&) { return std::string("aktual-jou"); },
         false},
        {"cut in a line", [](const std::string& t) { return t.substr(0, t.size() - 12); }, false},
        {"without its end line", [](const std::string& t) { return t.substr(0, t.size() - 2); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A journal cut short is only ever met before the first move.
        stopped_after(c.foreign ? 3 : 0);
        ASSERT_EQ(xb::journals_in(dir).size(), 1u);
        const std::string jpath = xb::journals_in(dir).front();
        xbtest::write_file(jpath, c.text(xbtest::read_file(jpath)));
        xb::ReplaceJournal j;
        bool foreign = false;
        EXPECT_FALSE(xb::read_replace_journal(jpath, j, nullptr, &foreign));
        EXPECT_EQ(foreign, c.foreign);
        if (!c.foreign) {
            // Its work folder is the updater's next start's to remove.
            EXPECT_EQ(read(), "STARY 3 3");
            EXPECT_EQ(leftovers(dir), dir + "/.~aktual999_1 ");
            fs::remove_all(dir + "/.~aktual999_1");
            continue;
        }
        std::map<std::string, std::string> before;
        for (const char* n : {"T.CDX", "T.DBF", "T.FPT"})
            before[n] = xbtest::read_file(dir + "/" + n);
        try {
            std::string got = read();
            ADD_FAILURE() << "opened " << got;
        } catch (const xb::Error& e) {
            EXPECT_EQ(e.description(), xb::kForeignJournal);
            EXPECT_EQ(e.description(),
                      "Dziennik aktualizacji zapisany przez inna wersje programow");
            EXPECT_NE(e.operation().find(jpath), std::string::npos) << e.operation();
        }
        xb::close_all_areas();
        EXPECT_EQ(xb::journals_in(dir), std::vector<std::string>{jpath});
        EXPECT_TRUE(fs::is_directory(dir + "/.~aktual999_1"));
        for (const auto& [name, bytes] : before)
            EXPECT_TRUE(xbtest::read_file(dir + "/" + name) == bytes) << name;
        std::string detail;
        EXPECT_EQ(xb::settle_journal(jpath, -1, &detail), xb::Settled::Foreign);
        EXPECT_EQ(detail, jpath);
        EXPECT_EQ(xb::journals_in(dir).size(), 1u);
        fs::remove_all(dir + "/" + std::string(xb::kJournalFolder));
        fs::remove_all(dir + "/.~aktual999_1");
    }
}

// A copy written now reads as a journal of an earlier version does (absolute paths, table and
// file lines only), so that a program of that version settles it as before: its line for the
// directory names a file to remove that is not there.
TEST_F(Journal, ACopyReadsAsAnEarlierVersionsJournal) {
    xb::ReplaceJournal j = replacement();
    xb::JournalCopies copies;
    ASSERT_TRUE(copies.write(j));
    ASSERT_EQ(xb::journals_in(dir).size(), 1u);
    std::string text = xbtest::read_file(xb::journals_in(dir).front());
    std::vector<std::string> lines;
    for (size_t at = 0, lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1)
        lines.push_back(text.substr(at, lf - at));
    ASSERT_EQ(lines.size(), 1 + 1 + 1 + j.moves.size() + 1) << text;
    EXPECT_EQ(lines.front(), "aktual-journal 2");
    EXPECT_EQ(lines.back(), ".");
    const std::string anchor = "F\t\t" + dir + "/" + std::string(xb::kJournalFolder) + "/";
    EXPECT_EQ(lines[1].rfind(anchor, 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].back(), '\t');
    EXPECT_FALSE(fs::exists(lines[1].substr(3, lines[1].size() - 4)));
    EXPECT_EQ(lines[2], "T\t" + dir + "/T.DBF");
    for (size_t i = 0; i < j.moves.size(); ++i)
        EXPECT_EQ(lines[3 + i],
                  "F\t" + j.moves[i].staged + "\t" + j.moves[i].final + "\t" + j.moves[i].old);
    xb::ReplaceJournal back;
    ASSERT_TRUE(xb::read_replace_journal(xb::journals_in(dir).front(), back));
    EXPECT_EQ(back.tables, j.tables);
    ASSERT_EQ(back.moves.size(), j.moves.size());  // the directory's line is no move
    copies.remove();
}

// The installation's folder renamed while a replacement of its table and of a file in a folder
// below it is stopped: each copy says which directory it was written for, so the open through
// the new name settles both (the table and the file old again, or both new).
TEST_F(Journal, ARenamedFolderSettlesAReplacementThatSpansTwoFolders) {
    for (int steps : {3, 8}) {
        for (const auto& [name, bytes] : old_files) xbtest::write_file(dir + "/" + name, bytes);
        fs::create_directories(dir + "/SUB/.~aktual999_1");
        xbtest::write_file(dir + "/SUB/X.TXT", "stary");
        xbtest::write_file(dir + "/SUB/.~aktual999_1/X.TXT", "nowy");
        xb::ReplaceJournal j = replacement();
        j.moves.push_back({dir + "/SUB/.~aktual999_1/X.TXT", dir + "/SUB/X.TXT",
                           dir + "/SUB/.~aktual999_1/X.~old"});
        {
            xb::JournalCopies copies;
            ASSERT_TRUE(copies.write(j));
        }
        make_steps(j, steps);
        const std::string renamed = root + "/inna";
        fs::rename(dir, renamed);
        EXPECT_EQ(read(renamed), steps == 8 ? "NOWY 5 5" : "STARY 3 3") << steps;
        EXPECT_EQ(xbtest::read_file(renamed + "/SUB/X.TXT"), steps == 8 ? "nowy" : "stary")
            << steps;
        EXPECT_EQ(leftovers(renamed) + leftovers(renamed + "/SUB"), "") << steps;
        fs::rename(renamed, dir);
        fs::remove_all(dir + "/SUB");
    }
}

}  // namespace
