// Record browses of the common library: the prefix scope (NA_GORE, NA_DOL, DO_REKORDU), the
// services of a browse's key loop (DBSTABILIZE, IFDELFRESH, OBS_OBIEKT, SZUK_LIN, DAJ_WZORZEC)
// and E_DBEDIT.
//
// The scope is kept by comparing keys, not by the order's scopes: a browse of a prefix leaves
// the table's own scopes alone, so a caller that set them finds them as they were.  Every move
// is a seek or a skip of the controlling order; nothing walks the table.
#include "browse.h"

#include <algorithm>
#include <functional>

#include "updkit/kolor.h"
#include "updkit/zastepcz.h"
#include "screens.h"
#include "xb/codepage.h"
#include "xb/con/console.h"
#include "xb/con/get.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "xzovant.h"

namespace suite {

namespace con = xb::con;

namespace {

// The prefix as far as the key goes.
std::string prefix_for(xb::WorkArea& w, std::string_view prefix) {
    std::string key = w.current_key();
    return std::string(prefix.substr(0, std::min(prefix.size(), key.size())));
}

bool key_begins(xb::WorkArea& w, std::string_view prefix) {
    if (w.eof()) return false;
    if (prefix.empty()) return true;
    std::string key = w.current_key();
    std::string p = prefix_for(w, prefix);
    return key.compare(0, p.size(), p) == 0;
}

void to_end(xb::WorkArea& w) {
    w.go_bottom();
    if (!w.eof()) w.skip(1);
}

}  // namespace

bool in_scope(std::string_view prefix) {
    xb::WorkArea& w = xb::current_area();
    return w.used() && key_begins(w, prefix);
}

void scope_top(std::string_view prefix) {
    xb::WorkArea& w = xb::current_area();
    if (!w.used()) return;
    if (prefix.empty()) {
        w.go_top();
        return;
    }
    w.seek(xb::Value(prefix_for(w, prefix)), true);
    if (!key_begins(w, prefix)) to_end(w);
}

void scope_bottom(std::string_view prefix) {
    xb::WorkArea& w = xb::current_area();
    if (!w.used()) return;
    if (prefix.empty()) {
        w.go_bottom();
        return;
    }
    if (!w.seek(xb::Value(prefix_for(w, prefix)), false, true)) to_end(w);
}

long scope_skip(long n, std::string_view prefix) {
    xb::WorkArea& w = xb::current_area();
    if (!w.used()) return 0;
    if (n == 0) {
        w.skip(0);
        return 0;
    }
    long moved = 0;
    if (w.eof()) {
        if (n > 0) return 0;
        scope_bottom(prefix);
        if (w.eof()) return 0;
        moved = -1;
        ++n;
    }
    long step = n > 0 ? 1 : -1;
    while (n != 0) {
        uint32_t here = w.recno();
        w.skip(step);
        if (w.eof() || w.bof() || !key_begins(w, prefix)) {
            w.go_to(here);
            break;
        }
        moved += step;
        n -= step;
    }
    return moved;
}

bool stabilize(con::TBrowse& b) {
    return b.stabilize();
}

bool refresh_if_gone(con::TBrowse& b) {
    xb::WorkArea& w = xb::current_area();
    if (!w.used() || w.eof() || !xb::deleted_hidden() || !w.deleted()) return false;
    if (b.skip(1) == 0 && b.skip(-1) == 0 && b.go_top_block) b.go_top_block();
    if (!w.eof() && w.deleted()) to_end(w);  // nothing else to show
    b.refresh_all();
    return true;
}

bool browse_move(int key, con::TBrowse& b) {
    switch (key) {
        case con::K_UP:
            b.up();
            return true;
        case con::K_DOWN:
            b.down();
            return true;
        case con::K_PGUP:
            b.page_up();
            return true;
        case con::K_PGDN:
            b.page_down();
            return true;
        case con::K_CTRL_PGUP:
        case con::K_CTRL_HOME:
            b.go_top();
            return true;
        case con::K_CTRL_PGDN:
            b.go_bottom();
            return true;
        default:
            return false;
    }
}

bool search_columns(const std::vector<xb::Value>& blocks, std::string_view prefix) {
    xb::WorkArea& w = xb::current_area();
    if (!w.used()) return false;
    // The text to look for.
    xb::Value tekst(std::string(40, ' '));
    {
        ScreenDevice device;
        patch::ColorState colours = patch::K_SET_ZESTAW(38);
        std::string ekr = patch::ROZWIN(-2, 9, 10, 13, 69, "Szukanie", 38);
        std::string label = patch::display_text("Szukany tekst:");
        con::put_text(11, 12, label, con::color_attr());
        int shape = con::set_cursor(1);
        auto g = std::make_shared<con::Get>(
            11, 13 + int(label.size()), "tekst", [&tekst] { return tekst; },
            [&tekst](const xb::Value& v) { tekst = v; });
        con::GetList list{g};
        show_status("Enter-Szukaj,Esc-Rezygnacja");
        con::read_modal(list);
        restore_status();
        con::set_cursor(shape);
        patch::ZWIN(ekr);
        patch::K_SET_ZESTAW(colours);
    }
    if (con::last_key() == con::K_ESC) return false;
    xb::cp::CodePage cp = coding(data_coding_number());
    std::string wanted = xb::cp::upper(patch::trim(tekst.as_text()), cp);
    if (wanted.empty()) return false;

    auto matches = [&] {
        for (const auto& blk : blocks) {
            if (!blk.is_block()) continue;
            xb::Value v = blk.block()->eval({});
            std::string s = v.is_text() ? v.text() : xb::transform(v, "");
            if (xb::cp::upper(s, cp).find(wanted) != std::string::npos) return true;
        }
        return false;
    };
    uint32_t start = w.eof() ? 0 : w.recno();
    // From the record after the current one to the end of the prefix, then from its top.
    bool found = false;
    if (start) {
        while (scope_skip(1, prefix) == 1)
            if ((found = matches())) break;
    }
    if (!found) {
        scope_top(prefix);
        while (!w.eof() && w.recno() != start) {
            if ((found = matches())) break;
            if (scope_skip(1, prefix) != 1) break;
        }
        if (!found && start && w.recno() == start) found = matches();  // only the current one
    }
    if (!found) {
        if (start)
            w.go_to(start);
        else
            to_end(w);
        message_window(xb::Value("Nie znaleziono szukanego tekstu !"));
    }
    return true;
}

void show_pattern(std::string_view text, std::string_view caption) {
    int row = con::max_row() - 1;
    std::string line = patch::display_text(caption) + ": " + std::string(text);
    line.resize(size_t(con::max_col() + 1), ' ');
    put_at(row, 0, line, patch::K_SET_KOLOR(0, 33));
}

// ---- E_DBEDIT -------------------------------------------------------------------------------

void table_browse(const TableBrowse& t) {
    auto b = con::TBrowse::db(t.top, t.left, t.bottom, t.right);
    auto sep = [](const std::vector<std::string>& v, size_t i) {
        return v.empty() ? std::string() : i < v.size() ? v[i] : v.back();
    };
    b->head_sep = sep(t.head_seps, 0);
    b->col_sep = sep(t.col_seps, 0);
    b->foot_sep = sep(t.foot_seps, 0);
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const xb::Value& col = t.columns[i];
        std::function<xb::Value()> value;
        std::string text;
        if (col.is_block()) {
            text = col.block()->text();
            value = [col] { return col.block()->eval({}); };
        } else {
            text = col.as_text();
            auto e = xb::Expr::compile(text);
            value = [e] { return e->eval(); };
        }
        std::string heading = i < t.headings.size() ? t.headings[i] : text;
        std::string picture = i < t.pictures.size() ? t.pictures[i] : std::string();
        // The library's own TRANSFORM: "!" upper-cases Polish letters too.
        auto c = con::TBColumn::make(heading, [value, picture] {
            xb::Value v = value();
            if (picture.empty()) return v;
            return xb::call("E_TRANSFOR", {v, xb::Value(picture)});
        });
        if (t.head_seps.size() > 1) c->head_sep = sep(t.head_seps, i);
        if (t.col_seps.size() > 1) c->col_sep = sep(t.col_seps, i);
        if (t.foot_seps.size() > 1) c->foot_sep = sep(t.foot_seps, i);
        b->add_column(c);
    }
    bool udf = !t.key_function.empty();
    auto recno = [] { return xb::current_area().used() ? xb::current_area().recno() : 0u; };
    // The key function's answer: 0 ends; 2 draws every row again; otherwise only a record
    // that the function moved to makes the rows be drawn again.
    auto ask = [&](int mode) -> bool {
        uint32_t before = recno();
        int ans =
            int(xb::call(t.key_function, {xb::Value(mode), xb::Value(b->col_pos())}).as_int(1));
        if (ans == 0) return false;
        if (ans == 2 || recno() != before)
            b->refresh_all();
        else
            b->refresh_current();
        return true;
    };
    bool report = true, moved = false;
    for (;;) {
        if (xb::call("EOF").as_logical()) {
            xb::call("DBSKIP", {xb::Value(-1)});
            b->refresh_all();
        }
        b->stabilize();
        if (udf && report) {
            report = false;
            int mode = moved && b->hit_top()      ? 1
                       : moved && b->hit_bottom() ? 2
                       : con::next_key() == 0     ? 0
                                                  : -1;
            moved = false;
            if (mode >= 0) {
                if (!ask(mode)) return;
                continue;
            }
        }
        int key = con::inkey(0);
        report = true;
        if (key == 0) continue;
        if (con::run_key_binding(key)) {
            con::set_last_key(key);
            b->refresh_all();
            if (udf && !ask(4)) return;
            continue;
        }
        // Enter and Ctrl+W (the code Ctrl+End shares, so never a pan) go to the key function
        // like any key the browse does not handle itself, and its answer decides: a link
        // editor acts on Enter and goes on, a picker answers 0.  Without one they end.
        if (key == con::K_ENTER || key == con::K_CTRL_W) {
            if (!udf || !ask(4)) return;
            continue;
        }
        if (b->apply_key(key)) {
            moved = true;
            continue;
        }
        if (!udf) {
            if (key == con::K_ESC) return;
            continue;
        }
        if (!ask(4)) return;
    }
}

