// DRA totals and counts over the employee range of the run (see funkcje_dra.h).
//
// The range is the writer's: `zakr` 1 all employees (main in its current order), 2 the groups
// of the list that `tabl` evaluates to (in the order named by `indeks`, whose expression gives
// a record's group key), 3 the employee `tabl`.  The group walk keeps its position and key in
// `k` and `slowo`, as the writer's own walk does.  Only the selected work area is given back:
// main stays where the walk left it (the DRA fields are evaluated outside the writer's walk,
// with main free to move).
//
// Decisions:
//  - a payroll-list range (`zakr` 4) names employees that only the payroll library's generation
//    loop knows: nothing can be added up, the figure stays 0, and the run report says so once
//    per run and field, so that the clerk fills it in instead of sending a silent 0;
//  - DAJ_L_POSZK counts over the whole absence table, not from the record it happens to stand
//    on; it reads the absences of the year through their order by first day and counts every
//    employee once (the same count as a walk of the employee order, without reading other
//    years);
//  - a group list that `tabl` does not give as an array, or an `indeks` that names no order of
//    main, visits nothing; a text the form data or the range holds that cannot be evaluated is
//    one run-report line per run;
//  - a value of the archive that is not a number counts as 0.
// Kept as they are: ILE_UBEZP counts active employees only, whatever `czy_zwolnionych` says
// (SUMUJ_DRA honours it); ILE_ETATOW answers 0.
#include "fields/funkcje_dra.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sources/dane_ub.h"
#include "common/ekrany.h"
#include "fields/funkcje.h"
#include "fields/funkcje_pom.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/workarea.h"
#include "xpayroll/xpayroll.h"

namespace viadur {

using namespace fx;

namespace {

// Visits the records of main in the run's employee range; f gets main on each one.
template <class F>
void walk_range(F f) {
    xb::WorkArea& main = open_area("main");
    xb::select_area(main.number());
    xb::Value zakr = var_or_nil("zakr");
    double z = zakr.is_number() ? zakr.num() : 0;
    if (z == 1) {
        for (main.go_top(); !main.eof(); main.skip(1)) f(main);
    } else if (z == 3) {
        main.set_order(1);
        xb::Value tabl = var_or_nil("tabl");
        if (tabl.is_text() && main.seek(tabl)) f(main);
    } else if (z == 2) {
        xb::Value indeks = var_or_nil("indeks");
        xb::Value tabl = var_or_nil("tabl");
        if (!indeks.is_text() || !tabl.is_text()) return;
        std::string key_expr = trim(indeks.text());
        if (key_expr.empty() || !main.set_order(key_expr)) {
            if (first_in_run("dra-indeks:" + key_expr))
                report("Brak indeksu " + key_expr + " zbioru pracowniko`w - grupy pominie`to");
            return;
        }
        xb::Value list = eval_reference(trim(tabl.text()), "Zakres grup");
        if (!list.is_array()) return;
        std::vector<xb::Value> keys = list.arr()->items;  // the list as it was when the walk began
        for (size_t k = 0; k < keys.size(); ++k) {
            const xb::Value& slowo = keys[k];
            xb::set_var("k", xb::Value(double(k + 1), 0));
            xb::set_var("slowo", slowo);
            if (!main.seek(slowo)) continue;
            auto key = xb::Expr::compile(key_expr);
            for (; !main.eof(); main.skip(1)) {
                xb::Value v = key->eval();
                if (v.type() != slowo.type() || !xb::exact_equal(v, slowo)) break;
                f(main);
            }
        }
    } else if (z == 4) {
        std::string id = current_id();
        if (first_in_run("dra-lista:" + id))
            report("Pole " + trim(id) + " (" + trim(open_area("kedudane").get("nazwa").as_text()) +
                   "): dla zakresu \"Lista pl`acowa\" wartos`c` nie jest liczona - wpisano 0");
    }
}

bool active(xb::WorkArea& main) {
    xb::Value s = main.get("status");
    return s.is_number() && s.num() > 0;
}

// The totals of a document over all employees (range 1), gathered in one walk: every row of
// kedudane whose procedure is SUMUJ_DRA() and that names a payroll link, and the number of
// active employees.  Kept for the document being written (see suite::DocumentScope) while the
// range, the dismissed switch and the archive months stay as they were; outside a document
// every call walks the employees itself.
struct DraPass {
    uint64_t document = 0;
    std::vector<xb::Value> state;
    long active = 0;
    std::map<std::pair<std::string, std::string>, Amount> sums;  // (id_pola, kod_danej)
    bool walked = false;
};
DraPass g_pass;

std::vector<xb::Value> pass_state() {
    return {var_or_nil("zakr"), var_or_nil("czy_zwolnionych"), var_or_nil("kedu_m_arch"),
            var_or_nil("kedu_mppk_arch"), var_or_nil("kod_skl_wyp")};
}

bool same_state(const std::vector<xb::Value>& a, const std::vector<xb::Value>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].type() != b[i].type() || !xb::exact_equal(a[i], b[i])) return false;
    return true;
}

