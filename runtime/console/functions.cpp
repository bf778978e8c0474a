// The console's functions callable by name.
#include <algorithm>
#include <cctype>

#include "xb/con/console.h"
#include "xb/error.h"
#include "xb/function.h"
#include "xb/path.h"

namespace xb::con {

namespace {

int arg_int(const Args& a, size_t i, int def) { return int(a.int_or(i, def)); }

Value SETCOLOR(Args& a) {
    if (a[0].is_text()) return Value(set_color(a[0].text()));
    return Value(set_color());
}

Value SETBLINK(Args& a) {
    if (a[0].is_logical()) return Value(set_blink(a[0].logical()));
    return Value(set_blink());
}

Value ISCOLOR(Args&) { return Value(is_color()); }

Value DEVPOS(Args& a) {
    dev_pos(arg_int(a, 0, row()), arg_int(a, 1, col()));
    return {};
}

Value DEVOUT(Args& a) {
    dev_out(a[0], a.text_or(1, ""));
    return {};
}

Value DEVOUTPICT(Args& a) {
    dev_out_pict(a[0], a.text_or(1, ""), a.text_or(2, ""));
    return {};
}

Value DISPOUT(Args& a) {
    disp_out(a[0], a.text_or(1, ""));
    return {};
}

Value CLS(Args&) {
    cls();
    return {};
}

Value SCROLL(Args& a) {
    scroll(arg_int(a, 0, 0), arg_int(a, 1, 0), arg_int(a, 2, max_row()), arg_int(a, 3, max_col()),
           arg_int(a, 4, 0), arg_int(a, 5, 0));
    return {};
}

Value DISPBOX(Args& a) {
    int t = arg_int(a, 0, 0), l = arg_int(a, 1, 0), b = arg_int(a, 2, max_row()), r = arg_int(a, 3, max_col());
    // DISPBOX(top, left, bottom, right, frame text or 1/2, colour)
    const Value& frame = a[4];
    std::string col = a.text_or(5, "");
    if (frame.is_number())
        disp_box(t, l, b, r, int(frame.num()), col);
    else
        disp_box(t, l, b, r, frame.is_text() ? std::string_view(frame.text()) : std::string_view(B_SINGLE), col);
    return {};
}

Value SAVESCREEN(Args& a) {
    return Value(save_screen(arg_int(a, 0, 0), arg_int(a, 1, 0), arg_int(a, 2, max_row()),
                             arg_int(a, 3, max_col())));
}

Value RESTSCREEN(Args& a) {
    rest_screen(arg_int(a, 0, 0), arg_int(a, 1, 0), arg_int(a, 2, max_row()), arg_int(a, 3, max_col()),
                a.text_or(4, ""));
    return {};
}

Value DISPBEGIN(Args&) {
    disp_begin();
    return {};
}
Value DISPEND(Args&) {
    disp_end();
    return {};
}
Value DISPCOUNT(Args&) { return Value(disp_count()); }
Value ROW(Args&) { return Value(row()); }
Value COL(Args&) { return Value(col()); }
Value SETPOS(Args& a) {
    set_pos(arg_int(a, 0, row()), arg_int(a, 1, col()));
    return {};
}
Value SETCURSOR(Args& a) {
    if (a[0].is_number()) return Value(set_cursor(int(a[0].num())));
    return Value(set_cursor());
}
Value MAXROW(Args&) { return Value(max_row()); }
Value MAXCOL(Args&) { return Value(max_col()); }

Value INKEY(Args& a) {
    if (a[0].is_number()) return Value(inkey(a[0].num()));
    return Value(inkey());
}
Value LASTKEY(Args&) { return Value(last_key()); }
Value NEXTKEY(Args&) { return Value(next_key()); }
Value KEYBOARD_(Args& a) {
    keyboard(a.text_or(0, ""));
    return {};
}
Value KEYPUT(Args& a) {
    if (a[0].is_number()) put_key(int(a[0].num()));
    return {};
}
Value CLEARTYPEAHEAD(Args&) {
    clear_typeahead();
    return {};
}
// TONE(frequency, duration): the terminal's bell.
Value TONE(Args&) {
    tone();
    return {};
}
Value SETKEY(Args& a) {
    int k = arg_int(a, 0, 0);
    if (a.count() >= 2) return set_key(k, a[1]);
    return get_key(k);
}

Value QOUT(Args& a) {
    qout(a.values());
    return {};
}
Value QQOUT(Args& a) {
    qqout(a.values());
    return {};
}
Value EJECT(Args&) {
    eject();
    return {};
}
Value PROW(Args&) { return Value(prow()); }
Value PCOL(Args&) { return Value(pcol()); }
Value SETPRC(Args& a) {
    set_prc(arg_int(a, 0, 0), arg_int(a, 1, 0));
    return {};
}
// SETPRINTFILE(name [, additive]): SET PRINTER TO; no name closes.  Returns the previous name.
Value SETPRINTFILE(Args& a) {
    std::string old = printer_file();
    check_path(a.text_or(0, ""), PathUse::Write, "SETPRINTFILE");
    set_printer_file(a.text_or(0, ""), a.logical_or(1, false));
    return Value(old);
}
Value SETPRINTER(Args& a) {
    if (a[0].is_logical()) return Value(set_printer(a[0].logical()));
    return Value(printer_on());
}
Value SETCONSOLE(Args& a) {
    if (a[0].is_logical()) return Value(set_console(a[0].logical()));
    bool cur = set_console(true);
    set_console(cur);
    return Value(cur);
}
// SETDEVICE("PRINTER" | "SCREEN"): returns the previous device.
Value SETDEVICE(Args& a) {
    bool old = device_is_printer();
    if (a[0].is_text()) {
        std::string d = a[0].text();
        std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        set_device_printer(d.rfind("PRIN", 0) == 0);
    }
    return Value(old ? "PRINTER" : "SCREEN");
}

const Registrar reg{{
    {"SETCOLOR", SETCOLOR, FN_BUILTIN},     {"SETBLINK", SETBLINK, FN_BUILTIN},
    {"ISCOLOR", ISCOLOR, FN_BUILTIN},       {"DEVPOS", DEVPOS, FN_BUILTIN},
    {"DEVOUT", DEVOUT, FN_BUILTIN},         {"DEVOUTPICT", DEVOUTPICT, FN_BUILTIN},
    {"DISPOUT", DISPOUT, FN_BUILTIN},       {"CLS", CLS, FN_BUILTIN},
    {"SCROLL", SCROLL, FN_BUILTIN},         {"DISPBOX", DISPBOX, FN_BUILTIN},
    {"SAVESCREEN", SAVESCREEN, FN_BUILTIN}, {"RESTSCREEN", RESTSCREEN, FN_BUILTIN},
    {"DISPBEGIN", DISPBEGIN, FN_BUILTIN},   {"DISPEND", DISPEND, FN_BUILTIN},
    {"DISPCOUNT", DISPCOUNT, FN_BUILTIN},   {"ROW", ROW, FN_BUILTIN},
    {"COL", COL, FN_BUILTIN},               {"SETPOS", SETPOS, FN_BUILTIN},
    {"SETCURSOR", SETCURSOR, FN_BUILTIN},   {"MAXROW", MAXROW, FN_BUILTIN},
    {"MAXCOL", MAXCOL, FN_BUILTIN},         {"INKEY", INKEY, FN_BUILTIN},
    {"LASTKEY", LASTKEY, FN_BUILTIN},       {"NEXTKEY", NEXTKEY, FN_BUILTIN},
    {"__KEYBOARD", KEYBOARD_, FN_BUILTIN},  {"KEYBOARD", KEYBOARD_, FN_BUILTIN},
    {"HB_KEYPUT", KEYPUT, FN_BUILTIN},      {"CLEARTYPEAHEAD", CLEARTYPEAHEAD, FN_BUILTIN},
    {"SETKEY", SETKEY, FN_BUILTIN},         {"TONE", TONE, FN_BUILTIN},         {"QOUT", QOUT, FN_BUILTIN},
    {"QQOUT", QQOUT, FN_BUILTIN},           {"__EJECT", EJECT, FN_BUILTIN},
    {"EJECT", EJECT, FN_BUILTIN},           {"PROW", PROW, FN_BUILTIN},
    {"PCOL", PCOL, FN_BUILTIN},             {"SETPRC", SETPRC, FN_BUILTIN},
    {"SETPRINTFILE", SETPRINTFILE, FN_BUILTIN}, {"SETPRINTER", SETPRINTER, FN_BUILTIN},
    {"SETCONSOLE", SETCONSOLE, FN_BUILTIN}, {"SETDEVICE", SETDEVICE, FN_BUILTIN},
}};

}  // namespace

}  // namespace xb::con
