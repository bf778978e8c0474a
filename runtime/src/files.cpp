#include "xb/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "xb/dbf.h"
#include "xb/durable.h"
#include "xb/error.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xb/path.h"

namespace xb {

namespace {

constexpr const char* kAttrName = "user.xb.dosattr";

thread_local int g_ferror = 0;

struct Handles {
    std::mutex mu;
    std::unordered_set<int> open;
};
Handles& handles() {
    static Handles* h = new Handles;
    return *h;
}

bool is_ours(int h) {
    std::lock_guard lock(handles().mu);
    return handles().open.count(h) != 0;
}

int fail(int code) {
    g_ferror = code;
    return -1;
}

int fail_errno() {
    return fail(dos_error(errno));
}

void ok() {
    g_ferror = 0;
}

// 2 or 3 for a name that does not exist: 3 when its directory is missing.
int not_found_code(const std::string& host) {
    auto slash = host.find_last_of('/');
    if (slash == std::string::npos) return 2;
    std::string dir = slash == 0 ? "/" : host.substr(0, slash);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;
    return 2;
}

int error_for(const std::string& host, int err) {
    if (err == ENOENT) return not_found_code(host);
    return dos_error(err);
}

bool read_only_mode(const struct stat& st) {
    return (st.st_mode & S_IWUSR) == 0;
}

// The H, S and A letters recorded for a file; nullopt when none are recorded.
std::optional<std::string> recorded_attrs(const std::string& host) {
    char buf[16];
    ssize_t n = ::getxattr(host.c_str(), kAttrName, buf, sizeof buf);
    if (n < 0) return std::nullopt;
    std::string s;
    for (ssize_t i = 0; i < n; ++i)
        if (buf[i] == 'H' || buf[i] == 'S' || buf[i] == 'A') s += buf[i];
    return s;
}

std::string attrs_of(const std::string& host, const struct stat& st) {
    bool dir = S_ISDIR(st.st_mode);
    std::string hsa;
    if (auto r = recorded_attrs(host))
        hsa = *r;
    else if (!dir)
        hsa = "A";
    std::string out;
    if (read_only_mode(st)) out += 'R';
    if (hsa.find('H') != std::string::npos) out += 'H';
    if (hsa.find('S') != std::string::npos) out += 'S';
    if (dir) out += 'D';
    if (hsa.find('A') != std::string::npos) out += 'A';
    return out;
}

bool has_wildcard(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

// DOS matching of a name against the last component of a mask.
bool dos_match(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*" || pattern == "*") return true;
    if (like(pattern, name)) return true;
    bool has_dot = name.find('.') != std::string_view::npos;
    if (!has_dot && pattern.size() > 2 && pattern.substr(pattern.size() - 2) == ".*")
        return like(pattern.substr(0, pattern.size() - 2), name);
    if (!has_dot && pattern.size() > 1 && pattern.back() == '.' && pattern != "..")
        return like(pattern.substr(0, pattern.size() - 1), name);
    return false;
}

bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && like(a, b) && !has_wildcard(a);
}

// Splits a mask into its directory part (DOS) and its last component.
void split_mask(std::string_view mask, std::string& dir, std::string& pattern) {
    while (!mask.empty() && mask.back() == ' ') mask.remove_suffix(1);
    auto sep = mask.find_last_of("\\/");
    if (sep != std::string_view::npos) {
        dir = std::string(mask.substr(0, sep + 1));
        pattern = std::string(mask.substr(sep + 1));
    } else if (mask.size() >= 2 && mask[1] == ':') {
        dir = std::string(mask.substr(0, 2));
        pattern = std::string(mask.substr(2));
    } else {
        dir.clear();
        pattern = std::string(mask);
    }
    if (pattern.empty()) pattern = "*.*";
}

DirEntry make_entry(const std::string& name, const std::string& host, const struct stat& st) {
    DirEntry e;
    e.name = name;
    e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<long long>(st.st_size);
    std::tm tm{};
    time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    e.date = ymd_to_jd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    e.time = buf;
    e.attributes = attrs_of(host, st);
    return e;
}

bool wanted(const DirEntry& e, std::string_view attrs) {
    auto has = [&](char c) {
        for (char a : attrs)
            if (std::toupper(static_cast<unsigned char>(a)) == c) return true;
        return false;
    };
    auto is = [&](char c) { return e.attributes.find(c) != std::string::npos; };
    if (is('D') && !has('D')) return false;
    if (is('H') && !has('H')) return false;
    if (is('S') && !has('S')) return false;
    return true;
}

// Takes the lock of a FOPEN sharing mode on a descriptor; false (the descriptor closed, f_error
// set: 32 when another program holds the file) when it cannot be had.
bool lock_for_mode(int fd, int mode) {
    int share = mode & 0x70;
    int lock = (share == FO_EXCLUSIVE || share == FO_DENYREAD) ? LOCK_EX : LOCK_SH;
    if (::flock(fd, lock | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        fail(err == EWOULDBLOCK ? 32 : dos_error(err));
        return false;
    }
    return true;
}

// The locks of a file that programs append to (a journal, a log) are record locks of the open
// file description (F_OFD_SETLK), which a file share passes on to the server, so that they hold
// between machines as between programs; they lie past any data (LOCK_BASE), where a share's
// byte-range locks never stop a reader or a writer of the file's bytes.
//   LOCK_BASE       the append lock: a write lock, held while one piece is appended (its end
//                   found, its bytes written, a piece that did not fit cut away) or the file is
//                   cut, and only then.
//   LOCK_BASE + 1   the sharing lock of the handle, held while it is open: a read lock for
//                   FO_SHARED, a write lock for FO_EXCLUSIVE (the start of a log anew).
// Not f_open's flock: a share keeps flock locks on the machine that took them, or passes them
// on as record locks of the whole file, which would stop every other appender's append lock
// (a flock holder is only looked at when the file is opened, see share_appended).
constexpr off_t kAppendLock = off_t(LOCK_BASE);
constexpr off_t kAppendShare = off_t(LOCK_BASE) + 1;

int lock_byte(int fd, short type, off_t at) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl);
}

// Takes the sharing lock of an appending handle; false (the descriptor closed, f_error set: 32
// when another program holds the file) when it cannot be had.  A program that holds the file by
// f_open's lock (flock, as "flock -x DZIENNIK.TXT" beside the programs does) holds it for the
// appenders too: that lock is looked at (taken and given back at once, before any record lock
// of this handle), not kept, so that a share that passes flock locks on as record locks of the
// whole file never has one stop another appender's append lock.
bool share_appended(int fd, int mode) {
    const int share = mode & 0x70;
    const bool exclusive = share == FO_EXCLUSIVE || share == FO_DENYREAD;
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        fail(err == EWOULDBLOCK ? 32 : dos_error(err));
        return false;
    }
    ::flock(fd, LOCK_UN);
    if (lock_byte(fd, exclusive ? F_WRLCK : F_RDLCK, kAppendShare) != 0) {
        int err = errno;
        ::close(fd);
        fail(err == EAGAIN || err == EACCES ? 32 : dos_error(err));
        return false;
    }
    return true;
}

