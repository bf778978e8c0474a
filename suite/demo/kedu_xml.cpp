// Demo form definitions of the KEDU XML declarations: the forms DRA, RCA, RSA, RZA, RPA, ZUA,
// ZZA, ZWUA and ZIUA (and the family-member block of ZCNA, which the text writer produces), each
// with its rows of KEDUFORM (blocks in writing order) and KEDUBXML (fields of each block), the
// KEDUDANE rows of the fields that the other demo parts do not define, and the installation's
// XML templates (XML\<form>.XML) that map the writers' tree onto the KEDU 5.6 elements.
//
// One table below (kForms) gives every block with its element and every field with its
// element and kind: the form-definition rows and the templates are written from it, so they
// cannot disagree.  A block symbol used by several forms (DIPL, DAU, DOOU, AZMO, ADZA, OPL1,
// OPLR) has one field list.
//
// The settlement reports' title blocks stand at the orders the title-variant installer uses: the
// first title at 3, variant 2 installed at 4; the blocks of the variants 3 to 5 have their field
// rows and template entries, their KEDUFORM rows are the installer's to add.  The RNA report's
// rows are the parameters' part of the demo; the KEDUFORM row of the RSA person block "DDORSA"
// is the RSA part's (one row per block: a second one would make the writer start the block
// again after the last employee).
//
// The RZA report has no document of its own in KEDU 5.6: since 2022 the persons insured for
// health only are reported in RCA, so the RZA template writes a ZUSRCA document (section III C
// holds the health contribution).
//
// The RSA and RPA fields themselves (ids, links, procedures) are defined by the demo parts of
// those reports; the templates here use their ids.  Besides: payroll data of a bonus ("N1") for
// the employees at places 2 and 5 of the dozen.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "demo/form_fields.h"
#include "xb/error.h"
#include "xb/workarea.h"
#include "xpayroll/packed.h"

