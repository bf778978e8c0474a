// Replaces a function registered by name for the lifetime of an object (a test's stand-in for a
// suite function), then puts the previous one back with its flags; a name that had no function
// before is left without one again.  A null stand-in removes the function for the lifetime.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xb/function.h"

namespace xbtest {

class ScopedFunction {
public:
    ScopedFunction(std::string_view name, xb::NativeFn fn, unsigned flags = xb::FN_NONE)
        : name_(name), old_(xb::find_function(name)), old_flags_(xb::intern(name)->function_flags_) {
        xb::register_function(name_, fn, flags);
    }
    ~ScopedFunction() { xb::register_function(name_, old_, old_flags_); }
    ScopedFunction(const ScopedFunction&) = delete;
    ScopedFunction& operator=(const ScopedFunction&) = delete;

    // The function the name had before (nullptr when none), for a stand-in that passes on.
    xb::NativeFn previous() const { return old_; }

private:
    std::string name_;
    xb::NativeFn old_;
    unsigned old_flags_;
};

// The stand-ins a fixture puts in its SetUp: each replace() is undone, newest first, when the
// object ends (a fixture member ends after TearDown) or at restore().
class ScopedFunctions {
public:
    ScopedFunctions() = default;
    ScopedFunctions(const ScopedFunctions&) = delete;
    ScopedFunctions& operator=(const ScopedFunctions&) = delete;
    ~ScopedFunctions() { restore(); }

    void replace(std::string_view name, xb::NativeFn fn, unsigned flags = xb::FN_NONE) {
        list_.push_back(std::make_unique<ScopedFunction>(name, fn, flags));
    }
    void restore() {
        while (!list_.empty()) list_.pop_back();
    }

private:
    std::vector<std::unique_ptr<ScopedFunction>> list_;
};

}  // namespace xbtest
