// The updater program's entry: settings, command line, run mode, main window, the source and
// target directories, the script run and the time stamp.
//
// Decisions taken here:
// - The time stamp is written after every run of the script, whatever its result: it records
//   when an update last ran, not whether it was carried out (no program reads it; the exit
//   status tells the result).  It is not written when no target was given, nor by "-koduj".
//   It is written as soon as the work is over, before the end sections show the closing
//   messages (UAKTUALNIENIE's work_done), so that a program stopped at a closing message
//   (killed, its terminal closed) has stamped its run; a run stopped before that is stamped by
//   the next run, whatever that one's result (a rerun refused by the version section too).
// - The updater draws its key-help line itself and uses the runtime's READ: the suite's
//   libraries are not loaded into it, so that update scripts reach only the updater's own
//   functions and the runtime's (the stand-ins register the whole suite by name and give
//   suite tables their catalogue orders when opened).
// - On this platform a directory outside every drive (xb/path.h) is named by its host path: the
//   source directory is then the host path of the current directory, and an answer of the
//   target dialog that begins with "/" is taken as it stands, like one with a drive.
// - The runtime's setting number 40 and the console's status indicators have no counterpart
//   in this console; nothing is set for them.
#include "update.h"

#include <filesystem>

#include "updkit/clipgenp.h"
#include "updkit/kolor.h"
#include "uaktualn.h"
#include "uaktualn_int.h"
#include "xb/con/console.h"
#include "xb/con/get.h"
#include "xb/files.h"
#include "xb/path.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "updkit/xpatch.h"
#include "updkit/zastepcz.h"

#ifndef UPDATER_PRODUCT
#define UPDATER_PRODUCT "Korvina"
#endif

