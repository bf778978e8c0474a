// Declaration identifier and replacing old output files (see funkcje_dekl.h).
//
// Output files of the forms, always in this order: the XML files "DRA", "RCA", "RSA", "RPA",
// "RZA", "ZWUA", "ZIUA", "ZUA", "ZZA" (".XML" in kdu_dir) and the transfer file kdu_file of the
// text writer.  A form counts as chosen when its symbol is an element of the chosen forms
// exactly (same length); a file name that is not given counts as no file.
//
// Decisions:
//  - DAJ_NUMER keeps the user in the entry while it holds 0: the insurer numbers declarations
//    from 01, and a declaration 00 would be refused after it was sent; Esc keeps the previous
//    identifier as before;
//  - USUN_DEKL only asks, and hands the writers the files the user agreed to replace
//    (take_agreed_replacements): they replace each old file by its new one, and remove those of
//    forms that end without a new one, when the run has completed
//    (viadur/kedu_common/kedu_pliki.h), so that a run stopped at any point (Esc at a later
//    question, a full disk, a kill, a second station) leaves the old files; Esc at the question
//    (which the suite's question answers with its default, yes) says no without the hint, and
//    the driver tells that the run was given up;
//  - a chosen form's old file that is read-only cannot be replaced: it is named in a message and
//    the run stops before anything is written;
//  - the folder and the transfer file's name are shown as they are on disk (case kept, the
//    folder's own separators), not in capitals;
//  - a report name of odd length makes the half-width a fraction: the window takes the whole
//    columns that cover it (its left edge rounded down, its right edge up) and the prompt the
//    column rounded down.
#include "fields/funkcje_dekl.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "fields/funkcje_pom.h"
#include "kedu_common/kedu_pliki.h"
#include "sources/dane_ub.h"
#include "xb/con/console.h"
#include "xb/con/get.h"
#include "xb/files.h"
#include "xb/path.h"

