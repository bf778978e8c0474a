// The place of a folder as stations see it, and the names and test stops of the PPK runs'
// files (see miejsce.h).
#include "common/miejsce.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "updkit/zastepcz.h"
#include "xb/codepage.h"
#include "xb/function.h"
#include "xb/stdfn.h"
#include "xb/value.h"

namespace viadur {

namespace fs = std::filesystem;

std::string this_machine() {
    // The machine id stays when the host is renamed; without one, the host name.
    static const std::string machine = [] {
        std::string id;
        std::ifstream in("/etc/machine-id");
        std::getline(in, id);
        id = xb::alltrim(id);
        if (!id.empty()) return "id:" + id;
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        return "host:" + std::string(host);
    }();
    return machine;
}

std::string this_station() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

bool through_own_drives(std::string_view dos_path) {
    const std::string dos = xb::alltrim(dos_path);
    return !dos.empty() && (dos[0] == '\\' || dos[0] == '/' || (dos.size() >= 2 && dos[1] == ':'));
}

std::optional<FolderPlace> folder_place(const std::string& host_folder) {
    struct stat st {};
    if (::stat(host_folder.empty() ? "." : host_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    std::error_code ec;
    fs::path abs = fs::absolute(host_folder.empty() ? fs::path(".") : fs::path(host_folder), ec);
    return FolderPlace{(ec ? fs::path(host_folder) : abs.lexically_normal()).string(),
                       this_machine(), std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)};
}

bool sees_place(const FolderPlace& recorded, const std::string& here) {
    std::optional<FolderPlace> now = folder_place(here);
    return now && now->machine == recorded.machine && now->id == recorded.id;
}

std::string numbered_name(const std::string& path, int n) {
    size_t slash = path.find_last_of("/\\");
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= start) dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}

namespace {

// The widest comment line that the question's window shows whole (on an 80-column screen).
constexpr int kCommentWidth = 74;

// How many columns a stored text takes on the screen (an "a`"-style letter one).
size_t shown_width(std::string_view stored) {
    return xb::cp::backtick_to(stored, xb::cp::screen_codepage()).size();
}

}  // namespace

bool confirmed(const std::string& question, const std::vector<std::string>& comment) {
    // Each line broken over as many as the window needs to show it whole.
    const std::vector<std::string> whole = patch::wrap_lines(comment, kCommentWidth, shown_width);
    std::vector<xb::Value> lines(whole.begin(), whole.end());
    return xb::call("DECYZJA", {xb::Value(false), xb::Value(question), xb::Value(0), xb::Value(0),
                                xb::Value::array(std::move(lines))})
        .as_logical(false);
}

void registration_stop_point(const char* name) {
    const char* at = std::getenv("XB_PPK_STOP_AT");
    if (at && std::strcmp(at, name) == 0) ::kill(::getpid(), SIGKILL);
}

}  // namespace viadur
