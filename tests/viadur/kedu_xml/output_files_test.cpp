// The output files of a declaration run (viadur/kedu_common/kedu_pliki.h), stopped at every step:
// a process killed after staging, after writing its list of renames and after each rename
// leaves the folder so that the next run into it ends with the old files or with the new ones,
// never a mix, and nothing of the killed run behind.  The leftovers of killed processes in the
// current folder (work tables, their index files, run reports) go with the next run; those of a
// live process stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "kedu_common/kedu_pliki.h"
#include "kom3_lines.h"
#include "run_report.h"
#include "scoped_function.h"
#include "table_builder.h"
#include "xb/durable.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xbeval_run.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) { return xbtest::read_file(p.string()); }

class OutputFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(xbtest::scratch_dir());
        out_ = dir_ / "DEKLARACJE";
        fs::create_directories(out_);
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        frame_ = std::make_unique<xb::Frame>();
        xb::declare_private("kdu_dir", xb::Value(out_.string()));
        xb::declare_private("kdu_file", xb::Value("kedu.kdu"));
        viadurtest::g_kom3_lines.clear();
    }
    void TearDown() override {
        viadurtest::new_run_report();  // a report begun here ends with the test
        frame_.reset();
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }
    void old_files() {
        for (const char* f : kNames) std::ofstream(out_ / f) << "old " << f;
    }
    // What the folder holds: each output's content, and any other name.
    std::vector<std::string> folder() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(out_)) {
            const std::string n = e.path().filename().string();
            if (n == "kedu.lck")
                out.push_back(n + ":" + std::to_string(fs::file_size(e.path())));
            else
                out.push_back(n + ":" + read_all(e.path()));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> state(const char* which) {
        std::vector<std::string> s{"kedu.lck:0"};
        for (const char* f : kNames) s.push_back(std::string(f) + ":" + which + " " + f);
        std::sort(s.begin(), s.end());
        return s;
    }

    // A run in a child process: it takes the folder, notes the old files agreed to (`agreed`,
    // unless asked_ is false: no question about older files, the files found are replaced),
    // stages "new <name>" for each of `names` and commits; it is killed before the commit
    // (kill_at -1) or after the kill_at-th step of it (0: the list written); with kill_at -2 it
    // ends its commit.  `before_commit` runs between the staging and the commit.
    void run_killed(int kill_at, const std::vector<std::string>& names,
                    const std::vector<std::string>& agreed = {},
                    const std::function<void()>& before_commit = {}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            viadur::OutputRun run;
            if (!run.take_folder()) ::_exit(2);
            if (asked_) run.replace_old(agreed);
            for (const auto& f : names) {
                xb::OwnedTempFile* t = run.make(f);
                if (!t || !t->write("new " + f)) ::_exit(3);
            }
            if (before_commit) before_commit();
            if (kill_at == -1) ::_exit(9);
            run.commit([&](size_t n) {
                if (int(n) == kill_at) ::_exit(9);
            });
            ::_exit(kill_at == -2 ? 9 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 9);
    }

    static constexpr const char* kNames[3] = {"DRA.XML", "RCA.XML", "kedu.kdu"};
    bool asked_ = true;
    fs::path dir_, out_, old_cwd_;
    std::unique_ptr<xb::Frame> frame_;
    xbtest::ScopedFunction kom3_{"KOM3", viadurtest::lines_kom3};
};

