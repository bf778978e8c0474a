// The common library's drive helpers of the export files:
//   CHECKDRIVE(drive)  true when the drive ("a:") is ready: its host folder (xb::drive_root)
//                      exists as a folder;
//   EMPTY_DIR(listing) true when a DIRECTORY listing holds no entry besides "." and "..";
//   DELSTRUCT(drive)   deletes every file and folder on the drive; true when it is empty then.
// DELSTRUCT refuses (false) the drive C: and the drive that holds the current folder, so that a
// wrong answer can never wipe the installation; the drive's own folder always stays.
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "xb/function.h"
#include "xb/path.h"
#include "xb/value.h"

namespace suite {

namespace {

namespace fs = std::filesystem;

// The letter of a drive text ("a:", "B:\"), 0 when it names none.
char drive_letter(const xb::Value& v) {
    if (!v.is_text()) return 0;
    const std::string& t = v.text();
    size_t p = t.find_first_not_of(' ');
    if (p == std::string::npos || p + 1 >= t.size() || t[p + 1] != ':') return 0;
    unsigned char c = static_cast<unsigned char>(t[p]);
    return std::isalpha(c) ? char(std::toupper(c)) : 0;
}

xb::Value CHECKDRIVE(xb::Args& a) {
    char d = drive_letter(a[0]);
    if (!d) return xb::Value(false);
    std::error_code ec;
    return xb::Value(fs::is_directory(xb::drive_root(d), ec));
}

xb::Value EMPTY_DIR(xb::Args& a) {
    if (!a[0].is_array()) return xb::Value(true);
    for (const auto& e : a[0].arr()->items) {
        if (!e.is_array() || e.arr()->items.empty()) continue;
        const xb::Value& name = e.arr()->items[0];
        if (name.is_text() && name.text() != "." && name.text() != "..") return xb::Value(false);
    }
    return xb::Value(true);
}

xb::Value DELSTRUCT(xb::Args& a) {
    char d = drive_letter(a[0]);
    if (!d || d == 'C' || d == xb::current_drive()) return xb::Value(false);
    std::error_code ec;
    fs::path root = xb::drive_root(d);
    if (!fs::is_directory(root, ec)) return xb::Value(false);
    for (const auto& e : fs::directory_iterator(root, ec)) fs::remove_all(e.path(), ec);
    return xb::Value(fs::is_empty(root, ec));
}

const xb::Registrar reg{{{"CHECKDRIVE", CHECKDRIVE}, {"EMPTY_DIR", EMPTY_DIR}, {"DELSTRUCT", DELSTRUCT}}};

}  // namespace
}  // namespace suite
