// The table and screen wrappers of update scripts, and the updater's _P.
//
// Decisions taken here:
// - DBOPEN raises the runtime's error when another program holds the table (the runtime's open
//   only sets NETERR), so a script never goes on in an empty work area.
// - DBLOCATE gives back the selected work area also when the condition raises an error.
// - DBINDEX, _SET_INDEX, _DB_ZAP, _DB_PACK and _SET_ORDER call the runtime's functions of those
//   commands by name (DBCREATEINDEX, ORDLISTCLEAR and ORDLISTADD, __DBZAP, __DBPACK,
//   DBSETORDER): index files follow whatever the runtime keeps.  Where the runtime keeps orders
//   only in memory (no ORDLISTADD), _SET_INDEX makes current the order that DBINDEX created
//   from the same file (named by the file's base name) and raises an open error when there is
//   none.
// - Paths given by script lines are checked against the update's trees (xpatch.h) before a
//   table or index file is opened or created.
#include "rekord.h"

#include "clipgenp.h"
#include "kolor.h"
#include "xb/codepage.h"
#include "xb/con/console.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/workarea.h"
#include "xpatch.h"

namespace patch {

namespace {

xb::WorkArea& used_area(const char* fn) {
    xb::WorkArea& w = xb::current_area();
    if (!w.used()) throw xb::Error(xb::ErrCode::NoTable, "work area not in use", fn);
    return w;
}

// The number of the work area an alias (a name or number) names; raises for an unknown alias.
int area_of(const xb::Value& alias) {
    if (alias.is_number()) return int(alias.as_int());
    if (alias.is_text()) {
        int n = xb::area_number(trim(alias.text()));
        if (n == 0) throw xb::Error(xb::ErrCode::NoAlias, "alias does not exist", alias.text());
        return n;
    }
    return xb::current_area_number();
}

// The selected area comes back when the scope ends, also on an error.
struct SelectedArea {
    int number = xb::current_area_number();
    ~SelectedArea() { xb::select_area(number); }
};

}  // namespace

bool DBOPEN(std::string_view file, std::string_view alias) {
    xb::UseOptions o;
    o.alias = trim(alias);
    o.shared = false;
    o.new_area = true;
    if (!xb::use_table(std::string(file), o))
        xb::raise(xb::Error(xb::ErrCode::Open, "table in use by another program",
                            std::string(file))
                      .with_filename(std::string(file)));
    return true;
}

bool DBLOCATE(const xb::Value& alias, std::string_view warunek) {
    SelectedArea back;
    xb::select_area(area_of(alias));
    xb::WorkArea& w = used_area("DBLOCATE");
    return w.locate(xb::Condition::from(xb::Value(warunek)));
}

bool DBINDEX(std::string_view file, std::string_view klucz) {
    used_area("DBINDEX");
    xb::Value key_block(xb::compile_block(klucz));
    xb::call("DBCREATEINDEX", {xb::Value(file), xb::Value(klucz), key_block, xb::Value()});
    return true;
}

void DBCLOSE(const xb::Value& alias) {
    int n = area_of(alias);
    int before = xb::select_area(n);
    xb::close_area();
    xb::select_area(before);
}

void _DB_REPL(const xb::Value& co, std::string_view gdzie) {
    used_area("_DB_REPL").put(trim(gdzie), co);
}

void _SAY(int y, int x, const xb::Value& text) {
    xb::con::dev_pos(y, x);
    xb::con::dev_out(text);
}

void _DB_ZAP() { xb::call("__DBZAP"); }

void _DB_PACK() { xb::call("__DBPACK"); }

void _CLR_SCR() { xb::con::cls(); }

void _PRINT(const xb::Value& text) {
    xb::Value v[] = {text};
    xb::con::qout(v);
}

void _SET_ORDER(int numer) { xb::call("DBSETORDER", {xb::Value(numer)}); }

void _SET_INDEX(std::string_view ciag) {
    used_area("_SET_INDEX");
    CLOSE_IND();
    add_index_file(ciag);
}

void add_index_file(std::string_view file) {
    xb::WorkArea& w = used_area("ORDLISTADD");
    if (xb::function_exists("ORDLISTADD")) {
        xb::call("ORDLISTADD", {xb::Value(file)});
        return;
    }
    std::string tag(trim(file));
    size_t sep = tag.find_last_of("\\/:");
    if (sep != std::string::npos) tag.erase(0, sep + 1);
    size_t dot = tag.find('.');
    if (dot != std::string::npos) tag.erase(dot);
    if (tag.empty() || w.order_by_tag(tag) == 0)
        throw xb::Error(xb::ErrCode::Open, "index file cannot be opened", std::string(file))
            .with_filename(std::string(file));
    if (w.order_index() == 0) w.set_order(std::string_view(tag));
}

void SETFILTER(std::string_view ciag) {
    xb::WorkArea& w = xb::current_area();
    if (trim(ciag).empty()) {
        if (w.used()) w.clear_filter();
        return;
    }
    used_area("SETFILTER").set_filter(xb::Condition::from(xb::Value(ciag), xb::Value(ciag)));
}

xb::Value READ_REKORD() {
    xb::WorkArea& w = xb::current_area();
    std::vector<xb::Value> rows;
    if (w.used()) {
        const auto& fields = w.fields();
        for (size_t i = 0; i < fields.size(); ++i)
            rows.push_back(xb::Value::array({xb::Value(fields[i].name), w.get(int(i))}));
    }
    return xb::Value::array(std::move(rows));
}

bool WRITE_REKORD(const xb::Value& tab_copy) {
    xb::WorkArea& w = xb::current_area();
    if (!w.used() || !tab_copy.is_array()) return true;
    for (const auto& row : tab_copy.arr()->items) {
        if (!row.is_array() || row.arr()->items.size() < 2) continue;
        const xb::Value& name = row.arr()->items[0];
        const xb::Value& value = row.arr()->items[1];
        if (!name.is_text()) continue;
        int pos = w.field_pos(trim(name.text()));
        if (pos == 0) continue;
        bool memo = w.fields()[size_t(pos - 1)].type == 'M';
        if (value.type() == w.get(pos - 1).type() || (memo && value.is_text()))
            w.put(pos - 1, value);
    }
    return true;
}

// ---- the registered forms -----------------------------------------------------------------------

xb::Value DBOPEN(xb::Args& a) {
    if (!script_may_reach(a[0], Reach::Write, "DBOPEN", ".dbf")) return xb::Value(false);
    return xb::Value(DBOPEN(a.text(0), a[1].as_text()));
}

xb::Value DBLOCATE(xb::Args& a) { return xb::Value(DBLOCATE(a[0], a.text(1))); }

xb::Value DBINDEX(xb::Args& a) {
    if (!script_may_reach(a[0], Reach::Write, "DBINDEX", ".cdx")) return xb::Value(false);
    return xb::Value(DBINDEX(a.text(0), a.text(1)));
}

xb::Value DBCLOSE(xb::Args& a) {
    DBCLOSE(a[0]);
    return {};
}

// The display form of a fixed screen text.  Decisions: the stored Polish letters ("Bl`a`d") are
// shown as letters, as the suite's own _P shows them, rather than with their backticks; a text
// without them (most of the updater's) is shown as it is stored.
xb::Value _P(xb::Args& a) {
    if (!a[0].is_text()) return a[0];
    return xb::Value(xb::cp::backtick_to(a[0].text(), xb::cp::screen_codepage()));
}

xb::Value _DB_REPL(xb::Args& a) {
    _DB_REPL(a[0], a.text(1));
    return {};
}

xb::Value _SAY(xb::Args& a) {
    _SAY(int(a.num(0)), int(a.num(1)), a[2]);
    return {};
}

xb::Value _DB_ZAP(xb::Args&) {
    _DB_ZAP();
    return {};
}

xb::Value _DB_PACK(xb::Args&) {
    _DB_PACK();
    return {};
}

xb::Value _CLR_SCR(xb::Args&) {
    _CLR_SCR();
    return {};
}

xb::Value _PRINT(xb::Args& a) {
    _PRINT(a[0]);
    return {};
}

xb::Value _SET_ORDER(xb::Args& a) {
    _SET_ORDER(int(a.num(0)));
    return {};
}

xb::Value _SET_INDEX(xb::Args& a) {
    if (script_may_reach(a[0], Reach::Write, "_SET_INDEX", ".cdx")) _SET_INDEX(a.text(0));
    return {};
}

xb::Value SETFILTER(xb::Args& a) {
    SETFILTER(a[0].as_text());
    return {};
}

xb::Value READ_REKORD(xb::Args&) { return READ_REKORD(); }

xb::Value WRITE_REKORD(xb::Args& a) { return xb::Value(WRITE_REKORD(a[0])); }

void register_rekord_functions() {
    xb::register_functions({
        {"DBOPEN", DBOPEN},
        {"DBLOCATE", DBLOCATE},
        {"DBINDEX", DBINDEX},
        {"DBCLOSE", DBCLOSE},
        {"_P", _P},
        {"_DB_REPL", _DB_REPL},
        {"_SAY", _SAY},
        {"_DB_ZAP", _DB_ZAP},
        {"_DB_PACK", _DB_PACK},
        {"_CLR_SCR", _CLR_SCR},
        {"_PRINT", _PRINT},
        {"_SET_ORDER", _SET_ORDER},
        {"_SET_INDEX", _SET_INDEX},
        {"SETFILTER", SETFILTER},
        {"READ_REKORD", READ_REKORD},
        {"WRITE_REKORD", WRITE_REKORD},
    });
}

}  // namespace patch
