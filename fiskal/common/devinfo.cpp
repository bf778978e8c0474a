// The device information reader (WD_DRPARAM, CW_DRPARAM).
//
// Device information file: written by the communication program for command "3" into the
// program folder (FISK, FISK\MERA30 for the variant "MER30") under the name the command line
// gives, the process name from its third character and "i.df3"; in test mode the sample
// "DW_PARDR.df3" is read and stays.  Only its first 500 bytes are read.
//
//   bytes   content
//   1-23    "#Informacja z drukarki#" (compared exactly)
//   24-26   CR LF and the quote that opens field 1 (not tested)
//   27-     24 fields: 1 to 23 each end at the next `","`, field 24 at the next `"`
//
//   field  parameter                 stored
//   1, 2   data_czas                 "hh:mm  dd <tab_mies[month]> yyyy" from the date
//                                    dd-mm-yyyy and the time hh:mm (trimmed lengths 10 and 5;
//                                    otherwise the marker); hour 0-24, minute 0-60, day 1-31,
//                                    month 1-12, year 1000-9999, the day not tested against
//                                    the month
//   3, 4   ver_dr, ver_lib           trimmed; blank or empty: the marker
//   5, 6   zas_odz, zas_nie          the leading number / 100 in 6 characters with 2 decimals
//   7, 8   tryb, zmiana              as sent
//   9-15   sA .. sG                  WD_STAWKA of the field; empty: "NIM"
//   16     par_open                  as sent (the library: "1" otwarty, "0" zamknie`ty)
//   17     lastNr                    as sent
//   18-20  max_zmian, maxPlu, maxNazwa   as sent; empty: "NIM"
//   21     znaki                     as sent; empty: what WD_CHAR gives (-3 in the build
//                                    without a family; CW_DRPARAM: the Elzab set)
//   22-24  cpaper, ilKasjer, maxKasjer   as sent; empty: "NIM"
//
// Where the table gives no other value, an empty field gives the marker ("___NIM___", in the
// Elzab driver "───NIM───").  Parameters the reading did not reach keep their values from
// before the file was read (the marker, "NIM" for sA .. sG, par_open and the limits).
//
// Decisions:
// - Every field, the date and the time included, is stepped over by its full length, so blanks
//   around the date or the time no longer shift the later fields; the date and the time are
//   read from their trimmed text.
// - The file handle is closed whatever became of the file (also when it vanished meanwhile).
#include "devinfo.h"

#include "api.h"
#include "fiscal.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"

namespace fiskal {
namespace {

constexpr size_t kBuffer = 500;
const char kHeader[] = "#Informacja z drukarki#";

// Parameter positions (0-based) of the outputs.
enum Param : size_t {
    kDataCzas = 0,
    kVerDr,
    kVerLib,
    kZasOdz,
    kZasNie,
    kTryb,
    kZmiana,
    kSA,
    kSG = kSA + 6,
    kParOpen,
    kLastNr,
    kMaxZmian,
    kMaxPlu,
    kMaxNazwa,
    kZnaki,
    kCpaper,
    kIlKasjer,
    kMaxKasjer,
    kVariant
};

xb::Value call(xb::NativeFn fn, std::initializer_list<xb::Value> args) {
    xb::Args a(args);
    return fn(a);
}

std::string hundredths(const std::string& field) {
    double v = xb::val(field).num();
    return xb::str(xb::Value::number(v / 100, 2), 6, 2);
}

std::string month_name(int month, int year) {
    const xb::Value* tab = xb::find_var("tab_mies");
    if (tab && tab->is_array() && tab->arr()->items.size() >= size_t(month))
        return tab->arr()->items[size_t(month) - 1].as_text();
    return xb::cmonth(xb::ymd_to_jd(year, month, 1));
}

int number_at(const std::string& s, size_t pos, size_t len) {
    return int(xb::val(s.substr(pos, len)).num());
}

class Reader {
  public:
    Reader(xb::Args& a, const DeviceInfoStyle& s) : a_(a), s_(s) {}

    xb::Value run();

  private:
    void set(size_t param, const xb::Value& v) { a_.set_ref(param, v); }
    void set(size_t param, const std::string& v) { a_.set_ref(param, xb::Value(v)); }
    // Stores field f (3 to 24) by the rule of its parameter.
    void store(int f, const std::string& field);
    // Fields 1 and 2 (the error text set when the date or the time is out of range).
    void store_date_time(const std::string& date, const std::string& time);
    void record(const std::string& details) {
        call(WDERRZAPIS, {xb::Value(1003), xb::Value(details)});
    }
    void record_file_error() {
        record(call(DOSERROPIS, {xb::Value(file_), xb::Value(xb::f_error())}).as_text());
    }

