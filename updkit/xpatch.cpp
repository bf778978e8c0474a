// The updater's INI and text-file readers and its number and text conversions.
//
// Decisions taken here:
// - Lines end with LF, a CR right before it is dropped: files written with CR LF and files with
//   LF alone read alike (with CR LF alone, a file of LF lines came back as one line per 4096-byte
//   block and every INI lookup in it failed without a word).  A lone CR stays part of its line.
// - A line is read whole however many blocks it spans, up to kLongestLine bytes; only a longer
//   one comes back in pieces.
// - XCZYTPARAM compares section headers and keys itself, exactly (the header's first characters
//   upper-cased against the section, the key trimmed and upper-cased); a line without "=" has no
//   key.
// - POR_STR compares the two aligned texts with the operator it is given instead of building an
//   expression from them, so a quote in either text is just a character.  _ASCAN scans with a
//   code block or compares the value it is given; it evaluates no text.
// - NTOC and DZIES2TAB refuse a base below 2 (and NTOC one above 36) and numbers that are not
//   finite with the runtime's argument error: those never end.
// - DZIES2TAB takes whole parts exactly; through the text form a quotient such as 199 / 200
//   shows as 1.00 and gave a wrong digit.
// - STOD takes eight digits; any other text is the empty date.
#include "xpatch.h"

#include <cmath>
#include <string>

#include "kolor.h"
#include "xb/con/console.h"
#include "xb/error.h"
#include "xb/files.h"
#include "xb/stdfn.h"
#include "zastepcz.h"

