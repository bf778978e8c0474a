// The print layer of the common library (see print.h).
#include "print.h"

#include <string>

#include "lists.h"
#include "updkit/kolor.h"
#include "updkit/zastepcz.h"
#include "screens.h"
#include "xb/con/console.h"
#include "xb/con/get.h"
#include "xb/error.h"
#include "xb/files.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xzovant.h"

namespace suite {

namespace con = xb::con;

namespace {

struct PrintState {
    int device = 0;    // 1 screen, 2 file
    std::string file;  // DOS-style name
    bool open = false;
    bool preview = false;  // the file is a work file shown and erased at the close
};

PrintState& st() {
    static PrintState s;
    return s;
}

double num_var(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_number() ? v->num() : 0;
}

// Writes a line (or, with `same_line`, text on the current line) to the print file only.
void to_printer(const std::string& text, bool same_line) {
    bool printer = con::set_printer(true);
    bool console = con::set_console(false);
    xb::Value v(text);
    if (same_line)
        con::qqout({&v, 1});
    else
        con::qout({&v, 1});
    con::set_console(console);
    con::set_printer(printer);
}

// Esc while printing asks whether to break the printout.
void check_break() {
    if (con::next_key() != con::K_ESC) return;
    con::inkey();
    ScreenDevice device;
    if (patch::DECYZJA(false, "Czy przerwac` drukowanie?")) throw PrintBreak();
}

// The file name of the file device: a small window with an input line; "" when left with Esc.
std::string ask_file_name() {
    ScreenDevice device;
    patch::ColorState colours = patch::K_SET_ZESTAW(38);
    std::string ekr = patch::ROZWIN(-2, 10, 10, 14, 69, "Wydruk do pliku", 38);
    put_at(12, 12, patch::display_text("Nazwa pliku:"));
    std::string name = "WYDRUK.TXT";
    name.resize(40, ' ');
    xb::Value cell(name);
    auto g = std::make_shared<con::Get>(
        12, 25, "plik", [&] { return cell; }, [&](const xb::Value& v) { cell = v; }, "@S40");
    con::GetList gl{g};
    int shape = con::set_cursor(1);
    con::read_modal(gl);
    con::set_cursor(shape);
    patch::ZWIN(ekr);
    patch::K_SET_ZESTAW(colours);
    if (con::last_key() == con::K_ESC) return {};
    return patch::trim(cell.as_text());
}

// ---- the registered forms ---------------------------------------------------------------------

// DEV(): a new printout: no device yet, line counter dev_ll 0, page dev_ss 1.
xb::Value DEV(xb::Args&) {
    st() = PrintState{};
    xb::declare_public("dev_ll", xb::Value(0));
    xb::declare_public("dev_ss", xb::Value(1));
    xb::set_var("dev_ll", xb::Value(0));
    xb::set_var("dev_ss", xb::Value(1));
    return {};
}

// WYB_URZ(): the device; sets the caller's urzadzenie (0 when none was chosen) and returns it.
xb::Value WYB_URZ(xb::Args&) {
    int choice = menu({" Ekran (podgla`d) ", " Plik "}, 0, 0, 1, {}, " Wydruk na: ");
    int device = 0;
    std::string file;
    if (choice == 1) {
        device = 1;
        file = process_name() + ".PRN";
    } else if (choice == 2) {
        file = ask_file_name();
        if (!file.empty()) device = 2;
    }
    st().device = device;
    st().file = file;
    st().preview = device == 1;
    xb::set_var("urzadzenie", xb::Value(device));
    return xb::Value(device);
}

// DEV_OPEN(): opens the chosen device; false (with a message) when the file cannot be made.
xb::Value DEV_OPEN(xb::Args&) {
    PrintState& s = st();
    if (s.device == 0 || s.file.empty()) return xb::Value(false);
    try {
        con::set_printer_file(xb::host_path(s.file));
    } catch (const xb::Error&) {
        message_window(xb::Value::array(
            {xb::Value("Nie mox`na utworzyc` pliku wydruku:"), xb::Value(s.file)}));
        s.device = 0;
        xb::set_var("urzadzenie", xb::Value(0));
        return xb::Value(false);
    }
    s.open = true;
    xb::set_var("dev_ll", xb::Value(0));
    return xb::Value(true);
}

// DEV_LINIA(text): one line; at the top of a page the caller's title routine comes first.
xb::Value DEV_LINIA(xb::Args& a) {
    if (!st().open) return xb::Value(false);
    check_break();
    if (num_var("dev_ll") == 0) {
        const xb::Value* t = xb::find_var("tytul_proc");
        if (t && t->is_text() && !patch::trim(t->text()).empty()) xb::call(patch::trim(t->text()));
    }
    to_printer(a[0].is_text() ? a[0].text() : con::display_text(a[0]), false);
    xb::set_var("dev_ll", xb::Value(num_var("dev_ll") + 1, 0));
    return xb::Value(true);
}

// DEV_EJECT(): ends the page; the next line begins the next one.
xb::Value DEV_EJECT(xb::Args&) {
    if (!st().open) return xb::Value(false);
    con::eject();
    xb::set_var("dev_ll", xb::Value(0));
    xb::set_var("dev_ss", xb::Value(num_var("dev_ss") + 1, 0));
    return xb::Value(true);
}

// DEV_CLOSE(): ends the printout; the screen device shows it in the viewer and erases it.
xb::Value DEV_CLOSE(xb::Args&) {
    PrintState& s = st();
    if (!s.open) return xb::Value(false);
    s.open = false;
    bool ok = true;
    try {
        con::print_text("\r\n");
        con::set_printer_file("");
    } catch (const xb::Error&) {
        ok = false;
        message_window(
            xb::Value::array({xb::Value("Bl`a`d zapisu pliku wydruku:"), xb::Value(s.file)}));
    }
    if (s.preview) {
        if (ok) view_file(s.file, false);
        xb::f_erase(s.file);
    }
    return xb::Value(ok);
}

// _PRNN(text): a fixed text prepared for the printer: its "a`"-style letters in the data's
// coding, the coding every printed line is in.
xb::Value _PRNN(xb::Args& a) {
    if (!a[0].is_text()) return a[0];
    return xb::Value(xb::cp::backtick_to(a[0].text(), coding(data_coding_number())));
}

const xb::Registrar reg{{
    {"DEV", DEV},
    {"WYB_URZ", WYB_URZ},
    {"DEV_OPEN", DEV_OPEN},
    {"DEV_LINIA", DEV_LINIA},
    {"DEV_EJECT", DEV_EJECT},
    {"DEV_CLOSE", DEV_CLOSE},
    {"_PRNN", _PRNN},
}};

}  // namespace

const std::string& print_file() {
    return st().file;
}

}  // namespace suite
