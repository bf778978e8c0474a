// The suite's main screen: a title line, the module's menu (read from a menu file of the
// installation), the status line; choosing an entry runs it by name and comes back.
//
// The menu file is `<_path_inst>MENU/<MODULE>.MNU`, a text file (docs/suite.md, "Suite
// stand-ins: screens"):
//
//     # comment
//     Parametry programu|EDYC_PARAM()
//     [PPK]
//     Rejestr PPK|PPK(1)
//     Eksport PPK|PPK(2)
//
// Lines `Label|expression` are entries; a line `[Group label]` starts a pull-down group that
// holds the entries after it; entries before the first group stand on the menu bar themselves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xb/value.h"

namespace suite {

struct MenuEntry {
    std::string label;       // as stored
    std::string expression;  // run through the macro compiler
};

// An item of the menu bar: a group with its entries, or one entry.
struct MenuBarItem {
    std::string label;
    bool group = false;
    std::vector<MenuEntry> entries;  // group: its entries; entry: exactly one
};

struct Menu {
    std::vector<MenuBarItem> bar;
    std::vector<int> bad_lines;  // 1-based numbers of lines that are neither entries nor groups
};

// Reads the text of a menu file.
Menu parse_menu(std::string_view text);
// The menu file of a module: `_path_inst` + "MENU/" + upper-case module + ".MNU".
std::string menu_file(std::string_view module);

// The names of the functions an expression calls (upper case, in order, each once).
std::vector<std::string> called_functions(std::string_view expression);

// Runs one entry inside the boundary of the main screen: refuses it (with a message) when a
// function it calls is not registered; shows a runtime error in a message window.  Work areas
// the entry opened and left open when it failed are closed and every lock is released; the
// screen, colours, cursor, key bindings, status line and selected work area come back.
// Returns true when the entry ran to its end.
bool run_entry(const MenuEntry& entry);

// FEKRAN's loop on a menu (for callers that build one in code); returns when the user leaves.
void run_main_screen(std::string_view module, const Menu& menu, const xb::Value& form_block);

}  // namespace suite
