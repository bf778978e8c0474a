#include "common/tabele.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/ekrany.h"
#include "xb/files.h"
#include "xb/path.h"

namespace viadur {

bool row_still_shown(xb::WorkArea& w, std::string_view key_field, const std::string& shown) {
    if (w.eof() || w.deleted()) {
        message({"Ten wpis usunie`to na innym stanowisku.", "Nic nie zapisano."});
        return false;
    }
    if (!key_field.empty() && text_of(w.get(key_field)) != shown) {
        message({"Ten wpis zmieniono na innym stanowisku.", "Nic nie zapisano."});
        return false;
    }
    return true;
}

LockFile::LockFile(const std::string& path) {
    fd_ = ::open(xb::host_path(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    for (int i = 0; i < 40; ++i) {
        if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) {
            held_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

LockFile::~LockFile() {
    if (fd_ >= 0) ::close(fd_);  // closing the description releases its lock
}

void drop_work_table(std::string_view alias, const std::string& file) {
    int sel = xb::current_area_number();
    if (int open = xb::area_number(alias)) {
        xb::select_area(open);
        xb::close_area();
    }
    xb::select_area(sel);
    if (xb::file_exists(file)) xb::f_erase(file);
}

}  // namespace viadur
