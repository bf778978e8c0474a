// One KEDUDANE row of the demo, as the parts of the demo that bring form-field definitions
// write them: id, kind, name, then the source (table and field, expression, payroll datum,
// dictionary code and column).
#pragma once

#include <map>
#include <string>

#include "demo/demo.h"

namespace suite {

struct FormField {
    const char* id;
    const char* rodzaj;
    const char* nazwa;
    const char* n_bazy = "";
    const char* n_pola = "";
    const char* procedura = "";
    const char* kod_danej = "";
    const char* kod_sl = "";
    const char* slownik = "";
};

inline std::map<std::string, xb::Value> form_field_row(const FormField& f) {
    return {{"id_pola", xb::Value(f.id)},          {"rodzaj", xb::Value(f.rodzaj)},
            {"czy_pok", xb::Value(true)},          {"nazwa", DemoContext::pl(f.nazwa)},
            {"n_bazy", xb::Value(f.n_bazy)},       {"n_pola", xb::Value(f.n_pola)},
            {"procedura", xb::Value(f.procedura)}, {"kod_danej", xb::Value(f.kod_danej)},
            {"kod_sl", xb::Value(f.kod_sl)},       {"slownik", xb::Value(f.slownik)}};
}

}  // namespace suite
