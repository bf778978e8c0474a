// Stand-in of this branch until main has the shared durable files.
#include "xb/durable.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "xb/dbf.h"

namespace xb {
namespace fs = std::filesystem;

bool sync_fd(int fd) {
    while (::fdatasync(fd) != 0)
        if (errno != EINTR) return false;
    return true;
}
bool sync_dir(std::string_view host_dir) {
    int fd = ::open(std::string(host_dir.empty() ? "." : host_dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
bool sync_parent(std::string_view host_path) {
    fs::path p(host_path);
    return sync_dir(p.has_parent_path() ? p.parent_path().string() : std::string("."));
}
int durable_rename(std::string_view from, std::string_view to) {
    if (::rename(std::string(from).c_str(), std::string(to).c_str()) != 0) return errno;
    if (!sync_parent(to)) return errno ? errno : EIO;
    return 0;
}
static struct flock owner_byte(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(LOCK_BASE);
    fl.l_len = 1;
    return fl;
}
bool take_owner_lock(int fd) {
    struct flock fl = owner_byte(F_WRLCK);
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}
bool has_owner(std::string_view host_path) {
    int fd = ::open(std::string(host_path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    struct flock fl = owner_byte(F_WRLCK);
    bool owned = ::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK;
    ::close(fd);
    return owned;
}
std::vector<std::string> remove_orphans(std::string_view host_dir,
                                        const std::function<bool(std::string_view)>& match) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(host_dir.empty() ? "." : host_dir), ec)) {
        std::string name = e.path().filename().string();
        if (!e.is_regular_file(ec) || !match(name) || has_owner(e.path().string())) continue;
        if (::unlink(e.path().c_str()) == 0) out.push_back(name);
    }
    return out;
}
OwnedTempFile::OwnedTempFile(std::string target) : target_(std::move(target)) {
    path_ = target_ + "." + std::to_string(::getpid()) + ".tmp";
    if (!has_owner(path_)) ::unlink(path_.c_str());
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), path_);
    take_owner_lock(fd_);
}
OwnedTempFile::~OwnedTempFile() { discard(); }
bool OwnedTempFile::write(std::string_view b) {
    while (!b.empty()) {
        ssize_t w = ::write(fd_, b.data(), b.size());
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        b.remove_prefix(size_t(w));
    }
    return true;
}
int OwnedTempFile::commit() {
    if (fd_ < 0) return EBADF;
    int e = 0;
    if (!sync_fd(fd_)) e = errno;
    ::close(fd_);
    fd_ = -1;
    if (e == 0) e = durable_rename(path_, target_);
    if (e != 0) ::unlink(path_.c_str());
    path_.clear();
    return e;
}
void OwnedTempFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}
bool OwnedTempFile::is_temp_name(std::string_view name, std::string_view target) {
    if (name.size() <= target.size() + 5 || !name.ends_with(".tmp")) return false;
    for (size_t i = 0; i < target.size(); ++i)
        if (std::tolower((unsigned char)name[i]) != std::tolower((unsigned char)target[i])) return false;
    if (name[target.size()] != '.') return false;
    std::string_view digits = name.substr(target.size() + 1, name.size() - target.size() - 5);
    if (digits.empty()) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace xb
