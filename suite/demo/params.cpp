// Demo data of the parameter screens, the period dictionary and the title-variant installer:
// the NFZ branches in the dictionary with the form field "110001" that names them, more
// payroll items of the zero-data classes (one not marked for the lists), the RNA report's
// insurance-title blocks in KEDUFORM with variant 2 installed, the form fields of the variants
// 2 to 5, more KEDU periods of each bound kind, and the program parameters (the declarations'
// folder).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "demo.h"
#include "xb/error.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xzovant/xzovant.h"

namespace suite {
namespace {

using Row = std::map<std::string, xb::Value>;

void write_nfz(const DemoContext& c) {
    static const char* const kBranches[][2] = {
        {"01R", "Dolnos`la`ski OW NFZ"},    {"02R", "Kujawsko-Pomorski OW NFZ"},
        {"03R", "Lubelski OW NFZ"},         {"04R", "Lubuski OW NFZ"},
        {"05R", "L`o`dzki OW NFZ"},         {"06R", "Mal`opolski OW NFZ"},
        {"07R", "Mazowiecki OW NFZ"},       {"08R", "Opolski OW NFZ"},
        {"09R", "Podkarpacki OW NFZ"},      {"10R", "Podlaski OW NFZ"},
        {"11R", "Pomorski OW NFZ"},         {"12R", "S`la`ski OW NFZ"},
        {"13R", "S`wie`tokrzyski OW NFZ"},  {"14R", "Warmin`sko-Mazurski OW NFZ"},
        {"15R", "Wielkopolski OW NFZ"},     {"16R", "Zachodniopomorski OW NFZ"},
    };
    std::vector<Row> rows{{{"kod", xb::Value("F  ")}, {"skrot", xb::Value("NFZ")},
                           {"nazwa", DemoContext::pl("Oddzial`y wojewo`dzkie NFZ")}}};
    for (size_t i = 0; i < std::size(kBranches); ++i) {
        std::string kod = "F" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
        rows.push_back({{"kod", xb::Value(kod)},
                        {"skrot", xb::Value(kBranches[i][0])},
                        {"nazwa", DemoContext::pl(kBranches[i][1])},
                        {"kod_kedu", xb::Value(kBranches[i][0])}});
    }
    c.append("SLOWNIK", rows);
}

void write_items(const DemoContext& c) {
    auto item = [](const char* kod, const char* skrot, const char* nazwa, bool zapis) {
        return Row{{"kod", xb::Value(kod)},           {"skrot", DemoContext::pl(skrot)},
                   {"nazw1", DemoContext::pl(nazwa)}, {"czy_zapis", xb::Value(zapis)},
                   {"kwota_p", xb::Value(false)}};
    };
    c.append("DANEPLAC", {item("!p", "Zero RPA", "Zerowe dane RPA", true),
                          item("!x", "Archiwalny", "Pozycja wycofana", false),
                          item("\"2", "Zero RNA", "Zerowe dane RNA", true),
                          item("\"3", "Zero DRA", "Zerowe dane DRA", true)});
}

// The settlement forms' blocks: the title block of the first code at order 3, the variant
// positions 4 to 7 free, and variant 2 installed.
void write_forms(const DemoContext& c) {
    auto block = [](const char* form, int order, const char* blok, const char* nazwa = "") {
        return Row{{"zn_form", xb::Value(form)},   {"kolej_blok", xb::Value(order)},
                   {"zn_blok", xb::Value(blok)},   {"typ_form", xb::Value("R")},
                   {"nazwa", DemoContext::pl(nazwa)}, {"wybrany", xb::Value(false)},
                   {"blok_powt", xb::Value(order >= 3 && order <= 7)}};
    };
    std::vector<Row> rows;
    // RCA, RZA and RPA, with the same title-block orders, come with the full definitions of the
    // XML declarations (kedu_xml.cpp).
    static const char* const kForms[][2] = {{"RNA", "ZUS RNA - Raport imienny o wynagrodzeniu"}};
    for (const auto& f : kForms) {
        std::string form = f[0];
        rows.push_back(block(f[0], 1, ("NAGL" + form).c_str(), f[1]));
        rows.push_back(block(f[0], 2, ("UBEZ" + form).c_str()));
        rows.push_back(block(f[0], 3, ("DDO" + form).c_str()));
        rows.push_back(block(f[0], 9, ("OSW" + form).c_str()));
        rows.push_back(block(f[0], 4, ("DDO" + form + "2").c_str()));
    }
    c.append("KEDUFORM", rows);

    // The form fields of the variants: those of variant 2 are in use (czy_pok true).
    struct Field {
        const char* id;
        const char* variants;
        const char* nazwa;
    };
    static const Field kFields[] = {
        {"050114", "2", "Kod tytul`u ubezpieczenia (2)"},
        {"050117", "2345", "Prawo do emerytury lub renty (bloki 2-5)"},
        {"050118", "2345", "Stopien` niepel`nosprawnos`ci (bloki 2-5)"},
        {"840003", "2", "RCA blok 2: podstawa skl`adek emerytalnej i rentowych"},
        {"840004", "2", "RCA blok 2: podstawa skl`adki chorobowej"},
        {"840005", "2", "RCA blok 2: podstawa skl`adki wypadkowej"},
        {"840006", "2", "RCA blok 2: skl`adka emerytalna ubezpieczonego"},
        {"840007", "2", "RCA blok 2: skl`adka rentowa ubezpieczonego"},
        {"840008", "2", "RCA blok 2: skl`adka chorobowa ubezpieczonego"},
        {"840009", "2", "RCA blok 2: skl`adka wypadkowa ubezpieczonego"},
        {"840010", "2", "RCA blok 2: skl`adka emerytalna pl`atnika"},
        {"840011", "2", "RCA blok 2: skl`adka rentowa pl`atnika"},
        {"840012", "2", "RCA blok 2: skl`adka chorobowa pl`atnika"},
        {"840013", "2", "RCA blok 2: skl`adka wypadkowa pl`atnika"},
        {"840015", "2", "RCA blok 2: suma skl`adek"},
        {"840016", "2", "RCA blok 2: podstawa skl`adki zdrowotnej"},
        {"840018", "2", "RCA blok 2: skl`adka zdrowotna"},
        {"840019", "2", "RCA blok 2: kwota obnix`enia podstawy"},
        {"841005", "2", "RCA blok 2: skl`adka PPK pracownika"},
        {"841009", "2", "RCA blok 2: skl`adka PPK pracodawcy"},
        {"050214", "3", "Kod tytul`u ubezpieczenia (3)"},
        {"850003", "3", "RCA blok 3: podstawa skl`adek emerytalnej i rentowych"},
        {"850005", "3", "RCA blok 3: podstawa skl`adki wypadkowej"},
        {"850009", "3", "RCA blok 3: skl`adka wypadkowa ubezpieczonego"},
        {"850010", "3", "RCA blok 3: skl`adka emerytalna pl`atnika"},
        {"850011", "3", "RCA blok 3: skl`adka rentowa pl`atnika"},
        {"850013", "3", "RCA blok 3: skl`adka wypadkowa pl`atnika"},
        {"050314", "4", "Kod tytul`u ubezpieczenia (4)"},
        {"860005", "4", "RCA blok 4: podstawa skl`adki wypadkowej"},
        {"860009", "4", "RCA blok 4: skl`adka wypadkowa ubezpieczonego"},
        {"860013", "4", "RCA blok 4: skl`adka wypadkowa pl`atnika"},
        {"861005", "4", "RCA blok 4: skl`adka PPK pracownika"},
        {"861009", "4", "RCA blok 4: skl`adka PPK pracodawcy"},
        {"050414", "5", "Kod tytul`u ubezpieczenia (5)"},
        {"870003", "5", "RCA blok 5: podstawa skl`adek emerytalnej i rentowych"},
        {"870010", "5", "RCA blok 5: skl`adka emerytalna pl`atnika"},
        {"870011", "5", "RCA blok 5: skl`adka rentowa pl`atnika"},
        {"870013", "5", "RCA blok 5: skl`adka wypadkowa pl`atnika"},
    };
    std::vector<Row> fields;
    for (const auto& f : kFields)
        fields.push_back({{"id_pola", xb::Value(f.id)},
                          {"rodzaj", xb::Value("KS")},
                          {"czy_pok", xb::Value(std::string(f.variants).find('2') != std::string::npos)},
                          {"nazwa", DemoContext::pl(f.nazwa)}});
    // The payer's NFZ branch: the dictionary of the branches, and KEDU's code of the default.
    fields.push_back({{"id_pola", xb::Value("110001")},
                      {"rodzaj", xb::Value("KS")},
                      {"czy_pok", xb::Value(true)},
                      {"nazwa", DemoContext::pl("Kod oddzial`u NFZ")},
                      {"procedura", xb::Value("DAJ_SLOWO(KDU_KASA, 'K')")},
                      {"kod_sl", xb::Value("F  ")},
                      {"slownik", xb::Value("SK")}});
    c.merge("KEDUDANE", "id_pola", fields);
}

void write_periods(const DemoContext& c) {
    int y, m, d;
    xb::jd_to_ymd(c.today, y, m, d);
    const auto period = DemoContext::period;
    std::string q1 = "I kwartal` " + std::to_string(y - 1);
    std::string jan = "Od stycznia " + std::to_string(y) + " do dzis`";
    c.append("KEDU_OKR", {period('(', q1.c_str(), y - 1, 1, y - 1, 3),
                          period(')', "Ostatnie trzy miesia`ce", 0, 3, 0, 1),
                          period('*', jan.c_str(), y, 1, y, 0),
                          period('+', "Biex`a`cy kwartal`", 10, 1, 10, 3),
                          period(',', "Poprzedni rok", 31, 1, 31, 12)});
}

// The program parameters ("Parametry programu") of the demo: the declarations go to the folder
// DEKLARACJE of the installation, where the clerk finds them (the parameter store kedupar holds
// only what differs from the program's defaults).  The folder is stored relative to the
// installation, so that a copied or moved installation writes into its own.
void write_program_parameters(const DemoContext& c) {
    const std::string dir = "DEKLARACJE";
    std::error_code ec;
    std::filesystem::create_directories(c.inst + dir, ec);
    if (ec) throw xb::Error(xb::ErrCode::Write, "cannot make the folder", c.inst + dir);
    xb::Frame frame;
    xb::declare_private("kdu_dir", xb::Value(dir));
    xb::save_memory(c.inst + "kedupar" + memory_extension(), "kdu_dir");
}

void write_params(const DemoContext& c) {
    write_program_parameters(c);
    write_nfz(c);
    write_items(c);
    write_forms(c);
    write_periods(c);
}

const DemoPart part(65, write_params);

}  // namespace
}  // namespace suite
