// The XML builder's tree: the node table ie_tmp and the operations that grow it (see
// xml_builder.h; the export is in xml_export.cpp).
//
// Decisions:
//  - The table is a DBF work table of the process (NAZWA_PROCESU() + "X" in the current
//    directory), made anew by every IE_INIT and opened exclusively in a new work area; the area
//    selected before stays selected.  IE_DESTROY closes it and erases its files.  A tree grows by
//    an item per element, so the table reserves its file in large steps (appends cost no system
//    call); the file is cut back to its items when it is closed.
//  - `rodzic` is the six characters the writers know, a number right-aligned; a tree may pass a
//    million items (an RCA of some 40,000 insured persons does), so a number from 1,000,000 on is
//    written "~" and five base-36 digits of the number less 1,000,000 (up to 61,466,175 items;
//    a larger tree takes no more items and says so once).  The writers' own "     0" and
//    "     2" read back as 0 and 2.
//  - The current level is the builder's own state; climbing (IE_PARENTNODE) reads the parent of
//    the level's node from the table, so a node the writers re-hung climbs to its new parent.
//    A `rodzic` that names no node before the item, or names the item itself, is the top level.
//  - Every value keeps its type in the table; a text of up to 32 bytes sits in `wartosc` with its
//    length in `rozmiar` (trailing blanks kept), a longer one in the memo `wart_dl`.
//  - Without a tree (no IE_INIT, or the table was closed under the builder) the operations do
//    nothing and answer false; the writers test no result, and nothing is lost that was not
//    already.
#include "xml_builder.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "xb/error.h"
#include "xb/files.h"
#include "xb/function.h"
#include "xb/workarea.h"
#include "xzovant.h"

