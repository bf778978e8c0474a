/*
 * Shared table helpers: ShownRow copies a record's bytes after the deletion flag and its memo
 * texts, and row_still_shown compares a fresh copy taken under the caller's lock, telling the
 * clerk when another station deleted or changed the row. LockFile holds an open-file lock on byte
 * 0 of a lock file; drop_work_table closes an alias and erases its file; the process-file helpers
 * judge a file by the first eight characters of its name.
 */
#include "common/tabele.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/ekrany.h"
#include "xb/durable.h"
#include "xb/files.h"
#include "xb/path.h"
#include "xzovant/xzovant.h"

namespace viadur {

namespace {

// The record's bytes after its deletion flag, and its memo fields' texts.
void contents(xb::WorkArea& w, std::string& bytes, std::vector<std::string>& memos) {
    const uint8_t* r = w.record_bytes();
    const size_t len = size_t(w.file().record_len());
    // Without a buffer or with record_len at most 1 the bytes are empty; record_len 10 gives 9
    // bytes from offset 1.
    bytes.assign(r && len > 1 ? reinterpret_cast<const char*>(r) + 1 : "",
                 r && len > 1 ? len - 1 : 0);
    memos.clear();
    const auto& fields = w.fields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].type == 'M') memos.push_back(xb::canonical(w.get(int(i))));
}

}  // namespace

ShownRow::ShownRow(xb::WorkArea& w) {
    // Left empty here, recno_ stays 0, so of() is false for every area.
    if (!w.used() || w.eof()) return;
    area_ = w.number();
    recno_ = w.recno();
    contents(w, bytes_, memos_);
}

bool row_still_shown(xb::WorkArea& w, const ShownRow& shown) {
    // Tested before the contents, so a deleted row gets the "deleted" message rather than
    // "changed".
    if (w.eof() || w.deleted()) {
        message({"Ten wpis usunie`to na innym stanowisku.", "Nic nie zapisano."});
        return false;
    }
    std::string bytes;
    std::vector<std::string> memos;
    contents(w, bytes, memos);
    if (!shown.of(w) || bytes != shown.bytes_ || memos != shown.memos_) {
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
    // About 2 seconds in all (40 × 50 ms); on refusal the descriptor stays open and held_ stays
    // false.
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
    // The entry area is selected again whether or not the alias was open.
    xb::select_area(sel);
    if (xb::file_exists(file)) xb::f_erase(file);
}

bool process_file_at_work(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // "V1234567.dbf" gives "V1234567"; a shorter name is passed whole.
    return suite::process_name_held(name.substr(0, 8));
}

std::vector<std::string> remove_orphan_process_files(
    const std::string& host_dir, const std::function<bool(std::string_view name)>& match) {
    return xb::remove_orphans(host_dir, match, process_file_at_work);
}

}  // namespace viadur
