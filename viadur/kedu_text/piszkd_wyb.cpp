// The text writer's form choice (WYBIERZ_FORM) and the spare key function of its form menu
// (WYB_FORM).
//
// The user chooses the kind of forms, the forms of that kind from a marked list and, for the
// insured-person forms, the employee range (the payroll library's ZAKRES).  Settlement forms are
// refused with the hint to switch the program to XML output; among the insured-person forms only
// ZCNA and forms not named in the exclusion list can be chosen.
//
// The form menu lists the first block row of each form of the kind: KEDUFORM's order 2 (kind
// letter, then the block order in three characters) scoped on the kind letter followed by "  1".
//
// Decisions:
//  - the menu texts are the forms' names without their trailing blanks, so that the menu is as
//    wide as its longest name;
//  - the menu's key function is the XML form choice's "wyb_fr_xml"; a build without the XML form
//    choice uses this module's WYB_FORM, which follows the same rules;
//  - Enter with no row marked chooses the row under the cursor only when that row may be chosen
//    (the menu does not keep the cursor off the other rows), so that a form the text writer
//    cannot write is never chosen.
#include <string>
#include <vector>

#include "sources/dane_ub.h"
#include "fields/funkcje_pom.h"
#include "kedu_text/piszkd.h"
#include "kedu_common/piszkedu.h"
#include "xb/con/console.h"
#include "xb/memvar.h"
#include "xb/workarea.h"