// The pass of the document being written; nullptr when none applies (no document, or a range
// other than all employees).
DraPass* dra_pass() {
    const uint64_t document = suite::current_document();
    if (!document) return nullptr;
    xb::Value zakr = var_or_nil("zakr");
    if (!zakr.is_number() || zakr.num() != 1) return nullptr;
    std::vector<xb::Value> state = pass_state();
    if (g_pass.walked && g_pass.document == document && same_state(g_pass.state, state)) {
        // main stands after the last employee, as a walk of its own would leave it.
        xb::WorkArea& main = open_area("main");
        if (!main.eof()) {
            main.go_bottom();
            main.skip(1);
        }
        return &g_pass;
    }
    g_pass = DraPass{};
    std::vector<std::pair<std::string, std::string>> rows;
    {
        KeepKedudane keep;
        xb::WorkArea& kd = keep.kd;
        for (uint32_t r = 1, n = kd.reccount(); r <= n; ++r) {
            kd.go_to(r);
            if (kd.deleted()) continue;
            if (upper(trim(kd.get("procedura").as_text())) != "SUMUJ_DRA()") continue;
            std::string kod = kd.get("kod_danej").as_text();
            if (trim(kod).empty()) continue;
            rows.emplace_back(kd.get("id_pola").as_text(), kod);
        }
    }
    bool with_dismissed = logical_var("czy_zwolnionych", false);
    std::vector<Amount> sums(rows.size());
    long count = 0;
    try {
        ArchiveWalk archive;
        walk_range([&](xb::WorkArea& main) {
            bool on = active(main);
            if (on) ++count;
            if (!on && !with_dismissed) return;
            for (size_t i = 0; i < rows.size(); ++i)
                sums[i].add(archive.datum(rows[i].first, rows[i].second));
        });
    } catch (const xb::Error&) {
        // A value that cannot be read is met by the field that asks for it, in its own walk.
        return nullptr;
    }
    for (size_t i = 0; i < rows.size(); ++i) g_pass.sums.emplace(rows[i], sums[i]);
    g_pass.active = count;
    g_pass.document = document;
    g_pass.state = std::move(state);
    g_pass.walked = true;
    return &g_pass;
}

}  // namespace

// SUMUJ_DRA(): the current row's payroll datum in the archive month, added up over the
// employees of the range (dismissed ones only when czy_zwolnionych is .T.).
xb::Value SUMUJ_DRA(xb::Args&) {
    KeepSelected keep;
    xb::WorkArea& kd = open_area("kedudane");
    std::string id = current_id();
    Amount sum;
    if (trim(kd.get("kod_danej").as_text()).empty()) {
        const xb::Value* lsz = xb::find_var("kdu_lszczwar");
        bool none = lsz && lsz->is_number() && lsz->num() == 0;
        if (!((id == "FE0001" || id == "FE0003") && none))
            message({"Nie pol`a`czono naste`puja`cej danej pl`acowej:",
                     upper(trim(kd.get("nazwa").as_text())) + " !"});
        return sum.value();
    }
    if (DraPass* p = dra_pass()) {
        auto it = p->sums.find({id, kd.get("kod_danej").as_text()});
        if (it != p->sums.end()) return it->second.value();
    }
    bool with_dismissed = logical_var("czy_zwolnionych", false);
    walk_range([&](xb::WorkArea& main) {
        if (!active(main) && !with_dismissed) return;
        xb::Args none;
        sum.add(DAJ_Z_ARCH(none));
    });
    return sum.value();
}

// ILE_UBEZP(): the number of active employees (status above 0) in the range.
xb::Value ILE_UBEZP(xb::Args&) {
    KeepSelected keep;
    if (DraPass* p = dra_pass()) return xb::Value(double(p->active), 0);
    long count = 0;
    walk_range([&](xb::WorkArea& main) {
        if (active(main)) ++count;
    });
    return xb::Value(double(count), 0);
}

// DAJ_L_POSZK(): the number of employees with an accident at work (przy_pracy) whose absence
// began in the year before the settlement year.
xb::Value DAJ_L_POSZK(xb::Args&) {
    xb::AreaGuard guard("nieobec");  // the selected area, nieobec's order and record
    xb::WorkArea& n = xb::current_area();
    int year = int(by_name("_ROK", {var_or_nil("kedu_mies")}).as_num(0)) - 1;
    int32_t first = xb::ymd_to_jd(year, 1, 1), last = xb::ymd_to_jd(year, 12, 31);
    std::set<std::string> counted;
    auto look = [&] {
        xb::Value od = n.get("od");
        if (!od.is_date() || od.jd() < first || od.jd() > last) return;
        if (n.get("przy_pracy").as_logical()) counted.insert(n.get("nr_prac").as_text());
    };
    if (first == 0) return xb::Value(0);
    if (n.set_order("OD")) {
        // DTOS(od) + nr_prac: the year's absences lie together.
        char key[16];
        std::snprintf(key, sizeof key, "%04d", year);
        n.seek(xb::Value(std::string(key)), true);
        for (; !n.eof(); n.skip(1)) {
            xb::Value od = n.get("od");
            if (od.is_date() && od.jd() > last) break;
            look();
        }
    } else {
        n.set_order(1);
        for (n.go_top(); !n.eof(); n.skip(1)) look();
    }
    return xb::Value(double(counted.size()), 0);
}

// ILE_ETATOW(): 0.
xb::Value ILE_ETATOW(xb::Args&) {
    return xb::Value(0);
}

namespace {
const xb::Registrar reg{{
    {"SUMUJ_DRA", SUMUJ_DRA},
    {"ILE_UBEZP", ILE_UBEZP},
    {"DAJ_L_POSZK", DAJ_L_POSZK},
    {"ILE_ETATOW", ILE_ETATOW},
}};
}  // namespace

}  // namespace viadur
