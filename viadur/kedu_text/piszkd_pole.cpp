// The text writer's field formatting (FORMATUJ_KEDU, KONWERSJA) and the buffered writer of the
// transfer file (ZAPISZ).
//
// A field's text is chosen by its type code (KEDUDANE typ) and width (dlugosc): the one-letter
// tests (L, C, K, N, D, Z) hold when the code begins with the letter, "D1".."D6" and "Z1" only for
// the whole code.  Then the 18 Polish letters of the data's coding become their ISO 8859-2 bytes
// and KONWERSJA turns the bytes 129 and 154 into 220.
//
// Decisions:
//  - zero-padded numbers: the value rounded half away from zero to a whole number, written with
//    leading zeros in the width; a negative number has its minus sign in the first place
//    ("-005" in 4).  A number with more digits than the width cannot be written in it: like a
//    value that its code does not format, it is reported and written as blanks;
//  - a value that cannot be formatted (a date under D4, D6 or C, a logical or no value under a
//    code other than L, a number too wide) gets its run-report line and is written as blanks of
//    the field's width, so that the line keeps its layout and the fields after it stay in their
//    places in the insurer's reading;
//  - the display form of a text under C turns "a`"-style letters into the data's coding (so that
//    they reach the ISO conversion), not into the screen's;
//  - ZAPISZ checks creating and writing: a file that cannot be created or a write that does not
//    take every byte gives a message window naming the file and a false answer, and the buffer
//    keeps its text; the driver then ends the run without leaving a partial file.  Within a
//    declaration run (kedu_pliki.h) the file is made beside its target, owner-locked, and
//    replaces the old transfer file only when the run has completed.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "sources/dane_ub.h"
#include "startup/err.h"
#include "fields/funkcje_pom.h"
#include "kedu_common/kedu_pliki.h"
#include "kedu_text/piszkd.h"
#include "xb/durable.h"
#include "xb/codepage.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xzovant/xzovant.h"

