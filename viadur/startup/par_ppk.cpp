// PAR_PPK: the PPK-parameter screen: the directory of the PPK files (kdu_dirppk) and whether
// the employee number is sent as the participant's identifier (kdu_nrpppk).  The screen starts
// from the parameter store, restored additively (every stored parameter takes its stored value;
// the names the store cut to 10 characters come back under those names as this screen's own
// variables), and every exit, Esc included, stores the two values and saves them.
//
// Decisions:
// - The key help is the screen's own, not the suite's numbered help 5, which offers Esc as
//   giving up: here Esc saves as every other exit does.
// - Esc in the folder field takes what was typed in it, as F10 does (READ_PAR alone drops the
//   edit of the field on Esc), so that Esc saves the folder the screen shows.
// - The save writes only a value changed on the screen, into the store read again under its
//   lock (save_parameter_keys), so what another workstation saved meanwhile stays and the cut
//   names are not written twice.
// - A store that cannot be read is told, and the screen starts from the values in memory.
#include "startup/par_ppk.h"

#include <span>
#include <string>
#include <vector>

#include "common/ekrany.h"
#include "startup/viadur.h"
#include "xb/con/console.h"
#include "xb/con/get.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xzovant/params.h"

namespace viadur {

namespace {

namespace con = xb::con;

// While it lives, Esc in a READ takes the edit of the field and ends the READ (LASTKEY stays Esc).
class EscTakesTheEdit {
public:
    EscTakesTheEdit() : before_(con::get_key(con::K_ESC)) {
        con::set_key(con::K_ESC, xb::Value(con::make_block(
                                     [](std::span<const xb::Value>) {
                                         con::GetRef g = con::get_active();
                                         if (g && g->changed()) g->assign();
                                         con::read_kill(true);
                                         return xb::Value();
                                     },
                                     "{|| PAR_PPK Esc }")));
    }
    ~EscTakesTheEdit() { con::set_key(con::K_ESC, before_); }
    EscTakesTheEdit(const EscTakesTheEdit&) = delete;
    EscTakesTheEdit& operator=(const EscTakesTheEdit&) = delete;

private:
    xb::Value before_;
};

}  // namespace

xb::Value PAR_PPK(xb::Args&) {
    const int il_opcji = 2, y1 = 13, x1 = 3;
    xb::Value kolor = xb::call("K_SET_ZESTAW", {38});
    restore_parameter_store();
    const xb::Value* nr = xb::find_var("kdu_nrpppk");
    const bool nr_taken_as_true = !nr || !nr->is_logical();  // the store gets a logical then
    if (nr_taken_as_true) xb::set_var("kdu_nrpppk", xb::Value(true));
    const bool nr_at_start = xb::get_var("kdu_nrpppk").logical();
    const xb::Value* dir = xb::find_var("kdu_dirppk");
    const std::string dir_at_start = xb::alltrim(dir && dir->is_text() ? dir->text() : std::string());
    xb::Value par_nrp(nr_at_start ? 1 : 2);
    xb::Value dirppk(fit(dir_at_start, 51));
    const std::vector<std::string> tak_nie{"Tak", "Nie"};

    xb::Value okno = xb::call("_ROZWIN", {2, y1 - 1, x1, y1 + il_opcji + 3, 80 - x1,
                                          xb::Value("Edycja parametro`w"), 38});
    say_text(y1 + 2, x1 + 2, "1. Katalog pliko`w PPK:");
    say_text(y1 + 3, x1 + 2, "2. Czy przesyl`ac` numer pracownika:");
    xb::call("STATLINE",
             {xb::Value("Strzal`ki-wybo`r pola  Enter-zatwierdzenie  F10,Esc-zapis i wyjs`cie")});
    const int col = x1 + 16 + 21;
    suite::show_value(y1 + 2, col, dirppk, "@S36");
    suite::show_option(y1 + 3, col, par_nrp, tak_nie);

    int opcja = 1;
    for (;;) {
        if (opcja == 1) {
            EscTakesTheEdit esc;
            read_par(y1 + 2, col, dirppk, "@S36");
        } else
            wybor_op(y1 + 3, col, par_nrp, tak_nie);
        if (inc_opcje(opcja, il_opcji)) break;
    }
    // Every exit, Esc included, stores the two values and saves them.
    const bool nr_now = par_nrp.as_int() == 1;
    const std::string dir_now = xb::alltrim(dirppk.as_text());
    xb::set_var("kdu_nrpppk", xb::Value(nr_now));
    xb::set_var("kdu_dirppk", xb::Value(dir_now));

    xb::call("ZWIN", {okno});
    xb::call("K_SET_ZESTAW", {kolor});
    xb::call("STATLINE", {-1});
    std::vector<std::string> changed;
    if (dir_now != dir_at_start) changed.emplace_back("kdu_dirppk");
    if (nr_now != nr_at_start || nr_taken_as_true) changed.emplace_back("kdu_nrpppk");
    save_parameter_keys(changed);
    return {};
}

namespace {
const xb::Registrar reg{{{"PAR_PPK", PAR_PPK}}};
}  // namespace

}  // namespace viadur
