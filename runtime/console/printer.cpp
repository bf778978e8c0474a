// Printing by redirection: SET PRINTER TO a file, SET DEVICE TO PRINTER, ? and ?? with SET
// PRINTER ON, EJECT.  Lines end with CR LF and a page with a form feed, as the printers of the
// suite expect.
#include <cerrno>
#include <cstdio>

#include "console_state.h"
#include "xb/con/console.h"
#include "xb/error.h"

namespace xb::con {

namespace {

struct Printer {
    std::FILE* file = nullptr;
    std::string path;
    bool on = false;        // SET PRINTER ON
    bool console = true;    // SET CONSOLE
    bool device = false;    // SET DEVICE TO PRINTER
    int row = 0, col = 0;   // PROW, PCOL
};

Printer& pr() {
    static Printer p;
    return p;
}

void close_file() {
    Printer& p = pr();
    if (p.file) {
        int rc = std::fclose(p.file);
        p.file = nullptr;
        std::string path = std::move(p.path);
        p.path.clear();
        if (rc != 0) throw Error(ErrCode::Close, "print file close error", path).with_os_code(errno);
    }
    p.path.clear();
}

void write(std::string_view bytes) {
    Printer& p = pr();
    if (!p.file) throw Error(ErrCode::Print, "printer not ready", "no print file is set");
    if (bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), p.file) != bytes.size())
        throw Error(ErrCode::Write, "print file write error", p.path).with_os_code(errno);
}

// ? on the screen: to the start of the next row, scrolling at the bottom.
void screen_newline() {
    Screen& sc = screen();
    if (sc.cursor_row >= sc.rows() - 1) {
        scroll(0, 0, sc.rows() - 1, sc.cols() - 1, 1, 0);
        set_pos(sc.rows() - 1, 0);
    } else {
        set_pos(sc.cursor_row + 1, 0);
    }
}

void out_values(std::span<const Value> values) {
    Printer& p = pr();
    for (size_t i = 0; i < values.size(); ++i) {
        std::string t = (i ? " " : "") + display_text(values[i]);
        if (p.console) disp_out(Value(t));
        if (p.on) print_text(t);
    }
}

}  // namespace

void reset_printer() {
    Printer& p = pr();
    if (p.file) std::fclose(p.file);
    p = Printer{};
}

void set_printer_file(const std::string& path, bool additive) {
    close_file();
    Printer& p = pr();
    p.row = p.col = 0;
    if (path.empty()) return;
    std::FILE* f = std::fopen(path.c_str(), additive ? "ab" : "wb");
    if (!f) throw Error(ErrCode::Create, "cannot open the print file", path).with_os_code(errno).with_filename(path);
    p.file = f;
    p.path = path;
}

const std::string& printer_file() { return pr().path; }

bool set_printer(bool on) {
    bool old = pr().on;
    pr().on = on;
    return old;
}
bool printer_on() { return pr().on; }

bool set_console(bool on) {
    bool old = pr().console;
    pr().console = on;
    return old;
}

bool set_device_printer(bool printer) {
    bool old = pr().device;
    pr().device = printer;
    return old;
}
bool device_is_printer() { return pr().device; }

void print_text(std::string_view bytes) {
    write(bytes);
    pr().col += int(bytes.size());
}

void printer_pos(int row, int col) {
    Printer& p = pr();
    if (row < p.row) eject();
    std::string s;
    while (p.row < row) {
        s += "\r\n";
        ++p.row;
        p.col = 0;
    }
    if (col < p.col) {
        s += '\r';
        p.col = 0;
    }
    write(s);
    if (col > p.col) print_text(std::string(size_t(col - p.col), ' '));
}

void qout(std::span<const Value> values) {
    Printer& p = pr();
    if (p.console) screen_newline();
    if (p.on) {
        write("\r\n");
        ++p.row;
        p.col = 0;
    }
    out_values(values);
}

void qqout(std::span<const Value> values) { out_values(values); }

void eject() {
    write("\f");
    pr().row = pr().col = 0;
}

int prow() { return pr().row; }
int pcol() { return pr().col; }
void set_prc(int row, int col) {
    pr().row = row;
    pr().col = col;
}

}  // namespace xb::con
