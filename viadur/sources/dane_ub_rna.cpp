// KEDU period bounds and RNA components.
//
// Decisions of this implementation (docs/viadur.md, "Declaration data sources"):
// - DAJ_SKLADN tells each of its problems once per declaration run (a message window and a
//   run-report line) instead of a window per employee; outside a run every call tells.
// - DAJ_SKLADN gives keduplac back its controlling order, its record and the scopes of the
//   order it limited, and the positions of archiw and kedu_okr.
// - A bound year from 40 to 1900 is a calendar year, as the period coding reads it (absolute or
//   mixed), not a year period of the special rule.
// - A skladnik left open by an interrupted block is closed before the table is made again.
// - A copy of payroll-component links that stopped half-way (kopia_pol.h) is settled before the
//   links are read.  The links are read without a lock; the journal and the table's header are
//   looked at before and after (look_at_links), and a reading that a copy or another write came
//   between is made again.  When after a few tries (about half a second) the copy cannot be
//   settled (another station holds the link table's file lock: it may be copying now) or the
//   links keep changing, the employee gets no components: the run is told once in a message
//   window, and the run report names every employee concerned, with the reason and that the
//   run's files are not to be sent as they are.
#include "sources/dane_ub_rna.h"

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "common/tabele.h"
#include "sources/dane_ub.h"
#include "sources/kopia_pol.h"
#include "xb/error.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/months.h"