// A rename that fails in the middle of the set (a name the folder will not let go: here a
// folder of that name): the files not yet in place stay staged with the list, no later run goes
// on with the set half replaced (it is refused, naming the file), and the first run after the
// obstacle is gone ends with the whole new set.
TEST_F(OutputFiles, ARenameThatFailsHalfWayLeavesTheRestForTheNextRun) {
    old_files();
    fs::remove(out_ / "RCA.XML");
    fs::create_directories(out_ / "RCA.XML" / "zajety");
    {
        viadur::OutputRun run;
        ASSERT_TRUE(run.take_folder());
        for (const char* f : kNames) {
            xb::OwnedTempFile* t = run.make(f);
            ASSERT_TRUE(t && t->write(std::string("new ") + f));
        }
        EXPECT_EQ(run.commit(), (std::vector<std::string>{"DRA.XML", "kedu.kdu"}));
    }
    EXPECT_EQ(read_all(out_ / "DRA.XML"), "new DRA.XML");
    EXPECT_GT(fs::file_size(out_ / "kedu.lck"), 0u);  // the list stays
    const auto rep = viadurtest::run_report_lines();
    EXPECT_NE(std::find(rep.begin(), rep.end(),
                        "Plik RCA.XML zostanie zasta`piony przy naste`pnym zapisie deklaracji w "
                        "tym katalogu."),
              rep.end())
        << ::testing::PrintToString(rep);
    viadurtest::g_kom3_lines.clear();
    {
        viadur::OutputRun next;
        EXPECT_FALSE(next.take_folder());
    }
    ASSERT_EQ(viadurtest::g_kom3_lines.size(), 1u);
    EXPECT_NE(viadurtest::g_kom3_lines[0][1].find("RCA.XML"), std::string::npos);
    size_t staged = 0;
    for (const auto& e : fs::directory_iterator(out_))
        staged += xb::OwnedTempFile::is_temp_name(e.path().filename().string(), "RCA.XML");
    EXPECT_EQ(staged, 1u);

    fs::remove_all(out_ / "RCA.XML");
    {
        viadur::OutputRun next;
        ASSERT_TRUE(next.take_folder());
    }
    EXPECT_EQ(read_all(out_ / "RCA.XML"), "new RCA.XML");
    EXPECT_EQ(read_all(out_ / "DRA.XML"), "new DRA.XML");
    EXPECT_EQ(read_all(out_ / "kedu.kdu"), "new kedu.kdu");
    EXPECT_EQ(fs::file_size(out_ / "kedu.lck"), 0u);
}

// A run killed at each step.  Kill points: -1 after staging (no list yet), 0 after the list,
// n after the n-th rename.  The next run into the folder makes the renames the list names and
// removes the staged files of the killed one.
TEST_F(OutputFiles, AKillAtAnyStepLeavesTheOldSetOrTheNew) {
    struct Case {
        int kill_at;
        const char* after_next_run;  // "old" or "new"
    } cases[] = {{-1, "old"}, {0, "new"}, {1, "new"}, {2, "new"}, {3, "new"}};
    asked_ = false;  // the files found at the commit are the ones replaced
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kill_at);
        old_files();
        run_killed(c.kill_at, std::vector<std::string>(std::begin(kNames), std::end(kNames)));
        // Right after the kill: every old file not yet renamed is still there, whole.
        for (const char* f : kNames) {
            const std::string now = read_all(out_ / f);
            EXPECT_TRUE(now == std::string("old ") + f || now == std::string("new ") + f) << now;
        }
        viadurtest::g_kom3_lines.clear();
        {
            viadur::OutputRun next;
            ASSERT_TRUE(next.take_folder());
        }
        EXPECT_EQ(folder(), state(c.after_next_run));
        // The clerk is told when the renames of a stopped run were completed.
        ASSERT_EQ(viadurtest::g_kom3_lines.size(),
                  c.kill_at >= 0 && c.kill_at < 3 ? 1u : 0u)
            << ::testing::PrintToString(viadurtest::g_kom3_lines);
        if (!viadurtest::g_kom3_lines.empty()) {
            EXPECT_EQ(viadurtest::g_kom3_lines[0][0],
                      "Przebieg przerwany w trakcie zapisu zostal` dokon`czony:");
        }
    }
}