namespace suite {
namespace {

using Row = std::map<std::string, xb::Value>;

// ---- field definitions
// ---------------------------------------------------------------------------

const char* const kGeneric = "SUMY_PD_SK()";

const FormField kFields[] = {
    // The payer (section II of every form), from the company.
    {"DIP001", "KS", "NIP pl`atnika", "PRZEDS", "NIP", "WYRZUC_SEPY()"},
    {"DIP002", "KS", "REGON pl`atnika", "PRZEDS", "REGON"},
    {"DIP006", "KS", "Nazwa skro`cona pl`atnika", "PRZEDS", "NAZWA_SKR"},
    // The declaration identifier: number and month.
    {"800010", "KS", "Identyfikator deklaracji - numer", "", "", "DAJ_NUMER(.F.,'',.F.,1)"},
    {"800011", "KS", "Identyfikator deklaracji - miesia`c", "", "", "DAJ_NUMER(.F.,'',.F.,2)"},
    // DRA: the deadline code, the number of insured, contributions over the employees.
    {"DRA001", "KS", "Kod terminu przesyl`ania deklaracji", "KEDUZAKL", "TERMIN",
     "IIF(VAL(KEDUZAKL->TERMIN)==10,'1',IIF(VAL(KEDUZAKL->TERMIN)==15,'2','3'))"},
    // The insured persons and their contributions of both titles (the employment and the
    // contract of mandate), as the report RCA lists them: the count adds up the payroll item
    // "insured person" (U1), so that an employee without an insurance title, whom RCA leaves
    // out, is not counted; section IV holds the insured persons' shares (C1 to C3, C5 and C6)
    // and the payer's (D1 to D3, D5 to D7) at the places of the insurer's form: pension and
    // disability by the insured persons 1 to 3 (the last the sum), by the payer 4 to 6; sickness
    // and accident by the insured persons 19 to 21, by the payer 22 to 24; 37 the total.
    {"DRA301", "PL", "Liczba ubezpieczonych", "", "", "SUMUJ_DRA()", "U1 "},
    {"DRA303", "KS", "Stopa procentowa skl`adki wypadkowej", "", "", "DAJ('010020')"},
    {"DRA4E1", "PL", "Skl`adki emerytalne ubezpieczonych - umowa o prace`", "", "", "SUMUJ_DRA()",
     "C1 "},
    {"DRA4Z1", "PL", "Skl`adki emerytalne ubezpieczonych - zlecenie", "", "", "SUMUJ_DRA()", "C5 "},
    {"DRA401", "KS", "Skl`adki emerytalne ubezpieczonych", "", "",
     "ROUND(A_DAJ('DRA4E1')+A_DAJ('DRA4Z1'),2)"},
    {"DRA4E2", "PL", "Skl`adki rentowe ubezpieczonych - umowa o prace`", "", "", "SUMUJ_DRA()",
     "C2 "},
    {"DRA4Z2", "PL", "Skl`adki rentowe ubezpieczonych - zlecenie", "", "", "SUMUJ_DRA()", "C6 "},
    {"DRA402", "KS", "Skl`adki rentowe ubezpieczonych", "", "",
     "ROUND(A_DAJ('DRA4E2')+A_DAJ('DRA4Z2'),2)"},
    {"DRA403", "KS", "Skl`adki emerytalne i rentowe ubezpieczonych", "", "",
     "ROUND(A_DAJ('DRA401')+A_DAJ('DRA402'),2)"},
    {"DRA4E4", "PL", "Skl`adki emerytalne pl`atnika - umowa o prace`", "", "", "SUMUJ_DRA()",
     "D1 "},
    {"DRA4Z4", "PL", "Skl`adki emerytalne pl`atnika - zlecenie", "", "", "SUMUJ_DRA()", "D5 "},
    {"DRA404", "KS", "Skl`adki emerytalne pl`atnika", "", "",
     "ROUND(A_DAJ('DRA4E4')+A_DAJ('DRA4Z4'),2)"},
    {"DRA4E5", "PL", "Skl`adki rentowe pl`atnika - umowa o prace`", "", "", "SUMUJ_DRA()", "D2 "},
    {"DRA4Z5", "PL", "Skl`adki rentowe pl`atnika - zlecenie", "", "", "SUMUJ_DRA()", "D6 "},
    {"DRA405", "KS", "Skl`adki rentowe pl`atnika", "", "",
     "ROUND(A_DAJ('DRA4E5')+A_DAJ('DRA4Z5'),2)"},
    {"DRA406", "KS", "Skl`adki emerytalne i rentowe pl`atnika", "", "",
     "ROUND(A_DAJ('DRA404')+A_DAJ('DRA405'),2)"},
    {"DRA419", "PL", "Skl`adki chorobowe ubezpieczonych", "", "", "SUMUJ_DRA()", "C3 "},
    {"DRA421", "KS", "Skl`adki chorobowe i wypadkowe ubezpieczonych", "", "", "A_DAJ('DRA419')"},
    {"DRA4E3", "PL", "Skl`adki wypadkowe pl`atnika - umowa o prace`", "", "", "SUMUJ_DRA()", "D3 "},
    {"DRA4Z3", "PL", "Skl`adki wypadkowe pl`atnika - zlecenie", "", "", "SUMUJ_DRA()", "D7 "},
    {"DRA423", "KS", "Skl`adki wypadkowe pl`atnika", "", "",
     "ROUND(A_DAJ('DRA4E3')+A_DAJ('DRA4Z3'),2)"},
    {"DRA424", "KS", "Skl`adki chorobowe i wypadkowe pl`atnika", "", "", "A_DAJ('DRA423')"},
    {"DRA437", "KS", "Skl`adki na ubezpieczenia spol`eczne razem", "", "",
     "ROUND(A_DAJ('DRA403')+A_DAJ('DRA406')+A_DAJ('DRA421')+A_DAJ('DRA424'),2)"},
    {"DRA6E1", "PL", "Skl`adki na ubezpieczenie zdrowotne - umowa o prace`", "", "", "SUMUJ_DRA()",
     "C4 "},
    {"DRA6Z1", "PL", "Skl`adki na ubezpieczenie zdrowotne - zlecenie", "", "", "SUMUJ_DRA()",
     "C7 "},
    {"DRA601", "KS", "Skl`adki na ubezpieczenie zdrowotne", "", "",
     "ROUND(A_DAJ('DRA6E1')+A_DAJ('DRA6Z1'),2)"},
    {"DRA607", "KS", "Skl`adki na ubezpieczenie zdrowotne razem", "", "", "A_DAJ('DRA601')"},
    // The insured person: sex, the dates of the insurances by contract, boxes, occupation.
    {"030008", "KS", "Pl`ec`", "MAIN_2", "PLEC"},
    {"06XX02", "KS", "Data obowia`zku ubezpieczen` spol`ecznych (wg umowy)", "", "",
     "IIF(ktory_zua==2,DAJ('061002'),DAJ('060002'))"},
    {"07XX01", "KS", "Data obowia`zku ubezpieczenia zdrowotnego (wg umowy)", "", "",
     "IIF(ktory_zua==2,DAJ('071001'),DAJ('070001'))"},
    {"060003", "KS", "Ubezpieczenie emerytalne", "", "", ".T."},
    {"060004", "KS", "Ubezpieczenie rentowe", "", "", ".T."},
    {"060005", "KS", "Ubezpieczenie chorobowe", "", "", "ktory_zua==1"},
    {"060006", "KS", "Ubezpieczenie wypadkowe", "", "", ".T."},
    {"100006", "KS", "Kod wykonywanego zawodu", "MAIN", "SL_STANOW",
     "IIF(MAIN->SL_STANOW=='S01','242103','311502')"},
    // Address of residence (AZMO) and registered address (ADZA).
    {"120001", "KS", "Kod pocztowy", "MAIN_2", "KOD", "WYRZUC_SEPY()"},
    {"120002", "KS", "Miejscowos`c`", "MAIN_2", "MIASTO"},
    {"120004", "KS", "Ulica", "MAIN_2", "ULICA"},
    {"120005", "KS", "Numer domu", "MAIN_2", "NR_DOMU"},
    {"120006", "KS", "Numer lokalu", "MAIN_2", "NR_MIESZK"},
    {"130001", "KS", "Kod pocztowy zameldowania", "MAIN_2", "M_KOD",
     "STRTRAN(ZAST_AD('MAIN_2->KOD'),'-','')"},
    {"130002", "KS", "Miejscowos`c` zameldowania", "MAIN_2", "M_MIASTO",
     "ZAST_AD('MAIN_2->MIASTO')"},
    {"130004", "KS", "Ulica zameldowania", "MAIN_2", "M_ULICA", "ZAST_AD('MAIN_2->ULICA')"},
    {"130005", "KS", "Numer domu zameldowania", "MAIN_2", "M_NR_DOMU",
     "ZAST_AD('MAIN_2->NR_DOMU')"},
    // RSA: the title of the row being written (the writer asks it before an employee's rows).
    {"052014", "KS", "Kod tytul`u ubezpieczenia (RSA)", "", "", "CZYT_RSA(1)"},
    {"052017", "KS", "Prawo do emerytury lub renty (RSA)", "", "", "CZYT_RSA(2)"},
    {"052018", "KS", "Stopien` niepel`nosprawnos`ci (RSA)", "", "", "CZYT_RSA(3)"},
    // RPA: the generic ids of the report that its own part of the demo leaves out.
    {"45_3_0", "KS", "Rok przychodu (2)", "", "", kGeneric},
    {"45_4_0", "KS", "Kwota przychodu (2)", "", "", kGeneric},
    {"45_5_0", "KS", "Rok przychodu (3)", "", "", kGeneric},
    {"45_6_0", "KS", "Kwota przychodu (3)", "", "", kGeneric},
    {"45_7_0", "KS", "Rok nadwyx`ki", "", "", kGeneric},
    {"45_8_0", "KS", "Kwota nadwyx`ki", "", "", kGeneric},
    {"4514_0", "KS", "Rok wynagrodzenia za grudzien`", "", "", kGeneric},
};

// ---- forms, blocks, fields --------------------------------------------------------------------

struct Field {
    const char* id;
    const char* element;  // below the block's element
    const char* typ = "";
    int dlugosc = 0;
};

struct Block {
    const char* symbol;
    const char* element;
    bool numbered = false;  // one numbered element per block node
    std::vector<Field> fields;
    const char* name = "";
    int order = 0;          // kolej_blok; 0: the one after the block before
    bool installed = true;  // false: a title variant the demo leaves to the installer
};

struct Form {
    const char* symbol;  // 4 characters, blank-padded
    const char* kind;
    const char* title;
    const char* document;  // "" : no template (the text writer's form)
    std::vector<Block> blocks;
};

// The sections shared by several forms.
const std::vector<Field> kIdent = {{"800010", "p1/p1", "tekst"}, {"800011", "p1/p2", "miesiac"}};
const std::vector<Field> kPayer = {
    {"DIP001", "p1", "tekst"}, {"DIP002", "p2", "tekst"}, {"DIP006", "p6", "tekst", 31}};
const std::vector<Field> kFilled = {{"010004", "p1", "data"}};

std::vector<Field> person(const char* id_field) {
    return {{"030005", "A/p1", "tekst", 31},
            {"030006", "A/p2", "tekst", 22},
            {"800001", "A/p3", "tekst"},
            {id_field, "A/p4", "tekst"}};
}

std::vector<Field> title(const char* at) {
    std::string p = at;
    static std::set<std::string> keep;  // the paths live as long as the table
    auto path = [&](const char* s) { return keep.insert(p + s).first->c_str(); };
    return {{"05--14", path("/p1"), "tekst", 4},
            {"05--17", path("/p2"), "tekst", 1},
            {"05--18", path("/p3"), "tekst", 1}};
}

std::vector<Field> join(std::initializer_list<std::vector<Field>> parts) {
    std::vector<Field> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// RCA blocks 1 and 2: contributions of the title; 3 to 5: the sums financed by the budget.
std::vector<Field> rca_block(const char* health_base, const char* health_contribution) {
    std::vector<Field> f = join({person("IOP001"),
                                 title("B/p1"),
                                 {{"830021", "B/p2", "tekst"},
                                  {"WCP-L1", "B/p3/p1", "liczba"},
                                  {"WCP-L2", "B/p3/p2", "liczba"},
                                  {"SP0003", "B/p4", "kwota"},
                                  {"SP-104", "B/p5", "kwota"},
                                  {"SP0005", "B/p6", "kwota"},
                                  {"SSU006", "B/p7", "kwota"},
                                  {"SSP010", "B/p8", "kwota"},
                                  {"SSU007", "B/p9", "kwota"},
                                  {"SSP011", "B/p10", "kwota"},
                                  {"SSU108", "B/p11", "kwota"},
                                  {"SSP112", "B/p12", "kwota"},
                                  {"LSS014", "B/p29", "kwota"}}});
    if (*health_base) {
        f.push_back({health_base, "C/p1", "kwota"});
        f.push_back({health_contribution, "C/p4", "kwota"});
    }
    return f;
}

std::vector<Field> rca_budget_block() {
    return join({person("IOP001"),
                 title("B/p1"),
                 {{"SP0003", "B/p4", "kwota"},
                  {"SP-104", "B/p5", "kwota"},
                  {"SP0005", "B/p6", "kwota"},
                  {"SSB006", "B/p7", "kwota"},
                  {"SSB007", "B/p9", "kwota"},
                  {"SSB008", "B/p11", "kwota"},
                  {"SSB012", "B/p12", "kwota"},
                  {"LSS014", "B/p29", "kwota"}}});
}

std::vector<Field> rza_block() {
    return join({person("800002"),
                 title("B/p1"),
                 {{"SPZ005", "C/p1", "kwota"}, {"SSZ009", "C/p4", "kwota"}}});
}

std::vector<Field> rpa_block(bool first) {
    std::vector<Field> f = join({person("800002"),
                                 title("A/p5"),
                                 {{"45_1_0", "B/p1", "rok"},
                                  {"45_2_0", "B/p2", "kwota"},
                                  {"45_7_0", "C/p1", "rok"},
                                  {"45_8_0", "C/p2", "kwota"}}});
    if (first) {
        // The teacher's periods: two in F (p1 to p3 and p4 to p6), two more in G (the teachers'
        // charter); the period markers and the teacher flag of the block are not written.
        std::vector<Field> more = {{"45_3_0", "B/p3", "rok"},      {"45_4_0", "B/p4", "kwota"},
                                   {"45_5_0", "B/p5", "rok"},      {"45_6_0", "B/p6", "kwota"},
                                   {"4513_0", "D/p1", "kwota"},    {"4514_0", "E/p1", "rok"},
                                   {"4515_0", "E/p2", "kwota"},    {"4520_0", "F/p1", "data"},
                                   {"4521_0", "F/p2", "data"},     {"4522_1", "F/p3/p1", "liczba"},
                                   {"4522_2", "F/p3/p2", "liczba"}, {"4524_0", "F/p4", "data"},
                                   {"4525_0", "F/p5", "data"},     {"4526_1", "F/p6/p1", "liczba"},
                                   {"4526_2", "F/p6/p2", "liczba"}, {"4530_0", "G/p1", "data"},
                                   {"4531_0", "G/p2", "data"},     {"4532_1", "G/p3/p1", "liczba"},
                                   {"4532_2", "G/p3/p2", "liczba"}, {"4534_0", "G/p4", "data"},
                                   {"4535_0", "G/p5", "data"},     {"4536_1", "G/p6/p1", "liczba"},
                                   {"4536_2", "G/p6/p2", "liczba"}, {"450001", ""},
                                   {"p___p3", ""},                 {"k___p3", ""},
                                   {"p___p6", ""},                 {"k___p6", ""},
                                   {"p_G_p3", ""},                 {"k_G_p3", ""},
                                   {"p_G_p6", ""},                 {"k_G_p6", ""}};
        f.insert(f.end(), more.begin(), more.end());
    }
    return f;
}

const std::vector<Field> kDau = {{"030001", "p1", "tekst"},     {"030002", "p2", "tekst"},
                                 {"030003", "p3", "tekst", 1},  {"030004", "p4", "tekst", 9},
                                 {"030005", "p5", "tekst", 31}, {"030006", "p6", "tekst", 22},
                                 {"030007", "p7", "data"}};
const std::vector<Field> kPrevious = {{"030010", "p1", "tekst"},     {"030011", "p2", "tekst"},
                                      {"030012", "p3", "tekst", 1},  {"030013", "p4", "tekst", 9},
                                      {"030014", "p5", "tekst", 31}, {"030015", "p6", "tekst", 22},
                                      {"030016", "p7", "data"}};
const std::vector<Field> kHealth = {{"07XX01", "p1", "data"}, {"030040", "p2", "tekst", 3}};
const std::vector<Field> kResidence = {{"120001", "p1", "tekst"},
                                       {"120002", "p2", "tekst", 26},
                                       {"120004", "p4", "tekst", 30},
                                       {"120005", "p5", "tekst", 7},
                                       {"120006", "p6", "tekst", 7}};
const std::vector<Field> kRegistered = {{"130001", "p1", "tekst"},
                                        {"130002", "p2", "tekst", 26},
                                        {"130004", "p4", "tekst", 30},
                                        {"130005", "p5", "tekst", 7}};

const std::vector<Form>& forms() {
    static const std::vector<Form> f = {
        {"DRA ",
         "R",
         "ZUS DRA - Deklaracja rozliczeniowa",
         "ZUSDRA",
         {{"DADRA",
           "I",
           false,
           {{"DRA001", "p1", "tekst", 1},
            {"800010", "p2/p1", "tekst"},
            {"800011", "p2/p2", "miesiac"}},
           "Dane organizacyjne"},
          {"DIPL", "II", false, kPayer, "Dane identyfikacyjne pl`atnika"},
          {"INNI",
           "III",
           false,
           {{"DRA301", "p1", "liczba"}, {"DRA303", "p3", "kwota"}},
           "Informacje o liczbie ubezpieczonych i stopie wypadkowej"},
          {"ZSDRAI",
           "IV",
           false,
           {{"DRA401", "p1", "kwota"},
            {"DRA402", "p2", "kwota"},
            {"DRA403", "p3", "kwota"},
            {"DRA404", "p4", "kwota"},
            {"DRA405", "p5", "kwota"},
            {"DRA406", "p6", "kwota"},
            {"DRA419", "p19", "kwota"},
            {"DRA421", "p21", "kwota"},
            {"DRA423", "p23", "kwota"},
            {"DRA424", "p24", "kwota"},
            {"DRA437", "p37", "kwota"}},
           "Skl`adki na ubezpieczenia spol`eczne"},
          {"ZSDRA",
           "VI",
           false,
           {{"DRA601", "p1", "kwota"}, {"DRA607", "p7", "kwota"}},
           "Skl`adki na ubezpieczenie zdrowotne"},
          {"OPLS", "XIII", false, kFilled, "Os`wiadczenie pl`atnika"}}},
        {"RCA ",
         "R",
         "ZUS RCA - Imienny raport o skl`adkach",
         "ZUSRCA",
         {{"DORCA", "I", false, kIdent, "Dane organizacyjne"},
          {"DIPL", "II", false, kPayer, "Dane identyfikacyjne pl`atnika"},
          {"DDORCA", "III", true, rca_block("831005", "831009"), "Ubezpieczony - pierwszy tytul`"},
          {"DDORCA2", "III", true, rca_block("841005", "841009"), "Ubezpieczony - drugi tytul`"},
          {"DDORCA3", "III", true, rca_budget_block(), "", 5, false},
          {"DDORCA4", "III", true, rca_budget_block(), "", 6, false},
          {"DDORCA5", "III", true, rca_budget_block(), "", 7, false},
          {"OPLR", "IV", false, kFilled, "Os`wiadczenie pl`atnika", 9}}},
        {"RZA ",
         "R",
         "ZUS RZA - Imienny raport o skl`adkach zdrowotnych",
         "ZUSRCA",
         {{"DORZA", "I", false, kIdent, "Dane organizacyjne"},
          {"DIPL", "II", false, kPayer, "Dane identyfikacyjne pl`atnika"},
          {"DDORZA", "III", true, rza_block(), "Ubezpieczony - pierwszy tytul`"},
          {"DDORZA2", "III", true, rza_block(), "Ubezpieczony - drugi tytul`"},
          {"DDORZA3", "III", true, rza_block(), "", 5, false},
          {"OPLR", "IV", false, kFilled, "Os`wiadczenie pl`atnika", 9}}},
        {"RSA ",
         "R",
         "ZUS RSA - Imienny raport o s`wiadczeniach i przerwach",
         "ZUSRSA",
         {{"DORSA", "I", false, kIdent, "Dane organizacyjne"},
          {"DIPL", "II", false, kPayer, "Dane identyfikacyjne pl`atnika"},
          {"DDORSA", "III", true,
           join({person("800002"),
                 {{"620001", "B/p1/p1", "tekst", 4},
                  {"620017", "B/p1/p2", "tekst", 1},
                  {"620018", "B/p1/p3", "tekst", 1},
                  {"620002", "B/p2", "tekst"},
                  {"620003", "B/p3", "data"},
                  {"620004", "B/p4", "data"},
                  {"620006", "B/p5", "liczba"},
                  {"620008", "B/p6", "kwota"}}}),
           "Ubezpieczony - s`wiadczenie lub przerwa", 3, false},  // its row: the RSA part's
          {"OPLR", "XI", false, kFilled, "Os`wiadczenie pl`atnika", 4}}},
        {"RPA ",
         "R",
         "ZUS RPA - Imienny raport o przychodach",
         "ZUSRPA",
         {{"DORPA", "I", false, kIdent, "Dane organizacyjne"},
          {"DIPL", "II", false, kPayer, "Dane identyfikacyjne pl`atnika"},
          {"DDORPA", "III", true, rpa_block(true), "Ubezpieczony - pierwszy tytul`"},
          {"DDORPA2", "III", true, rpa_block(false), "Ubezpieczony - drugi tytul`"},
          {"OPLR", "IV", false, kFilled, "Os`wiadczenie pl`atnika", 9}}},
        {"ZUA ",
         "U",
         "ZUS ZUA - Zgl`oszenie do ubezpieczen`",
         "ZUSZUA",
         {{"DOZUA",
           "I",
           false,
           {{"010001", "p1", "logiczny"}, {"010002", "p2", "tekst", 1}, {"010004", "p3", "data"}},
           "Dane organizacyjne"},
          {"DIPL", "II", false, kPayer, "Dane identyfikacyjne pl`atnika"},
          {"DAU", "III", false, kDau, "Dane identyfikacyjne ubezpieczonego"},
          {"DEOZ", "IV", false, {{"030008", "p4", "tekst", 1}}, "Dane osobowe"},
          {"TYUB", "V", false, title("p1"), "Kod tytul`u ubezpieczenia"},
          {"DOWP",
           "VI",
           false,
           {{"06XX02", "p1", "data"},
            {"060003", "p2", "logiczny"},
            {"060004", "p3", "logiczny"},
            {"060005", "p4", "logiczny"},
            {"060006", "p5", "logiczny"}},
           "Ubezpieczenia spol`eczne"},
          {"DOOU", "VII", false, kHealth, "Ubezpieczenie zdrowotne"},
          {"IODZ", "X", false, {{"100006", "p1", "tekst", 6}}, "Kod zawodu"},
          {"AZMO", "XI", false, kResidence, "Adres zamieszkania"},
          {"ADZA", "XII", false, kRegistered, "Adres zameldowania"},
          {"OPL1", "XIV", false, kFilled, "Os`wiadczenie pl`atnika"}}},
        {"ZZA ",
         "U",
         "ZUS ZZA - Zgl`oszenie do ubezpieczenia zdrowotnego",
         "ZUSZZA",
         {{"DOZZA",
           "I",
           false,
           {{"010001", "p1", "logiczny"}, {"010002", "p2", "tekst", 1}, {"010004", "p3", "data"}},
           "Dane organizacyjne"},
          {"DIPL", "II", false, kPayer, "Dane identyfikacyjne pl`atnika"},
          {"DAU", "III", false, kDau, "Dane identyfikacyjne ubezpieczonego"},
          {"DEOZ", "IV", false, {{"030008", "p4", "tekst", 1}}, "Dane osobowe"},
          {"TYUBZ", "V", false, join({title("p1"), {{"100006", "p2", "tekst", 6}}}),
           "Kod tytul`u ubezpieczenia i zawodu"},
          {"DOOU", "VI", false, kHealth, "Ubezpieczenie zdrowotne"},
          {"AZMO", "VIII", false, kResidence, "Adres zamieszkania"},
          {"ADZA", "IX", false, kRegistered, "Adres zameldowania"},
          {"OPL1", "XI", false, kFilled, "Os`wiadczenie pl`atnika"}}},
        {"ZWUA",
         "U",
         "ZUS ZWUA - Wyrejestrowanie z ubezpieczen`",
         "ZUSZWUA",
         {{"DOZWUA",
           "I",
           false,
           {{"010001", "p1", "logiczny"}, {"010002", "p2", "logiczny"}, {"010004", "p3", "data"}},
           "Dane organizacyjne"},
          {"DIPL", "II", false, kPayer, "Dane identyfikacyjne pl`atnika"},
          {"DAU", "III", false, kDau, "Dane identyfikacyjne ubezpieczonego"},
          {"WUBD", "IV", false,
           join({title("p1"), {{"180001", "p2", "data"}, {"180002", "p3", "tekst", 3}}}),
           "Dane o wyrejestrowaniu"},
          {"WRSP",
           "V",
           false,
           {{"190011", "p1", "data"},
            {"190012", "p2", "tekst", 3},
            {"190013", "p3", "tekst", 3},
            {"190015", "p5", "liczba"}},
           "Rozwia`zanie stosunku pracy"},
          {"OPL1", "VI", false, kFilled, "Os`wiadczenie pl`atnika"}}},
        {"ZIUA",
         "U",
         "ZUS ZIUA - Zmiana danych identyfikacyjnych",
         "ZUSZIUA",
         {{"DOZIUA",
           "I",
           false,
           {{"010001", "p1", "tekst", 1}, {"010004", "p2", "data"}},
           "Dane organizacyjne"},
          {"DIPL", "II", false, kPayer, "Dane identyfikacyjne pl`atnika"},
          {"DIOP", "III", false, kPrevious, "Dotychczasowe dane ubezpieczonego"},
          {"ADIU", "IV", false, kDau, "Nowe dane ubezpieczonego"},
          {"OPL1", "V", false, kFilled, "Os`wiadczenie pl`atnika"}}},
        {"ZCNA",
         "U",
         "ZUS ZCNA - Zgl`oszenie czl`onko`w rodziny",
         "",
         {{"DOCRA",
           "IV",
           false,
           {{"160011", "", ""},
            {"160013", "A/p1"},
            {"160012", "A/p2"},
            {"160001", "A/p3"},
            {"160002", "A/p7"}},
           "Czl`onek rodziny"}}},
    };
    return f;
}

// ---- templates
// -----------------------------------------------------------------------------------

std::string xml_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

std::string template_text(const Form& f) {
    std::string symbol = f.symbol;
    symbol.erase(symbol.find_last_not_of(' ') + 1);
    std::string t =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- Szablon KEDU 5.6 formularza " +
        symbol +
        " -->\n"
        "<szablon formularz=\"" +
        symbol +
        "\">\n"
        "  <kedu element=\"KEDU\" przestrzen=\"http://www.zus.pl/2024/KEDU_5_6\""
        " wersja_atr=\"wersja_schematu\" naglowek=\"naglowek.KEDU\""
        " producent=\"Korvina\" symbol=\"VIADUR\" wersja=\"1.0\"/>\n"
        "  <naglowek>\n"
        "    <pole id=\"DATAKEDU\" element=\"data_utworzenia_KEDU\" typ=\"data\"/>\n"
        "  </naglowek>\n"
        "  <dokument wezel=\"" +
        symbol + "\" element=\"" + f.document + "\" numer=\"id_dokumentu\">\n";
    for (const Block& b : f.blocks) {
        t += "    <blok wezel=\"" + std::string(b.symbol) + "\" element=\"" + b.element + "\"" +
             (b.numbered ? " numer=\"id_bloku\"" : "") + ">\n";
        for (const Field& fl : b.fields) {
            t += "      <pole id=\"" + xml_escape(fl.id) + "\"";
            if (*fl.element) t += " element=\"" + std::string(fl.element) + "\"";
            if (*fl.typ) t += " typ=\"" + std::string(fl.typ) + "\"";
            if (fl.dlugosc) t += " dlugosc=\"" + std::to_string(fl.dlugosc) + "\"";
            t += "/>\n";
        }
        t += "    </blok>\n";
    }
    t += "  </dokument>\n</szablon>\n";
    return t;
}

std::string emp(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%5d", i % 100000);
    return buf;
}

void write_kedu_xml(const DemoContext& c) {
    std::vector<Row> dane;
    for (const auto& f : kFields) dane.push_back(form_field_row(f));
    c.append("KEDUDANE", dane);

    std::vector<Row> form_rows, field_rows;
    std::set<std::string> blocks_written;
    for (const Form& f : forms()) {
        int order = 0;
        for (const Block& b : f.blocks) {
            bool repeated = std::string(f.symbol) == "ZCNA";
            // The settlement reports' title blocks sit where the title-variant installer puts
            // them (the first at 3, the variants 2 to 5 at 4 to 7) and are marked repeated as it
            // marks them.
            bool title = std::string(b.symbol).rfind("DDOR", 0) == 0;
            order = b.order ? b.order : order + 1;
            if (b.installed)
                form_rows.push_back({{"zn_form", xb::Value(f.symbol)},
                                     {"kolej_blok", xb::Value(order)},
                                     {"zn_blok", xb::Value(b.symbol)},
                                     {"typ_form", xb::Value(f.kind)},
                                     {"nazwa", DemoContext::pl(order == 1 ? f.title : b.name)},
                                     {"wybrany", xb::Value(false)},
                                     {"blok_powt", xb::Value(repeated || title)},
                                     {"zn_xml", xb::Value(0)}});
            if (!blocks_written.insert(b.symbol).second) continue;
            // The RPA part of the demo (rpa.cpp) lists the report's own fields of DDORPA (data
            // group 45) in their writing order, the period markers included: listed here too,
            // every such field would be written twice and the teachers' periods built twice.
            // Here only the others (the person, the title, the other years' incomes).
            const bool rpa_part = std::string(b.symbol) == "DDORPA";
            for (const Field& fl : b.fields) {
                const std::string id = fl.id;
                if (rpa_part && (id == "450001" || id == "45_1_0" || id == "45_2_0" ||
                                 id == "4513_0" || id == "4515_0" || id.rfind("452", 0) == 0 ||
                                 id.rfind("453", 0) == 0 || id.find("___") != std::string::npos ||
                                 id.find("_G_") != std::string::npos))
                    continue;
                field_rows.push_back({{"zn_blok", xb::Value(b.symbol)},
                                      {"blok_nazw", xb::Value(b.symbol)},
                                      {"id_pola", xb::Value(fl.id)},
                                      {"blok_powt", xb::Value(repeated)},
                                      {"blok_xml", xb::Value(false)}});
            }
        }
    }
    c.append("KEDUFORM", form_rows);
    c.append("KEDUBXML", field_rows);

    namespace fs = std::filesystem;
    fs::create_directories(c.inst + "XML");
    for (const Form& f : forms()) {
        if (!*f.document) continue;
        std::string symbol = f.symbol;
        symbol.erase(symbol.find_last_not_of(' ') + 1);
        std::string path = c.inst + "XML/" + symbol + ".XML";
        std::ofstream out(path, std::ios::binary);
        out << template_text(f);
        if (!out) throw xb::Error(xb::ErrCode::Write, "cannot write the template", path);
    }

    // A bonus in the last closed month for the employees at places 2 and 5 (RPA).
    c.append("DANEPLAC", {{{"kod", xb::Value("N1")},
                           {"skrot", DemoContext::pl("Nagroda")},
                           {"nazw1", DemoContext::pl("Nagroda jubileuszowa")},
                           {"czy_zapis", xb::Value(true)},
                           {"kwota_p", xb::Value(true)}}});
    std::vector<Row> archiw;
    std::string none = encode4(0, 2).value_or("    ");
    for (int i = 1; i <= c.employees; ++i) {
        int place = (i - 1) % 12;
        if (place != 2 && place != 5) continue;
        std::string bonus = encode4(place == 2 ? 1500.00 : 900.00, 2).value_or("    ");
        std::string wartosci = bonus;
        for (int k = 2; k <= 24; ++k) wartosci += none;
        archiw.push_back({{"nr_prac", xb::Value(emp(i))},
                          {"kod_danej", xb::Value("N1 ")},
                          {"mies_biez", xb::Value(none)},
                          {"wartosci", xb::Value(wartosci)},
                          {"sk_plac", xb::Value(2)}});
    }
    c.append("ARCHIW", archiw);
}

// After the data sources (40) and the field functions (60), whose KEDUDANE rows these forms use.
const DemoPart part(70, write_kedu_xml);

}  // namespace
}  // namespace suite
