// The updater's windows and dialogs: framed windows with their saved-window texts, the two
// progress bars, the message window and the choice dialog with its yes/no question.
//
// The screen is 80 columns by 25 rows counted from 0.  Every window is opened over the screen
// and closed in reverse order with the saved-window text its opener got:
//
//     std::string okno = patch::ROZWIN(-2, 5, 10, 15, 70, "Kopiowanie", 38);
//     ...
//     patch::ZWIN(okno);
//
// A saved-window text is the top row, left column, bottom row and right column of the saved
// rectangle, two characters each (right-aligned), followed by the console's screen image of it.
//
// Every public function is also registered under its name; the registered forms take the
// runtime's values with their lenient defaults.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kolor.h"
#include "xb/function.h"
#include "xb/value.h"

namespace patch {

// ---- framed windows -----------------------------------------------------------------------------
// Opens a window with the frame on rows yp..yk, columns xp..xk.  A negative typ adds a shadow;
// its absolute value picks the frame (1 single line, 2 title bar, 3, 4, others as 2), compared
// as it is (1.5 is none of them).  zestaw: a colour set or the current one.  explode animates
// the opening.
std::string ROZWIN(double typ, int yp, int xp, int yk, int xk, std::string_view tekst = {},
                   std::optional<int> zestaw = {}, bool explode = false);
// Closes a window: puts the saved rectangle back.  Anything but a well-formed saved-window text
// is ignored.
void ZWIN(std::string_view ekr);
// The frame character for a frame part: the first character of kod (code 0 for "").
std::string KODY_RAMEK(std::string_view kod);

// The rectangle a saved-window text names; nullopt when the text is not one.
struct SavedRect {
    int top, left, bottom, right;
};
std::optional<SavedRect> saved_rect(std::string_view ekr);

// ---- progress bars -----------------------------------------------------------------------------
// The database bar (rows 14 to 17) and the general bar (rows 19 to 22): opening returns the
// saved-window text for ZWIN; advancing shows ile_p done of ile_rek.
std::string INITDBASE();
bool GODBASE(double ile_p, double ile_rek);
std::string INITPROGRES();
bool GOPROGRES(double ile_p, double ile_rek);

// ---- message window ------------------------------------------------------------------------------
// Shows a text or an array of lines (worked on in the caller's array: non-text lines become "",
// long lines are cut) in a window titled "Uwaga !" in colour set `kolor` (38 by default).
// czekac false leaves the window open; otherwise waits for a key and closes it.  Returns the
// saved-window text.
std::string KOM(const xb::Value& napis, std::optional<int> kolor = {}, bool czekac = true);
// The kit's failure messages: the lines in the message window in colour set 37, waiting for a
// key.
void warn_lines(std::initializer_list<std::string> lines);
// The lines of a message broken into lines of at most `width` characters (at least 1): at the
// last blank that fits, or inside a word longer than the width (after its last "/" or "\" that
// fits, so that a path keeps its names whole, else at the width); the blanks at a break are
// dropped, an empty line stays one.  For windows that show a message whole instead of cutting it.
// `shown`, when given, counts the columns a text takes on the screen (a stored text whose
// "a`"-style letters take one column each); else a byte is a column.
std::vector<std::string> wrap_lines(const std::vector<std::string>& lines, int width,
                                    const std::function<size_t(std::string_view)>& shown = {});

// ---- choice dialog -------------------------------------------------------------------------------
// The choice dialog; arguments as the registered form takes them (a missing one is NIL).
// Returns the chosen option (1..), 0 for Esc (1 when czy_esc is false) or a parameter error.
int _ALERT(const xb::Value& tekst, const xb::Value& options, const xb::Value& wybor = {},
           const xb::Value& czy_esc = {}, const xb::Value& koment = {},
           const xb::Value& dzwiek = {}, const xb::Value& lin_podp = {},
           const xb::Value& czy_statesc = {}, const xb::Value& napis_ramka = {});
// The yes/no question: "Tak" first when par is true; true when "Tak" is chosen.
bool DECYZJA(bool par, std::string_view tekst, const xb::Value& koment = {},
             const xb::Value& dzwiek = {});
// The item a typed text selects (see the registered form); dopusc: the items that may be
// chosen (all when null).  Puts Enter into the keyboard buffer when automat is true and exactly
// one item matches.
int SZUK_ACHOICE(const std::vector<std::string>& gdzie, int wybor, std::string_view klawisz,
                 const std::vector<bool>* dopusc = nullptr, bool automat = false,
                 bool szyb_szuk = false);

// A screen environment: the colour state, cursor row, column and shape.
struct ScreenEnv {
    ColorState colours;
    int row = 0, col = 0, cursor = 0;
};
// Restores a screen environment.
void SRODOWISKO(const ScreenEnv& env);

// ---- the registered forms ---------------------------------------------------------------------------
xb::Value ROZWIN(xb::Args& a);
xb::Value ZWIN(xb::Args& a);
xb::Value KODY_RAMEK(xb::Args& a);
xb::Value K_DAJ_NOWE(xb::Args& a);
xb::Value INITDBASE(xb::Args& a);
xb::Value GODBASE(xb::Args& a);
xb::Value INITPROGRES(xb::Args& a);
xb::Value GOPROGRES(xb::Args& a);
xb::Value KOM(xb::Args& a);
xb::Value _ALERT(xb::Args& a);
xb::Value DECYZJA(xb::Args& a);
xb::Value SZUK_ACHOICE(xb::Args& a);

}  // namespace patch
