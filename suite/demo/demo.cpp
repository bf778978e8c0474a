#include "demo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "xb/codepage.h"
#include "xb/error.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "xcompany/identifiers.h"
#include "xpayroll/packed.h"
#include "xzovant/months.h"
#include "xzovant/xzovant.h"

namespace suite {

namespace fs = std::filesystem;

// ---- identifiers ------------------------------------------------------------------------------

std::string pesel_for(int year, int month, int day, int serial, bool female) {
    int m = month + (year >= 2000 ? 20 : 0);
    char buf[16];
    int s = serial % 1000;
    int sex = (serial / 1000) % 5 * 2 + (female ? 0 : 1);
    std::snprintf(buf, sizeof buf, "%02d%02d%02d%03d%d", year % 100, m, day, s, sex);
    std::string d = buf;
    static const int w[] = {1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
    d += char('0' + (10 - weighted_sum(d, w, 10) % 10) % 10);
    return d;
}

namespace {

// A NIP with a valid check digit from a 9-digit stem (a stem whose check would be 10 moves on).
std::string nip_for(long stem) {
    static const int w[] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
    for (;; ++stem) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%09ld", stem % 1000000000L);
        std::string d = buf;
        int c = weighted_sum(d, w, 9) % 11;
        if (c == 10) continue;
        d += char('0' + c);
        return d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6, 2) + "-" + d.substr(8, 2);
    }
}

std::string regon_for(long stem) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08ld", stem % 100000000L);
    std::string d = buf;
    static const int w[] = {8, 9, 2, 3, 4, 5, 6, 7};
    d += char('0' + weighted_sum(d, w, 8) % 11 % 10);
    return d;
}

// ---- writing tables -----------------------------------------------------------------------------

using Row = std::map<std::string, xb::Value>;

// The demo's data coding: the suite's Polish coding.  Texts are written in it and every table
// carries its mark, so that other programs read the tables with it.
constexpr xb::cp::CodePage kDemoCoding = xb::cp::CodePage::Mazovia;

// A text of the program's "a`" form in the data's coding.
xb::Value pl(const std::string& s) {
    return xb::Value(xb::cp::backtick_to(s, kDemoCoding));
}

xb::Value day(int y, int m, int d) { return xb::Value::date(xb::ymd_to_jd(y, m, d)); }

std::string dir_of(const TableDef& t, const std::map<std::string, std::string>& dirs) {
    auto it = dirs.find(t.dir);
    return it == dirs.end() ? std::string() : it->second;
}

// key: when not empty, a row whose key field equals that of a record already in the table
// fills that record's empty fields instead of adding a record.
void write_table(const std::string& name, const std::vector<Row>& rows,
                 const std::map<std::string, std::string>& dirs, bool append = false,
                 const std::string& key = "") {
    const TableDef* t = find_table(name);
    if (!t) throw xb::Error(xb::ErrCode::NoTable, "unknown table", name);
    std::vector<xb::FieldSpec> specs;
    for (const auto& f : t->fields) specs.push_back(xb::FieldSpec{f.name, f.type, f.len, f.dec});
    std::string path = dir_of(*t, dirs) + t->name + ".DBF";
    if (!append || !fs::exists(path)) xb::create_table(path, specs, xb::codepage_mark(kDemoCoding));
    xb::AreaGuard guard;
    xb::UseOptions o;
    o.alias = "demo_tmp";
    o.shared = false;
    o.new_area = true;
    o.orders = std::vector<xb::OrderDef>{};
    if (!xb::use_table(path, o)) throw xb::Error(xb::ErrCode::Open, "cannot open", path);
    xb::WorkArea& w = xb::current_area();
    for (const auto& r : rows) {
        bool found = false;
        if (!key.empty() && r.count(key)) {
            const std::string want = xb::alltrim(r.at(key).as_text());
            for (w.go_top(); !w.eof() && !found; w.skip(1))
                found = xb::alltrim(w.get(key).as_text()) == want;
            if (found) w.skip(-1);
        }
        if (!found) w.append_blank();
        for (const auto& [field, value] : r)
            if (!found || w.get(field).empty()) w.put(field, value);
    }
    w.commit();
    xb::close_area();
}

