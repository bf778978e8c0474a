// The form-field resolver (DAJ, DAJ_V01) and the insured person's identifiers (TYP_ID_UB,
// NR_ID_UB, PRZEKROCZ).
//
// One resolution: select kedudane, seek the id in its controlling order, take the value from
// the row's expression, the payroll archive or a table field, and give back the selected work
// area and the kedudane record as they were, also when the evaluated expression moved them or
// raised.  Nothing is scanned: every table is reached by a seek in its controlling order.
//
// An expression that leads back to the id being resolved (a field function asking DAJ for its
// own id with the expression allowed) would recurse without end; the resolver stops it, gives
// "" and writes one run-report line per id and run.
//
// Decisions: the payroll archive does not change while one insured person's document is
// written (as the closed month's file, it is looked at once per document).  An archived value
// found for the person is therefore kept for the rest of the document (suite::current_document)
// and the person: the same id (or DAJ_Z_ARCH's datum) asked again within them gives the kept
// value and puts archiw on the kept record, as the seek would, without seeking kedudane and the
// archive again.  Outside a document nothing is kept; a changed archive month, another person,
// a reopened archive or a value that was not found is read anew.
#include "sources/dane_ub.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "startup/err.h"
#include "fields/funkcje.h"
#include "ppk_register/ppk.h"
#include "xpayroll/xpayroll.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/memvar.h"

namespace viadur {

// ---- helpers -----------------------------------------------------------------------------------

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    // Table fields are padded with blanks: the padding is passed over eight bytes at a time.
    static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (e >= 8 && std::memcmp(s.data() + e - 8, kBlanks, 8) == 0) e -= 8;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    return std::string(s.substr(b, e - b));
}

