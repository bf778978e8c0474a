// The updater's start-up module: colour generation, check sums, the memory-file extension, the
// INI lookup of the suite's directory, closing index orders, and the registration of the
// updater's library.
//
// Decisions taken here:
// - Blinking is switched off, so that "*" on a background gives one of sixteen background
//   colours.  The suite's screen font with frame glyphs of its own is not part of the updater;
//   CZY_NOWY reports that with 0.
// - The check sum is the standard CRC-32 computed here (zlib's crc32), the same numbers as the
//   outside library the functions used to load by name; nothing is loaded at run time.
// - FMEMORXPF looks at the file name proper: a dot in a directory ("..\", "C:\A.B\") no longer
//   hides the extension.
// - CLOSE_IND and the index wrappers of rekord.cpp go through the runtime's order functions by
//   name; where the runtime keeps orders only in memory (no ORDLISTCLEAR), closing makes the
//   natural order current.
// - The library's functions are registered on request (register_updater_library), not when the
//   library is loaded: viadur loads this library for its screens, and its stored expressions
//   must not reach functions that write, copy or erase files, nor see the updater's own _P and
//   STOD in place of the suite's and the runtime's.
#include "clipgenp.h"

#include <zlib.h>

#include <cmath>

#include "kolor.h"
#include "rekord.h"
#include "szyfruj.h"
#include "xb/con/console.h"
#include "xb/workarea.h"
#include "xpatch.h"

namespace patch {

xb::cp::CodePage numbered_coding(int number) {
    switch (number) {
        case 2: return xb::cp::CodePage::CP852;
        case 3: return xb::cp::CodePage::ISO8859_2;
        case 4: return xb::cp::CodePage::CP1250;
        default: return xb::cp::CodePage::Mazovia;
    }
}

std::string key_form(std::string_view text, xb::cp::CodePage cp) {
    std::string up = xb::cp::upper(text, cp);
    const std::string pol = xb::cp::polish_letters(cp);  // capitals are the first nine
    static const char kBase[] = "ACELNOSZZ";             // the Latin letter each one follows
    for (auto& c : up) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 'A' && u <= 'Z') {
            c = char(0x80 + 3 * (u - 'A'));
            continue;
        }
        size_t p = pol.find(c);
        if (p != std::string::npos && p < 9) {
            // Z' and Z. both follow Z: Z' first, then Z.
            int extra = p == 8 ? 2 : 1;
            c = char(0x80 + 3 * (kBase[p] - 'A') + extra);
        }
    }
    return up;
}

bool NOWY_GEN() {
    xb::con::set_blink(false);
    return true;
}

void STARY_GEN() {
    xb::con::set_cursor(0);
    xb::con::set_blink(false);
}

int CZY_NOWY() { return 0; }

double E_CRC_TBL() {
    get_crc_table();
    return 0;
}

uint32_t E_CRC(double suma, std::string_view bufor) {
    // The running sum as a 32-bit integer: -1 and 4294967295 are one sum.
    double m = std::fmod(std::trunc(suma), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    uLong crc = uLong(m);
    const auto* p = reinterpret_cast<const Bytef*>(bufor.data());
    size_t left = bufor.size();
    do {
        uInt n = uInt(std::min<size_t>(left, 1u << 30));
        crc = crc32(crc, p, n);
        p += n;
        left -= n;
    } while (left > 0);
    return uint32_t(crc);
}

std::string FMEMORXPF(std::string_view c_file) {
    size_t name = c_file.find_last_of("\\/:");
    name = name == std::string_view::npos ? 0 : name + 1;
    size_t dot = c_file.find('.', name);
    if (dot == std::string_view::npos) return std::string(c_file);
    std::string ext(c_file.substr(dot, 4));
    for (auto& c : ext) c = char(std::tolower((unsigned char)c));
    if (ext != ".mem") return std::string(c_file);
    return std::string(c_file.substr(0, dot)) + ".xpf";
}

std::string XGETENV(std::string_view c_zm, std::string_view c_sekcja, std::string_view c_plik) {
    return CZYTZMSR(c_zm, c_sekcja, c_plik);
}

bool CLOSE_IND() {
    xb::WorkArea& w = xb::current_area();
    if (!w.used()) return true;
    if (xb::function_exists("ORDLISTCLEAR"))
        xb::call("ORDLISTCLEAR");
    else
        w.set_order(0);
    return true;
}

// ---- the registered forms -----------------------------------------------------------------------

xb::Value NOWY_GEN(xb::Args&) { return xb::Value(NOWY_GEN()); }

xb::Value STARY_GEN(xb::Args&) {
    STARY_GEN();
    return {};
}

xb::Value CZY_NOWY(xb::Args&) { return xb::Value(CZY_NOWY()); }

xb::Value E_CRC_TBL(xb::Args&) { return xb::Value(E_CRC_TBL(), 0); }

xb::Value E_CRC(xb::Args& a) {
    return xb::Value(double(E_CRC(a[0].as_num(0), a[1].as_text())), 0);
}

xb::Value FMEMORXPF(xb::Args& a) {
    if (!a[0].is_text()) return a[0];
    return xb::Value(FMEMORXPF(a[0].text()));
}

xb::Value XGETENV(xb::Args& a) {
    return xb::Value(XGETENV(a[0].as_text(), a[1].is_text() ? a[1].text() : "[Default]",
                             a[2].is_text() ? a[2].text() : "FIRMA"));
}

xb::Value CLOSE_IND(xb::Args&) { return xb::Value(CLOSE_IND()); }

namespace {
const xb::Registrar clipgenp_functions{{
    {"NOWY_GEN", NOWY_GEN},
    {"STARY_GEN", STARY_GEN},
    {"CZY_NOWY", CZY_NOWY},
}};
}  // namespace

void register_updater_library() {
    xb::register_functions({
        {"E_CRC_TBL", E_CRC_TBL},
        {"E_CRC", E_CRC},
        {"FMEMORXPF", FMEMORXPF},
        {"XGETENV", XGETENV},
        {"CLOSE_IND", CLOSE_IND},
    });
    register_xpatch_functions();
    register_rekord_functions();
    register_szyfruj_functions();
}

}  // namespace patch

extern "C" int updkit_open_script_library(const char* target, const char* source) {
    patch::register_updater_library();
    patch::set_script_trees(target ? target : "", source ? source : "");
    return 0;
}
