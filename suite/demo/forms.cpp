// Demo form-field definitions: the KEDUDANE rows of the insured person's identity, previous data,
// insurance title, payroll data and family members, with the personnel table KDR_ZATR
// (employment data coded through the dictionary), rows of KDR_RODZ, the previous identification
// data of two employees and the dictionaries the rows translate through.
//
// Every kind of source is there: field functions (O_DOK, WYRZUC_SEPY, ROB_DUZE, NIE_MA,
// TYP_ID_UB, NR_ID_UB, PRZEKROCZ, TRUE_FALSE, DAJ_Z_ARCH), payroll data of the archive (an
// employee's and a payer-level one), plain table fields and dictionary-coded fields.
#include <map>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "demo.h"
#include "form_fields.h"

namespace suite {
namespace {

using Row = std::map<std::string, xb::Value>;

// The employment data of the employees for the insurance-title fields.
const bool kdr_zatr_registered = [] {
    TableDef t = personnel_table(
        "KDR_ZATR", "employment data of the employees for the ZUS forms (dictionary codes)",
        {{"kod_tyt", 'C', 3, 0},
         {"prawo_em", 'C', 3, 0},
         {"niepeln", 'C', 3, 0},
         {"wymiar", 'C', 3, 0},
         {"godz_tyg", 'N', 3, 0},
         {"data_od", 'D', 8, 0}});
    t.guessed = true;
    return register_table(std::move(t)).empty();
}();

const FormField kFields[] = {
    // The insured person's identity.
    {"030001", "KS", "Identyfikator PESEL", "MAIN_2", "NR_PESEL"},
    {"030002", "KS", "NIP", "MAIN_2", "NR_NIP", "WYRZUC_SEPY()"},
    {"030003", "KS", "Rodzaj dokumentu tox`samos`ci", "", "", "O_DOK(.T.,1)"},
    {"030004", "KS", "Seria i numer dokumentu tox`samos`ci", "", "", "O_DOK(.T.,2)"},
    {"030005", "KS", "Nazwisko", "MAIN", "NAZWISKO", "ROB_DUZE()"},
    {"030006", "KS", "Imie` pierwsze", "MAIN", "IMIE", "ROB_DUZE()"},
    {"030007", "KS", "Data urodzenia", "MAIN_2", "DATA_UR"},
    {"03---3", "KS", "Seria i numer dowodu osobistego", "MAIN_2", "DOWOD"},
    {"03---4", "KS", "Numer paszportu", "MAIN_2", "PASZPORT"},
    // Previous identification data (ZIUA): KEDUMAIN, else the current data.
    {"030010", "KS", "Poprzedni PESEL", "KEDUMAIN", "OLD_PESEL", "NIE_MA('030001')"},
    {"030011", "KS", "Poprzedni NIP", "KEDUMAIN", "OLD_NIP", "NIE_MA('030002',.T.)"},
    {"030012", "KS", "Poprzedni rodzaj dokumentu", "", "",
     "IIF(EMPTY(O_DOK(.F.,2)),O_DOK(.T.,1),O_DOK(.F.,1))"},
    {"030013", "KS", "Poprzednia seria i numer dokumentu", "", "",
     "IIF(EMPTY(O_DOK(.F.,2)),O_DOK(.T.,2),O_DOK(.F.,2))"},
    {"030014", "KS", "Poprzednie nazwisko", "KEDUMAIN", "OLD_NAZ", "NIE_MA('030005')"},
    {"030015", "KS", "Poprzednie imie`", "KEDUMAIN", "OLD_IMIE", "NIE_MA('030006')"},
    {"030016", "KS", "Poprzednia data urodzenia", "KEDUMAIN", "OLD_UR", "NIE_MA('030007')"},
    // The insurance title of the first block, from the employment data through the dictionary.
    {"050014", "KS", "Kod tytul`u ubezpieczenia", "KDR_ZATR", "KOD_TYT", "", "", "T  ", "SK"},
    {"050017", "KS", "Prawo do emerytury lub renty", "KDR_ZATR", "PRAWO_EM", "", "", "E  ", "SK"},
    {"050018", "KS", "Stopien` niepel`nosprawnos`ci", "KDR_ZATR", "NIEPELN", "", "", "N  ", "SK"},
    {"050020", "KS", "Wymiar czasu pracy", "KDR_ZATR", "WYMIAR", "", "", "W  ", "SF"},
    {"050021", "KS", "Liczba godzin pracy w tygodniu", "KDR_ZATR", "GODZ_TYG"},
    // Settlement reports: the identifier and the payroll data of the archive month.
    {"800001", "KS", "Typ identyfikatora ubezpieczonego", "", "", "TYP_ID_UB()"},
    {"800002", "KS", "Identyfikator ubezpieczonego", "", "", "NR_ID_UB()"},
    {"830029", "PL", "Podstawa skl`adek na ubezpieczenia spol`eczne", "", "", "", "B1 "},
    {"830030", "PL", "Skl`adka emerytalna finansowana przez ubezpieczonego", "", "", "", "C1 "},
    {"831005", "PL", "Podstawa skl`adki na ubezpieczenie zdrowotne", "", "", "DAJ_Z_ARCH()", "B2 "},
    {"83 1 1", "PL", "Kwota przekroczenia rocznej podstawy", "", "", "", "B3 "},
    {"830021", "KS", "Informacja o przekroczeniu rocznej podstawy", "", "", "PRZEKROCZ()"},
    {"830113", "PL", "Wpl`ata podstawowa PPK pracownika", "", "", "DAJ_Z_ARCH()", "P1 "},
    {"010020", "PL", "Stopa procentowa skl`adki na ubezpieczenie wypadkowe", "", "", "", "&W1"},
    // Family members (ZCNA).
    {"160001", "KS", "PESEL czl`onka rodziny", "KDR_RODZ", "PESEL"},
    {"160002", "KS", "Nazwisko czl`onka rodziny", "KDR_RODZ", "NAZWISKO", "ROB_DUZE()"},
    {"16---5", "KS", "Dowo`d osobisty czl`onka rodziny", "KDR_RODZ", "DOWOD"},
    {"16---6", "KS", "Paszport czl`onka rodziny", "KDR_RODZ", "PASZPORT"},
    {"160010", "KS", "Czy czl`onek rodziny jest niepel`nosprawny", "KDR_RODZ", "NIEPELNOSP",
     "TRUE_FALSE()"},
};

std::string emp(int i) {
    std::string s = std::to_string(i);
    return std::string(s.size() < 5 ? 5 - s.size() : 0, ' ') + s;
}

void write_forms(const DemoContext& c) {
    std::vector<Row> rows;
    for (const auto& f : kFields) rows.push_back(form_field_row(f));
    c.write("KEDUDANE", rows);

    auto sl = [](const char* kod, const char* skrot, const char* nazwa, const char* kedu = "",
                 int wart = 0) {
        return Row{{"kod", xb::Value(kod)},
                   {"skrot", xb::Value(skrot)},
                   {"nazwa", DemoContext::pl(nazwa)},
                   {"kod_kedu", xb::Value(kedu)},
                   {"wart", xb::Value(wart)}};
    };
    c.append("SLOWNIK", {sl("E  ", "PRAWO_EM", "Prawo do emerytury lub renty"),
                         sl("E00", "BRAK", "Brak prawa do emerytury lub renty", "0"),
                         sl("E01", "EMERYT", "Ustalone prawo do emerytury", "1"),
                         sl("E02", "RENCISTA", "Ustalone prawo do renty", "2"),
                         sl("N  ", "NIEPELN", "Stopien` niepel`nosprawnos`ci"),
                         sl("N00", "BRAK", "Brak orzeczenia", "0"),
                         sl("N01", "LEKKI", "Stopien` lekki", "1"),
                         sl("N02", "UMIARK", "Stopien` umiarkowany", "2")});

    c.write("BAZY_KD",
            {{{"kod_b", xb::Value(1)}, {"baza", xb::Value("KDR_ZATR")},
              {"opis", DemoContext::pl("Dane zatrudnienia ZUS")}, {"wiele", xb::Value(true)}},
             {{"kod_b", xb::Value(2)}, {"baza", xb::Value("KDR_RODZ")},
              {"opis", DemoContext::pl("Czl`onkowie rodziny")}, {"wiele", xb::Value(true)}}});
    auto item = [](const char* kod, int kod_b, const char* nazwa, const char* typ, int len,
                   const char* slow = "", const char* typ_sl = "") {
        return Row{{"kod_dk", xb::Value(kod)},     {"kod_b", xb::Value(kod_b)},
                   {"nazwa", DemoContext::pl(nazwa)}, {"dlugosc", xb::Value(len)},
                   {"edycja", xb::Value(true)},    {"typ", xb::Value(typ)},
                   {"slownik", xb::Value(*slow != 0)}, {"typ_sl", xb::Value(typ_sl)},
                   {"kod_slow", xb::Value(slow)}};
    };
    c.write("DANE_KD", {item("Z01", 1, "Kod tytul`u ubezpieczenia", "C", 3, "T  ", "SK"),
                        item("Z02", 1, "Prawo do emerytury lub renty", "C", 3, "E  ", "SK"),
                        item("Z03", 1, "Stopien` niepel`nosprawnos`ci", "C", 3, "N  ", "SK"),
                        item("Z04", 1, "Wymiar czasu pracy", "C", 3, "W  ", "SF"),
                        item("Z05", 1, "Liczba godzin pracy w tygodniu", "N", 3),
                        item("Z06", 1, "Data zgl`oszenia", "D", 8),
                        item("R01", 2, "Nazwisko czl`onka rodziny", "C", 20),
                        item("R02", 2, "PESEL czl`onka rodziny", "C", 11)});

    // Employment data: every twelfth employee has none yet (a new hire whose data is missing).
    // Every employee's main title is the employment contract; the contracts of mandate that
    // employees 5 and 10 have besides are the second title of their RCA, from the payroll.
    std::vector<Row> zatr;
    for (int i = 1; i <= c.employees; ++i) {
        if (i % 12 == 0) continue;
        bool half = i % 4 == 3;
        zatr.push_back({{"nr_prac", xb::Value(emp(i))},
                        {"kod_tyt", xb::Value("T01")},
                        {"prawo_em", xb::Value(i % 12 == 11 ? "E01" : "E00")},
                        {"niepeln", xb::Value(i % 12 == 9 ? "N01" : "N00")},
                        {"wymiar", xb::Value(half ? "W02" : "W01")},
                        {"godz_tyg", xb::Value(half ? 20 : 40)},
                        {"data_od", DemoContext::day(2019 + i % 6, 1 + i % 12, 1)}});
    }
    c.write("KDR_ZATR", zatr);

    c.write("KDR_RODZ",
            {{{"nr_prac", xb::Value(emp(1))}, {"lp", xb::Value(1)},
              {"nazwisko", DemoContext::pl("Kowalska")}, {"imie", DemoContext::pl("Zofia")},
              {"data_ur", DemoContext::day(2012, 5, 9)}, {"pesel", xb::Value("12250901234")},
              {"plec", xb::Value("K")}, {"pokrew", xb::Value("11 ")}, {"niepelnosp", xb::Value(false)},
              {"wspolne", xb::Value(true)}, {"data_zgl", DemoContext::day(2015, 1, 1)}},
             {{"nr_prac", xb::Value(emp(2))}, {"lp", xb::Value(1)},
              {"nazwisko", DemoContext::pl("Nowak")}, {"imie", DemoContext::pl("Adam")},
              {"data_ur", DemoContext::day(1980, 2, 17)}, {"pesel", xb::Value("80021704571")},
              {"plec", xb::Value("M")}, {"pokrew", xb::Value("01 ")}, {"dowod", xb::Value("ABC 512340")},
              {"niepelnosp", xb::Value(true)}, {"wspolne", xb::Value(true)},
              {"data_zgl", DemoContext::day(2016, 4, 1)}}});

    // Previous identification data: a changed surname and identity card, and a changed passport.
    c.write("KEDUMAIN",
            {{{"nr_prac", xb::Value(emp(2))}, {"old_naz", DemoContext::pl("Zawadzka")},
              {"old_dow", xb::Value("AAB 104200")}},
             {{"nr_prac", xb::Value(emp(4))}, {"old_pasz", xb::Value("EA-2049117")}}});
}

const DemoPart part(20, write_forms);

}  // namespace
}  // namespace suite
