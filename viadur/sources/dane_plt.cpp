// DANE_PLT: payer data accessors of the payer forms and the taxpayer switch.
//
// The account iteration (RACH_NEW_OLD) keeps an account index and the address iteration
// (ADR_NEW_OLD) a flag with the zaklad area limited to the company's branches.  Both belong to
// one declaration run: when a new run starts (its run variable kedu_mies is another one than
// the iteration saw), an iteration left half done by the previous run starts afresh instead of
// going on where it stopped.
#include "sources/dane_plt.h"
#include "common/tabele.h"

#include <memory>
#include <string>

#include "xb/error.h"
#include "xb/memvar.h"
#include "xb/workarea.h"

namespace viadur {

namespace {



// Strips only trailing blanks, not tabs or leading blanks, because table fields come padded on the
// right; for example "12  " gives "12".
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// An undeclared variable and one holding NIL both give nullptr, so callers treat them the same.
const xb::Value* var(std::string_view name) {
    const xb::Value* v = xb::find_var(name);
    return v && !v->is_nil() ? v : nullptr;
}

// An absent or NIL switch reads as false.
bool logical_var(std::string_view name) {
    const xb::Value* v = var(name);
    return v && v->as_logical();
}

// ANULUJ_BLOK is the writer's: set only when it exists.
void set_anuluj(bool v) {
    if (xb::find_var("ANULUJ_BLOK")) xb::set_var("ANULUJ_BLOK", xb::Value(v));
}

// An empty date (jd 0), or a value that is neither a date nor a number, gives period 0 without
// calling _OKRES.
long okres(const xb::Value& v) {
    if (!(v.is_date() && v.jd() != 0) && !v.is_number()) return 0;
    return long(xb::call("_OKRES", {v}).as_num());
}

// Gives 0 when there is no run month (kedu_mies absent or NIL).
long settlement_okres() {
    const xb::Value* m = var("kedu_mies");
    return m ? okres(*m) : 0;
}

// Whether a date lies in the settlement month.
bool in_month(const xb::Value& d, long month) { return d.is_date() && d.jd() != 0 && okres(d) == month; }

// With with_year set, the year of kedu_mies (0 outside a run) and true go to SPOLKA as extra
// arguments; the company comes from p_przds, or "" when it is unset.
bool spolka(bool with_year) {
    xb::Value company = var("p_przds") ? *var("p_przds") : xb::Value("");
    if (!with_year) return xb::call("SPOLKA", {company, xb::Value(false)}).as_logical();
    const xb::Value* m = var("kedu_mies");
    xb::Value year = m ? xb::call("_ROK", {*m}) : xb::Value(0);
    return xb::call("SPOLKA", {company, xb::Value(false), year, xb::Value(true)}).as_logical();
}

// Blank input gives "" without calling WYRZUC_SEPY. When the program defines WYRZUC_SEPY it does
// the work; otherwise spaces and hyphens are dropped here, so "AB 12-34" gives "AB1234".
std::string without_separators(const std::string& s) {
    if (rtrim(s).empty()) return {};
    if (xb::function_exists("WYRZUC_SEPY")) return text_of(xb::call("WYRZUC_SEPY", {xb::Value(s)}));
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '-') out += c;
    return out;
}

// ---- iteration state -------------------------------------------------------------------------

int g_index = 0;                 // account index: 0 before the first, 1 to 5 on an account
bool g_addr = false;             // the branch iteration is under way
int g_addr_area = 0;             // zaklad's area and the table open there when it started
// The serial of the zaklad table when the iteration started; a table reopened since has another
// serial, and its order is then left alone.
uint64_t g_addr_serial = 0;
int g_addr_order = 0;            // zaklad's controlling order before the iteration
std::weak_ptr<xb::Value> g_run;  // kedu_mies of the run the iteration belongs to

// The company scopes are lifted and the saved order is put back only if the same table is still
// open in the saved area. The flag and area are cleared in every case.
void end_address_iteration() {
    if (g_addr && g_addr_area > 0) {
        xb::WorkArea& z = xb::area_at(g_addr_area);
        if (z.used() && z.serial() == g_addr_serial) {
            z.clear_scopes();
            z.set_order(g_addr_order);
        }
    }
    g_addr = false;
    g_addr_area = 0;
}

// A new run starts both iterations afresh; outside a run (no kedu_mies) they go on as they
// stand, so that a caller stepping through them by hand is not sent back to the start.
void check_run() {
    xb::Cell c = xb::find_cell("kedu_mies");
    if (!c) return;
    // The same cell means the same run, so the iteration goes on.
    if (g_run.lock() == c) return;
    g_run = c;
    g_index = 0;
    end_address_iteration();
}

// Reads the przeds field of the current przeds record, not the p_przds variable.
std::string company_code() { return text_of(area("przeds").get("przeds")); }

}  // namespace

