// The updater program's start: registers the updater's functions, opens the terminal (not for
// "-koduj", which only writes a file) and runs MAIN with the command line.  Exit status 0 when
// the update was carried out (or "-koduj" wrote its file), 1 when it was not; a write past a
// file-size limit fails with the message of a full disk, as the signal of the limit is ignored
// (xb::ignore_file_size_signal).  An index file the runtime built anew after an interrupted
// change is told on standard error once the screen is closed (while it is open the line would
// be drawn over).
//
//     updater [-katalog DIR | -koduj IN OUT]
#include <iostream>
#include <string>
#include <vector>

#include "update.h"
#include "xb/cdx.h"
#include "xb/con/console.h"
#include "xb/error.h"
#include "xb/files.h"

int main(int argc, char** argv) {
    xb::ignore_file_size_signal();
    std::string args[3];
    for (int i = 1; i < argc && i <= 3; ++i) args[i - 1] = argv[i];
    if (args[0] == "-h" || args[0] == "--help") {
        std::cout << "usage: updater [-katalog DIR | -koduj IN OUT]\n"
                     "  run in the directory of the release: it reads update.dat there\n";
        return 0;
    }
    static std::vector<std::string> notices;
    auto tell_notices = [] {
        for (const auto& n : notices) std::cerr << "updater: " << n << "\n";
        notices.clear();
    };
    xb::set_notice_hook([](const std::string&, const std::string& text) { notices.push_back(text); });
    try {
        patch::register_updater_functions();
        bool screen = !(args[0] == "-koduj" && !args[1].empty() && !args[2].empty());
        if (screen) xb::con::open_terminal();
        bool done = patch::MAIN(args[0], args[1], args[2]);
        if (screen) xb::con::close_terminal();
        tell_notices();
        return done ? 0 : 1;
    } catch (const std::exception& e) {
        xb::con::close_terminal();
        tell_notices();
        std::cerr << "updater: " << e.what() << "\n";
        return 1;
    }
}
