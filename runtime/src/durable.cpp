#include "xb/durable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <utility>

#include "xb/dbf.h"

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

Placement place_file(std::string_view staged_host, std::string_view target_host,
                     std::string_view expected) {
    const std::string staged(staged_host), target(target_host);
    Placement p;
    const bool replace = !no_file_expected(expected) && file_identity(target) == expected;
    at_point(PlacementPoint::Looked, target);
    if (!replace) {
        p.err = rename_new(staged, target);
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
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
        // No exchange on this file system: the name is looked at just before a plain rename.
        // A name freed meanwhile takes the file as the exchange's path does (no file replaced).
        const std::string now = file_identity(target);
        if (now == kNoFileIdentity) {
            p.err = rename_new(staged, target);
            return p;
        }
        if (now != expected) {
            p.err = EEXIST;
            return p;
        }
        p.err = ::rename(staged.c_str(), target.c_str()) == 0 ? 0 : errno;
        p.replaced = p.err == 0;
        return p;
    }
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
        p.err = EEXIST;
        return p;
    }
    p.err = back;
    p.displaced = true;
    return p;
}

bool take_owner_lock(int fd) {
    struct flock fl = owner_byte(F_WRLCK);
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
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
                                        const std::function<bool(std::string_view name)>& match) {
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
        // A check and a removal cannot be one step: a process that made a file of this name in
        // between would lose it.  Names of temporary and work files carry their maker's pid, so
        // only that process could, and it takes its lock as it creates the file.
        if (has_owner(full)) continue;
        if (::unlink(full.c_str()) == 0) removed.push_back(name);
    }
    if (!removed.empty()) sync_dir(dir);
    return removed;
}

OwnedTempFile::OwnedTempFile(std::string target_host) : target_(std::move(target_host)) {
    path_ = target_ + "." + std::to_string(::getpid()) + ".tmp";
    // A file of this name is a leftover of an earlier process with our pid; it is ours to reuse
    // only when nobody holds it.
    if (!has_owner(path_)) ::unlink(path_.c_str());
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), path_);
    if (!take_owner_lock(fd_)) {
        int err = errno;
        ::close(fd_);
        fd_ = -1;
        ::unlink(path_.c_str());
        throw std::system_error(err, std::generic_category(), path_);
    }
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
    ::close(fd_);
    fd_ = -1;
    if (err) {
        if (!keep) ::unlink(path_.c_str());
        path_.clear();
        return err;
    }
    path_.clear();
    folder_sync_error_ = sync_parent(target_) ? 0 : (errno ? errno : EIO);
    return 0;
}

int OwnedTempFile::place(std::string_view expected) {
    if (fd_ < 0) return EBADF;
    if (!sync_fd(fd_)) return errno ? errno : EIO;
    // The placement comes before the close, so that the owner's lock covers the file until it
    // has its final name.
    const Placement p = place_file(path_, target_, expected);
    if (p.err == 0) {
        ::close(fd_);
        fd_ = -1;
        path_.clear();
        folder_sync_error_ = sync_parent(target_) ? 0 : (errno ? errno : EIO);
        return 0;
    }
    if (p.displaced) release();  // another's file lies under the temporary name now
    return p.err;
}

void OwnedTempFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
}

void OwnedTempFile::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    path_.clear();
}

bool OwnedTempFile::is_temp_name(std::string_view name, std::string_view target_name) {
    if (name.size() <= target_name.size() + 5) return false;
    if (!iequal(name.substr(0, target_name.size()), target_name)) return false;
    std::string_view rest = name.substr(target_name.size());
    if (rest.front() != '.' || !iequal(rest.substr(rest.size() - 4), ".tmp")) return false;
    std::string_view digits = rest.substr(1, rest.size() - 5);
    if (digits.empty()) return false;
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace xb
