// The output files of a declaration run (viadur/kedu_common/kedu_pliki.h), stopped at every step:
// a process killed after staging, after writing its list of renames and after each rename
// leaves the folder so that the next run into it ends with the old files or with the new ones,
// never a mix, and nothing of the killed run behind.  The leftovers of killed processes in the
// current folder (work tables, their index files, run reports) go with the next run; those of a
// live process stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "file_system_lacks.h"
#include "kedu_common/kedu_pliki.h"
#include "kom3_lines.h"
#include "processes.h"
#include "run_report.h"
#include "scoped_function.h"
#include "table_builder.h"
#include "xb/con/console.h"
#include "xb/durable.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xbeval_run.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) { return xbtest::read_file(p.string()); }

// The question's lines (DECYZJA's fifth argument) as the last one asked them; the answer is yes.
std::vector<std::string> g_asked;
xb::Value record_question(xb::Args& a) {
    xb::con::set_last_key(13);
    g_asked.clear();
    if (a[4].is_array())
        for (const auto& v : a[4].arr()->items) g_asked.push_back(v.as_text());
    return xb::Value(true);
}

// From here on every call of this process that changes a folder (a rename, a link, an unlink)
// fails with EROFS, as on a file system remounted read-only; with `truncation` a file's
// truncation fails too.  False when the filter cannot be set.
bool folder_turns_read_only(bool truncation) {
    std::vector<long> calls = {SYS_renameat, SYS_renameat2, SYS_unlinkat, SYS_linkat};
#ifdef SYS_rename
    calls.insert(calls.end(), {SYS_rename, SYS_unlink, SYS_link});
#endif
    if (truncation) calls.insert(calls.end(), {SYS_ftruncate, SYS_truncate});
    return xbtest::calls_fail(calls, EROFS);
}

