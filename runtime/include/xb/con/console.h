// The text console: a screen of cells (a character byte in the screen code page and a colour
// attribute), colour strings, output at a position, boxes, saved screen images, the cursor and
// the keyboard with its key buffer.
//
// The screen always exists in memory (at least 25 rows of 80 columns).  A back end shows it and
// gives keys: the real terminal (open_terminal) or a virtual screen for tests (VirtualConsole in
// xb/con/virtual.h).  Without a back end output still lands in memory and waiting for a key
// raises an error.
//
//     xb::con::open_terminal();                 // at program start
//     xb::con::set_color("W+/B,N/W");
//     xb::con::say(2, 5, "Nazwisko:");
//     int k = xb::con::inkey(0);                // waits for a key
//     xb::con::close_terminal();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "xb/value.h"

namespace xb::con {

// ---- key codes of the runtime --------------------------------------------------------------
inline constexpr int K_UP = 5, K_DOWN = 24, K_LEFT = 19, K_RIGHT = 4, K_HOME = 1, K_END = 6,
                     K_PGUP = 18, K_PGDN = 3, K_CTRL_LEFT = 26, K_CTRL_RIGHT = 2,
                     K_CTRL_HOME = 29, K_CTRL_END = 23, K_CTRL_PGUP = 31, K_CTRL_PGDN = 30,
                     K_CTRL_RET = 10, K_ESC = 27, K_ENTER = 13, K_INS = 22, K_DEL = 7,
                     K_BS = 8, K_TAB = 9, K_SH_TAB = 271, K_CTRL_W = 23, K_CTRL_Y = 25,
                     K_CTRL_U = 21, K_CTRL_T = 20, K_CTRL_BS = 127, K_SPACE = 32,
                     K_CTRL_INS = 402,
                     K_CTRL_DEL = 403;
// Function keys: F1 28, F2..F10 -1..-9, F11 -40, F12 -41; Shift F1..F10 -10..-19, Ctrl
// F1..F10 -20..-29, Alt F1..F10 -30..-39; Shift/Ctrl/Alt F11, F12: -42/-43, -44/-45, -46/-47.
inline constexpr int K_F1 = 28, K_F2 = -1, K_F3 = -2, K_F4 = -3, K_F5 = -4, K_F6 = -5,
                     K_F7 = -6, K_F8 = -7, K_F9 = -8, K_F10 = -9, K_F11 = -40, K_F12 = -41;
// n = 1..12; mod: 0 none, 1 Shift, 2 Ctrl, 3 Alt.
int function_key(int n, int mod = 0);
// Alt with a letter or digit ('A'..'Z', 'a'..'z', '0'..'9'): 256 + the PC scan code
// (Alt+A 286, Alt+X 301); 0 for other characters.
int alt_key(char c);
// The name of a key code as the key script writes it ("Enter", "F10", "Alt+X", "a", "#200").
std::string key_name(int key);

// ---- the screen ----------------------------------------------------------------------------
// Attribute byte: bits 0-3 the foreground (bit 3 bright), bits 4-6 the background, bit 7 blink
// (or a bright background when blinking is off).
using Attr = uint8_t;
struct Cell {
    uint8_t ch = ' ';
    Attr attr = 0x07;
    bool operator==(const Cell&) const = default;
};

class Screen {
public:
    Screen(int rows = 25, int cols = 80);
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    Cell& at(int r, int c) { return cells_[size_t(r) * cols_ + c]; }
    const Cell& at(int r, int c) const { return cells_[size_t(r) * cols_ + c]; }
    bool inside(int r, int c) const { return r >= 0 && c >= 0 && r < rows_ && c < cols_; }
    void resize(int rows, int cols);  // keeps what fits
    void fill(Cell c);

