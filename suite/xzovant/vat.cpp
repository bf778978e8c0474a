// The common library's VAT rates: GETPROCPTU(cSymbol) gives the rate in percent of a VAT symbol
// of the sales documents ("23", "8", "5", "0", "ZW"; blanks and case do not matter).  The
// stand-in reads the rate from the symbol itself: a symbol that begins with a number is that
// rate, any other (ZW, NP, ...) is 0.
#include "xb/function.h"
#include "xb/stdfn.h"
#include "xb/value.h"

namespace suite {
namespace {

xb::Value GETPROCPTU(xb::Args& a) {
    return xb::Value::number(xb::val(xb::alltrim(a[0].as_text())).num());
}

const xb::Registrar reg{{{"GETPROCPTU", GETPROCPTU}}};

}  // namespace
}  // namespace suite
