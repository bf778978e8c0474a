// The payroll generator and its end-of-work message:
//   GEN_PLACE(name, row, col, bBlock, bEnd, NIL, title, bStart): evaluates bStart once (a false
//     result ends the run before the walk), bBlock for every employee of the range (each made the
//     current record of MAIN in turn) and bEnd once, with a progress bar; Esc (confirmed) breaks
//     the walk.  Returns true when the walk reached the end.
//     The range is the one a preceding ZAKRES chose while it holds (chosen_range()): all
//     employees (in MAIN's current order), the groups (each group's employees in the group
//     order, groups in the order chosen), one employee, or the payroll list (in the order of the
//     list; a number no longer in MAIN is passed over).  Without one the generator offers the
//     ranges itself: ZAKRES (by name) with its menu at `row`, the payroll list included; Esc
//     there ends the run before bStart, with false.  MAIN's order comes back after a range walk.
//   SKONCZYLEM(text): shows the text in a message window and waits for a key.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "updkit/zastepcz.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/workarea.h"
#include "xpayroll.h"
#include "xzovant/screens.h"

namespace suite {
namespace {

void run_block(const xb::Value& b) {
    if (b.is_block()) xb::eval_block(b);
}

// The walk of one range over main: visit(m) for every employee, false when it was broken.
class Walk {
public:
    Walk(xb::WorkArea& m, const xb::Value& block, double total) : m_(m), block_(block), total_(total) {}
    // Evaluates the block on the current record; false when the user breaks.
    bool visit() {
        xb::select_area(m_.number());
        run_block(block_);
        xb::select_area(m_.number());
        patch::GOPROGRES(++done_, total_ > 0 ? total_ : 1);
        return !xb::call("PRZERWANIE", {xb::Value("")}).as_logical(false);
    }

private:
    xb::WorkArea& m_;
    const xb::Value& block_;
    double total_, done_ = 0;
};

bool walk_all(xb::WorkArea& m, Walk& w) {
    for (m.go_top(); !m.eof();) {
        bool go_on = w.visit();
        m.skip(1);
        if (!go_on) return false;
    }
    return true;
}

bool walk_numbers(xb::WorkArea& m, Walk& w, const std::vector<xb::Value>& numbers) {
    m.set_order(1);
    for (const auto& nr : numbers) {
        if (!nr.is_text() || !m.seek(nr)) continue;
        if (!w.visit()) return false;
    }
    return true;
}

bool walk_groups(xb::WorkArea& m, Walk& w, const ChosenRange& r) {
    if (!m.set_order(r.order)) return true;
    auto key = xb::Expr::compile(r.order);
    for (const auto& g : r.keys) {
        if (!m.seek(g)) continue;
        while (!m.eof()) {
            xb::Value v = key->eval();
            if (v.type() != g.type() || !xb::exact_equal(v, g)) break;
            uint32_t rec = m.recno();
            bool go_on = w.visit();
            m.go_to(rec);  // the block may move main; the group goes on from its own record
            m.skip(1);
            if (!go_on) return false;
        }
    }
    return true;
}

// The range dialog the generator offers when no ZAKRES chose a range: nothing when the user
// gave it up.
std::optional<ChosenRange> ask_range(int row) {
    auto kind = std::make_shared<xb::Value>(0), tabl = std::make_shared<xb::Value>(""),
         indeks = std::make_shared<xb::Value>(false);
    xb::Args za({*kind, *tabl, xb::Value(row), *indeks, xb::Value(true)});
    za.set_ref_target(0, xb::Ref{kind, nullptr, 0});
    za.set_ref_target(1, xb::Ref{tabl, nullptr, 0});
    za.set_ref_target(3, xb::Ref{indeks, nullptr, 0});
    xb::call("ZAKRES", za);
    int k = kind->is_number() ? int(kind->num()) : 0;
    if (k < 1 || k > 4) return std::nullopt;
    return range_of(k, *tabl, *indeks);
}

xb::Value GEN_PLACE(xb::Args& a) {
    xb::WorkArea* m = xb::find_area("main");
    if (!m || !m->used()) return xb::Value(false);
    std::optional<ChosenRange> range = chosen_range();
    if (!range) {
        int selected = xb::current_area_number();
        range = ask_range(a[1].is_number() ? std::max(0, int(a[1].as_int())) : 8);
        xb::select_area(selected);
        if (!range) return xb::Value(false);
    }
    if (a[7].is_block() && !xb::eval_block(a[7]).as_logical(true)) return xb::Value(false);
    xb::select_area(m->number());
    int kind = range->kind;
    double total = kind == 3 || kind == 4 ? double(range->keys.size()) : double(m->reccount());
    std::string bar = patch::INITPROGRES();
    Walk w(*m, a[3], total);
    bool whole = true;
    int order = m->order_index();
    if (kind == 2) {
        whole = walk_groups(*m, w, *range);
    } else if (kind == 3 || kind == 4) {
        whole = walk_numbers(*m, w, range->keys);
    } else {
        whole = walk_all(*m, w);
    }
    if (kind != 1) m->set_order(order);
    patch::ZWIN(bar);
    run_block(a[4]);
    return xb::Value(whole);
}

xb::Value SKONCZYLEM(xb::Args& a) {
    message_window(a[0]);
    return {};
}

const xb::Registrar reg{{{"GEN_PLACE", GEN_PLACE}, {"SKONCZYLEM", SKONCZYLEM}}};

}  // namespace
}  // namespace suite