namespace viadur {

using namespace fx;

namespace {

constexpr int kEsc = 27, kEnter = 13, kIns = 22, kCtrlW = 23;

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool selectable(const std::string& nazwa) {
    const bool xml = logical_var("kdu_xml", true);
    for (const char* s :
         {"ZUS RGA", "ZUS RNA", "ZUS ZCZA", "ZUS ZUA", "ZUS ZZA", "ZUS ZIUA", "ZUS ZWUA"}) {
        if (std::string(s) == "ZUS ZUA" && xml) continue;
        if (nazwa.find(s) != std::string::npos) return false;
    }
    return true;
}

std::string mark(bool on, bool opening) {
    return on ? by_name("UNICHR", {xb::Value(opening ? 16 : 17)}).as_text() : std::string(" ");
}

std::string displayed(const std::string& t) {
    return by_name("_P", {xb::Value(t)}).as_text();
}

// The private arrays of the running form menu (empty when none runs).
std::vector<xb::Value>* private_items(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_array() ? &v->arr()->items : nullptr;
}

// The employee range, for insured-person forms.
void ask_range(const xb::Cell& zakr, const xb::Cell& tabl, const xb::Cell& indeks) {
    xb::Args a(
        {*zakr, *tabl, xb::Value(8), *indeks, xb::Value(true), xb::Value(false), xb::Value(true)});
    a.set_ref_target(0, xb::Ref{zakr, nullptr, 0});
    a.set_ref_target(1, xb::Ref{tabl, nullptr, 0});
    a.set_ref_target(3, xb::Ref{indeks, nullptr, 0});
    xb::call("ZAKRES", a);
}

}  // namespace

bool wybierz_form(const xb::Cell& wybor, const xb::Cell& zakr, const xb::Cell& tabl,
                  const xb::Cell& indeks) {
    const int entry_area = xb::current_area_number();
    xb::Frame frame;
    xb::declare_private("forms", xb::Value::array());
    xb::declare_private("pre", xb::Value::array());
    *zakr = xb::Value(1);
    *tabl = xb::Value("");
    *indeks = xb::Value(false);
    *wybor = xb::Value::array();
    bool result = false;

    auto leave = [&] {
        xb::select_area(entry_area);
        return result;
    };

    xb::Value kinds =
        xb::Value::array({xb::Value(" Rozliczeniowe"), xb::Value(" Zgl`oszeniowe pl`atnika"),
                          xb::Value(" Zgl`oszeniowe ubezpieczonego ")});
    int kind = int(by_name("MENU", {kinds, 0, 0, 0, xb::Value(), 0, 0, xb::Value(), xb::Value(),
                                    xb::Value(), xb::Value("Wybierz rodzaj formularzy:")})
                       .as_num(0));
    if (kind == 1)
        by_name("KOM3", {xb::Value("Zmien` parametr nr 6 na 'Tak' (format KEDU na XML).")});
    if (kind != 2 && kind != 3) return leave();
    const std::string letter = kind == 2 ? "P" : "U";

    xb::WorkArea& f = open_area("keduform");
    xb::select_area(f.number());
    const int old_order = f.order_index();
    f.set_order(2);
    const xb::Value key(letter + "  1");
    f.set_scope(0, key);
    f.set_scope(1, key);

    std::vector<xb::Value> forms, pre, dostep;
    std::vector<std::string> symbols;
    for (f.go_top(); !f.eof(); f.skip(1)) {
        std::string nazwa = rtrim(f.get("nazwa").as_text());
        forms.emplace_back(nazwa);
        pre.push_back(xb::Value(f.get("wybrany").as_logical(false)));
        dostep.push_back(xb::Value(selectable(nazwa)));
        symbols.push_back(trim(f.get("zn_form").as_text()));
    }
    size_t w = 0;
    for (const auto& t : forms) w = std::max(w, displayed(t.text()).size());
    for (size_t i = 0; i < forms.size(); ++i) {
        std::string t = displayed(forms[i].text());
        bool on = pre[i].logical() && dostep[i].logical();
        pre[i] = xb::Value(on);
        forms[i] = xb::Value(mark(on, true) + t + std::string(w - t.size(), ' ') + mark(on, false));
    }
    xb::set_var("forms", xb::Value::array(forms));
    xb::set_var("pre", xb::Value::array(pre));

    if (kind == 3)
        by_name(
            "KOM3",
            {xb::Value::array({xb::Value("W formacie kdu tworzymy tylko formularz ZCNA."),
                               xb::Value("Aby wygenerowac` ZUA, ZZA, ZIUA, ZWUA"),
                               xb::Value("zmien` parametr nr 6 na 'Tak' (format KEDU na XML).")}),
             0, 0, 7});

    f.go_top();
    by_name("STATLINE",
            {xb::Value("Ins-zaznaczenie/odznaczenie,Enter-Potwierdzenie,Esc-Rezygnacja")});
    const char* key_fn = xb::function_exists("WYB_FR_XML") ? "wyb_fr_xml" : "wyb_form";
    int r = int(by_name("MENU", {var_or_nil("forms"), 0, 0, 0, xb::Value(), 0, 0,
                                 xb::Value::array(dostep), xb::Value(), xb::Value(key_fn),
                                 xb::Value(displayed("Wskax` formularze do zapisu w pliku KEDU:")),
                                 xb::Value(36)})
                    .as_num(0));
    by_name("STATLINE", {xb::Value(-1)});

    if (r > 0) {
        std::vector<xb::Value> marks;
        if (const auto* p = private_items("pre")) marks = *p;
        for (size_t i = 0; i < symbols.size(); ++i)
            if (i < marks.size() && marks[i].as_logical(false) && dostep[i].logical()) {
                wybor->arr()->items.emplace_back(symbols[i]);
                result = true;
            }
        if (!result && size_t(r) <= symbols.size() && dostep[size_t(r) - 1].logical()) {
            wybor->arr()->items.emplace_back(symbols[size_t(r) - 1]);
            result = true;
        }
    }

    f.go_top();
    if (result && trim(f.get("typ_form").as_text()) != "P") {
        ask_range(zakr, tabl, indeks);
        if (zakr->as_num(0) == 2) kod_wyplaty_grupy(*tabl);
        if (zakr->as_num(0) == 0) result = false;
    }
    const uint32_t first = f.recno();
    f.clear_scopes();
    f.set_order(old_order);
    f.go_to(first);
    return leave();
}

// WYBIERZ_FORM(@_wybor, @zakr, @tabl, @indeks)
xb::Value WYBIERZ_FORM(xb::Args& a) {
    auto cell = [&](size_t i) { return std::make_shared<xb::Value>(a[i]); };
    xb::Cell wybor = cell(0), zakr = cell(1), tabl = cell(2), indeks = cell(3);
    bool ok = wybierz_form(wybor, zakr, tabl, indeks);
    a.set_ref(0, *wybor);
    a.set_ref(1, *zakr);
    a.set_ref(2, *tabl);
    a.set_ref(3, *indeks);
    return xb::Value(ok);
}

// WYB_FORM(tryb, element): the form menu's key rules, without emptying the keyboard buffer.
xb::Value WYB_FORM(xb::Args& a) {
    if (a[0].as_num(0) < 3) return xb::Value(2);
    const int key = xb::con::last_key();
    std::vector<xb::Value>* forms = private_items("forms");
    std::vector<xb::Value>* pre = private_items("pre");
    const size_t i = size_t(a[1].as_num(0));
    const std::string marked = by_name("UNICHR", {xb::Value(16)}).as_text();
    auto row = [&]() -> std::string {
        return forms && i >= 1 && i <= forms->size() ? (*forms)[i - 1].as_text() : std::string();
    };
    auto allowed = [&] {
        std::string t = row();
        bool special = t.find("RSA") != std::string::npos || t.find("RGA") != std::string::npos;
        return !special || by_name("SPRAWDZ_MODY", {}).as_logical(false);
    };
    if (key == kEsc) return xb::Value(0);
    if (key == kEnter || key == kCtrlW) {
        if (forms)
            for (const auto& v : *forms)
                if (v.is_text() && !marked.empty() && v.text().compare(0, 1, marked) == 0)
                    return xb::Value(1);
        return xb::Value(allowed() ? 1 : 2);
    }
    if (key == kIns && forms && pre && i >= 1 && i <= forms->size() && i <= pre->size() &&
        allowed()) {
        bool on = !(*pre)[i - 1].as_logical(false);
        (*pre)[i - 1] = xb::Value(on);
        std::string t = (*forms)[i - 1].as_text();
        if (t.size() >= 2) {
            t = mark(on, true) + t.substr(1, t.size() - 2) + mark(on, false);
            (*forms)[i - 1] = xb::Value(t);
        }
    }
    return xb::Value(2);
}

namespace {
const xb::Registrar reg{{
    {"WYBIERZ_FORM", WYBIERZ_FORM},
    {"WYB_FORM", WYB_FORM},
}};
}  // namespace

}  // namespace viadur
