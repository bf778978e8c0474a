// Work areas: numbered areas holding open tables under case-insensitive aliases, with the
// current record, orders, scopes, filters, relations, deleted-record hiding and locks.
//
//     xb::UseOptions o;  o.alias = "sl";  o.shared = true;
//     o.orders = {{"KOD", "kod"}};                    // or given by the order provider
//     if (!xb::use_table("/data/slownik.dbf", o))     // false: another process holds it
//         ... xb::neterr() is true ...
//     xb::WorkArea& a = xb::current_area();
//     a.set_order("KOD");
//     if (a.seek(xb::Value("123"))) { a.rlock(); a.put("nazwa", xb::Value("x")); a.unlock_all(); }
//
//     {   xb::AreaGuard g("main");   // selects main; restores main's order and record and the
//         ...                        // selected area when the block ends, even on an error
//     }
//
// Navigation follows the runtime: GO TOP/BOTTOM, GOTO, SKIP n (negative too) in the
// controlling order within its scopes, passing over records that SET DELETED hides or the
// filter rejects; past the last record the area stands on the blank phantom record
// (RECNO() = LASTREC() + 1, EOF() true, fields read as empty values); SKIP -1 from the first
// record sets BOF and stays on it; an area with nothing to show has BOF and EOF.
//
// Orders: a table's production index (the compound index file beside it with its base name and
// ".cdx") is opened with it and every tag in it is an order; the order definitions that come
// with the open call (UseOptions::orders) or from the order provider that the suite's data model
// installs (set_order_provider) name the orders and their numbers.  A named order that the file
// does not hold is built into the file in exclusive use, and kept in memory in shared use (or
// when the table has no index file and is used shared or read-only).  INDEX ON (ORDCREATE)
// builds into the production index in exclusive use, into memory in shared use, and into an
// index file of its own when given one (TO file); ORDLISTADD opens further index files.  Every
// change of a record updates every order under the table's locks; in shared mode orders catch up
// with other processes' changes before the next seek or skip (files: through the index file's
// change counter; memory orders: the records that changed).

// Changes in shared mode need a lock on the record (RLOCK/DBRLOCK) or the file (FLOCK); a
// change without one raises Error(Unlocked).  APPEND BLANK takes the header lock, appends and
// locks the new record (NETERR() when that fails).  PACK and ZAP need exclusive use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xb/cdx.h"
#include "xb/dbf.h"
#include "xb/expr.h"
#include "xb/order.h"
#include "xb/value.h"

namespace xb {

struct UseOptions {
    std::string alias;        // default: the file's base name
    bool shared = true;
    bool readonly = false;
    bool new_area = false;    // open in the first free area and select it
    // Order definitions; when not given, the order provider is asked.
    std::optional<std::vector<OrderDef>> orders;
    // Order to set after opening (tag name); empty keeps the natural order.
    std::string order;
    // Open the production index (false: leave it closed, to rebuild a damaged one with INDEX ON).
    bool index = true;
};

// A condition given as expression text or as a code block.
struct Condition {
    std::string text;
    ExprRef expr;
    Value block;
    bool empty() const { return !expr && block.is_nil(); }
    static Condition from(const Value& block_or_text, const Value& text = {});
};

class WorkArea {
public:
    explicit WorkArea(int number) : number_(number) {}
    ~WorkArea();
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;

    int number() const { return number_; }
    bool used() const { return bool(f_); }
    const std::string& alias() const { return alias_; }
    const Symbol* alias_symbol() const { return alias_sym_; }
    DbfFile& file();  // raises NoTable when the area is not in use
    uint64_t serial() const { return serial_; }

    // ---- opening -------------------------------------------------------------------------
    // Opens a table here (closing what was open).  Returns false (and sets NETERR) when another
    // process holds the table; raises for a missing or damaged file or a duplicate alias.
    bool use(const std::string& path, const UseOptions& opt);
    void close();

