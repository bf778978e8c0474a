// Demo data of the field functions of the report blocks and the registration forms: the
// KEDUDANE rows that name them, a personnel table of ZUS registration and deregistration data
// (KDR_ZGL), payroll data of a second insurance title, benefits and working time, a health-fund
// dictionary and more family members.  The forms that read them (KEDUFORM, KEDUBXML) are written
// by kedu_xml.cpp.
//
// By the employee's place in the hand-made dozen (employee number minus one, modulo 12), so
// that a generated company of any size has the same cases:
//   1  maternity benefit in the last closed month
//   2  sickness benefit in the last closed month
//   3  care benefit; the registration carries a change marker ("1"): no insurance box is set
//   4, 9  an additional contract of mandate (the second RCA block and the second title)
//   6  working time 3/4 from the payroll data (the others from the dictionary)
//   7  dismissed: full deregistration and termination data (employee 8)
//   9  deregistration being prepared: only the health-insurance date, no termination data
//   10 no health-fund code (the parameter KDU_KASA takes its place when set)
// Employee 1 has three family members: one registered, one deregistered in the last closed
// month, one without dates (not reported).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "demo/demo.h"
#include "demo/form_fields.h"
#include "xb/workarea.h"
#include "xpayroll/packed.h"
#include "xzovant/months.h"