struct Person {
    const char* nazwisko;
    const char* imie;
    bool female;
    int by, bm, bd;     // birth
    int zy, zm, zd;     // employment
    int wy, wm, wd;     // dismissal (0 when employed)
    const char* ppk;    // PPK status letter
    const char* ulica;
    const char* miasto;
    const char* kod;
    double placa;       // monthly salary
};

// The hand-made dozen: Polish letters in names and towns, one dismissed, PPK states of each kind.
const Person kPeople[] = {
    {"Kowalski", "Jan", false, 1975, 3, 14, 2015, 1, 1, 0, 0, 0, "W", "Kwiatowa", "Warszawa", "02-495", 6800},
    {"Nowak", "Anna", true, 1982, 11, 2, 2016, 4, 1, 0, 0, 0, "W", "L`a`kowa", "Warszawa", "02-495", 7200},
    {"Wis`niewski", "Piotr", false, 1990, 6, 30, 2019, 9, 1, 0, 0, 0, "R", "Ogrodowa", "Pruszko`w", "05-800", 5400},
    {"Wo`jcik", "Katarzyna", true, 1988, 1, 21, 2020, 2, 15, 0, 0, 0, "A", "Sl`oneczna", "Piaseczno", "05-500", 6100},
    {"Kowalczyk", "Tomasz", false, 1969, 8, 9, 2010, 6, 1, 0, 0, 0, " ", "Polna", "Warszawa", "03-982", 8900},
    {"Kamin`ski", "Marek", false, 2001, 5, 5, 2023, 10, 2, 0, 0, 0, "Z", "Les`na", "Za`bki", "05-091", 4300},
    {"Lewandowska", "Mal`gorzata", true, 1979, 12, 24, 2012, 3, 1, 0, 0, 0, "W", "Szkolna", "Warszawa", "01-234", 7700},
    {"Zielin`ski", "Pawel`", false, 1985, 4, 17, 2018, 1, 2, 2026, 5, 31, "W", "Kro`tka", "Legionowo", "05-120", 5900},
    {"Szyman`ska", "Agnieszka", true, 1993, 9, 3, 2021, 7, 1, 0, 0, 0, "W", "Dl`uga", "Otwock", "05-400", 5600},
    {"Woz`niak", "Krzysztof", false, 1972, 2, 28, 2011, 11, 1, 0, 0, 0, "R", "Brzozowa", "Warszawa", "04-123", 9400},
    {"Da`browska", "Elx`bieta", true, 1966, 7, 19, 2005, 5, 1, 0, 0, 0, " ", "Lipowa", "Marki", "05-270", 6300},
    {"Kozl`owski", "Michal`", false, 1998, 10, 11, 2024, 2, 1, 0, 0, 0, "Z", "Akacjowa", "Warszawa", "02-777", 4800},
};

// The company's accident-insurance rate, in per cent (the payer-level datum "&W1").
constexpr double kAccidentRate = 1.67;

