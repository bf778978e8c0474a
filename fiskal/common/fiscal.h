// Common ground of the fiscal libraries (the three builds of the fiscal-printer library and the
// two driver libraries), linked into each of them as the static library fiskal_common.
//
// Every export of a fiscal library is a C name with the runtime's calling convention,
// `xb::Value NAME(xb::Args&)`, so that a sales program reaches it by name (it looks the name up
// in the library it loaded) and the libraries import each other's entries by name.  Inside a
// library, C++ calls the typed functions behind the exports.
//
//     FISCAL_ENTRY(WD_DRFIS) { return xb::Value(fiskal::win::driver_mode()); }
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "xb/function.h"
#include "xb/value.h"

// Defines an exported entry; its arguments are `a`.
#define FISCAL_ENTRY(name) extern "C" xb::Value name([[maybe_unused]] xb::Args& a)

namespace fiskal {

// The device code of the printer of the library build's own family, the default wherever a
// device code is missing.
inline constexpr std::string_view kPrinterCode = "  1  1";

// A device-code argument: the text as given, or "  1  1" when it is not a text.
std::string device_code(const xb::Value& v);
// True when the first three characters of a device code are " 10": a data collector.
bool is_collector(std::string_view code);

// Test mode: on while a file "DEBUGWIN" exists in the current directory; the device operations
// then show a message instead of running the communication program.
bool test_mode();
// The message a device operation shows in test mode: the lines in the suite's message window
// (KOM3 with row 0, column 0 and `number` when `placed`), and a line in the suite journal (event
// 8527, as the runs it stands in for), so that the journal tells a receipt or report "printed"
// in test mode from a real one.
void test_mode_message(const std::vector<std::string>& lines, bool placed = true, int number = 3);

// The program variant of the Elzab family: exactly "MER30" selects the sub-folder MERA30.
bool is_mer30(const xb::Value& variant);

// A value made safe for a record of a device file or a quoted word of a command line, neither of
// which can escape anything: a double quote becomes an apostrophe and control characters (CR,
// LF, tab, ...) become blanks, so that no value can end its field, its record or its word.
std::string quoted_field(std::string_view value);
// A value made safe for a line of a device file: control characters become blanks.
std::string one_line(std::string_view value);

// The arguments a dispatcher hands on to its callee: the caller's first n arguments (missing
// ones as NIL).  Positions listed in by_ref (0-based) are passed by reference: the callee gets
// the entry's own parameter, which is the caller's variable when the caller passed one by
// reference, and otherwise a copy whose changes are lost.  All others go by value.
xb::Args pass_on(const xb::Args& in, size_t n, std::initializer_list<size_t> by_ref = {});

// Makes argument i a reference to the variable `cell` (for calls that return through it).
void by_reference(xb::Args& a, size_t i, const xb::Cell& cell);

// A text written here in UTF-8, in code page 852 (the library's error texts are stored so).
std::string cp852(std::string_view utf8);

// Calls a function of the suite's libraries by name.  While a HeldNotices holds, the message
// window (KOM3) and the journal (RAPORT) are kept for later instead (the result is NIL).
xb::Value suite(std::string_view name, std::initializer_list<xb::Value> args = {});

// The suite's message window (KOM3) and journal (RAPORT) held back: either may wait for the clerk
// (a message for a key, a journal line that cannot be written for its own message), so a caller
// that holds something other stations wait for (the runner, a program folder) keeps them from
// hold() on and makes them, in order, with show() once it has given that back.  The destructor
// shows what is still kept, except while an exception unwinds (then it is dropped).  Holds nest.
class HeldNotices {
  public:
    HeldNotices() = default;
    ~HeldNotices();
    HeldNotices(const HeldNotices&) = delete;
    HeldNotices& operator=(const HeldNotices&) = delete;
    void hold();
    void show();

    struct Call {
        std::string name;
        std::vector<xb::Value> args;
    };

  private:
    std::vector<Call> kept_;
    HeldNotices* outer_ = nullptr;
    bool holding_ = false;
    int unwinding_ = 0;
};

}  // namespace fiskal
