#include "xb/durable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <utility>

#include "xb/dbf.h"
#include "xb/path.h"

namespace xb {

namespace {

std::string parent_of(std::string_view path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

struct flock owner_byte(short type) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = LOCK_BASE;
    fl.l_len = 1;
    return fl;
}

// The largest process number a writer's temporary name may carry (see is_process_number).
// Decisions: a folder of a shared installation is written by the processes of several machines,
// whose limits differ (/proc/sys/kernel/pid_max: 32768 on one, 4194304 on another), and a
// station settles what another one's process left there (a declaration run's list, a run's
// note, a registration's journal naming its staged file).  So the limit is the highest any of
// them can have: the kernel's ceiling on 64-bit systems (4194304), or this system's pid_max
// where it is higher (read once).  A number above it is no process's on any machine.
long long pid_limit() {
    static const long long limit = [] {
        long long n = 0;
        if (std::FILE* f = std::fopen("/proc/sys/kernel/pid_max", "r")) {
            if (std::fscanf(f, "%lld", &n) != 1) n = 0;
            std::fclose(f);
        }
        return std::max(n, 4194304LL);
    }();
    return limit;
}

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

bool sync_fd(int fd) {
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

int append_piece(int fd, std::string_view bytes, size_t* kept, bool sync) {
    if (kept) *kept = 0;
    const off_t start = ::lseek(fd, 0, SEEK_END);
    if (start < 0) return errno;
    size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            err = w < 0 ? errno : ENOSPC;
            break;
        }
        done += size_t(w);
    }
    // A file share may tell of a full disk only when the bytes are flushed.
    if (err == 0 && sync && !sync_fd(fd)) err = errno;
    if (err == 0) return 0;
    if (::ftruncate(fd, start) != 0 && kept) *kept = done;
    return err;
}

bool sync_dir(std::string_view host_dir) {
    std::string dir(host_dir.empty() ? std::string_view(".") : host_dir);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // Some file systems cannot sync a folder; there is nothing more to do then.
        ok = errno == EINVAL || errno == EROFS;
        break;
    }
    int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

bool sync_parent(std::string_view host_path) {
    return sync_dir(parent_of(host_path));
}

int durable_rename(std::string_view from_host, std::string_view to_host) {
    std::string from(from_host), to(to_host);
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    std::string to_dir = parent_of(to), from_dir = parent_of(from);
    if (!sync_dir(to_dir)) return errno ? errno : EIO;
    if (from_dir != to_dir && !sync_dir(from_dir)) return errno ? errno : EIO;
    return 0;
}

// rename(2) that fails with EEXIST when the new name is taken.
int rename_new(std::string_view from_host, std::string_view to_host) {
    const std::string from(from_host), to(to_host);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // No such rename here: a link cannot be made over a name either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        (void)::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
    // A file system without links: the name is looked at just before the rename.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int durable_rename_new(std::string_view from_host, std::string_view to_host) {
    std::string from(from_host), to(to_host);
    if (int e = rename_new(from, to); e != 0) return e;
    std::string to_dir = parent_of(to), from_dir = parent_of(from);
    if (!sync_dir(to_dir)) return errno ? errno : EIO;
    if (from_dir != to_dir && !sync_dir(from_dir)) return errno ? errno : EIO;
    return 0;
}

std::string file_identity(std::string_view host_path) {
    const std::string path(host_path);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? kNoFileIdentity : std::string();
    if (!S_ISREG(st.st_mode)) return kOtherIdentity;
    // Without blocking, and looked at again once open: the name may have been given to a pipe or
    // a folder since the look above.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? kNoFileIdentity : std::string();
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return kOtherIdentity;
    }
    // FNV-1a, 64 bits, over the content.
    uint64_t hash = 14695981039346656037ull, size = 0;
    std::vector<unsigned char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return {};
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) hash = (hash ^ buf[size_t(i)]) * 1099511628211ull;
        size += uint64_t(n);
    }
    ::close(fd);
    char out[48];
    std::snprintf(out, sizeof out, "%llu:%016llx", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(hash));
    return out;
}

