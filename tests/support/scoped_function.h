// Replaces a function registered by name for the lifetime of an object (a test's stand-in for a
// suite function), then puts the previous one back.
#pragma once

#include "xb/function.h"

namespace xbtest {

class ScopedFunction {
public:
    ScopedFunction(const char* name, xb::NativeFn fn) : name_(name), old_(xb::find_function(name)) {
        xb::register_function(name, fn);
    }
    ~ScopedFunction() {
        if (old_) xb::register_function(name_, old_);
    }
    ScopedFunction(const ScopedFunction&) = delete;
    ScopedFunction& operator=(const ScopedFunction&) = delete;

private:
    const char* name_;
    xb::NativeFn old_;
};

}  // namespace xbtest
