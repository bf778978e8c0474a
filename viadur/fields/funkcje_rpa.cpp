// A teacher's periods of the RPA report month (see funkcje_rpa.h): D_WIEL, D_WIEL_NBC, XAREMOVE.
//
// t_dan_wiel holds one row per period: {employee number, first day, last day, working-time
// numerator, denominator}; the final conversion turns the pair into the percentage of full
// time and "100".  Rows from the personnel records are sorted by first day before the breaks
// are cut.
//
// Decisions:
//  - a personnel record with an empty end date is a period that has not ended: it runs past the
//    month (it used to give no row, and then no whole-month period either);
//  - the working-time code of a record is looked up once: a code the dictionary lacks gives one
//    run-report line, not two;
//  - a period with a denominator of 0 (or a working time that is no fraction) keeps empty
//    working-time texts instead of dividing by zero: the markers then leave the working time
//    out; a code such as "  1  0" is told once per run and period;
//  - cutting a break replaces every period it touches by what is left of it, in place, so each
//    period appears once with the break days taken out also when the month has several
//    periods; an empty list stays empty;
//  - an absence over the whole month (it starts before and ends after) is a break too;
//  - without the absence-code lists ("zas.zus" not loaded by the writer) the lists are loaded
//    here as LADUJ_RSA loads them; a missing file is told once per run and no absence is a break;
//  - a linked personnel table that is not open, or a field it lacks, is one run-report line per
//    run and no record is read (the result is false); the messages of the message window come
//    once per run, not once per teacher;
//  - a break source the run has not opened (KODY_NO, CZAS_P, NIEOBEC) cuts nothing, with one
//    run-report line per run and table (its alias used to stop the export with an error);
//  - the scopes the writer put on the personnel table, CZAS_P and NIEOBEC are given back with
//    their order and record;
//  - the whole-month period reads "060001" with its personnel table put on the employee first:
//    the period is asked for from a field of another table, which is the one the writer put on
//    the employee.
#include "fields/funkcje_rpa.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sources/daj_rsa.h"
#include "sources/dane_ub.h"
#include "fields/funkcje.h"
#include "fields/funkcje_pom.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace viadur {

using namespace fx;