// The append lock, tried for about two seconds (an appender holds it for one write and its
// sync; a program that holds it longer is waited for that long); false with f_error 33 when
// another program holds it all that time, or the reason the lock cannot be had.  It is tried at
// least every millisecond: appenders that take it again at once leave it free only for moments
// between their pieces, and a waiter that looked more seldom could miss them all.
bool take_append_lock(int fd) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto pause = std::chrono::microseconds(100);
    for (;;) {
        if (lock_byte(fd, F_WRLCK, kAppendLock) == 0) return true;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            fail_errno();
            return false;
        }
        if (std::chrono::steady_clock::now() >= until) {
            fail(33);
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
}

void release_append_lock(int fd) {
    lock_byte(fd, F_UNLCK, kAppendLock);
}

int open_impl(std::string_view path, int mode, bool read_only_api, int extra_flags = 0) {
    int access = mode & 3;
    if (access == 3) return fail(12);
    if (read_only_api && access != FO_READ) return fail(5);
    std::string host = host_path(path);
    if (host.empty()) return fail(2);
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return fail(error_for(host, errno));
    if (S_ISDIR(st.st_mode)) return fail(5);
    if (access != FO_READ && read_only_mode(st)) return fail(5);
    int flags = O_CLOEXEC | extra_flags |
                (access == FO_READ ? O_RDONLY : access == FO_WRITE ? O_WRONLY : O_RDWR);
    int fd = ::open(host.c_str(), flags);
    if (fd < 0) return fail(error_for(host, errno));
    if ((extra_flags & O_APPEND) ? !share_appended(fd, mode) : !lock_for_mode(fd, mode)) return -1;
    {
        std::lock_guard lock_(handles().mu);
        handles().open.insert(fd);
    }
    ok();
    return fd;
}

}  // namespace