namespace suite {

namespace {

constexpr size_t kShort = 32;
constexpr int kParentWidth = 6;
constexpr long kPlain = 1000000;               // numbers below: decimal
constexpr long kMaxItems = kPlain + 60466176;  // 36^5 more: "~" and base 36

struct Tree {
    std::string base;     // file name without extension ("" without a tree)
    uint64_t serial = 0;  // the work area's table, to notice that it was closed under us
    int level = -1;
    int last_node = -1;
    bool full_told = false;
};

Tree& tree() {
    static Tree t;
    return t;
}

void message(const std::string& text) {
    if (xb::function_exists("KOM3")) xb::call("KOM3", {xb::Value(text)});
}

// The open node table, or nullptr.
xb::WorkArea* table() {
    Tree& t = tree();
    if (t.base.empty()) return nullptr;
    xb::WorkArea* w = xb::find_area(kIeAlias);
    if (!w || !w->used() || w->serial() != t.serial) return nullptr;
    return w;
}

void erase_files(const std::string& base) {
    for (const char* ext : {".DBF", ".FPT"})
        if (xb::file_exists(base + ext)) xb::f_erase(base + ext);
}

std::string parent_text(int n) {
    if (n < 0) return std::string(kParentWidth, ' ');
    if (n < kPlain) {
        std::string s = std::to_string(n);
        return std::string(kParentWidth - s.size(), ' ') + s;
    }
    std::string s(kParentWidth, '0');
    s[0] = '~';
    long v = n - kPlain;
    for (int i = kParentWidth - 1; i > 0 && v > 0; --i, v /= 36)
        s[size_t(i)] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36];
    return s;
}

bool append(xb::WorkArea& w, const std::string& name, const char* typ) {
    if (w.reccount() >= uint32_t(kMaxItems)) {
        if (!tree().full_told) message("Drzewo dokumentu XML przekracza dopuszczalny rozmiar");
        tree().full_told = true;
        return false;
    }
    if (!w.append_blank()) return false;
    w.put("symbol", xb::Value(name));
    w.put("rodzic", xb::Value(parent_text(tree().level)));
    w.put("typ", xb::Value(typ));
    return true;
}

std::string number_text(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

}  // namespace

int ie_parent_number(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return -1;
    size_t e = s.find_last_not_of(' ');
    if (s[b] == '~') {
        long n = 0;
        if (e - b != size_t(kParentWidth - 1)) return -1;
        for (size_t i = b + 1; i <= e; ++i) {
            char c = s[i];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : -1;
            if (d < 0) return -1;
            n = n * 36 + d;
        }
        return int(n + kPlain);
    }
    long long n = 0;
    for (size_t i = b; i <= e; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        n = n * 10 + (s[i] - '0');
        if (n > 2000000000LL) return -1;
    }
    return int(n);
}

bool ie_exists() {
    return table() != nullptr;
}

int ie_level() {
    return table() ? tree().level : -1;
}

int ie_count() {
    xb::WorkArea* w = table();
    return w ? int(w->reccount()) : 0;
}

void ie_destroy() {
    Tree& t = tree();
    if (xb::WorkArea* w = table()) {
        int selected = xb::current_area_number();
        xb::select_area(w->number());
        xb::close_area();
        if (selected != w->number()) xb::select_area(selected);
    }
    if (!t.base.empty()) erase_files(t.base);
    t = Tree{};
}

bool ie_init() {
    ie_destroy();
    int selected = xb::current_area_number();
    // A table of that alias that is not the builder's (left by an interrupted run) gives way.
    if (int n = xb::area_number(kIeAlias)) {
        xb::select_area(n);
        xb::close_area();
    }
    std::string base = process_name() + "X";
    erase_files(base);
    try {
        xb::create_table(base + ".DBF", {{"symbol", 'C', 20, 0},
                                         {"rodzic", 'C', kParentWidth, 0},
                                         {"typ", 'C', 1, 0},
                                         {"wartosc", 'C', int(kShort), 0},
                                         {"wart_dl", 'M', 10, 0},
                                         {"rozmiar", 'N', 3, 0}});
        xb::UseOptions o;
        o.alias = kIeAlias;
        o.shared = false;
        o.new_area = true;
        o.orders = std::vector<xb::OrderDef>{};
        if (!xb::use_table(base + ".DBF", o)) throw xb::Error(xb::ErrCode::Open, "in use", base);
        xb::current_area().file().reserve_appends();
    } catch (const xb::Error& e) {
        xb::select_area(selected);
        erase_files(base);
        message("Bl`a`d tworzenia bazy pos`redniej XML: " + std::string(e.what()));
        return false;
    }
    Tree& t = tree();
    t.base = base;
    t.serial = xb::current_area().serial();
    xb::select_area(selected);
    return true;
}

bool ie_addnode(const std::string& name) {
    xb::WorkArea* w = table();
    if (!w || !append(*w, name, "W")) return false;
    tree().last_node = int(w->recno()) - 1;
    return true;
}

void ie_childnode() {
    Tree& t = tree();
    if (table() && t.last_node >= 0) t.level = t.last_node;
}

void ie_parentnode() {
    Tree& t = tree();
    xb::WorkArea* w = table();
    if (!w || t.level < 0) return;
    uint32_t rec = uint32_t(t.level) + 1;
    w->go_to(rec);
    int p = ie_parent_number(w->get("rodzic").as_text());
    bool node = false;
    if (p >= 0 && p != t.level && uint32_t(p) < w->reccount()) {
        w->go_to(uint32_t(p) + 1);
        node = w->get("typ").as_text() == "W";
        w->go_to(rec);
    }
    t.level = node ? p : -1;
}

bool ie_addelem(const std::string& name, const xb::Value& value) {
    xb::WorkArea* w = table();
    if (!w) return false;
    // The value's type letter; anything but a text, number, date or logical has no value.
    const char letter = value.type_letter();
    const std::string typ = std::string("CNDL").find(letter) != std::string::npos
                                ? std::string(1, letter)
                                : std::string("U");
    if (!append(*w, name, typ.c_str())) return false;
    switch (value.type()) {
        case xb::Type::Text:
            if (value.text().size() <= kShort) {
                w->put("wartosc", value);
                w->put("rozmiar", xb::Value(int(value.text().size())));
            } else {
                w->put("wart_dl", value);
            }
            break;
        case xb::Type::Number:
            w->put("wartosc", xb::Value(number_text(value.num())));
            w->put("rozmiar", xb::Value(std::max(0, std::min(99, int(value.number_info().dec)))));
            break;
        case xb::Type::Date:
            if (value.jd() != 0) {
                int y, m, d;
                xb::jd_to_ymd(value.jd(), y, m, d);
                char buf[16];
                std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
                w->put("wartosc", xb::Value(std::string(buf)));
            }
            break;
        case xb::Type::Logical:
            w->put("wartosc", xb::Value(value.logical() ? "T" : "F"));
            break;
        default:
            break;
    }
    return true;
}

IeMark ie_mark() {
    IeMark m;
    if (xb::WorkArea* w = table()) {
        m.count = int(w->reccount());
        m.level = tree().level;
        m.last_node = tree().last_node;
    }
    return m;
}

void ie_cut(const IeMark& mark) {
    xb::WorkArea* w = table();
    if (!w || mark.count < 0) return;
    Tree& t = tree();
    if (uint32_t(mark.count) < w->reccount()) {
        // Moving first writes out a pending change of the current record; the table has no
        // orders, so nothing else depends on its records.
        w->go_top();
        w->file().truncate_records(uint32_t(mark.count));
        w->go_top();
        if (mark.count > 0) w->go_to(uint32_t(mark.count));
    }
    t.level = mark.level < mark.count ? mark.level : -1;
    t.last_node = mark.last_node < mark.count ? mark.last_node : -1;
}

xb::WorkArea* ie_table() {
    return table();
}

xb::Value ie_stored_value(xb::WorkArea& w) {
    std::string typ = w.get("typ").as_text();
    std::string short_text = w.get("wartosc").as_text();
    int size = int(w.get("rozmiar").as_num(0));
    if (typ == "C") {
        std::string memo = w.get("wart_dl").as_text();
        if (!memo.empty()) return xb::Value(memo);
        return xb::Value(short_text.substr(0, size_t(std::clamp(size, 0, int(kShort)))));
    }
    if (typ == "N") return xb::Value::number(std::strtod(short_text.c_str(), nullptr), size);
    if (typ == "D") {
        int y = 0, m = 0, d = 0;
        if (std::sscanf(short_text.c_str(), "%4d%2d%2d", &y, &m, &d) == 3)
            return xb::Value::date(xb::ymd_to_jd(y, m, d));
        return xb::Value::date(0);
    }
    if (typ == "L") return xb::Value(!short_text.empty() && short_text[0] == 'T');
    return {};
}

std::optional<IeItem> ie_item(int number) {
    xb::WorkArea* w = table();
    if (!w || number < 0 || uint32_t(number) >= w->reccount()) return std::nullopt;
    uint32_t keep = w->recno();
    w->go_to(uint32_t(number) + 1);
    IeItem it;
    std::string s = w->get("symbol").as_text();
    it.symbol = s.substr(0, s.find_last_not_of(' ') + 1);
    int p = ie_parent_number(w->get("rodzic").as_text());
    it.parent = p >= 0 && uint32_t(p) < w->reccount() && p != number ? p : -1;
    it.node = w->get("typ").as_text() == "W";
    if (!it.node) it.value = ie_stored_value(*w);
    w->go_to(keep);
    return it;
}

namespace {

// IE_INIT(): a new, empty tree.
xb::Value IE_INIT(xb::Args&) {
    return xb::Value(ie_init());
}

// IE_ADDNODE(cName): a node at the current level.
xb::Value IE_ADDNODE(xb::Args& a) {
    return xb::Value(ie_addnode(a.text_or(0, "")));
}

// IE_CHILDNODE(): the node added last becomes the current level.
xb::Value IE_CHILDNODE(xb::Args&) {
    ie_childnode();
    return {};
}

// IE_PARENTNODE(): back to the level above.
xb::Value IE_PARENTNODE(xb::Args&) {
    ie_parentnode();
    return {};
}

// IE_ADDELEM(cName, xValue, nFlag): an element with its value at the current level; the flag
// (always 0) is accepted.
xb::Value IE_ADDELEM(xb::Args& a) {
    return xb::Value(ie_addelem(a.text_or(0, ""), a[1]));
}

// IE_EXPORT(cTemplate, cFile, lReplace, cVersion): writes the tree.
xb::Value IE_EXPORT(xb::Args& a) {
    return xb::Value(
        ie_export(a.text_or(0, ""), a.text_or(1, ""), a.logical_or(2, true), a.text_or(3, "1")));
}

// IE_DESTROY(): frees the tree.
xb::Value IE_DESTROY(xb::Args&) {
    ie_destroy();
    return {};
}

const xb::Registrar reg{{
    {"IE_INIT", IE_INIT},
    {"IE_ADDNODE", IE_ADDNODE},
    {"IE_CHILDNODE", IE_CHILDNODE},
    {"IE_PARENTNODE", IE_PARENTNODE},
    {"IE_ADDELEM", IE_ADDELEM},
    {"IE_EXPORT", IE_EXPORT},
    {"IE_DESTROY", IE_DESTROY},
}};

}  // namespace
}  // namespace suite
