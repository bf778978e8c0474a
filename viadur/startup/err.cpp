// RAP_ADD and RAP_END: the run report, a text file named after the process with ".rap".
//
// While a report is open its low-level file handle is held in the public variable rap_uchwyt.
// Lines are written as given, each followed by CR LF, in the program's own coding.
#include "startup/err.h"

#include "xb/cdx.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/path.h"

namespace viadur {

namespace {

// Set once the user has been told that the report could not be made, so that a run with many
// problem lines tells it once, not per line; RAP_END starts a new run.
bool g_told_cannot_create = false;

std::string report_name() {
    xb::Value base = xb::call("NAZWA_PROCESU");
    return (base.is_text() ? base.text() : std::string("viadur")) + ".rap";
}

}  // namespace

bool rap_add(const std::string& line) {
    // A released variable reads as NIL: it counts as gone.
    const xb::Value* cur = xb::find_var("rap_uchwyt");
    if (!cur || cur->is_nil()) {
        xb::declare_public("rap_uchwyt", xb::Value(-999));
        int h = xb::f_create(report_name());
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
    std::string text = line + "\r\n";
    return xb::f_write(handle, text) == static_cast<long long>(text.size());
}

void rap_end() {
    g_told_cannot_create = false;
    std::string name = report_name();
    const xb::Value* hv = xb::find_var("rap_uchwyt");
    if (!hv || !hv->is_number() || hv->num() < 0) return;
    xb::f_close(int(hv->num()));
    xb::release_var("rap_uchwyt");
    if (xb::file_exists(name)) {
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
