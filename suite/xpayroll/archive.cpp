// The payroll library's archive values: POB_AR and DEKODUJ4, with the payroll's "closed" memory
// file, and the table-list opener _OPEN and the payroll context INICJUJ.
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "catalog/catalog.h"
#include "packed.h"
#include "xpayroll.h"
#include "xb/error.h"
#include "xb/files.h"
#include "xb/function.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/workarea.h"
#include "xzovant/months.h"
#include "xzovant/xzovant.h"

namespace suite {

namespace {

std::string text_var(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_text() ? v->text() : std::string();
}

// closed_dat of the payroll's "closed" memory file, read again when the file changes.
struct ClosedCache {
    std::string asked;  // the path as the installation names it
    std::string path;   // the host file it named
    struct timespec mtime {};
    off_t size = -1;
    ino_t inode = 0;
    int32_t closed = 0;
    uint64_t document = 0;  // the document in which the file was looked at last
} g_closed;

uint64_t g_document_serial = 0;
uint64_t g_document = 0;

}  // namespace

DocumentScope::DocumentScope() : outer_(g_document) { g_document = ++g_document_serial; }
DocumentScope::~DocumentScope() { g_document = outer_; }
void next_document() {
    if (g_document) g_document = ++g_document_serial;
}
uint64_t current_document() { return g_document; }

int32_t closed_date() {
    // Within one document the file (and the path the installation gives it) is looked at once.
    if (g_document && g_closed.document == g_document) return g_closed.closed;
    std::string path = text_var("_path_plac") + "closed" + memory_extension();
    // The host file found last time is looked at first: one system call while nothing changes.
    struct stat st {};
    std::string host;
    if (path == g_closed.asked && !g_closed.path.empty() && ::stat(g_closed.path.c_str(), &st) == 0) {
        host = g_closed.path;
    } else {
        host = xb::host_path(path);
        if (::stat(host.c_str(), &st) != 0) {
            g_closed = {path, std::string(), {}, -1, 0, 0, g_document};
            return 0;
        }
    }
    if (host == g_closed.path && st.st_mtim.tv_sec == g_closed.mtime.tv_sec &&
        st.st_mtim.tv_nsec == g_closed.mtime.tv_nsec && st.st_size == g_closed.size &&
        st.st_ino == g_closed.inode) {
        g_closed.document = g_document;
        return g_closed.closed;
    }
    int32_t closed = 0;
    try {
        std::ifstream in(host, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const auto& e : xb::decode_memory_file(bytes))
            if (e.name == "CLOSED_DAT" && e.value.is_date()) closed = e.value.jd();
    } catch (const xb::Error&) {
        closed = 0;  // a damaged file counts as no closed month
    }
    g_closed = {path, host, st.st_mtim, st.st_size, st.st_ino, closed, g_document};
    return closed;
}

double archive_value(int month, const std::string& mies_biez, const std::string& wartosci,
                     int decimals, int32_t closed) {
    if (closed == 0) return decode4(mies_biez, decimals);  // no month closed yet
    int open = month_value_of_date(closed) - 1;              // the first month not closed
    if (month <= open) return decode4(mies_biez, decimals);
    int n = month - open;  // 1 for the last closed month
    if (size_t(4 * n) > wartosci.size()) return 0;
    return decode4(std::string_view(wartosci).substr(size_t(4 * n - 4), 4), decimals);
}

namespace {

// POB_AR(month value, lFlag): the archived value of the record archiw stands on, for a month.
xb::Value POB_AR(xb::Args& a) {
    xb::WorkArea* w = xb::find_area("archiw");
    if (!w || !w->used() || w->eof()) return xb::Value(0.0, 2);
    int month;
    if (!month_value_from(a[0].as_num(0), month)) return xb::Value(0.0, 2);  // no such month
    int dec = int(w->get("sk_plac").as_int(2));
    double v = archive_value(month, w->get("mies_biez").as_text(), w->get("wartosci").as_text(),
                             dec, closed_date());
    return xb::Value(v, dec);
}

// DEKODUJ4(packed, sk_plac): the number 4 packed characters store.
xb::Value DEKODUJ4(xb::Args& a) {
    int dec = int(a.int_or(1, 2));
    return xb::Value(decode4(a.text_or(0, ""), dec), dec);
}

// _OPEN(list, modes): the payroll library's table-list opener, as _OPEN_SET.
xb::Value _OPEN(xb::Args& a) { return xb::Value(open_set(a.text_or(0, ""), a.text_or(1, ""))); }

// INICJUJ(lLocal): the payroll context; the payroll item table stays open as daneplac for the
// whole run.  It is opened as a table of its own, not as a set: a register that opens the
// payroll base tables as the set "DANEPLAC" and closes that set again leaves it open.  The
// suite works with deleted records hidden (SET DELETED ON): a deleted period, form row or
// employee is found by no seek and shown by no browse.
xb::Value INICJUJ(xb::Args&) {
    xb::set_deleted(true);
    if (xb::area_number("daneplac") == 0) {
        int selected = xb::current_area_number();
        if (const TableDef* t = find_table("DANEPLAC")) open_table(*t, true);
        xb::select_area(selected);
    }
    return {};
}

const xb::Registrar reg{{
    {"POB_AR", POB_AR},
    {"DEKODUJ4", DEKODUJ4},
    {"_OPEN", _OPEN},
    {"INICJUJ", INICJUJ},
}};

}  // namespace
}  // namespace suite