// Also forgets the run. The next check_run then adopts the current kedu_mies and resets again,
// which changes nothing.
void reset_payer_iterators() {
    g_index = 0;
    end_address_iteration();
    g_run.reset();
}

int account_index() { return g_index; }

// ---- accounts -----------------------------------------------------------------------------------

int rach_new_old() {
    // check_run comes first, so an index left over from an earlier run is not continued.
    check_run();
    xb::Frame frame;
    // nr_banku holds the digit of the account being examined, as a private of this call's frame.
    xb::declare_private("nr_banku");
    xb::WorkArea& p = area("przeds");
    long month = settlement_okres();
    bool all = logical_var("KDU_BANKI");
    int result = 0;
    // Each call starts after the current index. For example, with the index at 2, account 3 empty
    // and account 4 opened this month, the call returns 1 and leaves the index at 4.
    for (++g_index; g_index < 6; ++g_index) {
        std::string d = std::to_string(g_index);
        xb::set_var("nr_banku", xb::Value(d));
        if (rtrim(text_of(p.get("konto" + d))).empty()) continue;
        // With KDU_BANKI set, every filled account counts as opened. The opening date is tested
        // before the closing date, so an account opened and closed in the same month gives 1.
        if (all || in_month(p.get("data_o" + d), month)) {
            result = 1;
            break;
        }
        if (in_month(p.get("data_z" + d), month)) {
            result = 2;
            break;
        }
    }
    // With no account left, the index goes back to 0 so the next call starts again at account 1.
    // ANULUJ_BLOK is set to true.
    if (result == 0) {
        g_index = 0;
        set_anuluj(true);
    }
    return result;
}

xb::Value RACH_NEW_OLD(xb::Args&) { return xb::Value(rach_new_old()); }

xb::Value NUMER_KONTA(xb::Args&) {
    check_run();
    // Before the first account, or after the iteration has ended, the number is "".
    if (g_index < 1 || g_index > 5) return xb::Value("");
    return area("przeds").get("konto" + std::to_string(g_index));
}

// Takes one step of the account iteration, starting after the current index, then resets the index
// and clears ANULUJ_BLOK. The result is 1 if an account qualified, else 0.
xb::Value ILE_ZBA(xb::Args&) {
    int r = rach_new_old();
    g_index = 0;
    set_anuluj(false);
    return xb::Value(r > 0 ? 1 : 0);
}

// m_bazy names an alias. Konto fields missing from that table are skipped, and any non-empty
// konto1 to konto5 gives true.
xb::Value INNE_RACH_B(xb::Args&) {
    const xb::Value* alias = var("m_bazy");
    if (!alias || !alias->is_text()) return xb::Value(false);
    xb::WorkArea* w = xb::find_area(rtrim(alias->text()));
    if (!w || !w->used()) return xb::Value(false);
    for (int i = 1; i <= 5; ++i) {
        std::string f = "konto" + std::to_string(i);
        if (w->field_pos(f) && !w->get(f).empty()) return xb::Value(true);
    }
    return xb::Value(false);
}

// ---- branches -----------------------------------------------------------------------------------