namespace patch {

namespace con = xb::con;

std::string_view updater_product() { return UPDATER_PRODUCT; }
int updater_run_mode() { return updater_product() == "Poprawka" ? 2 : 1; }

namespace {

// The key help on the bottom line.
void status_line(const std::string& text) {
    std::string shown = display_text(text);
    shown.resize(size_t(con::max_col() + 1), ' ');
    con::put_text(con::max_row(), 0, shown, con::pick_pair(K_SET_KOLOR(0, 34, 7), 0, 0x07));
}

}  // namespace

namespace {

// _PL(text): the key form of a text in the data's coding (key_form in the kit).
xb::Value _PL(xb::Args& a) {
    if (!a[0].is_text()) return a[0];
    const xb::Value* p_pol = xb::find_var("p_pol");
    int coding = p_pol && p_pol->is_number() ? int(p_pol->num()) : 1;
    return xb::Value(key_form(a[0].text(), numbered_coding(coding)));
}

}  // namespace

void register_updater_functions() {
    register_updater_library();
    xb::register_file_writers();
    register_update_engine();
    xb::register_function("_PL", _PL);
}

std::string USTAL_SRC() {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    std::string dos = xb::dos_path_of(cwd);
    if (dos.size() >= 2 && dos[1] == ':') return DIRNAME(true);
    return cwd;
}

std::string USTAL_DST() {
    std::string def = XGETENV("ZOV_PATH", "[Default]", "TARVEL");
    def = xb::padr(def, 64);
    std::string t = trim(def);
    if (!t.empty() && t.back() != '\\') def = t + "\\";
    if (t.empty()) def.clear();

    ColorState saved = K_SET_ZESTAW(38);
    std::string okno =
        ROZWIN(2, 10, 10, 13, 70, "Wprowadz` katalog systemu " + std::string(updater_product()));
    K_NORM();
    status_line("Enter-Potwierdzenie, Esc-Rezygnacja");
    con::set_cursor(1);
    for (int key : {-41, -30, -31, -32, -47, 409, 417}) con::set_key(key, xb::Value());

    std::string value = xb::padr(def, 100), answer;
    for (;;) {
        con::dev_pos(12, 12);
        con::dev_out(xb::Value("Katalog:"));
        con::GetList gl;
        gl.push_back(std::make_shared<con::Get>(
            12, 21, "katalog", [&] { return xb::Value(value); },
            [&](const xb::Value& v) { value = v.as_text(); }, "@S48@!"));
        con::read_modal(gl);
        if (con::last_key() == 27) {
            answer.clear();
            break;
        }
        std::string typed = trim(value);
        if (typed.empty()) {
            engine::show({"Nie wprowadzono katalogu docelowego !"});
            continue;
        }
        std::string tried = typed;
        if (typed.find(':') == std::string::npos && typed[0] != '/') {
            std::string base = USTAL_SRC();
            bool sep = typed[0] == '\\' || base.back() == '\\' || base.back() == '/';
            tried = base + (sep ? "" : "\\") + typed;
        }
        if (N_ISDIR(tried)) {
            answer = tried;
            break;
        }
        engine::show({"Wprowadzony katalog nie istnieje !", tried});
        value = xb::padr(tried, 100);
    }
    con::set_cursor(0);
    answer = trim(answer);
    K_SET_ZESTAW(saved);
    ZWIN(okno);
    return answer;
}

bool MAIN(const std::string& akcja, const std::string& plik1, const std::string& plik2) {
    xb::set_deleted(true);
    xb::set_softseek(true);
    con::set_confirm(true);
    con::set_cursor(0);
    xb::set_date_format("dd.mm.yyyy");
    xb::set_epoch(1960);

    const int co = updater_run_mode();
    const std::string inifile = co == 2 ? "update.ini" : "update.dat";

    if (akcja == "-koduj" && !plik1.empty() && !plik2.empty())
        return KOD_DEKOD(akcja, plik1, plik2);

    con::cls();
    con::set_pos(0, 0);
    K_ZMIEN_PALETE();
    if (co == 1 && !xb::file_exists(inifile)) {
        engine::show({"Brak pliku " + inifile + " !"}, 38);
        return false;
    }
    int we = xb::f_open(inifile, xb::FO_READ);
    if (we < 0) {
        engine::show({"Brak mozliwosci otwarcia pliku " + inifile + " !"}, 38);
        return false;
    }
    std::string okno =
        ROZWIN(2, 0, 0, 24, 79, "Uzupel`nienie systemu " + std::string(updater_product()), 32);
    std::string src = USTAL_SRC(), dst;
    if (co == 2)
        dst = src;
    else if (akcja == "-katalog" && !plik1.empty() && ISDIR(plik1))
        dst = plik1;
    else
        dst = USTAL_DST();

    bool done = false;
    if (!src.empty() && !dst.empty()) {
        std::string named = src;
        if (named.back() != '\\' && named.back() != '/') named += named[0] == '/' ? "/" : "\\";
        // A nested run (MAIN called by a script line) stamps only inside the update's trees.
        const bool nested = ScriptSandbox::active();
        bool stamp_written = false, stamped = false;
        auto stamp = [&] {
            if (stamp_written) return;
            stamp_written = true;
            if (!nested ||
                script_may_reach(xb::Value(engine::with_slash(dst) + "exe\\z_n_a_c_z.nik"),
                                 Reach::Write, "MAIN"))
                stamped = ZNACZ_CZAS(dst);
        };
        bool carried_out = UAKTUALNIENIE(we, src, dst, co, named + inifile, stamp);
        // A script that did not run (unreadable, damaged, a stopped replacement that could not
        // be settled) is stamped after its message.
        stamp();
        done = carried_out && stamped;
    } else {
        engine::show({"Nie potwierdzono sciezki zrodlowej i(lub) docelowej !",
                      "Instalacja zostanie przerwana."});
    }
    xb::f_close(we);
    ZWIN(okno);
    return done;
}

xb::Value MAIN(xb::Args& a) {
    return xb::Value(MAIN(a[0].is_text() ? a[0].text() : "", a[1].is_text() ? a[1].text() : "",
                          a[2].is_text() ? a[2].text() : ""));
}

xb::Value USTAL_SRC(xb::Args&) { return xb::Value(USTAL_SRC()); }
xb::Value USTAL_DST(xb::Args&) { return xb::Value(USTAL_DST()); }

}  // namespace patch
