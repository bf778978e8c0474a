// The PPK status changes of the participant browse: PPK_ZMIEN(letter) and the Alt keys
// F_ALT_R, F_ALT_W and F_ALT_A (see wybrppk.h).
//
// An employee's PPK state is the status letter `ppk` (blank: no PPK data, "Z" marked for
// registration, "W" registered or resumed, "R" resigned, "A" automatically re-enrolled) and the
// dates `data_z_ppk` (registration, or the day of the resumption or re-enrolment) and
// `data_r_ppk` (resignation) of MAIN.  Every change writes two journal entries (one for a plain
// marking) with the old and the new values.
//
// Decisions:
// - the questions and date entries run first, on the values the record had; the record is
//   locked only to write the outcome, so no other station is kept waiting while the user
//   thinks, and no intermediate date stands in the shared record.  When the record changed
//   or went meanwhile (compared with the employee as the participant browse last drew it, or
//   without the browse with the record as the change began; row_still_shown) the change is
//   refused with a message;
// - a refused lock is told to the user (the change is not written);
// - the journal's entries are written in Polish letters (the program's coding), not in the
//   stored "a`" notation.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sources/dane_ub.h"
#include "fields/ppk_sum.h"
#include "common/tabele.h"
#include "ppk_register/rejestracja.h"
#include "ppk_register/wybrppk.h"
#include "xb/con/console.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace viadur {

namespace con = xb::con;

namespace {

xb::Value fn(const char* name, std::initializer_list<xb::Value> args = {}) {
    return xb::call(name, args);
}

// The PPK fields of one record.
struct PpkState {
    std::string ppk;  // one character, a blank for no status
    int32_t z = 0;    // data_z_ppk
    int32_t r = 0;    // data_r_ppk
    bool operator==(const PpkState&) const = default;
};

PpkState read_state(xb::WorkArea& m) {
    PpkState s;
    s.ppk = m.get("ppk").as_text();
    s.ppk.resize(1, ' ');
    s.z = date_of(m.get("data_z_ppk"));
    s.r = date_of(m.get("data_r_ppk"));
    return s;
}

std::string d8(int32_t jd) {
    return xb::dtos(jd);
}

// ---- the dialogs
// ---------------------------------------------------------------------------------

bool ask(const std::string& question, const xb::Value& comment) {
    return fn("DECYZJA",
              {xb::Value(false), xb::Value(question), xb::Value(0), xb::Value(0), comment})
        .as_logical(false);
}

void tell(const std::string& text) {
    fn("KOM3", {xb::Value(text), xb::Value(15), xb::Value(28), xb::Value(5)});
}

const char* const kQ1 = "Czy usuna`c` status PPK i daty zgl`oszenia/rezygnacji?";
const char* const kQ2 = "Czy na pewno usuna`c` status PPK i daty zgl`oszenia/rezygnacji?";
const char* const kQ3 = "Czy ja` usuna`c` i zmienic` status na zgl`oszenie?";
const char* const kQ4 = "Czy na pewno zmienic` status PPK na rezygnacje`? ";
const char* const kQ5 = "Czy chcesz ja` zmienic`? ";
const char* const kQ6 = "Czy na pewno zmienic` status PPK na wznowienie? ";
const char* const kQ8 = "Czy na pewno zmienic` status PPK na wznowienie ? ";
const char* const kQ9 = "Czy na pewno zmienic` status PPK? ";
const char* const kQ10 = "Czy na pewno zmienic` status PPK na automatyczne wznowienie? ";
const char* const kQ11 = "Czy na pewno chcesz edytowac` date` autozapisu (wznowienia)? ";
const char* const kSent = "Zgl`oszenie jux` byl`o wysl`ane!";
const char* const kResigned = "Pracownik zgl`osil` rezygnacje`!";

const char* const kM1 =
    " Bl`e`dne dane. Sprawdz`, bo nie mox`e byc` pusta data R, gdy byl` jux` zgl`oszony!";
const char* const kM2 = " Pracownik jux` wznowiony autozapisem. Ma status A ! ";
const char* const kM3 = " Edycja daty wznowienia mox`liwa tylo, gdy status PPK nie jest pusty! ";
const char* const kM4 =
    " Pracownik zaznaczony do zgl`oszenia. Nie byl` jeszcze wysl`any z programu! ";
const char* const kM5 = " Pracownik jeszcze nie przysta`pil` do PPK. Wykonaj zgl`oszenie (Insert).";
const char* const kM6 =
    " Pracownik jux` przysta`pil` do PPK. Nie mox`na zmienic` statusu na autozapis!";

// One date entry with its checks against the other date G of the record.
struct DateLoop {
    int32_t offered = 0;  // the value the first attempt starts with
    int32_t other = 0;    // G
    std::string prompt;
    bool resignation = false;     // the texts of the resignation loop
    bool auto_enrolment = false;  // dates before 1 March 2023 are refused
    bool offer_today = false;     // every attempt starts with today's date
    bool esc_at_message_abandons = false;
    bool once = false;  // one entry without checks: the date stands as entered
};

// The accepted date, or nothing when the user abandoned the entry.
std::optional<int32_t> enter_date(const DateLoop& l) {
    static const int32_t kAutoFrom = xb::ctod("01.03.2023");
    int32_t f = l.offered;
    for (;;) {
        xb::Value offered = xb::Value::date(l.offer_today ? xb::today_jd() : f);
        xb::Value got = fn("EDDATE", {offered, xb::Value(l.prompt)});
        if (con::last_key() == con::K_ESC) return std::nullopt;
        f = date_of(got);
        if (l.once) return f;
        if (l.auto_enrolment && f < kAutoFrom) {
            tell(" Autozapis mox`e byc` realizowany dopiero od 01.03.2023r.");
            continue;
        }
        if (f > l.other || l.other == 0) return f;
        if (f == l.other) {
            const char* e = l.resignation ? "Wpisana data jest ro`wna dacie zgl`oszenia!"
                                          : "Wpisana data jest ro`wna dacie rezygnacji!";
            if (ask("Czy mimo to ja` zostawic`? ", xb::Value(e))) return f;
            continue;
        }
        tell(l.resignation ? " Wpisana data rezygnacji jest starsza od daty zgl`oszenia! "
                           : " Wpisana data wznowienia jest starsza od daty rezygnacji! ");
        if (l.esc_at_message_abandons && con::last_key() == con::K_ESC) return std::nullopt;
    }
}

// ---- the transitions
// -------------------------------------------------------------------------------

// What a change writes: the new state and the journal entries (code and lines).
struct Outcome {
    PpkState after;
    int code = 0;
    std::vector<std::string> lines;
};

struct Change {
    const PpkState& before;
    std::string nr_prac;  // as stored