namespace {

// ---- the registered forms
// ---------------------------------------------------------------------------

con::TBrowse* browse_of(const xb::Value& v) {
    return v.is_object() ? dynamic_cast<con::TBrowse*>(v.object().get()) : nullptr;
}

std::vector<std::string> texts_of(const xb::Value& v) {
    std::vector<std::string> out;
    if (v.is_array())
        for (const auto& t : v.arr()->items) out.push_back(t.as_text());
    else if (v.is_text())
        out.push_back(v.text());
    return out;
}

// NA_GORE(klucz), NA_DOL(klucz), DO_REKORDU(n, klucz) on the selected table.
xb::Value NA_GORE(xb::Args& a) {
    scope_top(a.text_or(0, ""));
    return {};
}
xb::Value NA_DOL(xb::Args& a) {
    scope_bottom(a.text_or(0, ""));
    return {};
}
xb::Value DO_REKORDU(xb::Args& a) {
    return xb::Value(scope_skip(long(a.int_or(0, 0)), a.text_or(1, "")));
}

xb::Value DBSTABILIZE(xb::Args& a) {
    con::TBrowse* b = browse_of(a[0]);
    return xb::Value(b ? stabilize(*b) : true);
}
xb::Value IFDELFRESH(xb::Args& a) {
    con::TBrowse* b = browse_of(a[0]);
    return xb::Value(b && refresh_if_gone(*b));
}
xb::Value OBS_OBIEKT(xb::Args& a) {
    con::TBrowse* b = browse_of(a[1]);
    return xb::Value(b && browse_move(int(a.int_or(0, 0)), *b));
}

// SZUK_LIN(aBlocks, aHeadings, klucz): the headings are accepted and not used.
xb::Value SZUK_LIN(xb::Args& a) {
    std::vector<xb::Value> blocks;
    if (a[0].is_array()) blocks = a[0].arr()->items;
    return xb::Value(search_columns(blocks, a.text_or(2, "")));
}

xb::Value DAJ_WZORZEC(xb::Args& a) {
    show_pattern(a.text_or(0, ""), a.text_or(1, ""));
    return {};
}

// E_DBEDIT(top, left, bottom, right, aColumns, cFunction, aPictures, aHeadings, heading
// separator, column separator, footing separator): see table_browse.
xb::Value E_DBEDIT(xb::Args& a) {
    TableBrowse t;
    t.top = int(a.int_or(0, 0));
    t.left = int(a.int_or(1, 0));
    t.bottom = int(a.int_or(2, con::max_row()));
    t.right = int(a.int_or(3, con::max_col()));
    if (a[4].is_array()) t.columns = a[4].arr()->items;
    if (t.columns.empty())
        throw xb::Error(xb::ErrCode::Arg, "argument error", "E_DBEDIT: no columns");
    t.key_function = patch::trim(a.text_or(5, ""));
    t.pictures = texts_of(a[6]);
    t.headings = texts_of(a[7]);
    if (!a[8].is_nil()) t.head_seps = texts_of(a[8]);
    if (!a[9].is_nil()) t.col_seps = texts_of(a[9]);
    if (!a[10].is_nil()) t.foot_seps = texts_of(a[10]);
    table_browse(t);
    return xb::Value(true);
}

const xb::Registrar reg{{
    {"NA_GORE", NA_GORE},
    {"NA_DOL", NA_DOL},
    {"DO_REKORDU", DO_REKORDU},
    {"DBSTABILIZE", DBSTABILIZE},
    {"IFDELFRESH", IFDELFRESH},
    {"OBS_OBIEKT", OBS_OBIEKT},
    {"SZUK_LIN", SZUK_LIN},
    {"DAJ_WZORZEC", DAJ_WZORZEC},
    {"E_DBEDIT", E_DBEDIT},
}};

}  // namespace
}  // namespace suite