namespace viadur {

using namespace fx;

namespace {

// The identifier as the entry shows it: a whole number of two digits at most.
constexpr int kEsc = 27;

int year_of(const xb::Value& month) {
    return int(by_name("_ROK", {month}).as_num(0));
}
int month_of(const xb::Value& month) {
    return int(by_name("_MIESIAC", {month}).as_num(0));
}

std::string zero_padded(long v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*ld", width, v);
    return buf;
}

// The entry of the identifier; kedu_ident gets the number unless the entry ends with Esc.
void ask_identifier(const xb::Value& rap, bool czy_roczna) {
    std::string suffix = rap.is_text() ? " " + rap.text() : std::string();
    double w = double(suffix.size()) / 2;
    int left = int(std::floor(23 - w)), right = int(std::ceil(57 + w));
    int prompt_col = int(std::floor(25 - w));
    xb::Value saved = by_name("K_SET_ZESTAW", {xb::Value(38)});
    xb::Value okno =
        by_name("_ROZWIN", {xb::Value(-2), xb::Value(12), xb::Value(left), xb::Value(15),
                            xb::Value(right), xb::Value("Wprowadz`"), xb::Value(38)});
    by_name("K_NORM", {});
    std::string label =
        by_name("_P", {xb::Value("Identyfikator raportu" + suffix + ":")}).as_text();
    xb::con::say(14, prompt_col, xb::Value(label));
    int input_col = prompt_col + int(label.size()) + 1;

    const xb::Value* current = xb::find_var("kedu_ident");
    double ident = current && current->is_number() ? current->num() : 1;
    xb::Value kedu_mies = var_or_nil("kedu_mies");
    std::string period = zero_padded(year_of(kedu_mies), 4);
    if (!czy_roczna) period = zero_padded(month_of(kedu_mies), 2) + period;
    std::string bold = by_name("K_BOLD", {xb::Value(0)}).as_text();
    xb::con::say(14, input_col + 2, xb::Value(period), {}, bold);

    xb::con::GetList gets;
    gets.push_back(std::make_shared<xb::con::Get>(
        14, input_col, "kedu_ident", [&ident] { return xb::Value(ident, 0); },
        [&ident](const xb::Value& v) { ident = v.is_number() ? v.num() : 0; }, "99"));
    gets.back()->valid = [](xb::con::Get& g) {
        if (g.var_get().as_num(0) >= 1) return true;
        by_name("KOM3", {xb::Value("Identyfikator raportu musi byc` wie`kszy od zera !")});
        return false;
    };
    int cursor = xb::con::set_cursor(1);
    xb::con::read_modal(gets);
    xb::con::set_cursor(cursor);
    if (xb::con::last_key() != kEsc) xb::set_var("kedu_ident", xb::Value(ident, 0));
    by_name("ZWIN", {okno});
    by_name("K_SET_ZESTAW", {saved});
}

// ---- USUN_DEKL
// -----------------------------------------------------------------------------------

const char* const kForms[9] = {"DRA", "RCA", "RSA", "RPA", "RZA", "ZWUA", "ZIUA", "ZUA", "ZZA"};

bool chosen(const xb::Value& wybor, const char* symbol) {
    if (!wybor.is_array()) return false;
    for (const auto& v : wybor.arr()->items)
        if (v.is_text() && v.text() == symbol) return true;
    return false;
}

// What the last USUN_DEKL listed and the user agreed to replace.
std::vector<std::string> g_agreed;

bool exists(const xb::Value& name) {
    return name.is_text() && !trim(name.text()).empty() && xb::file_exists(name.text());
}

xb::Value lines_of(const std::vector<std::string>& lines) {
    std::vector<xb::Value> items;
    for (const auto& l : lines) items.emplace_back(l);
    return xb::Value::array(std::move(items));
}

// A file that may not be replaced: read-only.
bool read_only(const xb::Value& name) {
    const auto attrs = xb::file_attributes(trim(name.text()));
    return attrs && attrs->find('R') != std::string::npos;
}

}  // namespace

// ---- the output folder -------------------------------------------------------------------------

namespace {

std::string text_var(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_text() ? v->text() : std::string();
}

std::string without_trailing_slash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::string kedu_output_dir() {
    std::string d = trim(text_var("kdu_dir"));
    const bool absolute =
        !d.empty() && (d[0] == '\\' || d[0] == '/' || (d.size() > 1 && d[1] == ':'));
    if (d.empty() || absolute) return d;
    std::string inst = trim(text_var("_path_inst"));
    if (inst.empty()) return d;
    if (inst.back() != '\\' && inst.back() != '/') inst += '\\';
    return inst + d;
}

std::string kedu_output_path(const std::string& name) {
    const std::string dir = kedu_output_dir();
    if (dir.empty()) return name;
    const char last = dir.back();
    return dir + (last == '\\' || last == '/' ? "" : "\\") + name;
}

std::string shown_output_dir() {
    const std::string dir = kedu_output_dir();
    std::error_code ec;
    const std::string host =
        dir.empty() ? std::filesystem::current_path(ec).string() : xb::host_path(dir);
    return without_trailing_slash(xb::shown_path(host));
}

std::string shown_file_path(const std::string& dos_path) {
    return without_trailing_slash(xb::shown_path(xb::host_path(trim(dos_path))));
}

std::string shown_file_path(const std::string& dos_path, size_t width) {
    const std::string whole = shown_file_path(dos_path);
    if (whole.size() <= width || width < 4) return whole;
    size_t from = whole.size() - (width - 3);
    const size_t sep = whole.find('/', from);
    if (sep != std::string::npos && sep + 1 < whole.size()) {
        from = sep;
    } else {
        // No separator within: the name cut between its characters, not inside one.
        while (from < whole.size() && (static_cast<unsigned char>(whole[from]) & 0xC0) == 0x80)
            ++from;
    }
    return "..." + whole.substr(from);
}

xb::Value daj_numer(const xb::Value& czy_wprowadzanie, const xb::Value& rap,
                    const xb::Value& czy_roczna, const xb::Value& czesc) {
    if (czy_wprowadzanie.is_logical() && czy_wprowadzanie.logical())
        ask_identifier(rap, czy_roczna.is_logical() && czy_roczna.logical());
    double form = czesc.is_number() && czesc.num() >= 0 && czesc.num() <= 2 ? czesc.num() : 0;
    xb::Value ident = var_or_nil("kedu_ident");
    if (form == 0) return ident;
    if (form == 1) {
        // STRTRAN(PADL(LTRIM(STR(kedu_ident)), 2), " ", "0")
        std::string s = ident.is_number() ? trim(xb::str_number(ident)) : std::string();
        if (s.size() < 2) s.insert(0, 2 - s.size(), ' ');
        s.resize(2);
        for (char& c : s)
            if (c == ' ') c = '0';
        return xb::Value(s);
    }
    xb::Value kedu_mies = var_or_nil("kedu_mies");
    return xb::Value(zero_padded(year_of(kedu_mies), 4) + "-" +
                     zero_padded(month_of(kedu_mies), 2));
}

// DAJ_NUMER(czy_wprowadzanie, _rap, czy_roczna, czesc): asks for the declaration identifier when
// czy_wprowadzanie is .T. and gives it: czesc 0 (or anything but 0 to 2) the number, 1 two digits
// ("07"), 2 (or a fraction) the settlement's year and month ("2019-01").
xb::Value DAJ_NUMER(xb::Args& a) {
    return daj_numer(a[0], a[1], a[2], a[3]);
}

// NUMER_STRONY(): 1.
xb::Value NUMER_STRONY(xb::Args&) {
    return xb::Value(1);
}

std::vector<std::string> take_agreed_replacements() {
    std::vector<std::string> out;
    out.swap(g_agreed);
    return out;
}

// USUN_DEKL(_wybor, write_file, plik_dra, plik_rca, plik_rsa, plik_rpa, plik_rza, plik_zwua,
// plik_ziua, plik_zua, plik_zza): lists the output files of the chosen forms that exist already,
// each followed by the documents a run wrote beside it under a name of its own ("DRA_1.XML":
// kedu_pliki.h, own_outputs), and asks whether to replace them; .T. when nothing has to be replaced
// or the user agreed (the writers replace them when the run has completed), .F. when the user
// declined or left the question with Esc (nothing changed), or an old file is read-only.
xb::Value USUN_DEKL(xb::Args& a) {
    KeepSelected keep;
    g_agreed.clear();
    bool xml = logical_var("kdu_xml", true);
    const xb::Value& wybor = a[0];
    const xb::Value& write_file = a[1];
    // Each form's file, and after it the documents a run wrote beside it under a name of its
    // own (own_outputs: "DRA_1.XML"), which are that form's files as well.
    bool jest[9], f[9];
    std::vector<std::string> own[9];
    for (int i = 0; i < 9; ++i) {
        jest[i] = chosen(wybor, kForms[i]);
        if (jest[i] && (xml || i == 0)) own[i] = own_outputs(std::string(kForms[i]) + ".XML");
        f[i] = exists(a[size_t(2 + i)]) || !own[i].empty();
    }
    const std::string transfer_name = trim(var_or_nil("kdu_file").as_text());
    const std::vector<std::string> transfer_own =
        xml || transfer_name.empty() ? std::vector<std::string>{} : own_outputs(transfer_name);
    bool transfer = exists(write_file) || !transfer_own.empty();
    bool dra = jest[0] && f[0];

    bool any = false;
    for (int i = 0; i < 9; ++i) any = any || (jest[i] && f[i]);
    if (xml ? !any : !(transfer || dra)) return xb::Value(true);

    std::vector<std::string> names;
    std::vector<xb::Value> listed;  // the files as paths, for the read-only check
    auto list = [&](const std::string& name, const xb::Value& path, bool there,
                    const std::vector<std::string>& beside) {
        if (there) {
            names.push_back(name);
            listed.push_back(path);
        }
        for (const auto& o : beside) {
            names.push_back(o);
            listed.emplace_back(kedu_output_path(o));
        }
    };
    if (xml) {
        for (int i = 0; i < 9; ++i)
            if (jest[i] && f[i])
                list(std::string(kForms[i]) + ".XML", a[size_t(2 + i)], exists(a[size_t(2 + i)]),
                     own[i]);
    } else {
        if (transfer) list(transfer_name, write_file, exists(write_file), transfer_own);
        if (dra) list("DRA.XML", a[2], exists(a[2]), own[0]);
    }
    const bool more = names.size() > 1;
    std::vector<std::string> lines{
        "W kartotece " + (kedu_output_dir().empty() ? "" : shown_output_dir()),
        more ? "istnieja` pliki o nazwach:" : "istnieje plik o nazwie"};
    lines.insert(lines.end(), names.begin(), names.end());
    xb::Value yes = by_name("DECYZJA", {xb::Value(true),
                                        xb::Value(more ? "Czy zasta`pic` istnieja`ce pliki ?"
                                                       : "Czy zasta`pic` istnieja`cy plik ?"),
                                        xb::Value(), xb::Value(), lines_of(lines)});
    if (xb::con::last_key() == kEsc) return xb::Value(false);
    if (!(yes.is_logical() && yes.logical())) {
        // The XML files' names are the forms' own: only their folder can be changed there.
        by_name("KOM3", {xb::Value(xml ? "Zmien` katalog dla pliko`w XML w edycji parametro`w programu."
                                       : "Zmien` nazwe` pliku w edycji parametro`w programu.")});
        return xb::Value(false);
    }
    std::vector<std::string> locked;
    for (const xb::Value& name : listed)
        if (read_only(name)) locked.push_back(shown_file_path(name.text()));
    if (locked.empty()) {
        g_agreed = names;
        return xb::Value(true);
    }
    locked.insert(locked.begin(), "Nie mox`na zasta`pic` pliku tylko do odczytu:");
    locked.push_back("Generowanie przerwano.");
    by_name("KOM3", {lines_of(locked)});
    return xb::Value(false);
}

namespace {
const xb::Registrar reg{{
    {"DAJ_NUMER", DAJ_NUMER},
    {"USUN_DEKL", USUN_DEKL},
    {"NUMER_STRONY", NUMER_STRONY},
}};
}  // namespace

}  // namespace viadur