    std::string st(const PpkState& s) const { return s.ppk; }
    std::string trimmed_nr() const { return xb::alltrim(nr_prac); }
    // "1) st: O->N dat.R old->new"
    std::string status_and_r(const PpkState& a) const {
        return "1) st: " + before.ppk + "->" + a.ppk + " dat.R " + d8(before.r) + "->" + d8(a.r);
    }

    Outcome clearing(const PpkState& a) const {
        return {
            a,
            504,
            {status_and_r(a), "2) dat.Z " + d8(before.z) + "->" + d8(a.z) + " prac: " + nr_prac}};
    }
    Outcome marking(const PpkState& a) const {
        if (before.r == 0)
            return {a, 500, {" st: " + before.ppk + "->" + a.ppk + " prac: " + nr_prac}};
        return {a, 500, {status_and_r(a), "2) prac: " + trimmed_nr() + " wczes`niej byl`o R "}};
    }
    Outcome resignation_from_w(const PpkState& a) const {
        return {a, 502, {status_and_r(a), "2) prac: " + nr_prac + " wczes`niej byl`o W "}};
    }
    Outcome resignation_edit(const PpkState& a) const {
        return {a,
                502,
                {"1) dat.R " + d8(before.r) + "->" + d8(a.r),
                 "2) prac: " + nr_prac + " jux` byl`o R "}};
    }
    Outcome resignation_new(const PpkState& a) const {
        return {
            a,
            502,
            {status_and_r(a), "2) dat.Z " + d8(before.z) + "->" + d8(a.z) + " prac: " + nr_prac}};
    }
    Outcome registration(const PpkState& a) const {
        return {a,
                503,
                {"1) st: " + before.ppk + "->" + a.ppk + " dat.Z " + d8(before.z) + "->" + d8(a.z),
                 "2) prac: " + nr_prac}};
    }
};

bool blank(const std::string& st) {
    return st == " ";
}

// The dialogs of a change and its outcome; nothing when the change is not made.
std::optional<Outcome> decide(const std::string& letter, const PpkState& s,
                              const std::string& nr_prac) {
    Change c{s, nr_prac};
    const std::string& st = s.ppk;

    if (letter == "T" && (!blank(st) || s.z || s.r)) {
        if (!ask(kQ1, xb::Value("Czyszczenie danych dot. PPK."))) return std::nullopt;
        if ((st == "W" || st == "A") && !ask(kQ2, xb::Value(kSent))) return std::nullopt;
        return c.clearing(PpkState{" ", 0, 0});
    }
    if (letter == "N" && s.z == 0) {
        if (!blank(st) && st != "R") return std::nullopt;
        if (s.r != 0 &&
            !ask(kQ3, xb::Value("Jest jux` wprowadzona data zl`ox`enia rezygnacji z PPK!")))
            return std::nullopt;
        return c.marking(PpkState{"Z", s.z, 0});
    }
    if (letter == "R") {
        DateLoop l{s.r, s.z, "Podaj date` rezygnacji z PPK:", true};
        if (st == "W" || st == "A") {
            if (!ask(kQ4, xb::Value(kSent))) return std::nullopt;
            auto f = enter_date(l);
            if (!f) return std::nullopt;
            return c.resignation_from_w(PpkState{"R", s.z, *f});
        }
        // A resigned employee, or one not registered: the date stands whatever its relation to
        // the registration date.
        l.once = true;
        if (st == "R") {
            if (s.r != 0 && !ask(kQ5, xb::Value("Data rezygnacji jest jux` wprowadzona!")))
                return std::nullopt;
            l.prompt = "Edycja daty rezygnacji z PPK:";
            auto f = enter_date(l);
            if (!f) return std::nullopt;
            return c.resignation_edit(PpkState{"R", s.z, *f});
        }
        auto f = enter_date(l);
        if (!f) return std::nullopt;
        return c.resignation_new(PpkState{"R", 0, *f});
    }
    if (letter == "W" && s.z != 0) {
        DateLoop l{s.z, s.r, "Podaj date` wznowienia:"};
        if (st == "R") {
            if (s.r == 0) {
                tell(kM1);
                return std::nullopt;
            }
            if (!ask(kQ6, xb::Value(kResigned))) return std::nullopt;
            l.esc_at_message_abandons = true;
            auto f = enter_date(l);
            if (!f) return std::nullopt;
            return c.registration(PpkState{"W", *f, s.r});
        }
        if (st == "W") {
            std::string what = s.r == 0 ? "zgl`oszenia" : "wznowienia";
            if (!ask("Czy na pewno chcesz edytowac` date` " + what + "? ",
                     xb::Value("Pracownik jux` przysta`pil` do systemu PPK!")))
                return std::nullopt;
            l.prompt = "Podaj date` " + what + ": ";
            auto f = enter_date(l);
            if (!f) return std::nullopt;
            return c.registration(PpkState{"W", *f, s.r});
        }
        if (st == "A") {
            tell(kM2);
            if (!ask(kQ8, xb::Value::array({xb::Value(
                              "Pracownik jux` wznowiony autozapisem po 28.02.2023r. !")})))
                return std::nullopt;
            auto f = enter_date(l);
            if (!f) return std::nullopt;
            return c.registration(PpkState{"W", *f, s.r});
        }
        tell(kM3);
        return std::nullopt;
    }
    if (letter == "W" && s.z == 0 && st == "Z") {
        tell(kM4);
        if (!ask(kQ9, xb::Value::array(
                          {xb::Value("Jex`eli chcesz zmienic` status z Z na W, pracownik"),
                           xb::Value("powinien byc` jux` wprowadzony w systemie zarza`dcy PPK!")})))
            return std::nullopt;
        auto f = enter_date(DateLoop{0, s.r, "Podaj date` zgl`oszenia:"});
        if (!f) return std::nullopt;
        return c.registration(PpkState{"W", *f, s.r});
    }
    if (letter == "A") {
        if (blank(st) || s.z == 0) {
            tell(kM5);
            return std::nullopt;
        }
        DateLoop l{s.z, s.r, "", false, true};
        if (st == "R") {
            if (s.r == 0) {
                tell(kM1);
                return std::nullopt;
            }
            if (!ask(kQ10, xb::Value(kResigned))) return std::nullopt;
            l.prompt = "Podaj date` wznowienia (autozapisu):";
            l.offer_today = true;
            l.esc_at_message_abandons = true;
            auto f = enter_date(l);
            if (!f) return std::nullopt;
            return c.registration(PpkState{"A", *f, s.r});
        }
        if (st == "W") {
            tell(kM6);
            return std::nullopt;
        }
        if (st == "A") {
            if (!ask(kQ11, xb::Value("Pracownik jux` ma wprowadzony autozapis do systemu PPK !")))
                return std::nullopt;
            l.prompt = "Podaj date` automatycznego wznowienia:";
            auto f = enter_date(l);
            if (!f) return std::nullopt;
            return c.registration(PpkState{"A", *f, s.r});
        }
        tell(kM3);
        return std::nullopt;
    }
    return std::nullopt;
}

// Writes an outcome under the record's lock; false (after a message) when the record cannot
// be locked or was changed by another station since the change began.
bool write_outcome(xb::WorkArea& m, const ShownRow& shown, const Outcome& o) {
    if (!fn("_REC_LOCK").as_logical(false)) {
        tell(" Zmiana danych PPK nie zostal`a zapisana - rekord pracownika jest zablokowany. ");
        return false;
    }
    if (!row_still_shown(m, shown)) {  // changed or deleted at another station meanwhile
        fn("_DB_UNLOCK", {xb::Value(0)});
        return false;
    }
    m.put("ppk", xb::Value(o.after.ppk));
    m.put("data_z_ppk", xb::Value::date(o.after.z));
    m.put("data_r_ppk", xb::Value::date(o.after.r));
    fn("_DB_UNLOCK", {xb::Value(0)});
    for (const auto& line : o.lines) ppk_journal(o.code, line);
    return true;
}

// The two dates in the PPK panel (when the browse's panel is there).
void redraw_dates(xb::WorkArea& m) {
    const xb::Value* py = xb::find_var("py");
    const xb::Value* px = xb::find_var("px");
    if (!py || !px || !py->is_number() || !px->is_number()) return;
    int r = int(py->num()) + 1, c = int(px->num());
    con::dev_pos(r, c + 17);
    con::dev_out(xb::Value(xb::dtoc(date_of(m.get("data_z_ppk")))), "W/B+");
    con::dev_pos(r, c + 44);
    con::dev_out(xb::Value(xb::dtoc(date_of(m.get("data_r_ppk")))), "W/B+");
}

// A status key of the browse: the change, then the browse's record and criterion line again.
xb::Value alt_key(const char* letter) {
    double rec = xb::call("RECNO").as_num(0);
    xb::set_var("nr_akt_rek", xb::Value(rec, 0));
    ppk_zmien(letter);
    xb::call("DBGOTO", {xb::Value(rec, 0)});
    redraw_criterion();
    return xb::Value(true);
}

// The employee as the participant browse drew it.
BrowsedRow g_browsed;

}  // namespace