// Payroll items: code (class letter first), short name, name.  The classes "!" and '"' hold the
// items the zero-data parameters choose from.
struct Item {
    const char* kod;
    const char* skrot;
    const char* nazwa;
    double share;  // of the salary, for the demo's archive
    // A payer's contribution: the month's value of the base item `of` times `rate` per `per`,
    // rounded to the grosz (as the payroll computes it; share is then 0).
    const char* of = nullptr;
    double rate = 0, per = 1;
};
const Item kItems[] = {
    {"A1", "Zasadnicze", "Wynagrodzenie zasadnicze", 1.0},
    {"A2", "Premia", "Premia regulaminowa", 0.1},
    {"B1", "Podst.spol`", "Podstawa skl`adek spol`ecznych", 1.1},
    {"B2", "Podst.zdr", "Podstawa skl`adki zdrowotnej", 0.96},
    // The insured person's pension share: 9.76 % of the month's base, the same as the payer's.
    {"C1", "Emer.prac", "Skl`adka emerytalna pracownika", 0, "B1", 0.0976},
    // Disability 1.5 % and sickness 2.45 % of the base (1.1 times the salary), health 9 % of
    // its base (0.96 times the salary).
    {"C2", "Rent.prac", "Skl`adka rentowa pracownika", 0.0165},
    {"C3", "Chor.prac", "Skl`adka chorobowa", 0.02695},
    {"C4", "Zdrowotna", "Skl`adka zdrowotna", 0.0864},
    // The payer's shares of the pension (9.76 %), disability (6.5 %) and accident (the
    // company's rate, 1.67 %) contributions, from the month's base.
    {"D1", "Emer.pracod", "Skl`adka emerytalna pl`atnika", 0, "B1", 0.0976},
    {"D2", "Rent.pracod", "Skl`adka rentowa pl`atnika", 0, "B1", 0.065},
    {"D3", "Wyp.pracod", "Skl`adka wypadkowa pl`atnika", 0, "B1", kAccidentRate, 100},
    {"P1", "PPK prac.", "Wpl`ata podstawowa PPK pracownika", 0.022},
    {"P2", "PPK pracod", "Wpl`ata podstawowa PPK pracodawcy", 0.0165},
    {"!`", "Zero RCA", "Zerowe dane RCA", 0},
    {"!l", "Zero RZA", "Zerowe dane RZA", 0},
    {"\"1", "Zero RSA", "Zerowe dane RSA", 0},
};

std::string pad(const std::string& s, size_t n) {
    std::string r = s.substr(0, n);
    r.append(n - r.size(), ' ');
    return r;
}

std::string emp_no(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%5d", i % 100000);
    return buf;
}

std::vector<std::pair<int, void (*)(const DemoContext&)>>& demo_parts() {
    static std::vector<std::pair<int, void (*)(const DemoContext&)>> parts;
    return parts;
}

std::map<std::string, std::string> dirs_of(const DemoContext& c) {
    return {{"_path_inst", c.inst}, {"_path_firma", c.firma}, {"_path_plac", c.firma},
            {"_path_kadr", c.firma}, {"", c.firma}};
}

}  // namespace

DemoPart::DemoPart(int order, void (*write)(const DemoContext&)) {
    demo_parts().emplace_back(order, write);
}

void DemoContext::write(const std::string& table, const std::vector<Row>& rows) const {
    write_table(table, rows, dirs_of(*this));
}
void DemoContext::append(const std::string& table, const std::vector<Row>& rows) const {
    write_table(table, rows, dirs_of(*this), true);
}
void DemoContext::merge(const std::string& table, const std::string& key,
                        const std::vector<Row>& rows) const {
    write_table(table, rows, dirs_of(*this), true, key);
}
xb::Value DemoContext::pl(const std::string& text) { return suite::pl(text); }
xb::Value DemoContext::day(int y, int m, int d) { return suite::day(y, m, d); }
Row DemoContext::period(char code, const std::string& name, int rok_p, int mies_p, int rok_k, int mies_k) {
    return Row{{"kod_okr", xb::Value(std::string{char(28), code})}, {"nazwa_okr", suite::pl(name)},
               {"rok_p", xb::Value(rok_p)}, {"mies_p", xb::Value(mies_p)},
               {"rok_k", xb::Value(rok_k)}, {"mies_k", xb::Value(mies_k)}};
}

bool demo_is_current(const std::string& dir) {
    std::ifstream in(fs::path(dir) / "DEMO.VER");
    int v = 0;
    return is_installation(dir) && (in >> v) && v == kDemoVersion;
}

