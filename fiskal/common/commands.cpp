// Device commands shared by the driver libraries, and the reader of the last-receipt file.
//
// Last-receipt file: written by the communication program for command "7" into the program
// folder under the name the command line gives (the process name from its third character and
// "n.df3"; in test mode the sample "DW_LSTNR.df3", which stays):
//
//   bytes    content
//   1-17     "#Ostatni paragon#" (compared exactly)
//   18-20    skipped (a line break and the quote that opens the number)
//   21-      the receipt number up to the next quote; blanks around it are dropped and its
//            leading numeric part is taken (no digits: 0)
//
// Only the first 100 bytes are read, so a closing quote beyond them counts as missing.  Every
// failure records error 1003 (the file name, and the file error or the reason), leaves nLast 0,
// shows why and gives -2.
#include "commands.h"

#include "api.h"
#include "fiscal.h"
#include "xb/files.h"
#include "xb/stdfn.h"

namespace fiskal::command {
namespace {

const char kMarker[] = "#Ostatni paragon#";

void record(const std::string& details) {
    xb::Args a{xb::Value(1003), xb::Value(details)};
    WDERRZAPIS(a);
}

// Error 1003 with the text of the last file error of `name`.
void record_file_error(const std::string& name) {
    xb::Args d{xb::Value(name), xb::Value(xb::f_error())};
    record(DOSERROPIS(d).as_text());
}

void show_failure(const char* first) {
    fiskal::suite(
        "KOM3",
        {xb::Value::array({xb::Value(first), xb::Value("Ostatni numer nie zostal` odczytany !")}),
         xb::Value(0), xb::Value(0), xb::Value(3)});
}

}  // namespace

std::string line(const std::string& code, const std::string& appended) {
    xb::Args a{xb::Value(code)};
    return WD_GETPROG(a).as_text() + appended;
}

bool run_line(const Family& f, const std::string& line) {
    xb::Args a{xb::Value(line)};
    if (f.elzab) a = xb::Args{xb::Value(line), {}, {}, {}, {}, f.variant};
    return WD_RUNLINK(a).as_logical();
}

std::string number_text(const xb::Value& v) {
    return xb::alltrim(xb::str(v.is_number() ? v : xb::Value(0)));
}

xb::Value last_receipt(xb::Args& a, const Family& f) {
    std::string folder = std::string("fisk\\") + (f.elzab && is_mer30(f.variant) ? "MERA30\\" : "");
    std::string name = xb::substr(fiskal::suite("NAZWA_PROCESU").as_text(), 3) + "n.df3";
    a.set_ref(0, xb::Value(0));
    bool test = test_mode();
    bool ok = true;
    if (test) {
        std::vector<std::string> lines;
        if (f.elzab) lines.push_back("Drukarka ELZAB FP-600/Omega");
        lines.push_back("Wersja testowa bez uruchomienia drukarki fiskalnej");
        lines.push_back("Odczytanie ostatniego numeru paragonu");
        test_mode_message(lines, false);
        name = "DW_LSTNR.df3";
    } else {
        ok = run(f, "7", " " + name);
    }

    std::string buffer(100, ' ');
    if (ok) {
        int h = xb::f_open(folder + name, xb::FO_READ | xb::FO_SHARED);
        if (h < 0) {
            ok = false;
            record_file_error(name);
        } else {
            xb::f_seek(h, 0, xb::FS_SET);
            std::string data = xb::f_read(h, 100);
            if (xb::f_error() != 0) {
                ok = false;
                record_file_error(name);
            }
            buffer.replace(0, data.size(), data);
            if (!xb::f_close(h)) {
                record(name + " - " +
                       cp852("Błąd zamknięcia pliku pomocniczego z danymi z drukarki"));
                show_failure("Bl`a`d odczytu pliku z informacja` z drukarki.");
                return xb::Value(-2);  // the file stays
            }
            if (!test) xb::f_erase("FISK\\" + folder.substr(5) + name);
        }
    }
    if (!ok) {
        show_failure("Bl`a`d odczytu pliku z informacja` z drukarki.");
        return xb::Value(-2);
    }

    bool format_ok = buffer.compare(0, 17, kMarker) == 0;
    if (format_ok) {
        std::string taken = buffer.substr(20);
        size_t quote = taken.find('"');
        if (quote == std::string::npos) {
            format_ok = false;
        } else {
            std::string number = xb::alltrim(taken.substr(0, quote));
            if (!number.empty()) a.set_ref(0, xb::val(number));
        }
    }
    if (!test && xb::file_exists(folder + name)) xb::f_erase(folder + name);
    if (!format_ok) {
        record(name + " - " + cp852("Błędny format danych"));
        show_failure("Bl`e`dny format pliku z informacja` z drukarki.");
        return xb::Value(-2);
    }
    return xb::Value(0);
}

}  // namespace fiskal::command