namespace {

struct Period {
    xb::Value nr;
    int32_t od = 0, do_ = 0;
    xb::Value licz, mian;
};

xb::Value row_of(const Period& p) {
    return xb::Value::array({p.nr, xb::Value::date(p.od), xb::Value::date(p.do_), p.licz, p.mian});
}

// The rows of t_dan_wiel; a value that is no array is taken as an empty list (and made one).
xb::ArrayRef period_table() {
    xb::Value* v = xb::find_var("t_dan_wiel");
    if (v && v->is_array()) return v->arr();
    xb::Value empty = xb::Value::array();
    xb::set_var("t_dan_wiel", empty);
    return empty.arr();
}

int32_t jd(const xb::Value& v) {
    return v.is_date() ? v.jd() : 0;
}

int year_month(int32_t d) {
    if (d == 0) return 0;
    int y, m, dd;
    xb::jd_to_ymd(d, y, m, dd);
    return y * 100 + m;
}

int32_t last_day(int y, int m) {
    return xb::ymd_to_jd(y + (m == 12), m == 12 ? 1 : m + 1, 1) - 1;
}

std::string sub(const xb::Value& v, size_t from) {
    if (!v.is_text() || from >= v.text().size()) return {};
    return v.text().substr(from, 3);
}

// The value of "060001", the working time of the employee main stands on.  Its personnel table
// is put on the employee's last record first, as the block writer puts a field's own source:
// asked from another field, the table would stand wherever an earlier field left it.
xb::Value working_time() {
    std::string baza;
    {
        KeepKedudane keep;
        if (keep.kd.seek(xb::Value("060001"))) baza = trim(keep.kd.get("n_bazy").as_text());
    }
    xb::AreaGuard guard;
    if (begins(upper(baza), "KDR_")) {
        if (xb::WorkArea* t = xb::find_area(baza); t && t->used() && t->order_index() > 0) {
            guard.keep(baza);
            t->seek(xb::Value(employee_number()), false, true);
        }
    }
    return daj("060001");
}

// The whole-month period of the employee main stands on, in the month of kedu_mies.
void append_whole_month(const xb::ArrayRef& rows) {
    xb::Value mies = var_or_nil("kedu_mies");
    int y = int(by_name("_ROK", {mies}).as_num(0)), m = int(by_name("_MIESIAC", {mies}).as_num(0));
    int32_t first = xb::ymd_to_jd(y, m, 1);
    Period p{xb::Value(employee_number()), first, first ? last_day(y, m) : 0, xb::Value(""),
             xb::Value("")};
    if (!czy_polacz("060001")) {
        tell_once("d_wiel:060001", "Nie wskazano (podl`a`czono) sl`ownika wymiaru czasu pracy !");
    } else {
        xb::Value etat = working_time();
        p.licz = xb::Value(sub(etat, 0));
        p.mian = xb::Value(sub(etat, 3));
    }
    rows->items.push_back(row_of(p));
}

// The personnel records of the employee in the linked table: one row per record that reaches
// into the month.  False when the table cannot be read.
bool read_records(const std::string& table, const std::string (&fields)[3],
                  const xb::ArrayRef& rows, int report_month, bool& no_record) {
    no_record = false;
    xb::WorkArea* t = xb::find_area(table);
    if (!t || !t->used()) {
        if (first_in_run("d_wiel:" + upper(table)))
            report("Okresy nauczyciela: brak otwartego zbioru " + table + " - okresy pominie`to");
        return false;
    }
    xb::AreaGuard guard(table);  // its order and record, the selected area
    xb::Value top = t->scope(0), bottom = t->scope(1);
    std::string nr = employee_number();
    t->set_scope(0, xb::Value(nr));
    t->set_scope(1, xb::Value(nr));
    t->go_top();
    no_record = t->eof();
    bool ok = true;
    int y = report_month / 100, m = report_month % 100;
    int32_t first = xb::ymd_to_jd(y, m, 1), last = first ? last_day(y, m) : 0;
    for (; !t->eof() && ok; t->skip(1)) {
        xb::Value s = eval_reference(table + "->" + fields[0], "Okresy nauczyciela");
        xb::Value e = eval_reference(table + "->" + fields[1], "Okresy nauczyciela");
        xb::Value kod = eval_reference(table + "->" + fields[2], "Okresy nauczyciela");
        if (s.is_nil() || e.is_nil() || kod.is_nil()) {
            ok = false;  // a field the table lacks: told once, nothing read
            break;
        }
        int sm = year_month(jd(s));
        // An empty end date: the period has not ended.
        int em = jd(e) ? year_month(jd(e)) : 999999;
        if (sm > report_month || em < report_month) continue;
        Period p{xb::Value(nr), sm == report_month ? jd(s) : first,
                 em == report_month ? jd(e) : last, xb::Value(""), xb::Value("")};
        xb::Value kedu = daj_slowo(kod, "SK");
        p.licz = xb::Value(sub(kedu, 0));
        p.mian = xb::Value(sub(kedu, 3));
        rows->items.push_back(row_of(p));
    }
    t->set_scope(0, top);
    t->set_scope(1, bottom);
    return ok;
}

// The percentage of full time and "100" in place of a row's fraction.
void convert(xb::Value& row) {
    if (!row.is_array() || row.arr()->items.size() < 5) return;
    auto& it = row.arr()->items;
    auto number = [](const xb::Value& v) {
        return v.is_text() ? xb::val(v.text()).num() : v.is_number() ? v.num() : 0.0;
    };
    double licz = number(it[3]), mian = number(it[4]);
    if (licz == 1 && mian == 1) {
        it[3] = xb::Value("100");
        it[4] = xb::Value("100");
        return;
    }
    if (mian == 0) {
        bool blank = trim(it[3].as_text()).empty() && trim(it[4].as_text()).empty();
        if (!blank && first_in_run("d_wiel:0:" + it[0].as_text() + xb::dtos(jd(it[1]))))
            report(employee_prefix() + "Okres nauczyciela od " + xb::dtoc(jd(it[1])) + " do " +
                   xb::dtoc(jd(it[2])) + ": wymiar czasu pracy \"" + it[3].as_text() +
                   it[4].as_text() + "\" bez mianownika - pominie`to");
        it[3] = xb::Value("");
        it[4] = xb::Value("");
        return;
    }
    double pct = xb::round_dec(licz / mian, 2) * 100;
    it[3] = xb::Value(xb::format_number(pct, 3, 0));
    it[4] = xb::Value("100");
}

// ---- breaks ------------------------------------------------------------------------------------

struct Break {
    xb::Value nr;
    int32_t od, do_;
};

bool by_start(const Break& a, const Break& b) {
    return a.od < b.od;
}

// Every row of t_dan_wiel that break b touches is replaced by what is left of it.
void cut(const xb::ArrayRef& rows, const Break& b) {
    std::vector<xb::Value> out;
    for (const xb::Value& r : rows->items) {
        if (!r.is_array() || r.arr()->items.size() < 5) {
            out.push_back(r);
            continue;
        }
        const auto& it = r.arr()->items;
        int32_t ps = jd(it[1]), pe = jd(it[2]);
        auto piece = [&](int32_t from, int32_t to) {
            out.push_back(xb::Value::array(
                {it[0], xb::Value::date(from), xb::Value::date(to), it[3], it[4]}));
        };
        if (b.do_ < ps || b.od > pe) {
            out.push_back(r);
        } else if (b.od <= ps && b.do_ >= pe) {
            // the break covers the period
        } else if (b.od <= ps) {
            piece(b.do_ + 1, pe);
        } else if (b.do_ < pe) {
            piece(ps, b.od - 1);
            piece(b.do_ + 1, pe);
        } else {
            piece(ps, b.od - 1);
        }
    }
    rows->items = std::move(out);
}

// A table the breaks are read from is open; a run that did not open it cuts no break of that
// source, with one run-report line per run, and the export goes on.
bool source_open(const char* alias) {
    xb::WorkArea* w = xb::find_area(alias);
    if (w && w->used()) return true;
    if (first_in_run(std::string("d_wiel_nbc:") + alias))
        report(std::string("Okresy nauczyciela: brak otwartego zbioru ") + upper(alias) +
               " - przerwy z niego pominie`to");
    return false;
}

bool is_break_code(const std::string& k) {
    for (const char* c : {"111", "121", "122", "151", "152"})
        if (k == c) return true;
    return false;
}

// Runs of consecutive break days of the working-time calendar in the month.
std::vector<Break> calendar_runs(const std::string& prac, int y, int m) {
    if (!source_open("kody_no") || !source_open("czas_p")) return {};
    std::string codes;  // the day codes that mean absence
    {
        xb::AreaGuard guard("kody_no");
        xb::WorkArea& k = xb::current_area();
        for (k.go_top(); !k.eof(); k.skip(1))
            if (!k.get("czy_ob").as_logical()) codes += k.get("kod").as_text().substr(0, 1);
    }
    int32_t first = xb::ymd_to_jd(y, m, 1), last = last_day(y, m);
    std::vector<int32_t> days;
    {
        xb::AreaGuard guard("czas_p");
        xb::WorkArea& c = xb::current_area();
        if (c.order_index() == 0) c.set_order(1);
        xb::Value top = c.scope(0), bottom = c.scope(1);
        c.set_scope(0, xb::Value(prac));
        c.set_scope(1, xb::Value(prac));
        // Order 1 is the employee and the day: the month's days lie together.
        if (c.order_index() == 1)
            c.seek(xb::Value(prac + xb::dtos(first)), true);
        else
            c.go_top();
        for (; !c.eof(); c.skip(1)) {
            int32_t d = jd(c.get("data"));
            if (c.order_index() == 1 && d > last) break;
            std::string kod = c.get("kod").as_text();
            if (kod.empty() || codes.find(kod[0]) == std::string::npos) continue;
            if (d < first || d > last) continue;
            if (!is_break_code(trim(daj_slowo(xb::Value(kod), "SK").as_text()))) continue;
            days.push_back(d);
        }
        c.set_scope(0, top);
        c.set_scope(1, bottom);
    }
    std::sort(days.begin(), days.end());
    std::vector<Break> runs;
    for (int32_t d : days) {
        if (!runs.empty() && d == runs.back().do_ + 1)
            runs.back().do_ = d;
        else if (runs.empty() || d > runs.back().do_)
            runs.push_back({xb::Value(prac), d, d});
    }
    return runs;
}

// The employee's absences in the month that are sickness, employer-paid sickness or
// maternity-type benefits.
std::vector<Break> absence_breaks(const std::string& prac, int y, int m) {
    if (!source_open("nieobec")) return {};
    int32_t first = xb::ymd_to_jd(y, m, 1), last = last_day(y, m);
    std::vector<Break> out;
    xb::AreaGuard guard("nieobec");
    xb::WorkArea& n = xb::current_area();
    n.set_order(1);  // the employee and the first day
    xb::Value top = n.scope(0), bottom = n.scope(1);
    n.set_scope(0, xb::Value(prac));
    n.set_scope(1, xb::Value(prac));
    for (n.go_top(); !n.eof(); n.skip(1)) {
        int32_t od = jd(n.get("od")), do_ = jd(n.get("do"));
        if (od > last || do_ < first || od == 0 || do_ == 0) continue;
        std::string zas = n.get("zasilek").as_text();
        if (czy_ch_zus(zas) || czy_ch_zk(zas) || czy_mac(zas))
            out.push_back({xb::Value(prac), od, do_});
    }
    n.set_scope(0, top);
    n.set_scope(1, bottom);
    return out;
}

}  // namespace

