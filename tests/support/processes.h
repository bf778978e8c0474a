// Helpers for tests with several processes: a child that runs a function, and one-byte signals.
//
//     xbtest::Channel ch;
//     pid_t pid = xbtest::spawn([&] { ch.wait_parent(); ...; ch.tell_parent(); return 0; });
//     ch.tell_child(); ch.wait_child();
//     EXPECT_EQ(xbtest::join(pid), 0);
//
// Start children before the parent opens the tables they use, so that they inherit no
// descriptor (and no lock) of them.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>

namespace xbtest {

// A child process that runs f and exits with its result (0 = all went as expected, 99 = an
// exception, whose text goes to stderr).
inline pid_t spawn(const std::function<int()>& f) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int rc;
        try {
            rc = f();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            rc = 99;
        }
        std::fflush(stderr);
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

}  // namespace xbtest
