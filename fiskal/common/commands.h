// The device commands the two driver libraries share: running a command of the family's
// communication program through the library build of the family (WD_GETPROG, WD_RUNLINK) and
// reading back the last-receipt file.  The Posnet driver passes the runner the command line
// alone; the Elzab driver passes it four empty arguments and its program variant `eprdrelzab`
// ("MER30" runs the program from FISK\MERA30).
//
//     fiskal::command::Family elzab{true, a[1]};
//     return fiskal::command::result(fiskal::command::run(elzab, "2", " " + number));
#pragma once

#include <string>

#include "xb/function.h"
#include "xb/value.h"

namespace fiskal::command {

struct Family {
    bool elzab = false;
    xb::Value variant;  // eprdrelzab of the Elzab entries (NIL for Posnet)
};

// The command line of a code: the program, the code, the port parameters and `appended`.
std::string line(const std::string& code, const std::string& appended = "");
// Runs a complete command line; true when the program ran and left no error (the runner has
// reported a failure itself).
bool run_line(const Family& f, const std::string& line);
inline bool run(const Family& f, const std::string& code, const std::string& appended = "") {
    return run_line(f, line(code, appended));
}
// 0 for a command carried out, -2 for one that failed.
inline xb::Value result(bool ok) {
    return xb::Value(ok ? 0 : -2);
}

// A number in decimal without blanks (the drawer number, grosze).
std::string number_text(const xb::Value& v);

// The last receipt number (DWGETLASTT, CWGETLASTT): runs command "7" (in test mode reads the
// sample file DW_LSTNR.df3), reads the last-receipt file into the caller's nLast (a[0]) and
// returns 0, or -2 with nLast 0 after a failure.
xb::Value last_receipt(xb::Args& a, const Family& f);

}  // namespace fiskal::command
