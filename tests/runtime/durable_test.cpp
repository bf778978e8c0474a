#include "xb/durable.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "file_system_lacks.h"
#include "processes.h"
#include "table_builder.h"

namespace fs = std::filesystem;
using namespace xb;

namespace {

fs::path scratch() {
    return xbtest::scratch_dir();
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST(OwnedTempFile, TheTargetIsReplacedOnlyByACommit) {
    fs::path dir = scratch();
    put(dir / "RCA.XML", "old");
    {
        OwnedTempFile t((dir / "RCA.XML").string());
        ASSERT_TRUE(t.write("half"));
        EXPECT_TRUE(OwnedTempFile::is_temp_name(fs::path(t.path()).filename().string(), "rca.xml"));
        EXPECT_TRUE(has_owner(t.path()));
    }  // dropped without a commit
    EXPECT_EQ(slurp(dir / "RCA.XML"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    OwnedTempFile t((dir / "RCA.XML").string());
    ASSERT_TRUE(t.write("new"));
    EXPECT_EQ(t.commit(), 0);
    EXPECT_EQ(slurp(dir / "RCA.XML"), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A target in a folder that is gone: the error, and nothing left behind.
    EXPECT_THROW(OwnedTempFile((dir / "no" / "X.XML").string()), std::system_error);
}

// The file that replaces another keeps its permissions whatever the process's umask: a file
// shared in a folder stays writable by the group.
TEST(OwnedTempFile, TheReplacementKeepsTheTargetsPermissions) {
    fs::path dir = scratch();
    put(dir / "T.CDX", "old");
    fs::permissions(dir / "T.CDX", fs::perms(0664));
    const mode_t before = ::umask(022);
    OwnedTempFile t((dir / "T.CDX").string());
    ::umask(before);
    ASSERT_TRUE(t.write("new"));
    ASSERT_EQ(t.commit(), 0);
    EXPECT_EQ(fs::status(dir / "T.CDX").permissions() & fs::perms::all, fs::perms(0664));
}

// A released file stays on disk, whole, no longer owned (a sweep may take it as a leftover).
TEST(OwnedTempFile, AReleasedFileStaysUnowned) {
    fs::path dir = scratch();
    put(dir / "RCA.XML", "old");
    std::string path;
    {
        OwnedTempFile t((dir / "RCA.XML").string());
        ASSERT_TRUE(t.write("kept"));
        path = t.path();
        t.release();
        EXPECT_TRUE(t.path().empty());
        EXPECT_LT(t.fd(), 0);
    }
    EXPECT_EQ(slurp(path), "kept");
    EXPECT_FALSE(has_owner(path));
    EXPECT_EQ(slurp(dir / "RCA.XML"), "old");
}

// The one rule of every sweep: the writers' own "<target>.<pid>.tmp" (and a placement's side
// name of it), ".tmp" in small letters, a number a process can have here; the target's name in
// whatever case the disk has it.  Anything else is a clerk's.
TEST(OwnedTempFile, TempNames) {
    // The largest number any machine sharing a folder can give a process.
    long long pid_max = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
    ASSERT_GT(pid_max, 0);
    const long long limit = std::max(pid_max, 4194304LL);
    const std::string top = std::to_string(limit), above = std::to_string(limit + 1);
    struct Case {
        std::string name;
        bool temp;
    } cases[] = {
        {"RCA.XML.123.tmp", true},
        {"rca.xml.9.tmp", true},             // the target as the disk has it
        {"RCA.XML.0123.tmp", true},          // a placement's side name of RCA.XML.123.tmp
        {"RCA.XML." + top + ".tmp", true},   // the largest process number
        {"RCA.XML.999999.tmp", true},        // another machine's, whatever this one's pid_max
        {"RCA.XML.123.TMP", false},          // capital letters: a clerk's
        {"rca.xml.9.Tmp", false},
        {"RCA.XML.0123.TMP", false},
        {"RCA.XML." + above + ".tmp", false},  // no process has that number
        {"RCA.XML.20240315.tmp", false},
        {"RCA.XML.20240315.TMP", false},
        {"RCA.XML.9999999999.tmp", false},
        {"RCA.XML.99999999999999999999999.tmp", false},
        {"RCA.XML.0.tmp", false},            // no process 0
        {"RCA.XML.00123.tmp", false},        // more than a side name's one 0
        {"RCA.XML..tmp", false},
        {"RCA.XML.tmp", false},
        {"RCA.XML.12a.tmp", false},
        {"RCA.XML.-12.tmp", false},
        {"RCA.XML.+12.tmp", false},
        {"RCA.XMLX.1.tmp", false},
        {"RCA.XML.1.tmp.1.tmp", false},      // a temporary name of "RCA.XML.1.tmp"
        {"RCA.XML", false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(OwnedTempFile::is_temp_name(c.name, "RCA.XML"), c.temp) << c.name;
        EXPECT_EQ(OwnedTempFile::temp_target(c.name).empty(),
                  !c.temp && c.name != "RCA.XML.1.tmp.1.tmp" && c.name != "RCA.XMLX.1.tmp")
            << c.name;
    }
    // A placement's side name of a writer's name is a writer's name of the same target; of any
    // other name, no writer's name (it stays for the caller to settle).
    for (const char* staged : {"RCA.XML.123.tmp", "/a.b/RCA.XML.123.tmp"}) {
        const std::string side = placement_side_name(staged);
        EXPECT_EQ(side.substr(side.rfind('/') + 1), "RCA.XML.0123.tmp") << staged;
    }
    for (const char* staged : {"RCA.XML.123.TMP", "RCA.XML.20240315.tmp", "RCA.XML.0123.tmp", "RCA.XML"}) {
        const std::string side = placement_side_name(staged);
        EXPECT_EQ(side, std::string(staged) + ".0.tmp");
        EXPECT_TRUE(OwnedTempFile::temp_target(side).empty()) << side;
    }
}

// A file whose maker lives is kept; once the maker is gone (killed, not ended cleanly), the sweep
// removes it.  Files that match nothing, and unowned files of other names, stay.
TEST(OwnedFiles, OrphansAreRemovedOnlyWhenTheirOwnerIsGone) {
    fs::path dir = scratch();
    fs::path target = dir / "DRA.XML";
    put(target, "old");
    put(dir / "notes.txt", "keep");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = xbtest::spawn([&] {
        OwnedTempFile t(target.string());
        t.write("partial");
        char c = 1;
        if (::write(ready[1], &c, 1) != 1) return 2;
        ::pause();
        return 0;
    });
    ASSERT_GE(child, 0);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    fs::path temp = dir / ("DRA.XML." + std::to_string(child) + ".tmp");
    auto is_temp = [](std::string_view n) { return OwnedTempFile::is_temp_name(n, "DRA.XML"); };
    EXPECT_TRUE(has_owner(temp.string()));
    EXPECT_TRUE(remove_orphans(dir.string(), is_temp).empty());
    EXPECT_TRUE(fs::exists(temp));

    ::kill(child, SIGKILL);
    int status;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(has_owner(temp.string()));
    auto removed = remove_orphans(dir.string(), is_temp);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], temp.filename().string());
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(slurp(target), "old");
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
    ::close(ready[0]);
    ::close(ready[1]);

    // A missing file has no owner; a folder that cannot be read removes nothing.
    EXPECT_FALSE(has_owner((dir / "none").string()));
    EXPECT_TRUE(remove_orphans((dir / "none").string(), is_temp).empty());
}

// The writer's side of the rule: a leftover under its temporary name (nobody's lock) is removed
// and the file made anew, owned; a file that another description holds under that name (a sweep
// about to remove it, or a writer of another machine with the same number) stays untouched and
// the writer is told (EEXIST).  remove_orphan takes only a file nobody holds.
TEST(OwnedFiles, AWriterTakesALeftoverOfItsNameButNeverAHeldFile) {
    fs::path dir = scratch();
    const fs::path target = dir / "PAR_ZPPK.XPF";
    const fs::path temp = dir / ("PAR_ZPPK.XPF." + std::to_string(::getpid()) + ".tmp");
    put(temp, "leftover");
    {
        OwnedTempFile t(target.string());
        EXPECT_EQ(t.path(), temp.string());
        EXPECT_EQ(slurp(temp), "");
        EXPECT_TRUE(has_owner(temp.string()));
        EXPECT_FALSE(remove_orphan(temp.string()));  // its writer holds it
        EXPECT_TRUE(fs::exists(temp));
    }
    EXPECT_FALSE(fs::exists(temp));

    put(temp, "held");
    const int held = ::open(temp.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(take_owner_lock(held));
    try {
        OwnedTempFile t(target.string());
        ADD_FAILURE() << "made over a held file";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EEXIST);
    }
    EXPECT_EQ(slurp(temp), "held");
    EXPECT_FALSE(remove_orphan(temp.string()));
    ::close(held);
    EXPECT_TRUE(remove_orphan(temp.string()));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(remove_orphan(temp.string()));  // gone
}

// The writer's side of the rule as the one loop of every writer (make_and_hold): a file that a
// sweep took between its making and its lock (removed already, or held by the sweep at that
// moment) is let go with its name untouched and made again, and the file then held is the one
// under the name; make's own error ends the loop, and attempts that made nothing end it with
// EEXIST.
TEST(OwnedFiles, AWriterMakesItsFileAgainWhenASweepTookItBeforeItsLock) {
    fs::path dir = scratch();
    const std::string name = (dir / "V0000001P.!!!").string();
    int sweep = -1;
    const struct {
        const char* what;
        std::function<void()> sweep_takes, sweep_ends;
        int attempts;
    } cases[] = {
        {"removed by a sweep", [&] { EXPECT_TRUE(remove_orphan(name)); }, [] {}, 2},
        {"held by a sweep",
         [&] {
             sweep = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
             EXPECT_TRUE(take_owner_lock(sweep));
         },
         [&] {
             ::unlink(name.c_str());
             ::close(sweep);
         },
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int attempts = 0, dropped = 0;
        const int fd = make_and_hold(
            10,
            [&](int attempt, std::string& path) {
                EXPECT_EQ(attempt, attempts++);
                path = name;
                const int made = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (made < 0 && errno == EEXIST) {
                    c.sweep_ends();
                    return kMakeAgain;
                }
                if (made >= 0 && attempt == 0) c.sweep_takes();
                return made;
            },
            [&](int f) {
                ++dropped;
                ::close(f);
            });
        ASSERT_GE(fd, 0);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(dropped, 1);
        EXPECT_TRUE(take_owner_lock_of(fd, name));  // held, and the name leads to it
        EXPECT_TRUE(has_owner(name));
        EXPECT_FALSE(remove_orphan(name));
        ::close(fd);
        EXPECT_TRUE(remove_orphan(name));
    }
    int attempts = 0;
    errno = 0;
    EXPECT_EQ(make_and_hold(4, [&](int, std::string& path) { path = name; ++attempts; errno = EACCES; return -1; }), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(make_and_hold(4, [&](int, std::string& path) { path = name; ++attempts; return kMakeAgain; }), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(attempts, 5);
    EXPECT_FALSE(fs::exists(name));
}

// A sweep's own reason to keep a file is asked only of a file nobody owns, while the sweep holds
// it (a writer coming then finds it taken), just before its removal: a file it keeps stays.
TEST(OwnedFiles, ASweepAsksItsReasonToKeepAFileWhileItHoldsIt) {
    fs::path dir = scratch();
    for (const char* n : {"kept.tmp", "gone.tmp", "owned.tmp", "other.txt"}) put(dir / n, n);
    const int owned = ::open((dir / "owned.tmp").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(owned, 0);
    ASSERT_TRUE(take_owner_lock(owned));
    std::vector<std::string> asked;
    auto keep = [&](std::string_view path) {
        const std::string name = fs::path(path).filename().string();
        asked.push_back(name);
        EXPECT_TRUE(has_owner(path)) << name << " asked about while not held";
        return name == "kept.tmp";
    };
    auto is_tmp = [](std::string_view n) {
        return n.size() > 4 && n.substr(n.size() - 4) == ".tmp";
    };
    EXPECT_EQ(remove_orphans(dir.string(), is_tmp, keep), std::vector<std::string>{"gone.tmp"});
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"gone.tmp", "kept.tmp"}));
    for (const char* n : {"kept.tmp", "owned.tmp", "other.txt"}) EXPECT_EQ(slurp(dir / n), n);
    EXPECT_FALSE(remove_orphan((dir / "kept.tmp").string(), keep));
    EXPECT_TRUE(fs::exists(dir / "kept.tmp"));
    ::close(owned);
    EXPECT_TRUE(remove_orphan((dir / "owned.tmp").string(), keep));
}

TEST(DurableRename, RenamesAndReportsErrors) {
    fs::path dir = scratch();
    put(dir / "a", "A");
    EXPECT_EQ(durable_rename((dir / "a").string(), (dir / "b").string()), 0);
    EXPECT_EQ(slurp(dir / "b"), "A");
    EXPECT_EQ(durable_rename((dir / "a").string(), (dir / "c").string()), ENOENT);
    EXPECT_TRUE(sync_dir(dir.string()));
    EXPECT_FALSE(sync_dir((dir / "none").string()));
}

TEST(DurableRename, ANewNameNeverReplacesAFile) {
    fs::path dir = scratch();
    put(dir / "a", "A");
    put(dir / "b", "B");
    EXPECT_EQ(durable_rename_new((dir / "a").string(), (dir / "b").string()), EEXIST);
    EXPECT_EQ(slurp(dir / "a"), "A");
    EXPECT_EQ(slurp(dir / "b"), "B");
    EXPECT_EQ(durable_rename_new((dir / "a").string(), (dir / "c").string()), 0);
    EXPECT_EQ(slurp(dir / "c"), "A");
    EXPECT_FALSE(fs::exists(dir / "a"));
}

// A stage line of a journal that does not fit (here a file-size limit) leaves nothing of itself:
// the next line starts on a line of its own.
TEST(AppendPiece, APieceThatDoesNotFitLeavesNothingAndTheNextIsWhole) {
    fs::path dir = scratch();
    fs::path journal = dir / "PPK_REJ.JRN";
    put(journal, "PPK_REJ 4\n");
    pid_t pid = xbtest::spawn([&] {
        int fd = ::open(journal.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return 1;
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl{14, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 2;
        size_t kept = 99;
        if (append_piece(fd, "PLACED\n", &kept) != EFBIG || kept != 0) return 3;
        if (append_piece(fd, "FIL\n") != 0) return 4;  // what fits still goes in, at the end
        rl.rlim_cur = RLIM_INFINITY;
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 5;
        if (append_piece(fd, "LOGGING\n") != 0) return 6;
        ::close(fd);
        return 0;
    });
    EXPECT_EQ(xbtest::join(pid), 0);
    EXPECT_EQ(slurp(journal), "PPK_REJ 4\nFIL\nLOGGING\n");
}

TEST(OwnedTempFile, ACommitWithoutReplacingKeepsTheFileForAnotherName) {
    fs::path dir = scratch();
    put(dir / "t.csv", "OTHER");
    OwnedTempFile f((dir / "t.csv").string());
    ASSERT_TRUE(f.write("NEW"));
    const std::string staged = f.path();
    EXPECT_EQ(f.commit_new(), EEXIST);
    EXPECT_EQ(slurp(dir / "t.csv"), "OTHER");
    EXPECT_TRUE(has_owner(staged));  // still staged and owned
    f.retarget((dir / "t-2.csv").string());
    EXPECT_EQ(f.commit_new(), 0);
    EXPECT_EQ(slurp(dir / "t-2.csv"), "NEW");
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_EQ(slurp(dir / "t.csv"), "OTHER");
}

// The identity of a file is its size and content: the same for a copy elsewhere, another for a
// file rewritten in place with the same size; no file, a folder and an unreadable file have
// identities of their own (the last none at all).
TEST(FileIdentity, IsTheSizeAndTheContent) {
    fs::path dir = scratch();
    put(dir / "a", "same");
    put(dir / "b", "same");
    put(dir / "c", "Same");
    fs::create_directory(dir / "d");
    EXPECT_EQ(file_identity((dir / "a").string()), file_identity((dir / "b").string()));
    EXPECT_EQ(file_identity((dir / "a").string()).rfind("4:", 0), 0u);
    EXPECT_NE(file_identity((dir / "a").string()), file_identity((dir / "c").string()));
    EXPECT_EQ(file_identity((dir / "none").string()), kNoFileIdentity);
    EXPECT_EQ(file_identity((dir / "d").string()), kOtherIdentity);
    EXPECT_TRUE(
        same_identity(file_identity((dir / "a").string()), file_identity((dir / "b").string())));
    EXPECT_FALSE(same_identity("", ""));
    if (::geteuid() != 0) {  // root reads any file
        fs::permissions(dir / "c", fs::perms::none);
        EXPECT_EQ(file_identity((dir / "c").string()), "");
    }
}

// The placement replaces only the expected file, and a file that appears under the name between
// the look and the placement stays whole: the staged file is left under its staged name (EEXIST)
// for a name of its own.  A name freed after the
// look takes the staged file; a staged file that is gone is an error.
TEST(PlaceFile, ReplacesOnlyTheExpectedFile) {
    struct Case {
        const char* what;
        const char* old;      // under the name before the placement (nullptr: none)
        bool expect_old;      // `expected` is the old file's identity (else none)
        bool rewritten;       // the old file is written again alike after its identity is taken
        int clerk_at;         // -1: nobody; else the point at which the clerk's file appears
        bool remove_at_look;  // the old file goes after the look
        int err;
        const char* under_name;
        bool replaced;
    } cases[] = {
        {"free name", nullptr, false, false, -1, false, 0, "NEW", false},
        {"the expected file", "OLD", true, false, -1, false, 0, "NEW", true},
        {"another file", "OTHER", false, false, -1, false, EEXIST, "OTHER", false},
        {"the expected file written again alike", "OLD", true, true, -1, false, 0, "NEW", true},
        {"a file after the look at a free name", nullptr, false, false, 0, false, EEXIST, "CLERK",
         false},
        {"a file after the look at the expected", "OLD", true, false, 0, false, EEXIST, "CLERK",
         false},
        {"the name freed after the look", "OLD", true, false, -1, true, 0, "NEW", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = scratch();
        const fs::path target = dir / "DRA.XML", staged = dir / "DRA.XML.1.tmp";
        put(staged, "NEW");
        if (c.old) put(target, c.old);
        const std::string expected =
            c.expect_old ? file_identity(target.string()) : std::string(kNoFileIdentity);
        if (c.rewritten) put(target, c.old);  // the same content is the same file
        set_placement_hook([&](PlacementPoint at, const std::string& t) {
            EXPECT_EQ(t, target.string());
            if (c.remove_at_look && at == PlacementPoint::Looked) fs::remove(target);
            if (c.clerk_at == int(at)) {
                // The clerk saves over the name: a new file replaces what is there.
                put(dir / "clerk", "CLERK");
                fs::rename(dir / "clerk", target);
            }
        });
        const Placement p = place_file(staged.string(), target.string(), expected);
        set_placement_hook({});
        EXPECT_EQ(p.err, c.err);
        EXPECT_EQ(p.replaced, c.replaced);
        EXPECT_FALSE(p.displaced);
        EXPECT_EQ(slurp(target), c.under_name);
        EXPECT_EQ(fs::exists(staged), c.err != 0);
        if (c.err) {
            EXPECT_EQ(slurp(staged), "NEW");
        }
        // Nothing else is left in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
                  c.err ? 2 : 1);
    }
    fs::path dir = scratch();
    EXPECT_EQ(place_file((dir / "gone.tmp").string(), (dir / "X").string(), kNoFileIdentity).err,
              ENOENT);
}

// Runs `body` in a child and gives back the code it ends with (-2 when none could be had); the
// child ends there whatever happens, never returning into the test runner.
int in_child(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -2;
    if (child == 0) {
        int code = 98;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
    return WEXITSTATUS(status);
}

// The same in a child that goes on as on a file system lacking `what`; -1 when this machine does
// not let a process filter its calls.
int on_file_system_lacking(xbtest::Lacks what, const std::function<int()>& body) {
    const int code = in_child([&] { return xbtest::file_system_lacks(what) ? body() : 99; });
    return code == 99 ? -1 : code;
}

size_t files_in(const fs::path& dir) {
    return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Where the file system cannot exchange two names (shares, exFAT; also without the rename that
// never replaces, and without links), the placement over the expected file still replaces no
// other: a file saved under the name after the look, while the staged file is set aside, or in
// the freed name just before the staged file goes in stays, and the staged file stays staged
// (EEXIST); the expected file set aside then goes beside the name under a name of its own.  A
// name freed after the look takes the file as on any other file system.  Each case runs in a
// child that filters its calls; the test skips where that is not allowed.
TEST(PlaceFile, WithoutAnExchangeNoFileSavedMeanwhileIsReplaced) {
    struct Case {
        const char* what;
        int clerk_at;        // the point at which the clerk saves CLERK (-1: none)
        bool freed_at_look;  // the old file goes after the look
        int err;
        const char* under_name;
        bool replaced;
        const char* beside;  // DRA_1.XML afterwards (nullptr: none)
    } cases[] = {
        {"the expected file", -1, false, 0, "NEW", true, nullptr},
        {"a file saved after the look", int(PlacementPoint::Looked), false, EEXIST, "CLERK", false,
         nullptr},
        {"a file saved while the staged file is set aside", int(PlacementPoint::SetAside), false,
         EEXIST, "CLERK", false, nullptr},
        {"a file saved in the freed name", int(PlacementPoint::Freed), false, EEXIST, "CLERK",
         false, "OLD"},
        {"the name freed after the look", -1, true, 0, "NEW", false, nullptr},
    };
    const xbtest::Lacks systems[] = {xbtest::Lacks::Exchange, xbtest::Lacks::ExchangeAndNoReplace,
                                     xbtest::Lacks::EveryWayNotToReplace};
    for (const auto lacks : systems)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", file system " + std::to_string(int(lacks)));
            fs::path dir = scratch();
            const fs::path target = dir / "DRA.XML", staged = dir / "DRA.XML.1.tmp";
            put(staged, "NEW");
            put(target, "OLD");
            const std::string expected = file_identity(target.string());
            const int code = on_file_system_lacking(lacks, [&] {
                set_placement_hook([&](PlacementPoint at, const std::string&) {
                    if (c.freed_at_look && at == PlacementPoint::Looked) fs::remove(target);
                    if (c.clerk_at == int(at)) {
                        put(dir / "clerk", "CLERK");
                        fs::rename(dir / "clerk", target);
                    }
                });
                const Placement p = place_file(staged.string(), target.string(), expected);
                const bool aside = p.aside == (dir / "DRA_1.XML").string();
                return (p.err == 0        ? 0
                        : p.err == EEXIST ? 1
                                          : 2) +
                       (p.replaced ? 10 : 0) + (aside ? 20 : 0) + (p.displaced ? 40 : 0);
            });
            if (code == -1)
                GTEST_SKIP() << "this machine does not let a process filter its calls (seccomp)";
            EXPECT_EQ(code, (c.err == 0 ? 0 : 1) + (c.replaced ? 10 : 0) + (c.beside ? 20 : 0));
            EXPECT_EQ(slurp(target), c.under_name);
            EXPECT_EQ(fs::exists(staged), c.err != 0);
            if (c.err) {
                EXPECT_EQ(slurp(staged), "NEW");
            }
            if (c.beside) {
                EXPECT_EQ(slurp(dir / "DRA_1.XML"), c.beside);
            }
            EXPECT_EQ(files_in(dir), (c.err ? 2u : 1u) + (c.beside ? 1u : 0u));
        }
}

// What comes out from under the name in a placement and cannot go back under it is never left
// under the staged name, which a sweep of temporary files takes: the name freed after the
// exchange (the new file taken away) gets it back; the name taken again by yet another file, or
// a second exchange refused, puts it beside the name under a name of its own, which
// moved_aside() names.  The staged file is the object's no more where it is no longer under its
// temporary name, so that the object removes nobody's file.
TEST(OwnedTempFile, WhatCameOutOfThePlacementAndCannotGoBackGoesBeside) {
    struct Case {
        const char* what;
        int after_exchange;  // 0: the new file removed from the name; 1: and another put there;
                             // 2: the second exchange refused
        int err;
        const char* under_name;
        const char* beside;  // DRA_1.XML
    } cases[] = {
        {"the name freed", 0, ENOENT, "CLERK", nullptr},
        {"the name taken again", 1, ENOENT, "CLERK", "THIRD"},
        {"the second exchange refused", 2, 0, "NEW", "CLERK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = scratch();
        const fs::path target = dir / "DRA.XML";
        put(target, "OLD");
        const std::string expected = file_identity(target.string());
        if (c.after_exchange == 2 &&
            on_file_system_lacking(xbtest::Lacks::Exchange, [] { return 0; }) == -1)
            GTEST_SKIP() << "this machine does not let a process filter its calls (seccomp)";
        const int code = in_child([&] {
            OwnedTempFile f(target.string());
            if (!f.write("NEW")) return 3;
            set_placement_hook([&](PlacementPoint at, const std::string&) {
                if (at == PlacementPoint::Looked) {  // the clerk saves over the old file
                    put(dir / "clerk", "CLERK");
                    fs::rename(dir / "clerk", target);
                }
                if (at != PlacementPoint::Exchanged) return;
                if (c.after_exchange < 2) fs::remove(target);
                if (c.after_exchange == 1) put(target, "THIRD");
                if (c.after_exchange == 2 && !xbtest::file_system_lacks(xbtest::Lacks::Exchange))
                    ::_exit(5);
            });
            const int err = f.place(expected);
            const bool aside = f.moved_aside() == (dir / "DRA_1.XML").string();
            f.discard();  // removes only what is still the object's
            return (err == 0 ? 0 : err == ENOENT ? 1 : 2) + (aside ? 10 : 0);
        });
        EXPECT_EQ(code, (c.err == 0 ? 0 : 1) + (c.beside ? 10 : 0));
        EXPECT_EQ(slurp(target), c.under_name);
        if (c.beside) {
            EXPECT_EQ(slurp(dir / "DRA_1.XML"), c.beside);
        }
        EXPECT_EQ(files_in(dir), c.beside ? 2u : 1u);  // nothing under a temporary name
    }
}

// OwnedTempFile::place: the file goes in over the expected one and is no longer the object's;
// a file of another under the name leaves it staged and owned, for a name of its own.
TEST(OwnedTempFile, APlacementReplacesOnlyTheExpectedFile) {
    fs::path dir = scratch();
    put(dir / "t.csv", "AGREED");
    const std::string agreed = file_identity((dir / "t.csv").string());
    {
        OwnedTempFile f((dir / "t.csv").string());
        ASSERT_TRUE(f.write("NEW"));
        EXPECT_EQ(f.place(agreed), 0);
        EXPECT_TRUE(f.path().empty());
    }
    EXPECT_EQ(slurp(dir / "t.csv"), "NEW");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    OwnedTempFile f((dir / "t.csv").string());
    ASSERT_TRUE(f.write("NEWER"));
    const std::string staged = f.path();
    EXPECT_EQ(f.place(agreed), EEXIST);  // "NEW" is not the agreed file
    EXPECT_TRUE(has_owner(staged));
    f.retarget((dir / "t-2.csv").string());
    EXPECT_EQ(f.commit_new(), 0);
    EXPECT_EQ(slurp(dir / "t.csv"), "NEW");
    EXPECT_EQ(slurp(dir / "t-2.csv"), "NEWER");
}

}  // namespace
