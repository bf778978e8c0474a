// Files named in messages.  The message window cuts a line at 70 characters, so a file is named
// by its place within the installation (MENU/VIADUR.MNU, FIRMA01/MAIN.DBF) and its folder comes
// last, where the cut hides the folder of a long installation path and not the name.
#include <string>

#include "xb/memvar.h"
#include "xzovant.h"

namespace suite {

FileInMessage file_in_message(std::string_view path) {
    const xb::Value* inst = xb::find_var("_path_inst");
    std::string base = inst && inst->is_text() ? inst->text() : std::string();
    if (!base.empty() && path.size() > base.size() && path.substr(0, base.size()) == base)
        return {std::string(path.substr(base.size())), base};
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string_view::npos) return {std::string(path), {}};
    return {std::string(path.substr(slash + 1)), std::string(path.substr(0, slash + 1))};
}

std::string FileInMessage::folder_note() const { return folder.empty() ? std::string() : " (" + folder + ")"; }

}  // namespace suite
