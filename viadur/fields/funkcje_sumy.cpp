// Sums and generic ids of the settlement reports' repeated blocks, and the insurance-title code
// parts (see funkcje_sumy.h).
//
// Every term is the value of a form-field id as the resolver gives it, read when its turn comes,
// left to right; nothing is rounded.  Decisions taken where the data can hold what a sum cannot
// add:
//  - a term that is not a number (the empty text the resolver gives for an id the form data
//    lacks, or a mapping that yields a text) counts as 0 in every sum, as the guarded RPA terms
//    of SUMA_PODSTAW always did; SUMA_SKLADEK and SUMA_PODSTAW start at 0.00 and so always give
//    a number, SUMA_ZASILKOW starts at 0 and shows the decimals of its terms;
//  - the generic ids that add two ids ("SSB006", "SSB007") add them the same way;
//  - the working-time ids ("WCP-L1", "WCP-L2") take characters of a text only: any other value
//    gives "" (a number has no characters to take);
//  - an id SUMY_PD_SK does not know is told in the message window once per export run (every
//    time outside a run), not once per employee: a form-definition fault is the same for all.
// The functions keep nothing between calls and move in no work area; the resolver gives back the
// selected area and the current KEDUDANE row after each id.
#include "fields/funkcje_sumy.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "sources/dane_ub.h"
#include "fields/funkcje_pom.h"