namespace patch {

namespace {

const std::string kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

[[noreturn]] void arg_error(const char* fn, const std::string& what) {
    throw xb::Error(xb::ErrCode::Arg, "argument error", std::string(fn) + ": " + what);
}

// EMPTY() of a text: blanks, tabs, CR and LF only.
bool blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

}  // namespace

// ---- INI and text files -------------------------------------------------------------------------

std::string _KAT_INI() { return "C:\\HALVORN"; }

std::string CZYTZMSR(std::string_view klucz, std::string_view sekcja, std::string_view plik) {
    std::string name(plik);
    size_t sep = name.find_last_of('\\');
    if (sep != std::string::npos) name.erase(0, sep + 1);
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    std::string file = _KAT_INI() + "\\" + name + ".INI";
    if (!xb::file_exists(file)) return {};
    std::vector<std::string> lines = FILE2ARRAY(file, false);
    if (lines.empty()) return {};
    std::string value;
    XCZYTPARAM(lines, sekcja, klucz, value);
    return value;
}

bool XCZYTPARAM(const std::vector<std::string>& linie, std::string_view sekcja,
                std::string_view parametr, std::string& wartosc) {
    std::string header(sekcja);
    if (header.empty() || header.front() != '[') header.insert(0, "[");
    if (header.back() != ']') header += ']';
    header = xb::upper_ascii(header);

    size_t first = linie.size();
    for (size_t i = 0; i < linie.size(); ++i) {
        const std::string& l = linie[i];
        if (l.size() >= header.size() && xb::upper_ascii(l.substr(0, header.size())) == header) {
            first = i;
            break;
        }
    }
    if (first == linie.size()) return false;
    size_t end = first + 1;
    while (end < linie.size() && (linie[end].empty() || linie[end][0] != '[')) ++end;

    std::string key = xb::upper_ascii(xb::alltrim(parametr));
    for (size_t i = first; i < end; ++i) {
        const std::string& l = linie[i];
        size_t eq = l.find('=');
        if (eq == std::string::npos) continue;
        if (xb::upper_ascii(xb::alltrim(l.substr(0, eq))) != key) continue;
        wartosc = l.substr(l.rfind('=') + 1);
        return true;
    }
    return false;
}

std::string READ_LINE(double& we, std::string& bufor, std::string_view nazwa) {
    if (we == kNotOpened && bufor.empty()) {
        std::string quoted = "\"" + std::string(nazwa) + "\"";
        if (xb::file_exists(nazwa)) {
            int h = xb::f_open(nazwa, xb::FO_READ);
            if (h < 0) {
                warn_lines({"Brak mox`liwos`ci otwarcia pliku:", quoted});
                we = kNoFile;
                bufor.clear();
            } else {
                we = h;
            }
        } else {
            warn_lines({"Na dysku nie znaleziono pliku:", quoted});
            we = kNoFile;
            bufor.clear();
        }
    }
    // Whole lines: read on while the text holds no line end and the file goes on.
    while (we >= 0 && bufor.find('\n') == std::string::npos && bufor.size() < kLongestLine) {
        std::string block = xb::f_read(int(we), kReadBlock);
        if (block.size() < kReadBlock) {
            xb::f_close(int(we));
            we = kAtEnd;
        }
        bufor += block;
    }
    if (bufor.empty()) return {};
    size_t lf = bufor.find('\n');
    std::string line;
    if (lf == std::string::npos || lf > kLongestLine) {
        size_t n = std::min(bufor.size(), kLongestLine);
        line = bufor.substr(0, n);
        bufor.erase(0, n);
    } else {
        line = bufor.substr(0, lf);
        bufor.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return line;
}

std::vector<std::string> FILE2ARRAY(std::string_view nazwa, bool czy_puste) {
    std::vector<std::string> lines;
    double we = kNotOpened;
    std::string bufor;
    for (;;) {
        std::string line = READ_LINE(we, bufor, nazwa);
        if (we < 0 && bufor.empty() && line.empty()) break;
        if (!blank(line) || czy_puste) {
            if (lines.size() >= kMaxFileLines) {
                if (we >= 0) xb::f_close(int(we));
                warn_lines(
                    {"Plik: " + std::string(nazwa), "Ilos`c` linii w pliku przekracza 4096 !"});
                return {};
            }
            lines.push_back(std::move(line));
        }
        if (we < 0 && bufor.empty()) break;
    }
    return lines;
}

// ---- number and text conversions ----------------------------------------------------------------

double CTON(std::string_view ciag, double system) {
    std::string s = xb::alltrim(ciag);
    double value = 0, place = 1;
    while (!s.empty()) {
        size_t pos = kDigits.find(s.back());
        if (pos == std::string::npos || double(pos + 1) > system) return 0;
        value += double(pos) * place;
        s.pop_back();
        place *= system;
    }
    return value;
}

namespace {
int checked_base(double system, int highest, const char* fn) {
    if (!std::isfinite(system) || system < 2 || system >= highest + 1)
        arg_error(fn, "base " + xb::alltrim(xb::str(xb::Value(system, 0))));
    return int(system);
}
}  // namespace

std::string NTOC(double liczba, double system, std::optional<double> ile_znakow) {
    int base = checked_base(system, 36, "NTOC");
    if (!std::isfinite(liczba)) arg_error("NTOC", "number");
    std::string s;
    double n = std::floor(liczba);
    while (n > 0) {
        s.insert(s.begin(), kDigits[size_t(std::fmod(n, base))]);
        n = std::floor(n / base);
    }
    if (ile_znakow && *ile_znakow > double(s.size()))
        s = xb::padl(s, (long long)(*ile_znakow));
    return s;
}

std::string N2BIN(const xb::Value& liczba, double wlk) {
    std::string hex;
    if (liczba.is_number())
        hex = NTOC(liczba.num(), 16, wlk * 2);
    else if (liczba.is_text())
        hex = xb::alltrim(liczba.text());
    else
        arg_error("N2BIN", "not a number or a text");
    std::string out;
    // Pairs from the right; a lone leading digit is the low half of a byte.
    for (size_t end = hex.size(); end > 0;) {
        size_t start = end >= 2 ? end - 2 : 0;
        std::string pair = hex.substr(start, end - start);
        double hi = pair.size() == 2 ? CTON(pair.substr(0, 1), 16) : 0;
        double lo = CTON(pair.substr(pair.size() - 1), 16);
        out.insert(out.begin(), char(int(hi * 16 + lo)));
        end = start;
    }
    if (double(out.size()) < wlk) out.insert(0, size_t(wlk) - out.size(), '\0');
    return out;
}

double BIN2N(std::string_view ciag) {
    double n = 0;
    for (unsigned char c : ciag) n = n * 256 + c;
    return n;
}

std::vector<double> DZIES2TAB(double n_dec, double n_sys) {
    if (!std::isfinite(n_sys) || n_sys < 2) arg_error("DZIES2TAB", "base below 2");
    if (!std::isfinite(n_dec)) arg_error("DZIES2TAB", "number");
    std::vector<double> digits;
    double v = n_dec;
    while (v >= 0) {
        digits.push_back(std::trunc(std::fmod(v, n_sys)));
        v = std::trunc(v / n_sys);
        if (v == 0) break;
    }
    return {digits.rbegin(), digits.rend()};
}

std::string BIC_I2UL(double n) {
    std::string bits;
    for (double d : DZIES2TAB(n, 2)) bits += d != 0 ? '1' : '0';
    if (bits.size() >= 32) return bits;
    return std::string(32 - bits.size(), '0') + bits;
}

xb::Value E_INT(const xb::Value& n) {
    if (!n.is_number()) arg_error("E_INT", "not a number");
    if (!std::isfinite(n.num())) return n;
    std::string text = xb::alltrim(xb::str(n));
    size_t dot = text.find('.');
    if (dot == std::string::npos) return n;
    double whole = xb::val(text.substr(0, dot)).num();
    return xb::Value(whole + 0.0, 0);  // "-0" reads as 0
}

int32_t STOD(const xb::Value& c_data) {
    if (!c_data.is_text() || c_data.text().size() != 8) return 0;
    const std::string& s = c_data.text();
    for (char c : s)
        if (c < '0' || c > '9') return 0;
    return xb::ymd_to_jd(std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)),
                         std::stoi(s.substr(6, 2)));
}

