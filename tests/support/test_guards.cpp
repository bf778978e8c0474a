/*
 * A single gtest listener, Guards, records each scratch folder with the process that made it and
 * the scope (test, suite or program) it was made in. It removes each folder when that scope ends,
 * and only in the process that owns it. Around every test it keeps the public variables through
 * KeptPublics. It also ends a forked child that fails fatally or that reaches the end of a test.
 * install_test_guards creates the listener on first use and hooks at_exit; remove_when_done
 * installs the guards before adding a folder.
 */
#include "test_guards.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kept_publics.h"

namespace xbtest {

namespace {

namespace fs = std::filesystem;

// The scope is taken from what gtest reports as current at the time the folder is added.
enum class Scope { Test, Suite, Program };

struct Folder {
    std::string path;
    pid_t owner;
    Scope scope;
};

// Writes straight to standard error: a forked child holds a copy of its parent's unwritten
// standard output, which must not come out twice.
void say(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(2, text.data() + at, text.size() - at);
        // A failed or zero-byte write drops the rest of the text; nothing is retried, not even
        // after EINTR.
        if (n <= 0) return;
        at += size_t(n);
    }
}

// Whether `path` is `dir` or lies in it.
bool lies_in(const std::string& path, const std::string& dir) {
    // The separator check keeps "/tmp/t1_10" from counting as lying in "/tmp/t1_1".
    return path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/');
}

// Removes a folder with everything in it; folders a test left without write or search rights
// are given them back first.
void remove_folder(const std::string& dir) {
    std::error_code ec;
    // remove_all returns -1 on error. Only then does the slow path run: owner rights are added to
    // every reachable directory, without following symlinks, and the removal is tried again.
    // Errors are ignored.
    if (fs::remove_all(dir, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
    for (auto it = fs::recursive_directory_iterator(
             dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
}

class Guards : public ::testing::EmptyTestEventListener {
  public:
    // runner_ is the process that made the guards, so a different pid later means a forked child.
    // start_ is the directory to fall back to.
    Guards() : runner_(::getpid()) {
        std::error_code ec;
        start_ = fs::current_path(ec).string();
    }

    void add(const std::string& dir) {
        const ::testing::UnitTest* u = ::testing::UnitTest::GetInstance();
        const Scope scope = u->current_test_info()    ? Scope::Test
                            : u->current_test_suite() ? Scope::Suite
                                                      : Scope::Program;
        std::error_code ec;
        // The path is stored absolute and normalised so that lies_in can compare it with the
        // absolute current directory.
        folders_.push_back({fs::absolute(dir, ec).lexically_normal().string(), ::getpid(), scope});
    }

    void OnTestStart(const ::testing::TestInfo& t) override {
        test_ = std::string(t.test_suite_name()) + "." + t.name();
        // The snapshot is taken at test start; resetting it in OnTestEnd runs KeptPublics'
        // destructor, which restores the publics.
        publics_ = std::make_unique<KeptPublics>();
    }
    // Called with the runner's lock held: nothing here may ask the runner anything.
    void OnTestPartResult(const ::testing::TestPartResult& r) override {
        // In the runner, or for a non-fatal failure, nothing happens. In a child, a fatal failure
        // ends the process at once with status 98.
        if (::getpid() == runner_ || !r.fatally_failed()) return;
        const char* file = r.file_name();
        leave_child(98,
                    "stopped at a fatal failure" +
                        (file ? " at " + std::string(file) + ":" + std::to_string(r.line_number())
                              : std::string()) +
                        ": " + r.message());
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        // A child that reaches the end of a test exits with status 97 before it touches the
        // parent's publics or folders.
        if (::getpid() != runner_) leave_child(97, "came back into the test runner");
        publics_.reset();
        remove(Scope::Test);
        test_ = "(no test)";
    }
    void OnTestSuiteEnd(const ::testing::TestSuite&) override { remove(Scope::Suite); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { remove(Scope::Program); }
    // A process that ends in a test (a death test's own process) removes its folders as it
    // exits.
    void at_exit() {
        // All scopes are cleared here, but only the folders this process made.
        for (Scope s : {Scope::Test, Scope::Suite, Scope::Program}) remove(s);
    }

  private:
    [[noreturn]] void leave_child(int status, const std::string& why) {
        const std::string child =
            "[forked child " + std::to_string(::getpid()) + " of " + test_ + "] ";
        say(child + why + "\n" + child + "ended with exit status " + std::to_string(status) + "\n");
        ::_exit(status);
    }

    void remove(Scope scope) {
        std::vector<std::string> gone;
        for (auto it = folders_.begin(); it != folders_.end();) {
            // Folders made by other processes stay in the list; a forked child's copy of the list
            // never removes its parent's folders.
            if (it->scope == scope && it->owner == ::getpid()) {
                gone.push_back(it->path);
                it = folders_.erase(it);
            } else {
                ++it;
            }
        }
        std::error_code ec;
        const std::string cwd = fs::current_path(ec).string();
        // When the current directory is already gone, or lies in a folder about to be removed, the
        // process first returns to start_.
        bool leave = ec || !fs::exists(cwd, ec);
        for (const auto& dir : gone) leave = leave || lies_in(cwd, dir);
        if (leave && !start_.empty() && ::chdir(start_.c_str()) != 0)
            say("the test runner cannot go back to " + start_ + ": " + std::strerror(errno) + "\n");
        for (const auto& dir : gone) remove_folder(dir);
    }

    pid_t runner_;
    std::string start_;
    std::string test_ = "(no test)";
    std::vector<Folder> folders_;
    std::unique_ptr<KeptPublics> publics_;  // the publics as the current test found them
};

Guards* g_guards = nullptr;

}  // namespace

void install_test_guards() {
    if (g_guards) return;
    // The pointer is never deleted here, and the atexit hook keeps using it.
    g_guards = new Guards;  // owned by gtest's list of listeners
    ::testing::UnitTest::GetInstance()->listeners().Append(g_guards);
    // The hook lets a process that exits inside a test, such as a death test's process, remove the
    // folders it made.
    std::atexit([] { g_guards->at_exit(); });
}

void remove_when_done(const std::string& dir) {
    install_test_guards();
    g_guards->add(dir);
}

int failures_so_far() {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a test there is no result to count, so the count is 0.
    if (!t) return 0;
    const ::testing::TestResult* r = t->result();
    int n = 0;
    // failed() is a bool, so each failed part adds 1, fatal or not.
    for (int i = 0; i < r->total_part_count(); ++i) n += r->GetTestPartResult(i).failed();
    return n;
}

}  // namespace xbtest
