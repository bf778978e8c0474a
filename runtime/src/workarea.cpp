// Work areas: the set of areas, opening, navigation, fields, changes, locks, orders, filters,
// relations, LOCATE, the area guard and the expression hook.
#include "xb/workarea.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "byte_hash.h"
#include "name_key.h"
#include "xb/error.h"
#include "xb/memvar.h"

namespace xb {

namespace {

std::vector<std::unique_ptr<WorkArea>> g_areas;  // index = area number; [0] unused
int g_current = 1;
bool g_neterr = false;
bool g_hide_deleted = false;
bool g_softseek = false;
std::optional<uint8_t> g_default_cp;  // set_default_codepage; else the runtime's coding
uint64_t g_serial = 0;
OrderProvider g_provider;
int g_relation_depth = 0;

constexpr int MAX_AREAS = 65534;

std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return r;
}

std::string_view trim_view(std::string_view s) { return trim_name(s); }

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// Selects an area for the time of an evaluation.
struct SelectFor {
    int prev;
    explicit SelectFor(int n) : prev(g_current) { g_current = n; }
    ~SelectFor() { g_current = prev; }
};

[[noreturn]] void no_table(const char* op) {
    throw Error(ErrCode::NoTable, "work area not in use", op);
}

}  // namespace

// Holds a write on every index file of an area: in shared use their locks, taken before the
// record is written so that a refusal leaves the record unwritten.  done() writes the changed
// pages and releases them; an error unwinding puts every change of them back (none of it has
// reached the files).
class IndexWrite {
public:
    explicit IndexWrite(WorkArea& a) {
        try {
            for (auto& b : a.bags_) {
                if (!b.file->writable()) continue;
                if (!b.file->begin_write())
                    throw Error(ErrCode::Lock, "lock failure", b.path + ": the index file is busy").with_filename(b.path);
                files_.push_back(b.file.get());
            }
        } catch (...) {
            abort();
            throw;
        }
    }
    ~IndexWrite() { abort(); }
    IndexWrite(const IndexWrite&) = delete;
    IndexWrite& operator=(const IndexWrite&) = delete;
    void done() {
        std::exception_ptr err;
        for (CdxFile* f : files_) {
            try {
                f->end_write();
            } catch (...) {
                if (!err) err = std::current_exception();
            }
        }
        files_.clear();
        if (err) std::rethrow_exception(err);
    }
    void abort() noexcept {
        for (CdxFile* f : files_) {
            try {
                f->abort_write();
            } catch (...) {
            }
        }
        files_.clear();
    }

private:
    std::vector<CdxFile*> files_;
};

// ---- conditions ------------------------------------------------------------------------------------

Condition Condition::from(const Value& block_or_text, const Value& text) {
    Condition c;
    if (text.is_text() && !trim(text.text()).empty()) {
        c.text = text.text();
        c.expr = Expr::compile(c.text);
        if (block_or_text.is_block()) c.block = block_or_text;
    } else if (block_or_text.is_text()) {
        if (!trim(block_or_text.text()).empty()) {
            c.text = block_or_text.text();
            c.expr = Expr::compile(c.text);
        }
    } else if (block_or_text.is_block()) {
        c.block = block_or_text;
        c.text = block_or_text.block()->text();
    } else if (!block_or_text.is_nil()) {
        throw Error(ErrCode::Arg, "argument error", "a condition must be a text or a code block");
    }
    return c;
}

Value WorkArea::evaluate(const Condition& c) {
    SelectFor s(number_);
    if (c.expr) return c.expr->eval();
    return c.block.block()->eval({});
}

bool WorkArea::test(const Condition& c) {
    Value v = evaluate(c);
    if (!v.is_logical())
        throw Error(ErrCode::DataType, "data type error", "condition '" + c.text + "' is not logical");
    return v.logical();
}

// ---- the set of areas --------------------------------------------------------------------------------

WorkArea& area_at(int n) {
    if (n < 1 || n > MAX_AREAS) throw Error(ErrCode::Arg, "argument error", "work area " + std::to_string(n));
    if (size_t(n) >= g_areas.size()) g_areas.resize(size_t(n) + 1);
    if (!g_areas[size_t(n)]) g_areas[size_t(n)] = std::make_unique<WorkArea>(n);
    return *g_areas[size_t(n)];
}

WorkArea& current_area() { return area_at(g_current); }
int current_area_number() { return g_current; }

namespace {

// An alias compared with an area's alias (held in capitals) as upper case, without a copy.
bool same_alias(std::string_view t, const std::string& a) { return same_upper(t, a); }

// Moves whenever an area opens or closes a table (up to its limit, then stays there).
int g_area_generation = 1;
constexpr int kAreaGenerationLimit = 1 << 30;

void areas_changed() {
    if (g_area_generation < kAreaGenerationLimit) ++g_area_generation;
}

// The area open under an alias's symbol.  The symbol remembers where it was found last (a
// number above 0, checked at each use), or that no area had it (minus the generation of the
// areas then: valid while no table opened or closed since; not used past the limit), so that a
// name met again is not looked for among all the areas.
WorkArea* area_of_alias(const Symbol* s) {
    int h = s->area_hint_;
    if (h > 0 && size_t(h) < g_areas.size()) {
        WorkArea* a = g_areas[size_t(h)].get();
        if (a && a->used() && a->alias_symbol() == s) return a;
    } else if (h < 0 && -h == g_area_generation && g_area_generation < kAreaGenerationLimit) {
        return nullptr;
    }
    for (auto& a : g_areas)
        if (a && a->used() && a->alias_symbol() == s) {
            const_cast<Symbol*>(s)->area_hint_ = a->number();
            return a.get();
        }
    const_cast<Symbol*>(s)->area_hint_ = -g_area_generation;
    return nullptr;
}

}  // namespace

WorkArea* find_area(std::string_view alias) {
    std::string_view t = trim_view(alias);
    if (t.empty()) return nullptr;
    // An area's alias symbol is interned (pinned) while the area uses it, so an alias in use has
    // a symbol, and no symbol means no such area.
    const Symbol* s = find_symbol(t);
    if (!s) return nullptr;
    WorkArea* a = area_of_alias(s);
    if (!a || same_alias(t, a->alias())) return a;
    // A symbol shared by two aliases (bytes from 0x80 up that the locale raises): by the text.
    for (auto& w : g_areas)
        if (w && w->used() && same_alias(t, w->alias())) return w.get();
    return nullptr;
}

