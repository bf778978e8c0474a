// The guards every test program runs its tests under (support/test_guards.h): a forked child
// never comes back into the runner, and a test leaves nothing in the temporary folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "table_builder.h"

namespace fs = std::filesystem;

namespace {

// A forked child that leaves its part without _exit (it returns from the test, a check of it
// fails, it throws) is ended by the runner at once: it runs no TearDown and no other test, and
// the parent's folder stays.
TEST(TestRunner, AForkedChildNeverComesBackIntoTheRunner) {
    struct Case {
        const char* what;
        int status;
    };
    const Case cases[] = {{"returns", 97}, {"fails an ASSERT", 98}, {"throws", 98}};
    const std::string dir = xbtest::scratch_dir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {  // deliberately without _exit: the runner ends the child
            const std::string what = c.what;
            if (what == "fails an ASSERT") {
                ASSERT_TRUE(false) << "the child's check fails, as the test wants";
            }
            if (what == "throws") throw std::runtime_error("the child throws, as the test wants");
            return;
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_TRUE(fs::is_directory(dir));
    }
}

// Tests for the next one, which runs them in a program of their own: folders of a test, of its
// suite, one left without write rights, a test that ends in its folder, a child that returns.
class DISABLED_TestRunnerLeaves : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { suite_dir_ = xbtest::scratch_dir(); }
    static std::string suite_dir_;
};
std::string DISABLED_TestRunnerLeaves::suite_dir_;

TEST_F(DISABLED_TestRunnerLeaves, FoldersOfItsOwn) {
    const std::string a = xbtest::scratch_dir(), b = xbtest::test_dir();
    EXPECT_EQ(xbtest::test_dir(), b);
    xbtest::write_file(a + "/file", "x");
    fs::create_directories(b + "/closed/inner");
    xbtest::write_file(b + "/closed/inner/file", "x");
    fs::permissions(b + "/closed", fs::perms::owner_read);
    xbtest::write_file(suite_dir_ + "/file", "x");
    fs::current_path(a);  // the test ends in its folder
}

TEST_F(DISABLED_TestRunnerLeaves, TheSuitesFolderLastsForItsTests) {
    EXPECT_TRUE(fs::exists(suite_dir_ + "/file"));
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) return;  // comes back into the runner, which ends it
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 97) << status;
}

TEST(TestRunner, ATestProgramLeavesNothingInTheTemporaryFolder) {
    const std::string tmp = xbtest::scratch_dir() + "/tmp";
    fs::create_directories(tmp);
    const std::string cmd = "env -u XB_TEST_TMP TMPDIR='" + tmp + "' '" +
                            fs::read_symlink("/proc/self/exe").string() +
                            "' --gtest_also_run_disabled_tests "
                            "--gtest_filter='DISABLED_TestRunnerLeaves.*' 2>&1";
    std::fflush(nullptr);
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = ::pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    size_t summaries = 0;
    for (size_t at = 0; (at = out.find("[  PASSED  ] 2 tests.", at)) != std::string::npos; ++at)
        ++summaries;
    EXPECT_EQ(summaries, 1u) << out;
    std::string left;
    for (const auto& e : fs::recursive_directory_iterator(tmp)) left += e.path().string() + " ";
    EXPECT_EQ(left, "") << out;
}

}  // namespace