// Whether this machine lets a process set that filter (tried in a child).
bool can_turn_read_only() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(folder_turns_read_only(true) ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

#define NEED_READ_ONLY_FILTER()                                                              \
    if (!can_turn_read_only())                                                               \
    GTEST_SKIP() << "this machine does not let a process filter its calls (seccomp): the "   \
                    "read-only folder cannot be simulated"

class OutputFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(xbtest::scratch_dir());
        out_ = dir_ / "DEKLARACJE";
        fs::create_directories(out_);
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        frame_ = std::make_unique<xb::Frame>();
        // The test's folder is the installation (its register of process names), whatever an
        // earlier test of the process left in the suite's public variables.
        xb::declare_private("_path_inst", xb::Value(dir_.string() + "/"));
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
        const pid_t child = xbtest::spawn([&] {
            viadur::OutputRun run;
            if (!run.take_folder()) return 2;
            if (asked_) run.replace_old(agreed);
            for (const auto& f : names) {
                xb::OwnedTempFile* t = run.make(f);
                if (!t || !t->write("new " + f)) return 3;
            }
            if (before_commit) before_commit();
            if (kill_at == -1) ::_exit(9);
            run.commit([&](size_t n) {
                if (int(n) == kill_at) ::_exit(9);
            });
            if (kill_at == -2) ::_exit(9);
            return 4;
        });
        ASSERT_GE(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 9);
    }

    // Runs `body` in a child process (which may end itself with a filter set, a hook, a kill)
    // and gives back the lines it returns.
    std::vector<std::string> in_child(const std::function<std::vector<std::string>()>& body) {
        int fds[2];
        if (::pipe(fds) != 0) return {"no pipe"};
        const pid_t child = xbtest::spawn([&] {
            ::close(fds[0]);
            viadurtest::new_run_report();
            std::string text;
            for (const auto& l : body()) text += l + "\n";
            if (::write(fds[1], text.data(), text.size()) != ssize_t(text.size())) return 4;
            ::_exit(9);
            return 0;
        });
        ::close(fds[1]);
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
        ::close(fds[0]);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;
        std::vector<std::string> lines;
        for (size_t at = 0, nl; (nl = got.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(got.substr(at, nl - at));
        return lines;
    }

    static constexpr const char* kNames[3] = {"DRA.XML", "RCA.XML", "kedu.kdu"};
    bool asked_ = true;
    fs::path dir_, out_, old_cwd_;
    std::unique_ptr<xb::Frame> frame_;
    xbtest::ScopedFunction kom3_{"KOM3", viadurtest::lines_kom3};
};

// A rename that fails in the middle of the set (the folder turns read-only at the placement of
// RCA.XML): the files not yet in place stay staged with the list, no later run goes on with the
// set half replaced while the obstacle lasts (it is refused, naming the files), and the first
// run after the obstacle is gone ends with the whole new set.
TEST_F(OutputFiles, ARenameThatFailsHalfWayLeavesTheRestForTheNextRun) {
    NEED_READ_ONLY_FILTER();
    old_files();
    const std::string rca = (out_ / "RCA.XML").string();
    const auto rep = in_child([&] {
        viadur::OutputRun run;
        if (!run.take_folder()) ::_exit(2);
        for (const char* f : kNames)
            if (!run.make(f)->write(std::string("new ") + f)) ::_exit(3);
        xb::set_placement_hook([&](xb::PlacementPoint at, const std::string& target) {
            if (at == xb::PlacementPoint::Looked && target == rca && !folder_turns_read_only(true))
                ::_exit(5);
        });
        std::vector<std::string> lines = run.commit();
        for (const auto& l : viadurtest::run_report_lines()) lines.push_back(l);
        return lines;
    });
    EXPECT_EQ(rep, (std::vector<std::string>{
                       "DRA.XML", "Nie zasta`piono pliku RCA.XML: Read-only file system.",
                       "Nie zasta`piono pliku kedu.kdu: Read-only file system.",
                       "Pliki RCA.XML, kedu.kdu zostana` zasta`pione przy naste`pnym zapisie "
                       "deklaracji w tym katalogu."}));
    EXPECT_EQ(read_all(out_ / "DRA.XML"), "new DRA.XML");
    EXPECT_GT(fs::file_size(out_ / "kedu.lck"), 0u);  // the list stays
    // A run while the folder is still read-only is refused, naming the files.
    const auto refused = in_child([&] {
        if (!folder_turns_read_only(true)) ::_exit(5);
        viadurtest::g_kom3_lines.clear();
        viadur::OutputRun next;
        std::vector<std::string> lines{next.take_folder() ? "taken" : "refused"};
        for (const auto& m : viadurtest::g_kom3_lines)
            lines.insert(lines.end(), m.begin(), m.end());
        return lines;
    });
    ASSERT_GE(refused.size(), 3u);
    EXPECT_EQ(refused[0], "refused");
    EXPECT_EQ(refused[2], "nie zasta`piono RCA.XML, kedu.kdu.");
    size_t staged = 0;
    for (const auto& e : fs::directory_iterator(out_))
        for (const char* f : {"RCA.XML", "kedu.kdu"})
            staged += xb::OwnedTempFile::is_temp_name(e.path().filename().string(), f);
    EXPECT_EQ(staged, 2u);
    EXPECT_EQ(read_all(out_ / "RCA.XML"), "old RCA.XML");

    {
        viadur::OutputRun next;
        ASSERT_TRUE(next.take_folder());
    }
    EXPECT_EQ(read_all(out_ / "RCA.XML"), "new RCA.XML");
    EXPECT_EQ(read_all(out_ / "DRA.XML"), "new DRA.XML");
    EXPECT_EQ(read_all(out_ / "kedu.kdu"), "new kedu.kdu");
    EXPECT_EQ(fs::file_size(out_ / "kedu.lck"), 0u);
}

// A folder under a target's name is no file the run may replace: the new document goes beside
// it, the rest of the set in place.
TEST_F(OutputFiles, AFolderUnderATargetsNameStaysAndTheNewDocumentGoesBeside) {
    old_files();
    fs::remove(out_ / "RCA.XML");
    fs::create_directories(out_ / "RCA.XML" / "zajety");
    viadur::OutputRun run;
    ASSERT_TRUE(run.take_folder());
    for (const char* f : kNames) ASSERT_TRUE(run.make(f)->write(std::string("new ") + f));
    EXPECT_EQ(run.commit(), (std::vector<std::string>{"DRA.XML", "kedu.kdu"}));
    EXPECT_TRUE(fs::is_directory(out_ / "RCA.XML" / "zajety"));
    EXPECT_EQ(read_all(out_ / "RCA_1.XML"), "new RCA.XML");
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
        // The new document beside DRA.XML is the run's for the next run's question; a file
        // that was there before is not.
        EXPECT_EQ(viadur::own_outputs("DRA.XML"), std::vector<std::string>{beside});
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

// A list of the version before (its first line "#2", no identity of the new documents) is
// still finished: a rename whose staged file is there is made, one whose staged file is gone
// counts as made only where a file other than the replaced one is under the name; while one
// cannot be made, no old file of the list is removed.
TEST_F(OutputFiles, AListOfVersionTwoIsFinishedByWhatIsUnderTheNames) {
    struct Case {
        const char* what;
        bool staged;         // DRA's staged file is there
        const char* dra;     // what DRA.XML holds before the next run
        const char* dra_after;
        bool rca_left;       // the old RCA.XML (listed for removal) stays
    } cases[] = {
        {"staged file there", true, "old DRA.XML", "new DRA.XML", false},
        {"renamed before the stop", false, "new DRA.XML", "new DRA.XML", false},
        {"staged file gone", false, "old DRA.XML", "old DRA.XML", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(out_)) fs::remove_all(e.path());
        old_files();
        const std::string old_dra = xb::file_identity((out_ / "DRA.XML").string());
        const std::string old_rca = xb::file_identity((out_ / "RCA.XML").string());
        std::ofstream(out_ / "DRA.XML", std::ios::trunc) << c.dra;
        if (c.staged) std::ofstream(out_ / "DRA.XML.1.tmp") << "new DRA.XML";
        std::ofstream(out_ / "kedu.lck")
            << "#2\nDRA.XML.1.tmp\tDRA.XML\t" << old_dra << "\n-\tRCA.XML\t" << old_rca << "\n";
        viadurtest::g_kom3_lines.clear();
        {
            viadur::OutputRun next;
            ASSERT_TRUE(next.take_folder());
        }
        EXPECT_EQ(read_all(out_ / "DRA.XML"), c.dra_after);
        EXPECT_EQ(fs::exists(out_ / "RCA.XML"), c.rca_left);
        EXPECT_EQ(fs::file_size(out_ / "kedu.lck"), 0u);
        ASSERT_EQ(viadurtest::g_kom3_lines.size(), 1u);
        if (c.rca_left) {
            EXPECT_EQ(viadurtest::g_kom3_lines[0][1], "brak nowego pliku DRA.XML.");
        } else {
            EXPECT_EQ(viadurtest::g_kom3_lines[0].back(), "usunie`to poprzedni plik RCA.XML.");
        }
    }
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

// The next run into the folder removes the staged files that stopped runs left, of every output
// of the folder (a form not in the run too), by the one rule of every sweep: a writer's
// "<name>.<pid>.tmp", or a placement's side name of it, that nobody owns.  The clerk's files that
// only look so stay (capital letters, numbers no process can have), and so does another name's.
TEST_F(OutputFiles, TheNextRunRemovesOnlyTheStagedFilesOfStoppedWriters) {
    const pid_t dead = xbtest::spawn([] { return 0; });
    ASSERT_EQ(xbtest::join(dead), 0);
    const std::string pid = std::to_string(dead);
    old_files();
    const std::vector<std::string> gone = {"RCA.XML." + pid + ".tmp", "DRA.XML.0" + pid + ".tmp",
                                           "kedu.kdu." + pid + ".tmp", "ZUA.XML." + pid + ".tmp",
                                           "kedu.wls." + pid + ".tmp"};
    const std::vector<std::string> kept = {
        "RCA.XML.20240315.TMP", "DRA.XML.2024.TMP",       "DRA.XML." + pid + ".TMP",
        "RCA.XML.20240315.tmp", "RCA.XML.9999999999.tmp", "DRA.XML.00" + pid + ".tmp",
        "DRA.XML.2024a.tmp",    "ZAKLAD.DBF." + pid + ".tmp"};
    for (const auto& n : gone) std::ofstream(out_ / n) << "staged";
    for (const auto& n : kept) std::ofstream(out_ / n) << "the clerk's";
    {
        viadur::OutputRun run;
        ASSERT_TRUE(run.take_folder());
        run.replace_old({"DRA.XML"});
        ASSERT_TRUE(run.make("DRA.XML")->write("new DRA.XML"));
        viadur::finish_output_run(run, {"DRA.XML"}, true);
    }
    for (const auto& n : gone) EXPECT_FALSE(fs::exists(out_ / n)) << n;
    for (const auto& n : kept) EXPECT_EQ(read_all(out_ / n), "the clerk's") << n;
    EXPECT_EQ(read_all(out_ / "DRA.XML"), "new DRA.XML");
    EXPECT_EQ(read_all(out_ / "RCA.XML"), "old RCA.XML");
}

// The staged files of a run killed in its final step are deleted before the next run (a clerk
// cleaning up, a restore that skips them): a rename whose staged document is gone is not taken
// as made.  The new set cannot be whole then, so the next run puts nothing more of it in place
// and removes no old file (RSA.XML, agreed to and listed for removal, stays); the message names
// the forms whose new document is missing, what was saved before the stop and the old files
// that stay.  Kill points: after the list, after the first and after the second rename.
TEST_F(OutputFiles, ARenameWhoseStagedDocumentIsGoneIsNotTakenAsMade) {
    const std::vector<std::string> forms{"DRA.XML", "RCA.XML", "RZA.XML", "RSA.XML"};
    struct Case {
        int kill_at;
        std::vector<std::string> lines;  // the message after the first line
    } cases[] = {
        {0,
         {"brak nowych pliko`w DRA.XML, RCA.XML, RZA.XML.",
          "poprzednie pliki DRA.XML, RCA.XML, RZA.XML, RSA.XML pozostal`y bez zmian.",
          "Zapisz deklaracje ponownie."}},
        {1,
         {"brak nowych pliko`w RCA.XML, RZA.XML.", "przed przerwaniem zapisano DRA.XML.",
          "poprzednie pliki RCA.XML, RZA.XML, RSA.XML pozostal`y bez zmian.",
          "W katalogu sa` pliki dwo`ch przebiego`w: zapisz deklaracje ponownie."}},
        {2,
         {"brak nowego pliku RZA.XML.", "przed przerwaniem zapisano DRA.XML, RCA.XML.",
          "poprzednie pliki RZA.XML, RSA.XML pozostal`y bez zmian.",
          "W katalogu sa` pliki dwo`ch przebiego`w: zapisz deklaracje ponownie."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kill_at);
        for (const auto& e : fs::directory_iterator(out_)) fs::remove_all(e.path());
        for (const auto& f : forms) std::ofstream(out_ / f) << "old " << f;
        run_killed(c.kill_at, {"DRA.XML", "RCA.XML", "RZA.XML"}, forms);
        for (const auto& e : fs::directory_iterator(out_))
            if (e.path().extension() == ".tmp") fs::remove(e.path());
        viadurtest::g_kom3_lines.clear();
        {
            viadur::OutputRun next;
            ASSERT_TRUE(next.take_folder());
        }
        for (size_t i = 0; i < forms.size(); ++i)
            EXPECT_EQ(read_all(out_ / forms[i]), (int(i) < c.kill_at ? "new " : "old ") + forms[i]);
        EXPECT_EQ(fs::file_size(out_ / "kedu.lck"), 0u);
        ASSERT_EQ(viadurtest::g_kom3_lines.size(), 1u);
        std::vector<std::string> want{
            "Przebiegu przerwanego w trakcie zapisu nie mox`na dokon`czyc`:"};
        want.insert(want.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(viadurtest::g_kom3_lines[0], want);
        // The list is settled: a later run finds nothing to finish.
        viadurtest::g_kom3_lines.clear();
        {
            viadur::OutputRun later;
            ASSERT_TRUE(later.take_folder());
        }
        EXPECT_TRUE(viadurtest::g_kom3_lines.empty());
    }
}

// A file the clerk saves under a name between the placement's look at it and the placement
// itself (the runtime's test hook at that point) is never replaced, whether the name was free
// or held the old file agreed to: it stays, the new document goes under a name of its own, and
// the run report names it.  A run killed within the placement's exchange (the old file or the
// clerk's came out under the staged name) is settled by the next run alike: the old file goes,
// the clerk's goes back under its name and the new document beside it; and one killed right
// after it put the new document under a name of its own is finished with that name told.
TEST_F(OutputFiles, AFileSavedAtThePlacementIsNeverReplaced) {
    // The next run's message after a kill: RCA and kedu.kdu placed by it, and how DRA lies.
    auto finished = [](const std::string& dra_line) {
        return std::vector<std::string>{"Przebieg przerwany w trakcie zapisu zostal` dokon`czony:",
                                        "zapisano RCA.XML, kedu.kdu.", dra_line};
    };
    const std::string diverted =
        "plik DRA.XML w katalogu nie jest tym, kto`ry mial` byc` zasta`piony: pozostal` bez "
        "zmian, nowy plik zapisano jako DRA_1.XML.";
    struct Case {
        const char* what;
        bool old_dra;     // an old DRA.XML, agreed to
        bool clerk;       // the clerk saves DRA.XML after the look
        int kill;         // 0: the run ends; 1: killed within DRA's exchange; 2: after step 1
        const char* dra;  // DRA.XML after the next run
        bool beside;      // the new DRA in DRA_1.XML
        std::vector<std::string> message;  // of the next run
    } cases[] = {
        {"free name", false, true, 0, "the clerk's DRA", true, {}},
        {"the old file", true, true, 0, "the clerk's DRA", true, {}},
        {"killed within the exchange", true, false, 1, "new DRA.XML", false,
         finished("przed przerwaniem zapisano DRA.XML.")},
        {"killed within the exchange with the clerk's file", true, true, 1, "the clerk's DRA", true,
         finished(diverted)},
        {"killed after the name of its own", true, true, 2, "the clerk's DRA", true,
         finished(diverted)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(out_)) fs::remove_all(e.path());
        old_files();
        if (!c.old_dra) fs::remove(out_ / "DRA.XML");
        const std::string dra = (out_ / "DRA.XML").string();
        auto hook = [&](xb::PlacementPoint at, const std::string& target) {
            if (target != dra) return;
            if (at == xb::PlacementPoint::Looked && c.clerk) {
                std::ofstream(out_ / "DRA.XML.clerk") << "the clerk's DRA";
                fs::rename(out_ / "DRA.XML.clerk", out_ / "DRA.XML");
            }
            if (at == xb::PlacementPoint::Exchanged && c.kill == 1) ::_exit(9);
        };
        viadurtest::new_run_report();
        if (c.kill == 0) {
            viadur::OutputRun run;
            ASSERT_TRUE(run.take_folder());
            run.replace_old({"DRA.XML", "RCA.XML", "kedu.kdu"});
            for (const char* f : kNames) ASSERT_TRUE(run.make(f)->write(std::string("new ") + f));
            xb::set_placement_hook(hook);
            const std::vector<std::string> done = run.commit();
            xb::set_placement_hook({});
            EXPECT_EQ(done, (std::vector<std::string>{"RCA.XML", "kedu.kdu"}));
            EXPECT_EQ(run.diverted(),
                      (std::vector<std::pair<std::string, std::string>>{{"DRA.XML", "DRA_1.XML"}}));
            const auto rep = viadurtest::run_report_lines();
            EXPECT_EQ(rep, (std::vector<std::string>{
                               "Plik DRA.XML w katalogu nie jest tym, kto`ry mial` byc` "
                               "zasta`piony: pozostal` bez zmian, nowy plik zapisano jako "
                               "DRA_1.XML."}));
        } else {
            run_killed(c.kill == 1 ? -2 : 1, {"DRA.XML", "RCA.XML", "kedu.kdu"},
                       {"DRA.XML", "RCA.XML", "kedu.kdu"}, [&] { xb::set_placement_hook(hook); });
        }
        viadurtest::g_kom3_lines.clear();
        {
            viadur::OutputRun next;
            ASSERT_TRUE(next.take_folder());
        }
        EXPECT_EQ(read_all(out_ / "DRA.XML"), c.dra);
        if (c.beside) {
            EXPECT_EQ(read_all(out_ / "DRA_1.XML"), "new DRA.XML");
        }
        EXPECT_EQ(read_all(out_ / "RCA.XML"), "new RCA.XML");
        EXPECT_EQ(read_all(out_ / "kedu.kdu"), "new kedu.kdu");
        EXPECT_EQ(fs::file_size(out_ / "kedu.lck"), 0u);
        size_t files = 0;
        for (auto it = fs::directory_iterator(out_); it != fs::directory_iterator(); ++it) ++files;
        // Nothing of the run under a staged name; the new document beside DRA.XML is the run's
        // by the folder's record.
        EXPECT_EQ(files, c.beside ? 6u : 4u);
        EXPECT_EQ(viadur::own_outputs("DRA.XML"),
                  c.beside ? std::vector<std::string>{"DRA_1.XML"} : std::vector<std::string>{});
        if (c.message.empty()) {
            EXPECT_TRUE(viadurtest::g_kom3_lines.empty());
        } else {
            ASSERT_EQ(viadurtest::g_kom3_lines.size(), 1u);
            EXPECT_EQ(viadurtest::g_kom3_lines[0], c.message);
        }
    }
}

// A run killed within its placement's exchange leaves the file that came out from under the
// name (here the clerk's, saved after the look) under the staged name.  When the new document
// under the name is gone before the next run (the clerk deleted it), the next run cannot finish
// the set, and the clerk's file goes back under its name while that is free; when the clerk has
// taken the name again with another file, it goes beside it under a name of its own, which the
// message names.  The sweep of staged names never takes it: both files are kept, also when a
// run finds the folder read-only and can move it nowhere (the list stays for a later run).
TEST_F(OutputFiles, AFileThatCameOutOfAnExchangeIsKept) {
    struct Case {
        const char* what;
        const char* taken;  // what the clerk puts under DRA.XML after deleting the new document
        std::vector<std::string> folder;
        std::vector<std::string> moved;  // the message's line of the file moved beside
        bool read_only_first = false;    // a run into the folder read-only comes first
    } cases[] = {
        {"the name free",
         nullptr,
         {"DRA.XML:the clerk's DRA", "RCA.XML:old RCA.XML", "kedu.kdu:old kedu.kdu", "kedu.lck:0"},
         {}},
        {"the name taken again",
         "another DRA",
         {"DRA.XML:another DRA", "DRA_1.XML:the clerk's DRA", "RCA.XML:old RCA.XML",
          "kedu.kdu:old kedu.kdu", "kedu.lck:0"},
         {"plik przeniesiony spod nazwy DRA.XML przez przerwany zapis zapisano jako "
          "DRA_1.XML."}},
        {"the name taken again, the folder read-only at first",
         "another DRA",
         {"DRA.XML:another DRA", "DRA_1.XML:the clerk's DRA", "RCA.XML:old RCA.XML",
          "kedu.kdu:old kedu.kdu", "kedu.lck:0"},
         {"plik przeniesiony spod nazwy DRA.XML przez przerwany zapis zapisano jako "
          "DRA_1.XML."},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.read_only_first) {
            NEED_READ_ONLY_FILTER();
        }
        for (const auto& e : fs::directory_iterator(out_)) fs::remove_all(e.path());
        old_files();
        const std::string dra = (out_ / "DRA.XML").string();
        run_killed(-2, {"DRA.XML", "RCA.XML", "kedu.kdu"}, {"DRA.XML", "RCA.XML", "kedu.kdu"}, [&] {
            xb::set_placement_hook([&](xb::PlacementPoint at, const std::string& t) {
                if (t != dra) return;
                if (at == xb::PlacementPoint::Looked) {
                    std::ofstream(out_ / "DRA.XML.clerk") << "the clerk's DRA";
                    fs::rename(out_ / "DRA.XML.clerk", out_ / "DRA.XML");
                }
                if (at == xb::PlacementPoint::Exchanged) ::_exit(9);
            });
        });
        ASSERT_EQ(read_all(out_ / "DRA.XML"), "new DRA.XML");
        fs::remove(out_ / "DRA.XML");
        if (c.taken) std::ofstream(out_ / "DRA.XML") << c.taken;
        if (c.read_only_first) {
            // The clerk's file can go neither back nor beside: it stays listed, and the run is
            // refused.
            const auto first = in_child([&] {
                if (!folder_turns_read_only(false)) ::_exit(5);
                viadurtest::g_kom3_lines.clear();
                viadur::OutputRun next;
                std::vector<std::string> got{next.take_folder() ? "taken" : "refused"};
                if (!viadurtest::g_kom3_lines.empty())
                    got.insert(got.end(), viadurtest::g_kom3_lines[0].begin(),
                               viadurtest::g_kom3_lines[0].end());
                return got;
            });
            ASSERT_FALSE(first.empty());
            EXPECT_EQ(first[0], "refused");
            EXPECT_NE(fs::file_size(out_ / "kedu.lck"), 0u);
        }
        viadurtest::g_kom3_lines.clear();
        {
            viadur::OutputRun next;
            ASSERT_TRUE(next.take_folder());
        }
        EXPECT_EQ(folder(), c.folder);
        std::vector<std::string> message{
            "Przebiegu przerwanego w trakcie zapisu nie mox`na dokon`czyc`:"};
        message.insert(message.end(), c.moved.begin(), c.moved.end());
        message.insert(message.end(),
                       {"brak nowego pliku DRA.XML.",
                        "poprzednie pliki DRA.XML, RCA.XML, kedu.kdu pozostal`y bez zmian.",
                        "Zapisz deklaracje ponownie."});
        ASSERT_EQ(viadurtest::g_kom3_lines.size(), 1u);
        EXPECT_EQ(viadurtest::g_kom3_lines[0], message);
        EXPECT_TRUE(viadur::own_outputs("DRA.XML").empty());  // the clerk's file is not the run's
    }
}

// A document the run put under a name of its own beside its form's file ("DRA_1.XML": the clerk
// saved a DRA.XML of their own at the placement) is that form's file for the next run, of
// another month: the question about older files lists it after DRA.XML, "Tak" settles it as it
// settles DRA.XML (it goes whether DRA gets a new document or none), the run report names it,
// and a stopped run keeps it, naming it with the files kept.  A DRA_2.XML of the clerk's that no
// run wrote is never listed nor removed, nor is the document once the clerk has changed it; one
// the question listed that the clerk changed while it was open stays, and the report says so.
TEST_F(OutputFiles, ADocumentUnderANameOfItsOwnGoesWithItsFormsFile) {
    struct Case {
        const char* what;
        bool dra;                         // the next run gives DRA a new document
        bool complete;                    // the next run completes
        bool changed;                     // DRA_1.XML changed by the clerk before the next run
        std::vector<std::string> listed;  // the question's files
        std::vector<std::string> after;   // DRA.XML, DRA_1.XML and RCA.XML ("" for none)
        std::vector<std::string> report;  // of the next run, before its closing line
        bool changed_after_question = false;  // DRA_1.XML changed while the question was open
    } cases[] = {
        {"a new DRA",
         true,
         true,
         false,
         {"DRA.XML", "DRA_1.XML", "RCA.XML"},
         {"second DRA.XML", "", "second RCA.XML"},
         {"Usunie`to poprzedni plik DRA_1.XML."}},
        {"no DRA",
         false,
         true,
         false,
         {"DRA.XML", "DRA_1.XML", "RCA.XML"},
         {"", "", "second RCA.XML"},
         {"Nie zapisano pliku DRA.XML, poprzedni plik usunie`to: formularz zatrzymany.",
          "Usunie`to poprzedni plik DRA_1.XML."}},
        {"stopped",
         true,
         false,
         false,
         {"DRA.XML", "DRA_1.XML", "RCA.XML"},
         {"the clerk's DRA", "first DRA.XML", "first RCA.XML"},
         {"Nie zapisano pliku DRA.XML, poprzedni plik pozostal` bez zmian: zapis deklaracji "
          "przerwano.",
          "Nie zapisano pliku RCA.XML, poprzedni plik pozostal` bez zmian: zapis deklaracji "
          "przerwano."}},
        {"changed by the clerk",
         true,
         true,
         true,
         {"DRA.XML", "RCA.XML"},
         {"second DRA.XML", "changed", "second RCA.XML"},
         {}},
        {"changed while the question is open",
         true,
         true,
         false,
         {"DRA.XML", "DRA_1.XML", "RCA.XML"},
         {"second DRA.XML", "changed", "second RCA.XML"},
         {"Plik DRA_1.XML w katalogu nie jest tym, kto`ry mial` byc` usunie`ty: pozostal` bez "
          "zmian."},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(out_)) fs::remove_all(e.path());
        for (const char* f : {"DRA.XML", "RCA.XML"}) std::ofstream(out_ / f) << "old " << f;
        // The first month: the clerk saves a DRA.XML of their own at the placement of DRA.
        {
            viadur::OutputRun run;
            ASSERT_TRUE(run.take_folder());
            run.replace_old({"DRA.XML", "RCA.XML"});
            for (const char* f : {"DRA.XML", "RCA.XML"})
                ASSERT_TRUE(run.make(f)->write(std::string("first ") + f));
            const std::string dra = (out_ / "DRA.XML").string();
            xb::set_placement_hook([&](xb::PlacementPoint at, const std::string& t) {
                if (t != dra || at != xb::PlacementPoint::Looked) return;
                std::ofstream(out_ / "DRA.XML.clerk") << "the clerk's DRA";
                fs::rename(out_ / "DRA.XML.clerk", out_ / "DRA.XML");
            });
            run.commit();
            xb::set_placement_hook({});
        }
        ASSERT_EQ(read_all(out_ / "DRA_1.XML"), "first DRA.XML");
        std::ofstream(out_ / "DRA_2.XML") << "the clerk's copy";
        if (c.changed) std::ofstream(out_ / "DRA_1.XML") << "changed";
        EXPECT_EQ(viadur::own_outputs("DRA.XML"),
                  c.changed ? std::vector<std::string>{} : std::vector<std::string>{"DRA_1.XML"});

        // The next month, "Tak" at the question about older files.
        viadurtest::new_run_report();
        viadur::clear_written_files();
        g_asked.clear();
        {
            viadur::OutputRun run;
            ASSERT_TRUE(run.take_folder());
            xbtest::ScopedFunction question("DECYZJA", record_question);
            std::vector<xb::Value> args{xb::Value::array({xb::Value("DRA"), xb::Value("RCA")}),
                                        xb::Value("kedu.kdu")};
            for (const char* f : {"DRA", "RCA", "RSA", "RPA", "RZA", "ZWUA", "ZIUA", "ZUA", "ZZA"})
                args.emplace_back(viadur::kedu_output_path(std::string(f) + ".XML"));
            xb::Args a(std::move(args));
            ASSERT_TRUE(xb::call("USUN_DEKL", a).as_logical(false));
            std::vector<std::string> want{"W kartotece " + viadur::shown_output_dir(),
                                          "istnieja` pliki o nazwach:"};
            want.insert(want.end(), c.listed.begin(), c.listed.end());
            EXPECT_EQ(g_asked, want);
            if (c.changed_after_question) std::ofstream(out_ / "DRA_1.XML") << "changed";
            run.replace_old(viadur::take_agreed_replacements());
            if (c.dra)
                ASSERT_TRUE(run.make("DRA.XML")->write("second DRA.XML"));
            else
                run.not_written("DRA.XML", "formularz zatrzymany");
            ASSERT_TRUE(run.make("RCA.XML")->write("second RCA.XML"));
            viadur::finish_output_run(run, {"DRA.XML", "RCA.XML"}, c.complete);
            viadur::report_written_files();
        }
        const char* names[] = {"DRA.XML", "DRA_1.XML", "RCA.XML"};
        for (size_t i = 0; i < 3; ++i) {
            if (c.after[i].empty())
                EXPECT_FALSE(fs::exists(out_ / names[i])) << names[i];
            else
                EXPECT_EQ(read_all(out_ / names[i]), c.after[i]) << names[i];
        }
        EXPECT_EQ(read_all(out_ / "DRA_2.XML"), "the clerk's copy");
        std::vector<std::string> report = viadurtest::run_report_lines();
        ASSERT_FALSE(report.empty());
        report.pop_back();  // the closing line
        EXPECT_EQ(report, c.report);
        if (!c.complete) {
            EXPECT_EQ(viadur::kept_line({"DRA.XML", "RCA.XML"}),
                      "Poprzednie pliki pozostal`y bez zmian: DRA.XML, DRA_1.XML, RCA.XML.");
        }
        // The record names no document that is gone.
        EXPECT_EQ(fs::exists(out_ / "kedu.wls"), !c.complete);
    }
}

// Where the file system cannot exchange two names (shares, exFAT; NFS, without the rename that
// never replaces either), the placement of DRA over its old file goes by renames one name at a
// time.  A run killed at each of its steps (the new document set aside under its side name; the
// old file taken out from under the name; the new document under the name, the old one not yet
// removed) is finished by the next run on the same file system: the new set whole, nothing left
// under a staged or side name.  A file the clerk saves in the freed name just before the new
// document goes in stays; the old file set aside goes beside it under a name of its own and the
// new document under the next, both named in the run report.
TEST_F(OutputFiles, WithoutAnExchangeThePlacementReplacesNoOtherFile) {
    if (in_child([] {
            return std::vector<std::string>{
                xbtest::file_system_lacks(xbtest::Lacks::Exchange) ? "set" : "not set"};
        }) != std::vector<std::string>{"set"})
        GTEST_SKIP() << "this machine does not let a process filter its calls (seccomp): a file "
                        "system without the exchange cannot be simulated";
    const std::string dra = (out_ / "DRA.XML").string();
    for (const auto lacks : {xbtest::Lacks::Exchange, xbtest::Lacks::ExchangeAndNoReplace}) {
        for (const auto kill_at : {xb::PlacementPoint::SetAside, xb::PlacementPoint::Freed,
                                   xb::PlacementPoint::Exchanged}) {
            SCOPED_TRACE("file system " + std::to_string(int(lacks)) + ", kill at " +
                         std::to_string(int(kill_at)));
            for (const auto& e : fs::directory_iterator(out_)) fs::remove_all(e.path());
            old_files();
            std::vector<std::string> names(std::begin(kNames), std::end(kNames));
            run_killed(-2, names, names, [&] {
                if (!xbtest::file_system_lacks(lacks)) ::_exit(5);
                xb::set_placement_hook([&](xb::PlacementPoint at, const std::string& t) {
                    if (t == dra && at == kill_at) ::_exit(9);
                });
            });
            const auto message = in_child([&] {
                if (!xbtest::file_system_lacks(lacks)) ::_exit(5);
                viadurtest::g_kom3_lines.clear();
                viadur::OutputRun next;
                if (!next.take_folder()) ::_exit(2);
                return viadurtest::g_kom3_lines.empty() ? std::vector<std::string>{}
                                                        : viadurtest::g_kom3_lines[0];
            });
            EXPECT_EQ(folder(), state("new"));
            ASSERT_FALSE(message.empty());
            EXPECT_EQ(message[0], "Przebieg przerwany w trakcie zapisu zostal` dokon`czony:");
        }
        // The clerk saves a DRA.XML of their own in the freed name.
        SCOPED_TRACE("file system " + std::to_string(int(lacks)) + ", the clerk's file");
        for (const auto& e : fs::directory_iterator(out_)) fs::remove_all(e.path());
        old_files();
        const auto report = in_child([&] {
            if (!xbtest::file_system_lacks(lacks)) ::_exit(5);
            viadur::OutputRun run;
            if (!run.take_folder()) ::_exit(2);
            run.replace_old({"DRA.XML", "RCA.XML", "kedu.kdu"});
            for (const char* f : kNames)
                if (!run.make(f)->write(std::string("new ") + f)) ::_exit(3);
            xb::set_placement_hook([&](xb::PlacementPoint at, const std::string& t) {
                if (t != dra || at != xb::PlacementPoint::Freed) return;
                std::ofstream(out_ / "DRA.XML.clerk") << "the clerk's DRA";
                fs::rename(out_ / "DRA.XML.clerk", out_ / "DRA.XML");
            });
            std::vector<std::string> lines = run.commit();
            for (const auto& l : viadurtest::run_report_lines()) lines.push_back(l);
            return lines;
        });
        EXPECT_EQ(report, (std::vector<std::string>{
                              "RCA.XML", "kedu.kdu",
                              "Plik przeniesiony spod nazwy DRA.XML w trakcie zapisu zapisano "
                              "jako DRA_1.XML.",
                              "Plik DRA.XML w katalogu nie jest tym, kto`ry mial` byc` "
                              "zasta`piony: pozostal` bez zmian, nowy plik zapisano jako "
                              "DRA_2.XML."}));
        EXPECT_EQ(read_all(out_ / "DRA.XML"), "the clerk's DRA");
        EXPECT_EQ(read_all(out_ / "DRA_1.XML"), "old DRA.XML");
        EXPECT_EQ(read_all(out_ / "DRA_2.XML"), "new DRA.XML");
        EXPECT_EQ(read_all(out_ / "RCA.XML"), "new RCA.XML");
        EXPECT_EQ(viadur::own_outputs("DRA.XML"), std::vector<std::string>{"DRA_2.XML"});
        for (const auto& e : fs::directory_iterator(out_))
            EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
}

// The folder turns read-only in the final step (renames, unlinks fail with EROFS): the run
// withdraws its list, and its report says that nothing was saved and the old files stay, which
// the next run keeps true (it changes nothing).  When the list cannot be withdrawn either (its
// truncation fails too), the report says so and that the next run into the folder finishes the
// saving, which the next run does and tells.
TEST_F(OutputFiles, AFinalStepThatFailsTellsWhatFollows) {
    NEED_READ_ONLY_FILTER();
    const std::vector<std::string> forms{"DRA.XML", "RCA.XML", "RZA.XML", "RSA.XML"};
    const std::string shown = out_.string();
    struct Case {
        bool truncation_fails;
        std::vector<std::string> report;
        const char* after_next_run;  // DRA, RCA and RZA
        bool rsa_left;
        std::vector<std::string> next_message;
    } cases[] = {
        {false,
         {"Nie zasta`piono pliku DRA.XML: Read-only file system.",
          "Nie zapisano pliku DRA.XML, poprzedni plik pozostal` bez zmian: zapis deklaracji "
          "przerwano.",
          "Nie zapisano pliku RCA.XML, poprzedni plik pozostal` bez zmian: zapis deklaracji "
          "przerwano.",
          "Nie zapisano pliku RZA.XML, poprzedni plik pozostal` bez zmian: zapis deklaracji "
          "przerwano.",
          "Nie zapisano pliku RSA.XML, poprzedni plik pozostal` bez zmian: zapis deklaracji "
          "przerwano.",
          "Nie zapisano x`adnego pliku deklaracji (katalog " + shown + ")."},
         "old",
         true,
         {}},
        {true,
         {"Nie zasta`piono pliku DRA.XML: Read-only file system.",
          "Nie mox`na wycofac` listy zapisu w katalogu " + shown + " (Read-only file system).",
          "Pliki DRA.XML, RCA.XML, RZA.XML zostana` zasta`pione przy naste`pnym zapisie "
          "deklaracji w tym katalogu.",
          "Poprzedni plik RSA.XML zostanie usunie`ty przy naste`pnym zapisie deklaracji w tym "
          "katalogu.",
          "Nie zapisano x`adnego pliku deklaracji (katalog " + shown + ")."},
         "new",
         false,
         {"Przebieg przerwany w trakcie zapisu zostal` dokon`czony:",
          "zapisano DRA.XML, RCA.XML, RZA.XML.", "usunie`to poprzedni plik RSA.XML."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.truncation_fails);
        for (const auto& e : fs::directory_iterator(out_)) fs::remove_all(e.path());
        for (const auto& f : forms) std::ofstream(out_ / f) << "old " << f;
        const std::vector<std::string> report = in_child([&] {
            viadur::clear_written_files();
            {
                viadur::OutputRun run;
                if (!run.take_folder()) ::_exit(2);
                run.replace_old(forms);
                for (const char* f : {"DRA.XML", "RCA.XML", "RZA.XML"})
                    if (!run.make(f)->write(std::string("new ") + f)) ::_exit(3);
                bool set = false;
                xb::set_placement_hook([&](xb::PlacementPoint, const std::string&) {
                    if (!set && !folder_turns_read_only(c.truncation_fails)) ::_exit(5);
                    set = true;
                });
                viadur::finish_output_run(run, forms, true);
                viadur::report_written_files();
            }
            return viadurtest::run_report_lines();
        });
        EXPECT_EQ(report, c.report);
        for (const auto& f : forms) EXPECT_EQ(read_all(out_ / f), "old " + f);

        viadurtest::g_kom3_lines.clear();
        {
            viadur::OutputRun next;
            ASSERT_TRUE(next.take_folder());
        }
        for (const char* f : {"DRA.XML", "RCA.XML", "RZA.XML"})
            EXPECT_EQ(read_all(out_ / f), std::string(c.after_next_run) + " " + f);
        EXPECT_EQ(fs::exists(out_ / "RSA.XML"), c.rsa_left);
        if (c.next_message.empty()) {
            EXPECT_TRUE(viadurtest::g_kom3_lines.empty())
                << ::testing::PrintToString(viadurtest::g_kom3_lines);
        } else {
            ASSERT_EQ(viadurtest::g_kom3_lines.size(), 1u);
            EXPECT_EQ(viadurtest::g_kom3_lines[0], c.next_message);
        }
        for (const auto& e : fs::directory_iterator(out_))
            EXPECT_NE(e.path().extension(), ".tmp") << e.path();
        EXPECT_EQ(fs::file_size(out_ / "kedu.lck"), 0u);
    }
}

}  // namespace