bool is_installation(const std::string& dir) {
    return fs::exists(fs::path(dir) / "PRZEDS.DBF");
}

void set_installation_paths(const std::string& dir) {
    std::string d = dir;
    if (!d.empty() && d.back() != '/') d += '/';
    xb::declare_public("_path_inst", xb::Value(d));
    xb::declare_public("_path_firma", xb::Value(d + "FIRMA01/"));
    xb::declare_public("_path_plac", xb::Value(d + "FIRMA01/"));
    xb::declare_public("_path_kadr", xb::Value(d + "FIRMA01/"));
    xb::declare_public("_path_spec", xb::Value(d + "SPECJALNE/"));
}

std::string user_demo_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.local/share";
    }
    return base + "/viadur/demo";
}

namespace {

bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code e1, e2;
    fs::path ca = fs::weakly_canonical(a, e1), cb = fs::weakly_canonical(b, e2);
    return !e1 && !e2 && ca == cb;
}

// Decisions: the demo maker never writes over anything: its tables would replace a company's
// own ones without a word.  It writes into a folder that does not exist or is empty, and into
// the program's own demo folder when that holds a demo made before (which it renews); anything
// else is refused before the first file is written.
void check_demo_folder(const std::string& dir) {
    auto refuse = [&](const std::string& why) {
        throw xb::Error(xb::ErrCode::Create, "create error",
                        dir + ": " + why + "; the demo installation is made only in a folder that does "
                                            "not exist or is empty (nothing was written)")
            .with_filename(dir);
    };
    if (dir.empty()) refuse("no folder given");
    std::error_code ec;
    fs::file_status st = fs::status(dir, ec);
    if (st.type() == fs::file_type::not_found) return;
    if (ec) refuse(ec.message());
    if (!fs::is_directory(st)) refuse("not a folder");
    bool empty = fs::is_empty(dir, ec);
    if (!ec && empty) return;
    if (same_folder(dir, user_demo_dir()) && fs::is_regular_file(fs::path(dir) / "DEMO.VER", ec)) return;
    if (is_installation(dir)) refuse("the folder holds an installation");
    refuse("the folder is not empty");
}

}  // namespace

