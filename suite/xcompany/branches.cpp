// The company-data library's branch count: ILE_ZAKL.
#include <string>

#include "catalog/catalog.h"
#include "xb/function.h"
#include "xb/value.h"
#include "xb/workarea.h"
#include "xzovant/xzovant.h"

namespace suite {
namespace {

// The branches of a company in an area holding ZAKLAD (order 1 begins with the company code);
// the area's order, scopes and record are given back.
long count_in(xb::WorkArea& z, const std::string& company) {
    xb::AreaGuard guard;
    xb::select_area(z.number());
    int order = z.order_index();
    z.set_order(1);
    xb::Value top = z.scope(0), bottom = z.scope(1);
    z.clear_scopes();
    uint32_t rec = z.recno();
    long n = 0;
    if (z.seek(xb::Value(company)))
        for (; !z.eof() && z.get("przeds").as_text() == company; z.skip(1)) ++n;
    z.set_scope(0, top);
    z.set_scope(1, bottom);
    z.set_order(order);
    z.go_to(rec);
    return n;
}

// ILE_ZAKL(company): the number of branches of the company (deleted ones hidden as SET DELETED
// says).  Uses the open zaklad area when there is one, else opens ZAKLAD for the count.
xb::Value ILE_ZAKL(xb::Args& a) {
    std::string company = a[0].is_text() ? a[0].text() : std::string();
    if (xb::WorkArea* z = xb::find_area("zaklad"); z && z->used())
        return xb::Value::number(double(count_in(*z, company)));
    const TableDef* t = find_table("ZAKLAD");
    if (!t) return xb::Value::number(0);
    xb::AreaGuard guard;
    if (!open_table(*t, true)) return xb::Value::number(0);
    long n = count_in(xb::current_area(), company);
    xb::close_area();
    return xb::Value::number(double(n));
}

const xb::Registrar reg{{{"ILE_ZAKL", ILE_ZAKL}}};

}  // namespace
}  // namespace suite
