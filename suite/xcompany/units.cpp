// The company-data library's units of measure: JM_NAZWA(cJm) gives the name of a unit code of
// the stock items.  The stand-in knows the suite's usual codes; another code is named by itself
// (trimmed).
#include "xb/function.h"
#include "xb/stdfn.h"
#include "xb/value.h"

namespace suite {
namespace {

xb::Value JM_NAZWA(xb::Args& a) {
    static const struct {
        const char* code;
        const char* name;
    } kUnits[] = {{"1", "szt."}, {"2", "kg"},    {"3", "l"},
                  {"4", "m"},    {"5", "opak."}, {"6", "kpl."}};
    std::string code = xb::alltrim(a[0].as_text());
    for (const auto& u : kUnits)
        if (code == u.code) return xb::Value(u.name);
    return xb::Value(code);
}

const xb::Registrar reg{{{"JM_NAZWA", JM_NAZWA}}};

}  // namespace
}  // namespace suite
