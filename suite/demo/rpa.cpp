// Demo data of the RPA report: two teachers, the personnel tables of their status (KDR_NAUS) and
// of their teacher work periods (KDR_NAUC), the KEDUDANE rows of the RPA block (generic ids of
// data group 45 answered by SUMY_PD_SK, the period markers, the teacher tests, section III and
// the joined surname) and the block's fields in KEDUBXML.
//
// By the employee's place in the hand-made dozen (employee number minus one, modulo 12), with
// the month M being the settlement month (the demo's last closed month):
//   8  a teacher (Szyman`ska-Nowicka) with three period records, stored out of order: one that
//      ended before M, half time from before M to the 15th, full time from the 16th with no end
//      date; her sickness benefit (Z10) from the 3rd to the 7th is a break inside the month, so
//      the RPA block has three periods: 1st-2nd and 8th-15th at 50 %, 16th to the end at 100 %
//   10 a teacher under the teachers' charter with no period record: one period over the whole
//      month, with the working time of her employment data (half time)
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "demo/demo.h"
#include "demo/form_fields.h"
#include "xb/error.h"
#include "xb/workarea.h"

namespace suite {
namespace {

using Row = std::map<std::string, xb::Value>;

// Whether an employee is a teacher, and whether the teachers' charter applies.
const bool kdr_naus_registered = [] {
    TableDef t = personnel_table("KDR_NAUS", "teacher status of the employees (RPA)",
                                 {{"nauczyc", 'L', 1, 0}, {"karta", 'L', 1, 0}});
    t.guessed = true;
    return register_table(std::move(t)).empty();
}();

const char* const kGeneric = "SUMY_PD_SK()";

const FormField kFields[] = {
    // Teacher tests and the period links of both groups (one table, as D_WIEL requires).
    {"452000", "KS", "Nauczyciel", "KDR_NAUS", "NAUCZYC"},
    {"453000", "KS", "Nauczyciel - Karta Nauczyciela", "KDR_NAUS", "KARTA"},
    {"4520_0", "KS", "Okres pracy nauczyciela od (1)", "KDR_NAUC", "DATA_OD", kGeneric},
    {"4521_0", "KS", "Okres pracy nauczyciela do (1)", "KDR_NAUC", "DATA_DO", kGeneric},
    {"4522_0", "KS", "Wymiar czasu pracy nauczyciela (kod sl`ownika W)", "KDR_NAUC", "WYMIAR"},
    {"4522_1", "KS", "Wymiar czasu pracy nauczyciela - licznik (1)", "", "", kGeneric},
    {"4522_2", "KS", "Wymiar czasu pracy nauczyciela - mianownik (1)", "", "", kGeneric},
    {"4524_0", "KS", "Okres pracy nauczyciela od (2)", "", "", kGeneric},
    {"4525_0", "KS", "Okres pracy nauczyciela do (2)", "", "", kGeneric},
    {"4526_1", "KS", "Wymiar czasu pracy nauczyciela - licznik (2)", "", "", kGeneric},
    {"4526_2", "KS", "Wymiar czasu pracy nauczyciela - mianownik (2)", "", "", kGeneric},
    {"4530_0", "KS", "Okres pracy (Karta Nauczyciela) od (1)", "KDR_NAUC", "DATA_OD", kGeneric},
    {"4531_0", "KS", "Okres pracy (Karta Nauczyciela) do (1)", "KDR_NAUC", "DATA_DO", kGeneric},
    {"4532_0", "KS", "Wymiar czasu pracy KN (kod sl`ownika W)", "KDR_NAUC", "WYMIAR"},
    {"4532_1", "KS", "Wymiar (Karta Nauczyciela) - licznik (1)", "", "", kGeneric},
    {"4532_2", "KS", "Wymiar (Karta Nauczyciela) - mianownik (1)", "", "", kGeneric},
    {"4534_0", "KS", "Okres pracy (Karta Nauczyciela) od (2)", "", "", kGeneric},
    {"4535_0", "KS", "Okres pracy (Karta Nauczyciela) do (2)", "", "", kGeneric},
    {"4536_1", "KS", "Wymiar (Karta Nauczyciela) - licznik (2)", "", "", kGeneric},
    {"4536_2", "KS", "Wymiar (Karta Nauczyciela) - mianownik (2)", "", "", kGeneric},
    // The group markers around the working time of the periods.
    {"p___p3", "KS", "Pocza`tek grupy wymiaru (okres 1)", "", "", "PISZ_PKT('4522_0')"},
    {"k___p3", "KS", "Koniec grupy wymiaru (okres 1)", "", "", "PISZ_PKT('4522_0')"},
    {"p___p6", "KS", "Pocza`tek grupy wymiaru (okres 2)", "", "", "PISZ_PKT('4526_0')"},
    {"k___p6", "KS", "Koniec grupy wymiaru (okres 2)", "", "", "PISZ_PKT('4526_0')"},
    {"p_G_p3", "KS", "Pocza`tek grupy wymiaru KN (okres 1)", "", "", "PISZ_PKT('4532_0')"},
    {"k_G_p3", "KS", "Koniec grupy wymiaru KN (okres 1)", "", "", "PISZ_PKT('4532_0')"},
    {"p_G_p6", "KS", "Pocza`tek grupy wymiaru KN (okres 2)", "", "", "PISZ_PKT('4536_0')"},
    {"k_G_p6", "KS", "Koniec grupy wymiaru KN (okres 2)", "", "", "PISZ_PKT('4536_0')"},
    // Amounts of the block: the remuneration (base pay A1, the bonus A2) and its year.
    {"45_1_0", "KS", "Rok wynagrodzenia", "", "", kGeneric},
    {"45_2_0", "KS", "Kwota wynagrodzenia", "", "", kGeneric},
    {"45_2_1", "PL", "Wynagrodzenie za grudzien`", "", "", "", "A1 "},
    {"45_2_2", "PL", "Wynagrodzenie za miesia`c", "", "", "", "A1 "},
    {"4513_0", "KS", "Suma skl`adniko`w miesia`ca", "", "", kGeneric},
    {"4513_1", "PL", "Premia miesia`ca", "", "", "", "A2 "},
    {"4515_0", "KS", "Suma skl`adniko`w za grudzien`", "", "", kGeneric},
    // Section III and the surname with its second part.
    {"IIIB01", "KS", "Rok (sekcja III B)", "", "", "RPA_III('IIIB01')"},
    {"IIIB02", "KS", "Kwota (sekcja III B)", "", "", "RPA_III('IIIB02')"},
    {"IIIF03_1", "KS", "Kod (sekcja III F)", "", "", "RPA_III('IIIF03_1')"},
    {"450001", "KS", "Nazwisko (RPA)", "", "", "SCAL_NAZWISKO()"},
};

// The fields of block DDORPA in writing order, as KEDUBXML lists them.
const char* const kBlockFields[] = {"450001", "45_1_0", "45_2_0", "4513_0", "4515_0", "4520_0",
                                    "4521_0", "p___p3", "4522_1", "4522_2", "k___p3", "4524_0",
                                    "4525_0", "p___p6", "4526_1", "4526_2", "k___p6", "4530_0",
                                    "4531_0", "p_G_p3", "4532_1", "4532_2", "k_G_p3", "4534_0",
                                    "4535_0", "p_G_p6", "4536_1", "4536_2", "k_G_p6"};

std::string emp(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%5d", i % 100000);
    return buf;
}

// The second part of the first teacher's surname, in MAIN.
void second_surname(const DemoContext& c, const std::vector<std::string>& teachers) {
    xb::AreaGuard guard;
    xb::UseOptions o;
    o.alias = "demo_main";
    o.new_area = true;
    o.shared = false;
    o.orders = std::vector<xb::OrderDef>{};
    if (!xb::use_table(c.firma + "MAIN.DBF", o))
        throw xb::Error(xb::ErrCode::Open, "cannot open", "MAIN");
    xb::WorkArea& m = xb::current_area();
    for (m.go_top(); !m.eof(); m.skip(1))
        for (const auto& nr : teachers)
            if (m.get("nr_prac").as_text() == nr) m.put("nazwisko2", DemoContext::pl("-Nowicka"));
    m.commit();
    xb::close_area();
}

void write_rpa(const DemoContext& c) {
    std::vector<Row> rows;
    for (const auto& f : kFields) rows.push_back(form_field_row(f));
    c.append("KEDUDANE", rows);
    std::vector<Row> bxml;
    for (const char* id : kBlockFields)
        bxml.push_back({{"zn_blok", xb::Value("DDORPA")},
                        {"blok_nazw", xb::Value("DDORPA")},
                        {"id_pola", xb::Value(id)},
                        {"blok_powt", xb::Value(true)}});
    c.append("KEDUBXML", bxml);

    c.append("BAZY_KD", {{{"kod_b", xb::Value(4)},
                          {"baza", xb::Value("KDR_NAUC")},
                          {"opis", DemoContext::pl("Okresy pracy nauczyciela")},
                          {"wiele", xb::Value(true)}},
                         {{"kod_b", xb::Value(5)},
                          {"baza", xb::Value("KDR_NAUS")},
                          {"opis", DemoContext::pl("Nauczyciele")},
                          {"wiele", xb::Value(true)}}});
    auto item = [](const char* kod, int kod_b, const char* nazwa, const char* typ, int len,
                   const char* slow = "") {
        return Row{{"kod_dk", xb::Value(kod)},         {"kod_b", xb::Value(kod_b)},
                   {"nazwa", DemoContext::pl(nazwa)},  {"dlugosc", xb::Value(len)},
                   {"edycja", xb::Value(true)},        {"typ", xb::Value(typ)},
                   {"slownik", xb::Value(*slow != 0)}, {"typ_sl", xb::Value(*slow ? "SK" : "")},
                   {"kod_slow", xb::Value(slow)}};
    };
    c.append("DANE_KD",
             {item("N01", 4, "Okres pracy nauczyciela od", "D", 8),
              item("N02", 4, "Okres pracy nauczyciela do", "D", 8),
              item("N03", 4, "Wymiar czasu pracy nauczyciela", "C", 3, "W  "),
              item("N04", 5, "Nauczyciel", "L", 1), item("N05", 5, "Karta Nauczyciela", "L", 1)});

    const int32_t last = c.closed;
    int y, m, d;
    xb::jd_to_ymd(last, y, m, d);
    const int32_t first = xb::ymd_to_jd(y, m, 1);
    std::vector<Row> naus, nauc;
    std::vector<std::string> with_second_surname;
    for (int i = 1; i <= c.employees; ++i) {
        std::string nr = emp(i);
        int p = (i - 1) % 12;
        auto period = [&](int32_t od, int32_t do_, const char* wymiar, bool karta,
                          const char* uwagi) {
            Row r{{"nr_prac", xb::Value(nr)},
                  {"data_od", xb::Value::date(od)},
                  {"wymiar", xb::Value(wymiar)},
                  {"karta", xb::Value(karta)},
                  {"uwagi", DemoContext::pl(uwagi)}};
            if (do_) r["data_do"] = xb::Value::date(do_);
            nauc.push_back(std::move(r));
        };
        if (p == 8) {
            naus.push_back({{"nr_prac", xb::Value(nr)},
                            {"nauczyc", xb::Value(true)},
                            {"karta", xb::Value(false)}});
            period(first + 15, 0, "W01", false, "Pel`ny etat od 16. dnia");
            period(first - 200, first + 14, "W02", false, "Po`l etatu");
            period(first - 600, first - 201, "W01", false, "Poprzednia szkol`a");
            with_second_surname.push_back(nr);
        }
        if (p == 10)
            naus.push_back({{"nr_prac", xb::Value(nr)},
                            {"nauczyc", xb::Value(false)},
                            {"karta", xb::Value(true)}});
    }
    c.write("KDR_NAUS", naus);
    c.write("KDR_NAUC", nauc);
    second_surname(c, with_second_surname);
}

// After the data sources (40), the parameters (50: the RPA blocks of KEDUFORM) and the field
// functions (60).
const DemoPart part(75, write_rpa);

}  // namespace
}  // namespace suite
