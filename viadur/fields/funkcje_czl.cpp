// The family-member walk of the ZCNA form (see funkcje_czl.h).
//
// The family-member table is the table KEDUDANE's row "160015" (the member's address) is linked
// to; its controlling order begins with nr_prac, so that a scope on the employee's number holds
// the employee's members.  A member's dates are the ids "16-1-2" (registration) and "16 2 2"
// (deregistration); with KDU_REJ set a date counts only in the settlement month kedu_mies.
//
// Decisions:
//  - the walk gives the family-member table back the record it stood on after CZY_ZC_A has
//    looked at a member: asked for another form symbol than "ZCNA" the resolver seeks the
//    member dates on the employee (its first member), which would otherwise send the walk back
//    to the start for ever;
//  - a family-member table named by "160015" that the run did not open ends the walk like an
//    unlinked one, with one run-report line per run;
//  - only dates count as member dates; kdu_dat1/kdu_dat2 that cannot be evaluated read as no
//    date and give one run-report line per run.
#include "fields/funkcje_czl.h"

#include <string>

#include "sources/dane_ub.h"
#include "fields/funkcje.h"
#include "fields/funkcje_pom.h"

namespace viadur {

using namespace fx;

namespace {

void employee_line(const std::string& message) {
    report(employee_prefix() + message);
}

void set_phase(int phase) {
    xb::set_var("FAZA_ZC_A", xb::Value(phase));
}

// A member date that counts: a date that is not empty and, with KDU_REJ set, lies in the
// settlement month.
bool counts(const xb::Value& d) {
    if (!d.is_date() || d.jd() == 0) return false;
    if (!logical_var("KDU_REJ", false)) return true;
    xb::Value a = by_name("_OKRES", {d});
    xb::Value b = by_name("_OKRES", {var_or_nil("kedu_mies")});
    return a.is_number() && b.is_number() && a.num() == b.num();
}

// Walks from the record the family-member table stands on to the first member to report; its
// kind, or "" at the end of the scope.
std::string walk(xb::WorkArea& fam, const xb::Value& sym) {
    for (; !fam.eof(); fam.skip(1)) {
        uint32_t at = fam.recno();
        std::string kind = czy_zc_a(sym).as_text();
        if (fam.recno() != at) fam.go_to(at);
        if (kind > "0") return kind;
    }
    return {};
}

}  // namespace

xb::Value o_czlonku(const xb::Value& sym) {
    KeepKedudane keep;
    xb::WorkArea& kd = keep.kd;
    xb::select_area(kd.number());
    std::string baza =
        kd.seek(xb::Value("160015")) ? trim(kd.get("n_bazy").as_text()) : std::string();
    if (baza.empty()) {
        employee_line("Nie pol`a`czono adresu czl`onka rodziny!");
        set_phase(2);
        return xb::Value("");
    }
    xb::WorkArea* fam = xb::find_area(baza);
    if (!fam || !fam->used() || fam->order_count() == 0) {
        if (first_in_run("czlonkowie:" + upper(baza)))
            employee_line("Zbio`r czl`onko`w rodziny " + baza +
                          " nie jest otwarty lub nie ma indeksu !");
        set_phase(2);
        return xb::Value("");
    }
    xb::Value faza = var_or_nil("FAZA_ZC_A");
    double phase = faza.is_number() ? faza.num() : 2;
    xb::select_area(fam->number());
    if (phase == 0) {
        if (fam->order_index() == 0) fam->set_order(1);
        xb::Value nr(employee_number());
        fam->set_scope(0, nr);
        fam->set_scope(1, nr);
        fam->go_top();
        std::string kind = walk(*fam, sym);
        if (!kind.empty()) {
            set_phase(1);
            return xb::Value(kind);
        }
        set_phase(-2);
        fam->clear_scopes();
        return xb::Value("");
    }
    if (phase == 1) {
        fam->skip(1);
        std::string kind = fam->eof() ? std::string() : walk(*fam, sym);
        if (!kind.empty()) return xb::Value(kind);
        set_phase(2);
        fam->clear_scopes();
        return xb::Value("");
    }
    set_phase(2);
    return xb::Value("");
}

xb::Value czy_zc_a(const xb::Value& symb) {
    KeepSelected keep;
    xb::Value sym = symb.is_nil() ? var_or_nil("symb_form") : symb;
    xb::Value no_seek(sym.is_text() && sym.text() == "ZCNA");
    if (!czy_polacz("16-1-2") || !czy_polacz("16 2 2")) {
        employee_line("Nie wskazano dat zarejestrowania / wyrejestrowania czl`. rodziny !");
        return xb::Value("0");
    }
    xb::Value reg = daj(xb::Value("16-1-2"), no_seek);
    xb::Value dereg = daj(xb::Value("16 2 2"), no_seek);
    if (counts(dereg)) return xb::Value("2");
    if (counts(reg)) return xb::Value("1");
    return xb::Value("0");
}

// O_CZLONKU(_sym): moves the family-member table to the next member of the employee to report
// (phase FAZA_ZC_A 0: from the first member; 1: after the current one) and gives its report
// kind; "" when there is none, the phase becoming -2 (nobody at all) or 2 (the walk ended).
xb::Value O_CZLONKU(xb::Args& a) {
    return o_czlonku(a[0]);
}

// CZY_ZC_A(_symb): the report kind of the member the family-member table stands on: "2" when
// its deregistration date counts, else "1" when its registration date counts, else "0".  For
// the symbol "ZCNA" the dates are read where the table stands; symb_form when _symb is NIL.
xb::Value CZY_ZC_A(xb::Args& a) {
    return czy_zc_a(a[0]);
}

// DATA_CZLONKA(): the member's deregistration date when it counts, else its registration date
// when it counts, else "".  The dates come from "16-1-2" and "16 2 2" when both are linked,
// else from the expressions of the parameters kdu_dat1 and kdu_dat2.
xb::Value DATA_CZLONKA(xb::Args&) {
    KeepSelected keep;
    xb::Value no_seek(trim(form_symbol()) == "ZCNA");
    bool linked = czy_polacz("16-1-2") && czy_polacz("16 2 2");
    std::string d1 = trim(var_or_nil("kdu_dat1").as_text());
    std::string d2 = trim(var_or_nil("kdu_dat2").as_text());
    if ((d1.empty() || d2.empty()) && !linked) {
        employee_line("Nie pol`a`czono dat zarejestrowania/wyrejestrowania !");
        return xb::Value("");
    }
    xb::Value reg, dereg;
    if (linked) {
        reg = daj(xb::Value("16-1-2"), no_seek);
        dereg = daj(xb::Value("16 2 2"), no_seek);
    } else {
        reg = eval_reference(d1, "Parametr kdu_dat1");
        dereg = eval_reference(d2, "Parametr kdu_dat2");
    }
    if (counts(dereg)) return dereg;
    if (counts(reg)) return reg;
    return xb::Value("");
}

namespace {
const xb::Registrar reg{{
    {"O_CZLONKU", O_CZLONKU},
    {"CZY_ZC_A", CZY_ZC_A},
    {"DATA_CZLONKA", DATA_CZLONKA},
}};
}  // namespace

}  // namespace viadur
