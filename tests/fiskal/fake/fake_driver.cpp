/*
 * Keeps one recorder per process and sends every fake entry through fake_called, which logs the
 * entry name and arguments, overwrites each by-reference argument with a marker text, and returns
 * the answer the test preset or else the entry's own name.
 */
#include "fake_driver.h"

extern "C" FakeDriver* fake_driver() {
    static FakeDriver driver;
    return &driver;
}

xb::Value fake_called(const char* entry, xb::Args& a) {
    FakeCall call{entry, {}, {}};
    for (size_t i = 0; i < a.size(); ++i) {
        call.args.push_back(xb::canonical(a[i]));
        call.by_ref.push_back(a.is_ref(i));
        if (a.is_ref(i)) a.set_ref(i, xb::Value(std::string(entry) + " set " + std::to_string(i + 1)));
    }
    FakeDriver* d = fake_driver();
    d->calls.push_back(call);
    auto it = d->answers.find(entry);
    return it != d->answers.end() ? it->second : xb::Value(std::string(entry));
}
