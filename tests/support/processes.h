// Helpers for tests with several processes: a child that runs a function, one-byte signals, and
// a program run under a file-size limit.
//
//     xbtest::Channel ch;
//     pid_t pid = xbtest::spawn([&] { ch.wait_parent(); ...; ch.tell_parent(); return 0; });
//     ch.tell_child(); ch.wait_child();
//     EXPECT_EQ(xbtest::join(pid), 0);
//
// Start children before the parent opens the tables they use, so that they inherit no
// descriptor (and no lock) of them.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "test_guards.h"

extern char** environ;

namespace xbtest {

// A child process that runs f and exits with its result (0 = all went as expected, 99 = an
// exception, whose text goes to stderr, 98 = a check of the test failed in the child).  The
// child always ends with _exit: it never returns into the test runner.  Standard output is
// flushed before the fork, so that the child does not write out the parent's pending output.
inline pid_t spawn(const std::function<int()>& f) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        const int failed_before = failures_so_far();
        int rc;
        try {
            rc = f();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            rc = 99;
        } catch (...) {
            std::fprintf(stderr, "child: an exception\n");
            rc = 99;
        }
        if (failures_so_far() != failed_before) rc = 98;
        std::fflush(nullptr);
        ::_exit(rc);
    }
    return pid;
}

// The child's exit code (100 when it did not exit normally).
inline int join(pid_t pid) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
}

// One-byte signals between a parent and its child.
struct Channel {
    int up[2], down[2];  // child -> parent, parent -> child
    Channel() {
        if (::pipe(up) || ::pipe(down)) std::abort();
    }
    ~Channel() {
        for (int fd : {up[0], up[1], down[0], down[1]}) ::close(fd);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    void tell_parent() { (void)!::write(up[1], "x", 1); }
    void tell_child() { (void)!::write(down[1], "x", 1); }
    void wait_parent() {
        char c;
        (void)!::read(down[0], &c, 1);
    }
    void wait_child() {
        char c;
        (void)!::read(up[0], &c, 1);
    }
};

// A child that holds a write lock (an open-file-description lock, as the programs' lock files
// take) on the first byte of a file, made when it is missing, until the parent tells it
// (ch.tell_child()); returns once the lock is held.  Its exit code is 1 when it could not lock.
inline pid_t hold_first_byte(const std::string& path, Channel& ch) {
    const pid_t pid = spawn([&] {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
            ch.tell_parent();
            return 1;
        }
        ch.tell_parent();
        ch.wait_parent();
        return 0;
    });
    ch.wait_child();
    return pid;
}

// Runs a program (argv[0] its path) in a child process started as a shell starts it under
// "ulimit -f": SIGXFSZ at its default disposition and the file-size limit (RLIMIT_FSIZE) set to
// `bytes` before the exec.  It runs in the folder dir, with standard input from /dev/null and
// the environment of this process with the variables of env ("NAME=value") put in.  Returns the
// wait status; what the program wrote to its standard output and error is in *output.
inline int run_with_file_limit(const std::vector<std::string>& argv, rlim_t bytes,
                               const std::string& dir, const std::vector<std::string>& env,
                               std::string* output) {
    // Everything the child needs is made before the fork: after it, the child only calls what
    // is safe in a copy of a process with threads.
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string var = *e;
        bool replaced = false;
        for (const auto& v : env)
            if (var.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0) replaced = true;
        if (!replaced) vars.push_back(var);
    }
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    const struct rlimit limit{bytes, bytes};
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(out[1], 2) < 0 ||
            ::chdir(dir.c_str()) != 0)
            ::_exit(120);
        ::close(out[0]);
        ::signal(SIGXFSZ, SIG_DFL);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(122);
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) != 0) {
        if (n > 0)
            text.append(buf, size_t(n));
        else if (errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = -1;
    if (pid > 0) ::waitpid(pid, &status, 0);
    if (output) *output = text;
    return status;
}

}  // namespace xbtest
