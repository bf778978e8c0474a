// ZAKRES: the payroll library's employee-range dialog.
//
//   ZAKRES(@zakr, @tabl, nRow, @indeks [, lList, l6, l7, l8])
//
// A menu of ranges (its top row nRow, centred across the screen): " Wszyscy pracownicy ",
// " Wybrane grupy ", " Jeden pracownik " and, when the caller allows it, " Lista pl`acowa ".
// The results go back through the by-reference arguments:
//   zakr 0  the dialog was left with Esc (tabl and indeks keep what they held);
//        1  all employees (tabl "", indeks .F.);
//        2  groups: the user picks the grouping (a dictionary that has an order of main named
//           "SL_" + its short name, such as SL_DZIAL) and marks its entries; tabl holds the name
//           of the public array ZAKR_GRUPY of the marked dictionary codes, indeks the name of
//           the order of main, which, evaluated on a main record, also gives its group code;
//        3  one employee, picked with WYB_PRAC: tabl holds the number (main stays on him);
//        4  a payroll list: the user marks employees in a list; tabl holds the name of the
//           public array ZAKR_LISTA of their numbers, indeks .F.
// Esc in a picker goes back to the range menu.
//
// Decisions:
//  - the fifth argument allows the payroll list; without it the list is not offered.  The
//    callers pass .F. exactly where a payroll-list range cannot be served: the NFZ file walks
//    the range itself and knows no list, and the XML writer passes .F. when the DRA form is
//    chosen (its totals cannot be added up over a list).  The sixth to eighth flags are
//    accepted and do not change this screen.
//  - the choice is kept in the library for the payroll generator GEN_PLACE as long as the
//    variable that received the range kind lives and still holds that kind (chosen_range()).
//    A run that calls GEN_PLACE without a preceding ZAKRES (or whose ZAKRES variable has gone)
//    is offered this dialog by the generator itself, never the range of an earlier run.
//  - main and the dictionary SLOWNIK are opened for the dialog when the caller has not opened
//    them yet, and closed again afterwards; tables already open keep their order (main stays
//    on the picked employee for range 3) and the selected area comes back.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "updkit/kolor.h"
#include "updkit/zastepcz.h"
#include "xb/con/console.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xpayroll.h"
#include "xzovant/lists.h"
#include "xzovant/screens.h"
#include "xzovant/xzovant.h"