namespace viadur {

using namespace fx;

namespace {

constexpr size_t kLimit = 8192;

// The ISO 8859-2 bytes of ĄĆĘŁŃÓŚŹŻąćęłńóśźż.
const char kIsoLetters[] =
    "\xA1\xC6\xCA\xA3\xD1\xD3\xA6\xAC\xAF\xB1\xE6\xEA\xB3\xF1\xF3\xB6\xBC\xBF";

std::string blanks(int n) {
    return std::string(size_t(n > 0 ? n : 0), ' ');
}

// A whole number with leading zeros in the width; nothing when it does not fit.
bool zero_padded(double v, int width, std::string& out) {
    double r = xb::round_dec(v, 0);
    if (r == 0) r = 0;  // no "-0"
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.0f", std::fabs(r));
    std::string d = digits;
    size_t room = size_t(width > 0 ? width : 0);
    if (r < 0) {
        if (d.size() + 1 > room) return false;
        out = "-" + std::string(room - 1 - d.size(), '0') + d;
    } else {
        if (d.size() > room) return false;
        out = std::string(room - d.size(), '0') + d;
    }
    return true;
}

std::string two(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}
std::string four(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%04d", n);
    return b;
}

// Month and year of the run's settlement month.
std::string settlement_mm() {
    return two(int(by_name("_MIESIAC", {var_or_nil("kedu_mies")}).as_num(0)));
}
std::string settlement_yyyy() {
    return four(int(by_name("_ROK", {var_or_nil("kedu_mies")}).as_num(0)));
}

void report_unformatted() {
    rap_add("Bl`ednie pol`aczona` dana: \"" + trim(field_text("kedudane", "nazwa")) +
            "\" ID_POLA = \"" + field_text("kedudane", "id_pola") + "\" BLOK = \"" +
            field_text("kedublok", "blok_nazw") + "\"DEKLARACJA = \"" +
            field_text("keduform", "zn_form") + "\".");
}

bool is_blank(const std::string& s) {
    return s.find_first_not_of(' ') == std::string::npos;
}

// The text before the letter conversion; false when the value cannot be formatted.
bool format_value(const xb::Value& v, const std::string& typ, int dl, std::string& out) {
    auto code = [&](const char* c) { return typ == c; };
    auto letter = [&](char c) { return !typ.empty() && typ[0] == c; };

    if (letter('L')) {
        out = v.empty() ? " " : "X";
        return true;
    }
    if (v.is_text()) {
        const std::string& t = v.text();
        if (letter('C')) {
            std::string s =
                trim(xb::cp::backtick_to(t, suite::coding(suite::data_coding_number())));
            if (int(s.size()) > dl) {
                out = s.substr(0, size_t(dl > 0 ? dl : 0));
            } else {
                const std::string id = field_text("kedudane", "id_pola");
                bool right = id == "060001" || id == "061001" || id == "06XX01";
                out = right ? blanks(dl - int(s.size())) + s : s + blanks(dl - int(s.size()));
            }
            return true;
        }
        if (letter('K') || letter('N')) {
            const std::string id = field_text("kedudane", "id_pola");
            if (id == "620006" || id == "620008") {
                out = blanks(dl);
                return true;
            }
            return zero_padded(by_name("VAL", {v}).as_num(0), dl, out);
        }
        if ((letter('D') && is_blank(t)) || letter('Z')) {
            out = blanks(dl);
            return true;
        }
        out = t;
        return true;
    }
    if (v.is_number()) {
        double n = v.num();
        if (code("D5") || code("D6")) {
            std::string dd;
            if (!zero_padded(n, 2, dd)) return false;
            out = dd + (code("D5") ? settlement_mm() : "") + settlement_yyyy();
            return true;
        }
        if (letter('K') || (letter('Z') && !code("Z1"))) n = xb::round_dec(n * 100, 0);
        if (letter('Z') && n == 0) {
            out = blanks(dl);
            return true;
        }
        return zero_padded(n, dl, out);
    }
    if (v.is_date()) {
        if (v.jd() == 0) {
            out = blanks(dl);
            return true;
        }
        int y, m, d;
        xb::jd_to_ymd(v.jd(), y, m, d);
        if (code("D1"))
            out = two(d) + two(m) + four(y);
        else if (code("D2"))
            out = two(d) + two(m);
        else if (code("D3"))
            out = two(m) + four(y);
        else if (code("D5"))
            out = two(d) + settlement_mm() + settlement_yyyy();
        else
            return false;
        return true;
    }
    return false;  // a logical or no value under a code other than L
}

xb::Value var_value(const char* name) {
    return var_or_nil(name);
}

void tell(const std::string& text) {
    if (xb::function_exists("KOM3")) xb::call("KOM3", {xb::Value(text)});
}

}  // namespace

std::string konwersja(std::string tekst) {
    for (char& c : tekst)
        if (static_cast<unsigned char>(c) == 129) c = char(220);
    for (char& c : tekst)
        if (static_cast<unsigned char>(c) == 154) c = char(220);
    return tekst;
}

std::string formatuj_kedu(const xb::Value& wartosc, const std::string& typ, int dl) {
    std::string out;
    if (!format_value(wartosc, typ, dl, out)) {
        report_unformatted();
        out = blanks(dl);
    }
    xb::Value letters = by_name("DAJ_POL", {var_value("p_pol")});
    out = by_name("_RT", {xb::Value(out), letters, xb::Value(std::string(kIsoLetters, 18))})
              .as_text();
    return konwersja(std::move(out));
}

bool zapisz(std::string& txt, int& hdl, bool wymus) {
    if (logical_var("_form_xml", false)) return true;
    const std::string path = var_value("write_file").as_text();
    OutputRun* run = current_output_run();
    if (hdl < 0) {
        if (run) {
            // Within a run the file is made beside its target and replaces it at the run's end.
            std::string name = trim(path);
            name = name.substr(name.find_last_of("\\/") + 1);
            xb::OwnedTempFile* t = run->make(name);
            hdl = t ? t->fd() : -1;
        } else {
            hdl = xb::f_create(path);
        }
        if (hdl < 0) {
            tell("Nie mox`na utworzyc` pliku " + shown_file_path(path) + " !");
            return false;
        }
    }
    if (txt.size() > kLimit || (wymus && !txt.empty())) {
        xb::OwnedTempFile* t = run ? run->by_fd(hdl) : nullptr;
        errno = 0;
        const bool ok = t ? t->write(txt)
                          : xb::f_write(hdl, txt) == static_cast<long long>(txt.size());
        if (!ok) {
            // The system's reason (a write that fell short without one: the disk is full).
            const int err = errno != 0 ? errno : ENOSPC;
            tell("Bl`a`d zapisu do pliku " + shown_file_path(path) + " (" + std::strerror(err) +
                 ") !");
            return false;
        }
        txt.clear();
    }
    return true;
}

// FORMATUJ_KEDU(_wartosc, _typ, _dl)
xb::Value FORMATUJ_KEDU(xb::Args& a) {
    return xb::Value(formatuj_kedu(a[0], a[1].as_text(), int(a[2].as_num(0))));
}

// KONWERSJA(tekst)
xb::Value KONWERSJA(xb::Args& a) {
    if (!a[0].is_text()) return a[0];
    return xb::Value(konwersja(a[0].text()));
}

// ZAPISZ(@txt, @hdl, wymus): true when nothing failed.
xb::Value ZAPISZ(xb::Args& a) {
    std::string txt = a[0].is_text() ? a[0].text() : std::string();
    int hdl = a[1].is_number() ? int(a[1].num()) : -999;
    bool ok = zapisz(txt, hdl, a[2].is_logical() && a[2].logical());
    a.set_ref(0, xb::Value(txt));
    a.set_ref(1, xb::Value(hdl));
    return xb::Value(ok);
}

namespace {
const xb::Registrar reg{{
    {"FORMATUJ_KEDU", FORMATUJ_KEDU},
    {"KONWERSJA", KONWERSJA},
    {"ZAPISZ", ZAPISZ},
}};
}  // namespace

}  // namespace viadur