namespace viadur {

using namespace fx;

namespace {

xb::Value zero_amount() {
    return xb::Value::number(0, 2);
}

bool is_zero(double v) {
    return xb::round_dec(v, 2) == 0;
}

// ---- SUMA_SKLADEK ------------------------------------------------------------------------------

struct BlockIds {
    const char* ids[8];
    const char* reduction;
};

const BlockIds kContributions[5] = {
    {{"830006", "830007", "83-108", "83-208", "830010", "830011", "83-112", "83-212"}, "830013"},
    {{"840006", "840007", "84-108", "84-208", "840010", "840011", "84-112", "84-212"}, "840013"},
    {{"850006", "850007", "850008", "850010", "850011", "850012", nullptr, nullptr}, "850013"},
    {{"860006", "860007", "860008", "860010", "860011", "860012", nullptr, nullptr}, "860013"},
    {{"870006", "870007", "870008", "870010", "870011", "870012", nullptr, nullptr}, "870013"},
};

// ---- SUMA_PODSTAW ------------------------------------------------------------------------------

const char* const kBases[5][4] = {
    {"830003", "83-104", "83-204", "830005"}, {"840003", "84-104", "84-204", "840005"},
    {"850003", "85-104", "85-204", "850005"}, {"860003", "86-104", "86-204", "860005"},
    {"870003", "87-104", "87-204", "870005"},
};

xb::Value block_bases(int block) {
    Amount s;
    for (const char* id : kBases[block - 1]) s.add_id(id);
    return s.value();
}

// The month of kedu_mies is January, and either December's remuneration is sent (wyn_za_XII) or
// the archive month is December of the year before.
bool january_rule() {
    xb::Value mies = var_or_nil("kedu_mies");
    if (by_name("_MIESIAC", {mies}).as_num(0) != 1) return false;
    if (logical_var("wyn_za_XII", false)) return true;
    xb::Value arch = var_or_nil("kedu_m_arch");
    return by_name("_MIESIAC", {arch}).as_num(0) == 12 &&
           by_name("_ROK", {arch}).as_num(0) == by_name("_ROK", {mies}).as_num(0) - 1;
}

// A guarded term: the resolver is asked; a value that is not a number counts 0, otherwise the
// resolver is asked again and that value is the term.
void add_guarded(Amount& s, std::initializer_list<const char*> ids) {
    for (const char* id : ids)
        if (daj(id).is_number()) s.add_id(id);
}

// ---- SUMY_PD_SK --------------------------------------------------------------------------------

// One generic id: what each repetition of the block reads.  A cell is a form-field id, two ids
// joined by "+", "<id" (characters 1-3 of its value) or ">id" (characters 4-6), "#n" (the
// contribution sum of RCA block n), "0" (0.00 without reading anything) or "-" (no value).
struct GenericRow {
    const char* id;
    bool text;
    const char* cells[5];
};

const char* const kRcaBlocks[5] = {"DDORCA", "DDORCA2", "DDORCA3", "DDORCA4", "DDORCA5"};
const char* const kRzaBlocks[3] = {"DDORZA", "DDORZA2", "DDORZA3"};

const GenericRow kRcaIds[] = {
    {"IOP001", true, {"830001", "840001", "850001", "860001", "870001"}},
    {"WCP-L1", true, {"<060001", "<061001", "<062001", "<063001", "<064001"}},
    {"WCP-L2", true, {">060001", ">061001", ">062001", ">063001", ">064001"}},
    {"SP0003", false, {"830003", "840003", "850003", "860003", "870003"}},
    {"SP-104", false, {"83-104", "84-104", "85-104", "86-104", "87-104"}},
    {"SP-204", false, {"83-204", "84-204", "85-204", "86-204", "87-204"}},
    {"SSU006", false, {"830006", "840006", "-", "-", "-"}},
    {"SSU007", false, {"830007", "840007", "-", "-", "-"}},
    {"SSU108", false, {"83-108", "84-108", "-", "-", "-"}},
    {"SSU208", false, {"83-208", "84-208", "-", "-", "-"}},
    {"SSP010", false, {"830010", "840010", "-", "-", "-"}},
    {"SSP011", false, {"830011", "840011", "-", "-", "-"}},
    {"SSP112", false, {"83-112", "84-112", "-", "-", "-"}},
    {"SSP212", false, {"83-212", "84-212", "-", "-", "-"}},
    {"SSB006", false, {"-", "-", "850006+850010", "860006+860010", "870006+870010"}},
    {"SSB007", false, {"-", "-", "850007+850011", "860007+860011", "870007+870011"}},
    {"SSB008", false, {"-", "-", "850008", "860008", "870008"}},
    {"SSB012", false, {"-", "-", "850012", "860012", "870012"}},
    {"OSS013", false, {"830013", "840013", "850013", "860013", "870013"}},
    {"PPK113", false, {"830113", "840113", "0", "0", "0"}},
    {"LSS014", false, {"#1", "#2", "#3", "#4", "#5"}},
    {"SP0005", false, {"830005", "840005", "850005", "860005", "870005"}},
    {"SSP009", false, {"830109", "-", "-", "-", "-"}},
    {"SSB009", false, {"-", "-", "850009", "860009", "870009"}},
    {"SSU009", false, {"830009", "840009", "-", "-", "-"}},
};

// The third RZA block reads the prefix 861, not 851.
const GenericRow kRzaIds[] = {
    {"SPZ005", false, {"831005", "841005", "861005"}},
    {"SSZ109", false, {"831109", "0", "0"}},
    {"SZB009", false, {"0", "0", "861009"}},
    {"SSZ009", false, {"831009", "841009", "0"}},
};

GenericIdAnswer g_rpa_answer = nullptr;

xb::Value read_cell(std::string_view cell) {
    if (cell == "-") return {};
    if (cell == "0") return zero_amount();
    if (cell[0] == '#') return suma_skladek(xb::Value(int(cell[1] - '0')));
    if (cell[0] == '<' || cell[0] == '>') {
        xb::Value v = daj(xb::Value(std::string(cell.substr(1))));
        if (!v.is_text()) return {};
        size_t from = cell[0] == '<' ? 0 : 3;
        return xb::Value(from < v.text().size() ? v.text().substr(from, 3) : std::string());
    }
    if (size_t plus = cell.find('+'); plus != std::string_view::npos) {
        xb::Value a = daj(xb::Value(std::string(cell.substr(0, plus))));
        xb::Value b = daj(xb::Value(std::string(cell.substr(plus + 1))));
        if (!a.is_number() && !b.is_number()) return {};
        Amount s;
        s.dec = 0;
        s.add(a);
        s.add(b);
        return s.value();
    }
    return daj(xb::Value(std::string(cell)));
}

xb::Value normalised(const xb::Value& v, bool text) {
    if (text) return v.is_text() && !v.empty() ? v : xb::Value("");
    return v.is_number() && v.num() != 0 ? v : zero_amount();
}

// The row of a generic id in a table and the column of the block; false when the id is not in
// the table.
template <size_t N, size_t B>
bool answer_from(const GenericRow (&table)[N], const char* const (&blocks)[B],
                 const std::string& id, const std::string& block, xb::Value& out) {
    for (const auto& row : table) {
        if (id != row.id) continue;
        xb::Value v;
        for (size_t b = 0; b < B; ++b)
            if (block == blocks[b]) v = read_cell(row.cells[b]);
        out = normalised(v, row.text);
        return true;
    }
    return false;
}

// ---- KOD_TYT_UB --------------------------------------------------------------------------------

struct TitleMap {
    const char* blocks[3];
    const char* code;
    const char* pension;
    const char* disability;
};

// "DDORZA3" is the fourth title; the fourth and fifth titles take the pension right and the
// disability level of the third.
const TitleMap kTitleBlocks[] = {
    {{"DDORCA", "DDORPA", "DDORZA"}, "050014", "050017", "050018"},
    {{"DDORCA2", "DDORPA2", "DDORZA2"}, "050114", "050117", "050118"},
    {{"DDORCA3", nullptr, nullptr}, "050214", "050217", "050218"},
    {{"DDORCA4", "DDORZA3", nullptr}, "050314", "050217", "050218"},
    {{"DDORCA5", nullptr, nullptr}, "050414", "050217", "050218"},
};

}  // namespace

void set_rpa_generic_ids(GenericIdAnswer answer) {
    g_rpa_answer = answer;
}

xb::Value suma_skladek(const xb::Value& ktory, const xb::Value& czy_obniz) {
    double k = ktory.is_number() ? ktory.num() : 1;
    if (k < 1 || k > 5) k = 1;
    bool obniz = czy_obniz.is_logical() && czy_obniz.logical();
    if (k != std::floor(k)) return zero_amount();  // 2.5 is no block
    const BlockIds& b = kContributions[int(k) - 1];
    Amount s;
    for (const char* id : b.ids)
        if (id) s.add_id(id);
    if (obniz) s.add_id(b.reduction);
    return s.value();
}

xb::Value suma_podstaw(const xb::Value& ktory, const xb::Value&) {
    double k = ktory.is_number() ? ktory.num() : 1;
    if (k != std::floor(k) || std::fabs(k) > 99) return zero_amount();  // no such mode
    Amount s;
    switch (int(k)) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            return block_bases(int(k));
        case 0:
            // The first block whose bases are not 0; later blocks are read only while it is 0.
            for (int b = 1; b <= 5; ++b) {
                xb::Value v = block_bases(b);
                if (!is_zero(v.num())) return v;
            }
            return zero_amount();
        case 10:
            for (const char* id : {"831005", "841005", "861005"}) s.add_id(id);
            return s.value();
        case 11:
            s.add_id("831005");
            return s.value();
        case 12:
            s.add_id("841005");
            return s.value();
        case 13:
            s.add_id("861005");
            return s.value();
        case 21:
            s.add_id("620008");
            return s.value();
        case 30:
            for (const char* id : {"45_2_0", "45_4_0", "45_6_0", "45_8_0", "4510_0", "4512_0",
                                   "4513_0", "4515_0", "4517_0", "4519_0"})
                s.add(sumy_pd_sk(xb::Value(id)));
            return s.value();
        case 31:
            add_guarded(s, {"45_2_2", "45_4_2", "45_6_2", "45_8_2", "4510_2", "4512_2", "4513_1",
                            "4513_2", "4513_3", "4513_4", "4513_5"});
            if (january_rule())
                add_guarded(s, {"45_2_1", "45_4_1", "45_6_1", "45_8_1", "4510_1", "4512_1"});
            return s.value();
        case 32:
            if (january_rule()) add_guarded(s, {"45_2_3", "45_8_3"});
            return s.value();
        default:
            return zero_amount();
    }
}

