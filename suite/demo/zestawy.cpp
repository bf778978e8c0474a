// The demo's personnel data sets: two sets over the personnel data items of the demo, one
// visible to both programs (level 1) and one to the personnel program only (level 2); and the
// leave-kind table, whose one kind (annual leave) names the five leave fields of MAIN_2, and
// the (empty) payroll input data.
#include <utility>

#include "demo.h"

namespace suite {
namespace {

using Row = std::map<std::string, xb::Value>;

void write_sets(const DemoContext& c) {
    c.append("ZESTAWY", {{{"kod_zs", xb::Value(1)},
                          {"nazwa", DemoContext::pl("Zgl`oszenie do ubezpieczen`")},
                          {"poziom_up", xb::Value(1)}},
                         {{"kod_zs", xb::Value(2)},
                          {"nazwa", DemoContext::pl("Wyrejestrowanie i rozwia`zanie umowy")},
                          {"poziom_up", xb::Value(2)}}});
    std::vector<Row> items;
    auto add = [&items](int set, std::initializer_list<const char*> codes) {
        int np = 0;
        for (const char* k : codes)
            items.push_back({{"kod_zs", xb::Value(set)}, {"np", xb::Value(++np)}, {"kod_dk", xb::Value(k)}});
    };
    add(1, {"G01", "G02", "G03", "G04"});
    add(2, {"G05", "G06", "G07", "G08", "G09", "G10", "G11", "G12"});
    c.append("ZEST_DK", items);

    std::vector<Row> urlopy;
    for (auto [rodzaj, pole] : {std::pair{"NOM", "U_NOM_1"}, {"BDP", "U_BDP_1"}, {"BP", "U_BP_1"},
                                {"ZDP", "U_ZDP_1"}, {"ZP", "U_ZP_1"}})
        urlopy.push_back({{"n_bazy", xb::Value("MAIN_2")}, {"n_pola", xb::Value(pole)},
                          {"kod_sl", xb::Value("U01")}, {"rodzaj", xb::Value(rodzaj)},
                          {"nazwa", DemoContext::pl("Urlop wypoczynkowy")}});
    c.write("URLOPY", urlopy);
    // The payroll input data (no employee has input items yet).
    c.write("DANE_WE", {});
}

const DemoPart part(70, write_sets);

}  // namespace
}  // namespace suite