bool adresy_dzial() {
    // More than one branch gives true at once. With one branch, its row is compared with the
    // przeds address, trimmed field by field. A branch row that is not found gives false.
    xb::AreaGuard guard;
    std::string company = company_code();
    if (xb::call("ILE_ZAKL", {xb::Value(company)}).as_num() > 1) return true;
    xb::WorkArea& z = area("zaklad");
    guard.keep("zaklad");
    z.set_order(1);
    xb::Value top = z.scope(0), bottom = z.scope(1);
    // The scopes are lifted only for the seek and put back afterwards, so a running iteration's
    // company scope survives this call.
    z.clear_scopes();
    bool differs = false;
    if (z.seek(xb::Value(company))) {
        xb::WorkArea& p = area("przeds");
        for (const char* f : {"miasto", "nr_d", "nr_m", "ulica", "poczta"})
            if (rtrim(text_of(z.get(f))) != rtrim(text_of(p.get(f)))) differs = true;
    }
    z.set_scope(0, top);
    z.set_scope(1, bottom);
    return differs;
}

xb::Value ADRESY_DZIAL(xb::Args&) { return xb::Value(adresy_dzial()); }

int adr_new_old() {
    check_run();
    int sel = xb::current_area_number();
    // When branch addresses need not be listed, this returns 0 and leaves the iteration state and
    // ANULUJ_BLOK untouched.
    if (!adresy_dzial()) return 0;
    xb::WorkArea& z = area("zaklad");
    xb::select_area(z.number());
    // A reopened table drops the stale state without restoring anything on the new table.
    if (g_addr && (z.number() != g_addr_area || z.serial() != g_addr_serial)) g_addr = false;  // reopened
    if (!g_addr) {
        g_addr_area = z.number();
        g_addr_serial = z.serial();
        g_addr_order = z.order_index();
        // With no order the company key cannot be sought, so order 1 is used.
        if (z.order_index() == 0) z.set_order(1);
        xb::Value company(company_code());
        z.set_scope(0, company);
        z.set_scope(1, company);
        z.go_top();
        g_addr = true;
    } else {
        // Moves past the branch that was returned last time.
        z.skip(1);
    }
    long month = settlement_okres();
    bool all = logical_var("KDU_ADR");
    int result = 0;
    for (; !z.eof(); z.skip(1)) {
        if (rtrim(text_of(z.get("miasto"))).empty()) continue;
        // The same rules as for accounts: KDU_ADR or opening this month gives 1, closing this
        // month gives 2.
        if (all || in_month(z.get("data_lobj"), month)) {
            result = 1;
            break;
        }
        if (in_month(z.get("data_lzak"), month)) {
            result = 2;
            break;
        }
    }
    if (result == 0) {
        end_address_iteration();
        set_anuluj(true);
    }
    xb::select_area(sel);
    return result;
}

xb::Value ADR_NEW_OLD(xb::Args&) { return xb::Value(adr_new_old()); }

// Runs the iteration to its end and counts qualifying branches. The result is 0 for none, 1 for
// one to six, and 2 above six; eight branches give 2. The first step continues any iteration
// already under way.
xb::Value ILE_ZAA(xb::Args&) {
    int sel = xb::current_area_number();
    int r = adr_new_old();
    int count = 0;
    if (adresy_dzial())
        while (r > 0) {
            ++count;
            r = adr_new_old();
        }
    // The final step set ANULUJ_BLOK to true; clearing it leaves no trace of the count.
    set_anuluj(false);
    xb::select_area(sel);
    return xb::Value(count == 0 ? 0 : count <= 6 ? 1 : 2);
}

// ---- simple accessors ---------------------------------------------------------------------------

xb::Value DAJ_FALSE(xb::Args&) { return xb::Value(false); }
xb::Value DAJ_TRUE(xb::Args&) { return xb::Value(true); }