    // ---- position ------------------------------------------------------------------------
    void go_top();
    void go_bottom();
    void go_to(uint32_t n);
    void skip(long n = 1);
    // SEEK: exact (soft == false) or soft, on the controlling order; last = the last match.
    bool seek(const Value& key, bool soft = false, bool last = false);
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    bool found() const { return found_; }
    void set_found(bool f) { found_ = f; }
    uint32_t recno() const { return recno_; }
    uint32_t reccount();
    bool deleted();

    // ---- fields --------------------------------------------------------------------------
    int fcount() const;
    const std::vector<FieldInfo>& fields() const;
    int field_pos(std::string_view name) const;  // 1-based, 0 when none
    int field_pos(const Symbol* name) const;     // by the name's symbol: 1-based, 0 when none
    Value get(int i);                            // 0-based field index
    Value get(std::string_view name);            // raises when there is no such field
    void put(int i, const Value& v);
    void put(std::string_view name, const Value& v);
    // The record's bytes as current (the pending change included).
    const uint8_t* record_bytes();

    // ---- changes -------------------------------------------------------------------------
    bool append_blank();
    // APPEND BLANK with the new record's first values, written with it in one step, so that a
    // stop cannot leave the record added but blank.
    bool append_blank(const std::vector<std::pair<std::string_view, Value>>& values);
    void delete_record();
    void recall();
    void commit();
    void pack();
    void zap();
    // COPY TO path FOR cond: the visible records from the top in the current order.
    long copy_to(const std::string& path, const Condition& for_cond = {});
    // APPEND FROM path FOR cond: fields by name; returns the number of records added.
    long append_from(const std::string& path, const Condition& for_cond = {});

    // ---- locks ---------------------------------------------------------------------------
    bool rlock();                          // releases the others, locks the current record
    bool rlock_add(uint32_t n);            // DBRLOCK(n): adds to the locks held
    bool flock();
    void unlock(uint32_t n);
    void unlock_all();
    bool is_locked(uint32_t n) const;
    bool file_locked() const { return file_locked_; }
    std::vector<uint32_t> locks() const { return locked_; }

    // ---- orders --------------------------------------------------------------------------
    int order_count() const { return int(orders_.size()); }
    int order_index() const { return cur_order_; }      // 0 = natural order
    void set_order(int n);                               // 0 = natural
    bool set_order(std::string_view tag);                // false when there is no such tag
    int order_by_tag(std::string_view tag) const;        // 1-based, 0 when none
    const OrderDef* order_def(int n) const;              // 1-based
    // INDEX ON: adds (or replaces the order with the same tag) and makes it controlling.  bag:
    // the index file (TO file; empty: the production index); a new index file closes the
    // other index files of the area that are not the production index unless additive.
    void order_create(const OrderDef& def, const std::string& bag = {}, bool additive = false);
    // ORDLISTADD: opens an index file and adds its tags as orders (the first becomes controlling
    // when none is).  An index file already open is not added again.
    void order_list_add(const std::string& bag);
    // ORDLISTCLEAR: closes every index file but the production index, with its orders; the
    // natural order becomes controlling.
    void order_list_clear();
    // REINDEX: builds every order again (index files need exclusive use).
    void reindex();
    // The index file an order lives in ("" for an order in memory).
    std::string order_bag(int n) const;
    // Scopes of the controlling order: which 0 top, 1 bottom; a NIL value clears.
    void set_scope(int which, const Value& v);
    Value scope(int which) const;
    void clear_scopes();
    // Keys within scope and filter (deleted hidden when SET DELETED is on); the position of
    // the current record among them (0 at EOF).
    long key_count();
    long key_no();
    // The key of the current record in the controlling order, as bytes and as a value.
    std::string current_key();
    Value current_key_value();

    // ---- filters, relations, locate ------------------------------------------------------
    void set_filter(const Condition& c);
    void clear_filter();
    std::string filter_text() const { return filter_.text; }
    void set_relation(int child_area, const Condition& key);
    void clear_relations();
    // LOCATE FOR cond [WHILE w] [NEXT n] [RECORD r] [REST]; CONTINUE.
    bool locate(const Condition& for_cond, const Condition& while_cond = {}, long next = -1,
                uint32_t record = 0, bool rest = false);
    bool continue_locate();

