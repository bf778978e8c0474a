// Common helpers of the fiscal libraries: device codes, the test mode, handing arguments on.
#include "fiscal.h"

#include <memory>

#include "xb/codepage.h"
#include "xb/files.h"

namespace fiskal {

std::string device_code(const xb::Value& v) {
    return v.is_text() ? v.text() : std::string(kPrinterCode);
}

bool is_collector(std::string_view code) { return code.substr(0, 3) == " 10"; }

bool test_mode() { return xb::file_exists("DEBUGWIN"); }

xb::Args pass_on(const xb::Args& in, size_t n, std::initializer_list<size_t> by_ref) {
    xb::Args out;
    for (size_t i = 0; i < n; ++i) out.at(i) = in[i];
    for (size_t i : by_ref) {
        if (i >= n) continue;
        if (const xb::Ref* r = in.ref(i))
            out.set_ref_target(i, *r);
        else {
            xb::Ref own;
            own.cell = std::make_shared<xb::Value>(in[i]);
            out.set_ref_target(i, own);
        }
    }
    return out;
}

std::string cp852(std::string_view utf8) { return xb::cp::from_utf8(utf8, xb::cp::CodePage::CP852); }

xb::Value suite(std::string_view name, std::initializer_list<xb::Value> args) {
    xb::Args a(args);
    return xb::call(name, a);
}

}  // namespace fiskal
