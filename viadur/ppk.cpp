// Services of the PPK register used by the other modules.
#include "ppk.h"

#include <cmath>
#include <string>

#include "xb/memvar.h"

namespace viadur {

xb::Value tstatus_name(const xb::Value& status) {
    const xb::Value blank(std::string(20, ' '));
    const xb::Value* names = xb::find_var("tstatus");
    const xb::Value* offset = xb::find_var("wskstatus");
    if (!names || !names->is_array() || !status.is_number()) return blank;
    double j = (offset && offset->is_number() ? offset->num() : 0) + status.num();
    const auto& items = names->arr()->items;
    j = std::trunc(j);
    if (!(j >= 1) || j > double(items.size())) return blank;
    return items[size_t(j) - 1];
}

// _TSTATUS(_st): the name of employee status _st.
xb::Value _TSTATUS(xb::Args& a) { return tstatus_name(a[0]); }

namespace {
const xb::Registrar reg{{{"_TSTATUS", _TSTATUS}}};
}  // namespace

}  // namespace viadur