bool same_identity(std::string_view a, std::string_view b) {
    return !a.empty() && a == b;
}

namespace {

std::function<void(PlacementPoint, const std::string&)>& placement_hook() {
    static std::function<void(PlacementPoint, const std::string&)> hook;
    return hook;
}

void at_point(PlacementPoint point, const std::string& target) {
    if (placement_hook()) placement_hook()(point, target);
}

bool no_file_expected(std::string_view expected) {
    return expected.empty() || expected == kNoFileIdentity || expected == kOtherIdentity;
}

}  // namespace

int exchange_names(std::string_view a_host, std::string_view b_host) {
    const std::string a(a_host), b(b_host);
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

void set_placement_hook(std::function<void(PlacementPoint, const std::string& target_host)> hook) {
    placement_hook() = std::move(hook);
}

std::string own_beside_name(std::string_view target_host, int k) {
    const size_t slash = target_host.rfind('/');
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    size_t dot = target_host.rfind('.');
    if (dot == std::string_view::npos || dot <= start) dot = target_host.size();
    return std::string(target_host.substr(0, dot)) + "_" + std::to_string(k) +
           std::string(target_host.substr(dot));
}

int to_first_free_name(int first, int last, const std::function<std::string(int k)>& name_of,
                       const std::function<int(const std::string& name)>& take,
                       std::string* taken) {
    int err = EEXIST;
    for (int k = first; k <= last && err == EEXIST; ++k) {
        const std::string name = name_of(k);
        if (name.empty()) break;
        if (path_exists(name)) continue;
        err = take(name);
        if (err == 0 && taken) *taken = name;
    }
    return err;
}

std::string placement_side_name(std::string_view staged_host) {
    const size_t slash = staged_host.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? staged_host : staged_host.substr(slash + 1);
    // A writer's own temporary name: the same name with a 0 before its process number.
    if (const std::string_view target = OwnedTempFile::temp_target(name);
        !target.empty() && name[target.size() + 1] != '0') {
        const size_t at = staged_host.size() - name.size() + target.size() + 1;
        return std::string(staged_host.substr(0, at)) + "0" + std::string(staged_host.substr(at));
    }
    return std::string(staged_host) + ".0.tmp";
}

namespace {

// Whether a name holds the very file `st` describes.
bool same_file(const struct stat& st, const std::string& path) {
    struct stat now;
    return ::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// A file that came out from under `target` and lies under `from` goes back under its name while
// that is free (the rename that never replaces), else beside it under the first free name of its
// own (p.aside).  0, or the errno value when it stays under `from`.
int give_back(const std::string& from, const std::string& target, const OwnNames& own,
              Placement& p) {
    const int err = rename_new(from, target);
    if (err == 0 || err != EEXIST) return err;
    return to_first_free_name(
        1, 999, [&](int k) { return own ? own(k) : own_beside_name(target, k); },
        [&](const std::string& to) { return rename_new(from, to); }, &p.aside);
}

// The placement over the expected file where the file system cannot exchange two names (see
// place_file): renames that never replace, one name at a time.
Placement place_without_exchange(const std::string& staged, const std::string& target,
                                 std::string_view expected, const OwnNames& own) {
    Placement p;
    const std::string side = placement_side_name(staged);
    // A leftover under the side name is a stopped placement's staged file, nobody's now.
    (void)remove_orphan(side);
    if ((p.err = rename_new(staged, side)) != 0) return p;
    at_point(PlacementPoint::SetAside, target);
    // The staged file back under its staged name: EEXIST (the name stays another's), or the
    // errno value of the rename back (it stays under its side name; EBUSY where the staged name
    // was taken meanwhile, so that no caller takes it for still staged).
    auto staged_back = [&] {
        const int e = rename_new(side, staged);
        return e == 0 ? EEXIST : e == EEXIST ? EBUSY : e;
    };
    // What is under the name, out under the staged name, in one rename: a second link and an
    // unlink of the name (rename_new's way without the rename that never replaces) could remove
    // a file saved under the name between them.  The staged name, this placement's own, is free.
    int err = ::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, staged.c_str(), RENAME_NOREPLACE) == 0
                  ? 0
                  : errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP)
        err = ::rename(target.c_str(), staged.c_str()) == 0 ? 0 : errno;
    if (err == ENOENT) {
        // The name freed since the look: it takes the staged file as the exchange's path does.
        p.err = rename_new(side, target);
        if (p.err != 0) {
            const int back = rename_new(side, staged);
            if (back != 0) p.err = back;
        }
        return p;
    }
    if (err != 0) {
        const int back = staged_back();
        p.err = back == EEXIST ? err : back;
        return p;
    }
    if (!same_identity(file_identity(staged), expected)) {
        // Another file had come under the name: it goes back, the staged file with it.
        if ((err = give_back(staged, target, own, p)) != 0) {
            p.err = err;
            p.displaced = true;
            return p;
        }
        p.err = staged_back();
        return p;
    }
    at_point(PlacementPoint::Freed, target);
    err = rename_new(side, target);
    if (err == 0) {
        at_point(PlacementPoint::Exchanged, target);
        (void)::unlink(staged.c_str());  // the replaced file, set aside under the staged name
        p.replaced = true;
        return p;
    }
    // The freed name taken meanwhile by another file (EEXIST), or the rename failed: the expected
    // file goes back while its name is free, else beside it; the staged file goes back.
    if (const int e = give_back(staged, target, own, p); e != 0) {
        p.err = e;
        p.displaced = true;
        return p;
    }
    const int back = staged_back();
    p.err = back == EEXIST ? err : back;
    return p;
}

}  // namespace

