// The printer-family symbol of the build fiscal_df30: the Posnet printer family.
// The three builds are made from the same sources and differ in this module alone.
#include "fiskwind.h"

const std::string& fiskal::win::family_symbol() {
    static const std::string symbol = "DF301";
    return symbol;
}
