// The runtime's statements on memory variables, callable by name (PRIVATE, PUBLIC, RELEASE and
// the existence test, which act on the caller's frame), and the functions that reach the macro
// compiler: EVAL and TYPE.
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memvar.h"

namespace xb {
namespace {

// __MVPRIVATE(name [, name ...]): PRIVATE in the caller's frame.
Value MVPRIVATE(Args& a) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].is_text()) declare_private(a[i].text());
    return {};
}

// __MVPUBLIC(name [, name ...])
Value MVPUBLIC(Args& a) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].is_text()) declare_public(a[i].text());
    return {};
}

// __MVXRELEASE(name [, name ...]): RELEASE name
Value MVXRELEASE(Args& a) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].is_text()) release_var(a[i].text());
    return {};
}

// __MVRELEASE(mask, lLike): RELEASE ALL LIKE mask (.T.) / EXCEPT mask (.F.)
Value MVRELEASE(Args& a) {
    release_all(a.text_or(0, "*"), !a.logical_or(1, true));
    return {};
}

Value MVEXIST(Args& a) { return Value(a[0].is_text() && var_exists(a[0].text())); }

Value MVGET(Args& a) { return get_var(a.text(0)); }

Value MVPUT(Args& a) {
    set_var(a.text(0), a[1]);
    return a[1];
}

// EVAL(block, args...)
Value EVAL(Args& a) {
    if (!a[0].is_block()) throw Error(ErrCode::Arg, "argument error", "EVAL of a non-block");
    auto v = a.values();
    return a[0].block()->eval(v.size() > 1 ? v.subspan(1) : std::span<const Value>());
}

// TYPE(text): the type of the evaluated text; "U" undefined, "UE" syntax error, "UI" when it
// calls a function that is not the runtime's own.
Value TYPE(Args& a) {
    if (!a[0].is_text()) throw Error(ErrCode::Arg, "argument error", "TYPE of a non-text");
    return Value(type_of_text(a[0].text()));
}

const Registrar reg{{
    {"EVAL", EVAL, FN_BUILTIN | FN_NOFRAME},
    {"TYPE", TYPE, FN_BUILTIN | FN_NOFRAME},
    {"__MVPRIVATE", MVPRIVATE, FN_BUILTIN | FN_NOFRAME},
    {"__MVPUBLIC", MVPUBLIC, FN_BUILTIN | FN_NOFRAME},
    {"__MVXRELEASE", MVXRELEASE, FN_BUILTIN | FN_NOFRAME},
    {"__MVRELEASE", MVRELEASE, FN_BUILTIN | FN_NOFRAME},
    {"__MVEXIST", MVEXIST, FN_BUILTIN | FN_NOFRAME},
    {"__MVGET", MVGET, FN_BUILTIN | FN_NOFRAME},
    {"__MVPUT", MVPUT, FN_BUILTIN | FN_NOFRAME},
}};

}  // namespace
}  // namespace xb