// Gives kod_status when the run month falls between pocz_zpchr and kon_zpchr, where an empty end
// is open. A missing start, a start after the month or an end before it gives 0.
xb::Value CZY_ZPCHR(xb::Args&) {
    xb::WorkArea& k = area("keduzakl");
    long month = settlement_okres();
    xb::Value pocz = k.get("pocz_zpchr"), kon = k.get("kon_zpchr");
    if (!pocz.empty() && okres(pocz) <= month && (kon.empty() || okres(kon) >= month))
        return k.get("kod_status");
    return xb::Value(0);
}

// "1" asks about the current documents and "2" about the old ones; any other argument, or a
// company, gives "". An identity card (1) wins over a passport (2).
xb::Value JAKI_DOK(xb::Args& a) {
    std::string which = a[0].is_text() ? a[0].text() : std::string();
    if (which != "1" && which != "2") return xb::Value("");
    if (spolka(false)) return xb::Value("");
    xb::WorkArea& k = area("keduzakl");
    if (!k.get(which == "1" ? "dow_osob" : "old_dowod").empty()) return xb::Value(1);
    if (!k.get(which == "1" ? "paszport" : "old_paszp").empty()) return xb::Value(2);
    return xb::Value("");
}

xb::Value NUMER_DOK(xb::Args&) {
    if (spolka(false)) return xb::Value("");
    xb::WorkArea& k = area("keduzakl");
    xb::Value dow = k.get("dow_osob");
    return dow.empty() ? k.get("paszport") : dow;
}

// There is no company test here. The old identity card is used, else the old passport, with
// separators dropped.
xb::Value NUMER_O_DOK(xb::Args&) {
    xb::WorkArea& k = area("keduzakl");
    xb::Value dow = k.get("old_dowod");
    return xb::Value(without_separators(text_of(dow.empty() ? k.get("old_paszp") : dow)));
}

// The whole zgloszenie text must equal "4".
xb::Value KOR_WYREJ_PL(xb::Args&) { return xb::Value(text_of(area("keduzakl").get("zgloszenie")) == "4"); }

xb::Value WYREJ_P_F(xb::Args& a) {
    xb::Args none;
    if (KOR_WYREJ_PL(none).logical()) return xb::Value(false);
    // An argument that is not logical gives false.
    return xb::Value(a[0].is_logical() && a[0].logical() == spolka(true));
}

xb::Value WYREJ_FIZ(xb::Args&) {
    xb::Args none;
    if (KOR_WYREJ_PL(none).logical()) return xb::Value(false);
    return xb::Value(spolka(true));
}

namespace {
bool zgloszenie_in_12() {
    std::string z = text_of(area("keduzakl").get("zgloszenie"));
    // "12" may stand anywhere in the text.
    return xb::contains(z, "12");
}
}  // namespace

xb::Value ZGLOSZ_PLATN(xb::Args&) { return xb::Value(!zgloszenie_in_12()); }

xb::Value ZMIANA_PLATN(xb::Args&) {
    return zgloszenie_in_12() ? area("keduzakl").get("zgloszenie") : xb::Value(" ");
}

// ---- taxpayer switch ------------------------------------------------------------------------------

