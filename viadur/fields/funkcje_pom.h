// Small pieces the field-function modules share (funkcje.cpp, funkcje_sumy.cpp,
// funkcje_zgl.cpp, funkcje_czl.cpp): reading run variables by name, the form and block being
// written, and the guards that give back the selected work area and the current KEDUDANE row.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "sources/dane_ub.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/value.h"
#include "xb/workarea.h"

namespace viadur::fx {

// The runtime's "begins with" (exact comparison off): s = prefix.
inline bool begins(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// A run or program variable read by name: its value, or the default when it does not exist or
// is of another type.
inline bool logical_var(const char* name, bool def) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_logical() ? v->logical() : def;
}
inline xb::Value var_or_nil(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v ? *v : xb::Value();
}
// True when the variable exists, is a number and equals n.
inline bool number_var_is(const char* name, double n) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_number() && v->num() == n;
}

inline xb::Value by_name(const char* name, std::initializer_list<xb::Value> args) {
    return xb::call(name, args);
}

// The form being written (zn_form of keduform, 4 characters, blank-padded); "" outside a writer.
inline std::string form_symbol() {
    return field_text("keduform", "zn_form");
}

// The block being written: zn_blok of kedubxml under the XML writer, of kedublok under the text
// writer; "" outside a writer.
inline std::string block_symbol() {
    return field_text(logical_var("kdu_xml", true) ? "kedubxml" : "kedublok", "zn_blok");
}

// The empty value of a value's type: "" for a text, 0, .F., the empty date; "" for any other.
inline xb::Value empty_of(const xb::Value& v) {
    switch (v.type()) {
        case xb::Type::Number:
            return xb::Value(0);
        case xb::Type::Logical:
            return xb::Value(false);
        case xb::Type::Date:
            return xb::Value::date(0);
        default:
            return xb::Value("");
    }
}

// An amount sum: numbers add up, showing the larger of their decimals (at least `dec`, 2 unless
// set); anything else counts 0.
struct Amount {
    double v = 0;
    int dec = 2;
    void add(const xb::Value& t) {
        if (!t.is_number()) return;
        v += t.num();
        dec = std::max(dec, int(t.number_info().dec));
    }
    void add_id(const char* id) { add(daj(id)); }
    xb::Value value() const { return xb::Value::number(v, dec); }
};

// Selects the entry's work area again when it goes out of scope.
struct KeepSelected {
    int selected = xb::current_area_number();
    ~KeepSelected() { xb::select_area(selected); }
};

// Goes back to a noted record of kedudane (and the entry's work area) when it goes out of scope.
struct KeepKedudane {
    xb::WorkArea& kd = open_area("kedudane");
    uint64_t serial = kd.serial();
    uint32_t recno = kd.recno();
    int selected = xb::current_area_number();
    ~KeepKedudane() {
        try {
            if (kd.used() && kd.serial() == serial && kd.recno() != recno) kd.go_to(recno);
        } catch (...) {
        }
        xb::select_area(selected);
    }
};

// id_pola of the current kedudane row (the row whose expression is being evaluated).
inline std::string current_id() {
    return open_area("kedudane").get("id_pola").as_text();
}

// Shows a message in the suite's message window once per export run (every time outside a
// run); without a message window (a build with no screen) the run report holds it.
void tell_once(const std::string& key, const std::string& message);

// Evaluates a text by name (a table->field reference or an expression the form data or the
// program parameters hold).  A text that names a table that is not open, a field or function
// that does not exist, or that does not compile, gives NIL and one run-report line per run and
// text, naming what: the export goes on.
xb::Value eval_reference(const std::string& text, const std::string& what);

}  // namespace viadur::fx
