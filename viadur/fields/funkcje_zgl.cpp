// Field functions of the insured persons' registration and deregistration forms and the
// working-time fraction (see funkcje_zgl.h).
//
// A field id is present when CZY_JEST gives true for it: it has a value, and with KDU_REJ set a
// date lies in the settlement month.  The box functions test the ids left to right and stop as
// soon as the result is known.  Every function selects again, before it returns, the work area
// selected at its entry; those that seek another KEDUDANE row go back to the row they found.
//
// Decisions:
//  - WYREJ_Z_UB with ktore_ub neither "USZ" nor "UZ" (what the writer leaves when the run covers
//    more than one employee, where it asks no question) takes the person's own data as the
//    choice: a social-insurance deregistration date makes it "USZ", the health-insurance date
//    alone "UZ" (without either, the date and code were never written, and a ZWUA over many
//    employees could hold nobody whole); a person with neither gives true in mode "W" (the
//    block rules of the form then stop him at his missing dates) and the gaps of the date and
//    code in the modes "D" and "K";
//  - a marker of ZM_KOR_UB, a registered address's fallback (ZAST_AD), the field KASA_CH reads
//    and the working-time field of CZY_ULAMEK are evaluated by name; one that names a table
//    that is not open, a field or a function that does not exist, reads as empty and gives one
//    run-report line per run instead of stopping the export; a marker whose value is not a
//    text is no marker;
//  - CZY_ULAMEK when "060001" is linked to a payroll datum (no table field to translate) gives
//    "" and one run-report line per run;
//  - the messages of the message window ("Nie wskazano sl`ownika wymiaru czasu pracy !") come
//    once per export run, not once per employee;
//  - a filling date emptied in the date entry keeps today's date, as Esc does.
#include "fields/funkcje_zgl.h"

#include <algorithm>
#include <span>

#include "sources/dane_ub.h"
#include "fields/funkcje.h"
#include "fields/funkcje_pom.h"
#include "xb/con/console.h"
#include "xb/con/get.h"
#include "xb/stdfn.h"

