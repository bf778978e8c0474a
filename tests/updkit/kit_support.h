// Helpers of the screen-kit tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "updkit/clipgenp.h"
#include "updkit/kolor.h"
#include "xb/con/console.h"
#include "xb/con/virtual.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "updkit/zastepcz.h"

namespace kit_test {

inline xb::con::Attr attr(const char* pair) { return xb::con::parse_pair(pair, 0); }

// Fills every row with its own letter in yellow on blue, so that restored areas can be told
// from drawn ones.
inline void fill_pattern() {
    for (int r = 0; r < 25; ++r)
        xb::con::put_text(r, 0, std::string(80, char('a' + r % 26)), 0x1E);
    xb::con::refresh();
}

inline std::string whole_screen() { return xb::con::save_screen(0, 0, 24, 79); }

// The updater's library registered by name, as the updater does at its start.
inline void load_updater_library() {
    static const bool loaded = (patch::register_updater_library(), true);
    (void)loaded;
}

// The canonical form of an expression evaluated by name (E:<message> for an error).
inline std::string eval(const std::string& text) {
    try {
        return xb::canonical(xb::eval_text(text));
    } catch (const std::exception& e) {
        return std::string("E:") + e.what();
    }
}

// A test on the virtual console with the KOLOR0 palette active.
class KitScreen : public ::testing::Test {
protected:
    void SetUp() override { patch::K_ZMIEN_PALETE("KOLOR0"); }
    xb::con::VirtualConsole vc;

    std::string cell(int r, int c) const { return vc.cells_text(r, c, c); }
};

}  // namespace kit_test
