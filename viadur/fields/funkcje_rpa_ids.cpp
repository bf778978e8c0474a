// The RPA generic ids, the group markers of the teacher periods, the teacher tests, section III
// of the RPA report and the joined surname (see funkcje_rpa.h).
//
// The generic ids of data group 45 answer in the blocks "DDORPA" and "DDORPA2" (zn_blok of
// kedubxml, as SUMY_PD_SK reads it): pair amounts from two components, excess amounts compared
// with an amount, the year of an amount, the month sums, and a teacher's first two periods of
// the block from t_dan_wiel (which "4520_0" and "4530_0" have D_WIEL build).  Every RPA id asked
// in another block gives "" without a message.  A component is the value the resolver gives;
// one that is not a number counts as 0.  The rules keep nothing between calls: a year asks for
// its amount, an excess amount for the amount it is compared with, each through SUMY_PD_SK.
#include <cmath>
#include <string>

#include "sources/dane_ub.h"
#include "fields/funkcje.h"
#include "fields/funkcje_pom.h"
#include "fields/funkcje_rpa.h"
#include "fields/funkcje_sumy.h"
#include "xb/stdfn.h"

namespace viadur {

using namespace fx;

namespace {

// The months of the report being written.
struct Months {
    int msc_rap = 0, rok_rap = 0, msc_arch = 0, rok_arch = 0;
};

Months months() {
    xb::Value mies = var_or_nil("kedu_mies"), arch = var_or_nil("kedu_m_arch");
    return {int(by_name("_MIESIAC", {mies}).as_num(0)), int(by_name("_ROK", {mies}).as_num(0)),
            int(by_name("_MIESIAC", {arch}).as_num(0)), int(by_name("_ROK", {arch}).as_num(0))};
}

bool december_case(const Months& m) {
    return m.msc_rap == 1 &&
           (logical_var("wyn_za_XII", false) || (m.msc_arch == 12 && m.rok_arch == m.rok_rap - 1));
}

// The year of the amounts: rok_prz when it is a number, else the year before the report's.
xb::Value the_year(const Months& m) {
    xb::Value r = var_or_nil("rok_prz");
    return r.is_number() ? r : xb::Value(m.rok_rap - 1);
}

bool mapped(const char* id) {
    return czy_polacz(id);
}
bool any_mapped(std::initializer_list<const char*> ids) {
    for (const char* id : ids)
        if (mapped(id)) return true;
    return false;
}

xb::Value component(const char* id) {
    xb::Value v = daj(id);
    return v.is_number() ? v : xb::Value(0);
}

xb::Value generic(const char* id) {
    return sumy_pd_sk(xb::Value(id));
}

const xb::Value kNone("");

// ---- pair amounts ------------------------------------------------------------------------------

xb::Value pair_amount(const std::string& id, bool block1, const Months& m) {
    const char* first = nullptr;
    const char* second = nullptr;
    if (id == "45_2_0") {
        if (!any_mapped({"45_2_1", "45_2_2", "45_2_3"})) return kNone;
        first = block1 ? "45_2_1" : "45_2_3";
        second = block1 ? "45_2_2" : nullptr;
    } else if (id == "45_4_0") {
        if (!block1 || !any_mapped({"45_4_1", "45_4_2"})) return kNone;
        first = "45_4_1";
        second = "45_4_2";
    } else {
        if (!block1 || !any_mapped({"45_6_1", "45_6_2"})) return kNone;
        first = "45_6_1";
        second = "45_6_2";
    }
    xb::Value a = component(first);
    xb::Value b = second ? component(second) : xb::Value(0);
    std::optional<xb::Value> amount;
    if (december_case(m))
        amount = a;
    else if (b.num() > 0)
        amount = b;
    if (id == "45_2_0") {
        if (amount) return *amount;
        if (any_mapped({"45_8_1", "45_8_2", "45_8_3"})) {
            static const char* const kBlock1[] = {"45_8_1", "45_8_2", nullptr};
            static const char* const kBlock2[] = {"45_8_3", nullptr};
            bool positive = false;
            for (const char* const* c = block1 ? kBlock1 : kBlock2; *c; ++c) {
                xb::Value v = daj(*c);
                positive = positive || (v.is_number() && v.num() > 0);
            }
            if (positive) return xb::Value(0);
        }
        return kNone;
    }
    if (id == "45_4_0")
        return amount ? *amount : any_mapped({"4510_1", "4510_2"}) ? xb::Value(0) : kNone;
    if (!amount || amount->num() == 0) return kNone;  // "45_6_0"
    return *amount;
}

// ---- excess amounts ----------------------------------------------------------------------------

xb::Value excess_amount(const std::string& id, bool block1) {
    Amount s;
    s.dec = 0;
    const char* compared;
    if (id == "45_8_0") {
        if (!any_mapped({"45_2_1", "45_2_2", "45_2_3"})) return kNone;
        if (block1) {
            s.add(component("45_8_1"));
            s.add(component("45_8_2"));
        } else {
            s.add(component("45_8_3"));
        }
        compared = "45_2_0";
    } else if (id == "4510_0") {
        if (!block1 || !any_mapped({"45_4_1", "45_4_2"})) return kNone;
        s.add(component("4510_1"));
        s.add(component("4510_2"));
        compared = "45_4_0";
    } else {
        if (!block1 || !any_mapped({"45_6_1", "45_6_2"})) return kNone;
        s.add(component("4512_1"));
        s.add(component("4512_2"));
        compared = "45_6_0";
    }
    xb::Value amount = generic(compared);
    if (amount.is_number() && amount.num() >= 0 && amount.num() < s.v) return s.value();
    return kNone;
}

// ---- years -------------------------------------------------------------------------------------

struct YearRule {
    const char* id;
    bool both_blocks;
    const char* amount;
};
const YearRule kYears[] = {
    {"45_1_0", true, "45_2_0"},  {"45_3_0", false, "45_4_0"}, {"45_5_0", false, "45_6_0"},
    {"45_7_0", true, "45_8_0"},  {"45_9_0", false, "4510_0"}, {"4511_0", false, "4512_0"},
    {"4514_0", false, "4515_0"},
};

xb::Value year_of_amount(const YearRule& r, bool block1, const Months& m) {
    if (!block1 && !r.both_blocks) return kNone;
    xb::Value amount = generic(r.amount);
    if (!amount.is_number()) return kNone;
    if (std::string(r.id) == "4514_0") return amount.num() > 0 ? xb::Value(m.rok_rap - 1) : kNone;
    return amount.num() >= 0 ? the_year(m) : kNone;
}

// ---- month sums --------------------------------------------------------------------------------

xb::Value month_sum(const std::string& id, bool block1, const Months& m) {
    if (!block1) return kNone;
    Amount s;
    s.dec = 0;
    for (const char* c : {"4513_1", "4513_2", "4513_3", "4513_4", "4513_5"})
        if (daj(c).is_number()) s.add(daj(c));  // read again for the addition
    bool december = logical_var("wyn_za_XII", false);
    bool applies;
    if (id == "4513_0")
        applies = (m.msc_rap > 1 || (m.msc_rap == 1 && !december)) &&
                  (!logical_var("nauczyciel", false) || !logical_var("powt_dan_wiel", false));
    else
        applies = m.msc_rap == 1 && december;
    if (!applies || s.v == 0) return kNone;
    return s.value();
}

// ---- teacher periods ---------------------------------------------------------------------------

struct PeriodId {
    const char* teacher;
    const char* charter;
    size_t row;
    size_t element;  // 1-based: 2 date from, 3 date to, 4 and 5 the working-time texts
};
const PeriodId kPeriods[] = {
    {"4520_0", "4530_0", 1, 2}, {"4521_0", "4531_0", 1, 3}, {"4522_1", "4532_1", 1, 4},
    {"4522_2", "4532_2", 1, 5}, {"4524_0", "4534_0", 2, 2}, {"4525_0", "4535_0", 2, 3},
    {"4526_1", "4536_1", 2, 4}, {"4526_2", "4536_2", 2, 5},
};

xb::Value teacher_period(const std::string& id, bool block1, const Months& m) {
    for (const auto& p : kPeriods) {
        bool charter = id == p.charter;
        if (!charter && id != p.teacher) continue;
        if (!block1 || !logical_var(charter ? "karta_nauczyciela" : "nauczyciel", false))
            return kNone;
        if (p.row == 1 && p.element == 2 && !logical_var("powt_dan_wiel", false)) {
            const char* ids[3] = {charter ? "4530_0" : "4520_0", charter ? "4531_0" : "4521_0",
                                  charter ? "4532_0" : "4522_0"};
            bool all = mapped(ids[0]) && mapped(ids[1]) && mapped(ids[2]);
            d_wiel(all ? ids[0] : (charter ? "x4530_0x" : "x4520_0x"), m.msc_rap, m.rok_rap);
        }
        const xb::Value* t = xb::find_var("t_dan_wiel");
        if (!t || !t->is_array() || t->arr()->items.size() < p.row) return kNone;
        const xb::Value& row = t->arr()->items[p.row - 1];
        if (!row.is_array() || row.arr()->items.size() < p.element) return kNone;
        const xb::Value& v = row.arr()->items[p.element - 1];
        bool date = p.element <= 3;
        if (date ? !v.is_date() : !v.is_text()) return kNone;
        return v;
    }
    return kNone;
}

// The RPA ids in the order they are compared.
const char* const kRpaIds[] = {
    "45_1_0", "45_2_0", "45_3_0", "45_4_0", "45_5_0", "45_6_0", "45_7_0", "45_8_0", "45_9_0",
    "4510_0", "4511_0", "4512_0", "4513_0", "4514_0", "4515_0", "4516_0", "4517_0", "4518_0",
    "4519_0", "4520_0", "4521_0", "4522_1", "4522_2", "4524_0", "4525_0", "4526_1", "4526_2",
    "4530_0", "4531_0", "4532_1", "4532_2", "4534_0", "4535_0", "4536_1", "4536_2"};

const bool kInstalled = [] {
    set_rpa_generic_ids(&rpa_generic_id);
    return true;
}();

}  // namespace

std::optional<xb::Value> rpa_generic_id(const std::string& id, const std::string& block) {
    bool known = false;
    for (const char* r : kRpaIds) known = known || id == r;
    if (!known) return std::nullopt;
    bool block1 = block == "DDORPA";
    if (!block1 && block != "DDORPA2") return kNone;
    Months m = months();
    if (id == "45_2_0" || id == "45_4_0" || id == "45_6_0") return pair_amount(id, block1, m);
    if (id == "45_8_0" || id == "4510_0" || id == "4512_0") return excess_amount(id, block1);
    for (const auto& r : kYears)
        if (id == r.id) return year_of_amount(r, block1, m);
    if (id == "4513_0" || id == "4515_0") return month_sum(id, block1, m);
    if (id == "4516_0" || id == "4517_0" || id == "4518_0" || id == "4519_0") return kNone;
    return teacher_period(id, block1, m);
}

// ---- markers and teacher tests -----------------------------------------------------------------

// F_WZ_01(pocz_kon, zm_n): "<pK>" for "P" (either case), else "</pK>", K = 3 * zm_n + 1.
xb::Value F_WZ_01(xb::Args& a) {
    double n = a[1].is_number() ? a[1].num() : 0;
    std::string k =
        trim(xb::str_number(xb::Value(3 * n + 1, a[1].is_number() ? a[1].number_info().dec : 0)));
    bool open = a[0].is_text() && upper(a[0].text()) == "P";
    return xb::Value((open ? "<p" : "</p") + k + ">");
}

namespace {

struct Marker {
    const char* marker;
    const char* group;
    const char* first;
    const char* second;
    const char* tag;
};
const Marker kMarkers[] = {
    {"p___p3", "4522_0", "4522_1", "4522_2", "<p3>"},
    {"k___p3", "4522_0", "4522_1", "4522_2", "</p3>"},
    {"p___p6", "4526_0", "4526_1", "4526_2", "<p6>"},
    {"k___p6", "4526_0", "4526_1", "4526_2", "</p6>"},
    {"p_G_p3", "4532_0", "4532_1", "4532_2", "<p3>"},
    {"k_G_p3", "4532_0", "4532_1", "4532_2", "</p3>"},
    {"p_G_p6", "4536_0", "4536_1", "4536_2", "<p6>"},
    {"k_G_p6", "4536_0", "4536_1", "4536_2", "</p6>"},
};

std::string text_or_empty(const xb::Value& v) {
    return v.is_text() ? v.text() : std::string();
}

// The linked logical of a teacher test: the field's value when it is linked and not empty.
xb::Value teacher_test(const char* id) {
    if (!czy_polacz(id)) return xb::Value(false);
    xb::Value v = daj_v01(xb::Value(id));
    return v.empty() ? xb::Value(false) : v;
}

}  // namespace

// PISZ_PKT(id_pkt): the opening or closing tag around the working-time pair of a teacher period
// of block DDORPA, when the period has a working time.
xb::Value PISZ_PKT(xb::Args& a) {
    KeepSelected keep;
    std::string blok = trim(field_text("kedubxml", "blok_nazw"));
    std::string id = trim(current_id());
    std::string group = a[0].is_text() ? trim(a[0].text()) : std::string();
    for (const auto& m : kMarkers) {
        if (blok != "DDORPA" || id != m.marker || group != m.group) continue;
        std::string pair = trim(text_or_empty(generic(m.first)) + text_or_empty(generic(m.second)));
        return xb::Value(pair.empty() ? "" : m.tag);
    }
    return xb::Value("");
}

xb::Value czy_nauczyciel() {
    return teacher_test("452000");
}
xb::Value czy_karta_nauczyciela() {
    return teacher_test("453000");
}

// CZY_NAUCZYCIEL(): the linked "is a teacher" datum ("452000") of the employee, else .F.
xb::Value CZY_NAUCZYCIEL(xb::Args&) {
    return czy_nauczyciel();
}

// CZY_KARTA_NAUCZYCIELA(): the linked "teachers' charter applies" datum ("453000"), else .F.
xb::Value CZY_KARTA_NAUCZYCIELA(xb::Args&) {
    return czy_karta_nauczyciela();
}

// ---- section III and the surname
// -----------------------------------------------------------------

// RPA_III(p_rpa): the value of a section III field of the RPA report (the id trimmed, compared
// exactly): the archive year, a fixed amount, today's date or a fixed code; NIL for any other.
xb::Value RPA_III(xb::Args& a) {
    if (!a[0].is_text()) return {};
    std::string id = trim(a[0].text());
    for (const char* y :
         {"IIIB01", "IIIB03", "IIIB05", "IIIC01", "IIIC03", "IIIC05", "IIIE01", "IIIE03", "IIIE05"})
        if (id == y) return by_name("_ROK", {var_or_nil("kedu_m_arch")});
    static const std::pair<const char*, double> kAmounts[] = {
        {"IIIB02", 1001.01}, {"IIIB04", 1002.02}, {"IIIB06", 1003.03}, {"IIIC02", 1004.04},
        {"IIIC04", 1005.05}, {"IIIC06", 1006.06}, {"IIID01", 1007.07}, {"IIIE02", 1008.08},
        {"IIIE04", 1009.09}, {"IIIE06", 1010.10}};
    for (const auto& [k, v] : kAmounts)
        if (id == k) return xb::Value(v, 2);
    for (const char* d : {"IIIF01", "IIIF02", "IIIF04", "IIIF05"})
        if (id == d) return xb::Value::date(xb::today_jd());
    static const std::pair<const char*, const char*> kCodes[] = {
        {"IIIF03_1", "1"}, {"IIIF03_2", "2"}, {"IIIF06_1", "3"}, {"IIIF06_2", "4"}};
    for (const auto& [k, v] : kCodes)
        if (id == k) return xb::Value(v);
    return {};
}

// SCAL_NAZWISKO(): the employee's surname and its second part, each trimmed, joined.
xb::Value SCAL_NAZWISKO(xb::Args&) {
    xb::WorkArea& m = open_area("main");
    auto part = [&](const char* f) {
        xb::Value v = m.get(f);
        return v.is_text() ? trim(v.text()) : std::string();
    };
    return xb::Value(part("nazwisko") + part("nazwisko2"));
}

namespace {
const xb::Registrar reg{{
    {"F_WZ_01", F_WZ_01},
    {"PISZ_PKT", PISZ_PKT},
    {"CZY_NAUCZYCIEL", CZY_NAUCZYCIEL},
    {"CZY_KARTA_NAUCZYCIELA", CZY_KARTA_NAUCZYCIELA},
    {"RPA_III", RPA_III},
    {"SCAL_NAZWISKO", SCAL_NAZWISKO},
}};
}  // namespace

}  // namespace viadur
