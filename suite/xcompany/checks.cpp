// VPESEL and VNIP: the company-data library's tests of an entered PESEL and NIP, as input
// fields call them (value, mode).  Mode 2, the entry of a personnel field: an empty value is
// accepted (the field is being cleared); anything else must be a valid number, and a wrong one
// is refused with a message.  Other modes answer without a message.
#include <string>

#include "identifiers.h"
#include "updkit/kolor.h"
#include "xb/function.h"

namespace suite {
namespace {

bool check(const xb::Args& a, bool (*valid)(const std::string&), const char* message) {
    std::string v = a[0].is_text() ? patch::trim(a[0].text()) : std::string();
    if (v.empty()) return true;
    if (valid(v)) return true;
    if (a[1].as_int(0) == 2 && xb::function_exists("KOM3")) xb::call("KOM3", {xb::Value(message), 0, 0, 3});
    return false;
}

xb::Value VPESEL(xb::Args& a) { return xb::Value(check(a, valid_pesel, "Niepoprawny numer PESEL !")); }
xb::Value VNIP(xb::Args& a) { return xb::Value(check(a, valid_nip, "Niepoprawny numer NIP !")); }

const xb::Registrar reg{{{"VPESEL", VPESEL}, {"VNIP", VNIP}}};

}  // namespace
}  // namespace suite