// The old files the clerk agreed to replace whose forms got no new file (here RCA.XML) are
// removed in the same final step as the renames, listed with them: a run killed after the list,
// after each rename and after the removal is finished by the next run into the folder (the new
// files in place, RCA.XML gone); one killed before the list leaves every old file.  A file put
// under RCA.XML after the clerk's answer is not the one agreed to: neither the run nor the next
// one removes it.  An old file whose name the disk holds in other letters ("rca.xml") is the
// form's file as well.
TEST_F(OutputFiles, TheRemovalsOfOldFilesAreStepsOfTheListToo) {
    struct Case {
        int kill_at;  // -1 after staging, 0 after the list, n after the n-th step
        bool clerk_puts_rca;  // a new RCA.XML put there after the answer
        const char* dra;      // DRA.XML and kedu.kdu after the next run: "old" or "new"
        bool rca_left;
        const char* rca = "RCA.XML";  // the old RCA's name on disk
    } cases[] = {{-1, false, "old", true}, {0, false, "new", false}, {1, false, "new", false},
                 {2, false, "new", false},  {3, false, "new", false}, {-2, true, "new", true},
                 {0, true, "new", true},    {2, false, "new", false, "rca.xml"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kill_at) + (c.clerk_puts_rca ? " clerk's RCA " : " ") +
                     c.rca);
        old_files();
        fs::rename(out_ / "RCA.XML", out_ / c.rca);
        auto clerk_puts_rca = [&] {
            std::ofstream(out_ / "RCA.XML.clerk") << "the clerk's RCA";
            fs::rename(out_ / "RCA.XML.clerk", out_ / "RCA.XML");
        };
        run_killed(c.kill_at, {"DRA.XML", "kedu.kdu"}, {"DRA.XML", "RCA.XML", "kedu.kdu"},
                   [&] {
                       if (c.clerk_puts_rca && c.kill_at == -2) clerk_puts_rca();
                   });
        if (c.clerk_puts_rca && c.kill_at >= 0) clerk_puts_rca();
        viadurtest::g_kom3_lines.clear();
        {
            viadur::OutputRun next;
            ASSERT_TRUE(next.take_folder());
        }
        for (const char* f : {"DRA.XML", "kedu.kdu"})
            EXPECT_EQ(read_all(out_ / f), std::string(c.dra) + " " + f);
        EXPECT_EQ(fs::exists(out_ / c.rca), c.rca_left);
        if (c.clerk_puts_rca) {
            EXPECT_EQ(read_all(out_ / "RCA.XML"), "the clerk's RCA");
        }
        size_t others = 0;
        for (const auto& e : fs::directory_iterator(out_)) {
            const std::string n = e.path().filename().string();
            others += n != "DRA.XML" && n != c.rca && n != "kedu.kdu" && n != "kedu.lck";
        }
        EXPECT_EQ(others, 0u);
        EXPECT_EQ(fs::file_size(out_ / "kedu.lck"), 0u);
        // The clerk is told what the next run finished: the renames still to make and the
        // removal.
        if (c.kill_at >= 0 && c.kill_at < 3 && !c.clerk_puts_rca) {
            ASSERT_EQ(viadurtest::g_kom3_lines.size(), 1u);
            const auto& l = viadurtest::g_kom3_lines[0];
            EXPECT_EQ(l.front(), "Przebieg przerwany w trakcie zapisu zostal` dokon`czony:");
            EXPECT_EQ(l.back(), "usunie`to poprzedni plik " + std::string(c.rca) + ".");
        } else if (c.kill_at == 3) {
            EXPECT_TRUE(viadurtest::g_kom3_lines.empty());
        }
        fs::remove(out_ / c.rca);
    }
}