bool POR_STR(std::string_view ciag1, std::string_view ciag2, std::string_view operacja) {
    std::string a = xb::alltrim(ciag1), b = xb::alltrim(ciag2);
    size_t pa = xb::at(".", a), pb = xb::at(".", b);
    if (pa < pb) a.insert(0, pb - pa, ' ');
    if (pa > pb) b.insert(0, pa - pb, ' ');
    std::string op = xb::alltrim(operacja);
    xb::Value x(a), y(b);
    if (op == "=") return xb::equal(x, y);
    if (op == "==") return xb::exact_equal(x, y);
    if (op == "!=" || op == "<>" || op == "#") return !xb::equal(x, y);
    if (op == "<") return xb::compare(x, y, false) < 0;
    if (op == "<=") return xb::compare(x, y, false) <= 0;
    if (op == ">") return xb::compare(x, y, false) > 0;
    if (op == ">=") return xb::compare(x, y, false) >= 0;
    if (op == "$") return xb::contains(a, b);
    arg_error("POR_STR", "operator \"" + op + "\"");
}

namespace {
// ASCAN's match with exact comparison on: texts equal but for trailing blanks, other values of
// one type equal, NIL matches NIL; arrays, blocks and objects never.
bool exact_match(const xb::Value& e, const xb::Value& co) {
    if (e.type() != co.type()) return false;
    switch (e.type()) {
        case xb::Type::Nil: return true;
        case xb::Type::Text: return xb::rtrim(e.text()) == xb::rtrim(co.text());
        case xb::Type::Array:
        case xb::Type::Block:
        case xb::Type::Object: return false;
        default: return xb::compare(e, co, true) == 0;
    }
}
}  // namespace

size_t ASCAN_EXACT(const xb::Value& tablica, const xb::Value& co, long long nstart,
                   long long nile) {
    if (!tablica.is_array()) return 0;
    if (co.is_block()) return xb::ascan(tablica.arr(), co, nstart, nile);
    xb::Value test(xb::con::make_block([&co](std::span<const xb::Value> args) {
        return xb::Value(!args.empty() && exact_match(args[0], co));
    }));
    return xb::ascan(tablica.arr(), test, nstart, nile);
}

size_t _ASCAN(const xb::Value& tablica, const xb::Value& blok) {
    if (!tablica.is_array()) return 0;
    return xb::ascan(tablica.arr(), blok);
}

namespace {
std::optional<double> g_seed;  // set by the first ZOV_RAND of the process
}

double ZOV_RAND(double n_max) {
    if (!g_seed) g_seed = xb::seconds();
    g_seed = std::fmod(*g_seed * 31415621 + 1, 100000000);
    return n_max * (*g_seed / 100000000);
}

// ---- the registered forms -----------------------------------------------------------------------

namespace {

std::vector<std::string> text_lines(const xb::Value& v) {
    std::vector<std::string> out;
    if (v.is_array())
        for (const auto& e : v.arr()->items) out.push_back(e.is_text() ? e.text() : std::string());
    return out;
}

xb::Value lines_value(const std::vector<std::string>& lines) {
    std::vector<xb::Value> items(lines.begin(), lines.end());
    return xb::Value::array(std::move(items));
}

}  // namespace

