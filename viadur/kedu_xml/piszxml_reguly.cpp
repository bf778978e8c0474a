// Block rules and data checks of the KEDU XML writer (see piszxml.h): the block predicate of the
// registration forms and report blocks (CZY_ROB_BL) with the title-code check of ZUA and ZZA
// (SPRKODTYTUB), the next-employee test of the document writer (JEST_NAST), and the checks of
// the report title blocks: bases (CZY_PODST), zero declaration (ZEROWE_DEK), the first complete
// RCA title (SPR_ALL_TYT_UB).
//
// Every value is asked of the resolver (DAJ) when its turn comes, left to right, stopping as soon
// as the outcome is known: field functions may write report lines or set run flags.  Symbols are
// compared trimmed and exactly.  The functions move no table.
//
// Decisions:
//  - JEST_NAST answers for the employee on which the run's walk stands when the document writer
//    asks: the writer has already moved to the next person when it asks whether a new form node
//    is to be opened, so looking one record further would put the last person's blocks into the
//    previous person's form node (and would judge the person by the one after).  In a group
//    range the walk is the name-order table slow_tmp, whose row names the employee record.
//  - The deregistration check of a "DOZWUA" block answers true when it yields no truth value
//    (runs of several employees, where no kind of deregistration was asked): the date and code
//    fields report their own gaps.
//  - SPRKODTYTUB tests the contract kinds 1 and 2 only; CZY_PODST empties the teacher periods only
//    when the driver declared them.
#include <array>
#include <string>

#include "sources/dane_ub.h"
#include "fields/funkcje.h"
#include "fields/funkcje_pom.h"
#include "fields/funkcje_sumy.h"
#include "fields/funkcje_zgl.h"
#include "kedu_xml/piszxml.h"
#include "ppk_register/ppk.h"
#include "common/tabele.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/xml_builder.h"

