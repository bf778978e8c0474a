// The common library's suite variant and company-kind test.
#include "system.h"

#include <cstdlib>
#include <string>

#include "catalog/catalog.h"
#include "xb/function.h"
#include "xb/workarea.h"
#include "xzovant.h"

namespace suite {

namespace {

int g_variant = [] {
    const char* v = std::getenv("KORVINA_SYSTEM");
    int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 1;
}();

std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

}  // namespace

int system_variant() { return g_variant; }
void set_system_variant(int variant) { g_variant = variant; }

namespace {

// OKRESL_SYSTEM(): the suite variant running the program.
xb::Value OKRESL_SYSTEM(xb::Args&) { return xb::Value(g_variant); }

// SPOLKA(company, lMessage [, year, lFlag]): true when the company is a legal person (its PRZEDS
// row does not declare it a natural person, dekl "F"); false for an unknown company.  The
// stand-in keeps no history of the company's legal form, so the year does not matter.
xb::Value SPOLKA(xb::Args& a) {
    if (!a[0].is_text()) return xb::Value(false);
    std::string key = pad(a[0].text(), 5);
    xb::AreaGuard guard;
    xb::WorkArea* w = xb::find_area("przeds");
    bool own = false;
    if (!w || !w->used()) {
        const TableDef* t = find_table("PRZEDS");
        if (!t || !open_table(*t, true)) return xb::Value(false);
        w = &xb::current_area();
        own = true;
    } else {
        guard.keep("przeds");
        xb::select_area(w->number());
        w->set_order(1);
    }
    bool company = w->seek(xb::Value(key)) && w->get("dekl").as_text() != "F";
    if (own) xb::close_area();
    return xb::Value(company);
}

const xb::Registrar reg{{
    {"OKRESL_SYSTEM", OKRESL_SYSTEM},
    {"SPOLKA", SPOLKA},
}};

}  // namespace
}  // namespace suite
