// Error texts and error logs of the fiscal-printer library.
//
// Library error codes 1000..1008 and the file-error codes of the runtime have Polish texts
// (held in code page 852, as users and logs know them, misspellings included); an error line is
// "#code:text;details".  The error log of a device type (ERRORZOV.<family extension>, see
// fiskwind_urz.cpp) is a plain text file in the program folder; each entry is
//
//     CR LF "==> " day month-name year ", " hh:mm:ss ", " operator CR LF TAB   (when dated)
//     the text, or the first line of an error file without its line end
//
// and a log that has passed 500000 bytes is started anew before the next entry (one of exactly
// 500000 bytes grows).  Several programs may append at once, on this machine or on others over a
// file share: each entry is made whole in memory and appended by xb::f_append, under the log's
// append lock (a record lock a share honours between machines) at the log's end as it is then,
// by a handle that holds the log's shared lock; the log is started anew only under its
// exclusive lock, so no entry is cut, mixed with another or lost to another program's start of
// the log (an entry written before the start goes with the old log's content, as the start
// asks).  An entry that does not fit (a full disk, a file-size limit) is cut away again, so that
// nothing of it stays and the next entry follows the one before it; it is reported as an entry
// that could not be written.  Every appended text also goes to the family's error parser, so
// the driver error array holds the last error in driver and direct mode alike, and it goes there
// before the log is opened: a failed run's error is in the array also when the log cannot be
// written.
//
// An error file that a run finds before it starts (left by a run whose caller was stopped) is
// logged as an earlier run's: the dated header, "Bl`a`d wczes`niejszego uruchomienia: " and the
// file's first line.  That entry does not go to the error parser: the driver error array keeps
// the errors of the runs this process judged.
//
// Decisions:
// - Whatever keeps an entry out of the log (the log cannot be opened, started anew or written)
//   is told by the log-access message with a third line that names the log and the system's
//   reason ("Wpis bl`e`du nie zostal` zapisany w pliku FISK\ERRORZOV.DF3 (File too large)."); a
//   read error of an error file names that file.  The caller goes on as before.
// - A log that exists but cannot be opened (read-only, or held by another program for longer
//   than about a second) is kept: the log-access message is shown and nothing is written,
//   instead of creating it anew (which would have emptied it).  Only a log that does not exist
//   is created, by an open that never empties a file.
// - While other programs keep appending to a log past the limit for longer than about a second,
//   the entry is appended to it as it is; a later entry starts it anew.
// - The first line of an error file ends at its first CR LF also when the two bytes fall into
//   two 50-byte blocks of the copy.
// - DOSERROPIS gives the code's text alone; the callers place it in a message line or in the
//   details of an error line.
// - Code 1008 is the library's own for a run given up while another station held the program
//   folder (the runner); like every library code it lies above the devices' codes, so it never
//   passes for a device error (the receipt writer's continue-printing question among others).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/fiscal.h"
#include "fiskwind.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"

