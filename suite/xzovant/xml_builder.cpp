// The XML builder's tree: the node table ie_tmp and the operations that grow it (see
// xml_builder.h; the export is in xml_export.cpp).
//
// Decisions:
//  - The table is a DBF work table of the process (NAZWA_PROCESU() + "X" in the current
//    directory), made anew by every IE_INIT and opened exclusively in a new work area; the area
//    selected before stays selected.  IE_DESTROY closes it and erases its files.  A tree grows by
//    an item per element, so the table reserves its file in large steps (appends cost no system
//    call); the file is cut back to its items when it is closed.
//  - The table holds what the writers read and change (`symbol`, `rodzic`) and the kind of each
//    item (`typ`); the values are kept in memory beside it, one slot per item in record order.
//    A run writes hundreds of thousands of elements, so an item is appended as its record's bytes
//    in one step, and the work area then stands on it, as after APPEND BLANK; the writers see the
//    same table and the same current record.
//  - `rodzic` is the six characters the writers know, a number right-aligned; a tree may pass a
//    million items (an RCA of some 40,000 insured persons does), so a number from 1,000,000 on is
//    written "~" and five base-36 digits of the number less 1,000,000 (up to 61,466,175 items;
//    a larger tree takes no more items and says so once).  The writers' own "     0" and
//    "     2" read back as 0 and 2.
//  - The current level is the builder's own state; climbing (IE_PARENTNODE) reads the parent of
//    the level's node from the table, so a node the writers re-hung climbs to its new parent.
//    A `rodzic` that names no node before the item, or names the item itself, is the top level.
//    The table is read where it stands (a change of the current record not yet written
//    included), without moving the work area more than the operation itself does.
//  - Every value keeps its type: a text with its bytes (trailing blanks kept), a number with the
//    decimals it shows (at most 99), a date, a logical.
//  - Without a tree (no IE_INIT, or the table was closed under the builder) the operations do
//    nothing and answer false; the writers test no result, and nothing is lost that was not
//    already.
#include "xml_builder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "xb/dbf.h"
#include "xb/error.h"
#include "xb/files.h"
#include "xb/function.h"
#include "xb/workarea.h"
#include "xzovant.h"

namespace suite {

namespace {

constexpr int kSymbolWidth = 20;
constexpr int kParentWidth = 6;
constexpr long kPlain = 1000000;               // numbers below: decimal
constexpr long kMaxItems = kPlain + 60466176;  // 36^5 more: "~" and base 36
constexpr size_t kMaxRecord = 64;              // the table's record is 28 bytes

// An item's value as the builder keeps it.
struct Slot {
    struct Span {
        uint32_t off, len;  // bytes in Tree::texts
    };
    union {
        double num;  // N
        int32_t jd;  // D
        bool yes;    // L
        Span text;   // C
    } v{};
    char typ = 'U';  // W (a node), C, N, D, L, U
    int8_t dec = 0;  // N: the decimals shown
};

struct Tree {
    std::string base;     // file name without extension ("" without a tree)
    uint64_t serial = 0;  // the work area's table, to notice that it was closed under us
    int area = 0;         // the work area's number
    int level = -1;
    int last_node = -1;
    bool full_told = false;
    // Where the fields lie in the record.
    int reclen = 0, at_symbol = 0, at_parent = 0, at_typ = 0;
    std::vector<Slot> slots;  // one per record added by the builder
    std::string texts;        // the texts' bytes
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
    if (t.base.empty() || t.area <= 0) return nullptr;
    xb::WorkArea& w = xb::area_at(t.area);
    if (!w.used() || w.serial() != t.serial) return nullptr;
    return &w;
}

// The bytes of record rec as the table has them now (the current record's pending change
// included), without moving; nullptr for a record the table does not hold.
const uint8_t* raw(xb::WorkArea& w, uint32_t rec) {
    if (rec == w.recno() && !w.eof()) return w.record_bytes();
    return w.file().record(rec);
}

std::string_view bytes(const uint8_t* rec, int at, int len) {
    return {reinterpret_cast<const char*>(rec) + at, size_t(len)};
}

void erase_files(const std::string& base) {
    for (const char* ext : {".DBF", ".FPT"})
        if (xb::file_exists(base + ext)) xb::f_erase(base + ext);
}

// The six characters of a parent's number (blank for the top level).
void parent_text(int n, char* out) {
    std::memset(out, n < kPlain ? ' ' : '0', kParentWidth);
    if (n < 0) return;
    if (n < kPlain) {
        int i = kParentWidth;
        do {
            out[--i] = char('0' + n % 10);
            n /= 10;
        } while (n > 0 && i > 0);
        return;
    }
    out[0] = '~';
    long v = n - kPlain;
    for (int i = kParentWidth - 1; i > 0 && v > 0; --i, v /= 36)
        out[i] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36];
}

// Appends an item at the current level and stands on it.  False when the tree is full.
bool append(xb::WorkArea& w, std::string_view name, char typ) {
    Tree& t = tree();
    xb::DbfFile& f = w.file();
    if (f.count() >= uint32_t(kMaxItems)) {
        if (!t.full_told) message("Drzewo dokumentu XML przekracza dopuszczalny rozmiar");
        t.full_told = true;
        return false;
    }
    uint8_t rec[kMaxRecord];
    std::memset(rec, ' ', size_t(t.reclen));
    std::memcpy(rec + t.at_symbol, name.data(), std::min(name.size(), size_t(kSymbolWidth)));
    parent_text(t.level, reinterpret_cast<char*>(rec) + t.at_parent);
    rec[t.at_typ] = uint8_t(typ);
    uint32_t n = f.append_record(rec);
    w.go_to(n);  // writes a pending change of the record it stood on
    xb::set_neterr(false);
    return true;
}

// The slot of item number i, the slots before it made (a record the builder did not add has
// no value).
Slot& slot_for(size_t i) {
    std::vector<Slot>& s = tree().slots;
    if (s.size() <= i) s.resize(i + 1);
    return s[i];
}

}  // namespace

