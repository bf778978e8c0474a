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
#include "sources/dane_ub.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <vector>

#include "startup/err.h"
#include "fields/funkcje.h"
#include "ppk_register/ppk.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/memvar.h"

namespace viadur {

// ---- helpers -----------------------------------------------------------------------------------

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

std::string upper(std::string_view s) {
    std::string u(s);
    for (auto& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

xb::WorkArea& open_area(std::string_view alias) {
    xb::WorkArea* w = xb::find_area(alias);
    if (!w || !w->used())
        throw xb::Error(xb::ErrCode::NoAlias, "alias does not exist", upper(alias));
    return *w;
}

std::string field_text(std::string_view alias, std::string_view field) {
    xb::WorkArea* w = xb::find_area(alias);
    if (!w || !w->used() || w->field_pos(field) == 0) return {};
    xb::Value v = w->get(field);
    return v.is_text() ? v.text() : std::string();
}

std::string employee_number() {
    xb::Value v = open_area("main").get("nr_prac");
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

}  // namespace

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

std::string source_text() {
    xb::WorkArea& kd = open_area("kedudane");
    return trim(kd.get("n_bazy").as_text()) + "->" + trim(kd.get("n_pola").as_text());
}

bool has_source() { return source_text() != "->"; }

bool readable_source() {
    xb::WorkArea& kd = open_area("kedudane");
    return !trim(kd.get("n_bazy").as_text()).empty() && !trim(kd.get("n_pola").as_text()).empty();
}

xb::Value source_value() {
    if (!readable_source()) return xb::Value("");
    return xb::Expr::compile(source_text())->eval();
}

// ---- the resolver ------------------------------------------------------------------------------

namespace {

// Field positions of the kedudane table open now (0-based), found once per opened table.
struct KedudaneFields {
    uint64_t serial = 0;
    int id = -1, proc = -1, kod = -1, baza = -1, pole = -1, kod_sl = -1, slownik = -1;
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
        f.serial = kd.serial();
    }
    return f;
}

std::string text_of(xb::WorkArea& w, int field) {
    xb::Value v = w.get(field);
    return v.is_text() ? v.text() : std::string();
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
    area = xb::find_area(baza);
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
    xb::Frame frame;  // _proc, and _pole when no caller declared it
    int selected = xb::current_area_number();
    xb::WorkArea& kd = open_area("kedudane");
    static xb::Symbol* proc_sym = xb::intern("_proc");
    xb::declare_private(proc_sym->name());
    xb::select_area(kd.number());
    KeepPlace keep{selected, &kd, kd.serial(), kd.recno()};
    const KedudaneFields& f = kd_fields(kd);

    bool no_seek = no_seek_arg.is_logical() && no_seek_arg.logical();
    bool no_proc = no_proc_arg.is_logical() && no_proc_arg.logical();
    xb::Value pozycja = id;
    if (!id.is_text() || id.empty()) {
        pozycja = kd.get(f.id);
        no_seek = no_proc = true;
    }
    if (!kd.seek(pozycja)) return xb::Value("");
    std::string row_id = text_of(kd, f.id);

    std::string procedura = trim(text_of(kd, f.proc));
    if (!procedura.empty() && !no_proc) {
        if (std::find(g_active.begin(), g_active.end(), row_id) != g_active.end()) {
            if (first_in_run("cycle:" + row_id))
                report(employee_prefix() + "Pole " + trim(row_id) + ": procedura \"" + procedura +
                       "\" odwol`uje sie` do tego samego pola - pominie`to");
            return xb::Value("");
        }
        ActiveId active(row_id);
        xb::set_var(proc_sym, xb::Value(procedura));
        return xb::Expr::compile(procedura)->eval();
    }

    std::string baza = trim(text_of(kd, f.baza));
    std::string kod = text_of(kd, f.kod);
    if (baza.empty() && !trim(kod).empty()) return archive_value(kod);

    std::string pole = trim(text_of(kd, f.pole));
    std::string kod_sl = trim(text_of(kd, f.kod_sl));
    std::string slownik = text_of(kd, f.slownik);
    // Personnel tables are the ones named "KDR_..." (compared as stored, as the writers do).
    bool personnel = baza.rfind("KDR_", 0) == 0;
    bool with_dictionary = !kod_sl.empty() && !baza.empty() && !pole.empty();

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
    if (with_dictionary) return daj_slowo(value, slownik);
    return value;
}

}  // namespace

// The archived value of a payroll datum for the run's archive month; a payer-level datum
// ("&...") is read from the payer's row "    0", as DAJ_Z_ARCH reads it.
xb::Value archive_value(const std::string& kod) {
    bool payer = !kod.empty() && kod[0] == '&';
    std::string key = (payer ? std::string("    0") : employee_number()) + kod;
    xb::WorkArea& ar = open_area("archiw");
    xb::select_area(ar.number());
    if (!ar.seek(xb::Value(key))) return xb::Value(0);
    static xb::Symbol* month_sym = xb::intern("kedu_m_arch");
    const xb::Value* month = month_sym->value();
    xb::Value m = month ? *month : xb::Value();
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
