#include "xb/error.h"

namespace xb {

namespace {
ErrorHandler& handler() {
    static ErrorHandler h = [](const Error& e) -> std::optional<Value> {
        // The runtime's default error system: a division by zero gives 0.
        if (e.code() == ErrCode::ZeroDiv) return Value(0);
        return std::nullopt;
    };
    return h;
}
}  // namespace

ErrorHandler set_error_handler(ErrorHandler h) {
    ErrorHandler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

Value raise(const Error& e) {
    if (auto& h = handler()) {
        if (auto v = h(e)) return *v;
    }
    throw e;
}

}  // namespace xb