namespace fiskal::win {
namespace {

constexpr long long kLogLimit = 500000;
// The mark of an entry that a run found before it started, left by an earlier run.
constexpr const char* kEarlierRun = "Bl`a`d wczes`niejszego uruchomienia: ";

struct CodeText {
    int code;
    const char* text;  // UTF-8 here; held in code page 852
};

constexpr CodeText kLibraryErrors[] = {
    {1000, "Błędny format opisów błędów"},
    {1001, "Błąd odczytu/zapisu pliku z opisem błędu"},
    {1002, "Błąd zapisu wejściowego pliku pomocniczego"},
    {1003, "Błąd odczytu wyjściowego pliku pomocniczego"},
    {1004, "Błąd zapisu pozycji paragonu do pliku pomocniczego"},
    {1005, "Brak programu komunikacyjnego"},
    {1006, "Niedozwolony znak w danej"},
};
// The texts of codes 1007 and 1008 are stored in the letter-and-backtick form.
constexpr const char* kWrongDevice = "Bl`e`dne urza`dzenie";
constexpr const char* kFolderInUseText = "Katalog urza`dzenia ux`ywany przez inne stanowisko";

constexpr CodeText kFileErrors[] = {
    {0, "Pomyślnie"},
    {2, "Nie znaleziono zbioru"},
    {3, "Nie znaleziono scieżki"},
    {4, "Za dużo otwartych zbiorów"},
    {5, "Brak praw dostępu"},
    {6, "Niewłaściwy deskryptor"},
    {8, "Brak pamięci"},
    {15, "Niewłaściwy napęd dysku"},
    {19, "Próba zapisu na dysk z ochroną przed zapisem"},
    {21, "Napęd nie gotowy"},
    {23, "Błąd CRC"},
    {29, "Nieudany zapis"},
    {30, "Nieudany odczyt"},
    {32, "Naruszenie trybu dzielonego"},
    {33, "Naruszenie blokady"},
};

template <size_t N>
const CodeText* find_code(const CodeText (&table)[N], const xb::Value& code) {
    if (!code.is_number()) return nullptr;
    for (const auto& row : table)
        if (code.num() == row.code) return &row;
    return nullptr;
}

// The system's reason of the last file error: the text of the errno value the failing call
// left when it is the one the runtime reported (callers clear errno before the call), else the
// text of the runtime's file-error code.
std::string failure_reason() {
    const int sys = errno;
    const int dos = xb::f_error();
    if (sys != 0 && xb::dos_error(sys) == dos) return std::strerror(sys);
    return file_error_text(xb::Value(dos));
}

// The log-access message: the library text of 1001, the text of the last file error, and what
// was not done to which file with the system's reason ("Wpis bl`e`du nie zostal` zapisany w
// pliku FISK\ERRORZOV.DF3 (File too large).").
void log_access_message(const std::string& what) {
    const std::string reason = failure_reason();
    xb::Value lines = xb::Value::array(
        {xb::Value("Bl`a`d: #1001:" + library_error_text(xb::Value(1001)) + ","),
         xb::Value(file_error_text(xb::Value(xb::f_error()))), xb::Value(what + " (" + reason + ").")});
    fiskal::suite("KOM3", {lines, xb::Value(0), xb::Value(0), xb::Value(3)});
}
void log_not_written(const std::string& log) {
    log_access_message("Wpis bl`e`du nie zostal` zapisany w pliku " + log);
}

std::string entry_header() {
    int32_t today = xb::today_jd();
    int y, m, d;
    xb::jd_to_ymd(today, y, m, d);
    const xb::Value* op = xb::find_var("qyroperator");
    return "\r\n==> " + xb::str(xb::Value::number(d, 0, 3)) + " " + xb::cmonth(today) + " " +
           std::to_string(y) + ", " + xb::time_text() + ", " +
           xb::alltrim(op ? op->as_text() : "") + "\r\n\t";
}

// The first line of a file (up to its first CR LF), read in blocks of 50 bytes; false in `ok`
// after a read error (shown).
std::string first_line(int source, const std::string& name, bool& ok) {
    std::string copied, carry;
    for (;;) {
        errno = 0;
        std::string block = xb::f_read(source, 50);
        bool last = block.size() < 50;
        if (xb::f_error() != 0) {
            log_access_message("Nie odczytano pliku " + name);
            ok = false;
        }
        std::string part = carry + block;
        carry.clear();
        bool line_end = false;
        if (size_t eol = part.find("\r\n"); eol != std::string::npos) {
            part.resize(eol);
            line_end = true;
        } else if (!last && !part.empty() && part.back() == '\r') {
            carry.push_back('\r');  // may begin a CR LF that the next block completes
            part.pop_back();
        }
        copied += part;
        if (line_end || last) break;
    }
    return copied;
}

// The log opened for appending under the lock `sharing`; one that another program holds now
// (one starting it anew among them) is tried again for about a second.  -1 when it cannot be had.
int open_log(const std::string& log, int sharing) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        errno = 0;
        int h = xb::f_open_append(log, sharing);
        if (h >= 0 || (xb::f_error() != 32 && xb::f_error() != 33)) return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// The log past the limit started anew: emptied under its exclusive lock, which no program takes
// while another has the log open to append (each appends under the shared one), and only when
// it is still past the limit then (another program may have started it anew in between).  While
// other programs keep it busy for longer than a moment, the entry is appended to the log as it
// is, which is started anew before a later entry.  The handle to write the entry to, or -1 after
// the log-access message.
int restart_log(const std::string& log) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        errno = 0;
        int h = xb::f_open_append(log, xb::FO_EXCLUSIVE);
        if (h >= 0) {
            errno = 0;
            if (xb::f_seek(h, 0, xb::FS_END) > kLogLimit && !xb::f_truncate(h, 0)) {
                log_not_written(log);
                xb::f_close(h);
                return -1;
            }
            return h;
        }
        if (xb::f_error() != 32 && xb::f_error() != 33) {
            log_not_written(log);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int h = open_log(log, xb::FO_SHARED);
    if (h < 0) log_not_written(log);
    return h;
}

// Appends one entry to a log: the log is opened (and started anew past the limit) first, then
// the entry goes in whole, at once, at the log's end under its append lock, so that the entries
// of programs writing at once never mix; one that does not fit leaves nothing of itself.  An
// entry that could not be written is told, naming the log and the reason.  False after an error
// that was shown.
bool append_entry(const std::string& log, const std::string& entry) {
    int h = open_log(log, xb::FO_SHARED);
    if (h < 0) {
        log_not_written(log);
        return false;
    }
    errno = 0;
    if (xb::f_seek(h, 0, xb::FS_END) > kLogLimit) {
        errno = 0;
        if (!xb::f_close(h)) {
            log_not_written(log);
            return false;
        }
        if ((h = restart_log(log)) < 0) return false;
    }
    bool ok = true;
    errno = 0;
    if (xb::f_append(h, entry) < (long long)entry.size()) {
        log_not_written(log);
        ok = false;
    }
    xb::f_close(h);
    return ok;
}

// The first line of an error file; false in `opened` when it cannot be opened (the line is then
// ""), false in `ok` after a read error (shown).
std::string error_file_line(const std::string& path, bool& opened, bool& ok) {
    int source = xb::f_open(path, xb::FO_READ | xb::FO_SHARED);
    opened = source >= 0;
    if (!opened) return "";
    std::string line = first_line(source, path, ok);
    xb::f_close(source);
    return line;
}

}  // namespace

bool is_library_error(const xb::Value& code) {
    return find_code(kLibraryErrors, code) ||
           (code.is_number() && (code.num() == 1007 || code.num() == kFolderInUse));
}

std::string library_error_text(const xb::Value& code) {
    if (const CodeText* row = find_code(kLibraryErrors, code)) return cp852(row->text);
    if (code.is_number() && code.num() == 1007) return kWrongDevice;
    if (code.is_number() && code.num() == kFolderInUse) return kFolderInUseText;
    return cp852("Inny Błąd");
}

std::string file_error_text(const xb::Value& code) {
    if (const CodeText* row = find_code(kFileErrors, code)) return cp852(row->text);
    return cp852("Inny błąd");
}

std::string error_line(const xb::Value& code, const xb::Value& details) {
    std::string number = code.is_number() ? xb::alltrim(xb::str(code, 4)) : "";
    return "#" + number + ":" + library_error_text(code) + ";" + xb::alltrim(details.as_text());
}

bool append_to_log(const std::string& text_or_file, const std::string& log, bool from_file,
                   bool dated, const std::string& device_code) {
    bool opened = true, ok = true;
    const std::string text = from_file ? error_file_line(text_or_file, opened, ok) : text_or_file;
    if (opened) family_parse_error(xb::Value(text), xb::Value(device_code));
    const bool written = append_entry(log, (dated ? entry_header() : std::string()) + text);
    return written && ok;
}

bool append_earlier_error(const std::string& error_file, const std::string& log) {
    bool opened = true, ok = true;
    const std::string line = error_file_line(error_file, opened, ok);
    const bool written = append_entry(log, entry_header() + kEarlierRun + line);
    return written && ok;
}

bool record_error(const xb::Value& code, const xb::Value& details, const std::string& device_code) {
    std::string folder = is_collector(device_code) ? "KOLEKTOR\\" : "FISK\\";
    family_record_error(code, xb::Value(library_error_text(code)), details, xb::Value(device_code));
    return append_to_log(error_line(code, details),
                         folder + device_files(xb::Value(device_code)).error_log, false, true,
                         device_code);
}

}  // namespace fiskal::win