namespace viadur {

using namespace fx;

namespace {

bool empty_id(const char* id) {
    return daj(id).empty();
}

// The title groups: title code, pension right, disability level.
struct TitleGroup {
    const char* code;
    const char* pension;
    const char* disability;
};
const TitleGroup kGroups[5] = {{"050014", "050017", "050018"},
                               {"050114", "050117", "050118"},
                               {"050214", "050217", "050218"},
                               {"050314", "050217", "050218"},
                               {"050414", "050217", "050218"}};
const TitleGroup kRsaGroup = {"052014", "052017", "052018"};

// Incomplete: one of the three fields is empty (tested in order, stopping at the first).
bool incomplete(const TitleGroup& g) {
    return empty_id(g.code) || empty_id(g.pension) || empty_id(g.disability);
}

// The group of a title block, or nullptr.
const TitleGroup* title_group(const std::string& block) {
    static const std::pair<const char*, int> blocks[] = {
        {"DDORCA", 0},  {"DDORZA", 0},  {"DDORPA", 0},  {"DDORCA2", 1}, {"DDORZA2", 1},
        {"DDORPA2", 1}, {"DDORCA3", 2}, {"DDORCA4", 3}, {"DDORZA3", 3}, {"DDORCA5", 4}};
    for (const auto& [b, g] : blocks)
        if (block == b) return &kGroups[g];
    if (block == "DDORSA") return &kRsaGroup;
    return nullptr;
}

std::string template_block() {
    return trim(field_text("kedubxml", "zn_blok"));
}
std::string form_block() {
    return trim(field_text("keduform", "zn_blok"));
}
std::string form_symbol_trimmed() {
    return trim(field_text("keduform", "zn_form"));
}
std::string node_symbol() {
    return trim(field_text(suite::kIeAlias, "symbol"));
}

std::string status_prefix() {
    xb::Value st = xb::find_area("main") ? xb::find_area("main")->get("status") : xb::Value();
    return employee_prefix() + ", status: " + trim(tstatus_name(st).as_text());
}

std::string zero_prefix() {
    std::string imie = trim(field_text("main", "imie"));
    xb::Value st = xb::find_area("main") ? xb::find_area("main")->get("status") : xb::Value();
    std::string name = tstatus_name(st).as_text();
    name.resize(15, ' ');
    return "Dla pracownika nr: " + field_text("main", "nr_prac") + " " +
           trim(field_text("main", "nazwisko")) + " " + imie.substr(0, imie.empty() ? 0 : 1) +
           ". " + ", status: " + name;
}

// The lines of missing title-code parts behind a prefix: one line when all three are missing.
void report_parts(const std::string& prefix, const std::string& parts, const std::string& suffix) {
    if (parts.empty()) return;
    if (parts == "123") {
        report(prefix + " - brak kodu tyt.ubezp." + suffix);
        return;
    }
    for (char p : parts) {
        if (p == '1') report(prefix + " - brak kodu tyt.ubezp." + suffix);
        if (p == '2') report(prefix + " - brak kodu prawa do emer./rent." + suffix);
        if (p == '3') report(prefix + " - brak kodu stopnia niepel`nospr." + suffix);
    }
}

std::string contract_suffix() {
    return number_var_is("ktory_zua", 1) ? "dla umowy o prace` !" : "dla umowy o zlecenie !";
}

bool all_empty(std::initializer_list<const char*> ids) {
    for (const char* id : ids)
        if (!empty_id(id)) return false;
    return true;
}

}  // namespace

// ---- SPRKODTYTUB -------------------------------------------------------------------------------

bool sprkodtytub() {
    std::string block = template_block();
    if (block != "DOZUA" && block != "DOZZA") return true;
    const TitleGroup* g = number_var_is("ktory_zua", 1)   ? &kGroups[0]
                          : number_var_is("ktory_zua", 2) ? &kGroups[1]
                                                          : nullptr;
    if (!g) return true;
    std::string parts;
    if (empty_id(g->code)) parts += '1';
    if (empty_id(g->pension)) parts += '2';
    if (empty_id(g->disability)) parts += '3';
    report_parts(status_prefix(), parts, "");
    return parts.empty();
}

// ---- CZY_ROB_BL --------------------------------------------------------------------------------

bool czy_rob_bl() {
    const std::string tblock = template_block();
    // 1. A title block whose group is incomplete.
    if (const TitleGroup* g = title_group(tblock); g && incomplete(*g)) return false;
    // 2. The insured person's identification when no title group is complete.
    if (tblock == "DAU") {
        bool any = false;
        for (const auto& g : kGroups)
            if (!incomplete(g)) {
                any = true;
                break;
            }
        if (!any) return false;
    }
    const std::string form = form_symbol_trimmed();
    const std::string block = form_block();
    // 3. ZWUA without deregistration dates.
    {
        bool hold = form == "ZWUA" && node_symbol() == "OPL1" && empty_id("180005");
        if (!hold && block == "DOZWUA") hold = !wyrej_z_ub(xb::Value("W")).as_logical(true);
        if (hold) {
            report(employee_prefix() + "Brak dat(y) wyrejestrowania z ubezpieczen` !");
            return false;
        }
    }
    // 4. ZUA without the dates of the insurances, or with an incomplete title code.
    {
        bool hold =
            form == "ZUA" && node_symbol() == "OPL1" && empty_id("06XX02") && empty_id("07XX01");
        if (!hold && block == "DOZUA")
            hold = (empty_id("06XX02") && empty_id("07XX01")) || !sprkodtytub();
        if (hold) {
            if (empty_id("06XX02"))
                report(employee_prefix() + "Brak daty obowia`zkowych ubezpieczen` spol`ecznych " +
                       contract_suffix());
            if (empty_id("07XX01"))
                report(employee_prefix() + "Brak daty obowia`zkowego ubezpieczenia zdrowotnego " +
                       contract_suffix());
            return false;
        }
    }
    // 5. ZZA without the date of health insurance, or with an incomplete title code.
    {
        bool hold = form == "ZZA" && node_symbol() == "OPL1" && empty_id("07XX01");
        if (!hold && block == "DOZZA") hold = empty_id("07XX01") || !sprkodtytub();
        if (hold) {
            if (empty_id("07XX01"))
                report(employee_prefix() + "Brak daty obowia`zkowego ubezpieczenia zdrowotnego " +
                       contract_suffix());
            return false;
        }
    }
    // 6. No occupation code.
    if (((form == "ZUA" && block == "DOZUA") || (form == "ZZA" && block == "TYUBZ")) &&
        empty_id("100006")) {
        report(employee_prefix() + "Brak kodu wykonywanego zawodu !");
        return false;
    }
    // 7 to 12. Blocks without data of their own.
    if (block == "DOBU" && all_empty({"080002", "080004", "080006"})) return false;
    if (block == "DODU" && empty_id("090001")) return false;
    if (block == "DOKC") return false;
    if (block == "AZMO" && all_empty({"120001", "120002", "120003", "120004", "120005", "120006",
                                      "120007", "120009", "120010"}))
        return false;
    if (block == "ADZA" && all_empty({"130001", "130002", "130003", "130004", "130005", "130006",
                                      "130007", "130009", "130010"}))
        return false;
    if (block == "ADKB" && all_empty({"140001", "140002", "140003", "140004", "140005", "140006",
                                      "140007", "140009", "140010", "140011"}))
        return false;
    return true;
}

// ---- JEST_NAST ---------------------------------------------------------------------------------

bool jest_nast() {
    xb::WorkArea* m = xb::find_area("main");
    if (!m || !m->used()) return false;
    xb::WorkArea* walk = m;
    if (number_var_is("zakr", 2))
        if (xb::WorkArea* s = xb::find_area("slow_tmp"); s && s->used()) walk = s;
    if (walk->eof() || m->eof()) return false;
    return m->get("status").as_num(0) > 0 || logical_var("czy_zwolnionych", false);
}

// ---- CZY_PODST ---------------------------------------------------------------------------------

bool czy_podst() {
    const std::string block = template_block();
    bool result = false;
    const TitleGroup* group = nullptr;
    std::string suffix;
    auto sum = [](int mode) { return suma_podstaw(xb::Value(mode)).as_num(0); };
    auto teacher = [](const char* flag, const char* id) {
        return logical_var(flag, false) && !sumy_pd_sk(xb::Value(id)).empty();
    };
    struct Row {
        const char* block;
        int mode;
        int group;
        const char* suffix;
    };
    static const Row rows[] = {
        {"DDORCA", 1, 0, ""},
        {"DDORCA2", 2, 1, ""},
        {"DDORCA3", 3, 2, "z url.wychowawczego."},
        {"DDORCA4", 4, 3, "z url.wychowawczego."},
        {"DDORCA5", 5, 4, "z url.macierz/ojcow."},
        {"DDORZA", 11, 0, ""},
        {"DDORZA2", 12, 1, ""},
        {"DDORZA3", 13, 3, ""},
    };
    bool matched = false;
    for (const Row& r : rows)
        if (block == r.block) {
            matched = true;
            result = sum(r.mode) > 0;
            group = &kGroups[r.group];
            suffix = r.suffix;
        }
    if (!matched) {
        if (block == "DDORPA") {
            group = &kGroups[0];
            suffix = "Um.o pr. Kod tyt.ubezp1-podm.podst.";
            result = sum(31) > 0 || teacher("nauczyciel", "4520_0") ||
                     teacher("karta_nauczyciela", "4530_0");
        } else if (block == "DDORPA2") {
            result = false;
        } else {
            std::string form = field_text("keduform", "zn_form");
            if (xb::contains("RCA", form))
                result = sum(0) > 0;
            else if (xb::contains("RZA", form))
                result = sum(10) > 0;
            else if (xb::contains("RPA", form))
                result = sum(31) > 0 || sum(32) > 0 || logical_var("nauczyciel", false) ||
                         logical_var("karta_nauczyciela", false);
        }
    }
    if (result && group) {
        std::string parts;
        std::string sfx;
        if (empty_id(group->code)) {
            parts += '1';
            sfx = suffix;
        }
        if (empty_id(group->pension)) parts += '2';
        if (empty_id(group->disability)) parts += '3';
        report_parts(status_prefix(), parts, sfx);
    }
    if ((logical_var("nauczyciel", false) || logical_var("karta_nauczyciela", false)) &&
        !logical_var("powt_dan_wiel", false) && xb::find_var("t_dan_wiel"))
        xb::set_var("t_dan_wiel", xb::Value::array());
    return result;
}

// ---- ZEROWE_DEK --------------------------------------------------------------------------------

bool zerowe_dek(const xb::Value& zm_tmp) {
    std::string form = trim(text_of(var_or_nil("symb_form")));
    if (form != "RCA" && form != "RZA" && form != "RPA") return false;
    if (!zm_tmp.is_number()) return false;
    double z = zm_tmp.num();
    const std::string raw = field_text("kedubxml", "zn_blok");
    const std::string block = trim(raw);
    bool first = block == "DDORCA" || block == "DDORZA" || block == "DDORPA";
    bool second = block == "DDORCA2" || block == "DDORZA2" || block == "DDORPA2";
    if (!first && !second) return false;
    auto archived = [](const char* id) {
        xb::Args a{xb::Value(id)};
        return !ZWROC_Z_ARCH(a).empty();
    };
    bool t1 = archived("050014");
    bool t2 = archived("050114");
    std::string report_name = raw.size() > 3 ? raw.substr(3, 3) : std::string();
    if (z == 2 && first && t1 && !t2)
        report(zero_prefix() + " - nieprawidl`owy wskaz`nik zerowej deklaracji " + report_name +
               " ! Prawidl`owa wartos`c` to 1.");
    else if (z == 1 && second && t2 && !t1)
        report(zero_prefix() + " - nieprawidl`owy wskaz`nik zerowej deklaracji " + report_name +
               " ! Prawidl`owa wartos`c` to 2.");
    if ((z == 1 && first) || (z == 2 && second)) {
        if (first ? t1 : t2) return true;
        report(zero_prefix() + " - nie wprowadzono kodu tytul`u ubezpieczenia!");
    }
    return false;
}

// ---- SPR_ALL_TYT_UB ----------------------------------------------------------------------------

std::string spr_all_tyt_ub() {
    static const char* const blocks[5] = {"DDORCA", "DDORCA2", "DDORCA3", "DDORCA4", "DDORCA5"};
    for (int n = 0; n < 5; ++n)
        if (!incomplete(kGroups[n]) && suma_podstaw(xb::Value(n + 1)).as_num(0) > 0)
            return blocks[n];
    return "";
}

// SPRKODTYTUB(): the title-code check of the ZUA and ZZA insurance-data blocks.
xb::Value SPRKODTYTUB(xb::Args&) {
    return xb::Value(sprkodtytub());
}

// JEST_NAST(): whether the employee the run's walk stands on is written by the run.
xb::Value JEST_NAST(xb::Args&) {
    return xb::Value(jest_nast());
}

// SPR_ALL_TYT_UB(): "DDORCA" to "DDORCA5", the first complete RCA title with bases, or "".
xb::Value SPR_ALL_TYT_UB(xb::Args&) {
    return xb::Value(spr_all_tyt_ub());
}

namespace {
const xb::Registrar reg{{
    {"SPR_IE_TMP", SPR_IE_TMP},
    {"SPRKODTYTUB", SPRKODTYTUB},
    {"JEST_NAST", JEST_NAST},
    {"SPR_ALL_TYT_UB", SPR_ALL_TYT_UB},
}};
}  // namespace

}  // namespace viadur
