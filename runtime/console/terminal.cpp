// The real terminal back end (ncurses): screen bytes are shown through the screen code page,
// colours map to the terminal's, keys are decoded into the runtime's codes.
//
// Decisions:
// - The terminal's character set is the locale's (LANG/LC_ALL).  In a UTF-8 locale every glyph
//   is drawn as it is.  In any other locale a glyph the character set lacks is drawn with what
//   the terminal has: box-drawing, block and arrow glyphs as the terminal's line-drawing
//   characters (which curses replaces by + - | when the terminal has none), accented letters
//   as their base letter (ł as l), anything else as '?'.
// - A terminal that cannot place the cursor (TERM=dumb, an unknown or unset TERM) cannot show a
//   screen: opening it raises an error naming what is missing, instead of starting blind.
// - Function keys: the xterm sequences of F1..F12 are known as well, also where the terminal
//   description lacks them (F10 leaves the programs).
// - The screen buffer keeps its size (at least 80 x 25) when the terminal is resized.  A
//   terminal smaller than the buffer shows a message asking for a larger window instead of a
//   part of the screen, and keys are not passed on while it shows (the program would be
//   driven blind); at a size that fits again the whole screen is drawn anew.
// - The window title a program sets is the terminal's title until the terminal is closed; the
//   title the terminal had before is then given back (the title stack of xterm-like
//   terminals).
// - A terminal that is gone (hung up, its window or remote session closed) while the program
//   runs ends the program as its hang-up signal does, also in a program that ignores that
//   signal (started with nohup or under trap '' HUP): as soon as the console looks for a key
//   (waiting, or a long run looking for the user's break), the signal is raised with its
//   default action.  The program ends at once, with the status of a hang-up; the system
//   releases its locks, and what it left (a table replacement, a temporary file) is settled by
//   the next start as after a kill.  Its screen cannot be answered any more, so nothing is
//   asked or shown first; reading on would spin on a closed terminal for ever.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "console_state.h"
#include "xb/codepage.h"
#include "xb/con/console.h"
#include "xb/error.h"

#ifdef XB_HAVE_CURSES
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#endif

