// The suite's settings kept in public variables (see settings.h).
#include "settings.h"

#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "xb/codepage.h"
#include "xb/memvar.h"
#include "xb/value.h"
#include "xzovant/xzovant.h"

namespace suite {

namespace {

void setting(const char* name, xb::Value v) {
    if (!xb::var_exists(name)) xb::declare_public(name, std::move(v));
}

// Status codes of the employee master: 0 dismissed, 1 employed, 2 to 4 kinds of leave during
// which the employee stays on the books.
const char* const kStatusNames[] = {"Zwolniony", "Zatrudniony", "Urlop wychowawczy",
                                    "Urlop bezpl`atny", "Zawieszony"};

}  // namespace

void declare_suite_settings() {
    setting("p_status", xb::Value(false));
    setting("p_beep", xb::Value(1));
    setting("qyrconfig", xb::Value(""));
    setting("main_const", xb::Value(main_layout().main_const));
    std::vector<xb::Value> names;
    xb::cp::CodePage cp = coding(data_coding_number());
    for (const char* n : kStatusNames) {
        std::string s = xb::cp::backtick_to(n, cp);
        s.resize(20, ' ');
        names.emplace_back(s);
    }
    setting("tstatus", xb::Value::array(std::move(names)));
    setting("wskstatus", xb::Value(1));
    setting("esc", xb::Value(27));
    setting("del", xb::Value(7));
    setting("backspace", xb::Value(8));
    setting("f4", xb::Value(-3));
    setting("right", xb::Value(4));
}

}  // namespace suite
