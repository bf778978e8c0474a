// The XML form choice (WYB_XML_FR) and the key function of the form menu (WYB_FR_XML), which
// the text writer's form choice names as well.
//
// The form menu lists the first row of every form of the chosen kind: keduform's order 2 (its
// catalogue key is typ_form + STR(kolej_blok,3), the kind letter then the block order) scoped on
// the kind letter followed by "  1".  The private arrays `forms` (the menu texts with their
// marks) and `pre` (the marks) belong to the choice; the key function changes them in place.
//
// Decisions:
//  - only entries that may be chosen are taken from the marks: a pre-marked entry that may not
//    be chosen (it is shown without marks) is left out, and when no entry that may be chosen is
//    marked the entry under the cursor is taken, as the menu shows it;
//  - the clerk learns why a form cannot be chosen when the cursor is pressed against it (the
//    menu reports the top or the bottom line hit and the line beyond cannot be chosen), once per
//    form and choice: a form written only in the KEDU file (ZCNA, ZCZA, ...) names parameter 6,
//    RGA and RNA are withdrawn, RPA starts with 01.2019;
//  - the RPA entry is refused for a settlement month before 2019 only when the settlement month
//    is known: the choice runs before the month is asked (kedu_mies still 0), and the driver
//    refuses an archive month before December 2018 for RPA itself.
#include <set>
#include <string>
#include <vector>

#include "sources/dane_ub.h"
#include "fields/funkcje.h"
#include "fields/funkcje_pom.h"
#include "fields/funkcje_rsa.h"
#include "kedu_common/piszkedu.h"
#include "kedu_xml/piszxml_eksport.h"
#include "xb/con/console.h"
#include "xb/memvar.h"
#include "xb/workarea.h"