namespace suite {
namespace {

using Row = std::map<std::string, xb::Value>;

// ZUS registration and deregistration data of the employees.
const bool kdr_zgl_registered = [] {
    TableDef t =
        personnel_table("KDR_ZGL", "ZUS registration and deregistration data of the employees",
                        {{"data_zgl_s", 'D', 8, 0},
                         {"data_zgl_z", 'D', 8, 0},
                         {"zmiana", 'C', 1, 0},
                         {"kod_nfz", 'C', 3, 0},
                         {"data_wyr_s", 'D', 8, 0},
                         {"kod_wyr_s", 'C', 3, 0},
                         {"data_wyr_z", 'D', 8, 0},
                         {"kod_wyr_z", 'C', 3, 0},
                         {"data_rozw", 'D', 8, 0},
                         {"kod_rozw", 'C', 3, 0},
                         {"podst_rozw", 'C', 3, 0},
                         {"inicjat", 'C', 1, 0}});
    t.guessed = true;
    return register_table(std::move(t)).empty();
}();

const char* const kGeneric = "SUMY_PD_SK()";
const char* const kZero = "DAJ_ZERO()";

const FormField kFields[] = {
    // RCA block 1: the employment, from the payroll archive, the payer's shares too (the payroll
    // computes them from the bases: D1 to D3), so that the declaration DRA adds them up as the
    // report RCA lists them.
    {"830001", "KS", "Identyfikator ubezpieczonego (blok 1)", "", "", "NR_ID_UB()"},
    {"830003", "PL", "Podstawa skl`adek emerytalnej i rentowej", "", "", "", "B1 "},
    {"83-104", "PL", "Podstawa skl`adki chorobowej", "", "", "", "B1 "},
    {"83-204", "KS", "Podstawa skl`adki chorobowej - druga cze`s`c`", "", "", kZero},
    {"830005", "PL", "Podstawa skl`adki wypadkowej", "", "", "", "B1 "},
    {"830006", "PL", "Skl`adka emerytalna ubezpieczonego", "", "", "", "C1 "},
    {"830007", "PL", "Skl`adka rentowa ubezpieczonego", "", "", "", "C2 "},
    {"83-108", "PL", "Skl`adka chorobowa ubezpieczonego", "", "", "", "C3 "},
    {"83-208", "KS", "Skl`adka chorobowa - druga cze`s`c`", "", "", kZero},
    {"830010", "PL", "Skl`adka emerytalna pl`atnika", "", "", "", "D1 "},
    {"830011", "PL", "Skl`adka rentowa pl`atnika", "", "", "", "D2 "},
    {"83-112", "PL", "Skl`adka wypadkowa pl`atnika", "", "", "", "D3 "},
    {"83-212", "KS", "Skl`adka wypadkowa - druga cze`s`c`", "", "", kZero},
    {"830013", "KS", "Kwota obnix`enia skl`adek", "", "", kZero},
    {"830016", "PL", "Zasil`ek chorobowy", "", "", "", "Z1 "},
    {"830017", "PL", "Zasil`ek opiekun`czy", "", "", "", "Z2 "},
    {"830019", "PL", "Zasil`ek macierzyn`ski", "", "", "", "Z3 "},
    {"830020", "KS", "Kwota zasil`ko`w", "", "", "SUMA_ZASILKOW()"},
    // RCA block 2: an additional contract of mandate (no sickness insurance).
    {"840001", "KS", "Identyfikator ubezpieczonego (blok 2)", "", "", "NR_ID_UB()"},
    {"840003", "PL", "Podstawa skl`adek - umowa zlecenia", "", "", "", "B5 "},
    {"84-104", "KS", "Podstawa skl`adki chorobowej - zlecenie", "", "", kZero},
    {"84-204", "KS", "Podstawa skl`adki chorobowej - zlecenie, cze`s`c` 2", "", "", kZero},
    {"840005", "PL", "Podstawa skl`adki wypadkowej - zlecenie", "", "", "", "B5 "},
    // The contributions of the contract of mandate are payroll items of their own (C5 to C7, the
    // payer's D5 to D7), so that the declaration DRA adds them up as the report RCA lists them.
    {"840006", "PL", "Skl`adka emerytalna ubezpieczonego - zlecenie", "", "", "", "C5 "},
    {"840007", "PL", "Skl`adka rentowa ubezpieczonego - zlecenie", "", "", "", "C6 "},
    {"84-108", "KS", "Skl`adka chorobowa - zlecenie", "", "", kZero},
    {"84-208", "KS", "Skl`adka chorobowa - zlecenie, cze`s`c` 2", "", "", kZero},
    {"840010", "PL", "Skl`adka emerytalna pl`atnika - zlecenie", "", "", "", "D5 "},
    {"840011", "PL", "Skl`adka rentowa pl`atnika - zlecenie", "", "", "", "D6 "},
    {"84-112", "PL", "Skl`adka wypadkowa pl`atnika - zlecenie", "", "", "", "D7 "},
    {"84-212", "KS", "Skl`adka wypadkowa - zlecenie, cze`s`c` 2", "", "", kZero},
    {"840013", "KS", "Kwota obnix`enia skl`adek - zlecenie", "", "", kZero},
    {"840020", "KS", "Kwota zasil`ko`w - zlecenie", "", "", "SUMA_ZASILKOW()"},
    // RZA: health insurance of both contracts.
    {"831009", "PL", "Skl`adka na ubezpieczenie zdrowotne", "", "", "DAJ_Z_ARCH()", "C4 "},
    {"841005", "PL", "Podstawa skl`adki zdrowotnej - zlecenie", "", "", "DAJ_Z_ARCH()", "B5 "},
    {"841009", "PL", "Skl`adka zdrowotna - zlecenie", "", "", "DAJ_Z_ARCH()", "C7 "},
    // Generic ids of the repeated RCA and RZA blocks.
    {"IOP001", "KS", "Identyfikator ubezpieczonego bloku", "", "", kGeneric},
    {"WCP-L1", "KS", "Wymiar czasu pracy - licznik", "", "", kGeneric},
    {"WCP-L2", "KS", "Wymiar czasu pracy - mianownik", "", "", kGeneric},
    {"SP0003", "KS", "Podstawa skl`adek emerytalnej i rentowej bloku", "", "", kGeneric},
    {"SP-104", "KS", "Podstawa skl`adki chorobowej bloku", "", "", kGeneric},
    {"SP-204", "KS", "Podstawa skl`adki chorobowej bloku, cze`s`c` 2", "", "", kGeneric},
    {"SSU006", "KS", "Skl`adka emerytalna ubezpieczonego bloku", "", "", kGeneric},
    {"SSU007", "KS", "Skl`adka rentowa ubezpieczonego bloku", "", "", kGeneric},
    {"SSU108", "KS", "Skl`adka chorobowa ubezpieczonego bloku", "", "", kGeneric},
    {"SSU208", "KS", "Skl`adka chorobowa bloku, cze`s`c` 2", "", "", kGeneric},
    {"SSP010", "KS", "Skl`adka emerytalna pl`atnika bloku", "", "", kGeneric},
    {"SSP011", "KS", "Skl`adka rentowa pl`atnika bloku", "", "", kGeneric},
    {"SSP112", "KS", "Skl`adka wypadkowa pl`atnika bloku", "", "", kGeneric},
    {"SSP212", "KS", "Skl`adka wypadkowa bloku, cze`s`c` 2", "", "", kGeneric},
    {"SSB006", "KS", "Skl`adka emerytalna bloku (razem)", "", "", kGeneric},
    {"SSB007", "KS", "Skl`adka rentowa bloku (razem)", "", "", kGeneric},
    {"SSB008", "KS", "Skl`adka chorobowa bloku (razem)", "", "", kGeneric},
    {"SSB012", "KS", "Skl`adka wypadkowa bloku (razem)", "", "", kGeneric},
    {"OSS013", "KS", "Kwota obnix`enia skl`adek bloku", "", "", kGeneric},
    {"PPK113", "KS", "Wpl`ata podstawowa PPK bloku", "", "", kGeneric},
    {"LSS014", "KS", "Suma skl`adek bloku", "", "", kGeneric},
    {"SP0005", "KS", "Podstawa skl`adki wypadkowej bloku", "", "", kGeneric},
    {"SSP009", "KS", "Skl`adka wypadkowa ubezpieczonego bloku", "", "", kGeneric},
    {"SSB009", "KS", "Skl`adka wypadkowa ubezpieczonego (razem)", "", "", kGeneric},
    {"SSU009", "KS", "Skl`adka wypadkowa ubezpieczonego (umowa)", "", "", kGeneric},
    {"SPZ005", "KS", "Podstawa skl`adki zdrowotnej bloku", "", "", kGeneric},
    {"SSZ109", "KS", "Skl`adka zdrowotna bloku - cze`s`c` 1", "", "", kGeneric},
    {"SZB009", "KS", "Skl`adka zdrowotna bloku - blok 3", "", "", kGeneric},
    {"SSZ009", "KS", "Skl`adka zdrowotna bloku", "", "", kGeneric},
    // Insurance titles: the generic parts, and the second title (the contract of mandate).
    {"05--14", "KS", "Kod tytul`u ubezpieczenia bloku", "", "", "KOD_TYT_UB()"},
    {"05--17", "KS", "Prawo do emerytury lub renty bloku", "", "", "KOD_TYT_UB()"},
    {"05--18", "KS", "Stopien` niepel`nosprawnos`ci bloku", "", "", "KOD_TYT_UB()"},
    {"050114", "KS", "Kod tytul`u ubezpieczenia - drugi tytul`", "", "",
     "IIF(A_DAJ('840003') > 0, '041100', '')"},
    {"050117", "KS", "Prawo do emerytury lub renty - drugi tytul`", "", "", "DAJ('050017')"},
    {"050118", "KS", "Stopien` niepel`nosprawnos`ci - drugi tytul`", "", "", "DAJ('050018')"},
    // Working time: the payroll data of numerator and denominator, else the dictionary.
    {"060001", "KS", "Wymiar czasu pracy", "KDR_ZATR", "WYMIAR", "CZY_ULAMEK()", "", "W  ", "SK"},
    {"06-1-1", "PL", "Wymiar czasu pracy - licznik (dana pl`acowa)", "", "", "", "E1 "},
    {"06-2-1", "PL", "Wymiar czasu pracy - mianownik (dana pl`acowa)", "", "", "", "E2 "},
    {"06ETAT", "KS", "Wymiar czasu pracy jako liczba", "", "", "DAJ_ETAT(DAJ('060001'))"},
    // Registration (ZUA, ZZA): dates, the change marker and the boxes.
    {"060002", "KS", "Data zgl`oszenia do ubezpieczen` spol`ecznych", "KDR_ZGL", "DATA_ZGL_S"},
    {"070001", "KS", "Data zgl`oszenia do ubezpieczenia zdrowotnego", "KDR_ZGL", "DATA_ZGL_Z"},
    {"061002", "KS", "Data zgl`oszenia do ubezpieczen` spol`ecznych - zlecenie", "KDR_ZGL",
     "DATA_ZGL_S"},
    {"071001", "KS", "Data zgl`oszenia do ubezp. zdrowotnego - zlecenie", "KDR_ZGL", "DATA_ZGL_Z"},
    {"010003", "KS", "Zmiana lub korekta zgl`oszenia", "KDR_ZGL", "ZMIANA"},
    {"020001", "KS", "Zgl`oszenie do ubezpieczen` spol`ecznych i zdrowotnego", "", "",
     "ZGL_SP_ZD()"},
    {"020002", "KS", "Zgl`oszenie tylko do ubezpieczen` spol`ecznych", "", "", "ZGL_SPOL()"},
    {"020003", "KS", "Zgl`oszenie tylko do ubezpieczenia zdrowotnego", "", "", "ZGL_ZDR()"},
    {"010001", "KS", "Sekcja I - pole 1", "", "", "DANE_ORG_BOX('1')"},
    {"010002", "KS", "Sekcja I - pole 2", "", "", "DANE_ORG_BOX('2')"},
    {"010004", "KS", "Data wypel`nienia", "", "", "DATA_WYPELN()"},
    {"010006", "KS", "Data rozpocze`cia dzial`alnos`ci pl`atnika", "", "", "DATA_ROZP()"},
    {"030030", "KS", "Ulica (adres zameldowania)", "MAIN_2", "M_ULICA", "ZAST_AD('MAIN_2->ULICA')"},
    {"030031", "KS", "Numer domu (adres zameldowania)", "MAIN_2", "M_NR_DOMU",
     "ZAST_AD('MAIN_2->NR_DOMU')"},
    {"030032", "KS", "Miejscowos`c` (adres zameldowania)", "MAIN_2", "M_MIASTO",
     "ZAST_AD('MAIN_2->MIASTO')"},
    {"030040", "KS", "Kod oddzial`u NFZ", "KDR_ZGL", "KOD_NFZ", "KASA_CH()", "", "K  ", "SK"},
    // Deregistration (ZWUA): dates and codes, termination of the employment, the boxes.
    {"170004", "KS", "Korekta wyrejestrowania", "KDR_ZGL", "ZMIANA"},
    {"170001", "KS", "Wyrejestrowanie z ubezpieczen` spol`ecznych i zdrowotnego", "", "",
     "WYREJ_SP_ZD()"},
    {"170002", "KS", "Wyrejestrowanie tylko z ubezpieczen` spol`ecznych", "", "", "WYREJ_SPOL()"},
    {"170003", "KS", "Wyrejestrowanie tylko z ubezpieczenia zdrowotnego", "", "", "WYREJ_ZDR()"},
    {"180001", "KS", "Data wyrejestrowania", "", "", "WYREJ_Z_UB('D')"},
    {"180002", "KS", "Kod wyrejestrowania", "", "", "WYREJ_Z_UB('K')"},
    {"180005", "KS", "Data wyrejestrowania z ubezpieczen` spol`ecznych", "KDR_ZGL", "DATA_WYR_S"},
    {"180006", "KS", "Kod wyrejestrowania z ubezpieczen` spol`ecznych", "KDR_ZGL", "KOD_WYR_S"},
    {"180017", "KS", "Data wyrejestrowania z ubezpieczenia zdrowotnego", "KDR_ZGL", "DATA_WYR_Z"},
    {"180018", "KS", "Kod wyrejestrowania z ubezpieczenia zdrowotnego", "KDR_ZGL", "KOD_WYR_Z"},
    {"190011", "KS", "Data rozwia`zania stosunku pracy", "KDR_ZGL", "DATA_ROZW"},
    {"190012", "KS", "Kod rozwia`zania stosunku pracy", "KDR_ZGL", "KOD_ROZW"},
    {"190013", "KS", "Podstawa prawna rozwia`zania", "KDR_ZGL", "PODST_ROZW"},
    {"190015", "KS", "Inicjatywa rozwia`zania stosunku pracy", "KDR_ZGL", "INICJAT"},
    // Family members (ZCNA): the walk, the member's dates and report kind.
    {"160015", "KS", "Adres czl`onka rodziny (wspo`lne zamieszkanie)", "KDR_RODZ", "WSPOLNE"},
    {"160011", "KS", "Czl`onek rodziny do zgl`oszenia", "KDR_RODZ", "LP", "O_CZLONKU(symb_form)"},
    {"16-1-2", "KS", "Data zgl`oszenia czl`onka rodziny", "KDR_RODZ", "DATA_ZGL"},
    {"16 2 2", "KS", "Data wyrejestrowania czl`onka rodziny", "KDR_RODZ", "DATA_WYR"},
    {"160012", "KS", "Data zgl`oszenia/wyrejestrowania czl`onka rodziny", "", "", "DATA_CZLONKA()"},
    {"160013", "KS", "Rodzaj zgl`oszenia czl`onka rodziny", "", "", "CZY_ZC_A()"},
};

std::string emp(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%5d", i % 100000);
    return buf;
}

struct Employee {
    std::string nr;
    int place;  // (number - 1) modulo 12
    int32_t hired, dismissed;
};

// The employees as the demo wrote them: number, employment start and end.
std::vector<Employee> employees(const DemoContext& c) {
    std::vector<Employee> out;
    xb::AreaGuard guard;
    xb::UseOptions o;
    o.alias = "demo_main";
    o.new_area = true;
    o.readonly = true;
    o.orders = std::vector<xb::OrderDef>{};
    if (!xb::use_table(c.firma + "MAIN.DBF", o)) return out;
    xb::WorkArea& m = xb::current_area();
    for (m.go_top(); !m.eof(); m.skip(1)) {
        std::string nr = m.get("nr_prac").as_text();
        int n = std::atoi(nr.c_str());
        xb::Value z = m.get("data_zatr"), w = m.get("data_zwol");
        out.push_back({nr, (n - 1) % 12, z.is_date() ? z.jd() : 0, w.is_date() ? w.jd() : 0});
    }
    xb::close_area();
    return out;
}

// A payroll datum of an employee: the value in the current month and the last closed month,
// or in every month of the archive.
Row archive_row(const std::string& nr, const char* kod, double value, bool every_month) {
    std::string packed = encode4(value, 2).value_or("    ");
    std::string none = encode4(0, 2).value_or("    ");
    std::string wartosci;
    for (int k = 1; k <= 24; ++k) wartosci += every_month || k == 1 ? packed : none;
    return {{"nr_prac", xb::Value(nr)},
            {"kod_danej", xb::Value(kod)},
            {"mies_biez", xb::Value(packed)},
            {"wartosci", xb::Value(wartosci)},
            {"sk_plac", xb::Value(2)}};
}

// The same for a datum that the payroll keeps only while the employee is employed (as it does
// for the salary items): nothing in the months after the dismissal, nor as the current month's
// value of a dismissed employee.
Row archive_row_while_employed(const DemoContext& c, const Employee& e, const char* kod,
                               double value) {
    const std::string packed = encode4(value, 2).value_or("    ");
    const std::string none = encode4(0, 2).value_or("    ");
    const int mv_closed = month_value_of_date(c.closed);
    std::string wartosci;
    for (int k = 1; k <= 24; ++k) {
        int y, m;
        month_of(mv_closed + k - 1, y, m);
        const int32_t first = xb::ymd_to_jd(y, m, 1);
        int hy = 0, hm = 0, hd = 0;
        if (e.hired) xb::jd_to_ymd(e.hired, hy, hm, hd);
        const bool employed = (!e.hired || first >= xb::ymd_to_jd(hy, hm, 1)) &&
                              (!e.dismissed || first <= e.dismissed);
        wartosci += employed ? packed : none;
    }
    return {{"nr_prac", xb::Value(e.nr)},
            {"kod_danej", xb::Value(kod)},
            {"mies_biez", xb::Value(e.dismissed ? none : packed)},
            {"wartosci", xb::Value(wartosci)},
            {"sk_plac", xb::Value(2)}};
}

void write_fields(const DemoContext& c) {
    std::vector<Row> rows;
    for (const auto& f : kFields) rows.push_back(form_field_row(f));
    c.append("KEDUDANE", rows);

    c.append("BAZY_KD", {{{"kod_b", xb::Value(3)},
                          {"baza", xb::Value("KDR_ZGL")},
                          {"opis", DemoContext::pl("Zgl`oszenia i wyrejestrowania ZUS")},
                          {"wiele", xb::Value(true)}}});
    auto item = [](const char* kod, const char* nazwa, const char* typ, int len,
                   const char* slow = "") {
        return Row{{"kod_dk", xb::Value(kod)},         {"kod_b", xb::Value(3)},
                   {"nazwa", DemoContext::pl(nazwa)},  {"dlugosc", xb::Value(len)},
                   {"edycja", xb::Value(true)},        {"typ", xb::Value(typ)},
                   {"slownik", xb::Value(*slow != 0)}, {"typ_sl", xb::Value(*slow ? "SK" : "")},
                   {"kod_slow", xb::Value(slow)}};
    };
    c.append("DANE_KD", {item("G01", "Data zgl`oszenia do ubezp. spol`ecznych", "D", 8),
                         item("G02", "Data zgl`oszenia do ubezp. zdrowotnego", "D", 8),
                         item("G03", "Zmiana (1) lub korekta (2) zgl`oszenia", "C", 1),
                         item("G04", "Oddzial` NFZ", "C", 3, "K  "),
                         item("G05", "Data wyrejestrowania z ubezp. spol`ecznych", "D", 8),
                         item("G06", "Kod wyrejestrowania z ubezp. spol`ecznych", "C", 3),
                         item("G07", "Data wyrejestrowania z ubezp. zdrowotnego", "D", 8),
                         item("G08", "Kod wyrejestrowania z ubezp. zdrowotnego", "C", 3),
                         item("G09", "Data rozwia`zania stosunku pracy", "D", 8),
                         item("G10", "Kod rozwia`zania stosunku pracy", "C", 3),
                         item("G11", "Podstawa prawna rozwia`zania", "C", 3),
                         item("G12", "Inicjatywa rozwia`zania", "C", 1)});

    auto sl = [](const char* kod, const char* skrot, const char* nazwa, const char* kedu = "") {
        return Row{{"kod", xb::Value(kod)},
                   {"skrot", xb::Value(skrot)},
                   {"nazwa", DemoContext::pl(nazwa)},
                   {"kod_kedu", xb::Value(kedu)}};
    };
    c.append("SLOWNIK", {sl("K  ", "NFZ", "Oddzial`y Narodowego Funduszu Zdrowia"),
                         sl("K01", "DOLNOSL", "Dolnos`la`ski Oddzial` Wojewo`dzki NFZ", "01R"),
                         sl("K07", "MAZOW", "Mazowiecki Oddzial` Wojewo`dzki NFZ", "07R")});

    auto pozycja = [](const char* kod, const char* skrot, const char* nazwa) {
        return Row{{"kod", xb::Value(kod)},
                   {"skrot", DemoContext::pl(skrot)},
                   {"nazw1", DemoContext::pl(nazwa)},
                   {"czy_zapis", xb::Value(true)},
                   {"kwota_p", xb::Value(true)}};
    };
    c.append("DANEPLAC", {pozycja("B5", "Podst.zlec.", "Podstawa skl`adek - zlecenie"),
                          pozycja("C5", "Emer.zlec.", "Skl`adka emerytalna - zlecenie"),
                          pozycja("C6", "Rent.zlec.", "Skl`adka rentowa - zlecenie"),
                          pozycja("C7", "Zdrow.zlec.", "Skl`adka zdrowotna - zlecenie"),
                          pozycja("D5", "Emer.pl.zl.", "Skl`adka emerytalna pl`atnika - zlecenie"),
                          pozycja("D6", "Rent.pl.zl.", "Skl`adka rentowa pl`atnika - zlecenie"),
                          pozycja("D7", "Wyp.pl.zl.", "Skl`adka wypadkowa pl`atnika - zlecenie"),
                          pozycja("U1", "Ubezpiecz.", "Osoba obje`ta ubezpieczeniami"),
                          pozycja("E1", "Etat licz.", "Wymiar czasu pracy - licznik"),
                          pozycja("E2", "Etat mian.", "Wymiar czasu pracy - mianownik"),
                          pozycja("Z1", "Zas.chor.", "Zasil`ek chorobowy"),
                          pozycja("Z2", "Zas.opiek.", "Zasil`ek opiekun`czy"),
                          pozycja("Z3", "Zas.macierz", "Zasil`ek macierzyn`ski")});

    std::vector<Row> archiw, zgl;
    for (const auto& e : employees(c)) {
        int p = e.place;
        if (p == 1) archiw.push_back(archive_row(e.nr, "Z3 ", 5846.40, false));
        if (p == 2) archiw.push_back(archive_row(e.nr, "Z1 ", 1130.25, false));
        if (p == 3) archiw.push_back(archive_row(e.nr, "Z2 ", 412.80, false));
        // The additional contracts of mandate: the base, the insured person's contributions
        // (pension 9.76 %, disability 1.5 %, health 9 % of the base) and the payer's (pension
        // 9.76 %, disability 6.5 %, accident at the company's rate 1.67 %).
        for (auto [place, base] : {std::pair<int, double>{4, 1200.00}, {9, 850.00}}) {
            if (p != place) continue;
            archiw.push_back(archive_row(e.nr, "B5 ", base, true));
            archiw.push_back(archive_row(e.nr, "C5 ", xb::round_dec(base * 0.0976, 2), true));
            archiw.push_back(archive_row(e.nr, "C6 ", xb::round_dec(base * 0.015, 2), true));
            archiw.push_back(archive_row(e.nr, "C7 ", xb::round_dec(base * 0.09, 2), true));
            archiw.push_back(archive_row(e.nr, "D5 ", xb::round_dec(base * 0.0976, 2), true));
            archiw.push_back(archive_row(e.nr, "D6 ", xb::round_dec(base * 0.065, 2), true));
            archiw.push_back(archive_row(e.nr, "D7 ", xb::round_dec(base * 1.67 / 100, 2), true));
        }
        // One for every insured person (the declaration's count of the insured) in the months
        // of the employment, as the payroll keeps its items; the employee at place 11 has no
        // insurance title.
        if (p != 11) archiw.push_back(archive_row_while_employed(c, e, "U1 ", 1));
        if (p == 6) {
            archiw.push_back(archive_row(e.nr, "E1 ", 3, true));
            archiw.push_back(archive_row(e.nr, "E2 ", 4, true));
        }
        Row z{{"nr_prac", xb::Value(e.nr)},
              {"data_zgl_s", xb::Value::date(e.hired)},
              {"data_zgl_z", xb::Value::date(e.hired)},
              {"zmiana", xb::Value(p == 3 ? "1" : " ")},
              {"kod_nfz", xb::Value(p == 10  ? ""
                                    : p == 5 ? "K01"
                                             : "K07")}};
        if (p == 7 && e.dismissed) {
            xb::Value next = xb::Value::date(e.dismissed + 1);
            z["data_wyr_s"] = next;
            z["kod_wyr_s"] = xb::Value("100");
            z["data_wyr_z"] = next;
            z["kod_wyr_z"] = xb::Value("100");
            z["data_rozw"] = xb::Value::date(e.dismissed);
            z["kod_rozw"] = xb::Value("3");
            z["podst_rozw"] = xb::Value("550");
            z["inicjat"] = xb::Value("1");
        }
        if (p == 9) {
            z["data_wyr_z"] = xb::Value::date(c.closed + 1);
            z["kod_wyr_z"] = xb::Value("600");
        }
        zgl.push_back(std::move(z));
    }
    c.append("ARCHIW", archiw);
    c.write("KDR_ZGL", zgl);

    // Two more family members of employee 1: one deregistered in the last closed month, one
    // without dates (never reported).
    int cy, cm, cd;
    xb::jd_to_ymd(c.closed, cy, cm, cd);
    c.append("KDR_RODZ", {{{"nr_prac", xb::Value(emp(1))},
                           {"lp", xb::Value(2)},
                           {"nazwisko", DemoContext::pl("Kowalski")},
                           {"imie", DemoContext::pl("Marek")},
                           {"data_ur", DemoContext::day(2003, 8, 30)},
                           {"pesel", xb::Value("03283012356")},
                           {"plec", xb::Value("M")},
                           {"pokrew", xb::Value("11 ")},
                           {"wspolne", xb::Value(true)},
                           {"data_zgl", DemoContext::day(2015, 1, 1)},
                           {"data_wyr", DemoContext::day(cy, cm, 15)}},
                          {{"nr_prac", xb::Value(emp(1))},
                           {"lp", xb::Value(3)},
                           {"nazwisko", DemoContext::pl("Kowalska")},
                           {"imie", DemoContext::pl("Helena")},
                           {"data_ur", DemoContext::day(1948, 2, 11)},
                           {"pesel", xb::Value("48021104566")},
                           {"plec", xb::Value("K")},
                           {"pokrew", xb::Value("30 ")},
                           {"wspolne", xb::Value(false)}}});
}

// After the form definitions (20) and the data sources (40).
const DemoPart part(60, write_fields);

}  // namespace
}  // namespace suite