void shown_by_browse(xb::WorkArea& m) {
    g_browsed.drawn(m);
}
void shown_by_browse_ends() {
    g_browsed.forget();
}

bool ppk_zmien(const std::string& letter) {
    int selected = xb::current_area_number();
    xb::WorkArea& m = area("main");
    xb::select_area(m.number());
    if (!m.eof()) {
        // The employee as the browse drew it; without a drawing (a call outside the browse, or
        // a key before the first drawing) the record as the change begins.
        const bool drawn = g_browsed.any();
        const ShownRow shown = g_browsed.at_key(m);
        PpkState before = read_state(m);
        std::optional<Outcome> o = decide(letter, before, m.get("nr_prac").as_text());
        if (o) write_outcome(m, shown, *o);
        redraw_dates(m);
        // The row as the browse draws it again after the change (written or refused); a row
        // taken for this change alone is not kept for a later one.
        if (drawn)
            g_browsed.drawn(m);
        else
            g_browsed.forget();
    }
    fn("CLEAR_KEYBOARD");
    xb::select_area(selected);
    return true;
}

// PPK_ZMIEN(znacz_PPK) -> .T.
xb::Value PPK_ZMIEN(xb::Args& a) {
    ppk_zmien(a[0].is_text() ? a[0].text() : std::string());
    return xb::Value(true);
}

xb::Value F_ALT_R(xb::Args&) {
    return alt_key("R");
}
xb::Value F_ALT_W(xb::Args&) {
    return alt_key("W");
}
xb::Value F_ALT_A(xb::Args&) {
    return alt_key("A");
}

namespace {
const xb::Registrar reg{{
    {"PPK_ZMIEN", PPK_ZMIEN},
    {"F_ALT_R", F_ALT_R},
    {"F_ALT_W", F_ALT_W},
    {"F_ALT_A", F_ALT_A},
}};
}  // namespace

}  // namespace viadur
