// _INDEX_NAME: the name of an order of a table, as the link editors read the employee table's
// dictionary orders (their names are the employee fields and carry the dictionary codes).
#include <string>

#include "catalog/catalog.h"
#include "xb/function.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace suite {
namespace {

// _INDEX_NAME(table, n): the name (tag) of order n of a table: of the area where the table is
// open, else of its catalogue definition; "" when it has no such order.
xb::Value _INDEX_NAME(xb::Args& a) {
    std::string name = xb::alltrim(a.text_or(0, ""));
    const TableDef* t = find_table(name);
    std::string alias = t ? t->alias : name;
    long long n = a.int_or(1, 0);
    if (xb::WorkArea* w = xb::find_area(alias); w && w->used()) {
        const xb::OrderDef* o = n >= 1 && n <= w->order_count() ? w->order_def(int(n)) : nullptr;
        return xb::Value(o ? o->tag : std::string());
    }
    if (t && n >= 1 && size_t(n) <= t->orders.size()) return xb::Value(std::string(t->orders[size_t(n) - 1].tag));
    return xb::Value("");
}

const xb::Registrar reg{{{"_INDEX_NAME", _INDEX_NAME}}};

}  // namespace
}  // namespace suite
