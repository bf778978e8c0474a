// The runtime's table functions, callable by name from stored expressions, code blocks and
// scripts.  Arguments and results follow the runtime's functions of the same names.
#include <algorithm>
#include <memory>
#include <span>

#include "xb/error.h"
#include "xb/function.h"
#include "xb/path.h"
#include "xb/workarea.h"

namespace xb {

namespace {

WorkArea* used_area() {
    WorkArea& a = current_area();
    return a.used() ? &a : nullptr;
}

// Throws a NoTable error naming op when the current area has no table open; the commands that move
// the cursor or change data use it, while read-only queries use used_area and fall back to
// defaults.
WorkArea& need_area(const char* op) {
    WorkArea& a = current_area();
    if (!a.used()) throw Error(ErrCode::NoTable, "work area not in use", op);
    return a;
}

// Resolves an area argument: a number is passed through without a range check, an alias is looked
// up and a result of 0 (unknown alias) raises NoAlias, and any other value, nil included, yields
// the current area number.
int area_arg(const Value& v) {
    if (v.is_number()) return int(v.as_int());
    if (v.is_text()) {
        int n = area_number(v.text());
        if (!n) throw Error(ErrCode::NoAlias, "alias does not exist", v.text());
        return n;
    }
    return current_area_number();
}

// An order named by number or tag; 0 for the current one when nil.
int order_arg(WorkArea& a, const Value& v) {
    // A number is returned as given and a tag's index is whatever order_by_tag reports, so an
    // unknown tag or number reaches order_def unchanged.
    if (v.is_number()) return int(v.as_int());
    if (v.is_text()) return a.order_by_tag(v.text());
    return a.order_index();
}

// Yields an empty string whenever order_def finds no order for n, so callers never check for null
// themselves.
std::string tag_of(WorkArea& a, int n) {
    const OrderDef* d = a.order_def(n);
    return d ? d->tag : std::string();
}

// DBUSEAREA([lNewArea], [cDriver], cName, [xcAlias], [lShared], [lReadonly])
Value DBUSEAREA(Args& a) {
    UseOptions o;
    // Argument 1 (the driver) is not read; the alias is honoured only when it is text.
    o.new_area = a.logical_or(0, false);
    o.alias = a[3].is_text() ? a[3].text() : std::string();
    o.shared = a.logical_or(4, false);
    o.readonly = a.logical_or(5, false);
    // The path is checked before use_table opens anything, as a read for read-only opens and a
    // write otherwise, with ".dbf" passed as the extension.
    check_path(a.text(2), o.readonly ? PathUse::Read : PathUse::Write, "DBUSEAREA", ".dbf");
    return Value(use_table(a.text(2), o));
}

Value DBCLOSEAREA(Args&) {
    close_area();
    return {};
}
Value DBCLOSEALL(Args&) {
    close_all_areas();
    return {};
}

Value DBSELECTAREA(Args& a) {
    // A number selects by area number and text by alias; nil or any other type raises an argument
    // error instead of leaving the selection unchanged.
    if (a[0].is_number()) select_area(int(a[0].as_int()));
    else if (a[0].is_text()) select_area(std::string_view(a[0].text()));
    else throw Error(ErrCode::Arg, "argument error", "DBSELECTAREA");
    return {};
}

// SELECT([cAlias]): the number of the selected area or of the alias (0 when none).
Value SELECT(Args& a) {
    // Only a text argument is looked up; any other argument, a number included, reports the
    // current area.
    if (a[0].is_text()) return Value(area_number(a[0].text()));
    return Value(current_area_number());
}

Value ALIAS(Args& a) {
    // A non-numeric argument means the current area; n below 1 returns "" before area_at is
    // reached, and an area with no table also gives "".
    int n = a[0].is_number() ? int(a[0].as_int()) : current_area_number();
    if (n < 1) return Value("");
    WorkArea& w = area_at(n);
    return Value(w.used() ? w.alias() : std::string());
}

// The argument is ignored; only the current area is reported.
Value USED(Args&) { return Value(current_area().used()); }

Value DBGOTOP(Args&) {
    need_area("DBGOTOP").go_top();
    return {};
}
Value DBGOBOTTOM(Args&) {
    need_area("DBGOBOTTOM").go_bottom();
    return {};
}
Value DBGOTO(Args& a) {
    WorkArea& w = need_area("DBGOTO");
    long long n = a.int_or(0, 0);
    // Out-of-range record numbers become 0 rather than being truncated to 32 bits: -5 gives
    // go_to(0), and so does 4294967296; a missing argument also gives 0.
    w.go_to(n < 0 || n > 0xFFFFFFF0ll ? 0 : uint32_t(n));
    return {};
}
Value DBSKIP(Args& a) {
    // The skip count defaults to 1, so DBSKIP() moves one record forward.
    need_area("DBSKIP").skip(long(a.int_or(0, 1)));
    return {};
}
Value DBSEEK(Args& a) {
    WorkArea& w = need_area("DBSEEK");
    // Soft seek defaults to the global setting from softseek(), and the third argument defaults to
    // false.
    return Value(w.seek(a[0], a.logical_or(1, softseek()), a.logical_or(2, false)));
}

Value RECNO(Args&) {
    WorkArea* w = used_area();
    // Reports 0 when no table is open instead of raising, like the other read-only queries below.
    return Value::number(w ? double(w->eval_recno()) : 0, 0, 7);
}
Value RECCOUNT(Args&) {
    WorkArea* w = used_area();
    return Value::number(w ? double(w->reccount()) : 0, 0, 7);
}
Value EOF_(Args&) {
    WorkArea* w = used_area();
    // EOF and BOF are true without a table, so a loop that runs while not EOF stops at once.
    return Value(w ? w->eof() : true);
}
Value BOF_(Args&) {
    WorkArea* w = used_area();
    return Value(w ? w->bof() : true);
}
Value FOUND(Args&) {
    WorkArea* w = used_area();
    return Value(w ? w->found() : false);
}
Value DELETED(Args&) {
    WorkArea* w = used_area();
    return Value(w ? w->deleted() : false);
}

Value DBAPPEND(Args&) {
    return Value(need_area("DBAPPEND").append_blank());
}
Value DBDELETE(Args&) {
    need_area("DBDELETE").delete_record();
    return {};
}
Value DBRECALL(Args&) {
    need_area("DBRECALL").recall();
    return {};
}
Value DBCOMMIT(Args&) {
    // A commit with no table open is a silent no-op.
    if (WorkArea* w = used_area()) w->commit();
    return {};
}
Value DBCOMMITALL(Args&) {
    commit_all_areas();
    return {};
}

Value FIELDGET(Args& a) {
    WorkArea* w = used_area();
    long long n = a.int_or(0, 0);
    // The 1-based position is turned into a 0-based index; with fcount 3, n=3 reads field 2 and
    // n=4 returns nil, as does a missing table or argument.
    if (!w || n < 1 || n > w->fcount()) return {};
    return w->get(int(n - 1));
}
Value FIELDPUT(Args& a) {
    WorkArea* w = used_area();
    long long n = a.int_or(0, 0);
    if (!w || n < 1 || n > w->fcount()) return {};
    // Returns the value passed in, not the field as stored; an out-of-range position writes
    // nothing and returns nil.
    w->put(int(n - 1), a[1]);
    return a[1];
}
Value FIELDPOS(Args& a) {
    WorkArea* w = used_area();
    return Value(w && a[0].is_text() ? w->field_pos(a[0].text()) : 0);
}
Value FIELDNAME(Args& a) {
    WorkArea* w = used_area();
    long long n = a.int_or(0, 0);
    if (!w || n < 1 || n > w->fcount()) return Value("");
    // Also registered as FIELD; out-of-range positions return "" rather than nil.
    return Value(w->fields()[size_t(n - 1)].name);
}
Value FCOUNT(Args&) {
    WorkArea* w = used_area();
    return Value(w ? w->fcount() : 0);
}

Value DBSTRUCT(Args&) {
    // Gives an empty array when no table is open; each row is {name, one-letter type string,
    // length, decimals}.
    Value r = Value::array();
    if (WorkArea* w = used_area()) {
        for (const auto& f : w->fields()) {
            r.arr()->items.push_back(Value::array({Value(f.name), Value(std::string(1, f.type)),
                                                   Value(f.len), Value(f.dec)}));
        }
    }
    return r;
}

// Each row needs at least a name and a type; a missing length or decimal count becomes 0 and an
// empty type string becomes '?', so {"NAME", "C", 20} gives length 20 and decimals 0.
std::vector<FieldSpec> struct_arg(const Value& v) {
    if (!v.is_array()) throw Error(ErrCode::Arg, "argument error", "DBCREATE needs a structure array");
    std::vector<FieldSpec> specs;
    for (const auto& e : v.arr()->items) {
        if (!e.is_array() || e.arr()->items.size() < 2)
            throw Error(ErrCode::Arg, "argument error", "DBCREATE: each field is {name, type, len, dec}");
        const auto& it = e.arr()->items;
        FieldSpec f;
        f.name = it[0].as_text();
        std::string t = it[1].as_text();
        f.type = t.empty() ? '?' : t[0];
        f.len = it.size() > 2 ? int(it[2].as_int()) : 0;
        f.dec = it.size() > 3 ? int(it[3].as_int()) : 0;
        specs.push_back(f);
    }
    return specs;
}

// DBCREATE(cFile, aStruct, [cDriver], [lNew], [cAlias])
Value DBCREATE(Args& a) {
    // The driver argument is not read; the new table is opened only when lNew is logical, true or
    // false, and it is opened exclusive under the alias in argument 4.
    check_path(a.text(0), PathUse::Write, "DBCREATE", ".dbf");
    create_table(a.text(0), struct_arg(a[1]));
    if (a[3].is_logical()) {
        UseOptions o;
        o.new_area = a[3].logical();
        o.alias = a[4].as_text();
        o.shared = false;
        use_table(a.text(0), o);
    }
    return {};
}

Value ORDSETFOCUS(Args& a) {
    WorkArea* w = used_area();
    if (!w) return Value("");
    // The previous tag is captured before any change so it can be returned; a nil argument makes
    // the call a pure query.
    std::string prev = tag_of(*w, w->order_index());
    if (a[0].is_number()) w->set_order(int(a[0].as_int()));
    else if (a[0].is_text()) w->set_order(std::string_view(a[0].text()));
    return Value(prev);
}
Value DBSETORDER(Args& a) {
    // A missing order number becomes 0.
    need_area("DBSETORDER").set_order(int(a.int_or(0, 0)));
    return {};
}
Value INDEXORD(Args&) {
    WorkArea* w = used_area();
    return Value(w ? w->order_index() : 0);
}
Value ORDKEY(Args& a) {
    WorkArea* w = used_area();
    if (!w) return Value("");
    const OrderDef* d = w->order_def(order_arg(*w, a[0]));
    return Value(d ? d->key : std::string());
}
Value INDEXKEY(Args& a) {
    WorkArea* w = used_area();
    if (!w) return Value("");
    long long n = a.int_or(0, 0);
    // Unlike ORDKEY this takes only a number, and 0 means the current order.
    const OrderDef* d = w->order_def(n == 0 ? w->order_index() : int(n));
    return Value(d ? d->key : std::string());
}
Value ORDFOR(Args& a) {
    WorkArea* w = used_area();
    if (!w) return Value("");
    const OrderDef* d = w->order_def(order_arg(*w, a[0]));
    return Value(d ? d->for_cond : std::string());
}
Value ORDNAME(Args& a) {
    WorkArea* w = used_area();
    if (!w) return Value("");
    // Nil asks for the current order; any other argument is read as a number.
    return Value(tag_of(*w, a[0].is_nil() ? w->order_index() : int(a.int_or(0, 0))));
}
Value ORDNUMBER(Args& a) {
    WorkArea* w = used_area();
    if (!w) return Value(0);
    // Only a tag is looked up; a numeric argument is ignored and the current order index is
    // returned.
    return Value(a[0].is_text() ? w->order_by_tag(a[0].text()) : w->order_index());
}
Value ORDCOUNT(Args&) {
    WorkArea* w = used_area();
    return Value(w ? w->order_count() : 0);
}

// The pending condition of the next ORDCREATE (ORDCONDSET), as INDEX ON ... FOR ... DESCENDING
// ADDITIVE sets it.
struct PendingCond {
    std::string for_text;
    bool descending = false;
    bool additive = false;
};
// The pending condition is shared by all areas and consumed by the next ORDCREATE in whichever
// area runs it, so ORDCONDSET must come directly before the ORDCREATE it is meant for.
PendingCond g_pending;

// ORDCONDSET([cFor], [bFor], [lAll], [bWhile], [bEval], [nInterval], [nStart], [nNext],
//            [nRecord], [lRest], [lDescend], [lAdditive])
Value ORDCONDSET(Args& a) {
    // Only the FOR text, the descending flag and the additive flag are kept; the blocks and scope
    // arguments are ignored. Each call replaces the whole pending state, so no flag from an
    // earlier call carries over.
    g_pending.for_text = a[0].as_text();
    g_pending.descending = a.logical_or(10, false);
    g_pending.additive = a.logical_or(11, false);
    return Value(true);
}

// ORDCREATE([cBag], [cTag], cKey, [bKey], [lUnique]): INDEX ON cKey [TAG cTag] [TO cBag].
// Without a bag the tag goes into the production index (exclusive use) or memory (shared);
// without a tag it is named after the bag.
Value ORDCREATE(Args& a) {
    // The area is checked first, so a call with no table fails on NoTable before the bag path is
    // checked.
    WorkArea& w = need_area("ORDCREATE");
    if (a[0].is_text()) check_path(a[0].text(), PathUse::Write, "ORDCREATE", ".cdx");
    OrderDef d;
    std::string bag = a[0].as_text();
    d.tag = a[1].as_text();
    // With no tag, the bag name is cut after its last '/', '\\' or ':' and before its first dot:
    // "data/cust.v2.cdx" gives "cust".
    if (d.tag.empty()) {
        std::string b = bag;
        size_t slash = b.find_last_of("/\\:");
        if (slash != std::string::npos) b = b.substr(slash + 1);
        size_t dot = b.find('.');
        d.tag = dot == std::string::npos ? b : b.substr(0, dot);
    }
    // With neither tag nor bag, and two orders already present, the tag becomes "ORDER3".
    if (d.tag.empty()) d.tag = "ORDER" + std::to_string(w.order_count() + 1);
    d.key = a.text(2);
    d.unique = a.logical_or(4, false);
    d.for_cond = g_pending.for_text;
    d.descending = g_pending.descending;
    bool additive = g_pending.additive;
    // The pending state is reset before order_create runs, so it is used once even if order_create
    // throws.
    g_pending = {};
    w.order_create(d, bag, additive);
    return {};
}

// DBCREATEINDEX(cName, cKey, [bKey], [lUnique]): INDEX ON cKey TO cName
Value DBCREATEINDEX(Args& a) {
    // The index name becomes the bag and the tag is nil, so the tag is derived from the file name;
    // key, block and unique shift into positions 2 to 4.
    Args b{a[0], Value(), a[1], a[2], a[3]};
    return ORDCREATE(b);
}

// ORDLISTADD(cBag) and DBSETINDEX(cBag): opens an index file and adds its orders.
Value ORDLISTADD(Args& a) {
    WorkArea& w = need_area("ORDLISTADD");
    // Every later change of the table writes into the file: it is checked as a write.
    check_path(a.text(0), PathUse::Write, "ORDLISTADD", ".cdx");
    w.order_list_add(a.text(0));
    return {};
}

// ORDLISTCLEAR() and DBCLEARINDEX(): closes the index files added to the area (not the
// production index).
Value ORDLISTCLEAR(Args&) {
    // With no table open nothing happens.
    if (WorkArea* w = used_area()) w->order_list_clear();
    return {};
}

// ORDLISTREBUILD() and DBREINDEX(): REINDEX.
Value ORDLISTREBUILD(Args&) {
    // The error names the command as REINDEX, whichever of the two registered names was called.
    need_area("REINDEX").reindex();
    return {};
}

Value DBSETFILTER(Args& a) {
    WorkArea& w = need_area("DBSETFILTER");
    // The filter condition is built from both the first and second arguments.
    w.set_filter(Condition::from(a[0], a[1]));
    return {};
}
Value DBCLEARFILTER(Args&) {
    if (WorkArea* w = used_area()) w->clear_filter();
    return {};
}
Value DBFILTER(Args&) {
    WorkArea* w = used_area();
    return Value(w ? w->filter_text() : std::string());
}

// DBSETRELATION(nArea | cAlias, bExpr, [cExpr])
Value DBSETRELATION(Args& a) {
    WorkArea& w = need_area("DBSETRELATION");
    // The current area becomes the parent; the child is resolved before anything changes, so an
    // unknown alias raises NoAlias and leaves the relations as they were, and a nil child resolves
    // to the current area itself.
    int child = area_arg(a[0]);
    w.set_relation(child, Condition::from(a[1], a[2]));
    return {};
}
Value DBCLEARRELATION(Args&) {
    if (WorkArea* w = used_area()) w->clear_relations();
    return {};
}

Value RLOCK(Args&) {
    WorkArea* w = used_area();
    return Value(w ? w->rlock() : false);
}
// DBRLOCK([nRecord]): without a record, releases the locks and locks the current record;
// with one, adds it to the locks held.
Value DBRLOCK(Args& a) {
    WorkArea* w = used_area();
    if (!w) return Value(false);
    // A negative record number is clamped to 0 before the 32-bit conversion.
    if (a[0].is_number()) return Value(w->rlock_add(uint32_t(std::max<long long>(0, a[0].as_int()))));
    return Value(w->rlock());
}
Value FLOCK(Args&) {
    WorkArea* w = used_area();
    return Value(w ? w->flock() : false);
}
Value DBUNLOCK(Args&) {
    if (WorkArea* w = used_area()) w->unlock_all();
    return {};
}
Value DBRUNLOCK(Args& a) {
    if (WorkArea* w = used_area()) {
        // A number releases only that record's lock; nil or any other value releases every lock in
        // the area.
        if (a[0].is_number()) w->unlock(uint32_t(std::max<long long>(0, a[0].as_int())));
        else w->unlock_all();
    }
    return {};
}
Value DBUNLOCKALL(Args&) {
    unlock_all_areas();
    return {};
}
Value DBRLOCKLIST(Args&) {
    Value r = Value::array();
    if (WorkArea* w = used_area())
        for (uint32_t n : w->locks()) r.arr()->items.push_back(Value(double(n), 0));
    return r;
}
Value NETERR(Args& a) {
    // Returns the flag as it was before any new value is set.
    bool old = neterr();
    if (a[0].is_logical()) set_neterr(a[0].logical());
    return Value(old);
}

// ORDSCOPE(nScope, [xValue]): 0 top, 1 bottom; returns the previous value; NIL clears.
Value ORDSCOPE(Args& a) {
    WorkArea* w = used_area();
    if (!w) return {};
    // Any non-zero scope number is read as the bottom, so 2 also means bottom. Whether to set
    // depends on the argument count, so an explicit NIL clears the scope while ORDSCOPE(0) alone
    // only queries.
    int which = int(a.int_or(0, 0)) == 0 ? 0 : 1;
    Value prev = w->scope(which);
    if (a.count() >= 2) w->set_scope(which, a[1]);
    return prev;
}
Value ORDKEYCOUNT(Args&) {
    WorkArea* w = used_area();
    return Value(w ? double(w->key_count()) : 0.0, 0);
}
Value ORDKEYNO(Args&) {
    WorkArea* w = used_area();
    return Value(w ? double(w->key_no()) : 0.0, 0);
}
Value ORDKEYVAL(Args&) {
    WorkArea* w = used_area();
    // Nil in natural order (index 0) or at end of file, where there is no current key.
    if (!w || w->order_index() == 0 || w->eof()) return {};
    return w->current_key_value();
}

// DBEVAL(bBlock, [bFor], [bWhile], [nNext], [nRecord], [lRest])
Value DBEVAL(Args& a) {
    WorkArea& w = need_area("DBEVAL");
    if (!a[0].is_block()) throw Error(ErrCode::Arg, "argument error", "DBEVAL needs a code block");
    Condition forc = Condition::from(a[1]), whilec = Condition::from(a[2]);
    long next = a[3].is_number() ? long(a[3].as_int()) : -1;
    // With a record number, only that record is visited, once, if it exists and passes the FOR
    // condition; the WHILE, NEXT and REST arguments are then ignored.
    if (a[4].is_number()) {
        w.go_to(uint32_t(std::max<long long>(0, a[4].as_int())));
        if (!w.eof() && (forc.empty() || w.test(forc))) a[0].block()->eval({});
        return {};
    }
    // The scan starts at the top only when none of REST, NEXT or WHILE is given; otherwise it
    // starts at the current record.
    if (!a.logical_or(5, false) && next < 0 && whilec.empty()) w.go_top();
    while (!w.eof()) {
        if (!whilec.empty() && !w.test(whilec)) break;
        if (forc.empty() || w.test(forc)) a[0].block()->eval({});
        // NEXT counts records visited, not those that pass FOR: nNext=3 processes the current
        // record and two more. With nNext=0, --next gives -1, so one record is still processed.
        if (next >= 0 && --next <= 0) break;
        // The skip comes after the NEXT check, so the cursor stays on the last record processed.
        w.skip(1);
    }
    return {};
}

// __DBLOCATE([bFor], [bWhile], [nNext], [nRecord], [lRest])
Value DBLOCATE_(Args& a) {
    WorkArea& w = need_area("LOCATE");
    // A missing NEXT is passed as -1 and a missing record as 0; the scope handling itself is done
    // by locate.
    w.locate(Condition::from(a[0]), Condition::from(a[1]), a[2].is_number() ? long(a[2].as_int()) : -1,
             a[3].is_number() ? uint32_t(std::max<long long>(0, a[3].as_int())) : 0, a.logical_or(4, false));
    return {};
}
Value DBCONTINUE_(Args&) {
    need_area("CONTINUE").continue_locate();
    return {};
}

// SETDELETED([lNew]): SET DELETED; returns the previous setting.
Value SETDELETED(Args& a) {
    // Returns the setting as it was before any new value is applied.
    bool old = deleted_hidden();
    if (a[0].is_logical()) set_deleted(a[0].logical());
    return Value(old);
}

Value DBPACK(Args&) {
    need_area("PACK").pack();
    return {};
}
Value DBZAP(Args&) {
    need_area("ZAP").zap();
    return {};
}

// __DBCOPY(cFile, [aFields], [bFor]) and __DBAPP(cFile, [aFields], [bFor]): COPY TO / APPEND FROM
Value DBCOPY_(Args& a) {
    check_path(a.text(0), PathUse::Write, "__DBCOPY", ".dbf");
    // The field list (argument 1) is not read. The path is checked before the area, so a bad path
    // is reported even when no table is open, and the count from copy_to is returned as a number.
    return Value(double(need_area("COPY TO").copy_to(a.text(0), Condition::from(a[2]))), 0);
}
Value DBAPP_(Args& a) {
    // The source file is only read, so its path is checked as a read.
    check_path(a.text(0), PathUse::Read, "__DBAPP", ".dbf");
    return Value(double(need_area("APPEND FROM").append_from(a.text(0), Condition::from(a[2]))), 0);
}

// A block that reads (no argument) or writes (one argument) a field of the selected area or of
// a given area: FIELDBLOCK(cName), FIELDWBLOCK(cName, nArea).
class FieldBlock : public Block {
public:
    FieldBlock(std::string name, int area) : name_(std::move(name)), area_(area) {}
    Value eval(std::span<const Value> args) const override {
        // An area of 0 is resolved at each evaluation, so a FIELDBLOCK block follows later changes
        // of the selected area.
        WorkArea& w = area_ > 0 ? area_at(area_) : current_area();
        if (!w.used()) throw Error(ErrCode::NoTable, "work area not in use", name_);
        // A single non-nil argument writes and is returned; a nil argument reads, so a field
        // cannot be set to nil through the block.
        if (!args.empty() && !args[0].is_nil()) {
            w.put(name_, args[0]);
            return args[0];
        }
        return w.get(name_);
    }
    std::string text() const override { return "{|x| FIELD " + name_ + "}"; }

private:
    std::string name_;
    int area_;
};

Value FIELDBLOCK(Args& a) {
    if (!a[0].is_text()) return {};
    // A non-text name yields nil; the field name is not checked until the block is evaluated.
    return Value(BlockRef(std::make_shared<FieldBlock>(a[0].text(), 0)));
}
Value FIELDWBLOCK(Args& a) {
    if (!a[0].is_text()) return {};
    // The area is resolved now: an unknown alias raises at once, and a nil area fixes the area
    // selected at creation rather than following later selections.
    return Value(BlockRef(std::make_shared<FieldBlock>(a[0].text(), area_arg(a[1]))));
}

// AFIELDS([aNames], [aTypes], [aWidths], [aDecimals]): fills the arrays given (as far as they
// go) and returns the number of fields.
Value AFIELDS(Args& a) {
    WorkArea* w = used_area();
    if (!w) return Value(0);
    const auto& fl = w->fields();
    // Each array given is filled up to the shorter of its length and the field count and is never
    // grown: with 5 fields and a 3-element array, only 3 entries are set.
    for (size_t k = 0; k < 4; ++k) {
        if (!a[k].is_array()) continue;
        auto& items = a[k].arr()->items;
        for (size_t i = 0; i < fl.size() && i < items.size(); ++i) {
            switch (k) {
                case 0: items[i] = Value(fl[i].name); break;
                case 1: items[i] = Value(std::string(1, fl[i].type)); break;
                case 2: items[i] = Value(fl[i].len); break;
                default: items[i] = Value(fl[i].dec); break;
            }
        }
    }
    // Returns the full field count whatever the arrays' sizes.
    return Value(int(fl.size()));
}

Value DBF(Args&) {
    WorkArea* w = used_area();
    return Value(w ? w->alias() : std::string());
}

Value HEADER(Args&) {
    WorkArea* w = used_area();
    // HEADER and RECSIZE give 0 when no table is open.
    return Value(w ? w->file().header_len() : 0);
}
Value RECSIZE(Args&) {
    WorkArea* w = used_area();
    return Value(w ? w->file().record_len() : 0);
}

// Maps each callable name to its function; several names share one function (LASTREC, FIELD,
// DBSETINDEX, DBCLEARINDEX, DBREINDEX, __DBPACK, __DBZAP). Being a namespace-scope object, it
// registers them when this file's statics are initialized.
const Registrar reg{{
    {"DBUSEAREA", DBUSEAREA, FN_BUILTIN},
    {"DBCLOSEAREA", DBCLOSEAREA, FN_BUILTIN},
    {"DBCLOSEALL", DBCLOSEALL, FN_BUILTIN},
    {"DBSELECTAREA", DBSELECTAREA, FN_BUILTIN},
    {"SELECT", SELECT, FN_BUILTIN},
    {"ALIAS", ALIAS, FN_BUILTIN},
    {"USED", USED, FN_BUILTIN},
    {"DBGOTOP", DBGOTOP, FN_BUILTIN},
    {"DBGOBOTTOM", DBGOBOTTOM, FN_BUILTIN},
    {"DBGOTO", DBGOTO, FN_BUILTIN},
    {"DBSKIP", DBSKIP, FN_BUILTIN},
    {"DBSEEK", DBSEEK, FN_BUILTIN},
    {"RECNO", RECNO, FN_BUILTIN},
    {"RECCOUNT", RECCOUNT, FN_BUILTIN},
    {"LASTREC", RECCOUNT, FN_BUILTIN},
    {"EOF", EOF_, FN_BUILTIN},
    {"BOF", BOF_, FN_BUILTIN},
    {"FOUND", FOUND, FN_BUILTIN},
    {"DELETED", DELETED, FN_BUILTIN},
    {"DBAPPEND", DBAPPEND, FN_BUILTIN},
    {"DBDELETE", DBDELETE, FN_BUILTIN},
    {"DBRECALL", DBRECALL, FN_BUILTIN},
    {"DBCOMMIT", DBCOMMIT, FN_BUILTIN},
    {"DBCOMMITALL", DBCOMMITALL, FN_BUILTIN},
    {"FIELDGET", FIELDGET, FN_BUILTIN},
    {"FIELDPUT", FIELDPUT, FN_BUILTIN},
    {"FIELDPOS", FIELDPOS, FN_BUILTIN},
    {"FIELDNAME", FIELDNAME, FN_BUILTIN},
    {"FIELD", FIELDNAME, FN_BUILTIN},
    {"FCOUNT", FCOUNT, FN_BUILTIN},
    {"DBSTRUCT", DBSTRUCT, FN_BUILTIN},
    {"DBCREATE", DBCREATE, FN_BUILTIN},
    {"ORDSETFOCUS", ORDSETFOCUS, FN_BUILTIN},
    {"DBSETORDER", DBSETORDER, FN_BUILTIN},
    {"INDEXORD", INDEXORD, FN_BUILTIN},
    {"ORDKEY", ORDKEY, FN_BUILTIN},
    {"INDEXKEY", INDEXKEY, FN_BUILTIN},
    {"ORDFOR", ORDFOR, FN_BUILTIN},
    {"ORDNAME", ORDNAME, FN_BUILTIN},
    {"ORDNUMBER", ORDNUMBER, FN_BUILTIN},
    {"ORDCOUNT", ORDCOUNT, FN_BUILTIN},
    {"ORDCONDSET", ORDCONDSET, FN_BUILTIN},
    {"ORDCREATE", ORDCREATE, FN_BUILTIN},
    {"DBCREATEINDEX", DBCREATEINDEX, FN_BUILTIN},
    {"ORDLISTADD", ORDLISTADD, FN_BUILTIN},
    {"DBSETINDEX", ORDLISTADD, FN_BUILTIN},
    {"ORDLISTCLEAR", ORDLISTCLEAR, FN_BUILTIN},
    {"DBCLEARINDEX", ORDLISTCLEAR, FN_BUILTIN},
    {"ORDLISTREBUILD", ORDLISTREBUILD, FN_BUILTIN},
    {"DBREINDEX", ORDLISTREBUILD, FN_BUILTIN},
    {"DBSETFILTER", DBSETFILTER, FN_BUILTIN},
    {"DBCLEARFILTER", DBCLEARFILTER, FN_BUILTIN},
    {"DBFILTER", DBFILTER, FN_BUILTIN},
    {"DBSETRELATION", DBSETRELATION, FN_BUILTIN},
    {"DBCLEARRELATION", DBCLEARRELATION, FN_BUILTIN},
    {"RLOCK", RLOCK, FN_BUILTIN},
    {"DBRLOCK", DBRLOCK, FN_BUILTIN},
    {"FLOCK", FLOCK, FN_BUILTIN},
    {"DBUNLOCK", DBUNLOCK, FN_BUILTIN},
    {"DBRUNLOCK", DBRUNLOCK, FN_BUILTIN},
    {"DBUNLOCKALL", DBUNLOCKALL, FN_BUILTIN},
    {"DBRLOCKLIST", DBRLOCKLIST, FN_BUILTIN},
    {"NETERR", NETERR, FN_BUILTIN},
    {"ORDSCOPE", ORDSCOPE, FN_BUILTIN},
    {"ORDKEYCOUNT", ORDKEYCOUNT, FN_BUILTIN},
    {"ORDKEYNO", ORDKEYNO, FN_BUILTIN},
    {"ORDKEYVAL", ORDKEYVAL, FN_BUILTIN},
    {"DBEVAL", DBEVAL, FN_BUILTIN},
    {"__DBLOCATE", DBLOCATE_, FN_BUILTIN},
    {"__DBCONTINUE", DBCONTINUE_, FN_BUILTIN},
    {"SETDELETED", SETDELETED, FN_BUILTIN},
    {"DBPACK", DBPACK, FN_BUILTIN},
    {"__DBPACK", DBPACK, FN_BUILTIN},
    {"DBZAP", DBZAP, FN_BUILTIN},
    {"__DBZAP", DBZAP, FN_BUILTIN},
    {"__DBCOPY", DBCOPY_, FN_BUILTIN},
    {"__DBAPP", DBAPP_, FN_BUILTIN},
    {"FIELDBLOCK", FIELDBLOCK, FN_BUILTIN},
    {"FIELDWBLOCK", FIELDWBLOCK, FN_BUILTIN},
    {"AFIELDS", AFIELDS, FN_BUILTIN},
    {"DBF", DBF, FN_BUILTIN},
    {"HEADER", HEADER, FN_BUILTIN},
    {"RECSIZE", RECSIZE, FN_BUILTIN},
}};

}  // namespace

}  // namespace xb