namespace xb::con {

#ifdef XB_HAVE_CURSES
namespace {

// The ASCII letter an accented Latin letter is based on (Latin-1 and Latin Extended-A), or 0.
char base_letter(char32_t c) {
    static const char kLatin1[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
    static const char kExtA[] =
        "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiJjJjKkkLlLlLlL"
        "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
    if (c >= 0xC0 && c <= 0xFF) return kLatin1[c - 0xC0];
    if (c >= 0x100 && c <= 0x17F) return kExtA[c - 0x100];
    return 0;
}

// Line-drawing glyphs by the directions their lines take.
enum : unsigned { UP = 1, DOWN = 2, LEFT = 4, RIGHT = 8 };
unsigned box_lines(char32_t c) {
    switch (c) {
        case 0x2500: case 0x2550: return LEFT | RIGHT;
        case 0x2502: case 0x2551: return UP | DOWN;
        case 0x250C: case 0x2552: case 0x2553: case 0x2554: return RIGHT | DOWN;
        case 0x2510: case 0x2555: case 0x2556: case 0x2557: return LEFT | DOWN;
        case 0x2514: case 0x2558: case 0x2559: case 0x255A: return RIGHT | UP;
        case 0x2518: case 0x255B: case 0x255C: case 0x255D: return LEFT | UP;
        case 0x251C: case 0x255E: case 0x255F: case 0x2560: return UP | DOWN | RIGHT;
        case 0x2524: case 0x2561: case 0x2562: case 0x2563: return UP | DOWN | LEFT;
        case 0x252C: case 0x2564: case 0x2565: case 0x2566: return LEFT | RIGHT | DOWN;
        case 0x2534: case 0x2567: case 0x2568: case 0x2569: return LEFT | RIGHT | UP;
        case 0x253C: case 0x256A: case 0x256B: case 0x256C: return UP | DOWN | LEFT | RIGHT;
        default: return 0;
    }
}

// Text for a terminal without UTF-8: accented letters as their base letter, lines as + - |,
// anything else as '?'.
std::string ascii_fallback(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        // One UTF-8 character.
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        char32_t c = b;
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (n > 1) {
            c = b & (0xFF >> (n + 1));
            for (size_t k = 1; k < n && i + k < utf8.size(); ++k)
                c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += n;
        if (c < 0x80) {
            out += char(c);
        } else if (char l = base_letter(c)) {
            out += l;
        } else if (box_lines(c) & (UP | DOWN)) {
            out += box_lines(c) == (UP | DOWN) ? '|' : '+';
        } else if (box_lines(c)) {
            out += '-';
        } else {
            out += c == 0xA0 ? ' ' : '?';
        }
    }
    return out;
}

// Key codes of our own for xterm sequences that curses has no fixed name for.
enum : int {
    XK_CTRL_PGUP = KEY_MAX + 1,
    XK_CTRL_PGDN,
    XK_CTRL_HOME,
    XK_CTRL_END,
    XK_CTRL_LEFT,
    XK_CTRL_RIGHT,
    XK_CTRL_INS,
    XK_CTRL_DEL,
};

// PC colour number (B=1, G=2, R=4) to the curses colour.
const short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool has_capability(const char* name) {
    char* s = tigetstr(name);
    return s != nullptr && s != reinterpret_cast<char*>(-1) && *s != '\0';
}

// The terminal's line-drawing character for a glyph, or 0.
chtype acs_for(char32_t c) {
    switch (box_lines(c)) {
        case LEFT | RIGHT: return ACS_HLINE;
        case UP | DOWN: return ACS_VLINE;
        case RIGHT | DOWN: return ACS_ULCORNER;
        case LEFT | DOWN: return ACS_URCORNER;
        case RIGHT | UP: return ACS_LLCORNER;
        case LEFT | UP: return ACS_LRCORNER;
        case UP | DOWN | RIGHT: return ACS_LTEE;
        case UP | DOWN | LEFT: return ACS_RTEE;
        case LEFT | RIGHT | DOWN: return ACS_TTEE;
        case LEFT | RIGHT | UP: return ACS_BTEE;
        case UP | DOWN | LEFT | RIGHT: return ACS_PLUS;
        default: break;
    }
    switch (c) {
        case 0x2591: case 0x2592: case 0x2593: return ACS_CKBOARD;
        case 0x2588: case 0x2580: case 0x2584: case 0x258C: case 0x2590: case 0x25A0:
            return ACS_BLOCK;
        case 0x2191: case 0x25B2: return ACS_UARROW;
        case 0x2193: case 0x25BC: return ACS_DARROW;
        case 0x2190: case 0x25C4: return ACS_LARROW;
        case 0x2192: case 0x25BA: return ACS_RARROW;
        case 0x00B7: case 0x2219: case 0x2022: return ACS_BULLET;
        case 0x00B0: return ACS_DEGREE;
        case 0x00B1: return ACS_PLMINUS;
        case 0x2264: return ACS_LEQUAL;
        case 0x2265: return ACS_GEQUAL;
        case 0x03C0: return ACS_PI;
        case 0x00A3: return ACS_STERLING;
        case 0x25C6: case 0x2666: return ACS_DIAMOND;
        default: return 0;
    }
}

// The xterm sequences of F1..F12.
const char* const kXtermFunctionKeys[12] = {"\033OP",   "\033OQ",   "\033OR",   "\033OS",
                                            "\033[15~", "\033[17~", "\033[18~", "\033[19~",
                                            "\033[20~", "\033[21~", "\033[23~", "\033[24~"};

// The title stack: the first title set pushes the terminal's own title, closing pops it.
bool g_title_pushed = false;

// Whether the terminal's input is gone: hung up, its other side closed, or no longer a file.
bool input_gone() {
    struct pollfd p = {};
    p.fd = 0;
    p.events = POLLIN;
    if (::poll(&p, 1, 0) < 0) return false;  // the look failed, not the terminal
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Whether to look at the terminal after a read that found no key: always after a wait, and
// after a read without waiting once half a second has passed since the last look.
bool gone_check_due(int timeout_ms) {
    static std::chrono::steady_clock::time_point last{};
    if (timeout_ms != 0) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(500)) return false;
    last = now;
    return true;
}

// Ends the program whose terminal is gone, as its hang-up would have (see the decisions above).
[[noreturn]] void terminal_gone() {
    ::signal(SIGHUP, SIG_DFL);
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    ::sigprocmask(SIG_UNBLOCK, &hup, nullptr);
    ::raise(SIGHUP);
    ::_exit(128 + SIGHUP);
}

class Terminal : public Backend {
public:
    Terminal() {
        std::setlocale(LC_ALL, "");
        const char* term = std::getenv("TERM");
        if (!term || !*term)
            throw Error(ErrCode::Unsupported,
                        "the terminal's type is not known (TERM is not set): start the program in a "
                        "terminal window, e.g. with TERM=xterm-256color");
        screen_ = newterm(nullptr, stdout, stdin);
        if (!screen_)
            throw Error(ErrCode::Unsupported, std::string("the terminal type TERM=") + term +
                                                  " is not known to this system");
        if (!has_capability("cup")) {
            endwin();
            delscreen(screen_);
            screen_ = nullptr;
            throw Error(ErrCode::Unsupported,
                        std::string("the terminal TERM=") + term +
                            " cannot place the cursor (no cursor addressing), so it cannot show the "
                            "program's screen: start the program in a full-screen terminal, e.g. "
                            "with TERM=xterm-256color");
        }
        const char* codeset = nl_langinfo(CODESET);
        utf8_ = codeset && (!strcasecmp(codeset, "UTF-8") || !strcasecmp(codeset, "UTF8"));
        raw();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        set_escdelay(25);
        if (has_colors()) {
            start_color();
            colors16_ = COLORS >= 16 && COLOR_PAIRS >= 257;
        }
        define_key("\033[5;5~", XK_CTRL_PGUP);
        define_key("\033[6;5~", XK_CTRL_PGDN);
        define_key("\033[1;5H", XK_CTRL_HOME);
        define_key("\033[1;5F", XK_CTRL_END);
        define_key("\033[1;5D", XK_CTRL_LEFT);
        define_key("\033[1;5C", XK_CTRL_RIGHT);
        define_key("\033[2;5~", XK_CTRL_INS);
        define_key("\033[3;5~", XK_CTRL_DEL);
        // Home and End as the various terminals send them.
        for (const char* seq : {"\033[1~", "\033[7~", "\033[H", "\033OH"}) define_key(seq, KEY_HOME);
        for (const char* seq : {"\033[4~", "\033[8~", "\033[F", "\033OF"}) define_key(seq, KEY_END);
        for (int n = 1; n <= 12; ++n)
            if (key_defined(kXtermFunctionKeys[n - 1]) == 0) define_key(kXtermFunctionKeys[n - 1], KEY_F(n));
    }
    ~Terminal() override {
        endwin();
        if (screen_) delscreen(screen_);
    }

    int rows() const override { return LINES; }
    int cols() const override { return COLS; }
    bool is_color() const override { return has_colors(); }
    void beep() override { ::beep(); }

    // Text for the terminal itself (titles): UTF-8, or ASCII where the terminal is not UTF-8.
    std::string terminal_text(std::string_view utf8) const {
        return utf8_ ? std::string(utf8) : ascii_fallback(utf8);
    }

    void present(const Screen& s) override {
        if (LINES < s.rows() || COLS < s.cols()) {
            show_too_small(s);
            return;
        }
        bool all = shown_.rows() != s.rows() || shown_.cols() != s.cols() ||
                   blink_ != set_blink() || too_small_;
        if (all) {
            shown_ = Screen(s.rows(), s.cols());
            blink_ = set_blink();
            if (too_small_) {
                werase(stdscr);
                too_small_ = false;
            }
        }
        for (int r = 0; r < s.rows(); ++r)
            for (int c = 0; c < s.cols(); ++c) {
                const Cell& cell = s.at(r, c);
                if (!all && shown_.at(r, c) == cell && drawn_) continue;
                draw(r, c, cell);
                shown_.at(r, c) = cell;
            }
        drawn_ = true;
        curs_set(s.cursor_shape == 0 ? 0 : s.cursor_shape == 1 ? 1 : 2);
        wmove(stdscr, std::min(s.cursor_row, LINES - 1), std::min(s.cursor_col, COLS - 1));
        wrefresh(stdscr);  // the curses one, not the console's
    }

    std::optional<int> read_key(int timeout_ms) override {
        for (int failed = 0;;) {
            wtimeout(stdscr, timeout_ms);
            wint_t ch = 0;
            int rc = wget_wch(stdscr, &ch);
            if (rc == ERR) {
                // No key in the time given, an interrupted wait, or a terminal that is gone (a
                // wait without limit that keeps failing is one too).
                // A look for a key without waiting (a long run's break check, once a record)
                // asks the terminal at most twice a second.
                if (gone_check_due(timeout_ms) && input_gone()) terminal_gone();
                if (timeout_ms < 0 && ++failed >= 100) terminal_gone();
                if (timeout_ms >= 0) return std::nullopt;
                continue;
            }
            failed = 0;
            if (rc == KEY_CODE_YES && ch == KEY_RESIZE) {
                // Everything is drawn again at the new size (or the message when it is too
                // small).
                shown_ = Screen(0, 0);
                clearok(curscr, TRUE);
                present(screen());
            } else {
                std::optional<int> k = rc == KEY_CODE_YES ? decode_function(int(ch)) : decode_char(ch);
                // Keys typed while the screen cannot be shown are not passed on.
                if (k && !too_small_) return k;
            }
            if (timeout_ms >= 0) return std::nullopt;
        }
    }

private:
    void show_too_small(const Screen& s) {
        too_small_ = true;
        shown_ = Screen(0, 0);
        attr_t a = A_NORMAL;
        wattr_set(stdscr, a, 0, nullptr);
        werase(stdscr);
        std::string lines[] = {
            "Okno terminala jest za małe: " + std::to_string(COLS) + " x " + std::to_string(LINES) +
                " znaków.",
            "Program potrzebuje co najmniej " + std::to_string(s.cols()) + " x " +
                std::to_string(s.rows()) + " - powiększ okno.",
        };
        int top = std::max(0, LINES / 2 - 1);
        for (int i = 0; i < 2 && top + i < LINES; ++i) {
            std::string t = utf8_ ? lines[i] : ascii_fallback(lines[i]);
            int width = utf8_ ? int(utf8_width(t)) : int(t.size());
            mvwaddnstr(stdscr, top + i, std::max(0, (COLS - width) / 2), t.c_str(), -1);
        }
        curs_set(0);
        wrefresh(stdscr);
    }

    static size_t utf8_width(std::string_view s) {
        size_t n = 0;
        for (char c : s)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
        return n;
    }

    // Whether the terminal's character set has the character (always in a UTF-8 locale).
    bool shows(char32_t ch) {
        if (utf8_ || ch < 0x80) return true;
        auto it = shows_.find(ch);
        if (it != shows_.end()) return it->second;
        char buf[MB_LEN_MAX];
        std::mbstate_t st{};
        bool ok = std::wcrtomb(buf, wchar_t(ch), &st) != size_t(-1);
        shows_[ch] = ok;
        return ok;
    }

    void draw(int r, int c, const Cell& cell) {
        int fg = cell.attr & 7, bg = (cell.attr >> 4) & 7;
        bool bright = cell.attr & 8, hi = cell.attr & 0x80;
        attr_t a = A_NORMAL;
        if (colors16_) {
            if (bright) fg += 8;
            if (hi && !blink_) bg += 8;
            if (hi && blink_) a |= A_BLINK;
        } else {
            if (bright) a |= A_BOLD;
            if (hi && blink_) a |= A_BLINK;
        }
        short pair = pair_for(fg, bg);
        char32_t g = glyph(cell.ch);
        if (g < 32) g = U' ';
        if (!shows(g)) {
            if (chtype acs = acs_for(g)) {
                wattr_set(stdscr, a, pair, nullptr);
                mvwaddch(stdscr, r, c, acs);
                wattr_set(stdscr, A_NORMAL, 0, nullptr);
                return;
            }
            char l = base_letter(g);
            g = l ? char32_t(l) : g == 0xA0 ? U' ' : U'?';
        }
        wchar_t w[2] = {wchar_t(g), 0};
        cchar_t cc;
        setcchar(&cc, w, a, pair, nullptr);
        mvwadd_wch(stdscr, r, c, &cc);
    }

    short pair_for(int fg, int bg) {
        if (!has_colors()) return 0;
        int key = fg * 16 + bg;
        auto it = pairs_.find(key);
        if (it != pairs_.end()) return it->second;
        if (next_pair_ >= COLOR_PAIRS) return 0;
        short cf = short(kPcToCurses[fg & 7] + (fg & 8)), cb = short(kPcToCurses[bg & 7] + (bg & 8));
        init_pair(short(next_pair_), cf, cb);
        short p = short(next_pair_++);
        pairs_[key] = p;
        return p;
    }

    std::optional<int> decode_char(wint_t ch) {
        if (ch == 27) {
            // Alt sends ESC before the key.
            wtimeout(stdscr, 30);
            wint_t next = 0;
            int rc = wget_wch(stdscr, &next);
            if (rc == OK && next < 128 && alt_key(char(next))) return alt_key(char(next));
            if (rc == OK && (next == '[' || next == 'O')) {
                // An escape sequence curses does not know: drop it whole.
                for (int i = 0; i < 16; ++i) {
                    wint_t b = 0;
                    if (wget_wch(stdscr, &b) == ERR || (b >= 0x40 && b <= 0x7E)) break;
                }
                return std::nullopt;
            }
            if (rc != ERR) unget_wch(next);
            return K_ESC;
        }
        if (ch == 127) return K_BS;
        if (ch < 128) return int(ch);
        // A typed character becomes its byte in the screen code page.
        if (auto b = xb::cp::from_unicode(char32_t(ch), xb::cp::screen_codepage())) return int(*b);
        return std::nullopt;  // a character the screen code page does not have
    }

    static std::optional<int> decode_function(int k) {
        if (k >= KEY_F(1) && k <= KEY_F(60)) {
            int n = k - KEY_F(0);
            int mod = (n - 1) / 12, f = (n - 1) % 12 + 1;
            static const int mods[5] = {0, 1, 2, 2, 3};  // none, shift, ctrl, ctrl+shift, alt
            return function_key(f, mods[mod]);
        }
        switch (k) {
            case KEY_UP: return K_UP;
            case KEY_DOWN: return K_DOWN;
            case KEY_LEFT: return K_LEFT;
            case KEY_RIGHT: return K_RIGHT;
            case KEY_HOME: return K_HOME;
            case KEY_END: return K_END;
            case KEY_PPAGE: return K_PGUP;
            case KEY_NPAGE: return K_PGDN;
            case KEY_IC: return K_INS;
            case KEY_DC: return K_DEL;
            case KEY_BACKSPACE: return K_BS;
            case KEY_ENTER: return K_ENTER;
            case KEY_BTAB: return K_SH_TAB;
            case XK_CTRL_PGUP: return K_CTRL_PGUP;
            case XK_CTRL_PGDN: return K_CTRL_PGDN;
            case XK_CTRL_HOME: return K_CTRL_HOME;
            case XK_CTRL_END: return K_CTRL_END;
            case XK_CTRL_LEFT: return K_CTRL_LEFT;
            case XK_CTRL_RIGHT: return K_CTRL_RIGHT;
            case XK_CTRL_INS: return K_CTRL_INS;
            case XK_CTRL_DEL: return K_CTRL_DEL;
            default: return std::nullopt;
        }
    }

    SCREEN* screen_ = nullptr;
    Screen shown_{0, 0};
    bool drawn_ = false;
    bool blink_ = true;
    bool colors16_ = false;
    bool utf8_ = true;
    bool too_small_ = false;
    std::map<int, short> pairs_;
    std::unordered_map<char32_t, bool> shows_;
    int next_pair_ = 1;
};

Terminal* g_terminal = nullptr;

void write_terminal(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

void open_terminal() {
    if (g_terminal) return;
    if (!isatty(0) || !isatty(1)) throw Error(ErrCode::Unsupported, "standard input/output is not a terminal");
    auto t = std::make_unique<Terminal>();
    g_terminal = t.get();
    set_backend(std::move(t));
    static std::once_flag once;
    std::call_once(once, [] { std::atexit([] { close_terminal(); }); });
    cls();
}

void close_terminal() {
    if (!g_terminal) return;
    g_terminal = nullptr;
    set_backend(nullptr);
    if (g_title_pushed) {
        g_title_pushed = false;
        write_terminal("\033[23;0t");  // the title the terminal had before
    }
}

void set_window_title(std::string_view utf8) {
    if (!g_terminal) return;
    std::string text = g_terminal->terminal_text(utf8);
    // Control characters would end the sequence early.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    std::string seq;
    if (!g_title_pushed) {
        g_title_pushed = true;
        seq += "\033[22;0t";  // keeps the terminal's own title to give back
    }
    seq += "\033]0;" + text + "\007";
    write_terminal(seq);
}

#else

void open_terminal() { throw Error(ErrCode::Unsupported, "built without a terminal library"); }
void close_terminal() {}
void set_window_title(std::string_view) {}

#endif

}  // namespace xb::con