int area_number(std::string_view alias) {
    std::string_view t = trim_view(alias);
    if (!t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::atoi(std::string(t).c_str());
    WorkArea* a = find_area(t);
    return a ? a->number() : 0;
}

int first_free_area() {
    for (size_t i = 1; i < g_areas.size(); ++i)
        if (!g_areas[i] || !g_areas[i]->used()) return int(i);
    return std::max<int>(1, int(g_areas.size()));
}

int select_area(int n) {
    int prev = g_current;
    if (n == 0) n = first_free_area();
    area_at(n);
    g_current = n;
    return prev;
}

int select_area(std::string_view alias) {
    int n = area_number(alias);
    if (n == 0) throw Error(ErrCode::NoAlias, "alias does not exist", std::string(alias));
    return select_area(n);
}

bool use_table(const std::string& path, const UseOptions& opt) {
    if (opt.new_area) select_area(0);
    return current_area().use(path, opt);
}

void close_area() { current_area().close(); }

void close_all_areas() {
    // Every area is closed, also after one whose close raises (a write it still owed failed):
    // the first error is raised once all are closed.
    std::exception_ptr err;
    for (auto& a : g_areas)
        if (a && a->used()) {
            try {
                a->close();
            } catch (...) {
                if (!err) err = std::current_exception();
            }
        }
    g_current = 1;
    if (err) std::rethrow_exception(err);
}

void commit_all_areas() {
    for (auto& a : g_areas)
        if (a && a->used()) a->commit();
}

void unlock_all_areas() {
    for (auto& a : g_areas)
        if (a && a->used()) a->unlock_all();
}

void create_table(const std::string& path, const std::vector<FieldSpec>& fields, uint8_t cp) {
    DbfFile::create(path, fields, cp ? cp : default_codepage());
}
void set_default_codepage(uint8_t cp) { g_default_cp = cp; }
uint8_t default_codepage() { return g_default_cp ? *g_default_cp : codepage_mark(cp::screen_codepage()); }

bool neterr() { return g_neterr; }
void set_neterr(bool v) { g_neterr = v; }
bool set_deleted(bool on) {
    bool old = g_hide_deleted;
    g_hide_deleted = on;
    return old;
}
bool deleted_hidden() { return g_hide_deleted; }
bool set_softseek(bool on) {
    bool old = g_softseek;
    g_softseek = on;
    return old;
}
bool softseek() { return g_softseek; }
void set_order_provider(OrderProvider p) { g_provider = std::move(p); }

// ---- opening and closing -----------------------------------------------------------------------------

WorkArea::~WorkArea() {
    try {
        close();
    } catch (...) {
    }
}

DbfFile& WorkArea::file() {
    if (!f_) no_table("table access");
    return *f_;
}

void WorkArea::reset_state() {
    orders_.clear();
    cur_order_ = 0;
    recno_ = 1;
    bof_ = eof_ = true;
    found_ = false;
    buf_.clear();
    dirty_ = false;
    blank_.clear();
    eval_rec_ = nullptr;
    pos_ = {};
    pos_order_ = nullptr;
    unindexed_ = 0;
    bags_.clear();
    locked_.clear();
    file_locked_ = false;
    filter_ = {};
    relations_.clear();
    locate_for_ = {};
    locate_while_ = {};
    hashes_.clear();
    by_name_.clear();
    by_symbol_.clear();
}

bool WorkArea::use(const std::string& path, const UseOptions& opt) {
    install_workarea_hooks();
    close();
    std::string al = upper(trim(opt.alias));
    if (al.empty()) {
        std::string p = path;
        while (!p.empty() && p.back() == ' ') p.pop_back();
        size_t slash = p.find_last_of("/\\:");
        if (slash != std::string::npos) p = p.substr(slash + 1);
        size_t dot = p.find('.');
        if (dot != std::string::npos) p = p.substr(0, dot);
        al = upper(p);
    }
    if (WorkArea* other = find_area(al); other && other != this)
        throw Error(ErrCode::DupAlias, "alias already in use", al);
    bool refused = false;
    auto f = DbfFile::open(path, opt.shared, opt.readonly, &refused);
    if (!f) {
        g_neterr = true;
        return false;
    }
    reset_state();
    f_ = std::move(f);
    index_fields();
    alias_ = al;
    alias_sym_ = intern(al);
    areas_changed();
    serial_ = ++g_serial;
    blank_ = f_->blank_record();
    std::optional<std::vector<OrderDef>> defs = opt.orders;
    if (!defs && g_provider) defs = g_provider(f_->path(), alias_);
    g_neterr = false;
    try {
        if (opt.index) {
            std::string pi = production_index_path(f_->path());
            if (::access(pi.c_str(), F_OK) == 0) open_bag(pi, true);
        }
        attach_orders(defs);
        recover_bags();
        if (!f_->shared() && !f_->readonly()) remove_leftovers();
        if (!opt.order.empty() && !set_order(opt.order))
            throw Error(ErrCode::NoOrder, "order does not exist", opt.order);
        go_top();
    } catch (...) {
        close();
        throw;
    }
    return true;
}

void WorkArea::close() {
    if (!f_) return;
    std::exception_ptr err;
    try {
        flush();
    } catch (...) {
        err = std::current_exception();
    }
    // A changed table is made durable before its index files, whose marks go only then.
    try {
        f_->flush();
    } catch (...) {
        if (!err) err = std::current_exception();
    }
    for (auto& b : bags_) {
        try {
            b.file->flush(true);
        } catch (...) {
            if (!err) err = std::current_exception();
        }
    }
    try {
        if (file_locked_) f_->unlock_file();
        for (uint32_t r : locked_) f_->unlock_record(r);
    } catch (...) {
    }
    orders_.clear();
    bags_.clear();
    f_.reset();  // closing the descriptor drops its locks
    reset_state();
    alias_.clear();
    alias_sym_ = nullptr;
    serial_ = 0;
    areas_changed();
    if (err) std::rethrow_exception(err);
}

// ---- records ------------------------------------------------------------------------------------------

const uint8_t* WorkArea::record_bytes() {
    if (!f_) return nullptr;
    if (dirty_) return buf_.data();
    if (eof_) return blank_.data();
    const uint8_t* r = f_->record(recno_);
    return r ? r : blank_.data();
}

const uint8_t* WorkArea::eval_record() { return eval_rec_ ? eval_rec_ : record_bytes(); }

uint32_t WorkArea::reccount() {
    if (!f_) return 0;
    sync_shared();
    return f_->count();
}

bool WorkArea::deleted() {
    if (!f_) return false;
    const uint8_t* r = eval_record();  // the record being keyed, while a key is computed
    return r && r[0] == '*';
}

int WorkArea::fcount() const { return f_ ? int(f_->fields().size()) : 0; }

const std::vector<FieldInfo>& WorkArea::fields() const {
    static const std::vector<FieldInfo> none;
    return f_ ? f_->fields() : none;
}

namespace {

template <class Slot>
bool same_key(const Slot& e, const NameKey& k) {
    return e.lo == k.lo && e.hi == k.hi && e.len == k.len;
}

size_t symbol_hash(const Symbol* s) {
    uintptr_t a = reinterpret_cast<uintptr_t>(s);
    return size_t((a >> 4) ^ (a >> 13));
}

}  // namespace

void WorkArea::index_fields() {
    const auto& fs = f_->fields();
    int bits = 3;
    while ((size_t(1) << bits) < fs.size() * 2) ++bits;
    size_t size = size_t(1) << bits;
    by_name_.assign(size, FieldSlot{});
    by_symbol_.assign(size, 0);
    name_bits_ = bits;
    const size_t mask = size - 1;
    for (size_t i = 0; i < fs.size(); ++i) {
        // Field names are 1 to 11 bytes; the first of equal names wins, as a walk finds it.
        NameKey k;
        if (make_name_key(fs[i].name, k)) {
            size_t p = k.slot(bits);
            while (by_name_[p].index && !same_key(by_name_[p], k)) p = (p + 1) & mask;
            if (!by_name_[p].index) by_name_[p] = {k.lo, k.hi, k.len, int32_t(i + 1)};
        }
        if (!fs[i].sym) continue;
        size_t p = symbol_hash(fs[i].sym) & mask;
        bool seen = false;
        while (by_symbol_[p] && !(seen = fs[size_t(by_symbol_[p] - 1)].sym == fs[i].sym)) p = (p + 1) & mask;
        if (!seen) by_symbol_[p] = int32_t(i + 1);
    }
}

int WorkArea::field_pos(std::string_view name) const {
    if (!f_) return 0;
    std::string_view t = trim_name(name);
    if (by_name_.empty()) return f_->field_index(t) + 1;
    // Held in capitals, compared with a-z raised: the keys compare so.
    NameKey k;
    if (!make_name_key(t, k)) return 0;  // no field has an empty name or one of 17 bytes
    const size_t mask = by_name_.size() - 1;
    for (size_t p = k.slot(name_bits_);; p = (p + 1) & mask) {
        const FieldSlot& e = by_name_[p];
        if (!e.index) return 0;
        if (same_key(e, k)) return e.index;
    }
}

int WorkArea::field_pos(const Symbol* name) const {
    if (!f_) return 0;
    if (by_symbol_.empty()) return f_->field_index(name) + 1;
    const auto& fs = f_->fields();
    const size_t mask = by_symbol_.size() - 1;
    for (size_t p = symbol_hash(name) & mask;; p = (p + 1) & mask) {
        int32_t e = by_symbol_[p];
        if (!e) return 0;
        if (fs[size_t(e - 1)].sym == name) return e;
    }
}

Value WorkArea::get(int i) {
    if (!f_) no_table("field access");
    if (i < 0 || size_t(i) >= f_->fields().size())
        throw Error(ErrCode::Bound, "bound error", "field " + std::to_string(i + 1) + " of " + alias_);
    const FieldInfo& fi = f_->fields()[size_t(i)];
    if (!eval_rec_ && eof_ && !dirty_) return empty_field_value(fi);
    return field_value(*f_, fi, eval_record());
}

Value WorkArea::get(std::string_view name) {
    int i = field_pos(name) - 1;
    if (i < 0) throw Error(ErrCode::NoVar, "field does not exist", alias_ + "->" + std::string(name));
    return get(i);
}

void WorkArea::check_writable(uint32_t n) {
    if (f_->readonly()) throw Error(ErrCode::Readonly, "table is read-only", alias_);
    if (!f_->shared() || file_locked_ || is_locked(n)) return;
    throw Error(ErrCode::Unlocked, "record not locked", alias_ + " record " + std::to_string(n));
}

void WorkArea::put(int i, const Value& v) {
    if (!f_) no_table("field assignment");
    if (i < 0 || size_t(i) >= f_->fields().size())
        throw Error(ErrCode::Bound, "bound error", "field " + std::to_string(i + 1) + " of " + alias_);
    if (eof_) return;  // the phantom record takes no values
    check_writable(recno_);
    if (!dirty_) {
        const uint8_t* r = record_bytes();
        buf_.assign(r, r + f_->record_len());
    }
    store_field(*f_, f_->fields()[size_t(i)], buf_.data(), v);
    dirty_ = true;
}

void WorkArea::put(std::string_view name, const Value& v) {
    int i = field_pos(name) - 1;
    if (i < 0) throw Error(ErrCode::NoVar, "field does not exist", alias_ + "->" + std::string(name));
    put(i, v);
}

// True when writing `after` over `before` changes a key or FOR membership in an index file.
bool WorkArea::file_keys_change(const uint8_t* before, const uint8_t* after) {
    std::vector<uint8_t> a, b;
    for (auto& o : orders_) {
        if (!o->in_file()) continue;
        size_t L = size_t(o->key_len);
        a.resize(L);
        b.resize(L);
        bool ina, inb;
        compute_key(*o, before, b.data(), inb);
        compute_key(*o, after, a.data(), ina);
        if (ina != inb || (ina && std::memcmp(a.data(), b.data(), L) != 0)) return true;
    }
    return false;
}

// Writes the pending change of the current record (and the keys of a record appended in
// exclusive use).  Decisions: a change is whole or absent.  Every key it needs is worked out
// and made in the index files' pages (in memory: the pages it touches are read and checked)
// before the record is written; an error there puts the pages back and writes nothing.  An
// error after the record is written (the pages cannot be written) puts the record back: its old
// bytes, or, for a record appended in this change, the count and the file as before.
void WorkArea::flush() {
    if (!f_ || (!dirty_ && !unindexed_)) return;
    check_maintainable();
    if (unindexed_ && (!dirty_ || unindexed_ != recno_)) {
        // an appended record left as it was appended: its keys go in now, or it goes again
        uint32_t r = unindexed_;
        unindexed_ = 0;
        try {
            const uint8_t* rec = f_->record(r);
            if (rec) {
                std::vector<uint8_t> bytes(rec, rec + f_->record_len());
                bool files = false;
                auto plan = plan_keys(r, bytes.data(), nullptr, files);
                {
                    IndexWrite iw(*this);
                    apply_keys(plan, r, bytes.data(), true);
                    iw.done();
                }
                apply_keys(plan, r, bytes.data(), false);
            }
        } catch (...) {
            if (r == f_->count()) {
                f_->take_back_append(r);
                if (recno_ == r) phantom(false);
            }
            throw;
        }
    }
    if (!dirty_) return;
    dirty_ = false;
    bool fresh = unindexed_ == recno_;  // appended: there are no keys of it to take out
    unindexed_ = 0;
    uint32_t r = recno_;
    std::vector<uint8_t> before;
    if (const uint8_t* old = f_->record(r)) before.assign(old, old + f_->record_len());
    try {
        bool files = false;
        auto plan = plan_keys(r, buf_.data(), fresh || before.empty() ? nullptr : before.data(), files);
        // The index files are held (in shared use: locked) before the record is written, so
        // that a refusal leaves it unwritten; a change that moves no key of them leaves them
        // alone.
        std::optional<IndexWrite> iw;
        if (!bags_.empty() && (fresh || files)) iw.emplace(*this);
        if (iw) apply_keys(plan, r, buf_.data(), true);
        f_->write_record(r, buf_.data());
        if (iw) {
            try {
                iw->done();
            } catch (...) {
                if (!fresh && !before.empty()) f_->write_record(r, before.data());
                throw;
            }
        }
        apply_keys(plan, r, buf_.data(), false);
    } catch (...) {
        if (fresh && r == f_->count()) {
            f_->take_back_append(r);
            phantom(false);
        }
        throw;
    }
    if (!hashes_.empty() && r < hashes_.size()) hashes_[r] = record_hash(r);
}

uint64_t WorkArea::record_hash(uint32_t r) {
    const uint8_t* p = f_->record(r);
    if (!p) return 0;
    size_t n = size_t(f_->record_len());
    return hash_bytes(p, n, n);
}

// ---- orders ---------------------------------------------------------------------------------------------

Order* WorkArea::controlling() {
    if (cur_order_ <= 0 || size_t(cur_order_) > orders_.size()) return nullptr;
    Order& o = *orders_[size_t(cur_order_ - 1)];
    ready(o);
    return &o;
}

// Compiles the key and FOR condition and works out the key's type and length.  A tag of an
// index file keeps its file's key length; a key this runtime cannot evaluate makes it unusable
// (any use says why, naming the file) instead of failing the open.
void WorkArea::prepare(Order& o) {
    if (o.prepared) return;
    o.key_fields.clear();
    o.key_field = -1;
    o.key_expr.reset();
    o.for_expr.reset();
    try {
        // A key that is one field, or character fields joined by '+', is read without the
        // expression evaluator.
        std::string k = o.def.key;
        std::vector<int> flds;
        bool ok = true;
        size_t start = 0;
        while (ok) {
            size_t plus = k.find('+', start);
            std::string part = trim(std::string_view(k).substr(start, plus == std::string::npos ? std::string::npos : plus - start));
            int i = f_->field_index(part);
            if (i < 0 || f_->fields()[size_t(i)].type != 'C') ok = false;
            else flds.push_back(i);
            if (plus == std::string::npos) break;
            start = plus + 1;
        }
        int one = f_->field_index(trim(k));
        if (ok && !flds.empty()) {
            o.key_fields = flds;
            int L = 0;
            for (int i : flds) L += f_->fields()[size_t(i)].len;
            o.key_type = 'C';
            o.key_len = std::min(L, 240);
            o.key_dec = 0;
        } else if (one >= 0 && std::strchr("NFIDL", f_->fields()[size_t(one)].type)) {
            const FieldInfo& fi = f_->fields()[size_t(one)];
            o.key_field = one;
            o.key_type = fi.type == 'D' ? 'D' : (fi.type == 'L' ? 'L' : 'N');
            o.key_len = fi.type == 'L' ? 1 : 8;
            o.key_dec = fi.type == 'D' || fi.type == 'L' ? 0 : fi.dec;
        } else {
            o.key_expr = Expr::compile(o.def.key);
            const uint8_t* saved = eval_rec_;
            eval_rec_ = blank_.data();
            Value v;
            try {
                SelectFor s(number_);
                v = o.key_expr->eval();
            } catch (...) {
                eval_rec_ = saved;
                throw;
            }
            eval_rec_ = saved;
            (void)key_bytes(v);  // a type a key cannot have is an error here
            o.key_type = v.type_letter();
            o.key_dec = v.is_number() ? v.number_info().dec : 0;
            o.key_len = int(std::min<size_t>(key_bytes(v).size(), 240));
            if (o.key_len == 0 && !o.in_file()) {
                // A key that is empty on the blank record (TRIM of a field): take the longest.
                size_t longest = 1;
                uint32_t n = f_->count();
                for (uint32_t r = 1; r <= n; ++r) {
                    eval_rec_ = f_->record(r);
                    try {
                        SelectFor s(number_);
                        longest = std::max(longest, key_bytes(o.key_expr->eval()).size());
                    } catch (...) {
                        eval_rec_ = saved;
                        throw;
                    }
                }
                eval_rec_ = saved;
                o.key_len = int(std::min<size_t>(longest, 240));
            }
        }
        if (!trim(o.def.for_cond).empty()) o.for_expr = Expr::compile(o.def.for_cond);
        if (CdxFile* file = o.file()) {
            const CdxTag& t = file->tags()[size_t(static_cast<CdxOrder&>(o).tag)];
            if (o.key_type != 'C' && o.key_len != t.key_len)
                throw Error(ErrCode::DataType, "data type error",
                            "a key of type " + std::string(1, o.key_type) + " in " + std::to_string(t.key_len) + " bytes");
            o.key_len = t.key_len;
            file->set_character(static_cast<CdxOrder&>(o).tag, o.key_type == 'C' || o.key_type == 'L');
        }
    } catch (const Error& e) {
        if (!o.in_file()) throw;
        o.broken = "index tag " + o.def.tag + " of " + o.file()->path() + " cannot be used: " + e.what();
    }
    o.prepared = true;
}

// Makes an order usable: a memory order is built, an unusable tag raises why.
void WorkArea::ready(Order& o) {
    if (!o.prepared) prepare(o);
    if (!o.broken.empty()) throw Error(ErrCode::Corruption, "index key cannot be evaluated", o.broken);
    if (!o.ready()) build(static_cast<MemOrder&>(o));
}

void WorkArea::compute_key(Order& o, const uint8_t* rec, uint8_t* out, bool& member, uint32_t recno) {
    size_t L = size_t(o.key_len);
    const uint8_t* saved = eval_rec_;
    uint32_t saved_no = eval_recno_;
    eval_rec_ = rec;
    eval_recno_ = recno;
    try {
        if (!o.key_fields.empty()) {
            size_t at = 0;
            for (int fi : o.key_fields) {
                const FieldInfo& f = f_->fields()[size_t(fi)];
                size_t n = std::min(size_t(f.len), L - at);
                std::memcpy(out + at, rec + f.offset, n);
                at += n;
                if (at >= L) break;
            }
            if (at < L) std::memset(out + at, ' ', L - at);
        } else if (o.key_field >= 0) {
            const FieldInfo& f = f_->fields()[size_t(o.key_field)];
            const uint8_t* p = rec + f.offset;
            switch (f.type) {
                case 'L': out[0] = (p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y') ? 'T' : 'F'; break;
                case 'N': case 'F':
                    number_key(parse_number(reinterpret_cast<const char*>(p), size_t(f.len)), out);
                    break;
                default:  // I and D: as the field reads
                    number_key(f.type == 'I' ? double(int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24))
                                             : double(field_value(*f_, f, rec).jd()),
                               out);
            }
        } else {
            SelectFor s(number_);
            Value kv = o.key_expr->eval();
            if ((o.key_type == 'N' || o.key_type == 'D') != (kv.is_number() || kv.is_date()))
                throw Error(ErrCode::DataType, "data type error",
                            "the key of order " + o.def.tag + " changed its type to " + kv.type_letter());
            std::string k = key_bytes(kv);
            size_t n = std::min(k.size(), L);
            std::memcpy(out, k.data(), n);
            if (n < L) std::memset(out + n, ' ', L - n);
        }
        member = true;
        if (o.for_expr) {
            SelectFor s(number_);
            Value v = o.for_expr->eval();
            member = v.is_logical() && v.logical();
        }
    } catch (...) {
        eval_rec_ = saved;
        eval_recno_ = saved_no;
        throw;
    }
    eval_rec_ = saved;
    eval_recno_ = saved_no;
}

// The key and FOR membership of every record (slot 0 unused).
void WorkArea::compute_all(Order& o, std::vector<uint8_t>& keys, std::vector<uint8_t>& member) {
    uint32_t n = f_->count();
    size_t L = size_t(o.key_len);
    keys.assign((size_t(n) + 1) * L, ' ');
    member.assign(size_t(n) + 1, 0);
    for (uint32_t r = 1; r <= n; ++r) {
        bool m;
        compute_key(o, f_->record(r), keys.data() + size_t(r) * L, m, r);
        member[r] = m;
    }
}

void WorkArea::build(MemOrder& o) {
    uint32_t n = f_->count();
    compute_all(o, o.keys, o.member);
    o.sort_all(n);
    o.built = true;
    if (f_->shared() && hashes_.size() != size_t(n) + 1) {
        hashes_.assign(size_t(n) + 1, 0);
        for (uint32_t r = 1; r <= n; ++r) hashes_[r] = record_hash(r);
    }
}

// The key changes of record r becoming rec (before: its bytes before, nullptr for a new
// record), for every order that is built; files is set when an index file's keys move.
std::vector<WorkArea::KeyChange> WorkArea::plan_keys(uint32_t r, const uint8_t* rec, const uint8_t* before, bool& files) {
    std::vector<KeyChange> plan;
    files = false;
    for (auto& op : orders_) {
        Order& o = *op;
        if (!o.in_file() && !o.ready()) continue;
        if (!o.prepared) prepare(o);
        size_t L = size_t(o.key_len);
        KeyChange k;
        k.o = &o;
        k.new_key.resize(L);
        compute_key(o, rec, k.new_key.data(), k.new_in, r);
        if (o.in_file() && before) {
            k.old_key.resize(L);
            compute_key(o, before, k.old_key.data(), k.old_in, r);
            if (k.old_in == k.new_in && k.old_key == k.new_key) continue;
        }
        if (o.in_file()) files = true;
        plan.push_back(std::move(k));
    }
    return plan;
}

// The index files' part of a plan (files; held by an IndexWrite) or the memory orders' part.
void WorkArea::apply_keys(const std::vector<KeyChange>& plan, uint32_t r, const uint8_t* rec, bool files) {
    for (const KeyChange& k : plan) {
        Order& o = *k.o;
        if (o.in_file() != files) continue;
        if (o.change(r, k.old_in ? k.old_key.data() : nullptr, k.old_in, k.new_key.data(), k.new_in))
            refill_unique(o, std::string(reinterpret_cast<const char*>(k.old_key.data()), k.old_key.size()), r, rec);
    }
    pos_ = {};
}

// Changes need every index tag of the table to be maintainable.
void WorkArea::check_maintainable() {
    for (auto& o : orders_) {
        if (!o->in_file()) continue;
        if (!o->prepared) prepare(*o);
        if (!o->broken.empty()) throw Error(ErrCode::Corruption, "index key cannot be evaluated", o->broken);
    }
}

void WorkArea::sync_shared(bool ask_fs) {
    if (f_ && f_->shared() && f_->refresh(ask_fs)) catch_up();
}

bool WorkArea::memory_orders_built() const {
    for (auto& o : orders_)
        if (!o->in_file() && static_cast<const MemOrder&>(*o).built) return true;
    return false;
}

// Before a move in the controlling order: an order in an index file learns other processes'
// changes from the file itself (CdxFile), so the table needs no look unless memory orders do.
void WorkArea::sync_for_move() {
    if (!f_ || !f_->shared()) return;
    if (cur_order_ > 0 && size_t(cur_order_) <= orders_.size() && orders_[size_t(cur_order_ - 1)]->in_file() &&
        !memory_orders_built())
        return;
    sync_shared();
}

// Memory orders follow the records other processes changed (index files carry their keys).
void WorkArea::catch_up() {
    bool any = false;
    for (auto& o : orders_)
        if (!o->in_file() && o->ready()) any = true;
    if (!any) return;
    uint32_t n = f_->count();
    uint32_t old = hashes_.empty() ? 0 : uint32_t(hashes_.size() - 1);
    if (n < old) {
        for (auto& o : orders_)
            if (!o->in_file()) static_cast<MemOrder&>(*o).built = false;
        hashes_.clear();
        return;
    }
    hashes_.resize(size_t(n) + 1, 0);
    uint32_t changed = 0;
    for (uint32_t r = 1; r <= n; ++r) {
        uint64_t h = record_hash(r);
        if (r <= old && h == hashes_[r]) continue;
        hashes_[r] = h;
        if (++changed > 4096 && changed > n / 8) {
            for (auto& o : orders_)
                if (!o->in_file()) static_cast<MemOrder&>(*o).built = false;
            hashes_.clear();
            return;
        }
        const uint8_t* rec = f_->record(r);
        for (auto& o : orders_) {
            if (o->in_file() || !o->ready()) continue;
            std::vector<uint8_t> k(size_t(o->key_len));
            bool in;
            compute_key(*o, rec, k.data(), in);
            o->change(r, nullptr, false, k.data(), in);
        }
    }
    pos_ = {};
}

int WorkArea::order_by_tag(std::string_view tag) const {
    std::string u = upper(trim(tag));
    for (size_t i = 0; i < orders_.size(); ++i)
        if (upper(orders_[i]->def.tag) == u) return int(i) + 1;
    return 0;
}

const OrderDef* WorkArea::order_def(int n) const {
    if (n < 1 || size_t(n) > orders_.size()) return nullptr;
    return &orders_[size_t(n - 1)]->def;
}

void WorkArea::set_order(int n) {
    if (!f_) no_table("set order");
    if (n < 0 || size_t(n) > orders_.size()) n = 0;
    flush();
    cur_order_ = n;
    pos_ = {};
    if (n) ready(*orders_[size_t(n - 1)]);
}

bool WorkArea::set_order(std::string_view tag) {
    int n = order_by_tag(tag);
    if (!n) return false;
    set_order(n);
    return true;
}

void WorkArea::set_scope(int which, const Value& v) {
    Order* o = controlling();
    if (!o) return;
    if (v.is_nil()) {
        (which == 0 ? o->top : o->bottom).reset();
        (which == 0 ? o->top_value : o->bottom_value) = Value();
    } else {
        std::string s = o->seek_bytes(v);
        if (s.size() > size_t(o->key_len)) s.resize(size_t(o->key_len));
        (which == 0 ? o->top : o->bottom) = s;
        (which == 0 ? o->top_value : o->bottom_value) = v;
    }
}

Value WorkArea::scope(int which) const {
    if (cur_order_ <= 0 || size_t(cur_order_) > orders_.size()) return {};
    const Order& o = *orders_[size_t(cur_order_ - 1)];
    return which == 0 ? o.top_value : o.bottom_value;
}

void WorkArea::clear_scopes() {
    set_scope(0, Value());
    set_scope(1, Value());
}

std::string WorkArea::current_key() {
    Order* o = controlling();
    if (!o || !f_) return {};
    std::string k(size_t(o->key_len), ' ');
    bool m;
    compute_key(*o, eof_ ? blank_.data() : record_bytes(), reinterpret_cast<uint8_t*>(k.data()), m);
    return k;
}

Value WorkArea::current_key_value() {
    Order* o = controlling();
    if (!o || !f_ || eof_) return {};
    return o->key_value(current_key());
}

// ---- navigation ---------------------------------------------------------------------------------------------

bool WorkArea::visible(uint32_t r) {
    if (g_hide_deleted) {
        const uint8_t* p = f_->record(r);
        if (!p && r > f_->count()) {
            f_->refresh();  // another process appended it after this one last looked
            p = f_->record(r);
        }
        if (!p || p[0] == '*') return false;
    }
    if (filter_.empty()) return true;
    uint32_t sr = recno_;
    bool sb = bof_, se = eof_;
    recno_ = r;
    bof_ = eof_ = false;
    bool ok;
    try {
        ok = test(filter_);
    } catch (...) {
        recno_ = sr, bof_ = sb, eof_ = se;
        throw;
    }
    recno_ = sr, bof_ = sb, eof_ = se;
    return ok;
}

// From p (ok: there is an entry), moving in direction dir: the first entry that is visible and
// within the scopes.  A place before the top scope moving down goes to the scope's start, one
// after the bottom scope moving up to its end; leaving the scopes the other way ends the move.
bool WorkArea::settle(Order& o, OrderPos& p, bool ok, int dir) {
    while (ok) {
        if (o.top && o.compare(p.key, *o.top) < 0) {
            if (dir < 0) return false;
            ok = o.seek_from(*o.top, p);
            if (ok && o.compare(p.key, *o.top) < 0) return false;
            continue;
        }
        if (o.bottom && o.compare(p.key, *o.bottom) > 0) {
            if (dir > 0) return false;
            ok = o.seek_to(*o.bottom, p);
            if (ok && o.compare(p.key, *o.bottom) > 0) return false;
            continue;
        }
        if (visible(p.rec)) return true;
        ok = dir > 0 ? o.next(p) : o.prev(p);
    }
    return false;
}

// The current record's entry in the order: true when it is there; otherwise p is the entry
// after the place it would have in the stored order (p.rec 0: none).
bool WorkArea::entry_of_current(Order& o, OrderPos& p) {
    if (pos_order_ == &o && pos_.rec && pos_.rec == recno_ && !eof_) {
        p = pos_;
        return true;
    }
    std::vector<uint8_t> k(size_t(o.key_len));
    bool in;
    compute_key(o, record_bytes(), k.data(), in);
    bool exact = o.s_find(k.data(), recno_, p);
    return exact && in;
}

// The entry next to the current record (dir +1) or before it (dir -1) in the order shown.
bool WorkArea::step_from_current(Order& o, int dir, OrderPos& p) {
    if (entry_of_current(o, p)) return dir > 0 ? o.next(p) : o.prev(p);
    // Not in the order: p is its successor in the stored order.
    if ((dir > 0) != o.def.descending) return p.rec != 0;
    return p.rec ? o.s_prev(p) : o.s_last(p);
}

void WorkArea::place(uint32_t r) {
    recno_ = r;
    bof_ = eof_ = false;
    dirty_ = false;
    if (r > f_->count()) f_->refresh();  // another process appended it after this one last looked
}

void WorkArea::place(Order& o, const OrderPos& p) {
    place(p.rec);
    pos_ = p;
    pos_order_ = &o;
}

void WorkArea::phantom(bool bof) {
    if (f_->shared() && !memory_orders_built()) f_->refresh();  // LASTREC() + 1 as it is now
    recno_ = f_->count() + 1;
    eof_ = true;
    bof_ = bof;
    dirty_ = false;
}

void WorkArea::after_move() {
    if (relations_.empty()) return;
    if (g_relation_depth > 32) return;
    ++g_relation_depth;
    try {
        for (auto& rel : relations_) {
            WorkArea& c = area_at(rel.child);
            if (!c.used() || c.serial() != rel.child_serial) continue;
            Value v;
            if (eof_) {
                // the phantom parent: the child goes to its phantom record too
                c.go_to(0);
                c.found_ = false;
                continue;
            }
            v = evaluate(rel.key);
            if (c.order_index() > 0) {
                c.seek(v, false);
            } else if (v.is_number()) {
                c.go_to(uint32_t(v.as_int()));
                c.found_ = !c.eof_;
            } else {
                throw Error(ErrCode::DataType, "data type error",
                            "relation into " + c.alias() + " without an order needs a record number");
            }
        }
    } catch (...) {
        --g_relation_depth;
        throw;
    }
    --g_relation_depth;
}

void WorkArea::go_top() {
    if (!f_) no_table("GO TOP");
    flush();
    sync_for_move();
    found_ = false;
    if (Order* o = controlling()) {
        OrderPos p;
        if (settle(*o, p, o->first(p), +1)) {
            place(*o, p);
            after_move();
            return;
        }
    } else {
        uint32_t n = f_->count();
        for (uint32_t r = 1; r <= n; ++r) {
            if (visible(r)) {
                place(r);
                after_move();
                return;
            }
        }
    }
    phantom(true);
    after_move();
}

void WorkArea::go_bottom() {
    if (!f_) no_table("GO BOTTOM");
    flush();
    sync_for_move();
    found_ = false;
    if (Order* o = controlling()) {
        OrderPos p;
        if (settle(*o, p, o->last(p), -1)) {
            place(*o, p);
            after_move();
            return;
        }
    } else {
        for (uint32_t r = f_->count(); r >= 1; --r) {
            if (visible(r)) {
                place(r);
                after_move();
                return;
            }
        }
    }
    phantom(true);
    after_move();
}

void WorkArea::go_to(uint32_t n) {
    if (!f_) no_table("GOTO");
    flush();
    // A record the table already counts is read through the file's shared map, which holds
    // other processes' writes: the file need not be looked at again unless memory orders must
    // learn of changes, or the record may have been appended since.
    if (n < 1 || n > f_->count() || memory_orders_built()) sync_shared();
    found_ = false;
    if (n >= 1 && n <= f_->count()) {
        place(n);
    } else {
        phantom(true);
    }
    after_move();
}

void WorkArea::skip(long n) {
    if (!f_) no_table("SKIP");
    flush();
    sync_for_move();
    found_ = false;
    if (n == 0) {
        if (!eof_) place(recno_);
        after_move();
        return;
    }
    Order* o = controlling();
    if (n > 0) {
        if (eof_) {
            bof_ = false;
            after_move();
            return;
        }
        if (o) {
            OrderPos p;
            bool ok = step_from_current(*o, +1, p);
            while (n > 0) {
                if (!settle(*o, p, ok, +1)) {
                    phantom(false);
                    after_move();
                    return;
                }
                place(*o, p);
                if (--n) ok = o->next(p);
            }
        } else {
            uint32_t cnt = f_->count();
            uint32_t r = recno_ + 1;
            while (n > 0) {
                while (r <= cnt && !visible(r)) ++r;
                if (r > cnt) {
                    phantom(false);
                    after_move();
                    return;
                }
                place(r);
                ++r;
                --n;
            }
        }
        after_move();
        return;
    }
    // backwards
    bool hit_bof = false;
    if (o) {
        OrderPos p;
        bool ok = eof_ ? o->last(p) : step_from_current(*o, -1, p);
        while (n < 0) {
            if (!settle(*o, p, ok, -1)) {
                hit_bof = true;
                break;
            }
            place(*o, p);
            if (++n) ok = o->prev(p);
        }
    } else {
        uint32_t r = eof_ ? f_->count() : recno_ - 1;
        while (n < 0) {
            while (r >= 1 && !visible(r)) --r;
            if (r < 1) {
                hit_bof = true;
                break;
            }
            place(r);
            --r;
            ++n;
        }
    }
    if (hit_bof) {
        // Before the first record: BOF, standing on the first record shown.
        go_top();
        bof_ = true;
        return;
    }
    after_move();
}

bool WorkArea::seek(const Value& key, bool soft, bool last) {
    if (!f_) no_table("SEEK");
    flush();
    sync_for_move();
    Order* o = controlling();
    if (!o) throw Error(ErrCode::NoOrder, "work area not indexed", alias_);
    std::string s = o->seek_bytes(key);
    if (s.size() > size_t(o->key_len)) s.resize(size_t(o->key_len));
    found_ = false;
    OrderPos p;
    bool ok;
    if (last) {
        // The last visible entry within the scopes whose key begins with s.
        ok = o->seek_to(s, p);
        while (ok && o->compare(p.key, s) == 0) {
            if (o->within(p.key) && visible(p.rec)) {
                place(*o, p);
                found_ = true;
                after_move();
                return true;
            }
            ok = o->prev(p);
        }
        // None: on as a seek from the entry after them.
        ok = o->seek_to(s, p) ? o->next(p) : o->first(p);
    } else {
        ok = o->seek_from(s, p);
    }
    if (settle(*o, p, ok, +1)) {
        bool eq = o->compare(p.key, s) == 0;
        if (eq || soft) {
            place(*o, p);
            found_ = eq;
            after_move();
            return found_;
        }
    }
    phantom(false);
    found_ = false;
    after_move();
    return false;
}

// Visible entries within the scopes from the first up to and including `upto` (nullptr: all).
long WorkArea::count_from(Order& o, const OrderPos* upto) {
    bool plain = filter_.empty() && !g_hide_deleted;
    if (plain && !upto && !o.top && !o.bottom) {
        long size = o.s_size();
        if (size >= 0) return size;
    }
    OrderPos p;
    bool ok = o.top ? o.seek_from(*o.top, p) : o.first(p);
    if (!ok || !o.within(p.key)) return 0;
    if (plain) {
        long a = o.s_rank(p);
        if (a >= 0) {
            // counted by positions in the stored order
            long b;
            if (upto) {
                b = o.s_rank(*upto);
            } else {
                OrderPos q;
                if (!(o.bottom ? o.seek_to(*o.bottom, q) : o.last(q)) || !o.within(q.key)) return 0;
                b = o.s_rank(q);
            }
            long c = o.def.descending ? a - b : b - a;
            return c >= 0 ? c + 1 : 0;
        }
    }
    long c = 0;
    for (; ok && o.within(p.key); ok = o.next(p)) {
        if (plain || visible(p.rec)) ++c;
        if (upto && p.rec == upto->rec && p.key == upto->key) return c;
    }
    return upto ? 0 : c;
}

long WorkArea::key_count() {
    if (!f_) return 0;
    flush();
    sync_shared();
    bool plain = filter_.empty() && !g_hide_deleted;
    if (Order* o = controlling()) return count_from(*o, nullptr);
    uint32_t n = f_->count();
    if (plain) return long(n);
    long c = 0;
    for (uint32_t r = 1; r <= n; ++r)
        if (visible(r)) ++c;
    return c;
}

long WorkArea::key_no() {
    if (!f_ || eof_) return 0;
    flush();
    sync_shared();
    bool plain = filter_.empty() && !g_hide_deleted;
    if (Order* o = controlling()) {
        OrderPos p;
        if (!entry_of_current(*o, p) || !o->within(p.key)) return 0;
        if (!plain && !visible(recno_)) return 0;
        return count_from(*o, &p);
    }
    if (plain) return long(recno_);
    long c = 0;
    for (uint32_t r = 1; r < recno_; ++r)
        if (visible(r)) ++c;
    return c + 1;
}

// ---- filters, relations, locate ------------------------------------------------------------------------------

void WorkArea::set_filter(const Condition& c) {
    if (!f_) no_table("SET FILTER");
    filter_ = c;
}
void WorkArea::clear_filter() { filter_ = {}; }

void WorkArea::set_relation(int child, const Condition& key) {
    if (!f_) no_table("SET RELATION");
    if (child == number_) throw Error(ErrCode::Arg, "argument error", "a relation into its own area");
    relations_.push_back({child, area_at(child).serial(), key});
    after_move();
}

void WorkArea::clear_relations() { relations_.clear(); }

bool WorkArea::locate(const Condition& for_cond, const Condition& while_cond, long next,
                      uint32_t record, bool rest) {
    if (!f_) no_table("LOCATE");
    locate_for_ = for_cond;
    locate_while_ = while_cond;
    if (record > 0) {
        go_to(record);
        found_ = !eof_ && (for_cond.empty() || test(for_cond));
        return found_;
    }
    if (!rest && next < 0 && while_cond.empty()) go_top();
    long left = next;
    while (!eof_) {
        if (!while_cond.empty() && !test(while_cond)) break;
        if (for_cond.empty() || test(for_cond)) {
            found_ = true;
            return true;
        }
        if (next >= 0 && --left <= 0) break;
        skip(1);
    }
    found_ = false;
    return false;
}

bool WorkArea::continue_locate() {
    if (!f_) no_table("CONTINUE");
    if (locate_for_.empty() && locate_while_.empty()) return false;
    skip(1);
    while (!eof_) {
        if (!locate_while_.empty() && !test(locate_while_)) break;
        if (locate_for_.empty() || test(locate_for_)) {
            found_ = true;
            return true;
        }
        skip(1);
    }
    found_ = false;
    return false;
}

// ---- changes ------------------------------------------------------------------------------------------------------

bool WorkArea::append_blank() {
    if (!f_) no_table("APPEND BLANK");
    flush();
    return append_image(blank_.data());
}

bool WorkArea::append_blank(const std::vector<std::pair<std::string_view, Value>>& values) {
    if (!f_) no_table("APPEND BLANK");
    flush();
    if (f_->readonly()) throw Error(ErrCode::Readonly, "table is read-only", alias_);
    std::vector<uint8_t> image = blank_;
    for (const auto& [name, v] : values) {
        int i = field_pos(name) - 1;
        if (i < 0) throw Error(ErrCode::NoVar, "field does not exist", alias_ + "->" + std::string(name));
        store_field(*f_, f_->fields()[size_t(i)], image.data(), v);
    }
    return append_image(image.data());
}

bool WorkArea::append_image(const uint8_t* image) {
    if (f_->readonly()) throw Error(ErrCode::Readonly, "table is read-only", alias_);
    check_maintainable();
    uint32_t n;
    if (f_->shared()) {
        if (!f_->lock_header()) {
            g_neterr = true;
            return false;
        }
        bool record_locked = false;
        try {
            sync_shared(true);
            n = f_->count() + 1;
            if (!file_locked_) {
                for (uint32_t r : locked_) f_->unlock_record(r);
                locked_.clear();
                if (!f_->lock_record(n)) {
                    f_->unlock_header();
                    g_neterr = true;
                    return false;
                }
                record_locked = true;
            }
            // The keys are worked out and the index files' pages changed (in memory) before the
            // record is added, so that it is never added without its keys; pages that cannot be
            // written then take the record back.
            bool files = false;
            auto plan = plan_keys(n, image, nullptr, files);
            IndexWrite iw(*this);
            apply_keys(plan, n, image, true);
            uint32_t got = f_->append_record(image);
            if (got != n) {
                if (got == f_->count()) f_->take_back_append(got);
                throw Error(ErrCode::AppendLock, "append lock error", alias_);
            }
            try {
                iw.done();
            } catch (...) {
                f_->take_back_append(n);
                throw;
            }
            if (record_locked) locked_.push_back(n);
            record_locked = false;
            apply_keys(plan, n, image, false);
        } catch (...) {
            if (record_locked) f_->unlock_record(n);
            f_->unlock_header();
            throw;
        }
        f_->unlock_header();
    } else {
        // Exclusive use: the keys go into the orders when the record is first written or left
        // (flush), so that filling in a new record does not move its keys twice.  Until then
        // the index files' marks say that the table is ahead of them.
        for (auto& b : bags_)
            if (b.file->writable()) b.file->mark_pending();
        n = f_->append_record(image);
        unindexed_ = n;
    }
    g_neterr = false;
    if (!hashes_.empty()) {
        hashes_.resize(size_t(n) + 1, 0);
        hashes_[n] = record_hash(n);
    }
    found_ = false;
    place(n);
    after_move();
    return true;
}

void WorkArea::mark_deleted(uint8_t flag, const char* op) {
    if (!f_) no_table(op);
    if (eof_) return;
    check_writable(recno_);
    if (!dirty_) {
        const uint8_t* r = record_bytes();
        buf_.assign(r, r + f_->record_len());
    }
    buf_[0] = flag;
    dirty_ = true;
    flush();
}

void WorkArea::delete_record() { mark_deleted('*', "DELETE"); }

void WorkArea::recall() { mark_deleted(' ', "RECALL"); }

// COMMIT: the pending change written, then the table and its index files made durable (the
// table first); in exclusive use the index files' changed pages are written and their marks
// go, as at close.
void WorkArea::commit() {
    if (!f_) return;
    flush();
    if (f_->readonly()) return;
    f_->write_header();
    f_->sync();
    for (auto& b : bags_)
        if (b.file->writable()) b.file->flush(true);
}

void WorkArea::pack() {
    if (!f_) no_table("PACK");
    flush();
    if (f_->shared()) throw Error(ErrCode::Shared, "exclusive use required", "PACK " + alias_);
    uint32_t n = f_->count();
    // Every record is read (and its deleted flag checked) before anything is written, so that a
    // damaged record stops PACK with the table unchanged.
    for (uint32_t r = 1; r <= n; ++r) (void)f_->record(r);
    for (auto& b : bags_)  // until the index files are written anew
        if (b.file->writable()) b.file->mark_pending();
    f_->rewrite_records([](uint32_t, const uint8_t* p) { return p[0] != '*'; });
    rebuild_after_rewrite();
    go_top();
}

void WorkArea::zap() {
    if (!f_) no_table("ZAP");
    flush();
    if (f_->shared()) throw Error(ErrCode::Shared, "exclusive use required", "ZAP " + alias_);
    for (auto& b : bags_)  // until the index files are written anew
        if (b.file->writable()) b.file->mark_pending();
    f_->rewrite_records([](uint32_t, const uint8_t*) { return false; });
    rebuild_after_rewrite();
    go_top();
}

// The index files anew after PACK or ZAP put the new table in place.  A rebuild that fails (a
// key that cannot be evaluated, a full disk) leaves every file it did not write behind the
// table: marked for the next open, and refusing look-ups until then.
void WorkArea::rebuild_after_rewrite() {
    try {
        rebuild_orders();
    } catch (...) {
        for (auto& b : bags_)
            if (b.file->writable() && b.file->marked()) b.file->fell_behind();
        throw;
    }
}

long WorkArea::copy_to(const std::string& path, const Condition& for_cond) {
    if (!f_) no_table("COPY TO");
    flush();
    std::vector<FieldSpec> specs;
    for (const auto& fi : f_->fields()) specs.push_back({fi.name, fi.type, fi.len, fi.dec});
    DbfFile::create(path, specs, f_->codepage());
    bool refused = false;
    auto dst = DbfFile::open(path, false, false, &refused);
    if (!dst) throw Error(ErrCode::Open, "open error", path + ": in use");
    long copied = 0;
    go_top();
    while (!eof_) {
        if (for_cond.empty() || test(for_cond)) {
            // Field by field: the new table's memo fields may have another width (a table with
            // an I field is written as Visual FoxPro, whose memo fields hold binary numbers).
            const uint8_t* src = record_bytes();
            std::vector<uint8_t> rec = dst->blank_record();
            rec[0] = src[0];
            for (size_t i = 0; i < f_->fields().size(); ++i) {
                const FieldInfo& fi = f_->fields()[i];
                const FieldInfo& di = dst->fields()[i];
                if (fi.type == 'M')
                    dst->write_memo(&rec[size_t(di.offset)], di.len, f_->read_memo(src + fi.offset, fi.len));
                else
                    std::memcpy(&rec[size_t(di.offset)], src + fi.offset, size_t(std::min(fi.len, di.len)));
            }
            dst->append_record(rec.data());
            ++copied;
        }
        skip(1);
    }
    dst->write_header();
    return copied;
}

long WorkArea::append_from(const std::string& path, const Condition& for_cond) {
    if (!f_) no_table("APPEND FROM");
    flush();
    int here = number_;
    int tmp = first_free_area();
    if (tmp == here) tmp = int(g_areas.size());
    WorkArea& src = area_at(tmp);
    UseOptions o;
    o.alias = "APPFROM_" + std::to_string(tmp);
    o.shared = true;
    o.readonly = true;
    o.orders = std::vector<OrderDef>{};
    if (!src.use(path, o)) throw Error(ErrCode::Open, "open error", path + ": in use");
    long added = 0;
    try {
        std::vector<std::pair<int, int>> map;  // (src, dst) field indexes of the same name and type
        for (size_t i = 0; i < src.fields().size(); ++i) {
            int d = f_->field_index(src.fields()[i].name);
            if (d < 0) continue;
            char st = src.fields()[i].type, dt = f_->fields()[size_t(d)].type;
            auto cls = [](char t) { return (t == 'N' || t == 'F' || t == 'I') ? 'N' : (t == 'M' ? 'C' : t); };
            if (cls(st) == cls(dt)) map.emplace_back(int(i), d);
        }
        src.go_top();
        while (!src.eof()) {
            if (for_cond.empty() || src.test(for_cond)) {
                if (!append_blank()) throw Error(ErrCode::AppendLock, "append lock error", alias_);
                for (auto [s, d] : map) put(d, src.get(s));
                flush();
                if (src.deleted()) delete_record();
                ++added;
            }
            src.skip(1);
        }
    } catch (...) {
        src.close();
        throw;
    }
    src.close();
    return added;
}

// ---- locks ------------------------------------------------------------------------------------------------------------

bool WorkArea::is_locked(uint32_t n) const {
    return std::find(locked_.begin(), locked_.end(), n) != locked_.end();
}

bool WorkArea::rlock() {
    if (!f_) no_table("RLOCK");
    unlock_all();
    if (eof_) return true;  // the phantom record: nothing to lock, and nothing to change
    return rlock_add(recno_);
}

bool WorkArea::rlock_add(uint32_t n) {
    if (!f_) no_table("DBRLOCK");
    if (n == 0) n = recno_;
    if (file_locked_ || is_locked(n)) return true;
    if (n < 1 || n > reccount()) return false;  // no such record
    if (!f_->lock_record(n)) return false;
    locked_.push_back(n);
    sync_shared(true);  // a lock is where a change of any program is looked for
    return true;
}

bool WorkArea::flock() {
    if (!f_) no_table("FLOCK");
    if (file_locked_) return true;
    flush();
    if (!f_->lock_file()) return false;
    file_locked_ = true;
    locked_.clear();
    sync_shared(true);
    return true;
}

void WorkArea::unlock(uint32_t n) {
    if (!f_) return;
    if (n == recno_) flush();
    auto it = std::find(locked_.begin(), locked_.end(), n);
    if (it == locked_.end()) return;
    locked_.erase(it);
    if (!file_locked_) f_->unlock_record(n);
}

void WorkArea::unlock_all() {
    if (!f_) return;
    flush();
    if (file_locked_) {
        f_->unlock_file();
        file_locked_ = false;
    }
    for (uint32_t r : locked_) f_->unlock_record(r);
    locked_.clear();
}

// ---- the guard ------------------------------------------------------------------------------------------------------------

AreaGuard::AreaGuard() : selected_(g_current) { save(g_current); }

AreaGuard::AreaGuard(std::string_view alias) : selected_(g_current) {
    save(g_current);
    int n = area_number(alias);
    if (!n) throw Error(ErrCode::NoAlias, "alias does not exist", std::string(alias));
    save(n);
    g_current = n;
}

void AreaGuard::keep(std::string_view alias) {
    int n = area_number(alias);
    if (!n) throw Error(ErrCode::NoAlias, "alias does not exist", std::string(alias));
    save(n);
}

void AreaGuard::save(int n) {
    WorkArea& a = area_at(n);
    saved_.push_back({n, a.serial(), a.order_index(), a.recno()});
}

AreaGuard::~AreaGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        try {
            WorkArea& a = area_at(it->area);
            if (!a.used() || a.serial() != it->serial) continue;
            a.set_order(it->order);
            a.go_to(it->recno);
        } catch (...) {
        }
    }
    g_current = selected_;
}