namespace suite {

namespace con = xb::con;

namespace {

struct Remembered {
    ChosenRange range;
    std::weak_ptr<xb::Value> owner;  // the caller's variable of the range kind
};
Remembered& remembered() {
    static Remembered r;
    return r;
}

// A table of the dialog: the caller's when it is open, else opened here and closed at the end.
class DialogTable {
public:
    DialogTable(const char* alias, const char* set) : set_(set) {
        area_ = xb::find_area(alias);
        if (area_ && area_->used()) return;
        if (!open_set(set, "S")) return;
        opened_ = true;
        area_ = xb::find_area(alias);
    }
    ~DialogTable() {
        if (opened_) close_set(set_);
    }
    DialogTable(const DialogTable&) = delete;
    DialogTable& operator=(const DialogTable&) = delete;
    xb::WorkArea* get() const { return area_ && area_->used() ? area_ : nullptr; }

private:
    const char* set_;
    xb::WorkArea* area_ = nullptr;
    bool opened_ = false;
};

const char* const kMarkOn = "\x10";
const char* const kMarkOff = "\x11";

// A framed list in which the user marks lines: Ins or Space marks and unmarks the line under
// the cursor, Enter confirms (the marked lines, or the line under the cursor when none is
// marked), Esc gives up.  The indexes chosen, in list order.
std::optional<std::vector<size_t>> mark_lines(const std::vector<std::string>& lines, const std::string& title,
                                              int top_row) {
    if (lines.empty()) return std::nullopt;
    ScreenDevice device;
    const int n = int(lines.size());
    size_t widest = patch::display_text(title).size();
    for (const auto& l : lines) widest = std::max(widest, patch::display_text(l).size() + 2);
    const int width = std::min(int(widest), con::max_col() - 3);
    const int height = std::min(n, std::max(3, con::max_row() - 4 - top_row));
    int top = std::clamp(top_row, 0, std::max(0, con::max_row() - 2 - height - 1));
    int left = std::max(0, (con::max_col() + 1 - (width + 2)) / 2);
    int shape = con::set_cursor(0);
    patch::ColorState colours = patch::K_SET_ZESTAW(36);
    std::string ekr = patch::ROZWIN(-2, top, left, top + height + 1, left + width + 1, title, 36);
    const std::string normal = patch::K_NORM(0, 36), high = patch::K_SET_KOLOR(0, 36, 3);
    show_status("Ins-zaznaczenie/odznaczenie,Enter-Potwierdzenie,Esc-Rezygnacja");

    std::vector<bool> marked(lines.size(), false);
    int cur = 0, first = 0;
    std::optional<std::vector<size_t>> result;
    for (;;) {
        first = std::clamp(first, std::max(0, cur - height + 1), cur);
        for (int r = 0; r < height; ++r) {
            int i = first + r;
            std::string s;
            if (i < n) {
                bool m = marked[size_t(i)];
                s = std::string(m ? kMarkOn : " ") + patch::display_text(lines[size_t(i)]);
                s.resize(size_t(width - 1), ' ');
                s += m ? kMarkOff : " ";
            }
            s.resize(size_t(width), ' ');
            put_at(top + 1 + r, left + 1, s, i == cur ? high : normal);
        }
        int k = con::inkey(0);
        if (k == 0 || con::run_key_binding(k)) continue;
        if (k == con::K_UP) {
            cur = std::max(0, cur - 1);
        } else if (k == con::K_DOWN) {
            cur = std::min(n - 1, cur + 1);
        } else if (k == con::K_PGUP) {
            cur = std::max(0, cur - height);
        } else if (k == con::K_PGDN) {
            cur = std::min(n - 1, cur + height);
        } else if (k == con::K_HOME || k == con::K_CTRL_PGUP) {
            cur = 0;
        } else if (k == con::K_END || k == con::K_CTRL_PGDN) {
            cur = n - 1;
        } else if (k == con::K_INS || k == con::K_SPACE) {
            marked[size_t(cur)] = !marked[size_t(cur)];
            if (k == con::K_SPACE) cur = std::min(n - 1, cur + 1);
        } else if (k == con::K_ENTER) {
            std::vector<size_t> chosen;
            for (size_t i = 0; i < marked.size(); ++i)
                if (marked[i]) chosen.push_back(i);
            if (chosen.empty()) chosen.push_back(size_t(cur));
            result = std::move(chosen);
            break;
        } else if (k == con::K_ESC) {
            break;
        }
    }
    restore_status();
    patch::ZWIN(ekr);
    patch::K_SET_ZESTAW(colours);
    con::set_cursor(shape);
    return result;
}

struct Grouping {
    std::string order;    // tag of main's order ("SL_DZIAL")
    std::string letter;   // the dictionary's letter
    std::string name;     // the dictionary's name as stored
};

// The groupings the company offers: every order of main named "SL_" + the short name of a
// dictionary of SLOWNIK.
std::vector<Grouping> groupings(xb::WorkArea& main, xb::WorkArea& sl) {
    std::vector<Grouping> out;
    xb::AreaGuard keep_sl("sl");
    for (int i = 1; i <= main.order_count(); ++i) {
        const xb::OrderDef* d = main.order_def(i);
        if (!d || d->tag.size() <= 3) continue;
        std::string tag = d->tag;
        std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        if (tag.rfind("SL_", 0) != 0) continue;
        if (!sl.set_order("SLOWNIK") || !sl.seek(xb::Value(tag.substr(3)))) continue;
        std::string kod = sl.get("kod").as_text();
        if (kod.empty()) continue;
        out.push_back({tag, kod.substr(0, 1), patch::trim(sl.get("nazwa").as_text())});
    }
    return out;
}

// The range of groups: a grouping (asked when the company has more than one), then its
// entries marked.  False when the user gave up.
bool choose_groups(int row, xb::Value& tabl, xb::Value& indeks) {
    DialogTable main_t("main", "MAIN"), sl_t("sl", "SLOWNIK");
    xb::WorkArea* main = main_t.get();
    xb::WorkArea* sl = sl_t.get();
    if (!main || !sl) return false;
    std::vector<Grouping> gs = groupings(*main, *sl);
    if (gs.empty()) {
        message_window(xb::Value("Brak sl`ownika grup pracowniko`w !"));
        return false;
    }
    for (;;) {
        size_t g = 0;
        if (gs.size() > 1) {
            std::vector<std::string> items;
            for (const auto& x : gs) items.push_back(" " + x.name + " ");
            int c = menu(items, row + 2, 0, 1, {}, " Grupy wedl`ug ");
            if (c == 0) return false;
            g = size_t(c - 1);
        }
        std::vector<std::string> codes, lines;
        {
            xb::AreaGuard keep_sl("sl");
            sl->set_order("KOD");
            sl->seek(xb::Value(gs[g].letter), true);
            for (; !sl->eof(); sl->skip(1)) {
                std::string kod = sl->get("kod").as_text();
                if (kod.substr(0, 1) != gs[g].letter) break;
                if (kod.substr(1) == "  ") continue;  // the dictionary's header row
                codes.push_back(kod);
                lines.push_back(kod + " " + patch::trim(sl->get("nazwa").as_text()));
            }
        }
        if (codes.empty()) {
            message_window(xb::Value("Sl`ownik " + gs[g].name + " jest pusty !"));
            if (gs.size() == 1) return false;
            continue;
        }
        auto chosen = mark_lines(lines, " Wybierz grupy: " + gs[g].name + " ", row + 2);
        if (!chosen) {
            if (gs.size() == 1) return false;
            continue;
        }
        std::vector<xb::Value> keys;
        for (size_t i : *chosen) keys.emplace_back(codes[i]);
        xb::declare_public("ZAKR_GRUPY");
        xb::set_var("ZAKR_GRUPY", xb::Value::array(std::move(keys)));
        tabl = xb::Value("ZAKR_GRUPY");
        indeks = xb::Value(gs[g].order);
        return true;
    }
}

bool choose_one(xb::Value& tabl) {
    DialogTable main_t("main", "MAIN");
    if (!main_t.get()) return false;
    std::string nr = pick_employee("", -1, -1);
    if (nr.empty()) return false;
    tabl = xb::Value(nr);
    return true;
}

bool choose_list(int row, xb::Value& tabl) {
    DialogTable main_t("main", "MAIN");
    xb::WorkArea* main = main_t.get();
    if (!main) return false;
    std::vector<std::string> numbers, lines;
    {
        xb::AreaGuard keep("main");
        main->set_order(2);
        for (main->go_top(); !main->eof(); main->skip(1)) {
            std::string nr = main->get("nr_prac").as_text();
            numbers.push_back(nr);
            lines.push_back(nr + " " + patch::trim(main->get("nazwisko").as_text()) + " " +
                            patch::trim(main->get("imie").as_text()));
        }
    }
    if (numbers.empty()) {
        message_window(xb::Value("Baza pracowniko`w jest pusta !"));
        return false;
    }
    auto chosen = mark_lines(lines, " Lista pl`acowa - zaznacz pracowniko`w ", row + 2);
    if (!chosen) return false;
    std::vector<xb::Value> list;
    for (size_t i : *chosen) list.emplace_back(numbers[i]);
    xb::declare_public("ZAKR_LISTA");
    xb::set_var("ZAKR_LISTA", xb::Value::array(std::move(list)));
    tabl = xb::Value("ZAKR_LISTA");
    return true;
}

xb::Value ZAKRES(xb::Args& a) {
    const int row = std::max(0, int(a.int_or(2, 8)));
    const bool list_allowed = a.logical_or(4, false);
    struct Selected {
        int n = xb::current_area_number();
        ~Selected() { xb::select_area(n); }
    } selected;

    std::vector<std::string> items{" Wszyscy pracownicy ", " Wybrane grupy ", " Jeden pracownik "};
    if (list_allowed) items.emplace_back(" Lista pl`acowa ");
    xb::Value tabl = a[1], indeks = a[3];
    int kind = 0;
    for (int def = 1;;) {
        int c = menu(items, row, 0, def, {}, " Zakres pracowniko`w ");
        def = std::max(c, 1);
        if (c == 0) break;
        if (c == 1) {
            tabl = xb::Value("");
            indeks = xb::Value(false);
        } else if (c == 2) {
            if (!choose_groups(row, tabl, indeks)) continue;
        } else if (c == 3) {
            if (!choose_one(tabl)) continue;
            indeks = xb::Value(false);
        } else {
            if (!choose_list(row, tabl)) continue;
            indeks = xb::Value(false);
        }
        kind = c;
        break;
    }

    a.set_ref(0, xb::Value(kind));
    Remembered& r = remembered();
    r = {};
    if (kind == 0) return xb::Value(false);
    a.set_ref(1, tabl);
    a.set_ref(3, indeks);
    r.range = range_of(kind, tabl, indeks);
    if (const xb::Ref* ref = a.ref(0); ref && ref->cell) r.owner = ref->cell;
    return xb::Value(true);
}

const xb::Registrar reg{{{"ZAKRES", ZAKRES}}};

}  // namespace

ChosenRange range_of(int kind, const xb::Value& tabl, const xb::Value& indeks) {
    ChosenRange r;
    r.kind = kind;
    if ((kind == 2 || kind == 4) && tabl.is_text()) {
        const xb::Value* v = xb::find_var(tabl.text());
        if (v && v->is_array()) r.keys = v->arr()->items;
        r.order = kind == 2 && indeks.is_text() ? indeks.text() : std::string();
    } else if (kind == 3) {
        r.keys = {tabl};
    }
    return r;
}

std::optional<ChosenRange> chosen_range() {
    Remembered& r = remembered();
    std::shared_ptr<xb::Value> owner = r.owner.lock();
    if (!owner || r.range.kind == 0) return std::nullopt;
    if (!owner->is_number() || int(owner->num()) != r.range.kind) return std::nullopt;
    return r.range;
}

void forget_chosen_range() { remembered() = {}; }

}  // namespace suite
