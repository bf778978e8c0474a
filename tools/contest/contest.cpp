// contest: a small screen on the real terminal, driven by the console test under tmux.
// It draws a framed window, reads a name in an upper-case field, shows what was typed, then
// shows the code of every key until F10.  The bottom row holds a status line, so that a test sees
// whether the whole screen is shown.
#include <cstdio>
#include <string>

#include "xb/codepage.h"
#include "xb/con/console.h"
#include "xb/con/get.h"
#include "xb/error.h"
#include "xb/memvar.h"

int main() {
    using namespace xb::con;
    try {
        open_terminal();
    } catch (const xb::Error& e) {
        std::fprintf(stderr, "contest: %s\n", e.what());
        return 1;
    }
    set_color("W+/B,N/W,,,W/B");
    cls();
    disp_box(1, 2, 6, 40, B_DOUBLE);
    say(2, 4, "Test konsoli");
    say(3, 4, "Nazwisko:");
    say(4, 4, xb::cp::from_utf8("Zażółć gęślą jaźń", xb::cp::screen_codepage()));
    say(max_row(), 0, "Stopka: F10-koniec");
    say(max_row(), max_col() - 4, "[KR]");
    xb::Frame frame;
    xb::declare_private("nazwisko", std::string(15, ' '));
    GetList gl{Get::on_var(3, 14, "nazwisko", "@!")};
    set_cursor(1);
    read_modal(gl);
    std::string name = xb::get_var("nazwisko").text();
    name.erase(name.find_last_not_of(' ') + 1);
    say(5, 4, "Wpisano: [" + name + "] klawisz " + std::to_string(last_key()));
    for (;;) {
        int k = inkey(0);
        say(8, 4, "Klawisz: " + std::to_string(k) + "     ");
        if (k == K_F10) break;
    }
    close_terminal();
    return 0;
}
