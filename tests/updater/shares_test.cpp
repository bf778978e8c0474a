// Updates on file systems that are not a local disk's: without links (exFAT, shares that offer
// none; here link and linkat refused by a filter in the updater's process), where the update
// moves a table's file aside before it puts the new one in.
#include <sys/wait.h>
#include <unistd.h>

#include "engine_fixture.h"
#include "file_system_lacks.h"
#include "tmux_session.h"
#include "xb/memfile.h"
#include "xb/path.h"
#include "xb/replace_journal.h"

namespace {

using engine_test::read_file;
using engine_test::write_file;
namespace fs = std::filesystem;

// From here on this process cannot make a link: link and linkat fail with err (EPERM as on a
// file system without them, EIO as on a share that fails).  False when the filter cannot be set.
bool no_links_here(int err = EPERM) {
    return xbtest::calls_fail(xbtest::link_calls(), err);
}

// The demo installation (made by xbeval, as the program makes it) and its release
// AKTUALIZACJA, whose update converts the branch table FIRMA01/ZAKLAD.DBF.
struct Shares : engine_test::Engine {
    std::string demo, xbeval = std::string(XB_BIN_DIR) + "/xbeval";

    void SetUp() override {
        Engine::SetUp();
        if (!fs::exists(xbeval)) GTEST_SKIP() << "xbeval is not built";
        demo = root + "/demo";
        int rc = -1;
        std::string out = xbtest::run_command(xbeval + " --inst " + demo + " 1", &rc);
        ASSERT_EQ(rc, 0) << out;
        ASSERT_TRUE(fs::exists(demo + "/AKTUALIZACJA/update.dat"));
        dst = demo + "/";
        src = demo + "/AKTUALIZACJA/";
        fs::current_path(src);
    }
    void save(const std::string& as) {
        fs::remove_all(root + "/" + as);
        fs::copy(demo, root + "/" + as, fs::copy_options::recursive);
    }
    void restore(const std::string& from) {
        fs::current_path(root);
        fs::remove_all(demo);
        fs::copy(root + "/" + from, demo, fs::copy_options::recursive);
        fs::current_path(src);
    }
    // The updater as it is started in the release, in a child process: without links unless
    // links is true (link failing with link_error), removed files it still holds kept under hidden
    // names when hidden is true (as on a share), stopped after its k-th move of a file (0: never).
    // The child's exit status (86 when it was stopped, 99 when links could not be refused); its
    // messages, one a line, in *said.
    int updater(int k, bool links = false, bool hidden = false, std::string* said = nullptr,
                int link_error = EPERM) {
        return in_child(
            [&] {
                if (!links && !no_links_here(link_error)) ::_exit(99);
                xb::set_open_files_stay_hidden(hidden);
                if (k > 0) ::setenv("XB_UPDATER_STOP_AFTER_MOVE", std::to_string(k).c_str(), 1);
                return patch::MAIN("-katalog", dst, "");
            },
            said);
    }
    // The names under the installation that the update's work leaves: work and journal
    // folders, files under a share's hidden names.
    std::string work_left() const {
        std::string found;
        for (const auto& e : fs::recursive_directory_iterator(demo)) {
            const std::string n = e.path().filename().string();
            if (n.rfind(".~aktual", 0) == 0 || n.rfind(".nfs", 0) == 0)
                found += e.path().string().substr(demo.size() + 1) + " ";
        }
        return found;
    }
    std::string table() const { return demo + "/FIRMA01/ZAKLAD.DBF"; }
    // The branch table as a program finds it: "old" or "new" when it is whole (every record
    // there, each found through every order of its production index), else what is wrong.
    std::string branches() {
        xb::UseOptions o;
        o.new_area = true;
        o.alias = "z";
        o.readonly = true;
        try {
            if (!xb::use_table(demo + "/FIRMA01/ZAKLAD.DBF", o)) return "refused";
        } catch (const xb::Error& e) {
            return e.what();
        }
        std::string state = xb::eval_text("FIELDPOS('OPIS') > 0").logical() ? "new" : "old";
        const int n = int(xb::eval_text("RECCOUNT()").num());
        if (n != 3) state = std::to_string(n) + " records";
        for (int i = 1; xb::eval_text("ORDNAME(" + std::to_string(i) + ")").as_text() != ""; ++i)
            if (xb::eval_text("(ORDSETFOCUS(" + std::to_string(i) + "), ORDKEYCOUNT())").num() != n)
                state += " order " + std::to_string(i) + " not whole";
        xb::close_area();
        return state;
    }
};

// Without links the update moves the branch table aside before it puts the new one in: stopped
// between the two, the table's name is missing.  The first program that looks for the table
// puts it back from the update's journal (or finishes the replacement) before it opens it: the
// runtime's open, xbeval --use, and the suite's check that a table exists as viadur opens its
// tables (xbeval --inst --open).  Each finds the whole table under its name and leaves no
// journal.
TEST_F(Shares, AnUpdateStoppedWithATableAsideLeavesItsNextOpenWhole) {
    save("saved");
    const std::string table = demo + "/FIRMA01/ZAKLAD.DBF";
    const struct {
        const char* what;
        std::string command;  // "" for this process's open
        std::string said;
    } openers[] = {
        {"the runtime's open", "", ""},
        {"xbeval --use", xbeval + " --use Z=" + table + " 'RECCOUNT()'", "N:3\n"},
        {"the suite's check", xbeval + " --inst " + demo + " --open ZAKLAD 'RECCOUNT()'", "N:3\n"},
    };
    int aside = 0;
    for (int k = 1; k < 60; ++k) {
        restore("saved");
        const int status = updater(k);
        if (status == 99) GTEST_SKIP() << "this machine does not let a process filter its calls";
        if (status == 0) break;
        ASSERT_EQ(status, 86) << k;
        if (fs::exists(table)) continue;
        ++aside;
        save("stopped");
        for (const auto& o : openers) {
            SCOPED_TRACE(std::string(o.what) + ", stopped after move " + std::to_string(k));
            restore("stopped");
            if (o.command.empty()) {
                EXPECT_EQ(branches(), "old");
            } else {
                int rc = -1;
                EXPECT_EQ(xbtest::run_command("cd " + demo + " && " + o.command, &rc), o.said);
                EXPECT_EQ(rc, 0);
            }
            EXPECT_TRUE(fs::exists(table));
            EXPECT_EQ(branches(), "old");
            EXPECT_FALSE(fs::exists(demo + "/FIRMA01/.~aktual.jrn"));
        }
    }
    EXPECT_GE(aside, 1);
}

// On a share a removed file that is still open stays under a hidden name until it is closed
// (NFS ".nfsXXXX", SMB and FUSE file systems alike), and a folder that holds one cannot be
// removed.  With removals made so, a finished update (with links and without) leaves no work
// folder and nothing under a hidden name, and the next run speaks of no interrupted update;
// after an update that was stopped, the next run speaks of it and leaves nothing behind.
TEST_F(Shares, AFinishedUpdateLeavesNoWorkFolderWhereRemovedOpenFilesStayHidden) {
    save("saved");
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "with links" : "without links");
        restore("saved");
        std::string said;
        const int status = updater(0, links, true, &said);
        if (status == 99) GTEST_SKIP() << "this machine does not let a process filter its calls";
        ASSERT_EQ(status, 0) << said;
        EXPECT_EQ(work_left(), "");
        EXPECT_EQ(branches(), "new");
        // At its version now: the run refuses, and has no interrupted update to speak of.
        EXPECT_EQ(updater(0, links, true, &said), 1);
        EXPECT_EQ(said.find("przerwanej aktualizacji"), std::string::npos) << said;
        EXPECT_NE(said.find("Instalacja jest juz w wersji 1.1."), std::string::npos) << said;
        EXPECT_EQ(work_left(), "");

