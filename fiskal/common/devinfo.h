// The device information reader: WD_DRPARAM of the fiscal-printer library and CW_DRPARAM of the
// Elzab driver library, which differ only in the points of DeviceInfoStyle.  Both run command
// "3" of the family's communication program through the library build of the family and read
// the device information file it leaves into the caller's 23 variables (devinfo.cpp has the
// layout).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xb/function.h"
#include "xb/value.h"

namespace fiskal {

struct DeviceInfoStyle {
    std::string nim;  // a value the file did not give: "___NIM___" / "───NIM───"
    bool translate_receipt_state;         // field 16: "1" "otwarty", "0" "zamknie`ty"
    std::function<xb::Value()> charset;   // znaki when field 21 is empty
    bool normalise_variant;               // eprdrelzab other than "MER30" becomes ""
    std::vector<std::string> test_lines;  // the test-mode message, before "Plik z danymi: ..."
};

// The reader, over the 24 arguments (the first 23 the caller's variables, passed by
// reference; the 24th eprdrelzab): 0 when the file was read and every field passed its checks,
// -2 otherwise.
xb::Value read_device_info(xb::Args& a, const DeviceInfoStyle& style);

}  // namespace fiskal
