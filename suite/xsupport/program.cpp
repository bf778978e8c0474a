// The stand-in of the support library's program path: EXENAME.
//
// The suite runs its programs from its own folder, beside the other programs of the suite; on
// this machine that folder is the installation folder (_path_inst), where the suite's menu and
// data live, while the built executables stay in the build tree.  EXENAME therefore names the
// running program as the suite installs it: the installation folder, the program's name in
// capitals and ".EXE" (a DOS program file carries it; the host executable has none).
#include <unistd.h>

#include <cctype>
#include <string>

#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/value.h"

namespace suite {
namespace {

std::string program_name() {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string exe = n > 0 ? std::string(self, size_t(n)) : std::string("viadur");
    std::string name = exe.substr(exe.find_last_of('/') + 1);
    if (name.find('.') == std::string::npos) name += ".exe";
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// EXENAME(): the full name of the running program file.
xb::Value EXENAME(xb::Args&) {
    const xb::Value* inst = xb::find_var("_path_inst");
    std::string dir = inst && inst->is_text() ? inst->text() : std::string();
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '\\';
    return xb::Value(dir + program_name());
}

const xb::Registrar reg{{{"EXENAME", EXENAME}}};

}  // namespace
}  // namespace suite
