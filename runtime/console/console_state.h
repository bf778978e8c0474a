// The console's module state, shared by its source files (not a public header).
#pragma once

#include <deque>
#include <map>
#include <memory>

#include "xb/con/console.h"

namespace xb::con {

// W/N, N/W, N/N, N/N, N/W
inline constexpr Attr kDefaultColors[5] = {0x07, 0x70, 0x00, 0x00, 0x70};

struct State {
    Screen screen;
    std::unique_ptr<Backend> backend;
    Attr colors[5] = {0x07, 0x70, 0x00, 0x00, 0x70};
    bool blink = true;
    int disp_count = 0;
    std::deque<int> buffer;
    int last_key = 0;
    std::map<int, Value> bindings;
};

State& state();

// Printing (printer.cpp).
void reset_printer();
void printer_pos(int row, int col);

}  // namespace xb::con