Placement place_file(std::string_view staged_host, std::string_view target_host,
                     std::string_view expected, const OwnNames& own) {
    const std::string staged(staged_host), target(target_host);
    Placement p;
    const bool replace = !no_file_expected(expected) && file_identity(target) == expected;
    at_point(PlacementPoint::Looked, target);
    if (!replace) {
        p.err = rename_new(staged, target);
        return p;
    }
    struct stat mine;
    if (::lstat(staged.c_str(), &mine) != 0) {
        p.err = errno;
        return p;
    }
    int err = exchange_names(staged, target);
    if (err == ENOENT) {
        // The expected file went away meanwhile (the name is free), or the staged file is gone.
        struct stat st;
        if (::lstat(staged.c_str(), &st) != 0) {
            p.err = errno;
            return p;
        }
        p.err = rename_new(staged, target);
        return p;
    }
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP)
        return place_without_exchange(staged, target, expected, own);
    if (err != 0) {
        p.err = err;
        return p;
    }
    at_point(PlacementPoint::Exchanged, target);
    if (file_identity(staged) == expected) {
        (void)::unlink(staged.c_str());  // the replaced file, under the staged name now
        p.replaced = true;
        return p;
    }
    // Another file had come under the name: it goes back, the staged file with it.
    const int back = exchange_names(staged, target);
    if (back == 0) {
        if (same_file(mine, staged)) {
            p.err = EEXIST;
            return p;
        }
        // Yet another file had taken the name from the staged file (gone now): the exchange
        // gave the file that came out its name back and brought that one out.
        err = give_back(staged, target, own, p);
        p.err = err != 0 ? err : ENOENT;
        p.displaced = err != 0;
        return p;
    }
    struct stat st;
    if (::lstat(staged.c_str(), &st) != 0) {
        // What came out is gone from the staged name (not by this placement): the staged file
        // is under the name, or gone too.
        p.err = same_file(mine, target) ? 0 : ENOENT;
        return p;
    }
    if (back == ENOENT) {
        // The name freed meanwhile (the staged file taken away from it): what came out goes back
        // under it by the rename that never replaces, else beside it.
        err = give_back(staged, target, own, p);
        p.err = err != 0 ? err : ENOENT;
        p.displaced = err != 0;
        return p;
    }
    // The second exchange failed: what came out goes beside its name; the staged file stays in
    // place.
    err = give_back(staged, target, own, p);
    p.err = err == 0 ? 0 : back;
    p.displaced = err != 0;
    return p;
}

