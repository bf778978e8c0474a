// The real terminal back end (ncurses): screen bytes are shown through the screen code page as
// UTF-8, colours map to the terminal's, keys are decoded into the runtime's codes.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "console_state.h"
#include "xb/codepage.h"
#include "xb/con/console.h"
#include "xb/error.h"

#ifdef XB_HAVE_CURSES
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <clocale>
#include <curses.h>
#include <unistd.h>
#endif

namespace xb::con {

#ifdef XB_HAVE_CURSES
namespace {

// Key codes of our own for xterm sequences that curses has no fixed name for.
enum : int {
    XK_CTRL_PGUP = KEY_MAX + 1,
    XK_CTRL_PGDN,
    XK_CTRL_HOME,
    XK_CTRL_END,
    XK_CTRL_LEFT,
    XK_CTRL_RIGHT,
    XK_CTRL_DEL,
};

// PC colour number (B=1, G=2, R=4) to the curses colour.
const short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

class Terminal : public Backend {
public:
    Terminal() {
        std::setlocale(LC_ALL, "");
        if (!initscr()) throw Error(ErrCode::Unsupported, "cannot open the terminal");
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
        define_key("\033[3;5~", XK_CTRL_DEL);
        // Home and End as the various terminals send them.
        for (const char* seq : {"\033[1~", "\033[7~", "\033[H", "\033OH"}) define_key(seq, KEY_HOME);
        for (const char* seq : {"\033[4~", "\033[8~", "\033[F", "\033OF"}) define_key(seq, KEY_END);
    }
    ~Terminal() override { endwin(); }

    int rows() const override { return LINES; }
    int cols() const override { return COLS; }
    bool is_color() const override { return has_colors(); }
    void beep() override { ::beep(); }

    void present(const Screen& s) override {
        bool all = shown_.rows() != s.rows() || shown_.cols() != s.cols() || blink_ != set_blink();
        if (all) {
            shown_ = Screen(s.rows(), s.cols());
            blink_ = set_blink();
        }
        for (int r = 0; r < std::min(s.rows(), LINES); ++r)
            for (int c = 0; c < std::min(s.cols(), COLS); ++c) {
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
        for (;;) {
            wtimeout(stdscr, timeout_ms);
            wint_t ch = 0;
            int rc = wget_wch(stdscr, &ch);
            if (rc == ERR) return std::nullopt;
            std::optional<int> k = rc == KEY_CODE_YES ? decode_function(int(ch)) : decode_char(ch);
            if (k) return k;
            if (timeout_ms >= 0) return std::nullopt;
        }
    }

private:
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
        wchar_t w[2] = {wchar_t(glyph(cell.ch)), 0};
        if (w[0] < 32) w[0] = L' ';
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
            case XK_CTRL_DEL: return K_CTRL_DEL;
            case KEY_RESIZE: clearok(curscr, TRUE); return std::nullopt;
            default: return std::nullopt;
        }
    }

    Screen shown_{0, 0};
    bool drawn_ = false;
    bool blink_ = true;
    bool colors16_ = false;
    std::map<int, short> pairs_;
    int next_pair_ = 1;
};

bool g_terminal_open = false;

}  // namespace

void open_terminal() {
    if (g_terminal_open) return;
    if (!isatty(0) || !isatty(1)) throw Error(ErrCode::Unsupported, "standard input/output is not a terminal");
    set_backend(std::make_unique<Terminal>());
    g_terminal_open = true;
    static std::once_flag once;
    std::call_once(once, [] { std::atexit([] { close_terminal(); }); });
    cls();
}

void close_terminal() {
    if (!g_terminal_open) return;
    g_terminal_open = false;
    set_backend(nullptr);
}

#else

void open_terminal() { throw Error(ErrCode::Unsupported, "built without a terminal library"); }
void close_terminal() {}

#endif

}  // namespace xb::con
