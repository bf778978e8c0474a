// The file-name dialog and folder helpers of the common library, as the programs' export runs
// use them:
//   ZBIOR_O(row, col, label, @name, @extension, folder, , , , lFlag) -> true when confirmed;
//     the name given back is complete: the extension is added when the name has none;
//   E_NO_SLASH(folder) -> the folder without its trailing backslash or slash;
//   MAKEDIR(folder) -> 0 when the folder exists afterwards, -1 otherwise.
#include <filesystem>
#include <string>

#include "params.h"
#include "updkit/zastepcz.h"
#include "screens.h"
#include "xb/con/console.h"
#include "xb/function.h"
#include "xb/path.h"

namespace suite {

namespace con = xb::con;

namespace {

std::string rtrim_blanks(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

xb::Value ZBIOR_O(xb::Args& a) {
    int row = int(a.num_or(0, 11)), col = int(a.num_or(1, 40));
    std::string label = a.text_or(2, "Nazwa pliku:");
    std::string name = a[3].is_text() ? rtrim_blanks(a[3].text()) : std::string();
    std::string ext = a[4].is_text() ? rtrim_blanks(a[4].text()) : std::string();
    std::string folder = a[5].is_text() ? a[5].text() : std::string();
    const int width = 40;
    int left = std::max(0, col - width / 2 - 2);
    int top = std::max(0, row - 2);
    std::string ekr = open_window(-2, top, left, top + 4, left + width + 4, label, 38);
    // The folder as it is on disk (the current one when none is given); a long one shows its end,
    // where the folder's own name is.
    std::string shown = xb::shown_path(folder.empty() ? std::filesystem::current_path().string()
                                                      : xb::host_path(folder));
    if (int(shown.size()) > width) shown = "..." + shown.substr(shown.size() - size_t(width - 3));
    put_at(top + 1, left + 2, shown);
    xb::Value cell(name + std::string(size_t(std::max(0, width - int(name.size()))), ' '));
    read_parameter(top + 2, left + 2, cell, "@S40", nullptr);
    bool ok = con::last_key() != con::K_ESC;
    patch::ZWIN(ekr);
    if (!ok) return xb::Value(false);
    name = rtrim_blanks(cell.as_text());
    if (name.empty()) return xb::Value(false);
    if (!ext.empty() && std::filesystem::path(name).extension().empty()) name += ext;
    a.set_ref(3, xb::Value(name));
    a.set_ref(4, xb::Value(ext));
    return xb::Value(true);
}

std::string without_slash(std::string s) {
    while (s.size() > 1 && (s.back() == '\\' || s.back() == '/')) s.pop_back();
    return s;
}

xb::Value E_NO_SLASH(xb::Args& a) { return xb::Value(without_slash(a.text_or(0, ""))); }

xb::Value MAKEDIR(xb::Args& a) {
    std::string dir = without_slash(rtrim_blanks(a.text_or(0, "")));
    if (dir.empty()) return xb::Value(-1);
    std::error_code ec;
    std::filesystem::create_directories(xb::host_path(dir), ec);
    return xb::Value(std::filesystem::is_directory(xb::host_path(dir), ec) ? 0 : -1);
}

const xb::Registrar reg{{
    {"ZBIOR_O", ZBIOR_O},
    {"E_NO_SLASH", E_NO_SLASH},
    {"MAKEDIR", MAKEDIR},
}};

}  // namespace
}  // namespace suite
