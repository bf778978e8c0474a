// Record browses of the common library: the prefix scope (NA_GORE, NA_DOL, DO_REKORDU), the
// services of a browse's key loop (DBSTABILIZE, IFDELFRESH, OBS_OBIEKT, SZUK_LIN, DAJ_WZORZEC)
// and E_DBEDIT.
//
// The scope is kept by comparing keys, not by the order's scopes: a browse of a prefix leaves
// the table's own scopes alone, so a caller that set them finds them as they were.  Every move
// is a seek or a skip of the controlling order; nothing walks the table.
#include "browse.h"

#include <algorithm>

#include "patch/kolor.h"
#include "patch/zastepcz.h"
#include "screens.h"
#include "xb/codepage.h"
#include "xb/con/console.h"
#include "xb/con/get.h"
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

bool stabilize(con::TBrowse& b) { return b.stabilize(); }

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
        case con::K_UP: b.up(); return true;
        case con::K_DOWN: b.down(); return true;
        case con::K_PGUP: b.page_up(); return true;
        case con::K_PGDN: b.page_down(); return true;
        case con::K_CTRL_PGUP:
        case con::K_CTRL_HOME: b.go_top(); return true;
        case con::K_CTRL_PGDN: b.go_bottom(); return true;
        default: return false;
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

namespace {

// ---- the registered forms ---------------------------------------------------------------------------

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
xb::Value DO_REKORDU(xb::Args& a) { return xb::Value(scope_skip(long(a.int_or(0, 0)), a.text_or(1, ""))); }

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
// separator, column separator, footing separator): DBEDIT of the selected table in its current
// order and filter; the key function answers 0 (end), 1 (go on) or 2 (redraw).
xb::Value E_DBEDIT(xb::Args& a) {
    con::DbeditOptions o;
    o.top = int(a.int_or(0, 0));
    o.left = int(a.int_or(1, 0));
    o.bottom = int(a.int_or(2, -1));
    o.right = int(a.int_or(3, -1));
    if (a[4].is_array()) o.columns = a[4].arr()->items;
    o.user_function = patch::trim(a.text_or(5, ""));
    o.pictures = texts_of(a[6]);
    o.headings = texts_of(a[7]);
    o.head_seps = texts_of(a[8]);
    o.col_seps = texts_of(a[9]);
    o.foot_seps = texts_of(a[10]);
    return xb::Value(con::dbedit(o));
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
