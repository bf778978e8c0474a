// The device information reader of the fiscal-printer library, WD_DRPARAM: runs command "3" of
// the family's communication program and reads the device information file it leaves into the
// caller's variables (the reader and the file's layout: common/devinfo.cpp).  Values the file
// did not give are "___NIM___" or "NIM"; the receipt state "1" and "0" reads "otwarty" and
// "zamknie`ty"; an empty character-set field gives what WD_CHAR gives.  A program variant other
// than "MER30" is replaced by "".
#include "common/devinfo.h"
#include "common/fiscal.h"
#include "fiskwind.h"

// WD_DRPARAM(@data_czas, @ver_dr, ..., @maxKasjer, eprdrelzab): 0 when the file was read and
// every field passed its checks, -2 otherwise.
FISCAL_ENTRY(WD_DRPARAM) {
    static const fiskal::DeviceInfoStyle style{
        "___NIM___",
        true,
        [] {
            xb::Args none;
            return WD_CHAR(none);
        },
        true,
        {"Wersja testowa bez uruchamiania drukarki fiskalnej", "Odczyt parametro`w drukarki"}};
    return fiskal::read_device_info(a, style);
}
