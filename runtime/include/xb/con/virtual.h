// The virtual console: a screen in memory fed with a key script, for tests.
//
//     xb::con::VirtualConsole vc;          // installs itself, resets the console
//     vc.keys("Kowalski{Enter}{F10}");
//     run_the_screen();
//     EXPECT_EQ(vc.row_text(3), "  Nazwisko: KOWALSKI");   // right-trimmed
//     EXPECT_EQ(vc.color_at(3, 12), "W+/B");
//
// Key script: every character stands for its own code, except "{...}":
//   {Enter} {Esc} {Tab} {ShTab} {Bs} {Ins} {Del} {Home} {End} {Up} {Down} {Left} {Right}
//   {PgUp} {PgDn} {Space}, F-keys {F1}..{F12}, with modifiers {Sh+F1} {Ctrl+F3} {Alt+F10},
//   {Ctrl+PgUp} {Ctrl+PgDn} {Ctrl+Home} {Ctrl+End} {Ctrl+Left} {Ctrl+Right} {Ctrl+Del},
//   {Ctrl+Ins}, {Ctrl+A}..{Ctrl+Z},
//   {Alt+A}..{Alt+Z}, {Alt+0}..{Alt+9}, a code {#200} or {#-9}, {{ for "{",
//   a repeat count after a star {Down*3}, and {Wait}: no key for one look at the keyboard
//   (an INKEY with a time-out returns 0 at once, NEXTKEY and INKEY() see an empty buffer, so a
//   browse or menu calls its user function in the idle mode; waiting without limit skips it).
// Keys of the script count as typed ahead: NEXTKEY sees the next one.
// Names are case-insensitive.  A malformed script raises std::invalid_argument.
// When the script has run out and the program waits for a key without limit, the wait raises
// xb::con::KeysExhausted (a test fails instead of hanging).
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xb/con/console.h"

namespace xb::con {

// Parses a key script into key codes; a {Wait} gives nullopt.
std::vector<std::optional<int>> parse_key_script(std::string_view script);

class VirtualConsole {
public:
    explicit VirtualConsole(int rows = 25, int cols = 80);
    ~VirtualConsole();
    VirtualConsole(const VirtualConsole&) = delete;
    VirtualConsole& operator=(const VirtualConsole&) = delete;

    // Appends keys to the script.
    VirtualConsole& keys(std::string_view script);
    VirtualConsole& key(int code);
    // Appends UTF-8 text as typed characters: each becomes its byte in the screen code page
    // (a character the code page lacks becomes "?"); no {...} names here.
    VirtualConsole& type(std::string_view utf8);
    // Keys not yet read.
    size_t pending() const;
    // Drops the keys not yet read.
    void clear_keys();

    // What the terminal shows (the last presented screen: output held by DISPBEGIN is not
    // there yet).  Texts are the screen bytes (the screen code page).
    std::string row_text(int r, bool trim_right = true) const;
    std::vector<std::string> text_rows(bool trim_right = true) const;
    // The whole screen, rows right-trimmed and joined by "\n", trailing empty rows dropped.
    std::string text() const;
    // A row as UTF-8 through the screen code page.
    std::string row_utf8(int r, bool trim_right = true) const;
    // Text of a rectangle's row: columns left..right of row r.
    std::string cells_text(int r, int left, int right) const;
    Attr attr_at(int r, int c) const;
    std::string color_at(int r, int c) const;  // "W+/B"
    int cursor_row() const;
    int cursor_col() const;
    int cursor_shape() const;
    // How many times the screen was presented (to check DISPBEGIN/DISPEND).
    int presents() const;
    // How many times the bell sounded (TONE).
    int beeps() const;
    // Where a text stands on the screen: {row, col} of its first occurrence, {-1, -1} if none.
    std::pair<int, int> find(std::string_view text) const;

    class Impl;

private:
    Impl* impl_;  // owned by the console while installed
    std::unique_ptr<Backend> previous_;
};

}  // namespace xb::con
