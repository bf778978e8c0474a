// Demo data of the PPK register: employees in every PPK state, the form-field rows of the
// PPK contributions and rates, and their payroll data in the archive; and the data of the NFZ
// contribution file (write_nfz).
//
// PPK states of the hand-made dozen after this part (registration date Z, resignation date R):
//   1, 2, 7   "W" registered                       6, 12   "Z" marked for registration
//   3, 10     "R" resigned after registering       5       no PPK data
//   4         "A" re-enrolled automatically        11      "R" resigned before registering
//             (Z 01.04.2023 after R 10.05.2022)
//   8         "W" registered, dismissed            9       "W" resumed (Z 10.01.2022 after
//                                                          R 01.02.2021)
// Every employee gets an additional number (nr_pseudo: the employee number without blanks),
// which the participant browse shows and searches when MAIN has its order NR_PSEUDO.
//
// Contributions: "kpu_k1" and "kpp_k1" are the basic contributions of employment contracts
// (the payroll items P1 and P2 the company already has); the additional ones (P3 employee,
// P4 employer) come to employees 1 and 7 in proportion to their basic one; employee 2 also has
// a contract of mandate with contributions (P5 to P8); the rates of the month are the items
// R1 to R4.
#include <map>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "demo.h"
#include "xb/error.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "xpayroll/packed.h"

