// Helpers shared by the standard functions' sources (not a public header).
#pragma once

#include <climits>
#include <string>

#include "xb/error.h"
#include "xb/function.h"
#include "xb/value.h"

namespace xb::stdfn_detail {

// The runtime's argument error for a function called with arguments it cannot take; the error
// system may supply a substitute result.
inline Value arg_error(const char* fn) { return raise(Error(ErrCode::Arg, "argument error", fn)); }

// A whole number from an optional numeric argument (NIL or another type gives def).
inline long long int_arg(const Args& a, size_t i, long long def) {
    const Value& v = a[i];
    if (!v.is_number()) return def;
    double d = v.num();
    if (d != d) return def;
    if (d >= 9.0e18) return LLONG_MAX / 2;
    if (d <= -9.0e18) return LLONG_MIN / 2;
    return static_cast<long long>(d);
}

// The longest text or array the standard functions build (a guard against absurd sizes).
constexpr long long kMaxBuild = 64LL * 1024 * 1024;

}  // namespace xb::stdfn_detail