namespace viadur {

namespace {

// Readings of the links before DAJ_SKLADN gives up, and the pause after the first one that
// could not be used (doubled after each).
constexpr int kReadings = 6;
constexpr int kFirstPauseMs = 20;

const char* const kChanging =
    "Pozycje skl`adniko`w pl`acowych zmienia teraz inne stanowisko - spro`buj ponownie.";

const xb::Value* var(std::string_view name) {
    const xb::Value* v = xb::find_var(name);
    return v && !v->is_nil() ? v : nullptr;
}

const xb::Value& required_var(std::string_view name) {
    const xb::Value* v = var(name);
    if (!v) throw xb::Error(xb::ErrCode::NoVar, "variable does not exist", std::string(name));
    return *v;
}

int cal_year(int month_value) { return int(xb::call("_ROK", {xb::Value(month_value)}).as_num()); }
int cal_month(int month_value) { return int(xb::call("_MIESIAC", {xb::Value(month_value)}).as_num()); }

long okres(int32_t jd) {
    if (!jd) return 0;
    return long(xb::call("_OKRES", {xb::Value::date(jd)}).as_num());
}

int32_t last_day(int32_t jd) { return jd ? date_of(xb::call("EOM", {xb::Value::date(jd)})) : 0; }

// A date got from the resolver; anything but a date counts as empty.
int32_t daj_date(const char* id) { return date_of(xb::call("DAJ", {xb::Value(id)})); }

// Problems of DAJ_SKLADN: each text once per run.
void tell(const std::string& text, int kind) {
    if (!first_in_run("skladnik:" + text)) return;
    report(employee_prefix() + text);
    if (xb::function_exists("KOM3"))
        xb::call("KOM3", {xb::Value(text), xb::Value(0), xb::Value(0), xb::Value(kind)});
}

// The components of the current employee could not be read (the reason `why`): the run is told
// once in a message window, and every employee concerned is named in the run report with the
// reason, once per reason.  The run goes on: its files lack those components.
void not_read(const std::string& why) {
    const std::string consequence =
        "Pliki tego przebiegu nie nadaja` sie` do wysl`ania w tej postaci.";
    if (first_in_run("skladnik-bez-odczytu:" + why) && xb::function_exists("KOM3"))
        xb::call("KOM3", {xb::Value::array({xb::Value(why),
                                            xb::Value("Skl`adniki RNA pracowniko`w, kto`rych to "
                                                      "dotyczy, pominie`to (zob. raport)."),
                                            xb::Value(consequence)}),
                          xb::Value(0), xb::Value(0), xb::Value(3)});
    if (first_in_run("skladnik-bez-odczytu:" + employee_number() + ":" + why))
        report(employee_prefix() + "Brak skl`adniko`w RNA: " + why + " " + consequence);
}

int normalise(const xb::Value& ktory) {
    if (!ktory.is_number()) return 1;
    double k = ktory.num();
    return (k >= 1 && k <= 5 && k == std::floor(k)) ? int(k) : 1;
}

// The block's iteration state; anything but a number (no block, a value of another type) is
// no state of the iteration (-1).
double rna_lista() {
    const xb::Value* v = var("RNA_LISTA");
    return v ? v->as_num(-1) : -1;
}

}  // namespace

RnaTestHooks& test_hooks() {
    static RnaTestHooks h;
    return h;
}

// ---- bounds -----------------------------------------------------------------------------------------

int32_t decode_bound(double year, double month, int arch, bool start) {
    // Values no period record can hold (a damaged record) give the empty date.
    if (!(std::fabs(year) < 1e6 && std::fabs(month) < 1e6)) return 0;
    int y = 0, m = 0;
    int am = cal_month(arch);
    if (year > 39) {  // a calendar year: absolute, or mixed with a month relative to A's
        y = int(year);
        if (month > 0) {
            m = int(month);
        } else {
            m = int(month) + am;
            if (m <= 0) m += 12;
        }
    } else if (year == 0) {  // relative
        int v = arch + int(month);
        y = cal_year(v);
        m = cal_month(v);
    } else {  // special: year = 10 x type + shift
        int yi = int(year);
        int k = yi % 10;
        int s = am, len = 0;
        if (yi > 29) {
            len = 12;
            s = 1;
        } else if (yi > 19) {
            len = 6;
            s = am > 6 ? 7 : 1;
        } else if (yi > 9) {
            len = 3;
            s = am > 9 ? 10 : am > 6 ? 7 : am > 3 ? 4 : 1;
        }
        int d = am - s;
        int n = d + len * k - int(month) + 1;
        y = cal_year(arch + n);
        m = cal_month(arch + n);
    }
    if (m < 1 || m > 12 || y < 1 || y > 9999) return 0;
    int32_t first = xb::ymd_to_jd(y, m, 1);
    return start ? first : last_day(first);
}

namespace {

int32_t okres_kedu(bool od_do, bool korekta) {
    xb::AreaGuard guard;
    xb::WorkArea& k = area("kedu_okr");
    double year = k.get(od_do ? "rok_p" : "rok_k").as_num();
    double month = k.get(od_do ? "mies_p" : "mies_k").as_num();
    int arch;
    if (!suite::month_value_from(required_var("kedu_m_arch").as_num(), arch)) return 0;
    int32_t bound = decode_bound(year, month, arch, od_do);
    if (!korekta || !bound) return bound;
    int32_t d1 = daj_date(od_do ? "060002" : "180005");
    int32_t d2 = od_do ? daj_date("080002") : 0;
    long b = okres(bound);
    bool in1 = d1 && okres(d1) == b, in2 = d2 && okres(d2) == b;
    if (d1 && in1 && !d2) {
        bound = d1;
    } else if (d2 && in2 && !d1) {
        bound = d2;
    } else if (d1 && d2 && (in1 || in2)) {
        int32_t wyrej = daj_date("180005");
        if (wyrej) {
            if (okres(d1) == okres(d2) && okres(wyrej) >= b) {
                bound = std::min(d1, d2);
            } else if ((d1 < wyrej && wyrej < d2) || (d2 < wyrej && wyrej < d1)) {
                bound = in1 ? d1 : d2;
            }
        } else if (okres(d1) >= b && okres(d2) >= b) {
            bound = std::min(d1, d2);
        }
        if (bound < d2) bound = d2;
    }
    return bound;
}

}  // namespace

xb::Value OKRES_KEDU(xb::Args& a) {
    return xb::Value::date(okres_kedu(a[0].is_logical() && a[0].logical(), a[1].is_logical() && a[1].logical()));
}

// ---- the component table --------------------------------------------------------------------------

std::string skladnik_file() {
    xb::Value n = xb::call("NAZWA_PROCESU");
    return (n.is_text() ? n.text() : std::string("VIADUR")) + "P.DBF";
}

void wywal_skl() { drop_work_table("skladnik", skladnik_file()); }

namespace {

// One reading of the links of the company and branch (keduplac in order 3, unscoped on entry)
// into the work table: true when it holds a component.
bool read_components(xb::WorkArea& kp, xb::WorkArea& s, const std::string& kind) {
    bool result = false;
    xb::AreaGuard guard;
    const xb::Value& arch = required_var("kedu_m_arch");
    std::string company = var("p_przds") ? text_of(*var("p_przds")) : std::string();
    std::string branch = var("p_zkld") ? text_of(*var("p_zkld")) : std::string();
    std::string nr = text_of(area("main").get("nr_prac"));
    xb::WorkArea& ar = area("archiw");
    guard.keep("archiw");
    xb::WorkArea& ko = area("kedu_okr");
    guard.keep("kedu_okr");
    ar.set_order(1);
    ko.set_order(1);
    auto value_of = [&](const std::string& kod_pl) -> double {
        if (!ar.seek(xb::Value(nr + kod_pl))) return 0;
        int a_sel = xb::select_area(ar.number());
        double v = xb::call("POB_AR", {arch, xb::Value(false)}).as_num();
        xb::select_area(a_sel);
        return v;
    };
    kp.clear_scopes();
    xb::Value prefix(company + branch);
    if (!kp.seek(prefix)) {
        tell("Nie okres`lono definicji danych pl`acowych dla wybranego zakl`adu !", 3);
    } else {
        kp.set_scope(0, prefix);
        kp.set_scope(1, prefix);
        kp.go_top();
        while (!kp.eof()) {
            std::string key = text_of(kp.get("kod_kedu")) + text_of(kp.get("kod_okr"));
            if (text_of(kp.get("rodz_kod")) != kind) {
                kp.skip(1);
                continue;
            }
            bool flag = kp.get("czy_kor").as_logical();
            double sum = value_of(text_of(kp.get("kod_pl")));
            for (kp.skip(1); !kp.eof(); kp.skip(1)) {
                if (text_of(kp.get("kod_kedu")) + text_of(kp.get("kod_okr")) != key) break;
                if (text_of(kp.get("rodz_kod")) == kind) sum += value_of(text_of(kp.get("kod_pl")));
            }
            if (xb::round_dec(sum, 2) == 0) continue;
            std::string period = key.substr(2);
            if (!ko.seek(xb::Value(period))) {
                tell("Bl`e`dny kod okresu: " + period, 5);
                continue;
            }
            int32_t od = okres_kedu(true, flag), do_ = okres_kedu(false, flag);
            int s_sel = xb::select_area(s.number());
            bool appended = xb::call("_APPE_BLAN").as_logical();
            xb::select_area(s_sel);
            if (!appended) continue;
            s.put("KOD_KEDU", xb::Value(key.substr(0, 2)));
            s.put("OKRES_OD", xb::Value::date(od));
            s.put("OKRES_DO", xb::Value::date(do_));
            s.put("KWOTA", xb::Value(xb::round_dec(sum, 2), 2));
            result = true;
        }
    }
    return result;
}

}  // namespace

bool daj_skladn(int ktory) {
    if (ktory < 1 || ktory > 5) ktory = 1;
    const std::string kind(1, char('0' + ktory - 1));
    int sel = xb::current_area_number();
    bool result = false;
    if (xb::area_number("skladnik")) wywal_skl();  // left by an interrupted block
    auto field = [](const char* n, const char* t, int len, int dec) {
        return xb::Value::array({xb::Value(n), xb::Value(t), xb::Value(len), xb::Value(dec)});
    };
    xb::Value fields = xb::Value::array({field("KOD_KEDU", "C", 2, 0), field("OKRES_OD", "D", 8, 0),
                                         field("OKRES_DO", "D", 8, 0), field("KWOTA", "N", 15, 2)});
    bool made = false;
    try {
        made = xb::call("CREATE_DBF", {xb::Value(skladnik_file()), xb::Value("skladnik"), fields}).as_logical();
    } catch (const xb::Error&) {
        made = false;
    }
    xb::select_area(sel);
    if (!made || !xb::area_number("skladnik")) {
        tell("Bl`a`d tworzenia bazy tymczasowej", 3);
        return false;
    }
    xb::WorkArea& s = area("skladnik");
    xb::WorkArea& kp = area("keduplac");
    int kp_order = kp.order_index();
    uint32_t kp_rec = kp.recno();
    kp.set_order(3);
    xb::Value top = kp.scope(0), bottom = kp.scope(1);
    // The links are read without a lock: a copy left half-way is settled first, and a reading
    // that a copy (or another write) came between is read again.
    for (int reading = 1, pause_ms = kFirstPauseMs;; ++reading, pause_ms *= 2) {
        std::string why;
        LeftCopy left = LeftCopy::None;
        const bool settled = settle_link_copy(
            kp, kReaderSettles, [&](const std::string& t) { why = t; }, &left);
        const LinksLook before = look_at_links(kp);
        if (settled && !before.journal) {
            result = read_components(kp, s, kind);
            if (test_hooks().between_looks) test_hooks().between_looks();
            if (look_at_links(kp) == before) break;
            why.clear();
            result = false;
            xb::select_area(s.number());
            s.zap();
        }
        // A journal that cannot be read or removed: no use waiting.
        const bool hopeless = !settled && left != LeftCopy::Locked;
        if (hopeless || reading == kReadings) {
            not_read(why.empty() ? kChanging : why);
            result = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    // keduplac as it was: the scopes of order 3 and its controlling order.
    kp.set_order(3);
    kp.set_scope(0, top);
    kp.set_scope(1, bottom);
    kp.set_order(kp_order);
    kp.go_to(kp_rec);
    if (!result) wywal_skl();
    xb::select_area(sel);
    return result;
}

xb::Value DAJ_SKLADN(xb::Args& a) { return xb::Value(daj_skladn(normalise(a[0]))); }

xb::Value WYWAL_SKL(xb::Args&) {
    wywal_skl();
    return {};
}

// ---- the RNA block ---------------------------------------------------------------------------------

xb::Value RNA_KOD(xb::Args& a) {
    int sel = xb::current_area_number();
    xb::Value out("");
    double state = rna_lista();
    if (state == 0) {
        if (daj_skladn(normalise(a[0]))) {
            xb::set_var("RNA_LISTA", xb::Value(1));
            xb::WorkArea& s = area("skladnik");
            s.go_top();
            out = s.get("KOD_KEDU");
        }
    } else if (state == 1) {
        xb::WorkArea* s = xb::find_area("skladnik");
        if (s && s->used()) s->skip(1);
        if (!s || !s->used() || s->eof()) {
            xb::set_var("RNA_LISTA", xb::Value(2));
            wywal_skl();
        } else {
            out = s->get("KOD_KEDU");
        }
    }
    xb::select_area(sel);
    return out;
}

namespace {
xb::Value current_component(const char* field) {
    if (rna_lista() != 1) return xb::Value("");
    xb::WorkArea* s = xb::find_area("skladnik");
    if (!s || !s->used()) return xb::Value("");
    return s->get(field);
}
}  // namespace

xb::Value RNA_OKR_OD(xb::Args&) { return current_component("OKRES_OD"); }
xb::Value RNA_OKR_DO(xb::Args&) { return current_component("OKRES_DO"); }

xb::Value RNA_KWOTA(xb::Args&) {
    xb::Value v = current_component("KWOTA");
    if (v.is_number()) {
        const xb::Value* sum = var("_suma_sklad");
        if (sum && sum->is_number()) xb::set_var("_suma_sklad", xb::Value(sum->num() + v.num(), 2));
    }
    return v;
}

namespace {
const xb::Registrar reg{{
    {"OKRES_KEDU", OKRES_KEDU},
    {"DAJ_SKLADN", DAJ_SKLADN},
    {"WYWAL_SKL", WYWAL_SKL},
    {"RNA_KOD", RNA_KOD},
    {"RNA_OKR_OD", RNA_OKR_OD},
    {"RNA_OKR_DO", RNA_OKR_DO},
    {"RNA_KWOTA", RNA_KWOTA},
}};
}  // namespace

}  // namespace viadur
