// PAR_PPK: the PPK-parameter screen: the directory of the PPK files (kdu_dirppk) and whether
// the employee number is sent as the participant's identifier (kdu_nrpppk).
//
// Decisions:
// - The screen starts from the installation's stored values of its own two parameters (read
//   from the parameter store without restoring it), so that a workstation sees what another
//   saved.  The other parameters in memory are left alone: a change made elsewhere in this run
//   is not replaced by its stored value, kdu_kod140 is not switched on again by a store that
//   holds true, and no short stored name comes back as a variable.
// - Esc discards the edits and saves nothing; leaving by any other key stores the two values
//   and saves them as the program-parameter screen does: only a value changed on the screen is
//   written into the store read again under its lock (save_parameter_keys), so what another
//   workstation saved meanwhile stays.
// - A store that cannot be read is told, and the screen starts from the values in memory.
#include "startup/par_ppk.h"

#include <fstream>
#include <iterator>

#include "common/ekrany.h"
#include "startup/viadur.h"
#include "xb/con/console.h"
#include "xb/error.h"
#include "xb/files.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/stdfn.h"
#include "xzovant/params.h"

namespace viadur {

namespace {

xb::Value var_or_nil(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v ? *v : xb::Value();
}

// The stored values of the two parameters over `dir` and `nr` (those the store holds).
void read_stored(xb::Value& dir, xb::Value& nr) {
    std::string file = parameter_store();
    if (!xb::file_exists(file)) return;
    try {
        std::ifstream in(xb::host_path(file), std::ios::binary);
        if (!in) throw xb::Error(xb::ErrCode::Open, "cannot open", file);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const auto& e : xb::decode_memory_file(bytes)) {
            if (e.name == "KDU_DIRPPK") dir = e.value;
            if (e.name == "KDU_NRPPPK") nr = e.value;
        }
    } catch (const xb::Error&) {
        xb::call("KOM3", {xb::Value("Nie mox`na odczytac` pliku " + file +
                                    " - obowia`zuja` dotychczasowe wartos`ci.")});
    }
}

}  // namespace

xb::Value PAR_PPK(xb::Args&) {
    const int il_opcji = 2, y1 = 13, x1 = 3;
    xb::Value kolor = xb::call("K_SET_ZESTAW", {38});
    xb::Value dir = var_or_nil("kdu_dirppk"), nr = var_or_nil("kdu_nrpppk");
    read_stored(dir, nr);
    if (!nr.is_logical()) nr = xb::Value(true);
    xb::Value par_nrp(nr.logical() ? 1 : 2);
    xb::Value dirppk(fit(xb::alltrim(dir.is_text() ? dir.text() : std::string()), 51));
    const std::vector<std::string> tak_nie{"Tak", "Nie"};
    const bool nr_at_start = nr.logical();
    const std::string dir_at_start = xb::alltrim(dirppk.as_text());

    xb::Value okno = xb::call("_ROZWIN", {2, y1 - 1, x1, y1 + il_opcji + 3, 80 - x1,
                                          xb::Value("Edycja parametro`w"), 38});
    say_text(y1 + 2, x1 + 2, "1. Katalog pliko`w PPK:");
    say_text(y1 + 3, x1 + 2, "2. Czy przesyl`ac` numer pracownika:");
    xb::call("STATLINE", {5});
    const int col = x1 + 16 + 21;
    suite::show_value(y1 + 2, col, dirppk, "@S36");
    suite::show_option(y1 + 3, col, par_nrp, tak_nie);

    int opcja = 1;
    for (;;) {
        if (opcja == 1)
            read_par(y1 + 2, col, dirppk, "@S36");
        else
            wybor_op(y1 + 3, col, par_nrp, tak_nie);
        if (inc_opcje(opcja, il_opcji)) break;
    }
    bool esc = xb::con::last_key() == xb::con::K_ESC;

    xb::call("ZWIN", {okno});
    xb::call("K_SET_ZESTAW", {kolor});
    xb::call("STATLINE", {-1});
    if (!esc) {
        bool nr_now = par_nrp.as_int() == 1;
        std::string dir_now = xb::alltrim(dirppk.as_text());
        xb::set_var("kdu_nrpppk", xb::Value(nr_now));
        xb::set_var("kdu_dirppk", xb::Value(dir_now));
        std::vector<std::string> changed;
        if (dir_now != dir_at_start) changed.emplace_back("kdu_dirppk");
        if (nr_now != nr_at_start) changed.emplace_back("kdu_nrpppk");
        save_parameter_keys(changed);
    }
    return {};
}

namespace {
const xb::Registrar reg{{{"PAR_PPK", PAR_PPK}}};
}  // namespace

}  // namespace viadur