bool d_wiel_nbc(const std::string& prac, int msc, int rok) {
    KeepSelected keep;
    xb::Frame frame;  // the absence-code lists when they are loaded here
    if (xb::ymd_to_jd(rok, msc, 1) == 0) return true;
    load_absence_lists();
    std::vector<Break> runs = calendar_runs(prac, rok, msc);
    std::vector<Break> absences = absence_breaks(prac, rok, msc);
    std::stable_sort(absences.begin(), absences.end(), by_start);
    std::stable_sort(runs.begin(), runs.end(), by_start);
    std::vector<Break> merged;
    for (const Break& a : absences)
        for (const Break& c : runs) {
            if ((a.od < c.od && a.do_ < c.od) || (a.od > c.do_ && a.do_ > c.do_)) {
                merged.push_back(c);
                merged.push_back(a);
            } else {
                merged.push_back({a.nr, std::min(a.od, c.od), std::max(a.do_, c.do_)});
            }
        }
    if (merged.empty()) merged = absences.empty() ? runs : absences;
    std::stable_sort(merged.begin(), merged.end(), by_start);
    xb::ArrayRef rows = period_table();
    for (const Break& b : merged) cut(rows, b);
    return true;
}

bool d_wiel(const std::string& id_pola, int msc, int rok) {
    KeepSelected keep;
    std::string mode = trim(id_pola);
    bool result = true;
    xb::ArrayRef rows = period_table();
    if (mode == "4520_0" || mode == "4530_0") {
        bool charter = mode == "4530_0";
        const char* const ids[3] = {charter ? "4530_0" : "4520_0", charter ? "4531_0" : "4521_0",
                                    charter ? "4532_0" : "4522_0"};
        KeepKedudane kd_keep;
        xb::WorkArea& kd = kd_keep.kd;
        xb::select_area(kd.number());
        std::string tables[3], fields[3];
        bool missing = false;
        for (int i = 0; i < 3; ++i) {
            if (kd.seek(xb::Value(ids[i]))) {
                tables[i] = trim(kd.get("n_bazy").as_text());
                fields[i] = trim(kd.get("n_pola").as_text());
            } else {
                tell_once(std::string("d_wiel:brak:") + ids[i],
                          std::string("Brak kodu ") + ids[i] + " w bazie KEDUDANE.");
                missing = true;
            }
        }
        if (!missing && tables[0] == tables[1] && tables[1] == tables[2] && !tables[0].empty()) {
            if (charter) rows->items.clear();
            bool no_record = false;
            result = read_records(tables[0], fields, rows, rok * 100 + msc, no_record);
            std::stable_sort(
                rows->items.begin(), rows->items.end(), [](const xb::Value& a, const xb::Value& b) {
                    auto day = [](const xb::Value& r) {
                        return r.is_array() && r.arr()->items.size() > 1 ? jd(r.arr()->items[1])
                                                                         : 0;
                    };
                    return day(a) < day(b);
                });
            if (result && rows->items.empty()) {
                bool test = logical_var(charter ? "karta_nauczyciela" : "nauczyciel", false);
                if (test && no_record)
                    append_whole_month(rows);
                else
                    result = false;
            }
        } else {
            tell_once(
                "d_wiel:bazy:" + tables[0] + "," + tables[1] + "," + tables[2],
                "Podl`a`czono ro`x`ne bazy: " + tables[0] + ", " + tables[1] + ", " + tables[2]);
            result = false;
        }
        d_wiel_nbc(employee_number(), msc, rok);
    } else if (mode == "x4520_0x" || mode == "x4530_0x") {
        if (mode == "x4530_0x") rows->items.clear();
        append_whole_month(rows);
        d_wiel_nbc(employee_number(), msc, rok);
    }
    for (xb::Value& r : rows->items) convert(r);
    return result;
}

