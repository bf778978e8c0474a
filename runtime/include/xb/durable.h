// Durable files: syncing what was written, renames that survive a power cut, and the owner's lock
// of temporary and work files.  (Stand-in of this branch until main has the shared one.)
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xb {

bool sync_fd(int fd);
bool sync_dir(std::string_view host_dir);
bool sync_parent(std::string_view host_path);
int durable_rename(std::string_view from_host, std::string_view to_host);
bool take_owner_lock(int fd);
bool has_owner(std::string_view host_path);
std::vector<std::string> remove_orphans(std::string_view host_dir,
                                        const std::function<bool(std::string_view name)>& match);

class OwnedTempFile {
public:
    explicit OwnedTempFile(std::string target_host);
    ~OwnedTempFile();
    OwnedTempFile(const OwnedTempFile&) = delete;
    OwnedTempFile& operator=(const OwnedTempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    const std::string& target() const { return target_; }
    bool write(std::string_view bytes);
    int commit();
    void discard();
    static bool is_temp_name(std::string_view name, std::string_view target_name);

private:
    std::string target_;
    std::string path_;
    int fd_ = -1;
};

}  // namespace xb