void create_demo_installation(const std::string& dir, const DemoOptions& opt) {
    check_demo_folder(dir);
    std::string inst = dir;
    if (!inst.empty() && inst.back() != '/') inst += '/';
    std::string firma = inst + "FIRMA01/";
    fs::create_directories(firma);
    fs::create_directories(inst + "SPECJALNE");
    fs::create_directories(inst + "MENU");
    std::map<std::string, std::string> dirs{{"_path_inst", inst},
                                            {"_path_firma", firma},
                                            {"_path_plac", firma},
                                            {"_path_kadr", firma},
                                            {"", firma}};
    int32_t today = opt.today ? opt.today : xb::today_jd();
    int ty, tm, td;
    xb::jd_to_ymd(today, ty, tm, td);
    int32_t closed = last_of_month(add_months(first_of_month(today), -1));

    const std::string firm = "    1";
    write_table("PRZEDS",
                {{{"przeds", xb::Value(firm)},
                  {"skrot", xb::Value("HALDOM")},
                  {"nazwa", pl("Przedsie`biorstwo Usl`ugowe HALDOM Sp. z o.o.")},
                  {"nazwa_skr", pl("HALDOM Sp. z o.o.")},
                  {"ulica", pl("Marszal`kowska")},
                  {"nr_d", xb::Value("102")},
                  {"nr_m", xb::Value("14")},
                  {"kod", xb::Value("00-017")},
                  {"miasto", xb::Value("Warszawa")},
                  {"poczta", xb::Value("Warszawa")},
                  {"nip", xb::Value(nip_for(525100001))},
                  {"regon", xb::Value(regon_for(14052301))},
                  {"konto1", xb::Value("61109010140000071219812874")},
                  {"data_o1", day(2010, 1, 4)},
                  {"data_z1", day(2022, 6, 30)},
                  {"konto2", xb::Value("27114020040000300201355387")},
                  {"data_o2", day(2022, 7, 1)},
                  {"dekl", xb::Value("P")},
                  {"data_rozp", day(2005, 5, 1)}}},
                dirs);
    write_table("ZAKLAD",
                {{{"przeds", xb::Value(firm)}, {"zaklad", xb::Value("  1")},
                  {"skrot", xb::Value("CENTRALA")}, {"nazwa", pl("Centrala - Warszawa")},
                  {"ulica", pl("Marszal`kowska")}, {"nr_d", xb::Value("102")},
                  {"kod", xb::Value("00-017")}, {"miasto", xb::Value("Warszawa")},
                  {"poczta", xb::Value("Warszawa")}, {"data_lobj", day(2005, 5, 1)}},
                 {{"przeds", xb::Value(firm)}, {"zaklad", xb::Value("  2")},
                  {"skrot", xb::Value("PIASECZNO")}, {"nazwa", pl("Oddzial` Piaseczno")},
                  {"ulica", pl("Pul`awska")}, {"nr_d", xb::Value("21")},
                  {"kod", xb::Value("05-500")}, {"miasto", xb::Value("Piaseczno")},
                  {"poczta", xb::Value("Piaseczno")}, {"data_lobj", day(2015, 3, 1)}},
                 {{"przeds", xb::Value(firm)}, {"zaklad", xb::Value("  3")},
                  {"skrot", xb::Value("RADOM")}, {"nazwa", pl("Oddzial` Radom (zamknie`ty)")},
                  {"ulica", pl("X`eromskiego")}, {"nr_d", xb::Value("5")},
                  {"kod", xb::Value("26-600")}, {"miasto", xb::Value("Radom")},
                  {"poczta", xb::Value("Radom")}, {"data_lobj", day(2012, 1, 1)},
                  {"data_lzak", day(2021, 12, 31)}}},
                dirs);
    write_table("PODATNIK",
                {{{"podatnik", xb::Value("    1")}, {"nazwa", pl("HALDOM Sp. z o.o.")},
                  {"nip", xb::Value(nip_for(525100001))}, {"regon", xb::Value(regon_for(14052301))}}},
                dirs);
    write_table("WLASNOSC",
                {{{"przeds", xb::Value(firm)}, {"rok", xb::Value(ty)}, {"wybrany", xb::Value(1)},
                  {"podatnik", xb::Value("    1")}}},
                dirs);

    // Employees.
    std::vector<Row> main, main2, archiw;
    int n = opt.employees > 0 ? opt.employees : 12;
    int mv_closed = month_value_of_date(closed);
    for (int i = 0; i < n; ++i) {
        const Person& p = kPeople[i % 12];
        int gen = i / 12;  // generated copies get other numbers, names and identifiers
        std::string nr = emp_no(i + 1);
        std::string nazwisko = p.nazwisko;
        if (gen) nazwisko += "-" + std::to_string(gen);
        int by = p.by - (gen % 20);
        bool dismissed = p.wy != 0;
        Row m{{"nr_prac", xb::Value(nr)},
              {"nazwisko", pl(nazwisko)},
              {"imie", pl(p.imie)},
              {"status", xb::Value(dismissed ? 0 : 1)},
              {"data_zatr", day(p.zy, p.zm, p.zd)},
              {"data_ur", day(by, p.bm, p.bd)},
              {"ppk", xb::Value(std::string(p.ppk))},
              {"sl_dzial", xb::Value(i % 3 == 0 ? "D01" : "D02")},
              {"sl_stanow", xb::Value(i % 2 == 0 ? "S01" : "S02")}};
        if (dismissed) m["data_zwol"] = day(p.wy, p.wm, p.wd);
        if (p.ppk[0] == 'W' || p.ppk[0] == 'R' || p.ppk[0] == 'A')
            m["data_z_ppk"] = day(std::max(p.zy, 2019), 10, 1);
        if (p.ppk[0] == 'R') m["data_r_ppk"] = day(2024, 3, 15);
        main.push_back(std::move(m));
        main2.push_back({{"nr_prac", xb::Value(nr)},
                         {"nr_pesel", xb::Value(pesel_for(by, p.bm, p.bd, 100 + i, p.female))},
                         {"nr_nip", xb::Value(nip_for(700000000L + 7919L * i))},
                         {"kraj_kod", xb::Value("PL")},
                         {"data_ur", day(by, p.bm, p.bd)},
                         {"plec", xb::Value(p.female ? "K" : "M")},
                         {"ulica", pl(p.ulica)},
                         {"nr_domu", xb::Value(std::to_string(3 + i % 40))},
                         {"nr_mieszk", xb::Value(i % 2 ? std::to_string(1 + i % 60) : "")},
                         {"kod", xb::Value(p.kod)},
                         {"poczta", pl(p.miasto)},
                         {"miasto", pl(p.miasto)},
                         {"gus_gminy", xb::Value("1465011")},
                         {"dowod", xb::Value("AB" + std::to_string(1000000 + 137 * i).substr(0, 7))},
                         {"paszport", xb::Value(i % 4 == 0 ? "EP" + std::to_string(3000000 + i) : "")}});
        // Archive: the current month and 24 closed months of each item.
        // The employee at place 11 has no insurance title: the payroll computes no contribution
        // bases and contributions for him (classes B and C).
        const bool insured = i % 12 != 11;
        // The value of an item in the k-th closed month (0: the current month).
        auto value = [&](const Item& it, int k) {
            if (k == 0) return dismissed ? 0 : xb::round_dec(p.placa * it.share, 2);
            int y, mo;
            month_of(mv_closed + k - 1, y, mo);
            bool employed =
                xb::ymd_to_jd(y, mo, 1) >= first_of_month(xb::ymd_to_jd(p.zy, p.zm, 1)) &&
                (!dismissed || xb::ymd_to_jd(y, mo, 1) <= xb::ymd_to_jd(p.wy, p.wm, p.wd));
            return employed ? xb::round_dec(p.placa * it.share * (1 + 0.01 * (k % 3)), 2) : 0;
        };
        auto item_of = [](const char* kod) -> const Item& {
            for (const auto& it : kItems)
                if (std::string(it.kod) == kod) return it;
            return kItems[0];
        };
        for (const auto& it : kItems) {
            if (it.share == 0 && !it.of) continue;
            if (!insured && (it.kod[0] == 'B' || it.kod[0] == 'C' || it.kod[0] == 'D')) continue;
            auto month_value = [&](int k) {
                if (!it.of) return value(it, k);
                return xb::round_dec(value(item_of(it.of), k) * it.rate / it.per, 2);
            };
            std::string wartosci;
            for (int k = 1; k <= 24; ++k) wartosci += encode4(month_value(k), 2).value_or("    ");
            double cur = month_value(0);
            archiw.push_back({{"nr_prac", xb::Value(nr)},
                              {"kod_danej", xb::Value(pad(it.kod, 3))},
                              {"mies_biez", xb::Value(encode4(cur, 2).value_or("    "))},
                              {"wartosci", xb::Value(wartosci)},
                              {"sk_plac", xb::Value(2)}});
        }
    }
    // A payer-level datum: the company's accident-insurance rate (in hundredths of a percent).
    {
        std::string wartosci;
        for (int k = 1; k <= 24; ++k) wartosci += encode4(kAccidentRate, 2).value_or("    ");
        archiw.push_back({{"nr_prac", xb::Value("    0")},
                          {"kod_danej", xb::Value("&W1")},
                          {"mies_biez", xb::Value(encode4(kAccidentRate, 2).value_or("    "))},
                          {"wartosci", xb::Value(wartosci)},
                          {"sk_plac", xb::Value(2)}});
    }
    write_table("MAIN", main, dirs);
    write_table("MAIN_2", main2, dirs);
    write_table("ARCHIW", archiw, dirs);

    std::vector<Row> items;
    for (const auto& it : kItems)
        items.push_back({{"kod", xb::Value(std::string(it.kod))},
                         {"skrot", pl(it.skrot)},
                         {"nazw1", pl(it.nazwa)},
                         {"czy_zapis", xb::Value(true)},
                         {"kwota_p", xb::Value(it.share != 0 || it.of != nullptr)}});
    write_table("DANEPLAC", items, dirs);

    // The code dictionary: a header row (letter and two blanks) heads each dictionary.
    write_table("SLOWNIK",
                {{{"kod", xb::Value("D  ")}, {"skrot", xb::Value("DZIAL")}, {"nazwa", pl("Dzial`y")}},
                 {{"kod", xb::Value("D01")}, {"skrot", xb::Value("ADM")}, {"nazwa", pl("Administracja")}},
                 {{"kod", xb::Value("D02")}, {"skrot", xb::Value("SERWIS")}, {"nazwa", pl("Serwis i usl`ugi")}},
                 {{"kod", xb::Value("S  ")}, {"skrot", xb::Value("STANOW")}, {"nazwa", pl("Stanowiska")}},
                 {{"kod", xb::Value("S01")}, {"skrot", xb::Value("SPECJAL.")}, {"nazwa", pl("Specjalista")}},
                 {{"kod", xb::Value("S02")}, {"skrot", xb::Value("TECHNIK")}, {"nazwa", pl("Technik serwisu")}},
                 {{"kod", xb::Value("T  ")}, {"skrot", xb::Value("TYTUL")}, {"nazwa", pl("Kody tytul`u ubezpieczenia")}},
                 {{"kod", xb::Value("T01")}, {"skrot", xb::Value("UMOWA")}, {"nazwa", pl("Umowa o prace`")},
                  {"kod_kedu", xb::Value("011000")}},
                 {{"kod", xb::Value("T02")}, {"skrot", xb::Value("ZLECENIE")}, {"nazwa", pl("Umowa zlecenia")},
                  {"kod_kedu", xb::Value("041100")}},
                 {{"kod", xb::Value("W  ")}, {"skrot", xb::Value("WYMIAR")}, {"nazwa", pl("Wymiar czasu pracy")}},
                 {{"kod", xb::Value("W01")}, {"skrot", xb::Value("PELNY")}, {"nazwa", pl("Pel`ny etat")},
                  {"kod_kedu", xb::Value("  1  1")}, {"wart", xb::Value(1000)}},
                 {{"kod", xb::Value("W02")}, {"skrot", xb::Value("POL")}, {"nazwa", pl("Po`l` etatu")},
                  {"kod_kedu", xb::Value("  1  2")}, {"wart", xb::Value(500)}}},
                dirs);

    // Empty tables of the suite that the program opens.
    for (const char* t : {"KEDUFORM", "KEDUBLOK", "KEDUBXML", "KEDUDANE", "KEDUPLAC", "KEDU_OKR",
                          "KEDUMAIN", "KEDUZAKL", "BAZY_KD", "DANE_KD", "ZESTAWY", "ZEST_DK",
                          "PPK_RAP", "NIEOBEC", "KODY_NO", "CZAS_P"})
        write_table(t, {}, dirs);

    // The parts of the demo that the program's modules bring.
    {
        DemoContext ctx{inst, firma, today, closed, n};
        auto parts = demo_parts();
        std::stable_sort(parts.begin(), parts.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& p : parts) p.second(ctx);
    }

    // The insurer's KEDU schema, when at hand (the tests and CI have it beside the project): the
    // declarations are checked against it before they are written.
    {
        std::string from = opt.kedu_schema_dir;
        if (from.empty())
            if (const char* d = std::getenv("XB_SHARED_DIR"); d && *d) from = std::string(d) + "/kedu";
        namespace fs = std::filesystem;
        std::error_code ec;
        if (!from.empty() && fs::is_regular_file(fs::path(from) / "kedu_5_6.xsd", ec)) {
            fs::create_directories(inst + "XML", ec);
            fs::copy_file(fs::path(from) / "kedu_5_6.xsd", inst + "XML/KEDU_5_6.XSD",
                          fs::copy_options::overwrite_existing, ec);
            if (ec) throw xb::Error(xb::ErrCode::Write, "cannot copy the KEDU schema", inst + "XML");
            fs::permissions(inst + "XML/KEDU_5_6.XSD",
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read,
                            ec);
        }
    }

    // The payroll's last closed month.
    {
        xb::Frame frame;
        xb::declare_private("closed_dat", xb::Value::date(closed));
        xb::save_memory(firma + "closed" + memory_extension(), "closed_dat");
    }

    // The suite's menu of the module viadur: "[Group]" starts a pull-down group, then one line
    // per entry: label | expression.
    std::ofstream menu(inst + "MENU/VIADUR.MNU", std::ios::binary);
    menu << "# Menu programu VIADUR: [grupa], potem pozycje: opis | wywol`anie\n"
            "[Deklaracje]\n"
            "Deklaracje KEDU (XML lub plik KEDU) | PISZKEDU()\n"
            "Kojarzenie danych z polami formularzy | KOJARZ()\n"
            "Skl`adniki pl`acowe RNA | WSKAZ_PLAC()\n"
            "Plik NFZ | NFZ()\n"
            "[PPK]\n"
            "Rejestr PPK (zgl`oszenia) | PPK(1)\n"
            "Skl`adki PPK | PPK(2)\n"
            "Korekty PPK | PPK(3)\n"
            "Deklaracje PPK | PPK(4)\n"
            "Transfery PPK | PPK(5)\n"
            "Anonimizacja PPK | PPK(6)\n"
            "Import PPK | PPK_IMPORT()\n"
            "Wybo`r pracownika | (_OPEN_SET(\"MAIN | SLOWNIK | KEDUDANE | ARCHIW\", \"SSSS\"), WYBPRPPK())\n"
            "Zestawienie PPK: wszyscy | ZEST_PPK(0)\n"
            "Zestawienie PPK: ponix`ej 18 lat | ZEST_PPK(1)\n"
            "Zestawienie PPK: 18 do 54 lat | ZEST_PPK(2)\n"
            "Zestawienie PPK: 55 do 69 lat | ZEST_PPK(3)\n"
            "Zestawienie PPK: 70 lat i wie`cej | ZEST_PPK(4)\n"
            "[Parametry]\n"
            "Parametry programu | EDYC_PARAM()\n"
            "Parametry PPK | PAR_PPK()\n"
            "Okresy KEDU | OKR_BROWSE()\n"
            "Poprzednie dane identyfikacyjne | ED_MAIN()\n"
            "Zestawy danych kadrowych | ZESTAW_D()\n"
            "Warianty tytul`u: umowa o prace` | DOLOZ_KOD(2)\n"
            "Warianty tytul`u: zlecenie | DOLOZ_KOD(3)\n"
            "Warianty tytul`u: wl`as`ciciel | DOLOZ_KOD(4)\n"
            "Warianty tytul`u: inne | DOLOZ_KOD(5)\n";
    if (!menu) throw xb::Error(xb::ErrCode::Write, "cannot write the menu", inst + "MENU/VIADUR.MNU");
    std::ofstream(inst + "DEMO.VER") << kDemoVersion << "\n";
}

}  // namespace suite