xb::Value _KAT_INI(xb::Args&) { return xb::Value(_KAT_INI()); }

xb::Value CZYTZMSR(xb::Args& a) {
    return xb::Value(CZYTZMSR(a[0].as_text(), a[1].is_text() ? a[1].text() : "[Default]",
                              a[2].is_text() ? a[2].text() : "FIRMA"));
}

xb::Value XCZYTPARAM(xb::Args& a) {
    std::string value;
    if (!XCZYTPARAM(text_lines(a[0]), a[1].as_text(), a[2].as_text(), value))
        return xb::Value(false);
    a.set_ref(3, xb::Value(value));
    return xb::Value(true);
}

xb::Value READ_LINE(xb::Args& a) {
    double we = a[0].is_number() ? a[0].num() : kNotOpened;
    std::string bufor = a[1].as_text();
    std::string line;
    if (we != kNotOpened || !bufor.empty() || script_may_reach(a[2], Reach::Read, "READ_LINE"))
        line = READ_LINE(we, bufor, a[2].as_text());
    a.set_ref(0, xb::Value(we, 0));
    a.set_ref(1, xb::Value(bufor));
    return xb::Value(line);
}

xb::Value FILE2ARRAY(xb::Args& a) {
    if (!script_may_reach(a[0], Reach::Read, "FILE2ARRAY")) return xb::Value::array();
    return lines_value(FILE2ARRAY(a[0].as_text(), a[1].is_logical() && a[1].logical()));
}

xb::Value CTON(xb::Args& a) { return xb::Value(CTON(a.text(0), a.num(1)), 0); }

xb::Value NTOC(xb::Args& a) {
    std::optional<double> width;
    if (a[2].is_number()) width = a[2].num();
    return xb::Value(NTOC(a.num(0), a.num(1), width));
}

xb::Value N2BIN(xb::Args& a) { return xb::Value(N2BIN(a[0], a[1].as_num(0))); }

xb::Value BIN2N(xb::Args& a) { return xb::Value(BIN2N(a.text(0)), 0); }

xb::Value DZIES2TAB(xb::Args& a) {
    std::vector<xb::Value> items;
    for (double d : DZIES2TAB(a.num(0), a.num(1))) items.emplace_back(d, 0);
    return xb::Value::array(std::move(items));
}

xb::Value BIC_I2UL(xb::Args& a) { return xb::Value(BIC_I2UL(a.num(0))); }

xb::Value E_INT(xb::Args& a) { return E_INT(a[0]); }

xb::Value STOD(xb::Args& a) { return xb::Value::date(STOD(a[0])); }

xb::Value POR_STR(xb::Args& a) {
    return xb::Value(POR_STR(a.text(0), a.text(1), a.text(2)));
}

xb::Value ASCAN_EXACT(xb::Args& a) {
    return xb::Value(double(ASCAN_EXACT(a[0], a[1], a.int_or(2, 1), a.int_or(3, -1))), 0);
}

xb::Value _ASCAN(xb::Args& a) { return xb::Value(double(_ASCAN(a[0], a[1])), 0); }

xb::Value ZOV_RAND(xb::Args& a) { return xb::Value(ZOV_RAND(a.num(0)), xb::set_decimals()); }

void register_xpatch_file_functions();  // xpatch_files.cpp

void register_xpatch_functions() {
    xb::register_functions({
        {"_KAT_INI", _KAT_INI},
        {"CZYTZMSR", CZYTZMSR},
        {"XCZYTPARAM", XCZYTPARAM},
        {"READ_LINE", READ_LINE},
        {"FILE2ARRAY", FILE2ARRAY},
        {"CTON", CTON},
        {"NTOC", NTOC},
        {"N2BIN", N2BIN},
        {"BIN2N", BIN2N},
        {"DZIES2TAB", DZIES2TAB},
        {"BIC_I2UL", BIC_I2UL},
        {"E_INT", E_INT},
        {"STOD", STOD},
        {"POR_STR", POR_STR},
        {"ASCAN_EXACT", ASCAN_EXACT},
        {"_ASCAN", _ASCAN},
        {"ZOV_RAND", ZOV_RAND},
    });
    register_xpatch_file_functions();
}

}  // namespace patch
