// The printer-family symbol of the build fiscal_fp60: the Elzab printer family (the build the Elzab driver library binds to).
// The three builds are made from the same sources and differ in this module alone.
#include "fiskwind.h"

const std::string& fiskal::win::family_symbol() {
    static const std::string symbol = "FP600";
    return symbol;
}