        restore("saved");
        ASSERT_EQ(updater(1, links, true), 86);
        EXPECT_NE(work_left(), "");
        EXPECT_EQ(updater(0, links, true, &said), 0);
        EXPECT_NE(said.find("przerwanej aktualizacji"), std::string::npos) << said;
        EXPECT_EQ(work_left(), "");
        EXPECT_EQ(branches(), "new");
    }
}

// A move of the replacement that fails (here the link that sets the old table aside, failing
// as on a share that fails) is told with the table, its file and the system's reason; every
// table stays as it was and no work folder is left.
TEST_F(Shares, AMoveThatFailsNamesTheTableAndTheReason) {
    const std::string release = demo + "/AKTUALIZACJA/ZAKLAD.DBF";
    const std::string before = read_file(release), branches_before = read_file(table());
    std::string said;
    const int status = updater(0, false, false, &said, EIO);
    if (status == 99) GTEST_SKIP() << "this machine does not let a process filter its calls";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said.substr(0, said.find('\n')),
              "Nie udalo sie zastapic bazy: | " + xb::shown_path(release) +
                  " | ZAKLAD.DBF: Input/output error | Bazy pozostaly bez zmian. | 21: -");
    EXPECT_TRUE(read_file(release) == before);
    EXPECT_TRUE(read_file(table()) == branches_before);
    EXPECT_EQ(branches(), "old");
    EXPECT_EQ(work_left(), "");
}

}  // namespace
