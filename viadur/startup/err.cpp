// RAP_ADD and RAP_END: the run report, a text file named after the process with ".rap".
//
// While a report is open its low-level file handle is held in the public variable rap_uchwyt.
// Lines are written as given, each followed by CR LF, in the program's own coding.
//
// Decisions:
//  - a line is written once per report: the field functions and block checks that meet the same
//    gap again (a check asked by the block rule and by each field that names it) add nothing
//    the clerk has not read;
//  - the report is a work file of the process: it holds its owner's lock while it is open, so
//    that a declaration run of another process, which removes the reports of processes that are
//    gone (viadur/kedu_common/kedu_pliki.h), leaves it alone;
//  - a report that cannot be written whole (a full disk) is still shown: its lines are kept in
//    memory as well, and RAP_END shows them in a message window when the file lacks some.
#include "startup/err.h"

#include <set>
#include <vector>

#include "xb/cdx.h"
#include "xb/durable.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/path.h"

namespace viadur {

namespace {

// Set once the user has been told that the report could not be made, so that a run with many
// problem lines tells it once, not per line; RAP_END starts a new run.
bool g_told_cannot_create = false;

// The lines of the open report, and whether the file lacks some of them.
std::set<std::string> g_seen;
std::vector<std::string> g_lines;
bool g_file_short = false;

std::string report_name() {
    xb::Value base = xb::call("NAZWA_PROCESU");
    return (base.is_text() ? base.text() : std::string("viadur")) + ".rap";
}

void forget_lines() {
    g_seen.clear();
    g_lines.clear();
    g_file_short = false;
}

// The lines in a message window: as many as it holds, and how many more there are.
void show_in_window(const std::vector<std::string>& lines) {
    constexpr size_t kMax = 12;
    std::vector<xb::Value> shown{xb::Value("Raport bl`e`do`w (nie zapisano go w pliku):")};
    for (size_t i = 0; i < lines.size() && i < kMax; ++i) shown.emplace_back(lines[i]);
    if (lines.size() > kMax)
        shown.emplace_back("... i " + std::to_string(lines.size() - kMax) + " innych");
    xb::call("KOM3", {xb::Value::array(std::move(shown))});
}

}  // namespace

bool rap_add(const std::string& line) {
    // A released variable reads as NIL: it counts as gone.
    const xb::Value* cur = xb::find_var("rap_uchwyt");
    if (!cur || cur->is_nil()) {
        forget_lines();
        xb::declare_public("rap_uchwyt", xb::Value(-999));
        int h = xb::f_create(report_name());
        if (h >= 0) xb::take_owner_lock(h);
        xb::set_var("rap_uchwyt", xb::Value(h));
    }
    const xb::Value& hv = xb::get_var("rap_uchwyt");
    int handle = hv.is_number() ? int(hv.num()) : -1;
    if (handle < 0) {
        xb::release_var("rap_uchwyt");
        // The export goes on; without a word the user would never learn of its problems.
        if (!g_told_cannot_create) {
            g_told_cannot_create = true;
            xb::call("KOM3", {xb::Value("Nie mox`na utworzyc` raportu bl`e`do`w " + report_name() +
                                        " - uwagi z tego przebiegu nie zostana` zapisane.")});
        }
        return false;
    }
    if (!g_seen.insert(line).second) return true;
    g_lines.push_back(line);
    std::string text = line + "\r\n";
    if (xb::f_write(handle, text) == static_cast<long long>(text.size())) return true;
    g_file_short = true;
    return false;
}

void rap_end() {
    g_told_cannot_create = false;
    std::string name = report_name();
    const xb::Value* hv = xb::find_var("rap_uchwyt");
    if (!hv || !hv->is_number() || hv->num() < 0) {
        forget_lines();
        return;
    }
    xb::f_close(int(hv->num()));
    xb::release_var("rap_uchwyt");
    const std::vector<std::string> lines = g_lines;
    const bool file_short = g_file_short;
    forget_lines();
    if (file_short) {
        show_in_window(lines);
        xb::f_erase(name);
    } else if (xb::file_exists(name)) {
        xb::call("MK_VIEWER", {xb::Value(name), xb::Value(false)});
        xb::f_erase(name);
    }
}

namespace {

// The runtime tells of an index whose tags it built anew from the table (a change of it was cut
// short by a stop or a full disk): the clerk learns of it where the moment allows.
void show_notice(const std::string& path, const std::string&) {
    std::string line = "Plik indeksu " + xb::shown_path(path) + " zostal` odbudowany z tabeli po przerwanym zapisie.";
    const xb::Value* h = xb::find_var("rap_uchwyt");
    if (h && h->is_number() && h->num() >= 0) {
        rap_add(line);
    } else if (xb::function_exists("KOM3")) {
        xb::call("KOM3", {xb::Value(line)});
    }
}

}  // namespace

void install_notices() { xb::set_notice_hook(show_notice); }

xb::Value RAP_ADD(xb::Args& a) { return xb::Value(rap_add(a[0].as_text())); }

xb::Value RAP_END(xb::Args&) {
    rap_end();
    return {};
}

namespace {
const xb::Registrar reg{{{"RAP_ADD", RAP_ADD}, {"RAP_END", RAP_END}}};
}  // namespace

}  // namespace viadur
