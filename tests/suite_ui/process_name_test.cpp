// The process name (NAZWA_PROCESU) of processes that may not write the installation's register
// of process names: names of their own while they can read it, and no name (the program does not
// start) when they cannot.
//
// The register is made by the test as by another user with mode 644: a test run as root, whom
// mode bits do not stop, lets its children drop to the user "nobody" before they claim a name;
// another user takes the owner's write bit (and for "unreadable" the read bit) away instead.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "processes.h"
#include "table_builder.h"
#include "xb/error.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xzovant/xzovant.h"

namespace {

constexpr uid_t kNobody = 65534;

class ProcessName : public ::testing::Test {
  protected:
    void SetUp() override {
        ::chmod(ws_.dir().c_str(), 0755);  // a user without rights in it reaches the register
        xb::declare_private("_path_inst", xb::Value(ws_.dir() + "/"));
        // Every process starts from one number, as on stations in pid namespaces of their own.
        suite::set_process_number_source([] { return 2L; });
    }
    void TearDown() override { suite::set_process_number_source({}); }

    std::string register_file() const { return ws_.dir() + "/procesy.lck"; }
    // The register as another user made it: mode 644, or (unreadable) 600.
    void restrict_register(bool readable) {
        if (::access(register_file().c_str(), F_OK) != 0) xbtest::write_file(register_file(), "");
        ::chmod(register_file().c_str(), ::geteuid() == 0 ? (readable ? 0644 : 0600) : (readable ? 0444 : 0));
    }
    // In a child: this process may no longer write the register (0 when so).
    static int lose_write_access(const std::string& reg) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            return 90;
        int fd = ::open(reg.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return 91;
        }
        return 0;
    }

    xbtest::ScratchWorkspace ws_;
};

// Two processes that may only read the register, started at once from one number while a
// process that may write it holds that number's name: three names, all different.
TEST_F(ProcessName, TwoProcessesWithoutWriteAccessGetDifferentNames) {
    const std::string mine = xb::call("NAZWA_PROCESU").text();
    EXPECT_EQ(mine, "V0000002");
    restrict_register(true);
    struct Reader {
        int pipe[2];
        xbtest::Channel ch;
        pid_t pid;
    } readers[2];
    for (auto& r : readers) {
        ASSERT_EQ(::pipe(r.pipe), 0);
        r.pid = xbtest::spawn([&] {
            const int rc = lose_write_access(register_file());
            r.ch.tell_parent();
            r.ch.wait_parent();  // both claim together
            if (rc) return rc;
            const std::string name = xb::call("NAZWA_PROCESU").text();
            if (::write(r.pipe[1], name.data(), name.size()) != ssize_t(name.size())) return 92;
            r.ch.wait_parent();  // and hold their names until both have told them
            return 0;
        });
        ::close(r.pipe[1]);
    }
    for (auto& r : readers) r.ch.wait_child();
    for (auto& r : readers) r.ch.tell_child();
    std::vector<std::string> names;
    for (auto& r : readers) {
        char buf[32];
        ssize_t n = ::read(r.pipe[0], buf, sizeof buf);
        names.emplace_back(buf, n > 0 ? size_t(n) : 0);
        ::close(r.pipe[0]);
    }
    for (auto& r : readers) r.ch.tell_child();
    for (auto& r : readers) EXPECT_EQ(xbtest::join(r.pid), 0);
    for (const auto& n : names) {
        ASSERT_EQ(n.size(), 8u) << n;
        EXPECT_EQ(n[0], 'V') << n;
        EXPECT_EQ(n.find_first_not_of("0123456789", 1), std::string::npos) << n;
        EXPECT_NE(n, mine);
    }
    EXPECT_NE(names[0], names[1]);
}

// A register that can be neither written nor read gives no name: the program is told why, and
// NAZWA_PROCESU raises an error instead of answering a name another station may have.
TEST_F(ProcessName, ARegisterThatCannotBeReadGivesNoName) {
    restrict_register(false);
    pid_t pid = xbtest::spawn([&] {
        if (int rc = lose_write_access(register_file())) return rc;
        if (::access(register_file().c_str(), R_OK) == 0) return 93;
        std::string why;
        if (suite::claim_process_name(&why)) return 1;
        if (why.find("procesy.lck") == std::string::npos) return 2;
        try {
            xb::call("NAZWA_PROCESU");
            return 3;
        } catch (const xb::Error& e) {
            if (std::string(e.what()).find("procesy.lck") == std::string::npos) return 4;
        }
        return 0;
    });
    EXPECT_EQ(xbtest::join(pid), 0);
    // A process that may write it claims its name as ever.
    ::chmod(register_file().c_str(), 0644);
    std::string why;
    EXPECT_TRUE(suite::claim_process_name(&why)) << why;
    EXPECT_EQ(xb::call("NAZWA_PROCESU").text(), "V0000002");
}