xb::Value USTAW_PODATNIKA(xb::Args&) {
    int sel = xb::current_area_number();
    std::string company = var("p_przds") ? text_of(*var("p_przds")) : std::string();
    bool several;
    {
        xb::WorkArea& p = area("przeds");
        xb::AreaGuard guard("przeds");  // order and record of przeds come back
        p.set_order(1);
        // The seek runs only when the current przeds record is not the company. An unknown company
        // gives "".
        if (text_of(p.get("przeds")) != company && !p.seek(xb::Value(company))) return xb::Value("");
        several = text_of(p.get("dekl")) == "T";
    }
    xb::select_area(sel);
    xb::WorkArea& w = area("wlasnosc");
    int w_order = w.order_index();
    uint32_t w_rec = w.recno();
    auto restore_wlasnosc = [&] {
        w.set_order(w_order);
        w.go_to(w_rec);
        xb::select_area(sel);
    };
    w.set_order(1);
    const xb::Value* qd = var("qyr_data");
    int y = 0, m, d;
    if (qd && qd->is_date() && qd->jd()) xb::jd_to_ymd(qd->jd(), y, m, d);
    double year = y;
    // The key is the company code plus the year of qyr_data in four places; year 0 is used when
    // qyr_data is absent or empty.
    std::string key = company + xb::format_number(year, 4, 0);
    if (!w.seek(xb::Value(key))) {
        restore_wlasnosc();
        return xb::Value("");
    }
    int count = 0;
    // Counts the company's rows for the year up to the first one marked wybrany 1. Running off the
    // group steps back onto its last row. With three rows and the second marked, count is 2 and
    // the area stands on the second row.
    while (true) {
        if (w.eof()) {
            w.skip(-1);
            break;
        }
        if (text_of(w.get("przeds")) != company || w.get("rok").as_num() != year) {
            w.skip(-1);
            break;
        }
        ++count;
        if (w.get("wybrany").as_num() == 1) break;
        w.skip(1);
    }
    // A single owner is always taken, several only when dekl is "T". On this path wlasnosc keeps
    // the chosen row and podatnik stays selected.
    if (count == 1 || (count > 1 && several)) {
        std::string owner = text_of(w.get("podatnik"));
        xb::WorkArea& pod = area("podatnik");
        xb::select_area(pod.number());
        if (pod.order_index() == 0) pod.set_order(1);
        // An owner missing from podatnik leaves p_pdtnk as it was.
        if (pod.seek(xb::Value(owner))) {
            xb::Value code = pod.get("podatnik");
            if (xb::find_var("p_pdtnk"))
                xb::set_var("p_pdtnk", code);
            else
                xb::declare_public("p_pdtnk", code);
        }
        const xb::Value* cur = xb::find_var("p_pdtnk");
        return cur ? *cur : xb::Value("");
    }
    restore_wlasnosc();
    return xb::Value("");
}

// Seeks the second argument in podatnik by order 1 ("" when it is not text), then gives back the
// order and the selected area but keeps the new record. It always returns true.
xb::Value ODTWORZ_PODATNIKA(xb::Args& a) {
    int sel = xb::current_area_number();
    xb::WorkArea& pod = area("podatnik");
    xb::select_area(pod.number());
    int order = pod.order_index();
    pod.set_order(1);
    pod.seek(a[1].is_text() ? a[1] : xb::Value(""));
    pod.set_order(order);
    xb::select_area(sel);
    return xb::Value(true);
}

namespace {
// The names under which these functions can be called by name.
const xb::Registrar reg{{
    {"DAJ_FALSE", DAJ_FALSE},
    {"DAJ_TRUE", DAJ_TRUE},
    {"INNE_RACH_B", INNE_RACH_B},
    {"CZY_ZPCHR", CZY_ZPCHR},
    {"JAKI_DOK", JAKI_DOK},
    {"NUMER_DOK", NUMER_DOK},
    {"NUMER_O_DOK", NUMER_O_DOK},
    {"WYREJ_P_F", WYREJ_P_F},
    {"WYREJ_FIZ", WYREJ_FIZ},
    {"ZGLOSZ_PLATN", ZGLOSZ_PLATN},
    {"ZMIANA_PLATN", ZMIANA_PLATN},
    {"KOR_WYREJ_PL", KOR_WYREJ_PL},
    {"ADRESY_DZIAL", ADRESY_DZIAL},
    {"ILE_ZBA", ILE_ZBA},
    {"ILE_ZAA", ILE_ZAA},
    {"RACH_NEW_OLD", RACH_NEW_OLD},
    {"NUMER_KONTA", NUMER_KONTA},
    {"ADR_NEW_OLD", ADR_NEW_OLD},
    {"USTAW_PODATNIKA", USTAW_PODATNIKA},
    {"ODTWORZ_PODATNIKA", ODTWORZ_PODATNIKA},
}};
}  // namespace

}  // namespace viadur