// A file the clerk puts under the name of a rename is never replaced: after a run killed at the
// rename of DRA (its list written), with and without an old DRA.XML the clerk agreed to
// replace, and while the run is on (between the question and the final step).  The clerk's
// file stays; the new document is kept under a name of its own beside it, which the message
// names; the rest of the set is completed.
TEST_F(OutputFiles, AClerksFileUnderARenamesNameStaysAndTheNewDocumentGoesBeside) {
    struct Case {
        bool old_dra;  // an old DRA.XML when the question was asked (agreed to)
        int kill_at;   // 0: after the list, at the rename of DRA; -2: the run ends itself
        bool taken;    // DRA_1.XML is there already: the new one takes DRA_2.XML
    } cases[] = {{true, 0, false}, {false, 0, false}, {true, -2, false}, {true, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.old_dra) + " " + std::to_string(c.kill_at) + " " +
                     std::to_string(c.taken));
        for (const auto& e : fs::directory_iterator(out_)) fs::remove(e.path());
        old_files();
        if (!c.old_dra) fs::remove(out_ / "DRA.XML");
        if (c.taken) std::ofstream(out_ / "DRA_1.XML") << "another";
        auto clerk = [&] {
            std::ofstream(out_ / "DRA.XML.clerk") << "the clerk's DRA";
            fs::rename(out_ / "DRA.XML.clerk", out_ / "DRA.XML");
        };
        run_killed(c.kill_at, {"DRA.XML", "RCA.XML", "kedu.kdu"},
                   {"DRA.XML", "RCA.XML", "kedu.kdu"}, [&] {
                       if (c.kill_at == -2) clerk();
                   });
        if (c.kill_at == 0) clerk();
        viadurtest::g_kom3_lines.clear();
        {
            viadur::OutputRun next;
            ASSERT_TRUE(next.take_folder());
        }
        const std::string beside = c.taken ? "DRA_2.XML" : "DRA_1.XML";
        EXPECT_EQ(read_all(out_ / "DRA.XML"), "the clerk's DRA");
        EXPECT_EQ(read_all(out_ / beside), "new DRA.XML");
        EXPECT_EQ(read_all(out_ / "RCA.XML"), "new RCA.XML");
        EXPECT_EQ(read_all(out_ / "kedu.kdu"), "new kedu.kdu");
        if (c.taken) {
            EXPECT_EQ(read_all(out_ / "DRA_1.XML"), "another");
        }
        EXPECT_EQ(fs::file_size(out_ / "kedu.lck"), 0u);
        if (c.kill_at == 0) {
            ASSERT_EQ(viadurtest::g_kom3_lines.size(), 1u);
            const auto& l = viadurtest::g_kom3_lines[0];
            EXPECT_EQ(l[0], "Przebieg przerwany w trakcie zapisu zostal` dokon`czony:");
            EXPECT_EQ(l[1], "zapisano RCA.XML, kedu.kdu.");
            EXPECT_EQ(l[2],
                      "plik DRA.XML w katalogu nie jest tym, kto`ry mial` byc` "
                      "zasta`piony: pozostal` bez zmian, nowy plik zapisano jako " +
                          beside + ".");
        }
    }
}

// A file whose identity is no longer the recorded one is neither removed nor replaced, also
// when it was rewritten in place (same inode, same size) and its times were put back: the
// identity is the file's size and content, not its place on the disk nor its times.
TEST_F(OutputFiles, AFileRewrittenInPlaceWithItsTimesPutBackIsNotTheRecordedOne) {
    auto rewrite_in_place = [&](const char* name) {
        const std::string p = (out_ / name).string();
        struct stat before {};
        ASSERT_EQ(::stat(p.c_str(), &before), 0);
        std::string text = read_all(out_ / name);
        text[0] = 'O';  // "old ..." -> "Old ...": the same size
        const int fd = ::open(p.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), ssize_t(text.size()));
        ::close(fd);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
        struct stat after {};
        ASSERT_EQ(::stat(p.c_str(), &after), 0);
        ASSERT_EQ(after.st_ino, before.st_ino);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    };
    struct Case {
        const char* rewritten;  // RCA.XML: a removal; DRA.XML: a rename
        const char* kept_line;
    } cases[] = {
        {"RCA.XML",
         "plik RCA.XML w katalogu nie jest tym, kto`ry mial` byc` usunie`ty: pozostal` "
         "bez zmian."},
        {"DRA.XML",
         "plik DRA.XML w katalogu nie jest tym, kto`ry mial` byc` zasta`piony: "
         "pozostal` bez zmian, nowy plik zapisano jako DRA_1.XML."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rewritten);
        for (const auto& e : fs::directory_iterator(out_)) fs::remove(e.path());
        old_files();
        run_killed(0, {"DRA.XML", "kedu.kdu"}, {"DRA.XML", "RCA.XML", "kedu.kdu"});
        rewrite_in_place(c.rewritten);
        viadurtest::g_kom3_lines.clear();
        {
            viadur::OutputRun next;
            ASSERT_TRUE(next.take_folder());
        }
        EXPECT_EQ(read_all(out_ / c.rewritten), std::string("Old ") + c.rewritten);
        ASSERT_EQ(viadurtest::g_kom3_lines.size(), 1u);
        const auto& l = viadurtest::g_kom3_lines[0];
        EXPECT_NE(std::find(l.begin(), l.end(), c.kept_line), l.end())
            << ::testing::PrintToString(l);
    }
}

