// The printer-family symbol of the build fiscal_twrx: the empty text, no printer family: every FD operation answers -3.
// The three builds are made from the same sources and differ in this module alone.
#include "fiskwind.h"

const std::string& fiskal::win::family_symbol() {
    static const std::string symbol = "";
    return symbol;
}