    // Evaluates a condition on the current record with this area selected.
    bool test(const Condition& c);
    Value evaluate(const Condition& c);

    // Internal (used by the expression hook and the guard).
    const uint8_t* eval_record();
    // RECNO() as an expression sees it: the record whose key is being computed, else recno().
    uint32_t eval_recno() const { return eval_rec_ && eval_recno_ ? eval_recno_ : recno_; }

private:
    bool append_image(const uint8_t* image);  // APPEND BLANK of a whole record image
    friend struct WorkAreaAccess;
    friend class IndexWrite;
    struct Bag {
        std::string path;
        std::shared_ptr<CdxFile> file;
        bool production = false;
    };
    void reset_state();
    void index_fields();
    void flush();
    void mark_deleted(uint8_t flag, const char* op);  // DELETE ('*') and RECALL (' ')
    void check_writable(uint32_t n);
    // orders
    void attach_orders(const std::optional<std::vector<OrderDef>>& defs);
    void prepare(Order& o);
    void ready(Order& o);
    void build(MemOrder& o);
    // The key of record rec (number recno, which RECNO() gives while the key is computed; 0:
    // the current record).
    void compute_key(Order& o, const uint8_t* rec, uint8_t* out, bool& member, uint32_t recno = 0);
    void compute_all(Order& o, std::vector<uint8_t>& keys, std::vector<uint8_t>& member);
    std::unique_ptr<CdxKeySource> sorted_keys(Order& o, const std::string& near);
    std::unique_ptr<Order> build_into(const std::shared_ptr<CdxFile>& file, const OrderDef& def);
    Bag& production_bag(bool create);
    void open_bag(const std::string& path, bool production);
    void remove_bag_orders(const CdxFile* file);
    void put_order(std::unique_ptr<Order> o, bool production_only);
    // A unique tag lost the record holding key: the next record with it takes its place
    // (record r read as rec: it is not written yet).
    void refill_unique(Order& o, const std::string& key, uint32_t r, const uint8_t* rec);
    // The key changes of one record's change, worked out before anything is written.
    struct KeyChange {
        Order* o = nullptr;
        std::vector<uint8_t> old_key, new_key;
        bool old_in = false, new_in = false;
    };
    std::vector<KeyChange> plan_keys(uint32_t r, const uint8_t* rec, const uint8_t* before, bool& files);
    // Applies a plan: index files (held by an IndexWrite) or memory orders.
    void apply_keys(const std::vector<KeyChange>& plan, uint32_t r, const uint8_t* rec, bool files);
    // Index files a writer left in the middle of a change are mended (their tags built anew).
    void recover_bags();
    void remove_leftovers();
    bool file_keys_change(const uint8_t* before, const uint8_t* after);
    void check_maintainable();
    void sync_shared(bool ask_fs = false);  // ask_fs: just after taking a lock
    void sync_for_move();
    bool memory_orders_built() const;
    void catch_up();
    void rebuild_orders();
    void rebuild_after_rewrite();
    // navigation
    bool visible(uint32_t r);
    bool settle(Order& o, OrderPos& p, bool ok, int dir);
    bool step_from_current(Order& o, int dir, OrderPos& p);
    bool entry_of_current(Order& o, OrderPos& p);
    long count_from(Order& o, const OrderPos* upto);
    void place(uint32_t r);  // stand on record r (0 = phantom)
    void place(Order& o, const OrderPos& p);
    void phantom(bool bof);
    void after_move();
    Order* controlling();
    uint64_t record_hash(uint32_t r);

    int number_;
    std::string alias_;
    Symbol* alias_sym_ = nullptr;
    uint64_t serial_ = 0;
    std::unique_ptr<DbfFile> f_;
    std::vector<std::unique_ptr<Order>> orders_;
    std::vector<Bag> bags_;
    int cur_order_ = 0;

