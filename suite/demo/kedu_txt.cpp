// Demo form definitions of the KEDU transfer file (the text writer): the payer forms ZPA (the
// payer's registration) and ZBA (the payer's bank accounts, one line per account) with their
// KEDUFORM rows, the KEDUBLOK rows of their blocks and of ZCNA's family-member block, and the
// type code and width (KEDUDANE typ, dlugosc) of every field the text writer formats.
//
// Field definitions other demo parts already hold get only their type and width here (a merge
// fills empty fields); the fields only the payer forms use are defined here.
#include <map>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "demo/form_fields.h"

namespace suite {
namespace {

using Row = std::map<std::string, xb::Value>;

// The fields only the text forms use.
const FormField kFields[] = {
    {"PA0101", "KS", "Zgl`oszenie pl`atnika", "", "", "ZGLOSZ_PLATN()"},
    {"PA0102", "KS", "Zmiana danych pl`atnika", "", "", "ZMIANA_PLATN()"},
    {"PA0301", "KS", "Kod pocztowy siedziby", "PRZEDS", "KOD", "STRTRAN(PRZEDS->KOD,'-','')"},
    {"PA0302", "KS", "Poczta siedziby", "PRZEDS", "POCZTA"},
    {"PA0303", "KS", "Miejscowos`c` siedziby", "PRZEDS", "MIASTO"},
    {"PA0304", "KS", "Ulica siedziby", "PRZEDS", "ULICA"},
    {"PA0305", "KS", "Numer domu siedziby", "PRZEDS", "NR_D"},
    {"PA0306", "KS", "Numer lokalu siedziby", "PRZEDS", "NR_M"},
    {"PA0307", "KS", "Liczba zakl`ado`w pl`atnika", "", "", "ILE_ZAKL(p_przds)"},
    {"BA0201", "KS", "Rachunek otwarty (1) lub zamknie`ty (2)", "", "", "RACH_NEW_OLD()"},
    {"BA0202", "KS", "Numer rachunku bankowego", "", "", "NUMER_KONTA()"},
    {"160003", "KS", "Imie` czl`onka rodziny", "KDR_RODZ", "IMIE", "ROB_DUZE()"},
    {"160004", "KS", "Data urodzenia czl`onka rodziny", "KDR_RODZ", "DATA_UR"},
};

struct TextField {
    const char* id;
    const char* typ;
    int dlugosc;
};

struct TextBlock {
    const char* symbol;  // zn_blok, also the element name
    const char* name;
    bool repeated;
    std::vector<TextField> fields;
};

struct TextForm {
    const char* symbol;  // 4 characters, blank-padded
    const char* title;
    bool marked;
    std::vector<TextBlock> blocks;
};

const std::vector<TextField> kPayerIds = {
    {"DIP001", "C", 10}, {"DIP002", "C", 14}, {"DIP006", "C", 31}};

const std::vector<TextForm>& forms() {
    static const std::vector<TextForm> f = {
        {"ZPA ",
         "ZUS ZPA - Zgl`oszenie pl`atnika - osoba prawna",
         true,
         {{"DOZPA",
           "Dane organizacyjne",
           false,
           {{"PA0101", "L", 1}, {"PA0102", "C", 1}, {"010006", "D1", 8}}},
          {"DIPL", "Dane identyfikacyjne pl`atnika", false, kPayerIds},
          {"ADPL",
           "Adres siedziby",
           false,
           {{"PA0301", "C", 5},
            {"PA0302", "C", 26},
            {"PA0303", "C", 26},
            {"PA0304", "C", 30},
            {"PA0305", "C", 7},
            {"PA0306", "C", 7},
            {"PA0307", "N", 3}}}}},
        {"ZBA ",
         "ZUS ZBA - Zgl`oszenie rachunko`w bankowych pl`atnika",
         false,
         {{"DIPL", "Dane identyfikacyjne pl`atnika", false, kPayerIds},
          {"RBPL", "Rachunek bankowy", true, {{"BA0201", "N", 1}, {"BA0202", "C", 26}}}}},
    };
    return f;
}

// ZCNA's family-member block (its KEDUFORM row is the XML part's).
const TextBlock kFamily = {"DOCRA",
                           "Czl`onek rodziny",
                           true,
                           {{"160011", "C", 1},
                            {"160013", "C", 1},
                            {"160012", "D1", 8},
                            {"160001", "C", 11},
                            {"160002", "C", 31},
                            {"160003", "C", 22},
                            {"160004", "D1", 8}}};

void write_kedu_txt(const DemoContext& c) {
    std::vector<Row> dane;
    for (const auto& f : kFields) dane.push_back(form_field_row(f));

    std::vector<Row> form_rows, block_rows;
    auto add_block = [&](const TextBlock& b) {
        for (const TextField& fl : b.fields) {
            block_rows.push_back({{"zn_blok", xb::Value(b.symbol)},
                                  {"blok_nazw", xb::Value(b.symbol)},
                                  {"id_pola", xb::Value(fl.id)},
                                  {"blok_powt", xb::Value(b.repeated)},
                                  {"blok_xml", xb::Value(false)}});
            dane.push_back({{"id_pola", xb::Value(fl.id)},
                            {"typ", xb::Value(fl.typ)},
                            {"dlugosc", xb::Value(fl.dlugosc)}});
        }
    };
    bool dipl = false;
    for (const TextForm& f : forms()) {
        int order = 0;
        for (const TextBlock& b : f.blocks) {
            ++order;
            form_rows.push_back({{"zn_form", xb::Value(f.symbol)},
                                 {"kolej_blok", xb::Value(order)},
                                 {"zn_blok", xb::Value(b.symbol)},
                                 {"typ_form", xb::Value("P")},
                                 {"nazwa", DemoContext::pl(order == 1 ? f.title : b.name)},
                                 {"wybrany", xb::Value(f.marked)},
                                 {"blok_powt", xb::Value(b.repeated)},
                                 {"zn_xml", xb::Value(0)}});
            if (std::string(b.symbol) == "DIPL") {
                if (dipl) continue;
                dipl = true;
            }
            add_block(b);
        }
    }
    add_block(kFamily);

    // New definitions first, then the type and width of every field (one row per id: the merge
    // fills the fields the definition leaves empty).
    c.merge("KEDUDANE", "id_pola", dane);
    c.append("KEDUFORM", form_rows);
    c.append("KEDUBLOK", block_rows);
}

// After the XML forms (70), whose KEDUDANE rows and ZCNA form row these use.
const DemoPart part(80, write_kedu_txt);

}  // namespace
}  // namespace suite