// Whether another live process holds a name, the look of the sweeps of process-named files: a
// forked child's name while it lives (in any letter case) and not after; this process's own name
// never, from either side (its files are its own); a name nobody claimed and texts that are no
// process name never; every name for a process that cannot read the register (nothing is removed
// on a doubt); none where the installation has no register, and the look makes none.
TEST_F(ProcessName, ANameIsHeldWhileAnotherLiveProcessHoldsIt) {
    EXPECT_EQ(xb::call("NAZWA_PROCESU").text(), "V0000002");
    xbtest::Channel ch;
    pid_t pid = xbtest::spawn([&] {
        if (xb::call("NAZWA_PROCESU").text() != "V0000003") return 1;
        if (!suite::process_name_held("V0000002") || suite::process_name_held("V0000003")) return 2;
        ch.tell_parent();
        ch.wait_parent();
        return 0;
    });
    ch.wait_child();
    const struct {
        const char* name;
        bool held;
    } cases[] = {{"V0000003", true},  {"v0000003", true},  {"V0000002", false},
                 {"V0000004", false}, {"V000003", false},  {"V00000003", false},
                 {"X0000003", false}, {"V000000a", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(suite::process_name_held(c.name), c.held) << c.name;
    ch.tell_child();
    EXPECT_EQ(xbtest::join(pid), 0);
    EXPECT_FALSE(suite::process_name_held("V0000003"));

    restrict_register(false);
    pid = xbtest::spawn([&] {
        if (int rc = lose_write_access(register_file())) return rc;
        if (::access(register_file().c_str(), R_OK) == 0) return 93;
        return suite::process_name_held("V0000005") ? 0 : 1;
    });
    EXPECT_EQ(xbtest::join(pid), 0);

    const std::string bare = xbtest::scratch_dir();
    xb::set_var("_path_inst", xb::Value(bare + "/"));
    EXPECT_FALSE(suite::process_name_held("V0000002"));
    EXPECT_FALSE(std::filesystem::exists(bare + "/procesy.lck"));
}

// Whether another open of the register sees a write lock on byte n of it (a name held there).
bool held(const std::string& reg, long n) {
    const int fd = ::open(reg.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = n;
    fl.l_len = 1;
    const bool locked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

// A name holds only in the register it was claimed in: a process that turns to another
// installation holds its name in that one's register from its next call (giving up the first
// claim), and one whose installation gave it no name gets one in the next installation.
TEST_F(ProcessName, ANameIsHeldInTheRegisterOfTheInstallationInUse) {
    EXPECT_EQ(xb::call("NAZWA_PROCESU").text(), "V0000002");
    EXPECT_TRUE(held(register_file(), 2));
    const std::string other = xbtest::scratch_dir();
    xb::set_var("_path_inst", xb::Value(other + "/"));
    EXPECT_EQ(xb::call("NAZWA_PROCESU").text(), "V0000002");
    EXPECT_TRUE(held(other + "/procesy.lck", 2));
    EXPECT_FALSE(held(register_file(), 2));
    // An installation whose register cannot be made: no name there, and one in the next.
    xb::set_var("_path_inst", xb::Value(other + "/gone/"));
    std::string why;
    EXPECT_FALSE(suite::claim_process_name(&why));
    EXPECT_NE(why.find(other + "/gone/procesy.lck"), std::string::npos) << why;
    const std::string third = xbtest::scratch_dir();
    xb::set_var("_path_inst", xb::Value(third + "/"));
    EXPECT_TRUE(suite::claim_process_name(&why)) << why;
    EXPECT_EQ(xb::call("NAZWA_PROCESU").text(), "V0000002");
    EXPECT_TRUE(held(third + "/procesy.lck", 2));
    // The same installation named in other letters and found anew by the host (its share gone
    // for a moment): the name stays held where it was claimed.
    const std::filesystem::path t(third);
    std::string upper = t.filename().string();
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    xb::set_var("_path_inst", xb::Value((t.parent_path() / upper).string() + "/"));
    EXPECT_EQ(xb::call("NAZWA_PROCESU").text(), "V0000002");
    EXPECT_TRUE(held(third + "/procesy.lck", 2));
    std::filesystem::rename(third, third + "_away");
    EXPECT_EQ(xb::call("NAZWA_PROCESU").text(), "V0000002");
    std::filesystem::rename(third + "_away", third);
    EXPECT_TRUE(held(third + "/procesy.lck", 2));
}

}  // namespace
