// The macro compiler takes texts from tables and scripts: any text must compile or give a
// syntax or "too complex" error, never crash; a compiled tree is walked (TYPE's look for calls)
// and freed without running the stack out.  Evaluation is left out (it may call any registered
// function).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xb/error.h"
#include "xb/expr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        auto e = xb::Expr::compile(text);
        (void)e->calls_user_function();
    } catch (const xb::Error&) {
    }
    return 0;
}