// ---- the expression hook ---------------------------------------------------------------------------------------------------

namespace {

class Hooks : public WorkAreaHooks {
public:
    WorkArea* area_of(const Symbol* alias) {
        static const Symbol* const field = intern("FIELD");
        static const Symbol* const field_ = intern("_FIELD");
        if (alias && alias != field && alias != field_) {
            // An area's alias symbol is interned (held for good): the same name is the same symbol.
            if (WorkArea* a = area_of_alias(alias)) return a;
            throw Error(ErrCode::NoAlias, "alias does not exist", alias->name());
        }
        WorkArea& c = current_area();
        return c.used() ? &c : nullptr;
    }
    bool get_field(const Symbol* alias, const Symbol* field, Value& out) override {
        WorkArea* a = area_of(alias);
        if (!a) return false;
        int i = a->field_pos(field) - 1;
        if (i < 0) return false;
        out = a->get(i);
        return true;
    }
    bool put_field(const Symbol* alias, const Symbol* field, const Value& v) override {
        WorkArea* a = area_of(alias);
        if (!a) return false;
        int i = a->field_pos(field) - 1;
        if (i < 0) return false;
        a->put(i, v);
        return true;
    }
    int select_for_eval(const Value& v) override {
        int prev = g_current;
        if (v.is_number()) select_area(int(v.as_int()));
        else if (v.is_text()) select_area(std::string_view(v.text()));
        else throw Error(ErrCode::Arg, "argument error", "alias expected");
        return prev;
    }
    void restore_area(int token) override { g_current = token; }
};

Hooks g_hooks;
const bool g_hooks_installed = (install_workarea_hooks(), true);

}  // namespace

void install_workarea_hooks() {
    if (workarea_hooks() != &g_hooks) set_workarea_hooks(&g_hooks);
}

}  // namespace xb
