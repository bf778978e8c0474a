// A recording fake of a fiscal library the builds import from (fiscal_posnet, fiscal_elzab,
// fiscal_kl): the same file name, version node and entry names, each entry recording its call.
// The dispatch tests load the real builds with these fakes in front of the real libraries.
//
// An entry records its arguments (canonical form) and which came by reference, assigns a marker
// to every argument passed by reference, and answers what the test set for it (by default the
// text "<entry>").
#pragma once

#include <map>
#include <string>
#include <vector>

#include "xb/function.h"
#include "xb/value.h"

struct FakeCall {
    std::string entry;
    std::vector<std::string> args;
    std::vector<bool> by_ref;
};

struct FakeDriver {
    std::vector<FakeCall> calls;
    std::map<std::string, xb::Value> answers;
};

// The recorder of the library (exported under the library's version node).
extern "C" FakeDriver* fake_driver();

xb::Value fake_called(const char* entry, xb::Args& a);

#define FAKE_ENTRY(name) \
    extern "C" xb::Value name(xb::Args& a) { return fake_called(#name, a); }
