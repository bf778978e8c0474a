// The common library's break test: PRZERWANIE() tells whether the user asked to stop a long run.
//
// It looks at the keyboard without waiting: a waiting Esc is taken and the user is asked whether
// to stop (default no); any other key waiting is taken and dropped, so that keys pressed during
// the run do not pile up.  Without a key it answers false at once.
#include "updkit/zastepcz.h"
#include "xb/con/console.h"
#include "xb/function.h"

namespace suite {

namespace {

constexpr int kEsc = 27;

xb::Value PRZERWANIE(xb::Args&) {
    int k = xb::con::inkey();
    if (k != kEsc) return xb::Value(false);
    return xb::Value(patch::DECYZJA(false, "Czy przerwac` operacje` ?"));
}

const xb::Registrar reg{{{"PRZERWANIE", PRZERWANIE}}};

}  // namespace
}  // namespace suite