    uint32_t recno_ = 1;
    bool bof_ = true, eof_ = true, found_ = false;
    std::vector<uint8_t> buf_;     // pending change of the current record
    bool dirty_ = false;
    uint32_t unindexed_ = 0;       // a record appended in exclusive use, keys not yet in the orders
    std::vector<uint8_t> blank_;   // the phantom record
    const uint8_t* eval_rec_ = nullptr;  // record under evaluation (order building)
    uint32_t eval_recno_ = 0;            // its number (0: the current record)
    OrderPos pos_;                 // the current record's entry in the controlling order
    const Order* pos_order_ = nullptr;

    std::vector<uint32_t> locked_;
    bool file_locked_ = false;

    Condition filter_;
    struct Relation {
        int child;
        uint64_t child_serial;  // the table open in the child area when the relation was set
        Condition key;
    };
    std::vector<Relation> relations_;
    Condition locate_for_, locate_while_;
    std::vector<uint64_t> hashes_;  // shared mode: record hashes for catching up
    // The open table's fields found by name and by the name's symbol without walking them:
    // open addressing, field index + 1 (0: empty), built when the table is opened.
    struct FieldSlot {
        uint64_t lo = 0, hi = 0;  // the name's bytes, as runtime/src/name_key.h keys them
        uint32_t len = 0;
        int32_t index = 0;
    };
    std::vector<FieldSlot> by_name_;
    std::vector<int32_t> by_symbol_;
    int name_bits_ = 0;
};

// ---- the set of work areas ---------------------------------------------------------------------
WorkArea& current_area();
int current_area_number();
WorkArea& area_at(int n);                       // 1.. (created on demand)
WorkArea* find_area(std::string_view alias);    // nullptr when no area has the alias
int area_number(std::string_view alias);        // 0 when none
// Selects by number (0 = the first free area) or alias (raises NoAlias); returns the previous.
int select_area(int n);
int select_area(std::string_view alias);
int first_free_area();
// Opens a table in the selected area (or a new one, opt.new_area).  See WorkArea::use.
bool use_table(const std::string& path, const UseOptions& opt = {});
void close_area();            // the selected area
// Closes every area, also those after one whose close raises; that error is raised at the end.
void close_all_areas();
void unlock_all_areas();
void commit_all_areas();
void create_table(const std::string& path, const std::vector<FieldSpec>& fields, uint8_t codepage = 0);
// The code-page mark given to tables created without one: the mark of the runtime's coding
// (the screen code page, which is the coding of the texts the program writes) unless one was
// set.
void set_default_codepage(uint8_t cp);
uint8_t default_codepage();

// NETERR(): set when an open or an append fails because another process holds the table.
bool neterr();
void set_neterr(bool v);
// SET DELETED: hide deleted records (seeks and skips pass over them).  Returns the previous.
bool set_deleted(bool on);
bool deleted_hidden();
// SET SOFTSEEK: the default of DBSEEK's soft argument.
bool set_softseek(bool on);
bool softseek();

// Where the suite's data model gives the orders of a table at open time.
using OrderProvider = std::function<std::optional<std::vector<OrderDef>>(const std::string& path,
                                                                         const std::string& alias)>;
void set_order_provider(OrderProvider p);

// Saves the selected area and, for each area it covers, the controlling order and the record;
// restores them when it goes out of scope (also when an error unwinds).
class AreaGuard {
public:
    AreaGuard();                               // the selected area
    explicit AreaGuard(std::string_view alias);  // also the area of alias, which it selects
    ~AreaGuard();
    AreaGuard(const AreaGuard&) = delete;
    AreaGuard& operator=(const AreaGuard&) = delete;
    void keep(std::string_view alias);         // one more area to restore

private:
    struct Saved {
        int area;
        uint64_t serial;
        int order;
        uint32_t recno;
    };
    void save(int area);
    int selected_;
    std::vector<Saved> saved_;
};

// Installs the expression hook (done when the first table opens; idempotent).
void install_workarea_hooks();

}  // namespace xb
