// The program's start: finds (or makes) the installation, opens the console and runs the
// start-up hook and the main function.
//
//     viadur [--inst DIR]
//
// Without --inst the installation is the VIADUR_INST environment variable's folder, else the
// built-in demo installation in the user's data folder ($XDG_DATA_HOME/viadur/demo, by default
// ~/.local/share/viadur/demo), made there on the first start and made again when it was made by
// an older version of the program (its content grows with the program).  A write past a
// file-size limit fails with the program's message of a failed write, as the signal of the
// limit is ignored.  The installation folder (a relative DIR taken from the folder the program
// was started in) becomes the current folder, as the suite starts its programs there.  A process
// that cannot claim a name of its own in the installation's register of process names
// (procesy.lck) says why and does not start.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "demo/demo.h"
#include "startup/err.h"
#include "startup/viadur.h"
#include "xb/con/console.h"
#include "xb/error.h"
#include "xb/files.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xzovant/xzovant.h"

namespace {

int usage(int code) {
    (code ? std::cerr : std::cout) << "usage: viadur [--inst DIR]\n"
                                      "  --inst DIR   the installation to open (default: $VIADUR_INST,\n"
                                      "               else the demo installation in " << suite::user_demo_dir() << ")\n";
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    xb::ignore_file_size_signal();
    std::string inst;
    if (const char* e = std::getenv("VIADUR_INST")) inst = e;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--inst") && i + 1 < argc) {
            inst = argv[++i];
        } else if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            return usage(0);
        } else {
            return usage(2);
        }
    }
    try {
        if (inst.empty()) {
            inst = suite::user_demo_dir();
            // Made on the first start, and again when an older program made it.
            if (!suite::demo_is_current(inst)) suite::create_demo_installation(inst);
        } else if (!suite::is_installation(inst)) {
            std::cerr << "viadur: " << inst << " is not an installation (no PRZEDS.DBF)\n";
            return 1;
        }
        // The program works in its installation folder, whatever folder it was started from.
        if (std::string why; !viadur::enter_installation(inst, &why)) {
            std::cerr << "viadur: cannot work in " << inst << ": " << why << "\n";
            return 1;
        }
        // The process's name (its work files, its run report) is claimed before anything else:
        // without one that no other live process can hold, the program does not start.
        if (std::string why; !suite::claim_process_name(&why)) {
            std::cerr << "viadur: cannot start: " << why << "\n";
            return 1;
        }
        xb::con::open_terminal();
        viadur::install_notices();
        xb::call("APPSYS");
        xb::Value rc = xb::call("MAIN");
        xb::con::close_terminal();
        return int(rc.as_int(0));
    } catch (const std::exception& e) {
        xb::con::close_terminal();
        std::cerr << "viadur: " << e.what() << "\n";
        return 1;
    }
}