namespace viadur {

using namespace fx;

namespace {

constexpr int kEsc = 27, kEnter = 13, kCtrlW = 23, kIns = 22;

xb::Value texts(const std::vector<std::string>& items) {
    std::vector<xb::Value> v;
    for (const auto& s : items) v.emplace_back(s);
    return xb::Value::array(std::move(v));
}

bool contains(const std::string& s, const char* what) {
    return s.find(what) != std::string::npos;
}

// Entries of these forms cannot be written as XML documents by this program.
bool selectable(const std::string& nazwa) {
    for (const char* f : {"ZUS RGA", "ZUS RNA", "ZUS ZCZA", "ZUS ZCNA", "ZUS ZAA", "ZUS ZBA",
                          "ZUS ZFA", "ZUS ZIPA", "ZUS ZPA", "ZUS ZWPA"})
        if (contains(nazwa, f)) return false;
    if (contains(nazwa, "ZUS RPA")) {
        const xb::Value mies = var_or_nil("kedu_mies");
        if (mies.is_number() && mies.num() != 0 &&
            by_name("_ROK", {mies}).as_num(0) < 2019)
            return false;
    }
    return true;
}

// The forms of the current choice whose reason has been told.
std::set<std::string> g_told;

std::string mark_front(bool on) {
    return on ? by_name("UNICHR", {xb::Value(16)}).as_text() : std::string(" ");
}
std::string mark_back(bool on) {
    return on ? by_name("UNICHR", {xb::Value(17)}).as_text() : std::string(" ");
}

// The element of a private array (1-based), NIL when there is none.
xb::Value item(const char* name, int i) {
    xb::Value a = var_or_nil(name);
    if (!a.is_array() || i < 1 || size_t(i) > a.arr()->items.size()) return {};
    return a.arr()->items[size_t(i - 1)];
}
void set_item(const char* name, int i, xb::Value v) {
    xb::Value a = var_or_nil(name);
    if (a.is_array() && i >= 1 && size_t(i) <= a.arr()->items.size())
        a.arr()->items[size_t(i - 1)] = std::move(v);
}

// Why entry i cannot be chosen, told once per form and choice; false when it can be chosen.
bool tell_why_not(int i) {
    const xb::Value can = item("dostep", i);
    if (!can.is_logical() || can.logical()) return false;
    const std::string name = item("forms", i).as_text();
    const std::string symbol = trim(item("form_symbols", i).as_text());
    if (!g_told.insert(symbol).second) return true;
    if (contains(name, "ZUS RGA") || contains(name, "ZUS RNA"))
        by_name("KOM3", {xb::Value("Druki RGA i RNA od roku 2003 zostal`y wycofane !")});
    else if (contains(name, "ZUS RPA") && !selectable(name))
        by_name("KOM3", {xb::Value("Deklaracja RPA obowia`zuje od 01.2019.")});
    else
        by_name("KOM3", {xb::Value::array(
                            {xb::Value("Formularz ZUS " + symbol + " zapisuje sie` tylko w pliku KEDU:"),
                             xb::Value("zmien` parametr nr 6 na 'Nie' (format XML na KEDU).")})});
    return true;
}

bool names_rsa_or_rga(const std::string& s) {
    return contains(s, "RSA") || contains(s, "RGA");
}

bool mark_shown() {
    xb::Value a = var_or_nil("forms");
    if (!a.is_array()) return false;
    const std::string m = mark_front(true);
    for (const auto& e : a.arr()->items)
        if (e.is_text() && !m.empty() && e.text().compare(0, m.size(), m) == 0) return true;
    return false;
}

}  // namespace

xb::Value WYB_FR_XML(xb::Args& a) {
    const double tryb = a[0].as_num(0);
    const int element = int(a[1].as_num(0));
    // The top or the bottom line hit: the line beyond may be one that cannot be chosen.
    if (tryb == 1 || tryb == 2) tell_why_not(tryb == 1 ? element - 1 : element + 1);
    if (tryb < 3) return xb::Value(2);
    const int key = xb::con::last_key();
    if (key == kEsc) return xb::Value(0);
    const std::string entry = item("forms", element).is_text() ? item("forms", element).text() : "";
    // Only when no line can be chosen does the cursor rest on one that cannot.
    if ((key == kIns || ((key == kEnter || key == kCtrlW) && !mark_shown())) &&
        tell_why_not(element)) {
        by_name("CLEAR_KEYBOARD", {});
        return xb::Value(2);
    }
    if (key == kEnter || key == kCtrlW) {
        if (mark_shown() || !names_rsa_or_rga(entry) || sprawdz_mody()) return xb::Value(1);
        return xb::Value(2);
    }
    if (key == kIns) {
        if (!names_rsa_or_rga(entry) || sprawdz_mody()) {
            const bool was = item("pre", element).as_logical(false);
            std::string inner = entry.size() >= 2 ? entry.substr(1, entry.size() - 2) : entry;
            // The marks are one byte each on the screen's code page.
            set_item("forms", element, xb::Value(mark_front(!was) + inner + mark_back(!was)));
            set_item("pre", element, xb::Value(!was));
        }
        by_name("CLEAR_KEYBOARD", {});
        return xb::Value(2);
    }
    by_name("CLEAR_KEYBOARD", {});
    return xb::Value(2);
}

// WYB_XML_FR: see piszxml_eksport.h.  The results go to the variables the four cells stand for.
bool wyb_xml_fr(const xb::Cell& wybor, const xb::Cell& zakr, const xb::Cell& tabl,
                const xb::Cell& indeks) {
    const int entry_area = xb::current_area_number();
    xb::Frame frame;
    *zakr = xb::Value(1);
    *tabl = xb::Value("");
    *indeks = xb::Value(false);
    *wybor = xb::Value::array();
    bool result = false;

    static const char* const kKinds[] = {" Rozliczeniowe", " Zgl`oszeniowe pl`atnika",
                                         " Zgl`oszeniowe ubezpieczonego "};
    int kind = int(by_name("MENU", {texts({kKinds[0], kKinds[1], kKinds[2]}), xb::Value(0),
                                    xb::Value(0), xb::Value(0), {}, xb::Value(0), xb::Value(0),
                                    {}, {}, {}, xb::Value("Wybierz rodzaj formularzy:")})
                       .as_num(0));
    if (kind == 2)
        by_name("KOM3", {xb::Value("Zmien` parametr nr 6 na 'Nie' (format XML na KEDU).")});
    if (kind != 1 && kind != 3) {
        xb::select_area(entry_area);
        return false;
    }
    const std::string letter = kind == 1 ? "R" : "U";

    xb::select_area("keduform");
    xb::WorkArea& f = open_area("keduform");
    const int order_before = f.order_index();
    f.set_order(2);
    f.set_scope(0, xb::Value(letter + "  1"));
    f.set_scope(1, xb::Value(letter + "  1"));

    std::vector<std::string> names, symbols;
    std::vector<bool> can;
    std::vector<xb::Value> marks, enabled;
    for (f.go_top(); !f.eof(); f.skip(1)) {
        names.push_back(f.get("nazwa").as_text());
        symbols.push_back(trim(f.get("zn_form").as_text()));
        marks.push_back(xb::Value(f.get("wybrany").as_logical(false)));
        can.push_back(selectable(names.back()));
        enabled.push_back(xb::Value(bool(can.back())));
    }
    // The menu texts: the screen form of each name padded to the widest one, between the marks.
    std::vector<std::string> shown;
    for (const auto& n : names) shown.push_back(by_name("_P", {xb::Value(n)}).as_text());
    const size_t width = size_t(by_name("DLUGPOZ", {texts(shown)}).as_num(0));
    std::vector<xb::Value> items;
    for (size_t i = 0; i < shown.size(); ++i) {
        std::string t = shown[i];
        if (t.size() < width) t.resize(width, ' ');
        const bool on = marks[i].as_logical(false) && can[i];
        items.emplace_back(mark_front(on) + t + mark_back(on));
    }
    xb::declare_private("forms", xb::Value::array(std::move(items)));
    xb::declare_private("pre", xb::Value::array(std::move(marks)));
    {
        std::vector<xb::Value> syms;
        for (const auto& sy : symbols) syms.emplace_back(sy);
        xb::declare_private("form_symbols", xb::Value::array(std::move(syms)));
    }
    xb::declare_private("dostep", xb::Value::array(enabled));
    g_told.clear();

    int chosen = 0;
    if (!names.empty()) {
        by_name("STATLINE",
                {xb::Value("Ins-zaznaczenie/odznaczenie,Enter-Potwierdzenie,Esc-Rezygnacja")});
        xb::Value colours = xb::Value::array(
            {xb::Value(36), by_name("K_SPEC_MEN", {xb::Value(0), xb::Value(36)})});
        chosen = int(by_name("MENU", {var_or_nil("forms"), xb::Value(0), xb::Value(0),
                                      xb::Value(0), {}, xb::Value(0), xb::Value(0),
                                      xb::Value::array(enabled), {}, xb::Value("wyb_fr_xml"),
                                      xb::Value("Wskax` formularze do zapisu w pliku KEDU:"),
                                      colours})
                         .as_num(0));
        by_name("STATLINE", {xb::Value(-1)});
    }
    if (chosen >= 1 && size_t(chosen) <= names.size()) {
        const std::string& n = names[size_t(chosen - 1)];
        if ((contains(n, "ZUS RGA") || contains(n, "ZUS RNA")) &&
            by_name("YEAR", {var_or_nil("qyr_data")}).as_num(0) >= 2003)
            by_name("KOM3", {xb::Value("Druki RGA i RNA od roku 2003 zostal`y wycofane !")});
        std::vector<xb::Value> taken;
        for (size_t i = 0; i < names.size(); ++i)
            if (item("pre", int(i + 1)).as_logical(false) && can[i])
                taken.emplace_back(symbols[i]);
        if (taken.empty() && can[size_t(chosen - 1)]) taken.emplace_back(symbols[size_t(chosen - 1)]);
        *wybor = xb::Value::array(std::move(taken));
        result = !wybor->arr()->items.empty();
    }

    xb::select_area("keduform");
    f.go_top();
    if (result) {
        const bool first_marked = item("pre", 1).as_logical(false) && !can.empty() && can[0];
        // The payroll list is withheld when DRA is to be written: the payer's totals cannot be
        // gathered over a list, and the list's steps would write DRA again for every employee.
        // The form data put DRA first; the check on the chosen symbols holds for any order.
        bool dra = false;
        if (wybor->is_array())
            for (const auto& v : wybor->arr()->items) dra = dra || trim(v.as_text()) == "DRA";
        const bool fifth = !(letter == "R" && (first_marked || chosen == 1 || dra));
        if (!xb::function_exists("ZAKRES")) {
            by_name("KOM3", {xb::Value("Funkcja ZAKRES() nie jest jeszcze doste`pna")});
            result = false;
        } else {
            xb::Args za({*zakr, *tabl, xb::Value(8), *indeks, xb::Value(fifth), xb::Value(false),
                         xb::Value(true), xb::Value(letter == "U")});
            za.set_ref_target(0, xb::Ref{zakr, nullptr, 0});
            za.set_ref_target(1, xb::Ref{tabl, nullptr, 0});
            za.set_ref_target(3, xb::Ref{indeks, nullptr, 0});
            xb::call("ZAKRES", za);
            const double z = zakr->as_num(0);
            if (z == 2) kod_wyplaty_grupy(*tabl);
            if (z == 0) result = false;
            if (z == 3) {
                xb::WorkArea* m2 = xb::find_area("main_2");
                xb::WorkArea* m = xb::find_area("main");
                if (m2 && m && m2->used() && m->used()) m2->seek(m->get("nr_prac"));
            }
        }
    }
    xb::select_area("keduform");
    f.clear_scopes();
    f.set_order(order_before);
    xb::select_area(entry_area);
    return result;
}

xb::Value WYB_XML_FR(xb::Args& a) {
    auto cell_of = [&](size_t i) {
        if (const xb::Ref* r = a.ref(i); r && r->cell) return r->cell;
        return std::make_shared<xb::Value>(a[i]);
    };
    return xb::Value(wyb_xml_fr(cell_of(0), cell_of(1), cell_of(2), cell_of(3)));
}

namespace {
const xb::Registrar reg{{{"WYB_XML_FR", WYB_XML_FR}, {"WYB_FR_XML", WYB_FR_XML}}};
}  // namespace

}  // namespace viadur
