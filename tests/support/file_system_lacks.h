// For tests: a process that goes on as on a file system lacking what shares and some local file
// systems lack, by a seccomp filter on its calls (set in a forked child: it cannot be undone).
//
//     if (!xbtest::file_system_lacks(xbtest::Lacks::Exchange)) ::_exit(99);  // not allowed here
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <utility>
#include <vector>

namespace xbtest {

enum class Lacks {
    Exchange,              // renameat2 with RENAME_EXCHANGE refused (EINVAL): SMB, exFAT
    ExchangeAndNoReplace,  // renameat2 with any flag refused (EINVAL): NFS, which has links
    EveryWayNotToReplace,  // the same, and link refused (EPERM): some FUSE file systems
};

// Adds to a filter whose accumulator holds the call's number: each of `calls` fails with `err`.
inline void refuse(std::vector<sock_filter>& f, const std::vector<long>& calls, int err) {
    for (long nr : calls) {
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(nr), 0, 1));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (__u32(err) & SECCOMP_RET_DATA)));
    }
}

// Sets the filter, every other call allowed; false when it cannot be set (the machine does not
// let a process filter its calls).
inline bool set_filter(std::vector<sock_filter> f) {
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog prog{static_cast<unsigned short>(f.size()), f.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// From here on each of these calls of this process fails with `err`.  False when the filter
// cannot be set.
inline bool calls_fail(const std::vector<long>& calls, int err) {
    std::vector<sock_filter> f{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    refuse(f, calls, err);
    return set_filter(std::move(f));
}

// From here on each open (open, openat) of this process whose flags, masked by `mask`, are `flags`
// fails with `err`: a file that such an open alone reaches cannot be read, whoever runs the
// process (root too).  False when the filter cannot be set.
inline bool opens_fail(unsigned mask, unsigned flags, int err) {
    std::vector<sock_filter> f;
    // The call `nr` whose flags are its argument `arg` is refused.
    auto refuse_open = [&](long nr, size_t arg) {
        const unsigned flags_low = unsigned(offsetof(seccomp_data, args) + arg * sizeof(__u64)) +
                                   (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
        f.insert(f.end(),
                 {
                     BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                     BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(nr), 0, 4),
                     BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags_low),
                     BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask),
                     BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, flags, 0, 1),
                     BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (__u32(err) & SECCOMP_RET_DATA)),
                 });
    };
    refuse_open(SYS_openat, 2);
#ifdef SYS_open
    refuse_open(SYS_open, 1);
#endif
    return set_filter(std::move(f));
}

// The calls that make a second link to a file.
inline std::vector<long> link_calls() {
    std::vector<long> links{SYS_linkat};
#ifdef SYS_link
    links.push_back(SYS_link);
#endif
    return links;
}

// From here on this process's calls fail as on such a file system.  False when the filter cannot
// be set (the machine does not let a process filter its calls).
inline bool file_system_lacks(Lacks what) {
    constexpr __u32 kNoReplace = 1u << 0, kExchange = 1u << 1, kWhiteout = 1u << 2;
    const __u32 refused = what == Lacks::Exchange ? kExchange : kNoReplace | kExchange | kWhiteout;
    const unsigned flags_low =
        offsetof(seccomp_data, args[4]) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
    std::vector<sock_filter> f{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(SYS_renameat2), 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags_low),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, refused, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    if (what == Lacks::EveryWayNotToReplace) refuse(f, link_calls(), EPERM);
    return set_filter(std::move(f));
}

}  // namespace xbtest
