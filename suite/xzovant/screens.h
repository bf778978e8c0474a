// Windows, messages, the status line, the month picker, rights and the text viewer of the
// common library.  They are drawn with the updater's screen kit (updkit/kolor.h, zastepcz.h), so
// windows, colours and saved-window texts are the kit's: a window opened here is closed by ZWIN.
//
//     std::string okno = suite::note_window(xb::Value("Trwa l`adowanie danych..."));
//     ...                                   // work runs with the note on the screen
//     patch::ZWIN(okno);
//     suite::message_window(xb::Value("Brak danych !"));   // waits for a key
//
// Fixed texts are given as stored ("a`"-style letters); they are shown through `_P`
// (patch::display_text).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xb/value.h"

namespace suite {

// Writes bytes at a position on the screen in a colour string's standard pair (the current
// standard colour when empty), whatever the output device is; the cursor does not move.
void put_at(int row, int col, std::string_view bytes, std::string_view colour = {});

// While it lives, output of the kit (DEVPOS/DEVOUT) goes to the screen even when the program
// prints with SET DEVICE TO PRINTER; the device comes back at its end.
class ScreenDevice {
public:
    ScreenDevice();
    ~ScreenDevice();
    ScreenDevice(const ScreenDevice&) = delete;
    ScreenDevice& operator=(const ScreenDevice&) = delete;

private:
    bool printer_;
};

// ---- windows and messages ------------------------------------------------------------------------
// _ROZWIN: a framed window (kinds -2, -1, 1, 2; a negative kind adds a shadow) with an optional
// title (NIL or "" for none) in a colour set (the current one when not given).  Returns the
// saved-window text that ZWIN takes.
std::string open_window(double kind, int top, int left, int bottom, int right,
                        const xb::Value& title = {}, std::optional<int> colour_set = {});

// KOM3: a message (a text or an array of texts) in a window titled "Uwaga !"; waits for a key
// and closes the window.  Row and column 0 (or NIL) centre the window (the kit's message
// window); otherwise they are its top-left corner (a 0 among them centres in that direction),
// moved as needed to keep the window on the screen.  The caller's array is not changed.
void message_window(const xb::Value& text_or_lines, int row = 0, int col = 0);
// KOM4: the same window left open while work runs; returns its saved-window text for ZWIN.
std::string note_window(const xb::Value& text_or_lines, int row = 0, int col = 0);
// A message of ready-made display lines (no `_P` applied): error texts from the runtime.
void message_lines(const std::vector<std::string>& lines);

// ---- the status line -------------------------------------------------------------------------------
// The text of a numbered status-line message ("" for a number without one).
std::string status_message(int number);
// Shows a text (as stored; shown through `_P`) on the bottom row in colour set 34 and remembers
// the line it replaces.  Returns the line that was shown before.
std::string show_status(std::string_view text);
// Puts back the line shown before the last show_status (an empty line when there is none).
void restore_status();
// What the status line holds now (as stored).
const std::string& current_status();
// The whole status-line state, to put back after an entry function whatever it did.
struct StatusState {
    std::string current;
    std::vector<std::string> previous;
};
StatusState save_status();
void restore_status(const StatusState& s);

// ---- texts -------------------------------------------------------------------------------------------
// Z_DUZEJ: the first letter in upper case, the rest in lower case, in the data's coding.
std::string capitalised(std::string_view text);

// ---- the month picker ------------------------------------------------------------------------------
// WYB_OKRESU: lets the user pick a month value (see months.h) starting from `value` (the month
// of the working date qyr_data when it is 0, the value of a month variable before any choice,
// or not a month of the range 01.1900 .. 12.2399).  Shows mm.yyyy; Up or + the
// next month, Down or - the month before, PgUp / PgDn a year later / earlier; Enter accepts
// (true, `value` set), Esc cancels (false, `value` unchanged).  framed: in a small window titled
// "Miesia`c"; otherwise in place at row, column.  Column 0 (what the callers that ask for a
// month under their question window give) places the picker centred on the row, in the small
// window, so that it stands under the question rather than at the screen's edge.
bool pick_month(int row, int col, int& value, bool framed);
// WYB_OKRESU with true as fourth argument: a relative month, the number of months before the
// current month (0 the current month, 1 the month before, -1 the next).  The picker shows the
// calendar month it stands for and the distance, in the small framed window; Enter sets
// `distance`.  The distance is not limited beyond the picker's range: the caller checks it.
bool pick_relative_month(int row, int col, int& distance);
// The month range the picker offers.
int first_pickable_month();  // 01.1900, the greatest month value
int last_pickable_month();   // 12.2399, month value 0

// ---- rights ------------------------------------------------------------------------------------------
// The operator's highest right level: the environment variable VIADUR_RIGHTS (1, 2 or 3);
// 3 (all rights) when it is not set or empty; 1 when it holds anything else, so that a
// mistyped setting never grants more than the lowest level.
int operator_rights();
// BLOKADA: true when the operator lacks the right of `level` (1 to 3; below 1 nothing is
// refused, above 3 counts as 3); then shows the message (a text or lines; a default text when
// it is NIL) and the caller stops.
bool rights_refused(int level, const xb::Value& message = {});

// ---- the text viewer ---------------------------------------------------------------------------------
// MK_VIEWER: shows a text file (a DOS-style or host path) until the user presses Esc.  windowed:
// in a framed window over rows 2 to 22; otherwise on the whole screen.  Returns false (after a
// message) when the file cannot be read.
bool view_file(std::string_view path, bool windowed);

}  // namespace suite