namespace suite {
namespace {

using Row = std::map<std::string, xb::Value>;

std::string emp(int i) {
    return xb::padl(std::to_string(i), 5);
}

struct PpkState {
    int employee;
    const char* ppk;
    int zy, zm, zd;  // registration (0: none)
    int ry, rm, rd;  // resignation (0: none)
};
const PpkState kStates[] = {
    {4, "A", 2023, 4, 1, 2022, 5, 10},
    {9, "W", 2022, 1, 10, 2021, 2, 1},
    {11, "R", 0, 0, 0, 2023, 6, 30},
};

// Opens a table of the demo exclusively in a new area, with orders of its own.
void use(const DemoContext& c, const char* table, std::vector<xb::OrderDef> orders) {
    const TableDef* t = find_table(table);
    if (!t) throw xb::Error(xb::ErrCode::NoTable, "unknown table", table);
    xb::UseOptions o;
    o.alias = std::string("demo_") + t->alias;
    o.shared = false;
    o.new_area = true;
    o.orders = std::move(orders);
    std::string dir = std::string(t->dir) == "_path_inst" ? c.inst : c.firma;
    if (!xb::use_table(dir + t->name + ".DBF", o))
        throw xb::Error(xb::ErrCode::Open, "cannot open", dir + t->name + ".DBF");
}

// The PPK states of the dozen and the additional numbers of every employee.
void update_employees(const DemoContext& c) {
    xb::AreaGuard guard;
    use(c, "MAIN", {xb::OrderDef{"NR", "nr_prac", "", false, false}});
    xb::WorkArea& m = xb::current_area();
    m.set_order(1);
    for (m.go_top(); !m.eof(); m.skip(1))
        m.put("nr_pseudo", xb::Value(xb::alltrim(m.get("nr_prac").as_text())));
    for (const auto& s : kStates) {
        if (s.employee > c.employees || !m.seek(xb::Value(emp(s.employee)))) continue;
        m.put("ppk", xb::Value(s.ppk));
        m.put("data_z_ppk", xb::Value::date(s.zy ? xb::ymd_to_jd(s.zy, s.zm, s.zd) : 0));
        m.put("data_r_ppk", xb::Value::date(s.ry ? xb::ymd_to_jd(s.ry, s.rm, s.rd) : 0));
    }
    m.commit();
    xb::close_area();
}

// An archive row whose every month holds the value of another row's month scaled by a factor.
Row scaled(const std::string& nr, const char* kod, const std::string& mies_biez,
           const std::string& wartosci, double factor) {
    auto scale = [&](std::string_view packed) {
        double v = xb::round_dec(decode4(packed, 2) * factor, 2);
        return encode4(v, 2).value_or("    ");
    };
    std::string w;
    for (size_t i = 0; i + 4 <= wartosci.size(); i += 4)
        w += scale(std::string_view(wartosci).substr(i, 4));
    return {{"nr_prac", xb::Value(nr)},
            {"kod_danej", xb::Value(kod)},
            {"mies_biez", xb::Value(scale(mies_biez))},
            {"wartosci", xb::Value(w)},
            {"sk_plac", xb::Value(2)}};
}

// An archive row with one value in every month.
Row constant(const std::string& nr, const char* kod, double v) {
    std::string packed = encode4(v, 2).value_or("    ");
    std::string w;
    for (int k = 0; k < 24; ++k) w += packed;
    return {{"nr_prac", xb::Value(nr)},
            {"kod_danej", xb::Value(kod)},
            {"mies_biez", xb::Value(packed)},
            {"wartosci", xb::Value(w)},
            {"sk_plac", xb::Value(2)}};
}

void write_contributions(const DemoContext& c) {
    std::vector<Row> archiw;
    {
        xb::AreaGuard guard;
        use(c, "MAIN", {xb::OrderDef{"NR", "nr_prac", "", false, false}});
        xb::WorkArea& m = xb::current_area();
        use(c, "ARCHIW", {xb::OrderDef{"AR", "nr_prac + kod_danej", "", false, false}});
        xb::WorkArea& ar = xb::current_area();
        ar.set_order(1);
        for (m.go_top(); !m.eof(); m.skip(1)) {
            std::string nr = m.get("nr_prac").as_text();
            std::string ppk = m.get("ppk").as_text();
            bool member = ppk == "W" || ppk == "A";
            int n = std::stoi(xb::alltrim(nr));
            bool additional = member && (n == 1 || n == 7);
            if (ar.seek(xb::Value(nr + "P1 "))) {
                std::string mb = ar.get("mies_biez").as_text(), w = ar.get("wartosci").as_text();
                archiw.push_back(scaled(nr, "P3 ", mb, w, additional ? 1.5 / 2.2 : 0));
                archiw.push_back(scaled(nr, "P4 ", mb, w, additional ? 0.5 / 2.2 : 0));
            }
            bool mandate = n == 2;
            archiw.push_back(constant(nr, "P5 ", mandate ? 30.00 : 0));
            archiw.push_back(constant(nr, "P6 ", mandate ? 22.50 : 0));
            archiw.push_back(constant(nr, "P7 ", 0));
            archiw.push_back(constant(nr, "P8 ", 0));
            archiw.push_back(constant(nr, "R1 ", member ? 2.00 : 0));
            archiw.push_back(constant(nr, "R2 ", member ? 1.50 : 0));
            archiw.push_back(constant(nr, "R3 ", additional ? 1.50 : 0));
            archiw.push_back(constant(nr, "R4 ", additional ? 0.50 : 0));
        }
        xb::select_area(ar.number());
        xb::close_area();
        xb::select_area(m.number());
        xb::close_area();
    }
    c.append("ARCHIW", archiw);

    // Each new payroll item with the form-field id it serves.
    struct Item {
        const char* kod;
        const char* skrot;
        const char* nazwa;
        const char* id;
    };
    static const Item kItems[] = {
        {"P1", "", "Wpl`ata podstawowa PPK pracownika", "kpu_k1"},
        {"P2", "", "Wpl`ata podstawowa PPK pracodawcy", "kpp_k1"},
        {"P3", "PPK dod.pr", "Wpl`ata dodatkowa PPK pracownika", "kdu_k1"},
        {"P4", "PPK dod.zk", "Wpl`ata dodatkowa PPK pracodawcy", "kdp_k1"},
        {"P5", "PPK zl.pr", "Wpl`ata podstawowa PPK zleceniobiorcy", "kpu_k2"},
        {"P6", "PPK zl.zk", "Wpl`ata podstawowa PPK zleceniodawcy", "kpp_k2"},
        {"P7", "PPK zl.dpr", "Wpl`ata dodatkowa PPK zleceniobiorcy", "kdu_k2"},
        {"P8", "PPK zl.dzk", "Wpl`ata dodatkowa PPK zleceniodawcy", "kdp_k2"},
        {"R1", "% PPK prac", "Stawka wpl`aty podstawowej pracownika", "ppkppu"},
        {"R2", "% PPK zakl", "Stawka wpl`aty podstawowej pracodawcy", "ppkppp"},
        {"R3", "% PPK dpr", "Stawka wpl`aty dodatkowej pracownika", "ppkpdu"},
        {"R4", "% PPK dzk", "Stawka wpl`aty dodatkowej pracodawcy", "ppkpdp"},
    };
    std::vector<Row> items, fields;
    for (const auto& it : kItems) {
        if (*it.skrot)  // P1 and P2 are items the company has already
            items.push_back({{"kod", xb::Value(it.kod)},
                             {"skrot", DemoContext::pl(it.skrot)},
                             {"nazw1", DemoContext::pl(it.nazwa)},
                             {"czy_zapis", xb::Value(true)},
                             {"kwota_p", xb::Value(true)}});
        fields.push_back({{"id_pola", xb::Value(it.id)},
                          {"rodzaj", xb::Value("PL")},
                          {"czy_pok", xb::Value(true)},
                          {"nazwa", DemoContext::pl(std::string("PPK: ") + it.nazwa)},
                          {"kod_danej", xb::Value(std::string(it.kod) + " ")}});
    }
    c.append("DANEPLAC", items);
    c.append("KEDUDANE", fields);
}

// The NFZ contribution file's data: the deductible part of the health contribution (item H1,
// 7.75/9 of the contribution C4; none for employee 5, who therefore gets no line) and the
// form fields "90  01" (contribution), "90  02" (deductible part) and "040011" (sex).
void write_nfz(const DemoContext& c) {
    std::vector<Row> archiw;
    {
        xb::AreaGuard guard;
        use(c, "ARCHIW", {xb::OrderDef{"AR", "nr_prac + kod_danej", "", false, false}});
        xb::WorkArea& ar = xb::current_area();
        ar.set_order(1);
        for (int i = 1; i <= c.employees; ++i) {
            std::string nr = emp(i);
            if (!ar.seek(xb::Value(nr + "C4 "))) continue;
            archiw.push_back(scaled(nr, "H1 ", ar.get("mies_biez").as_text(), ar.get("wartosci").as_text(),
                                    i == 5 ? 0 : 7.75 / 9));
        }
        xb::close_area();
    }
    c.append("ARCHIW", archiw);
    c.append("DANEPLAC", {{{"kod", xb::Value("H1")},
                           {"skrot", DemoContext::pl("Zdr.odlicz")},
                           {"nazw1", DemoContext::pl("Skl`adka zdrowotna do odliczenia")},
                           {"czy_zapis", xb::Value(true)},
                           {"kwota_p", xb::Value(true)}}});
    c.append("KEDUDANE", {{{"id_pola", xb::Value("90  01")},
                           {"rodzaj", xb::Value("PL")},
                           {"czy_pok", xb::Value(true)},
                           {"nazwa", DemoContext::pl("NFZ: Skl`adka na ubezpieczenie zdrowotne")},
                           {"kod_danej", xb::Value("C4 ")}},
                          {{"id_pola", xb::Value("90  02")},
                           {"rodzaj", xb::Value("PL")},
                           {"czy_pok", xb::Value(true)},
                           {"nazwa", DemoContext::pl("NFZ: Skl`adka zdrowotna do odliczenia")},
                           {"kod_danej", xb::Value("H1 ")}},
                          {{"id_pola", xb::Value("040011")},
                           {"rodzaj", xb::Value("KS")},
                           {"czy_pok", xb::Value(true)},
                           {"nazwa", DemoContext::pl("Pl`ec`")},
                           {"n_bazy", xb::Value("MAIN_2")},
                           {"n_pola", xb::Value("PLEC")}}});
}

void write_ppk(const DemoContext& c) {
    c.write("DANE_WE", {});  // the payroll input data the register opens (none in the demo)
    update_employees(c);
    write_contributions(c);
    write_nfz(c);
}

const DemoPart part(70, write_ppk);

}  // namespace
}  // namespace suite
