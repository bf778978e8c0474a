// The stand-in of the suite's company-data library: the company context at start.
#include <cstdlib>
#include <string>

#include "catalog/catalog.h"
#include "settings.h"
#include "xb/files.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/value.h"
#include "xb/workarea.h"
#include "xzovant/xzovant.h"

namespace suite {
namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

void set_public(const char* name, xb::Value v) { xb::declare_public(name, std::move(v)); }

// Reads the first record of a catalogue table that satisfies a test, in a work area of its own
// that is closed again; false when the table cannot be opened or has no such record.
template <class F>
bool with_first(const char* table, F&& f) {
    const TableDef* t = find_table(table);
    if (!t || !table_exists(*t)) return false;  // no company data: no context
    xb::AreaGuard guard;
    if (!open_table(*t, true)) return false;
    xb::WorkArea& w = xb::current_area();
    bool found = false;
    for (w.go_top(); !w.eof() && !found; w.skip(1)) found = f(w);
    xb::close_area();
    return found;
}

// INI_FIRM(): the company context: p_przds and p_zkld (company and branch: the environment's
// VIADUR_FIRMA, else the installation's first company and its first branch), their names,
// the taxpayer p_pdtnk, the Polish coding p_pol (1, Mazovia), the working date qyr_data, the
// operator's name qyroperator, the month names tab_mies and qyr_alfa, and the suite's
// settings (settings.h).
xb::Value INI_FIRM(xb::Args&) {
    const char* want = std::getenv("VIADUR_FIRMA");
    std::string firma = want ? want : "";
    std::string nazwa;
    with_first("PRZEDS", [&](xb::WorkArea& w) {
        std::string code = w.get("przeds").as_text();
        if (!firma.empty() && trim(code) != trim(firma)) return false;
        firma = code;
        nazwa = w.get("nazwa").as_text();
        return true;
    });
    set_public("p_przds", xb::Value(firma));
    set_public("p_nazwa_p", xb::Value(nazwa));
    std::string zaklad, nazwa_z;
    with_first("ZAKLAD", [&](xb::WorkArea& w) {
        if (w.get("przeds").as_text() != firma) return false;
        zaklad = w.get("zaklad").as_text();
        nazwa_z = w.get("nazwa").as_text();
        return true;
    });
    set_public("p_zkld", xb::Value(zaklad));
    set_public("p_nazwa_z", xb::Value(nazwa_z));
    std::string podatnik;
    with_first("WLASNOSC", [&](xb::WorkArea& w) {
        if (w.get("przeds").as_text() != firma) return false;
        podatnik = w.get("podatnik").as_text();
        return w.get("wybrany").as_int(0) != 0;
    });
    set_public("p_pdtnk", xb::Value(podatnik));
    if (!xb::find_var("p_pol")) set_public("p_pol", xb::Value(1));
    set_public("qyr_data", xb::Value::date(xb::today_jd()));
    set_public("qyr_alfa", xb::Value(true));
    const char* user = std::getenv("USER");
    set_public("qyroperator", xb::Value(std::string(user ? user : "ADMIN")));
    static const char* months[] = {"styczen`", "luty",     "marzec",   "kwiecien`",
                                   "maj",      "czerwiec", "lipiec",   "sierpien`",
                                   "wrzesien`", "paz`dziernik", "listopad", "grudzien`"};
    std::vector<xb::Value> names;
    for (const char* m : months) names.emplace_back(m);
    set_public("tab_mies", xb::Value::array(std::move(names)));
    declare_suite_settings();
    return {};
}

const xb::Registrar reg{{{"INI_FIRM", INI_FIRM}}};

}  // namespace
}  // namespace suite