xb::Value sumy_pd_sk(const xb::Value& idpol) {
    std::string id = idpol.is_text() ? idpol.text() : current_id();
    std::string block = upper(trim(field_text("kedubxml", "zn_blok")));
    xb::Value out;
    if (answer_from(kRcaIds, kRcaBlocks, id, block, out)) return out;
    if (answer_from(kRzaIds, kRzaBlocks, id, block, out)) return out;
    if (g_rpa_answer)
        if (std::optional<xb::Value> v = g_rpa_answer(id, block)) return *v;
    tell_once("sumy_pd_sk:" + id, "Funkcja sumy_pd_sk() nie obsl`uguje pola: " + id);
    return xb::Value("");
}

// SUMA_SKLADEK(ktory, czy_obniz): the contributions of RCA block ktory (not a number, below 1 or
// above 5: block 1); with czy_obniz true the block's "8n0013" is added last.
xb::Value SUMA_SKLADEK(xb::Args& a) {
    return suma_skladek(a[0], a[1]);
}

// SUMA_PODSTAW(ktory, czy_obniz): the contribution bases by mode: 1-5 the RCA blocks, 0 the first
// RCA block that has any, 10-13 the RZA blocks, 21 RSA, 30-32 RPA.  czy_obniz changes nothing.
xb::Value SUMA_PODSTAW(xb::Args& a) {
    return suma_podstaw(a[0], a[1]);
}