// The same killed run finished from the folder moved elsewhere (copied to another file system
// when the machine has one at hand, /dev/shm, else to another path of this one: each file then
// has another device or inode and other times, only its name in the folder, its size and its
// content being the same): the renames and the removal are made.  The list names the files
// within the folder only.
TEST_F(OutputFiles, AKilledRunIsFinishedFromTheFolderMovedToAnotherFileSystem) {
    old_files();
    run_killed(0, {"DRA.XML", "kedu.kdu"}, {"DRA.XML", "RCA.XML", "kedu.kdu"});
    EXPECT_EQ(read_all(out_ / "kedu.lck").find(out_.string()), std::string::npos);
    fs::path elsewhere = dir_ / "MOVED";
    struct stat here {
    }, shm{};
    std::unique_ptr<fs::path, void (*)(fs::path*)> shm_dir(nullptr, [](fs::path* p) {
        fs::remove_all(*p);
        delete p;
    });
    if (::stat(dir_.c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 &&
        shm.st_dev != here.st_dev && ::access("/dev/shm", W_OK) == 0) {
        shm_dir.reset(
            new fs::path(fs::path("/dev/shm") / ("kedu_moved_" + std::to_string(::getpid()))));
        elsewhere = *shm_dir;
    }
    fs::create_directories(elsewhere);
    const fs::path moved = elsewhere / "DEKLARACJE";
    fs::copy(out_, moved, fs::copy_options::recursive);
    fs::remove_all(out_);
    xb::set_var("kdu_dir", xb::Value(moved.string()));
    viadurtest::g_kom3_lines.clear();
    {
        viadur::OutputRun next;
        ASSERT_TRUE(next.take_folder());
    }
    EXPECT_EQ(read_all(moved / "DRA.XML"), "new DRA.XML");
    EXPECT_EQ(read_all(moved / "kedu.kdu"), "new kedu.kdu");
    EXPECT_FALSE(fs::exists(moved / "RCA.XML"));
    EXPECT_EQ(fs::file_size(moved / "kedu.lck"), 0u);
    ASSERT_EQ(viadurtest::g_kom3_lines.size(), 1u);
    EXPECT_EQ(viadurtest::g_kom3_lines[0].back(), "usunie`to poprzedni plik RCA.XML.");
}

// A list left by the previous version of the program (no version line, identities of device,
// inode and times) is finished the careful way: a staged file takes its target only where no
// file is, else a name of its own beside it; a removal is not made.
TEST_F(OutputFiles, AListOfThePreviousVersionIsFinishedCarefully) {
    old_files();
    fs::remove(out_ / "kedu.kdu");
    struct stat st {};
    ASSERT_EQ(::stat((out_ / "RCA.XML").c_str(), &st), 0);
    std::ofstream(out_ / "DRA.XML.1.tmp") << "new DRA.XML";
    std::ofstream(out_ / "kedu.kdu.1.tmp") << "new kedu.kdu";
    std::ofstream(out_ / "kedu.lck")
        << "DRA.XML.1.tmp\tDRA.XML\nkedu.kdu.1.tmp\tkedu.kdu\n-\tRCA.XML\t" << st.st_dev << ":"
        << st.st_ino << ":" << st.st_size << ":" << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec
        << "\n";
    viadurtest::g_kom3_lines.clear();
    {
        viadur::OutputRun next;
        ASSERT_TRUE(next.take_folder());
    }
    EXPECT_EQ(read_all(out_ / "DRA.XML"), "old DRA.XML");
    EXPECT_EQ(read_all(out_ / "DRA_1.XML"), "new DRA.XML");
    EXPECT_EQ(read_all(out_ / "kedu.kdu"), "new kedu.kdu");
    EXPECT_EQ(read_all(out_ / "RCA.XML"), "old RCA.XML");
    EXPECT_EQ(fs::file_size(out_ / "kedu.lck"), 0u);
    ASSERT_EQ(viadurtest::g_kom3_lines.size(), 1u);
    EXPECT_EQ(viadurtest::g_kom3_lines[0].back(),
              "plik RCA.XML pozostal` bez zmian (lista zapisu poprzedniej wersji programu).");
}

// The staged files of a run that ends without committing (Esc, a refusal) go with it; the old
// files stay as they were.
TEST_F(OutputFiles, ARunThatEndsWithoutCommittingLeavesTheOldFiles) {
    old_files();
    {
        viadur::OutputRun run;
        ASSERT_TRUE(run.take_folder());
        for (const char* f : kNames) ASSERT_TRUE(run.make(f)->write("new"));
        EXPECT_EQ(run.staged(), (std::vector<std::string>(std::begin(kNames), std::end(kNames))));
    }
    EXPECT_EQ(folder(), state("old"));
}

// Work tables, their index files and run reports of a process that is gone are removed by the
// next run; those of this process, whose tables are open, stay.  xbeval leaves its RSA work
// table behind when it ends (the README's example).
TEST_F(OutputFiles, TheNextRunRemovesTheLeftoversOfProcessesThatAreGone) {
    const fs::path inst = dir_ / "demo";
    suite::DemoOptions o;
    o.today = xb::ymd_to_jd(2024, 6, 20);
    suite::create_demo_installation(inst.string(), o);
    fs::current_path(inst);  // the sweep looks at the current folder: the installation
    const std::string out = viadurtest::xbeval_in(
        inst.string(), "KEDUDANE | MAIN | MAIN_2 | ARCHIW | SLOWNIK | KEDUMAIN | KDR_ZATR",
        {"ROB_RSA()"});
    ASSERT_EQ(out.find("(exit"), std::string::npos) << out;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(inst)) {
        const std::string n = e.path().filename().string();
        if (n.size() == 12 && n[0] == 'V' && n.substr(8) == ".DBF") left.push_back(n);
    }
    ASSERT_EQ(left.size(), 1u) << "xbeval's RSA table";
    // A killed run's index file without its table and its report; and this process's own
    // work table, open.
    std::ofstream(inst / "V0000001S.cdx") << "x";
    std::ofstream(inst / "V0000001.rap") << "x";
    xbtest::make_table((inst / "V9999999.DBF").string(), {{"A", 'C', 1}}, {});
    xb::UseOptions u;
    u.alias = "mine";
    u.new_area = true;
    ASSERT_TRUE(xb::use_table((inst / "V9999999.DBF").string(), u));
    std::vector<std::string> removed = viadur::remove_orphan_work_files();
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"V0000001.rap", "V0000001S.cdx", left[0]}));
    EXPECT_TRUE(fs::exists(inst / "V9999999.DBF"));
    xb::close_all_areas();
}

}  // namespace