int dos_error(int e) {
    switch (e) {
        case 0:
            return 0;
        case ENOENT:
            return 2;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EISDIR:
            return 5;
        case EBADF:
            return 6;
        case ENOMEM:
            return 8;
        case EXDEV:
            return 17;
        case EROFS:
            return 19;
        case EBUSY:
        case ETXTBSY:
        case EWOULDBLOCK:
            return 32;
        case ENOLCK:
        case EDEADLK:
            return 33;
        case EEXIST:
            return 80;
        case EINVAL:
            return 87;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return 112;
        case ENOTEMPTY:
            return 145;
        default:
            return 31;
    }
}

void ignore_file_size_signal() {
    ::signal(SIGXFSZ, SIG_IGN);
}

int f_open(std::string_view path, int mode) {
    return open_impl(path, mode, false);
}

namespace {

int create_impl(std::string_view path, int attributes, bool only_new) {
    std::string host = host_path(path);
    if (host.empty()) return fail(3);
    struct stat st;
    if (::stat(host.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(5);
        if (only_new) return fail(80);
        if (read_only_mode(st)) return fail(5);
    }
    int fd =
        ::open(host.c_str(), O_RDWR | O_CREAT | (only_new ? O_EXCL : O_TRUNC) | O_CLOEXEC, 0666);
    if (fd < 0) return fail(error_for(host, errno));
    {
        std::lock_guard lock(handles().mu);
        handles().open.insert(fd);
    }
    // The attributes are those of a new file: archive, plus what the caller asks.
    // (A file created over an old one drops the old one's H and S.)
    if (attributes != FC_NORMAL || recorded_attrs(host)) {
        std::string text = "A-H-S";
        if (attributes & FC_READONLY) text += 'R';
        if (attributes & FC_HIDDEN) text += 'H';
        if (attributes & FC_SYSTEM) text += 'S';
        set_file_attributes(host, text);
    }
    ok();
    return fd;
}

}  // namespace

int f_create(std::string_view path, int attributes) {
    return create_impl(path, attributes, false);
}

int f_create_new(std::string_view path, int attributes) {
    return create_impl(path, attributes, true);
}

int f_open_append(std::string_view path, int mode) {
    const int sharing = mode & 0x70;
    // Read and write: a read lock (the shared sharing lock) needs a descriptor that may read.
    int h = open_impl(path, FO_READWRITE | sharing, false, O_APPEND);
    if (h >= 0 || g_ferror != 2) return h;
    // Not there: made by an open that creates it but never empties it, so that a file another
    // program made in the meantime is appended to as it is; its lock is taken as an opened
    // one's is.
    std::string host = host_path(path);
    if (host.empty()) return fail(3);
    int fd = ::open(host.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return fail(error_for(host, errno));
    if (!share_appended(fd, mode)) return -1;
    {
        std::lock_guard lock(handles().mu);
        handles().open.insert(fd);
    }
    ok();
    return fd;
}

long long f_append(int h, std::string_view data) {
    if (!is_ours(h)) return fail(6), 0;
    if (data.empty()) return ok(), 0;
    // Under the append lock the end is found and the bytes go there; no other appender of any
    // machine writes meanwhile, so the piece is whole where it lands.  A piece that does not
    // fit is cut away again, so that nothing of it stays and the next piece starts where it
    // began.  The piece counts as written only once it is on the disk: a file share may tell of
    // a full disk only when the data is flushed, so a piece whose sync fails is cut away too.
    // On a failure errno keeps the system's reason for the caller's message.
    if (!take_append_lock(h)) return 0;
    size_t kept = 0;
    const int err = append_piece(h, data, &kept, true);
    release_append_lock(h);
    if (err == 0) {
        ok();
        return static_cast<long long>(data.size());
    }
    g_ferror = dos_error(err);
    errno = err;
    return static_cast<long long>(kept);
}

bool f_truncate(int h, long long size) {
    if (!is_ours(h)) return fail(6), false;
    if (size < 0) return fail(87), false;
    if (!take_append_lock(h)) return false;
    const bool done = ::ftruncate(h, static_cast<off_t>(size)) == 0;
    const int err = errno;
    release_append_lock(h);
    if (!done) return fail(dos_error(err)), false;
    ok();
    return true;
}

std::string f_read(int h, size_t n) {
    if (!is_ours(h)) {
        fail(6);
        return {};
    }
    std::string buf(n, '\0');
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(h, buf.data() + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            fail_errno();
            buf.resize(got);
            return buf;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    buf.resize(got);
    ok();
    return buf;
}

std::string f_read_str(int h, size_t n) {
    off_t start = is_ours(h) ? ::lseek(h, 0, SEEK_CUR) : -1;
    std::string s = f_read(h, n);
    auto nul = s.find('\0');
    if (nul != std::string::npos) {
        s.resize(nul);
        if (start >= 0) ::lseek(h, start + static_cast<off_t>(nul) + 1, SEEK_SET);
    }
    return s;
}

long long f_write(int h, std::string_view data) {
    if (!is_ours(h)) return fail(6), 0;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t w = ::write(h, data.data() + done, data.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            fail_errno();
            return static_cast<long long>(done);
        }
        done += static_cast<size_t>(w);
    }
    ok();
    return static_cast<long long>(done);
}

long long f_seek(int h, long long offset, int origin) {
    if (!is_ours(h)) return fail(6);
    int whence = origin == FS_RELATIVE ? SEEK_CUR : origin == FS_END ? SEEK_END : SEEK_SET;
    if (origin < 0 || origin > 2) return fail(87);
    off_t r = ::lseek(h, static_cast<off_t>(offset), whence);
    if (r < 0) return fail_errno();
    ok();
    return static_cast<long long>(r);
}

bool f_close(int h) {
    {
        std::lock_guard lock(handles().mu);
        if (!handles().open.erase(h)) {
            g_ferror = 6;
            return false;
        }
    }
    if (::close(h) != 0) {
        fail_errno();
        return false;
    }
    ok();
    return true;
}

int f_erase(std::string_view path) {
    std::string host = host_path(path);
    if (host.empty()) return fail(2);
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return fail(error_for(host, errno));
    if (S_ISDIR(st.st_mode)) return fail(5);
    if (!S_ISLNK(st.st_mode) && read_only_mode(st)) return fail(5);
    if (::unlink(host.c_str()) != 0) return fail(error_for(host, errno));
    ok();
    return 0;
}

int f_rename(std::string_view from, std::string_view to) {
    std::string a = host_path(from), b = host_path(to);
    if (a.empty()) return fail(2);
    if (b.empty()) return fail(3);
    struct stat st;
    if (::lstat(a.c_str(), &st) != 0) return fail(error_for(a, errno));
    // DOS never renames over an existing file (unless it is the same file in another case).
    struct stat st2;
    if (::lstat(b.c_str(), &st2) == 0) {
        if (!(st2.st_ino == st.st_ino && st2.st_dev == st.st_dev)) return fail(5);
        // The same file under another case: the new name is taken as written.
        std::string_view last = to;
        while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
        auto sep = last.find_last_of("\\/:");
        if (sep != std::string_view::npos) last.remove_prefix(sep + 1);
        auto slash = b.find_last_of('/');
        b = (slash == std::string::npos ? std::string() : b.substr(0, slash + 1)) +
            std::string(last);
    }
    if (::rename(a.c_str(), b.c_str()) != 0) return fail(error_for(b, errno));
    ok();
    return 0;
}

int f_error() {
    return g_ferror;
}

bool file_exists(std::string_view mask) {
    std::string dir, pattern;
    split_mask(mask, dir, pattern);
    if (!has_wildcard(pattern)) {
        std::string host = host_path(mask);
        struct stat st;
        if (host.empty() || ::stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
        std::string a = attrs_of(host, st);
        return a.find('H') == std::string::npos && a.find('S') == std::string::npos;
    }
    return !directory(mask, "").empty();
}

std::vector<DirEntry> directory(std::string_view mask, std::string_view attrs) {
    std::vector<DirEntry> out;
    std::string dir, pattern;
    split_mask(mask.empty() ? std::string_view("*.*") : mask, dir, pattern);
    std::string host_dir = dir.empty() ? std::string() : host_path(dir);
    while (host_dir.size() > 1 && host_dir.back() == '/') host_dir.pop_back();
    DIR* d = ::opendir(host_dir.empty() ? "." : host_dir.c_str());
    if (!d) return out;
    bool want_dots = false;
    for (char a : attrs)
        if (std::toupper(static_cast<unsigned char>(a)) == 'D') want_dots = true;
    if (want_dots && is_drive_root(host_dir.empty() ? std::string(".") : host_dir))
        want_dots = false;
    bool wild = has_wildcard(pattern);
    while (dirent* e = ::readdir(d)) {
        std::string on_disk = e->d_name;
        std::string name = shown_path(on_disk);  // the name in the program's code page
        bool dot = name == "." || name == "..";
        if (dot && !want_dots) continue;
        if (wild) {
            if (!dot && !dos_match(pattern, name)) continue;
            if (dot && pattern != "*.*" && pattern != "*") continue;
        } else if (!iequal(pattern, name)) {
            continue;
        }
        std::string host =
            host_dir.empty() ? on_disk : (host_dir == "/" ? "/" + on_disk : host_dir + "/" + on_disk);
        struct stat st;
        if (::stat(host.c_str(), &st) != 0) continue;  // a dangling link or a name just erased
        DirEntry entry = make_entry(name, host, st);
        if (!wanted(entry, attrs)) continue;
        out.push_back(std::move(entry));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    if (!wild && out.size() > 1) {
        // several names differing in case: the one written exactly, else the first
        auto exact = std::find_if(out.begin(), out.end(),
                                  [&](const DirEntry& e) { return e.name == pattern; });
        DirEntry keep = exact != out.end() ? *exact : out.front();
        out.assign(1, std::move(keep));
    }
    return out;
}

bool dir_exists(std::string_view path) {
    std::string host = host_path(path);
    struct stat st;
    return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int dir_make(std::string_view path) {
    std::string host = host_path(path);
    if (host.empty()) return g_ferror = 3;
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    if (::mkdir(host.c_str(), 0777) != 0)
        return g_ferror = (errno == EEXIST ? 5 : error_for(host, errno));
    ok();
    return 0;
}

int dir_change(std::string_view path) {
    std::string host = host_path(path);
    if (host.empty()) return g_ferror = 3;
    if (::chdir(host.c_str()) != 0) return g_ferror = (errno == ENOENT ? 3 : dos_error(errno));
    ok();
    return 0;
}

int dir_remove(std::string_view path) {
    std::string host = host_path(path);
    if (host.empty()) return g_ferror = 3;
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    if (::rmdir(host.c_str()) != 0) return g_ferror = (errno == ENOENT ? 3 : dos_error(errno));
    ok();
    return 0;
}

std::string cur_dir() {
    return current_dir_dos();
}

std::optional<std::string> file_attributes(std::string_view path) {
    std::string host = host_path(path);
    struct stat st;
    if (host.empty() || ::stat(host.c_str(), &st) != 0) return std::nullopt;
    return attrs_of(host, st);
}

int set_file_attributes(std::string_view path, std::string_view text) {
    std::string host = host_path(path);
    struct stat st;
    if (host.empty()) return g_ferror = 2;
    if (::stat(host.c_str(), &st) != 0) return g_ferror = error_for(host, errno);
    bool dir = S_ISDIR(st.st_mode);
    std::string hsa;
    if (auto r = recorded_attrs(host))
        hsa = *r;
    else if (!dir)
        hsa = "A";
    std::optional<bool> ro;
    bool hsa_changed = false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool clear = false;
        if (text[i] == '-') {
            clear = true;
            if (++i >= text.size()) break;
        }
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (c == 'R') {
            ro = !clear;
        } else if (c == 'H' || c == 'S' || c == 'A') {
            auto pos = hsa.find(c);
            if (clear && pos != std::string::npos) hsa.erase(pos, 1), hsa_changed = true;
            if (!clear && pos == std::string::npos) hsa += c, hsa_changed = true;
        }
    }
    if (ro) {
        mode_t m = st.st_mode & 07777;
        m = *ro ? (m & ~mode_t(0222)) : (m | S_IWUSR);
        if (::chmod(host.c_str(), m) != 0) return g_ferror = dos_error(errno);
    }
    if (hsa_changed) {
        std::string v;
        for (char c : std::string("HSA"))
            if (hsa.find(c) != std::string::npos) v += c;
        // Kept where the file system keeps user extended attributes; elsewhere H, S and A are
        // not recorded (the file keeps reporting A).
        if (::setxattr(host.c_str(), kAttrName, v.data(), v.size(), 0) != 0 && errno != ENOTSUP)
            return g_ferror = dos_error(errno);
    }
    ok();
    return 0;
}

// ---- functions by name -------------------------------------------------------------------------

namespace {

int handle_arg(const Args& a, size_t i) {
    const Value& v = a[i];
    return v.is_number() ? static_cast<int>(v.as_int(-1)) : -1;
}

Value fopen_read_only(Args& a) {
    if (!a[0].is_text()) return fail(2), Value(-1);
    check_path(a[0].text(), PathUse::Read, "FOPEN");
    return Value(open_impl(a[0].text(), static_cast<int>(a.int_or(1, FO_READ)), true));
}

Value directory_value(const std::vector<DirEntry>& entries) {
    std::vector<Value> rows;
    rows.reserve(entries.size());
    for (const auto& e : entries)
        rows.push_back(Value::array({Value(e.name), Value::number(double(e.size)),
                                     Value::date(e.date), Value(e.time), Value(e.attributes)}));
    return Value::array(std::move(rows));
}

}  // namespace

Value FILE(Args& a) {
    if (a[0].is_text()) check_path(a[0].text(), PathUse::Read, "FILE");
    return Value(a[0].is_text() && file_exists(a[0].text()));
}

Value DIRECTORY(Args& a) {
    std::string mask = a.text_or(0, "*.*");
    check_path(mask, PathUse::Read, "DIRECTORY");
    return directory_value(directory(mask, a.text_or(1, "")));
}

Value FOPEN(Args& a) {
    if (!a[0].is_text()) return fail(2), Value(-1);
    check_path(a[0].text(), (a.int_or(1, FO_READ) & 3) == FO_READ ? PathUse::Read : PathUse::Write,
               "FOPEN");
    return Value(f_open(a[0].text(), static_cast<int>(a.int_or(1, FO_READ))));
}

Value FREAD(Args& a) {
    int h = handle_arg(a, 0);
    long long n = a.int_or(2, 0);
    std::string buf = a[1].is_text() ? a[1].text() : std::string();
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) > buf.size()) n = static_cast<long long>(buf.size());
    std::string got = f_read(h, static_cast<size_t>(n));
    if (!got.empty()) {
        buf.replace(0, got.size(), got);
        a.set_ref(1, Value(std::move(buf)));
    }
    return Value(static_cast<long long>(got.size()));
}

Value FREADSTR(Args& a) {
    long long n = a.int_or(1, 0);
    if (n <= 0) return Value("");
    return Value(f_read_str(handle_arg(a, 0), static_cast<size_t>(n)));
}

Value FSEEK(Args& a) {
    return Value(f_seek(handle_arg(a, 0), a.int_or(1, 0), static_cast<int>(a.int_or(2, FS_SET))));
}

Value FCLOSE(Args& a) {
    return Value(f_close(handle_arg(a, 0)));
}
Value FERROR(Args&) {
    return Value(f_error());
}
Value CURDIR(Args&) {
    return Value(cur_dir());
}

Value FCREATE(Args& a) {
    if (!a[0].is_text()) return fail(3), Value(-1);
    check_path(a[0].text(), PathUse::Write, "FCREATE");
    return Value(f_create(a[0].text(), static_cast<int>(a.int_or(1, FC_NORMAL))));
}

Value FWRITE(Args& a) {
    int h = handle_arg(a, 0);
    std::string_view data = a[1].is_text() ? std::string_view(a[1].text()) : std::string_view();
    if (a[2].is_number()) {
        long long n = a[2].as_int(0);
        if (n < 0) n = 0;
        if (static_cast<size_t>(n) < data.size()) data = data.substr(0, static_cast<size_t>(n));
    }
    return Value(f_write(h, data));
}

Value FERASE(Args& a) {
    if (!a[0].is_text()) return fail(2), Value(-1);
    check_path(a[0].text(), PathUse::Write, "FERASE");
    return Value(f_erase(a[0].text()));
}

Value FRENAME(Args& a) {
    if (!a[0].is_text() || !a[1].is_text()) return fail(2), Value(-1);
    check_path(a[0].text(), PathUse::Write, "FRENAME");
    check_path(a[1].text(), PathUse::Write, "FRENAME");
    return Value(f_rename(a[0].text(), a[1].text()));
}

Value DIRMAKE(Args& a) {
    if (a[0].is_text()) check_path(a[0].text(), PathUse::Write, "DIRMAKE");
    return Value(a[0].is_text() ? dir_make(a[0].text()) : (g_ferror = 3));
}
Value DIRCHANGE(Args& a) {
    if (a[0].is_text()) check_path(a[0].text(), PathUse::Read, "DIRCHANGE");
    return Value(a[0].is_text() ? dir_change(a[0].text()) : (g_ferror = 3));
}
Value DIRREMOVE(Args& a) {
    if (a[0].is_text()) check_path(a[0].text(), PathUse::Write, "DIRREMOVE");
    return Value(a[0].is_text() ? dir_remove(a[0].text()) : (g_ferror = 3));
}

void register_file_writers() {
    register_functions({
        {"FOPEN", FOPEN, FN_BUILTIN},
        {"FCREATE", FCREATE, FN_BUILTIN},
        {"FWRITE", FWRITE, FN_BUILTIN},
        {"FERASE", FERASE, FN_BUILTIN},
        {"FRENAME", FRENAME, FN_BUILTIN},
        {"DIRMAKE", DIRMAKE, FN_BUILTIN},
        {"DIRCHANGE", DIRCHANGE, FN_BUILTIN},
        {"DIRREMOVE", DIRREMOVE, FN_BUILTIN},
        {"__MVSAVE", MVSAVE, FN_BUILTIN | FN_NOFRAME},
    });
}

namespace {
const Registrar reg{{
    {"FILE", FILE, FN_BUILTIN},
    {"DIRECTORY", DIRECTORY, FN_BUILTIN},
    {"FOPEN", fopen_read_only, FN_BUILTIN},
    {"FREAD", FREAD, FN_BUILTIN},
    {"FREADSTR", FREADSTR, FN_BUILTIN},
    {"FSEEK", FSEEK, FN_BUILTIN},
    {"FCLOSE", FCLOSE, FN_BUILTIN},
    {"FERROR", FERROR, FN_BUILTIN},
    {"CURDIR", CURDIR, FN_BUILTIN},
}};
}  // namespace

}  // namespace xb
