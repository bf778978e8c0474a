// The demo's personnel data sets: two sets over the personnel data items of the demo, one
// visible to both programs (level 1) and one to the personnel program only (level 2).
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
}

const DemoPart part(70, write_sets);

}  // namespace
}  // namespace suite