std::string upper(std::string_view s) {
    std::string u(s);
    for (auto& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

xb::WorkArea* used_area(std::string_view alias) {
    // The areas found last, by the name as asked: an area found stays the one of its alias while
    // the table opened in it stays open (aliases are unique among open areas, and a table opened
    // again gets a new serial).
    struct Slot {
        std::string asked;
        xb::WorkArea* area = nullptr;
        uint64_t serial = 0;
    };
    static Slot slots[16];
    static size_t next = 0;
    for (Slot& s : slots)
        if (s.area && s.asked == alias && s.area->used() && s.area->serial() == s.serial) return s.area;
    xb::WorkArea* w = xb::find_area(alias);
    if (!w || !w->used()) return nullptr;
    Slot& s = slots[next];
    next = (next + 1) % std::size(slots);
    s.asked.assign(alias);
    s.area = w;
    s.serial = w->serial();
    return w;
}

xb::WorkArea& open_area(std::string_view alias) {
    xb::WorkArea* w = used_area(alias);
    if (!w) throw xb::Error(xb::ErrCode::NoAlias, "alias does not exist", upper(alias));
    return *w;
}

std::string field_text(std::string_view alias, std::string_view field) {
    xb::WorkArea* w = used_area(alias);
    const int pos = w && w->used() ? w->field_pos(field) : 0;
    if (pos == 0) return {};
    xb::Value v = w->get(pos - 1);
    return v.is_text() ? v.text() : std::string();
}

std::string employee_number() {
    static AreaOf main_area("main");
    xb::WorkArea& m = main_area.open();
    // The field's position in the table open now, found once per opened table.
    static uint64_t serial = 0;
    static int pos = -1;
    if (serial != m.serial() || pos < 0) {
        pos = m.field_pos("nr_prac") - 1;
        serial = m.serial();
    }
    xb::Value v = pos >= 0 ? m.get(pos) : m.get("nr_prac");
    return v.is_text() ? v.text() : std::string();
}

std::string employee_prefix() {
    xb::WorkArea* m = xb::find_area("main");
    if (!m || !m->used()) return {};
    std::string imie = trim(field_text("main", "imie"));
    return "Prac.nr: " + trim(field_text("main", "nr_prac")) + " " +
           trim(field_text("main", "nazwisko")) + " " + imie.substr(0, imie.empty() ? 0 : 1) +
           ". ";
}

void report(const std::string& line) { rap_add(line); }

namespace {

// What the current export run remembers: keys met and answers given.
struct RunMemory {
    std::weak_ptr<xb::Value> run;
    std::map<std::string, int> values;
};
RunMemory g_run;

// The memory of the current run, or nullptr outside a run.
std::map<std::string, int>* run_memory() {
    xb::Cell c = xb::find_cell("kedu_mies");
    if (!c) return nullptr;
    if (g_run.run.lock() != c) {
        g_run.run = c;
        g_run.values.clear();
    }
    return &g_run.values;
}

// ---- archived values kept for the person's document -------------------------------------------

struct KeptArchive {
    std::string key;
    xb::Value month;
    xb::Value value;
    uint32_t recno = 0;
};

struct ArchiveMemory {
    uint64_t document = 0;
    std::string nr;
    uint64_t archiw_serial = 0;
    std::vector<KeptArchive> rows;
};
ArchiveMemory g_archive;
AreaOf g_archiw("archiw");

bool same_month(const xb::Value& a, const xb::Value& b) {
    if (a.is_number() && b.is_number()) return a.num() == b.num();
    if (a.is_date() && b.is_date()) return a.jd() == b.jd();
    if (a.is_text() && b.is_text()) return a.text() == b.text();
    return a.is_nil() && b.is_nil();
}

// The memory of the current document and person; nullptr outside a document.
ArchiveMemory* archive_memory(const std::string& nr) {
    const uint64_t document = suite::current_document();
    if (!document) return nullptr;
    if (g_archive.document != document || g_archive.nr != nr) {
        g_archive.document = document;
        g_archive.nr = nr;
        g_archive.rows.clear();
    }
    return &g_archive;
}

}  // namespace

const xb::Value* kept_archive_value(const std::string& key, const xb::Value& month) {
    if (g_archive.rows.empty()) return nullptr;
    const uint64_t document = suite::current_document();
    if (!document || g_archive.document != document) return nullptr;
    for (const KeptArchive& k : g_archive.rows) {
        if (k.key != key || !same_month(k.month, month)) continue;
        xb::WorkArea* ar = g_archiw.used();
        if (!ar || ar->serial() != g_archive.archiw_serial) return nullptr;
        if (g_archive.nr != employee_number()) return nullptr;
        ar->go_to(k.recno);
        if (ar->eof()) return nullptr;  // the table lost the record: read anew
        ar->set_found(true);
        return &k.value;
    }
    return nullptr;
}

void keep_archive_value(const std::string& key, const xb::Value& month, const xb::Value& value) {
    xb::WorkArea* ar = g_archiw.used();
    if (!ar || !ar->used() || !ar->found() || ar->eof()) return;
    ArchiveMemory* m = archive_memory(employee_number());
    if (!m) return;
    if (m->archiw_serial != ar->serial()) {
        m->rows.clear();
        m->archiw_serial = ar->serial();
    }
    for (KeptArchive& k : m->rows)
        if (k.key == key) {
            k = {key, month, value, ar->recno()};
            return;
        }
    m->rows.push_back({key, month, value, ar->recno()});
}

bool first_in_run(const std::string& key) {
    auto* m = run_memory();
    if (!m) return true;
    return m->emplace("once:" + key, 1).second;
}

int remembered_in_run(const std::string& key, int absent) {
    auto* m = run_memory();
    if (!m) return absent;
    auto it = m->find("answer:" + key);
    return it == m->end() ? absent : it->second;
}

void remember_in_run(const std::string& key, int value) {
    if (auto* m = run_memory()) (*m)["answer:" + key] = value;
}

void fail_run() {
    remember_in_run("run:failed", 1);
    if (xb::find_var("KEDU_BREAK")) xb::set_var("KEDU_BREAK", xb::Value(true));
}

bool run_failed() {
    return remembered_in_run("run:failed", 0) == 1;
}

namespace {
AreaOf g_kedudane("kedudane");
FieldByPos g_n_bazy("n_bazy"), g_n_pola("n_pola");
}  // namespace

std::string source_text() {
    xb::WorkArea& kd = g_kedudane.open();
    return trim(g_n_bazy.get(kd).as_text()) + "->" + trim(g_n_pola.get(kd).as_text());
}

bool has_source() { return source_text() != "->"; }

bool readable_source() {
    xb::WorkArea& kd = g_kedudane.open();
    return !trim(g_n_bazy.get(kd).as_text()).empty() && !trim(g_n_pola.get(kd).as_text()).empty();
}

xb::Value source_value() {
    if (!readable_source()) return xb::Value("");
    return xb::Expr::compile(source_text())->eval();
}

xb::Value archive_month() {
    static xb::Symbol* month_sym = xb::intern("kedu_m_arch");
    const xb::Value* month = month_sym->value();
    return month ? *month : xb::Value();
}

// ---- the resolver ------------------------------------------------------------------------------

namespace {

// Field positions of the kedudane table open now (0-based), found once per opened table.
struct KedudaneFields {
    uint64_t serial = 0;
    int id = -1, proc = -1, kod = -1, baza = -1, pole = -1, kod_sl = -1, slownik = -1;
    size_t record_len = 1;  // the deleted flag and every field
};

const KedudaneFields& kd_fields(xb::WorkArea& kd) {
    static KedudaneFields f;
    if (f.serial != kd.serial() || f.id < 0) {
        auto pos = [&](const char* n) {
            int p = kd.field_pos(n) - 1;
            if (p < 0) throw xb::Error(xb::ErrCode::NoVar, "KEDUDANE has no field", n);
            return p;
        };
        f.id = pos("id_pola");
        f.proc = pos("procedura");
        f.kod = pos("kod_danej");
        f.baza = pos("n_bazy");
        f.pole = pos("n_pola");
        f.kod_sl = pos("kod_sl");
        f.slownik = pos("slownik");
        f.record_len = 1;
        for (const xb::FieldInfo& fi : kd.fields())
            f.record_len = std::max(f.record_len, size_t(fi.offset + fi.len));
        f.serial = kd.serial();
    }
    return f;
}

std::string text_of(xb::WorkArea& w, int field) {
    xb::Value v = w.get(field);
    return v.is_text() ? v.text() : std::string();
}

// Whether a text field of the record w stands on holds only blanks (and tabs), looked at in the
// record's bytes without making a value; a field of another type is read as a value.
bool blank_field(xb::WorkArea& w, int field) {
    const xb::FieldInfo& fi = w.fields()[size_t(field)];
    const uint8_t* rec = fi.type == 'C' && !w.eof() ? w.record_bytes() : nullptr;
    if (!rec) return trim(text_of(w, field)).empty();
    static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const uint8_t* p = rec + fi.offset;
    int i = 0;
    for (; i + 8 <= fi.len; i += 8)
        if (std::memcmp(p + i, kBlanks, 8) != 0) break;
    for (; i < fi.len; ++i)
        if (p[i] != ' ' && p[i] != '\t') return false;
    return true;
}

// The trimmed text of a field; "" at once when it is blank.
std::string trimmed_field(xb::WorkArea& w, int field) {
    return blank_field(w, field) ? std::string() : trim(text_of(w, field));
}

// What a kedudane row says, as the resolver reads it: the fields taken from the row once, and the
// row's expression compiled on its first evaluation.
struct KdRow {
    uint32_t recno = 0;
    std::string bytes;      // the record as read: a row changed since is read anew
    std::string row_id;     // id_pola as stored
    std::string procedura;  // trimmed
    mutable xb::ExprRef expr;
    std::string kod;  // kod_danej as stored
    bool kod_blank = true;
    std::string baza, pole, kod_sl;  // trimmed
    std::string slownik;             // as stored
};
using KdRowRef = std::shared_ptr<const KdRow>;

// The record's bytes (the deleted flag and every field); empty when the area stands on none.
std::string_view record_view(xb::WorkArea& kd, const KedudaneFields& f) {
    const uint8_t* rec = kd.eof() ? nullptr : kd.record_bytes();
    if (!rec) return {};
    return {reinterpret_cast<const char*>(rec), f.record_len};
}

KdRowRef read_row(xb::WorkArea& kd, const KedudaneFields& f) {
    auto r = std::make_shared<KdRow>();
    r->recno = kd.recno();
    r->bytes = std::string(record_view(kd, f));
    r->row_id = text_of(kd, f.id);
    r->procedura = trimmed_field(kd, f.proc);
    r->kod = text_of(kd, f.kod);
    r->kod_blank = blank_field(kd, f.kod);
    r->baza = trimmed_field(kd, f.baza);
    r->pole = trimmed_field(kd, f.pole);
    r->kod_sl = trimmed_field(kd, f.kod_sl);
    r->slownik = text_of(kd, f.slownik);
    return r;
}

// The kedudane rows the ids were found on within the document being written.  An id sought
// again within it goes to the row found before, checked to be a live row whose bytes are those
// read then, instead of seeking the index again; what the row says is then not read again
// either.  Another order, filter or scope of kedudane, another opened table or document starts
// afresh; a row changed in between (its bytes differ) is sought and read anew; outside a
// document every id is sought and read.
struct FoundRows {
    uint64_t document = 0;
    uint64_t serial = 0;
    int order = -1;
    std::string filter;
    std::unordered_map<std::string, KdRowRef> rows;
};
FoundRows g_found_rows;

// Seeks the row of pozycja in kedudane (as kd.seek does) and gives what it says; nullptr when
// the seek fails.
KdRowRef seek_row(xb::WorkArea& kd, const xb::Value& pozycja, const KedudaneFields& f,
                  bool* found_only = nullptr) {
    const uint64_t document = suite::current_document();
    FoundRows& m = g_found_rows;
    const bool keep = document && pozycja.is_text() && !pozycja.empty() && kd.scope(0).is_nil() &&
                      kd.scope(1).is_nil();
    if (keep) {
        if (m.document != document || m.serial != kd.serial() || m.order != kd.order_index() ||
            m.filter != kd.filter_text()) {
            m.rows.clear();
            m.document = document;
            m.serial = kd.serial();
            m.order = kd.order_index();
            m.filter = kd.filter_text();
        }
        auto it = m.rows.find(pozycja.text());
        if (it != m.rows.end()) {
            KdRowRef row = it->second;
            kd.go_to(row->recno);
            if (!kd.eof() && !kd.deleted() && record_view(kd, f) == row->bytes) {
                kd.set_found(true);
                return row;
            }
            m.rows.erase(it);
        }
    }
    if (!kd.seek(pozycja)) return nullptr;
    if (found_only && !keep) {  // found, and nothing to keep
        *found_only = true;
        return nullptr;
    }
    KdRowRef row = read_row(kd, f);
    if (keep && !row->bytes.empty()) m.rows.insert_or_assign(pozycja.text(), row);
    return row;
}

// The ids whose expressions are being evaluated, innermost last.
std::vector<std::string> g_active;

struct ActiveId {
    explicit ActiveId(std::string id) { g_active.push_back(std::move(id)); }
    ~ActiveId() { g_active.pop_back(); }
    ActiveId(const ActiveId&) = delete;
    ActiveId& operator=(const ActiveId&) = delete;
};

// Gives back the selected work area and the record of kedudane, also on an error.
struct KeepPlace {
    int selected;
    xb::WorkArea* kd;
    uint64_t serial;
    uint32_t recno;
    ~KeepPlace() {
        try {
            if (kd->used() && kd->serial() == serial && kd->recno() != recno) kd->go_to(recno);
        } catch (...) {
        }
        xb::select_area(selected);
    }
};

// A table field named by a row; "" (and one run-report line per id and run) when the table is
// not open or has no such field: the form data names a source the run did not open.
bool field_reachable(const std::string& id, const std::string& baza, const std::string& pole,
                     xb::WorkArea*& area) {
    area = used_area(baza);
    if (area && area->used() && area->field_pos(pole) > 0) return true;
    if (first_in_run("source:" + id))
        report(employee_prefix() + "Pole " + trim(id) + ": brak " +
               (area && area->used() ? "pola " + pole + " w zbiorze " + baza
                                     : "otwartego zbioru " + baza) +
               " !");
    return false;
}

xb::Value resolve(const xb::Value& id, const xb::Value& no_seek_arg, const xb::Value& no_proc_arg,
                  bool v01) {
    int selected = xb::current_area_number();
    static AreaOf kedudane("kedudane");
    xb::WorkArea& kd = kedudane.open();
    bool no_seek = no_seek_arg.is_logical() && no_seek_arg.logical();
    bool no_proc = no_proc_arg.is_logical() && no_proc_arg.logical();
    // An archived value the person's document has read already (see the top of this file).
    std::string kept_key;
    xb::Value month;
    if (id.is_text() && !id.empty()) {
        kept_key.reserve(id.text().size() + 2);
        kept_key += no_proc ? "R1" : "R0";
        kept_key += id.text();
        month = archive_month();
        if (const xb::Value* v = kept_archive_value(kept_key, month)) return *v;
    }
    xb::Frame frame;  // _proc, and _pole when no caller declared it
    static xb::Symbol* proc_sym = xb::intern("_proc");
    xb::declare_private(proc_sym->name());
    xb::select_area(kd.number());
    KeepPlace keep{selected, &kd, kd.serial(), kd.recno()};
    const KedudaneFields& f = kd_fields(kd);

    xb::Value pozycja = id;
    if (!id.is_text() || id.empty()) {
        pozycja = kd.get(f.id);
        no_seek = no_proc = true;
    }
    const KdRowRef row = seek_row(kd, pozycja, f);
    if (!row) return xb::Value("");
    const std::string& row_id = row->row_id;

    if (!no_proc && !row->procedura.empty()) {
        const std::string& procedura = row->procedura;
        if (std::find(g_active.begin(), g_active.end(), row_id) != g_active.end()) {
            if (first_in_run("cycle:" + row_id))
                report(employee_prefix() + "Pole " + trim(row_id) + ": procedura \"" + procedura +
                       "\" odwol`uje sie` do tego samego pola - pominie`to");
            return xb::Value("");
        }
        ActiveId active(row_id);
        xb::set_var(proc_sym, xb::Value(procedura));
        if (!row->expr) row->expr = xb::Expr::compile(procedura);
        const xb::ExprRef expr = row->expr;
        return expr->eval();
    }

    const std::string& baza = row->baza;
    if (baza.empty() && !row->kod_blank) {
        xb::Value value = archive_value(row->kod);
        if (!kept_key.empty()) keep_archive_value(kept_key, month, value);
        return value;
    }

    const std::string& pole = row->pole;
    // Personnel tables are the ones named "KDR_..." (compared as stored, as the writers do).
    bool personnel = baza.rfind("KDR_", 0) == 0;
    bool with_dictionary = !row->kod_sl.empty() && !baza.empty() && !pole.empty();

    static xb::Symbol* pole_sym = xb::intern("_pole");
    // A row without a table gives "" (a row naming a table without a field is no readable
    // reference either).
    if (baza.empty() || pole.empty()) {
        if (baza.empty()) xb::set_var(pole_sym, xb::Value("->" + pole));
        return xb::Value("");
    }
    xb::WorkArea* area = nullptr;
    if (!field_reachable(row_id, baza, pole, area)) return xb::Value("");
    if (personnel && !no_seek) {
        bool found = area->seek(xb::Value(employee_number()));
        if (!found && !v01) return xb::Value("");  // no row of the employee: ""
    }
    if (v01 && !with_dictionary && !no_seek && !personnel) area->seek(xb::Value(employee_number()));
    xb::set_var(pole_sym, xb::Value(baza + "->" + pole));
    xb::Value value = area->get(pole);
    if (with_dictionary) return daj_slowo(value, row->slownik);
    return value;
}

}  // namespace

bool seek_definition(xb::WorkArea& kd, const xb::Value& id) {
    const KedudaneFields* f = nullptr;
    try {
        f = &kd_fields(kd);
    } catch (const xb::Error&) {
        return kd.seek(id);  // not the resolver's table: sought as it stands
    }
    bool found = false;
    return seek_row(kd, id, *f, &found) != nullptr || found;
}

// The archived value of a payroll datum for the run's archive month; a payer-level datum
// ("&...") is read from the payer's row "    0", as DAJ_Z_ARCH reads it.
xb::Value archive_value(const std::string& kod) {
    bool payer = !kod.empty() && kod[0] == '&';
    std::string key = (payer ? std::string("    0") : employee_number()) + kod;
    xb::WorkArea& ar = open_area("archiw");
    xb::select_area(ar.number());
    if (!ar.seek(xb::Value(key))) return xb::Value(0);
    xb::Value m = archive_month();
    if (payer) return xb::Value(payer_value(ar, m), int(ar.get("sk_plac").as_int(2)));
    static xb::Symbol* pob_ar = xb::intern("POB_AR");
    xb::Args args{m, xb::Value(false)};
    return xb::call(pob_ar, args);
}

bool source_reachable(const std::string& id, const std::string& baza, const std::string& pole,
                      xb::WorkArea*& area) {
    return field_reachable(id, baza, pole, area);
}

xb::Value daj(const xb::Value& id, const xb::Value& no_seek, const xb::Value& no_proc) {
    return resolve(id, no_seek, no_proc, false);
}

xb::Value daj_v01(const xb::Value& id, const xb::Value& no_seek, const xb::Value& no_proc) {
    return resolve(id, no_seek, no_proc, true);
}

// DAJ(pozycja, no_seek, no_proc): the value of a form field for the current employee.
xb::Value DAJ(xb::Args& a) { return daj(a[0], a[1], a[2]); }

// DAJ_V01(pozycja, no_seek, no_proc): as DAJ, positioning the source table on the employee
// itself; a personnel row missing for the employee reads the field's empty value.
xb::Value DAJ_V01(xb::Args& a) { return daj_v01(a[0], a[1], a[2]); }

// ---- identifiers of the insured ----------------------------------------------------------------

namespace {

struct IdType {
    std::string type;
    bool from_document;  // found through the identity-document service
};

IdType id_type() {
    if (!daj("030001").empty()) return {"P", false};
    if (!daj("030002").empty()) return {"N", false};
    if (!daj("03---3").empty()) return {"1", false};
    if (!daj("03---4").empty()) return {"2", false};
    xb::Value d = o_dok(true, xb::Value(1));
    return {d.is_text() ? d.text() : std::string(), true};
}

}  // namespace

// TYP_ID_UB(): "P" PESEL, "N" NIP, "1" identity card, "2" passport, or the identity-document
// service's kind (blank when there is none).
xb::Value TYP_ID_UB(xb::Args&) { return xb::Value(id_type().type); }

// NR_ID_UB(): the identifier that goes with the type.  An employee without any is reported on
// each call.  A type found through the identity-document service (the document fields named by
// the parameters, not by the ids "03---3"/"03---4") takes the number from the same service.
xb::Value NR_ID_UB(xb::Args&) {
    IdType t = id_type();
    if (trim(t.type).empty()) {
        xb::Value status = open_area("main").get("status");
        xb::Value name = tstatus_name(status);
        std::string n = name.is_text() ? name.text() : std::string();
        n.resize(15, ' ');
        report("Dla pracownika nr: " + employee_number() + ", status: " + n +
               " - nie wprowadzono numeru ident. (PESEL, NIP, DOW.OS. lub PASZPORT)!");
    }
    if (t.from_document && (t.type == "1" || t.type == "2")) return o_dok(true, xb::Value(2));
    if (t.type == "P") return daj("030001");
    if (t.type == "N") return daj("030002");
    if (t.type == "1") return daj("03---3");
    if (t.type == "2") return daj("03---4");
    return xb::Value(t.type);
}

// PRZEKROCZ(): the RCA limit indicator: the value linked to "83 2 1", else "2" when the amount
// of "83 1 1" is above 0, else "".
xb::Value PRZEKROCZ(xb::Args&) {
    if (czy_polacz("83 2 1")) {
        xb::Value v = daj("83 2 1");
        if (!v.empty()) return v;
    }
    if (czy_polacz("83 1 1")) {
        xb::Value v = daj("83 1 1");
        return xb::Value(v.is_number() && v.num() > 0 ? "2" : "");
    }
    return xb::Value("");
}

namespace {
const xb::Registrar reg{{
    {"DAJ", DAJ},
    {"DAJ_V01", DAJ_V01},
    {"TYP_ID_UB", TYP_ID_UB},
    {"NR_ID_UB", NR_ID_UB},
    {"PRZEKROCZ", PRZEKROCZ},
}};
}  // namespace

}  // namespace viadur
