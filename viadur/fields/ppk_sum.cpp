// The PPK contribution sums and the date-entry popup (see ppk_sum.h).
//
// SASKLADKI reads each contribution through the form-field resolver (DAJ_V01): the four PPK
// contributions (employee's and employer's, basic and additional) are one form-field id per
// kind of contract, "_k1" for contracts of employment and "_k2" for contracts of mandate.  The
// sums are written into the caller's private variables by name, as the file run reads them.
//
// EDDATE keeps its window inside the screen's 80 columns only as far as the caller's shifts
// allow; it writes no table.
#include "fields/ppk_sum.h"

#include <string>

#include "sources/dane_ub.h"
#include "xb/con/console.h"
#include "xb/con/get.h"
#include "xb/error.h"
#include "xb/memvar.h"

namespace viadur {

namespace con = xb::con;

namespace {

struct Contribution {
    const char* var;  // the caller's sum
    const char* id;   // form-field id without the contract suffix
};
// In the order the sums are read.
const Contribution kContributions[] = {
    {"ppkkpu", "kpu_"}, {"ppkkdu", "kdu_"}, {"ppkkpp", "kpp_"}, {"ppkkdp", "kdp_"}};

int contract_kinds() {
    const xb::Value* v = xb::find_var("skl_dla_um");
    return v && v->is_number() ? int(v->num()) : 0;
}

bool links_give_numbers(int kinds) {
    for (const auto& c : kContributions)
        for (const char* suffix : {"k1", "k2"}) {
            bool wanted =
                kinds == 1 || (kinds == 2 && suffix[1] == '1') || (kinds == 3 && suffix[1] == '2');
            if (wanted && !daj_v01(xb::Value(std::string(c.id) + suffix)).is_number()) return false;
        }
    return true;
}

double number_of(const xb::Value& v) {
    return v.is_number() ? v.num() : 0;
}

std::string main_text(const char* field) {
    return field_text("main", field);
}

}  // namespace

bool saskladki(const std::string& co_spr) {
    int kinds = contract_kinds();
    if (co_spr == "P") {
        if (kinds < 1 || kinds > 3 || links_give_numbers(kinds)) return true;
        static const char* const kMessages[] = {
            " Brak podl`a`czenia danej ze skl`adkami dla umo`w o prace` i umo`w zlecen`! ",
            " Brak podl`a`czenia danej ze skl`adkami dla umo`w o prace`! ",
            " Brak podl`a`czenia danej ze skl`adkami dla umo`w zlecen`! "};
        xb::call("KOM3",
                 {xb::Value(kMessages[kinds - 1]), xb::Value(13), xb::Value(25), xb::Value(10)});
        return false;
    }
    if (co_spr != "S") return false;
    if (kinds >= 1 && kinds <= 3) {
        for (const auto& c : kContributions) {
            std::string id = c.id;
            xb::Value sum;
            if (kinds == 1) {
                xb::Value k1 = daj_v01(xb::Value(id + "k1"));
                xb::Value k2 = daj_v01(xb::Value(id + "k2"));
                sum = xb::Value(number_of(k1) + number_of(k2), 2);
            } else {
                xb::Value k = daj_v01(xb::Value(id + (kinds == 2 ? "k1" : "k2")));
                sum = k.is_number() ? k : xb::Value(0.0, 2);
            }
            xb::set_var(c.var, sum);
        }
    }
    bool any = false;
    for (const auto& c : kContributions) {
        const xb::Value* v = xb::find_var(c.var);
        if (v && v->is_number() && v->num() > 0) any = true;
    }
    if (!any) return false;
    std::string status = main_text("ppk");
    if (status == "W") return true;
    xb::Value lines = xb::Value::array({
        xb::Value("Pracownik: " + trim(main_text("imie")) + " " + trim(main_text("nazwisko")) +
                  "[ nr: " + trim(main_text("nr_prac")) + " ]   "),
        xb::Value("ma za wybrany okres wyliczone skl`adki na PPK,"),
        xb::Value("a nie ma aktualnej umowy o prowadzenie PPK !!!"),
        xb::Value("Status PPK: [ " + status + " ]"),
        xb::Value("Skl`adki tego pracownika nie zostana` uwzgle`dnione"),
        xb::Value("w generowanym pliku !!!"),
    });
    xb::call("KOM3", {lines, xb::Value(0), xb::Value(0), xb::Value(5)});
    return false;
}

// SASKLADKI(co_spr) -> logical
xb::Value SASKLADKI(xb::Args& a) {
    return xb::Value(saskladki(a[0].is_text() ? a[0].text() : std::string()));
}

xb::Value eddate(const xb::Value& eddata_in, const std::string& dat_opis, int zm_w, int zm_k,
                 bool niepusta) {
    xb::Value eddata = eddata_in;
    std::string text = xb::call("_P", {xb::Value(dat_opis)}).as_text();
    const int len = int(text.size());
    for (;;) {
        if (eddata.is_date()) {
            int top = 11 + zm_w, left = 13 + zm_k, right = 63 + zm_k;
            xb::Value ekr = xb::call(
                "_ROZWIN", {xb::Value(-2), xb::Value(top), xb::Value(left), xb::Value(15 + zm_w),
                            xb::Value(right), xb::Value("Podaj date`"), xb::Value(38)});
            xb::call("K_NORM", {xb::Value(-1), xb::Value(38)});
            int row = 13 + zm_w;
            int col = left + (right - left - (len + 8 + 3)) / 2;
            con::dev_pos(row, col);
            con::dev_out(xb::Value(text));
            xb::Value cell = eddata;
            auto g = std::make_shared<con::Get>(
                row, col + len + 1, "eddata", [&] { return cell; },
                [&](const xb::Value& v) { cell = v; });
            con::GetList gl{g};
            g->display();
            con::set_cursor(1);
            con::read_modal(gl);
            if (xb::var_exists("getList")) xb::set_var("getList", xb::Value::array());
            con::set_cursor(0);
            xb::call("ZWIN", {ekr});
            xb::call("K_NORM");
            eddata = cell;
        }
        if (eddata.empty() && !niepusta) {
            if (xb::call("DECYZJA",
                         {xb::Value(true), xb::Value("Czy na pewno nie wypel`niac` daty?")})
                    .as_logical(false)) {
                con::clear_typeahead();
                con::put_key(con::K_ESC);
                con::inkey();
                break;
            }
            continue;
        }
        break;
    }
    return eddata;
}

// EDDATE(eddata, dat_opis, zm_w, zm_k, niepusta) -> the date
xb::Value EDDATE(xb::Args& a) {
    int zm_w = a[2].is_number() ? int(a[2].num()) : 0;
    int zm_k = a[3].is_number() ? int(a[3].num()) : 0;
    bool niepusta = a[4].is_logical() && a[4].logical();
    return eddate(a[0], a[1].is_text() ? a[1].text() : std::string(), zm_w, zm_k, niepusta);
}

namespace {
const xb::Registrar reg{{{"SASKLADKI", SASKLADKI}, {"EDDATE", EDDATE}}};
}  // namespace

}  // namespace viadur