    xb::Args& a_;
    const DeviceInfoStyle& s_;
    std::string file_;
    std::string error_;
};

void Reader::store(int f, const std::string& field) {
    size_t p = size_t(f - 2);
    bool empty = field.empty();
    switch (f) {
        case 3:
        case 4: {
            std::string trimmed = xb::alltrim(field);
            set(p, trimmed.empty() ? s_.nim : trimmed);
            break;
        }
        case 5:
        case 6:
            set(p, empty ? s_.nim : hundredths(field));
            break;
        case 16:
            if (empty)
                set(p, s_.nim);
            else if (s_.translate_receipt_state && field == "1")
                set(p, std::string("otwarty"));
            else if (s_.translate_receipt_state && field == "0")
                set(p, std::string("zamknie`ty"));
            else
                set(p, field);
            break;
        case 21:
            set(p, empty ? s_.charset() : xb::Value(field));
            break;
        default:
            if (f >= 9 && f <= 15)
                set(p, empty ? xb::Value("NIM") : call(WD_STAWKA, {xb::Value(field)}));
            else if (f == 7 || f == 8 || f == 17)
                set(p, empty ? s_.nim : field);
            else
                set(p, empty ? std::string("NIM") : field);
    }
}

void Reader::store_date_time(const std::string& date_field, const std::string& time_field) {
    std::string date = xb::alltrim(date_field), time = xb::alltrim(time_field);
    int day = 0, month = 0, year = 0, hour = -1, minute = -1;
    if (date.size() == 10) {
        day = number_at(date, 0, 2);
        month = number_at(date, 3, 2);
        year = number_at(date, 6, 4);
    }
    if (time.size() == 5) {
        hour = number_at(time, 0, 2);
        minute = number_at(time, 3, 2);
    }
    if (hour == -1 || minute == -1) {
        set(kDataCzas, s_.nim);
    } else if (hour < 0 || hour > 24 || minute < 0 || minute > 60) {
        error_ = cp852("Błędna wartość czasu");
    } else if (year == 0 || month == 0 || day == 0) {
        set(kDataCzas, s_.nim);
    } else if (year < 1000 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
        error_ = cp852("Błędna wartość daty");
    } else {
        set(kDataCzas, xb::strzero(xb::Value(hour), 2) + ":" + xb::strzero(xb::Value(minute), 2) +
                           "  " + xb::str(xb::Value(day), 2) + " " + month_name(month, year) + " " +
                           xb::str(xb::Value(year), 4));
    }
}

xb::Value Reader::run() {
    // 1. Name, outputs before the file is read, the variant.
    file_ = xb::substr(fiskal::suite("NAZWA_PROCESU").as_text(), 3) + "i.df3";
    for (size_t p = kDataCzas; p <= kMaxKasjer; ++p) {
        bool nim = p <= kZmiana || p == kLastNr || p == kZnaki;
        set(p, nim ? s_.nim : std::string("NIM"));
    }
    xb::Value variant = a_[kVariant];
    if (s_.normalise_variant && !is_mer30(variant)) {
        variant = xb::Value("");
        set(kVariant, variant);
    }
    // 2. The run, or the sample file in test mode.
    bool test = test_mode();
    bool link_ok = true;
    if (test) {
        file_ = "DW_PARDR.df3";
        std::vector<std::string> lines = s_.test_lines;
        lines.push_back("Plik z danymi: " + file_);
        test_mode_message(lines, true, 5);
    } else {
        xb::Value line(call(WD_GETPROG, {xb::Value("3")}).as_text() + " " + file_);
        link_ok = call(WD_RUNLINK, {line, {}, {}, {}, {}, variant}).as_logical();
    }
    // 3, 4. The path; a failed run has been reported by the runner.
    std::string path = std::string("FISK\\") + (is_mer30(variant) ? "MERA30\\" : "") + file_;
    if (!link_ok) return xb::Value(-2);
    // 5, 6. Open and read.
    int h = xb::f_open(path, xb::FO_READ | xb::FO_SHARED);
    if (h < 0) {
        record_file_error();
        return xb::Value(-2);
    }
    std::string data = xb::f_read(h, kBuffer);
    if (xb::f_error() != 0) {
        record_file_error();
        if (xb::f_close(h) && !test) xb::f_erase(path);
        return xb::Value(-2);
    }
    std::string buffer = data + std::string(kBuffer - data.size(), ' ');
    // 7, 8, 9. The header and the fields.
    if (buffer.compare(0, 23, kHeader) != 0) {
        error_ = cp852("Błędny format danych");
    } else {
        size_t pos = 26;
        std::string date;
        for (int f = 1; f <= 24 && error_.empty(); ++f) {
            size_t end = buffer.find(f < 24 ? "\",\"" : "\"", pos);
            if (end == std::string::npos) {
                error_ = cp852("Błędny format danych");
                break;
            }
            std::string field = buffer.substr(pos, end - pos);
            pos = end + 3;
            if (f == 1)
                date = field;
            else if (f == 2)
                store_date_time(date, field);
            else
                store(f, field);
        }
    }
    // 10. Close; delete outside test mode.
    if (!xb::f_close(h)) {
        if (error_.empty())
            error_ = cp852("Błąd zamknięcia pliku pomocniczego z danymi z drukarki");
    } else if (!test) {
        xb::f_erase(path);
    }
    // 11, 12.
    if (!error_.empty()) {
        record(file_ + " - " + error_);
        return xb::Value(-2);
    }
    return xb::Value(0);
}

}  // namespace

xb::Value read_device_info(xb::Args& a, const DeviceInfoStyle& style) {
    return Reader(a, style).run();
}

}  // namespace fiskal
