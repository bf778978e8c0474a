// Services of the common library that the fiscal-printer library calls by name: the suite
// journal, file deletion, rounding, work-area states and the devices' tax letters.
//
// - RAPORT(code, text): appends "yyyy-mm-dd hh:mm:ss operator code text" and CR LF to the suite
//   journal DZIENNIK.TXT in the installation directory (`_path_inst`; the current directory
//   when it is not set).  The journal is never made anew over an existing one: it is created
//   only where there is none, and one held by another program now is tried again for about a
//   second.  Each line goes in whole under the journal's append lock (xb::f_append), whatever
//   the number of programs writing at once, on this machine or others over a file share, and
//   counts as written only once it is on the disk (synced).  A line that does not fit (a full
//   disk, a file-size limit, a sync that fails) is cut away again, so that nothing of it stays
//   and the next line starts on a line of its own.  A line that cannot be written is told to
//   the clerk (KOM3), naming the journal and the system's reason, and the caller goes on;
//   RAPORT returns true when the line was written, false otherwise.
// - E_FILEDELETE(file): deletes a file; true when it was deleted.
// - E_ROUND(n, dec): n rounded half away from zero to dec decimals.
// - ZAP_OBSZAR(aObszar, table, order): adds {alias, order, record} of the table's work area to
//   the array and puts the table in that order; ODTW_OBSZAR(aObszar) puts every recorded state
//   back (the last first).  A table that is not open is not recorded.
// - FISKI(device number, VAT symbol, NIL, lTrim): the device's tax letter for a VAT symbol of the
//   program, followed by a blank: A 23, B 8, C 5, D 0, E "zw" (case does not matter, blanks
//   around the symbol neither), for the fiscal devices 1 to 8; "" otherwise.  The stand-in
//   gives every device the same letters.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "catalog/catalog.h"
#include "xb/files.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/stdfn.h"
#include "xb/value.h"
#include "xb/workarea.h"
#include "xzovant/xzovant.h"

namespace suite {

std::string journal_path() {
    const xb::Value* inst = xb::find_var("_path_inst");
    std::string dir = inst && inst->is_text() ? xb::rtrim(inst->text()) : "";
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir + "DZIENNIK.TXT";
}

namespace {

// The journal for one more line, opened for appending (xb::f_open_append): it is created where
// there is none by an open that never empties a file, so that a journal another program made
// meanwhile is never emptied, and one that another program holds now is tried again for a moment; -1 then,
// and the line is lost, nothing else.
int open_journal(const std::string& path) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        int h = xb::f_open_append(path, xb::FO_SHARED);
        if (h >= 0) return h;
        int error = xb::f_error();
        if (error != 32 && error != 33) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// The clerk is told of a journal line that could not be written: the journal and the system's
// reason (a journal another program holds: said so), and the line itself.
void tell_lost(const std::string& path, const std::string& line, int err) {
    if (!xb::function_exists("KOM3")) return;
    const std::string why = err == EDEADLK ? std::string("plik zaje`ty przez inny program")
                                           : std::string(std::strerror(err ? err : EIO));
    std::string entry = line.substr(0, line.size() - 2);  // without its CR LF
    xb::call("KOM3",
             {xb::Value::array({xb::Value("Nie mox`na zapisac` wpisu w dzienniku " +
                                          xb::shown_path(xb::host_path(path)) + " (" + why + "):"),
                                xb::Value(entry)}),
              xb::Value(0), xb::Value(0), xb::Value(3)});
}

// Decisions: the line goes in by xb::f_append, which holds the journal's append lock (a record
// lock that a file share honours between machines) while it finds the journal's end as it is
// then and writes the line there, and cuts away what went in of a line that did not fit.  A
// single appending write alone is not enough: over a file share the client finds the end and
// writes there, so two machines appending at once could write at one offset.  A program that
// holds the lock is waited for (about two seconds, in f_append) before the line is lost.
xb::Value RAPORT(xb::Args& a) {
    std::string day = xb::dtos(xb::today_jd());
    const xb::Value* op = xb::find_var("qyroperator");
    std::string line = day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2) + " " +
                       xb::time_text() + " " +
                       xb::alltrim(op ? op->as_text() : "") + " " +
                       (a[0].is_number() ? xb::alltrim(xb::str(a[0])) : std::string()) + " " +
                       a[1].as_text() + "\r\n";
    const std::string path = journal_path();
    int h = open_journal(path);
    int err = h >= 0 ? 0 : xb::f_error() == 32 || xb::f_error() == 33 ? EDEADLK : errno;
    bool written = false;
    if (h >= 0) {
        written = xb::f_append(h, line) == (long long)line.size();
        err = errno;
        const bool held = xb::f_error() == 33;
        xb::f_close(h);
        if (held) err = EDEADLK;
    }
    if (!written) tell_lost(path, line, err);
    return xb::Value(written);
}

xb::Value E_FILEDELETE(xb::Args& a) { return xb::Value(xb::f_erase(a[0].as_text()) == 0); }

xb::Value E_ROUND(xb::Args& a) { return xb::round_value(a[0].as_num(), int(a[1].as_int(0))); }

std::string alias_of(const xb::Value& table) {
    const TableDef* t = find_table(table.as_text());
    return t ? t->alias : xb::lower_ascii(xb::alltrim(table.as_text()));
}

xb::Value ZAP_OBSZAR(xb::Args& a) {
    std::string alias = alias_of(a[1]);
    xb::WorkArea* area = xb::find_area(alias);
    if (!a[0].is_array() || !area || !area->used()) return {};
    a[0].arr()->items.push_back(xb::Value::array(
        {xb::Value(alias), xb::Value(area->order_index()), xb::Value((long long)area->recno())}));
    if (a[2].is_number()) area->set_order(int(a[2].num()));
    return {};
}

xb::Value ODTW_OBSZAR(xb::Args& a) {
    if (!a[0].is_array()) return {};
    const auto& items = a[0].arr()->items;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (!it->is_array() || it->arr()->items.size() < 3) continue;
        const auto& s = it->arr()->items;
        xb::WorkArea* area = xb::find_area(s[0].as_text());
        if (!area || !area->used()) continue;
        area->set_order(int(s[1].as_int()));
        area->go_to(uint32_t(s[2].as_int()));
    }
    return {};
}

xb::Value FISKI(xb::Args& a) {
    static const struct {
        const char* vat;
        const char* letter;
    } kLetters[] = {{"23", "A"}, {"8", "B"}, {"5", "C"}, {"0", "D"}, {"ZW", "E"}};
    double device = a[0].as_num();
    if (device < 1 || device > 8) return xb::Value("");
    std::string vat = xb::upper_ascii(xb::alltrim(a[1].as_text()));
    for (const auto& row : kLetters)
        if (vat == row.vat) return xb::Value(std::string(row.letter) + " ");
    return xb::Value("");
}

const xb::Registrar reg{{
    {"RAPORT", RAPORT},
    {"E_FILEDELETE", E_FILEDELETE},
    {"E_ROUND", E_ROUND},
    {"ZAP_OBSZAR", ZAP_OBSZAR},
    {"ODTW_OBSZAR", ODTW_OBSZAR},
    {"FISKI", FISKI},
}};

}  // namespace
}  // namespace suite
