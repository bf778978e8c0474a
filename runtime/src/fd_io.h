// Whole-buffer positional reads and writes on a file descriptor, shared by the table and index
// file code: interrupted calls are retried; a read that meets the end of the file fails with
// errno EIO, so the caller's message never carries a stale error number.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace xb {

// Tests of writers killed in the middle of a change: the process ends (_exit(77)) just before
// its k-th write to a table or index file (0: never; xb::exit_at_write sets it).
extern long g_exit_at_write;
inline void write_point() {
    if (g_exit_at_write > 0 && --g_exit_at_write == 0) ::_exit(77);
}

inline bool pwrite_all(int fd, const void* data, size_t n, off_t off) {
    write_point();
    const char* p = static_cast<const char*>(data);
    while (n) {
        ssize_t w = ::pwrite(fd, p, n, off);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
        off += w;
    }
    return true;
}

inline bool pread_all(int fd, void* data, size_t n, off_t off) {
    char* p = static_cast<char*>(data);
    while (n) {
        ssize_t r = ::pread(fd, p, n, off);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) {
            errno = EIO;
            return false;
        }
        p += r;
        n -= size_t(r);
        off += r;
    }
    return true;
}

}  // namespace xb
