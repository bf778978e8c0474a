// Common helpers of the fiscal libraries: device codes, the test mode, handing arguments on.
#include "fiscal.h"

#include <exception>
#include <memory>

#include "xb/codepage.h"
#include "xb/files.h"

namespace fiskal {

std::string device_code(const xb::Value& v) {
    return v.is_text() ? v.text() : std::string(kPrinterCode);
}

// Compares at most the first three characters, so a code shorter than three (" 1") never counts as
// a collector.
bool is_collector(std::string_view code) {
    return code.substr(0, 3) == " 10";
}

bool test_mode() {
    return xb::file_exists("DEBUGWIN");
}

void test_mode_message(const std::vector<std::string>& lines, bool placed, int number) {
    std::vector<xb::Value> items;
    std::string journal;
    for (const auto& line : lines) {
        items.emplace_back(line);
        // Lines starting with "Wersja testowa" go to the window but not the journal; {"Wersja
        // testowa ...", "Otwarcie szuflady"} journals just "Otwarcie szuflady", and further lines
        // are joined with " / ".
        if (line.rfind("Wersja testowa", 0) == 0) continue;
        journal += (journal.empty() ? "" : " / ") + line;
    }
    if (placed)
        suite("KOM3",
              {xb::Value::array(std::move(items)), xb::Value(0), xb::Value(0), xb::Value(number)});
    else
        suite("KOM3", {xb::Value::array(std::move(items))});
    suite("RAPORT",
          {xb::Value(8527), xb::Value("Wersja testowa (DEBUGWIN), bez drukarki: " + journal)});
}

bool is_mer30(const xb::Value& variant) {
    return variant.is_text() && variant.text() == "MER30";
}

std::string one_line(std::string_view value) {
    std::string out(value);
    // The unsigned cast keeps bytes 0x80 and above (code-page letters) unchanged; only 0x00–0x1F
    // and DEL become blanks.
    for (char& c : out)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = ' ';
    return out;
}

std::string quoted_field(std::string_view value) {
    std::string out = one_line(value);
    for (char& c : out)
        if (c == '"') c = '\'';
    return out;
}

xb::Args pass_on(const xb::Args& in, size_t n, std::initializer_list<size_t> by_ref) {
    xb::Args out;
    for (size_t i = 0; i < n; ++i) out.at(i) = in[i];
    for (size_t i : by_ref) {
        // A by_ref position at or past n is ignored, since that argument is not handed on.
        if (i >= n) continue;
        if (const xb::Ref* r = in.ref(i))
            out.set_ref_target(i, *r);
        else {
            xb::Ref own;
            own.cell = std::make_shared<xb::Value>(in[i]);
            out.set_ref_target(i, own);
        }
    }
    return out;
}

void by_reference(xb::Args& a, size_t i, const xb::Cell& cell) {
    xb::Ref r;
    r.cell = cell;
    a.set_ref_target(i, r);
    a.at(i) = *cell;
}

std::string cp852(std::string_view utf8) {
    return xb::cp::from_utf8(utf8, xb::cp::CodePage::CP852);
}

namespace {
// The innermost hold of the process (each fiscal library has its own: only its own calls are
// kept).
HeldNotices* g_holding = nullptr;
std::vector<HeldNotices::Call>* g_kept = nullptr;
}  // namespace

xb::Value suite(std::string_view name, std::initializer_list<xb::Value> args) {
    // Only KOM3 and RAPORT are kept while a hold is active; every other name is called at once.
    if (g_kept && (name == "KOM3" || name == "RAPORT")) {
        g_kept->push_back({std::string(name), std::vector<xb::Value>(args)});
        return {};
    }
    xb::Args a(args);
    return xb::call(name, a);
}

void HeldNotices::hold() {
    if (holding_) return;
    outer_ = g_holding;
    g_holding = this;
    g_kept = &kept_;
    holding_ = true;
    // Records how many exceptions are already in flight, so the destructor can tell an unwind that
    // began after hold() from one it was merely created inside.
    unwinding_ = std::uncaught_exceptions();
}

void HeldNotices::show() {
    if (holding_) {
        g_holding = outer_;
        // The outer hold's list is restored before replaying, so the kept calls move to it instead
        // of running.
        g_kept = outer_ ? &outer_->kept_ : nullptr;
        holding_ = false;
    }
    std::vector<Call> kept;
    // Swapping empties kept_ first, so a second show() replays nothing twice.
    kept.swap(kept_);
    for (auto& call : kept) {
        if (g_kept) {  // an outer hold keeps them in turn
            g_kept->push_back(std::move(call));
            continue;
        }
        xb::Args a(std::move(call.args));
        xb::call(call.name, a);
    }
}

HeldNotices::~HeldNotices() {
    // An exception thrown since hold() drops the kept calls and restores the outer hold without
    // showing anything.
    if (std::uncaught_exceptions() > unwinding_) {
        kept_.clear();
        if (holding_) {
            g_holding = outer_;
            g_kept = outer_ ? &outer_->kept_ : nullptr;
        }
        return;
    }
    show();
}

}  // namespace fiskal