    int cursor_row = 0, cursor_col = 0;
    int cursor_shape = 1;  // SETCURSOR: 0 none, 1 normal, 2 insert, 3 special1, 4 special2

private:
    int rows_, cols_;
    std::vector<Cell> cells_;
};

// A back end shows the screen and gives keys.
class Backend {
public:
    virtual ~Backend() = default;
    // The size it offers; the console uses at least 25 x 80.
    virtual int rows() const = 0;
    virtual int cols() const = 0;
    // Shows the screen (called when output is not held by DISPBEGIN).
    virtual void present(const Screen& s) = 0;
    // The next key: waits up to timeout_ms milliseconds (< 0: without limit); nullopt when the
    // time ran out.
    virtual std::optional<int> read_key(int timeout_ms) = 0;
    virtual bool is_color() const { return true; }
    // Sounds the terminal's bell (TONE); a back end without one stays silent.
    virtual void beep() {}
};

// Installs a back end (nullptr: none) and returns the previous one.  The screen is resized to
// the back end's size (never below 25 x 80).
std::unique_ptr<Backend> set_backend(std::unique_ptr<Backend> b);
Backend* backend();
// Opens the real terminal (ncurses; UTF-8 output through the screen code page).  Raises
// xb::Error when standard input/output is not a terminal or curses is not available.
void open_terminal();
// Gives the terminal back (also done at exit), with the window title it had before.
void close_terminal();
// Sets the terminal window's title (UTF-8) while the real terminal is open; nothing otherwise.
void set_window_title(std::string_view utf8);
// Back to the starting state: blank screen, default colours, cursor at 0,0, empty key buffer,
// no key bindings, printer closed, device the screen.  The back end stays.
void reset();

Screen& screen();
int max_row();
int max_col();

// The character a screen byte shows as (the screen code page), as a Unicode code point.
char32_t glyph(uint8_t byte);
void append_utf8(std::string& out, char32_t cp);

// ---- colours -------------------------------------------------------------------------------
// A colour string: up to five pairs "fg/bg" separated by commas: standard, enhanced, border,
// background, unselected.  Letters N B G BG R RB GR W, U (underline), I (inverse), X (blank);
// "+" bright, "*" blink; digits 0-15 also accepted.
enum ColorSlot { CLR_STANDARD = 0, CLR_ENHANCED = 1, CLR_BORDER = 2, CLR_BACKGROUND = 3,
                 CLR_UNSELECTED = 4 };
// SETCOLOR: returns the current string; with a new one, sets the pairs it gives (an empty pair
// keeps the current one).
std::string set_color();
std::string set_color(std::string_view colour_text);
Attr color_attr(int slot = CLR_STANDARD);
// Parses one pair ("W+/B"); def when colour_text is empty or unreadable.
Attr parse_pair(std::string_view colour_text, Attr def);
// Pair number `slot` of a colour string (the standard pair of an empty string: def).
Attr pick_pair(std::string_view colour_text, int slot, Attr def);
std::string pair_string(Attr a);
// SETBLINK: whether bit 7 blinks (true, the default) or brightens the background.
bool set_blink();
bool set_blink(bool on);
bool is_color();

// ---- output --------------------------------------------------------------------------------
// Writes bytes at a position in an attribute, clipped at the right edge; does not move the
// cursor.
void put_text(int row, int col, std::string_view bytes, Attr attr);
// DEVPOS: moves the output position (the cursor on the screen, the print head on the printer
// when the device is the printer).
void dev_pos(int row, int col);
// DEVOUT: a value at the output position in a colour (a colour string, its standard pair; the
// current standard colour when empty); the position moves behind it.
void dev_out(const Value& v, std::string_view color = {});
// DEVOUTPICT: the value through a picture (TRANSFORM).
void dev_out_pict(const Value& v, std::string_view picture, std::string_view color = {});
// @ row, col SAY value [PICTURE p] [COLOR c]
void say(int row, int col, const Value& v, std::string_view picture = {},
         std::string_view color = {});
// DISPOUT: always to the screen, at the cursor.
void disp_out(const Value& v, std::string_view color = {});
// The text DEVOUT shows for a value (numbers as STR, dates as DTOC, logicals T/F, NIL "NIL").
std::string display_text(const Value& v);
// TRANSFORM(value, picture) of the runtime's library.
std::string transform(const Value& v, std::string_view picture);

void cls();
// SCROLL: rows up (vert > 0) or down (vert < 0), columns left (horiz > 0) or right; both 0
// clears the region.  The freed cells get blanks in the standard colour.
void scroll(int top, int left, int bottom, int right, int vert = 0, int horiz = 0);
// DISPBOX: frame characters in the order top-left, top, top-right, right, bottom-right,
// bottom, bottom-left, left, then an optional fill character.  An empty frame draws nothing
// but the fill.
inline constexpr const char* B_SINGLE = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
inline constexpr const char* B_DOUBLE = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";
inline constexpr const char* B_SINGLE_DOUBLE = "\xD6\xC4\xB7\xBA\xBD\xC4\xD3\xBA";
inline constexpr const char* B_DOUBLE_SINGLE = "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3";
void disp_box(int top, int left, int bottom, int right, std::string_view frame,
              std::string_view color = {});
// DISPBOX's numeric form: 1 single, 2 double frame.
void disp_box(int top, int left, int bottom, int right, int kind, std::string_view color = {});

// SAVESCREEN: two bytes per cell, character then attribute, row by row.
std::string save_screen(int top = 0, int left = 0, int bottom = -1, int right = -1);
// RESTSCREEN: puts an image back; a short image restores what it covers.
void rest_screen(int top, int left, int bottom, int right, std::string_view image);

// DISPBEGIN / DISPEND: output is held until the outermost DISPEND.
void disp_begin();
void disp_end();
int disp_count();
// Shows the screen now unless held (output functions do this themselves).
void refresh();

// Cursor.
int row();
int col();
void set_pos(int row, int col);
int set_cursor();
int set_cursor(int shape);  // returns the previous shape

// ---- keyboard ------------------------------------------------------------------------------
// Raised when a test's key script has run out while the program waits for a key.
class KeysExhausted : public std::runtime_error {
public:
    KeysExhausted() : std::runtime_error("key script exhausted while waiting for a key") {}
};

// INKEY(): no argument: a key from the buffer or 0 at once; seconds 0: waits for a key;
// seconds > 0: waits at most that long, 0 when none came.  The key becomes LASTKEY (unless 0).
int inkey();
int inkey(double seconds);
int last_key();
// Sets LASTKEY (a reader that takes keys itself).
void set_last_key(int k);
// NEXTKEY: the key waiting first, without taking it (0 when none).
int next_key();
// KEYBOARD: empties the buffer and puts the characters of the text into it.
void keyboard(std::string_view text);
// Adds one key code to the end of the buffer.
void put_key(int key);
// CLEAR TYPEAHEAD
void clear_typeahead();
// TONE: a sound on the back end (the terminal's bell; frequency and length are not kept).
void tone();

// SET KEY: a block run by the wait states (READ, ACHOICE, DBEDIT, TBrowse readers) instead of
// the key; called with the procedure name, line and the name of the variable being read.
// Returns the previous binding (NIL when none); a NIL block removes it.
Value set_key(int key, const Value& block);
Value get_key(int key);
// All bindings, to save and restore around a screen that binds its own.
struct KeyBindings {
    std::vector<std::pair<int, Value>> items;
};
KeyBindings save_keys();
void restore_keys(const KeyBindings& saved);
// Runs the binding of the key when there is one; returns whether it ran.
bool run_key_binding(int key, std::string_view readvar = {});

// A code block made from a C++ function (for GET blocks, browse blocks and key bindings built
// by C++ code).
BlockRef make_block(std::function<Value(std::span<const Value>)> fn, std::string text = "{||...}");

// ---- printing by redirection -----------------------------------------------------------------
// SET PRINTER TO file [ADDITIVE]; an empty name closes the print file.  Raises xb::Error (Create)
// when it cannot be opened.
void set_printer_file(const std::string& path, bool additive = false);
const std::string& printer_file();
// SET PRINTER ON/OFF: whether ? and ?? also go to the printer.
bool set_printer(bool on);
bool printer_on();
// SET CONSOLE ON/OFF: whether ? and ?? go to the screen.
bool set_console(bool on);
// SET DEVICE TO SCREEN/PRINTER: where @ SAY, DEVPOS and DEVOUT go.
bool set_device_printer(bool printer);
bool device_is_printer();
// ? (qout) and ?? (qqout): values separated by a blank.
void qout(std::span<const Value> values);
void qqout(std::span<const Value> values);
// EJECT: a form feed; the print head goes to 0,0.
void eject();
int prow();
int pcol();
void set_prc(int row, int col);
// Writes raw text to the printer at the head.
void print_text(std::string_view bytes);

}  // namespace xb::con