using namespace fiskal::win;

// GETZOVERR(kod): the error-log name of a device code.
FISCAL_ENTRY(GETZOVERR) { return xb::Value(device_files(a[0]).error_log); }

// WD_ERR2PLIK(dopisywany, do_pliku, czy_plik, czy_data, ckodslo): appends to an error log.
FISCAL_ENTRY(WD_ERR2PLIK) {
    return xb::Value(append_to_log(a[0].as_text(), a[1].as_text(), a[2].as_logical(),
                                   a[3].as_logical(), fiskal::device_code(a[4])));
}

// WDERROPIS(@nrErr): the text of a library error code; another code becomes 2000.
FISCAL_ENTRY(WDERROPIS) {
    if (!is_library_error(a[0])) a.set_ref(0, xb::Value(2000));
    return xb::Value(library_error_text(a[0]));
}

// DOSERROPIS(cPlik, nferror): the text of a file-error code.
FISCAL_ENTRY(DOSERROPIS) { return xb::Value(file_error_text(a[1])); }

// WDERRTXT(nKodErr, cSzczegoly): the error line "#code:text;details".
FISCAL_ENTRY(WDERRTXT) { return xb::Value(error_line(a[0], a[1])); }

// WDERRZAPIS(nKodErr, cSzczegoly, ckodslo): records an error in the family's driver error
// array and in the error log of the device type.
FISCAL_ENTRY(WDERRZAPIS) { return xb::Value(record_error(a[0], a[1], fiskal::device_code(a[2]))); }