bool take_owner_lock(int fd) {
    struct flock fl = owner_byte(F_WRLCK);
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

namespace {

// Whether two looks at a file are of the same file.
bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// How long a writer waits for a sweep that holds the file under its name (see create_owned):
// tries, and the pause between them.
constexpr int kCreateTries = 400;
constexpr long kCreatePauseNs = 500000;  // half a millisecond: at most about 0.2 s in all

void pause_a_moment() {
    const struct timespec ts { 0, kCreatePauseNs };
    ::nanosleep(&ts, nullptr);
}

}  // namespace

bool remove_orphan(std::string_view host_path, const KeepOrphan& keep) {
    const std::string p(host_path);
    // The owner's lock is a write lock, taken through a descriptor that may write.
    // Decisions: a leftover this process may not write (a temporary file takes its target's
    // permissions: a read-only table's, another user's) is held by a read lock on the owner's
    // byte instead, which no writer's lock can share either.
    int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    short type = F_WRLCK;
    if (fd < 0 && errno == EACCES) {
        fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        type = F_RDLCK;
    }
    if (fd < 0) return false;
    bool removed = false;
    struct flock fl = owner_byte(type);
    struct stat held, now;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        ::lstat(p.c_str(), &now) == 0 && same_inode(held, now) && !(keep && keep(p)))
        removed = ::unlink(p.c_str()) == 0;
    ::close(fd);  // the lock goes only now, after the unlink
    return removed;
}

int make_and_hold(int tries, const std::function<int(int attempt, std::string& path)>& make,
                  const std::function<void(int fd)>& drop) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        std::string path;
        const int fd = make(attempt, path);
        if (fd == kMakeAgain) continue;
        if (fd < 0) return -1;
        // Made, not yet locked: a sweep may have taken the new file in between (it holds it, or
        // has removed it already).  It is never removed here without its lock: the name may lead
        // to another file by then.
        if (take_owner_lock_of(fd, path)) return fd;
        const int err = errno;
        if (drop) drop(fd);
        else ::close(fd);
        if (err != EAGAIN && err != EACCES && err != ENOENT) {
            errno = err;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

int create_owned(std::string_view host_path, mode_t mode) {
    const std::string p(host_path);
    return make_and_hold(kCreateTries, [&](int, std::string& path) {
        path = p;
        const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
        // A leftover nobody owns goes; a file held (by a sweep about to remove it, most likely)
        // is waited for a moment.
        if (!remove_orphan(p) && ::access(p.c_str(), F_OK) == 0) pause_a_moment();
        return kMakeAgain;
    });
}

bool take_owner_lock_of(int fd, std::string_view host_path) {
    if (!take_owner_lock(fd)) return false;
    const std::string p(host_path);
    struct stat held, now;
    if (::fstat(fd, &held) != 0) return false;
    if (::lstat(p.c_str(), &now) == 0 && same_inode(held, now)) return true;
    errno = ENOENT;
    return false;
}

bool has_owner(std::string_view host_path) {
    std::string p(host_path);
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno != ENOENT;  // gone: nobody owns it; unreadable: assume someone does
    struct flock fl = owner_byte(F_WRLCK);
    bool owned = ::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK;
    ::close(fd);
    return owned;
}

std::vector<std::string> remove_orphans(std::string_view host_dir,
                                        const std::function<bool(std::string_view name)>& match,
                                        const KeepOrphan& keep) {
    std::vector<std::string> removed;
    std::string dir(host_dir.empty() ? std::string_view(".") : host_dir);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return removed;
    std::vector<std::string> candidates;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        if (match(n)) candidates.emplace_back(n);
    }
    ::closedir(d);
    for (auto& name : candidates) {
        std::string full = dir == "/" ? "/" + name : dir + "/" + name;
        struct stat st;
        if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (remove_orphan(full, keep)) removed.push_back(name);
    }
    if (!removed.empty()) sync_dir(dir);
    return removed;
}