int ie_parent_number(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return -1;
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
    Tree made;
    try {
        xb::create_table(base + ".DBF", {{"symbol", 'C', kSymbolWidth, 0},
                                         {"rodzic", 'C', kParentWidth, 0},
                                         {"typ", 'C', 1, 0}});
        xb::UseOptions o;
        o.alias = kIeAlias;
        o.shared = false;
        o.new_area = true;
        o.orders = std::vector<xb::OrderDef>{};
        if (!xb::use_table(base + ".DBF", o)) throw xb::Error(xb::ErrCode::Open, "in use", base);
        xb::WorkArea& w = xb::current_area();
        w.file().reserve_appends();
        made.area = w.number();
        made.serial = w.serial();
        made.reclen = w.file().record_len();
        made.at_symbol = w.fields()[size_t(w.field_pos("symbol") - 1)].offset;
        made.at_parent = w.fields()[size_t(w.field_pos("rodzic") - 1)].offset;
        made.at_typ = w.fields()[size_t(w.field_pos("typ") - 1)].offset;
        if (size_t(made.reclen) > kMaxRecord)
            throw xb::Error(xb::ErrCode::Open, "record too long", base);
    } catch (const xb::Error& e) {
        if (int n = xb::area_number(kIeAlias)) {
            xb::select_area(n);
            xb::close_area();
        }
        xb::select_area(selected);
        erase_files(base);
        message("Bl`a`d tworzenia bazy pos`redniej XML: " + std::string(e.what()));
        return false;
    }
    made.base = base;
    tree() = std::move(made);
    xb::select_area(selected);
    return true;
}

bool ie_addnode(const std::string& name) {
    xb::WorkArea* w = table();
    if (!w || !append(*w, name, 'W')) return false;
    tree().last_node = int(w->recno()) - 1;
    slot_for(size_t(tree().last_node)).typ = 'W';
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
    const uint8_t* r = raw(*w, rec);
    int p = r ? ie_parent_number(bytes(r, t.at_parent, kParentWidth)) : -1;
    bool node = false;
    if (p >= 0 && p != t.level && uint32_t(p) < w->file().count()) {
        const uint8_t* q = raw(*w, uint32_t(p) + 1);
        node = q && q[t.at_typ] == 'W';
    }
    t.level = node ? p : -1;
}

bool ie_addelem(const std::string& name, const xb::Value& value) {
    xb::WorkArea* w = table();
    if (!w) return false;
    Tree& t = tree();
    // The value's type letter; anything but a text, number, date or logical has no value.
    Slot s;
    switch (value.type()) {
        case xb::Type::Text: {
            const std::string& text = value.text();
            if (t.texts.size() + text.size() > UINT32_MAX) {
                if (!t.full_told) message("Drzewo dokumentu XML przekracza dopuszczalny rozmiar");
                t.full_told = true;
                return false;
            }
            s.typ = 'C';
            s.v.text = {uint32_t(t.texts.size()), uint32_t(text.size())};
            break;
        }
        case xb::Type::Number:
            s.typ = 'N';
            s.v.num = value.num();
            s.dec = int8_t(std::max(0, std::min(99, int(value.number_info().dec))));
            break;
        case xb::Type::Date:
            s.typ = 'D';
            s.v.jd = value.jd();
            break;
        case xb::Type::Logical:
            s.typ = 'L';
            s.v.yes = value.logical();
            break;
        default:
            break;
    }
    if (!append(*w, name, s.typ)) return false;
    if (s.typ == 'C') t.texts += value.text();
    slot_for(w->recno() - 1) = s;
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
    if (t.slots.size() > size_t(mark.count)) {
        // The texts of the items taken out lie at the end.
        for (size_t i = size_t(mark.count); i < t.slots.size(); ++i)
            if (t.slots[i].typ == 'C') {
                t.texts.resize(t.slots[i].v.text.off);
                break;
            }
        t.slots.resize(size_t(mark.count));
    }
    t.level = mark.level < mark.count ? mark.level : -1;
    t.last_node = mark.last_node < mark.count ? mark.last_node : -1;
}

xb::WorkArea* ie_table() {
    return table();
}

xb::Value ie_value(int number) {
    const Tree& t = tree();
    if (number < 0 || size_t(number) >= t.slots.size()) return {};
    const Slot& s = t.slots[size_t(number)];
    switch (s.typ) {
        case 'C':
            return xb::Value(std::string_view(t.texts).substr(s.v.text.off, s.v.text.len));
        case 'N':
            return xb::Value::number(s.v.num, s.dec);
        case 'D':
            return xb::Value::date(s.v.jd);
        case 'L':
            return xb::Value(s.v.yes);
        default:
            return {};
    }
}

std::optional<IeItem> ie_item(int number) {
    xb::WorkArea* w = table();
    if (!w || number < 0 || uint32_t(number) >= w->file().count()) return std::nullopt;
    const Tree& t = tree();
    const uint8_t* r = raw(*w, uint32_t(number) + 1);
    if (!r) return std::nullopt;
    IeItem it;
    std::string_view s = bytes(r, t.at_symbol, kSymbolWidth);
    it.symbol = std::string(s.substr(0, s.find_last_not_of(' ') + 1));
    int p = ie_parent_number(bytes(r, t.at_parent, kParentWidth));
    it.parent = p >= 0 && uint32_t(p) < w->file().count() && p != number ? p : -1;
    it.node = r[t.at_typ] == 'W';
    if (!it.node) it.value = ie_value(number);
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
