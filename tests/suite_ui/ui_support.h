// Helpers of the tests of the suite's screens: a virtual console with the suite's palette and a
// scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "updkit/kolor.h"
#include "updkit/zastepcz.h"
#include "table_builder.h"
#include "xb/con/console.h"
#include "xb/con/virtual.h"
#include "xb/function.h"
#include "xb/memvar.h"

namespace ui_test {

// Fills every row with its own letter, so that restored areas can be told from drawn ones.
inline void fill_pattern() {
    for (int r = 0; r < 25; ++r) xb::con::put_text(r, 0, std::string(80, char('a' + r % 26)), 0x1E);
    xb::con::refresh();
}

inline std::string whole_screen() { return xb::con::save_screen(0, 0, 24, 79); }

class SuiteScreen : public ::testing::Test {
protected:
    void SetUp() override {
        patch::K_ZMIEN_PALETE("KOLOR0");
        dir = xbtest::scratch_dir();
    }
    bool on_screen(std::string_view text) const { return vc.find(text).first >= 0; }

    xb::con::VirtualConsole vc;
    std::string dir;
};

}  // namespace ui_test
