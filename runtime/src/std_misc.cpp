// Standard conversions, tests and time: VALTYPE, TYPE, EMPTY, EVAL, DESCEND, IIF, SECONDS, TIME.
#include <sys/time.h>

#include <cstdio>
#include <ctime>

#include "std_common.h"
#include "xb/expr.h"
#include "xb/stdfn.h"

namespace xb {

using stdfn_detail::arg_error;

std::string descend_text(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = char((256 - (unsigned char)c) & 0xFF);
    return r;
}

Value descend(const Value& v) {
    switch (v.type()) {
        case Type::Text: return Value(descend_text(v.text()));
        case Type::Number: return Value::number(v.num() == 0 ? 0.0 : -v.num(), set_decimals());
        case Type::Date: return Value::number(5231808.0 - v.jd(), 0);
        case Type::Logical: return Value(!v.logical());
        default: return {};
    }
}

namespace {
void local_now(std::tm& tm, long& usec) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::time_t t = tv.tv_sec;
    localtime_r(&t, &tm);
    usec = long(tv.tv_usec);
}
}  // namespace

double seconds() {
    std::tm tm{};
    long usec = 0;
    local_now(tm, usec);
    long hundredths = usec / 10000;
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec + hundredths / 100.0;
}

std::string time_text() {
    std::tm tm{};
    long usec = 0;
    local_now(tm, usec);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour % 100, tm.tm_min % 100,
                  tm.tm_sec % 100);
    return buf;
}

// ---- registered wrappers ------------------------------------------------------------------------
// (EVAL and TYPE, which reach the macro compiler, are in std_core.cpp.)
namespace {

Value VALTYPE(Args& a) { return Value(std::string(1, a[0].type_letter())); }

Value EMPTY(Args& a) { return Value(a[0].empty()); }

Value DESCEND(Args& a) { return descend(a[0]); }

// The compiler evaluates IIF() itself, one branch only; this is the function for callers that
// reach it by name.
Value IIF(Args& a) {
    if (!a[0].is_logical()) return arg_error("IIF");
    return a[0].logical() ? a[1] : a[2];
}

Value SECONDS(Args&) { return Value::number(seconds(), 2); }

Value TIME(Args&) { return Value(time_text()); }

const Registrar reg{{
    {"VALTYPE", VALTYPE, FN_BUILTIN},
    {"EMPTY", EMPTY, FN_BUILTIN},
    {"DESCEND", DESCEND, FN_BUILTIN},
    {"IIF", IIF, FN_BUILTIN},
    {"SECONDS", SECONDS, FN_BUILTIN},
    {"TIME", TIME, FN_BUILTIN},
}};

}  // namespace
}  // namespace xb