namespace viadur {

using namespace fx;

namespace {

bool present(const char* id) {
    return czy_jest(xb::Value(id));
}

using Ids = std::span<const char* const>;

bool any_present(Ids ids) {
    return std::any_of(ids.begin(), ids.end(), present);
}

// Registration dates of an employment (social insurance, health insurance), the social-insurance
// deregistration dates and codes, in the order they are tested.
const char* const kRegS[] = {"060002", "080002", "080004", "080008"};
const char* const kRegH[] = {"070001", "090001"};
const char* const kDeregS[] = {"180005", "180008", "180011", "180014"};
const char* const kDeregCodeS[] = {"180006", "180009", "180012", "180015"};

// The contract kind counts as a mandate contract only when ktory_zua exists, is a number and
// equals 2.
bool mandate() {
    return number_var_is("ktory_zua", 2);
}

// A box of ZUA, ZZA or ZWUA: false when the form's marker id says change or correction, else
// the condition.
template <class F>
xb::Value box(const char* marker, F condition) {
    KeepSelected keep;
    bool r = false;
    if (zm_kor_ub(xb::Value(marker)) == " ") r = condition();
    return xb::Value(r);
}

// One line of the run report about the employee main stands on.
void employee_line(const std::string& message) {
    report(employee_prefix() + message);
}

int32_t g_filled = 0;  // the remembered filling date

// The date entry of DATA_WYPELN: today's date unless the user enters another one.
int32_t ask_filling_date() {
    int32_t date = xb::today_jd();
    xb::Value okno = by_name("_ROZWIN", {xb::Value(-2), xb::Value(11), xb::Value(13), xb::Value(14),
                                         xb::Value(63), xb::Value("Podaj date`"), xb::Value(38)});
    by_name("K_NORM", {xb::Value(-1), xb::Value(38)});
    std::string label = by_name("_P", {xb::Value("    Data wypel`nienia pliku KEDU:")}).as_text();
    xb::con::say(13, 15, xb::Value(label));
    xb::con::GetList gets;
    gets.push_back(std::make_shared<xb::con::Get>(
        13, 15 + int(label.size()) + 1, "data_wyp", [&date] { return xb::Value::date(date); },
        [&date](const xb::Value& v) { date = v.is_date() ? v.jd() : 0; }));
    xb::con::set_cursor(1);
    xb::con::read_modal(gets);
    xb::con::set_cursor(0);
    by_name("ZWIN", {okno});
    by_name("K_NORM", {});
    return date ? date : xb::today_jd();
}

// The archived value of the payroll datum of the kedudane row it stands on, for the archive
// month; 0 when the archive has none or it is not a number.
double archived_datum(xb::WorkArea& kd) {
    xb::Value v = archive_value(kd.get("kod_danej").as_text());
    xb::select_area(kd.number());
    return v.as_num(0);
}

}  // namespace

// ---- change-or-correction marker and the boxes -------------------------------------------------

std::string zm_kor_ub(const xb::Value& ident) {
    KeepKedudane keep;
    xb::WorkArea& kd = keep.kd;
    xb::select_area(kd.number());
    if (!ident.is_text() || !kd.seek(ident) || !readable_source()) return " ";
    xb::Value v = eval_reference(source_text(), "Pole " + trim(ident.text()));
    if (v.is_text() && xb::contains(v.text(), "12")) return v.text();
    return " ";
}

// ZM_KOR_UB(ident): the text linked to the field id when it is "1" (change), "2" (correction)
// or "12", else " ".
xb::Value ZM_KOR_UB(xb::Args& a) {
    return xb::Value(zm_kor_ub(a[0]));
}

// ZGL_SP_ZD(): ZUA/ZZA registered to social and health insurance.
xb::Value ZGL_SP_ZD(xb::Args&) {
    return box("010003", [] {
        return mandate() ? present("061002") && present("071001")
                         : any_present(kRegS) && any_present(kRegH);
    });
}

// ZGL_SPOL(): ZUA/ZZA registered to social insurance only.
xb::Value ZGL_SPOL(xb::Args&) {
    return box("010003", [] {
        return mandate() ? present("061002") && !present("071001")
                         : any_present(kRegS) && !any_present(kRegH);
    });
}

// ZGL_ZDR(): ZUA/ZZA registered to health insurance only.
xb::Value ZGL_ZDR(xb::Args&) {
    return box("010003", [] {
        return mandate() ? !present("061002") && present("071001")
                         : !any_present(kRegS) && any_present(kRegH);
    });
}

// WYREJ_SP_ZD(): ZWUA deregistered from social and health insurance.
xb::Value WYREJ_SP_ZD(xb::Args&) {
    return box("170004", [] { return any_present(kDeregS) && present("180017"); });
}

// WYREJ_SPOL(): ZWUA deregistered from social insurance only.
xb::Value WYREJ_SPOL(xb::Args&) {
    return box("170004", [] { return any_present(kDeregS) && !present("180017"); });
}

// WYREJ_ZDR(): ZWUA deregistered from health insurance only.
xb::Value WYREJ_ZDR(xb::Args&) {
    return box("170004", [] { return !any_present(kDeregS) && present("180017"); });
}

// ---- section I, filling date, health fund, address, start date ---------------------------------

// DANE_ORG_BOX(nr_box): the section I box "1" or "2" of the form being written, from the export
// dialog's variable: "true"/"false" for a logical, the variable's own value otherwise, " " for
// none or an empty one.
xb::Value DANE_ORG_BOX(xb::Args& a) {
    std::string form = form_symbol();
    bool one = a[0].is_text() && a[0].text() == "1";
    bool two = a[0].is_text() && a[0].text() == "2";
    const char* name = nullptr;
    if (begins(form, "ZWUA"))
        name = one ? "zwua_I01" : two ? "zwua_I02" : nullptr;
    else if (begins(form, "ZIUA"))
        name = one ? "ziua_I01" : nullptr;
    else if (begins(form, "ZUA"))
        name = one ? "zua_I01" : two ? "zua_I02" : nullptr;
    else if (begins(form, "ZZA"))
        name = one ? "zza_I01" : two ? "zza_I02" : nullptr;
    const xb::Value* v = name ? xb::find_var(name) : nullptr;
    if (v && v->is_logical()) return xb::Value(v->logical() ? "true" : "false");
    if (!v || v->empty()) return xb::Value(" ");
    return *v;
}

void forget_filling_date() {
    g_filled = 0;
}

// DATA_WYPELN(): the filling date of the file: today's date when kdu_s_data is true; otherwise
// asked once in the program's life (Esc keeps today's date) and remembered.
xb::Value DATA_WYPELN(xb::Args&) {
    if (logical_var("kdu_s_data", true)) {
        g_filled = xb::today_jd();
    } else if (g_filled == 0) {
        g_filled = ask_filling_date();
    }
    return xb::Value::date(g_filled);
}

// KASA_CH(): the health-fund code of the field being written (field m_pola of the work area
// m_bazy, as the writer positioned it; KDU_KASA when it is empty), translated through the row's
// dictionary column.
xb::Value KASA_CH(xb::Args&) {
    KeepSelected keep;
    std::string baza = trim(var_or_nil("m_bazy").as_text());
    std::string pole = trim(var_or_nil("m_pola").as_text());
    if (baza.empty() || pole.empty()) return xb::Value("");
    xb::Value kod = eval_reference(baza + "->" + pole, "Pole " + trim(current_id()));
    xb::Value kasa = var_or_nil("KDU_KASA");
    if (kod.empty() && !kasa.empty()) kod = kasa;
    return daj_slowo(kod, open_area("kedudane").get("slownik").as_text());
}

// ZAST_AD(Z_POLE): the current field's own value (a registered-address field), or, when it is
// empty and kdu_meld is set, the expression Z_POLE (its residence-address counterpart) at the
// employee's MAIN_2 record.
xb::Value ZAST_AD(xb::Args& a) {
    KeepSelected keep;
    std::string what = "Pole " + trim(current_id());
    xb::Value v("");
    if (readable_source()) v = eval_reference(source_text(), what);
    if (v.empty() && logical_var("kdu_meld", true) && a[0].is_text()) {
        xb::WorkArea* m2 = xb::find_area("main_2");
        if (m2 && m2->used() && m2->order_index() > 0) {
            xb::select_area(m2->number());
            if (m2->seek(xb::Value(employee_number()))) v = eval_reference(trim(a[0].text()), what);
        }
    }
    return v.is_nil() ? xb::Value("") : v;
}

// DATA_ROZP(): the payer's start date (data_rozp of przeds at its current record), never earlier
// than 31 December 1998.
xb::Value DATA_ROZP(xb::Args&) {
    xb::Value d = open_area("przeds").get("data_rozp");
    if (!d.is_date() || d.jd() < xb::ymd_to_jd(1999, 1, 1))
        return xb::Value::date(xb::ymd_to_jd(1998, 12, 31));
    return d;
}

// ---- deregistration data check -----------------------------------------------------------------

xb::Value wyrej_z_ub(const xb::Value& co_spr) {
    KeepSelected keep;
    std::string mode = co_spr.as_text();
    std::string ub = var_or_nil("ktore_ub").as_text();
    if (ub != "USZ" && ub != "UZ") {
        // No choice made for the run: the person's deregistration dates say which insurances
        // he leaves.
        if (any_present(kDeregS)) ub = "USZ";
        else if (present("180017")) ub = "UZ";
    }
    xb::Value result;
    // The first present id of a list, read with the resolver; nothing when none is present.
    auto first_present = [](Ids ids, xb::Value& out) {
        for (const char* id : ids)
            if (present(id)) {
                out = daj(id);
                return true;
            }
        return false;
    };
    if (mode == "W") {
        if (ub == "USZ") {
            result = xb::Value(any_present(kDeregS) && present("180017"));
            if (!result.logical())
                employee_line("Brak daty wyrejestrowania z ubezpieczenia spol`ecznego !");
        } else if (ub == "UZ") {
            result = xb::Value(present("180017"));
            if (!result.logical())
                employee_line("Brak daty wyrejestrowania z ubezpieczenia zdrowotnego !");
        } else {
            result = xb::Value(true);  // no insurances chosen: nothing to hold the block back
        }
    } else if (mode == "D" || mode == "K") {
        bool date = mode == "D";
        const char* health = date ? "180017" : "180018";
        if (ub == "USZ" && present(health)) {
            bool found = first_present(date ? Ids(kDeregS) : Ids(kDeregCodeS), result);
            if (!found)
                employee_line(date ? "Brak daty wyrejestrowania z ubezpieczenia spol`ecznego !"
                                   : "Brak kodu wyrejestrowania z ubezpieczenia spol`ecznego !");
        } else if (ub == "UZ" && present(health)) {
            result = daj(health);
        } else {
            employee_line(date ? "Brak daty wyrejestrowania z ubezpieczenia zdrowotnego "
                               : "Brak kodu wyrejestrowania z ubezpieczenia zdrowotnego ");
        }
    }
    if (number_var_is("ktory_zwua", 1)) {
        if (!present("190011"))
            employee_line("Brak daty rozwia`zania/wygas`nie`cia stosunku pracy. ");
        if (!present("190012"))
            employee_line("Brak kodu rozwia`zania/wygas`nie`cia stosunku pracy. ");
        if (!present("190013"))
            employee_line("Brak kodu podstawy prawnej rozwia`zania/wygas`nie`cia stosunku pracy. ");
        if (!present("190015"))
            employee_line("Brak inf. z czyjej strony inicjatywa rozwia`zania stosunku pracy. ");
    }
    return result;
}

// WYREJ_Z_UB(co_spr): "W" whether the deregistration dates that ktore_ub needs are present; "D"
// the deregistration date and "K" the deregistration code to write (NIL when missing).  Every
// gap is a run-report line; with ktory_zwua 1 the termination data are checked too.
xb::Value WYREJ_Z_UB(xb::Args& a) {
    return wyrej_z_ub(a[0]);
}

// ---- working-time fraction ---------------------------------------------------------------------

// CZY_ULAMEK(): the working-time text of the employee ("  1  2"): from the payroll data linked
// to "06-1-1" (numerator) and "06-2-1" (denominator) when both are above 0 in the archive month,
// else the dictionary translation of the personnel field linked to "060001".
xb::Value CZY_ULAMEK(xb::Args&) {
    KeepKedudane keep;
    xb::WorkArea& kd = keep.kd;
    xb::select_area(kd.number());
    if (kd.seek(xb::Value("06-1-1")) && kd.seek(xb::Value("06-2-1")) && czy_polacz("06-1-1") &&
        czy_polacz("06-2-1") && kd.seek(xb::Value("06-1-1"))) {
        double num = archived_datum(kd);
        if (num > 0 && kd.seek(xb::Value("06-2-1"))) {
            double den = archived_datum(kd);
            if (den > 0)
                return xb::Value(xb::format_number(num, 3, 0) + xb::format_number(den, 3, 0));
        }
    }
    kd.go_to(keep.recno);
    if (!czy_polacz("060001")) {
        tell_once("czy_ulamek", "Nie wskazano sl`ownika wymiaru czasu pracy !");
        return xb::Value("");
    }
    if (!kd.seek(xb::Value("060001"))) return xb::Value("");
    std::string baza = upper(trim(kd.get("n_bazy").as_text()));
    std::string pole = upper(trim(kd.get("n_pola").as_text()));
    if (baza.empty() || pole.empty()) {
        if (first_in_run("czy_ulamek:datum"))
            report(
                "Pole 060001 (wymiar czasu pracy) wskazuje dana` pl`acowa`, a nie pole kadrowe ze "
                "sl`ownikiem - wymiaru nie przesl`ano");
        return xb::Value("");
    }
    std::string slownik = kd.get("slownik").as_text();
    xb::Value v = eval_reference(baza + "->" + pole, "Pole 060001");
    return daj_slowo(v, slownik);
}

xb::Value daj_etat(const xb::Value& etat) {
    std::string t = etat.is_text() ? xb::alltrim(etat.text()) : std::string();
    t = t.substr(0, 6);
    t.insert(0, 6 - t.size(), ' ');
    double den = xb::val(t.substr(3, 3)).num();
    if (den == 0) return xb::Value(0);
    double q = xb::val(t.substr(0, 3)).num() / den;
    // As the runtime's "/" shows it: a whole quotient without decimals, else SET DECIMALS.
    return xb::Value::number(q, q == double(static_cast<long long>(q)) ? 0 : xb::set_decimals());
}

// DAJ_ETAT(etat): the numerator (characters 1-3) divided by the denominator (characters 4-6) of
// a working-time text, right-aligned in six characters first; 0 for a zero denominator.
xb::Value DAJ_ETAT(xb::Args& a) {
    return daj_etat(a[0]);
}

namespace {
const xb::Registrar reg{{
    {"ZGL_SP_ZD", ZGL_SP_ZD},
    {"ZGL_SPOL", ZGL_SPOL},
    {"ZGL_ZDR", ZGL_ZDR},
    {"WYREJ_SP_ZD", WYREJ_SP_ZD},
    {"WYREJ_SPOL", WYREJ_SPOL},
    {"WYREJ_ZDR", WYREJ_ZDR},
    {"ZM_KOR_UB", ZM_KOR_UB},
    {"DANE_ORG_BOX", DANE_ORG_BOX},
    {"DATA_WYPELN", DATA_WYPELN},
    {"KASA_CH", KASA_CH},
    {"ZAST_AD", ZAST_AD},
    {"DATA_ROZP", DATA_ROZP},
    {"WYREJ_Z_UB", WYREJ_Z_UB},
    {"CZY_ULAMEK", CZY_ULAMEK},
    {"DAJ_ETAT", DAJ_ETAT},
}};
}  // namespace

}  // namespace viadur