// SUMA_ZASILKOW(): the benefits of an RCA block: "840016" + "840019" on the row "840020",
// "830016" + "830017" + "830019" on any other.
xb::Value SUMA_ZASILKOW(xb::Args&) {
    Amount s;
    s.dec = 0;
    if (current_id() == "840020") {
        for (const char* id : {"840016", "840019"}) s.add_id(id);
    } else {
        for (const char* id : {"830016", "830017", "830019"}) s.add_id(id);
    }
    return s.value();
}

// SUMY_PD_SK(idpol): the value of a generic id (the current row's id when idpol is not a text)
// in the RCA or RZA block being written (zn_blok of kedubxml, whichever writer runs).
xb::Value SUMY_PD_SK(xb::Args& a) {
    return sumy_pd_sk(a[0]);
}

// KOD_TYT_UB(idpol): the insurance-title part "05--14" (code), "05--17" (pension right) or
// "05--18" (disability level) of the title that belongs to the block being written (zn_blok of
// keduform); in the insured person's title blocks "WUBD", "TYUBZ" and "TYUB" the part of the
// first title whose three parts are all filled.
xb::Value KOD_TYT_UB(xb::Args& a) {
    std::string id = a[0].is_text() ? a[0].text() : current_id();
    int part = id == "05--14" ? 0 : id == "05--17" ? 1 : id == "05--18" ? 2 : -1;
    if (part < 0) return xb::Value("");
    std::string block = trim(field_text("keduform", "zn_blok"));
    for (const auto& t : kTitleBlocks)
        for (const char* b : t.blocks)
            if (b && block == b)
                return daj(part == 0 ? t.code : part == 1 ? t.pension : t.disability);
    if (block != "WUBD" && block != "TYUBZ" && block != "TYUB") return xb::Value("");
    // All eleven ids are read on every call, in this order, whatever the first titles hold.
    static const char* const kRead[] = {"050014", "050114", "050214", "050314", "050414", "050017",
                                        "050117", "050217", "050018", "050118", "050218"};
    xb::Value v[11];
    for (int i = 0; i < 11; ++i) v[i] = daj(kRead[i]);
    for (int n = 0; n < 5; ++n) {
        int m = std::min(n, 2);
        const xb::Value* title[3] = {&v[n], &v[5 + m], &v[8 + m]};
        if (!title[0]->empty() && !title[1]->empty() && !title[2]->empty()) return *title[part];
    }
    return xb::Value("");
}

namespace {
const xb::Registrar reg{{
    {"SUMA_SKLADEK", SUMA_SKLADEK},
    {"SUMA_PODSTAW", SUMA_PODSTAW},
    {"SUMA_ZASILKOW", SUMA_ZASILKOW},
    {"SUMY_PD_SK", SUMY_PD_SK},
    {"KOD_TYT_UB", KOD_TYT_UB},
}};
}  // namespace

}  // namespace viadur
