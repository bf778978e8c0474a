// MK_VIEWER: the common library's viewer of a text file.
//
// The file is read whole (up to kMaxBytes) and split into lines at LF (a CR before it is
// dropped); tabs become blanks to the next multiple of 8; the program's own letter forms ("a`",
// as the run report stores them) are shown as Polish letters, as every screen shows them; every
// other byte is shown as the screen shows it (the screen's code page), so a report in the
// program's coding reads as written.  The file itself is not changed.  Keys: Up/Down a line, PgUp/PgDn a page, Home/Ctrl+PgUp the top, End/Ctrl+PgDn the
// end, Left/Right a column, Ctrl+Left/Ctrl+Right 40 columns, Esc leaves.  The screen, colours
// and cursor are put back on leaving.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "updkit/kolor.h"
#include "updkit/zastepcz.h"
#include "screens.h"
#include "xb/codepage.h"
#include "xb/con/console.h"
#include "xb/function.h"
#include "xb/path.h"
#include "xzovant.h"

namespace suite {

namespace con = xb::con;

namespace {

constexpr std::uintmax_t kMaxBytes = 64u << 20;

std::string expand_tabs(std::string_view line) {
    std::string s;
    s.reserve(line.size());
    for (char c : line) {
        if (c == '\t') {
            do s.push_back(' ');
            while (s.size() % 8 != 0);
        } else {
            s.push_back(c);
        }
    }
    return s;
}

std::vector<std::string> split_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        size_t end = nl == std::string::npos ? bytes.size() : nl;
        size_t len = end - start;
        if (len > 0 && bytes[end - 1] == '\r') --len;
        lines.push_back(xb::cp::backtick_to(expand_tabs(std::string_view(bytes).substr(start, len)),
                                            xb::cp::screen_codepage()));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

// Reads the file; on failure gives the message to show.
bool read_file(std::string_view path, std::string& bytes, std::string& problem) {
    std::string name = patch::trim(path);
    if (name.empty()) {
        problem = "Nie podano nazwy pliku do przegla`dania !";
        return false;
    }
    std::string host = xb::host_path(name);
    FileInMessage f = file_in_message(name);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(host, ec)) {
        problem = "Brak pliku " + f.name + " !" + f.folder_note();
        return false;
    }
    auto size = std::filesystem::file_size(host, ec);
    if (ec) {
        problem = "Nie mox`na odczytac` pliku " + f.name + " !" + f.folder_note();
        return false;
    }
    if (size > kMaxBytes) {
        problem = "Plik " + f.name + " jest zbyt dux`y do przegla`dania !" + f.folder_note();
        return false;
    }
    std::ifstream in(host, std::ios::binary);
    if (!in) {
        problem = "Nie mox`na otworzyc` pliku " + f.name + " !" + f.folder_note();
        return false;
    }
    bytes.assign(size_t(size), '\0');
    in.read(bytes.data(), std::streamsize(size));
    if (in.gcount() != std::streamsize(size)) {
        problem = "Nie mox`na odczytac` pliku " + f.name + " !" + f.folder_note();
        return false;
    }
    return true;
}

}  // namespace

bool view_file(std::string_view path, bool windowed) {
    std::string bytes, problem;
    if (!read_file(path, bytes, problem)) {
        message_window(xb::Value(problem));
        return false;
    }
    const std::vector<std::string> lines = split_lines(bytes);
    const int n = int(lines.size());
    size_t longest = 0;
    for (const auto& l : lines) longest = std::max(longest, l.size());

    ScreenDevice device;
    std::string screen = con::save_screen();
    int cur_row = con::row(), cur_col = con::col();
    int shape = con::set_cursor(0);
    patch::ColorState colours = patch::K_SET_ZESTAW(35);

    // The header row (file and position), the text rectangle and, on the whole screen, the
    // key-help row.
    int head, top, left, bottom, right;
    StatusState status = save_status();
    if (windowed) {
        head = 2, top = 3, left = 1, bottom = 21, right = con::max_col() - 1;
        patch::ROZWIN(2, 2, 0, 22, con::max_col(), "", 35);
        show_status("Strzal`ki,PgUp,PgDn,Home,End-przegla`danie  Esc-wyjs`cie");
    } else {
        head = 0, top = 1, left = 0, bottom = con::max_row() - 1, right = con::max_col();
        show_status("Strzal`ki,PgUp,PgDn,Home,End-przegla`danie  Esc-wyjs`cie");
    }
    const int height = bottom - top + 1, width = right - left + 1;
    const std::string text_colour = patch::K_SET_KOLOR(0, 35, 1);
    const std::string head_colour = patch::K_SET_KOLOR(0, 35, 11);
    const int max_first = std::max(0, n - height);
    const int max_shift = std::max(0, int(longest) - width);

    std::string name = patch::trim(path);
    int first = 0, shift = 0;
    for (;;) {
        con::disp_begin();
        char pos[64];
        std::snprintf(pos, sizeof pos, "  Wiersz %d/%d  Kolumna %d ", n == 0 ? 0 : first + 1, n,
                      shift + 1);
        std::string header = " " + name;
        int room = width - int(std::string_view(pos).size());
        if (int(header.size()) > room) header = header.substr(0, size_t(std::max(room, 0)));
        header.resize(size_t(std::max(room, 0)), ' ');
        header += pos;
        put_at(head, left, header, head_colour);
        for (int r = 0; r < height; ++r) {
            std::string row;
            int i = first + r;
            if (i < n && size_t(shift) < lines[size_t(i)].size())
                row = lines[size_t(i)].substr(size_t(shift), size_t(width));
            row.resize(size_t(width), ' ');
            put_at(top + r, left, row, text_colour);
        }
        con::disp_end();

        int k = con::inkey(0);
        if (k == con::K_ESC) break;
        switch (k) {
            case con::K_UP: --first; break;
            case con::K_DOWN: ++first; break;
            case con::K_PGUP: first -= height; break;
            case con::K_PGDN: first += height; break;
            case con::K_HOME:
            case con::K_CTRL_PGUP: first = 0, shift = 0; break;
            case con::K_END:
            case con::K_CTRL_PGDN: first = max_first; break;
            case con::K_LEFT: --shift; break;
            case con::K_RIGHT: ++shift; break;
            case con::K_CTRL_LEFT: shift -= 40; break;
            case con::K_CTRL_RIGHT: shift += 40; break;
            default: break;
        }
        first = std::clamp(first, 0, max_first);
        shift = std::clamp(shift, 0, max_shift);
    }

    restore_status(status);
    con::rest_screen(0, 0, con::max_row(), con::max_col(), screen);
    patch::K_SET_ZESTAW(colours);
    con::set_pos(cur_row, cur_col);
    con::set_cursor(shape);
    return true;
}

namespace {

// MK_VIEWER(file, lWindow) -> true when the file was shown
xb::Value MK_VIEWER(xb::Args& a) { return xb::Value(view_file(a[0].as_text(), a[1].as_logical(false))); }

const xb::Registrar reg{{{"MK_VIEWER", MK_VIEWER}}};

}  // namespace
}  // namespace suite
