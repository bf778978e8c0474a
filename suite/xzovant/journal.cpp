// The suite journal: RAPORT(code, text) appends one row to the table DZIENNIK of the company
// (docs/data-model.md): the day, the time, the operator, the company, the event code and the
// text as given (cut to the field's 200 characters).
//
// The journal is opened shared for the one append and closed again unless it was open before;
// the selected work area is given back.  An append the table refuses (locked header, a missing
// folder) is told to the user: an event that cannot be journalled does not pass unnoticed.
#include <string>

#include "catalog/catalog.h"
#include "screens.h"
#include "xb/error.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "xzovant.h"

namespace suite {

namespace {

std::string text_var(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_text() ? v->text() : std::string();
}

bool append_entry(int code, const std::string& text) {
    const TableDef* t = find_table("DZIENNIK");
    if (!t) return false;
    xb::AreaGuard guard;
    bool opened = false;
    if (xb::WorkArea* w = xb::find_area(t->alias); w && w->used()) {
        xb::select_area(w->number());
    } else {
        if (!open_table(*t, true)) return false;
        opened = true;
    }
    xb::WorkArea& w = xb::current_area();
    bool ok = false;
    for (int i = 0; i < 20 && !ok; ++i) ok = w.append_blank();
    if (ok) {
        w.put("data", xb::Value::date(xb::today_jd()));
        w.put("czas", xb::Value(xb::time_text()));
        w.put("operator", xb::Value(text_var("qyroperator")));
        w.put("przeds", xb::Value(text_var("p_przds")));
        w.put("kod", xb::Value(code));
        w.put("opis", xb::Value(text.substr(0, 200)));
        w.commit();
        w.unlock(w.recno());
    }
    if (opened) xb::close_area();
    return ok;
}

// RAPORT(code, text): one journal entry; returns true when it was written.
xb::Value RAPORT(xb::Args& a) {
    int code = int(a.int_or(0, 0));
    std::string text = a[1].is_text() ? a[1].text() : std::string();
    bool ok = false;
    try {
        ok = append_entry(code, text);
    } catch (const xb::Error&) {
        ok = false;
    }
    if (!ok)
        message_window(xb::Value::array({xb::Value("Nie mox`na zapisac` zdarzenia w dzienniku:"),
                                         xb::Value(std::to_string(code) + " " + text)}));
    return xb::Value(ok);
}

const xb::Registrar reg{{{"RAPORT", RAPORT}}};

}  // namespace
}  // namespace suite
