// viadur started where it can claim no process name of its own (the installation's register of
// process names can be neither written nor read by its user): it says why and does not start,
// exit status 1, rather than run under a name another station may have.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "table_builder.h"

namespace fs = std::filesystem;

TEST(ViadurStart, WithoutAProcessNameItSaysWhyAndDoesNotStart) {
    const std::string program = std::string(XB_BIN_DIR) + "/viadur";
    ASSERT_TRUE(fs::exists(program)) << program << " was not built";
    const std::string inst = xbtest::scratch_dir();
    ::chmod(inst.c_str(), 0755);
    xbtest::write_file(inst + "/PRZEDS.DBF", "");
    const std::string reg = inst + "/procesy.lck";
    xbtest::write_file(reg, "");
    // Made by another user with mode 600; a test run as root runs the program as "nobody".
    const bool root = ::geteuid() == 0;
    ::chmod(reg.c_str(), root ? 0600 : 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 2);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(in, 1);
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(120);
        ::execl(program.c_str(), program.c_str(), "--inst", inst.c_str(), static_cast<char*>(nullptr));
        ::_exit(121);
    }
    ::close(out[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find("viadur: cannot start: the register of process names " + reg), std::string::npos)
        << said;
    ::chmod(reg.c_str(), 0644);
    fs::remove_all(inst);
}
