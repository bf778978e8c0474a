// Helpers of the screen-kit tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kolor.h"
#include "xb/con/console.h"
#include "xb/con/virtual.h"
#include "xb/function.h"
#include "zastepcz.h"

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

// A test on the virtual console with the KOLOR0 palette active.
class KitScreen : public ::testing::Test {
protected:
    void SetUp() override { patch::K_ZMIEN_PALETE("KOLOR0"); }
    xb::con::VirtualConsole vc;

    std::string cell(int r, int c) const { return vc.cells_text(r, c, c); }
};

}  // namespace kit_test