void xaremove(const xb::Value& atab, const xb::Value& odkad_poz, const xb::Value& ile_poz) {
    if (!atab.is_array() || !odkad_poz.is_number() || !ile_poz.is_number()) return;
    auto& items = atab.arr()->items;
    double from = std::floor(odkad_poz.num()), count = std::floor(ile_poz.num());
    if (from < 1 || from > double(items.size()) || count <= 0) return;
    size_t b = size_t(from) - 1;
    size_t e = std::min(items.size(), b + size_t(std::min(count, double(items.size()))));
    items.erase(items.begin() + long(b), items.begin() + long(e));
}

// D_WIEL(_id_pola, _msc, _rok): the teacher periods of the month for the employee main stands
// on, in t_dan_wiel: "4520_0" teacher and "4530_0" charter-teacher records of the linked
// personnel table, "x4520_0x"/"x4530_0x" the whole month; then the fractions become percentages.
xb::Value D_WIEL(xb::Args& a) {
    return xb::Value(d_wiel(a[0].as_text(), int(a[1].as_num(0)), int(a[2].as_num(0))));
}

// D_WIEL_NBC(_prac, _msc, _rok): cuts the employee's breaks of the month (calendar days with a
// break code, sickness and maternity absences) out of t_dan_wiel; .T.
xb::Value D_WIEL_NBC(xb::Args& a) {
    return xb::Value(d_wiel_nbc(a[0].as_text(), int(a[1].as_num(0)), int(a[2].as_num(0))));
}

// XAREMOVE(atab, odkad_poz, ile_poz): removes ile_poz elements of atab from odkad_poz on and
// gives the array back.
xb::Value XAREMOVE(xb::Args& a) {
    xaremove(a[0], a[1], a[2]);
    return a[0];
}

namespace {
const xb::Registrar reg{{
    {"D_WIEL", D_WIEL},
    {"D_WIEL_NBC", D_WIEL_NBC},
    {"XAREMOVE", XAREMOVE},
}};
}  // namespace

}  // namespace viadur