OwnedTempFile::OwnedTempFile(std::string target_host) : target_(std::move(target_host)) {
    path_ = target_ + "." + std::to_string(::getpid()) + ".tmp";
    // A file of this name nobody holds is a leftover of an earlier process with our pid: it goes.
    fd_ = create_owned(path_, 0666);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), path_);
    // The file replacing another takes its permissions (and its group, where allowed): a table
    // or index file shared in a folder stays writable by those who could write it.
    struct stat st{};
    if (::stat(target_.c_str(), &st) == 0) {
        (void)::fchown(fd_, uid_t(-1), st.st_gid);
        (void)::fchmod(fd_, st.st_mode & 07777);
    }
}

OwnedTempFile::~OwnedTempFile() {
    discard();
}

bool OwnedTempFile::write(std::string_view bytes) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const char* p = bytes.data();
    size_t n = bytes.size();
    while (n) {
        ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

int OwnedTempFile::commit(bool keep) {
    return commit_impl(keep, true);
}

int OwnedTempFile::commit_new(bool keep) {
    return commit_impl(keep, false);
}

int OwnedTempFile::commit_impl(bool keep, bool replace) {
    if (fd_ < 0) return EBADF;
    int err = 0;
    if (!sync_fd(fd_)) err = errno;
    // The rename comes before the close, so that the owner's lock covers the file until it has
    // its final name: a sweep of temporary names never meets it unowned.
    if (!err) {
        if (replace)
            err = ::rename(path_.c_str(), target_.c_str()) == 0 ? 0 : errno;
        else
            err = rename_new(path_, target_);
        if (err == EEXIST && !replace) return err;  // still ours, for another name
    }
    if (err) {
        // Removed while the lock holds: once it is gone, the name may be another writer's.
        if (!keep) ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
        path_.clear();
        return err;
    }
    ::close(fd_);
    fd_ = -1;
    path_.clear();
    folder_sync_error_ = sync_parent(target_) ? 0 : (errno ? errno : EIO);
    return 0;
}

int OwnedTempFile::place(std::string_view expected, const OwnNames& own) {
    moved_aside_.clear();
    if (fd_ < 0) return EBADF;
    if (!sync_fd(fd_)) return errno ? errno : EIO;
    // The placement comes before the close, so that the owner's lock covers the file until it
    // has its final name.
    const Placement p = place_file(path_, target_, expected, own);
    moved_aside_ = p.aside;
    if (p.err == 0) {
        ::close(fd_);
        fd_ = -1;
        path_.clear();
        folder_sync_error_ = sync_parent(target_) ? 0 : (errno ? errno : EIO);
        return 0;
    }
    if (!p.aside.empty()) (void)sync_parent(target_);
    // The staged file no longer under its temporary name (another's file lies there now, or it
    // is gone): that name is not this object's to remove.
    struct stat st;
    if (p.displaced || ::fstat(fd_, &st) != 0 || !same_file(st, path_)) release();
    return p.err;
}

void OwnedTempFile::discard() {
    // Removed while the lock holds: once it is gone, a sweep may take the name's file for a
    // leftover, and the name may be this process's next temporary file by then.
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void OwnedTempFile::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    path_.clear();
}

bool is_process_number(std::string_view digits) {
    if (digits.empty() || digits.size() > 18 || digits[0] == '0') return false;
    long long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n <= pid_limit();
}

std::string_view OwnedTempFile::temp_target(std::string_view name) {
    constexpr std::string_view tmp = ".tmp";  // small letters only: ".TMP" is a clerk's
    if (name.size() <= tmp.size() || name.substr(name.size() - tmp.size()) != tmp) return {};
    const std::string_view head = name.substr(0, name.size() - tmp.size());
    const size_t dot = head.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string_view number = head.substr(dot + 1);
    if (number.size() > 1 && number[0] == '0') number.remove_prefix(1);  // a placement's side name
    if (!is_process_number(number)) return {};
    return head.substr(0, dot);
}

bool OwnedTempFile::is_temp_name(std::string_view name, std::string_view target_name) {
    const std::string_view target = temp_target(name);
    return !target.empty() && iequal(target, target_name);
}

}  // namespace xb
