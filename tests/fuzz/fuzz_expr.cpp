// The macro compiler takes texts from tables and scripts: any text must compile or give a
// syntax error, never crash.  Evaluation is left out (it may call any registered function).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xb/error.h"
#include "xb/expr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        xb::Expr::compile(text);
    } catch (const xb::Error&) {
    }
    return 0;
}
