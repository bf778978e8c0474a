// The participant browse of the PPK register (see wybrppk.h): the browse and its key commands,
// searches, groups and help, the PPK information panel and the export and import menus.  The
// status changes are in wybrppk_zmien.cpp.
//
// The browse keeps its state in private variables that WYB_PRPPK declares and that the key
// function F_WYB_PR and the functions it calls read and write by name, as the suite's browse
// calls them by name.  The group in force is the public kod_sw ("wszyscy": all employees).
//
// Decisions:
// - the key function adds only printable characters (codes 32 to 255) to the search text; F4
//   without a block of its own and the other command keys change nothing;
// - Alt+R, Alt+W and Alt+M ask for the rows to be drawn again, so the status column shows the
//   new state at once;
// - after a command (Ins, Ctrl+Del, F8, the Alt keys) the criterion line names the group in
//   force (its dictionary and value);
// - F3 chooses a group for this browse only: it never changes the group that the browse gives
//   back at its end (after two F3 choices the group of before the browse is in force again);
// - a chosen group without employees puts MAIN back on the order of the search column, not on
//   the group's order without its scope;
// - the panel of additional fields fits each dictionary name (group and value) to its 14
//   columns, so that it stays inside the panel's frame;
// - the PPK panel shows the month its amounts were read for from its first drawing on: the
//   archive month chosen with Alt+M, or, before any choice, the payroll's current month (the
//   first month not closed), which the archive month 0 reads;
// - the export menu takes a remembered line outside 1 to 4 as line 1, and gives row 23 back;
// - a starting key that is not found starts the browse at its first row (the picker's blank
//   key), with the window filled.
// - Enter and Ctrl+W end the browse here, where the table browse hands them to the key
//   function: the PPK entry re-opens the browse after Enter, and Ctrl+W leaves as Esc does.
#include "ppk_register/wybrppk.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sources/dane_ub.h"
#include "ppk_register/ppk.h"
#include "common/tabele.h"
#include "xb/con/console.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "xpayroll/xpayroll.h"
#include "xzovant/months.h"
#include "xzovant/screens.h"

namespace viadur {

namespace con = xb::con;

namespace {

// ---- variables by name --------------------------------------------------------------------------

xb::Value var(std::string_view name) {
    const xb::Value* v = xb::find_var(name);
    return v ? *v : xb::Value();
}
double num(std::string_view name, double def = 0) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_number() ? v->num() : def;
}
int inum(std::string_view name, int def = 0) {
    return int(std::trunc(num(name, def)));
}
std::string txt(std::string_view name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_text() ? v->text() : std::string();
}
bool flag(std::string_view name, bool def = false) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_logical() ? v->logical() : def;
}
void set(std::string_view name, xb::Value v) {
    xb::set_var(name, std::move(v));
}

xb::Value fn(const char* name, std::initializer_list<xb::Value> args = {}) {
    return xb::call(name, args);
}
std::string P(const std::string& text) {
    return fn("_P", {xb::Value(text)}).as_text();
}

// @ row, col SAY text [COLOR colour]
void say(int row, int col, const std::string& text, const std::string& colour = {}) {
    con::dev_pos(row, col);
    con::dev_out(xb::Value(text), colour);
}

bool group_selected() {
    return txt("kod_sw") != kWszyscy;
}

xb::WorkArea& main_area() {
    return area("main");
}

// The number order of MAIN: "NR_PSEUDO" in the additional-number mode, else order 1.
void number_order() {
    xb::WorkArea& m = main_area();
    if (flag("czy_pseudo") && m.order_by_tag("NR_PSEUDO") > 0)
        m.set_order("NR_PSEUDO");
    else
        m.set_order(1);
}

std::string controlling_tag(xb::WorkArea& w) {
    const xb::OrderDef* d = w.order_index() > 0 ? w.order_def(w.order_index()) : nullptr;
    return d ? d->tag : std::string();
}

void clear_keyboard() {
    fn("CLEAR_KEYBOARD");
}
void beep_if_asked() {
    if (num("p_beep") == 3) fn("TONE", {xb::Value(1200), xb::Value(3)});
}

// The list of additional fields the browse received (the parameter "par" + s), or NIL.
xb::Value field_list() {
    std::string s = txt("s");
    xb::Value list = s.empty() ? xb::Value() : var("par" + s);
    return list.is_array() ? list : xb::Value();
}

std::string list_name(const xb::Value& list, int i) {
    const auto& items = list.arr()->items;
    return size_t(i) <= items.size() && items[size_t(i - 1)].is_text() ? items[size_t(i - 1)].text()
                                                                       : std::string();
}

// The first column of the panel of additional fields.
int panel_column() {
    return inum("pol_x") + inum("wym_x") + 7;
}

// ---- the PPK information panel
// --------------------------------------------------------------------

constexpr const char* kValueColour = "W/B+";

std::string month_text(int month_value) {
    int y = 0, m = 0;
    suite::month_of(month_value, y, m);
    return xb::strzero(xb::Value(m), 2, 0) + "." + xb::str(xb::Value(y), 4, 0);
}

std::string rate_text(const char* id) {
    if (!xb::find_area("kedudane")) return std::string(6, ' ');
    xb::Value v = daj_v01(xb::Value(id));
    return v.is_number() ? xb::str(v, 6, 2) : std::string(6, ' ');
}

std::string amount_text(const char* id1, const char* id2) {
    if (!xb::find_area("kedudane")) return std::string(10, ' ');
    xb::Value a = daj_v01(xb::Value(id1));
    xb::Value b = daj_v01(xb::Value(id2));
    if (!a.is_number() || !b.is_number()) return std::string(10, ' ');
    return xb::str(xb::Value(a.num() + b.num(), 2), 10, 2);
}

std::string date_text(const char* field) {
    return xb::dtoc(main_area().get(field).is_date() ? main_area().get(field).jd() : 0);
}

void panel_values(int py, int px) {
    say(py + 1, px + 17, date_text("data_z_ppk"), kValueColour);
    say(py + 1, px + 44, date_text("data_r_ppk"), kValueColour);
    say(py + 1, px + 68, month_text(ppk_panel_month()), kValueColour);
    std::string ppkppp = rate_text("ppkppp");
    std::string ppkkpp = amount_text("kpp_k1", "kpp_k2");
    std::string ppkppu = rate_text("ppkppu");
    std::string ppkkpu = amount_text("kpu_k1", "kpu_k2");
    std::string ppkpdp = rate_text("ppkpdp");
    std::string ppkkdp = amount_text("kdp_k1", "kdp_k2");
    std::string ppkpdu = rate_text("ppkpdu");
    std::string ppkkdu = amount_text("kdu_k1", "kdu_k2");
    say(py + 2, px + 16, ppkppp, kValueColour);
    say(py + 2, px + 28, ppkkpp, kValueColour);
    say(py + 2, px + 55, ppkppu, kValueColour);
    say(py + 2, px + 67, ppkkpu, kValueColour);
    say(py + 3, px + 16, ppkpdp, kValueColour);
    say(py + 3, px + 28, ppkkdp, kValueColour);
    say(py + 3, px + 55, ppkpdu, kValueColour);
    say(py + 3, px + 67, ppkkdu, kValueColour);
}

// The first drawing of the panel: frame, labels and values.
void draw_ppk_panel() {
    const int py = 18, px = 1;
    set("py", xb::Value(py));
    set("px", xb::Value(px));
    if (!var("okno2").is_text())
        set("okno2", fn("_ROZWIN", {xb::Value(-1), xb::Value(py), xb::Value(px), xb::Value(py + 4),
                                    xb::Value(px + 77), xb::Value(), xb::Value(38)}));
    say(py + 1, px + 1, P("Data zgl`oszenia:"));
    say(py + 1, px + 28, "Data rezygnacji:");
    say(py + 1, px + 55, P("Akt. miesia`c:"));
    say(py + 2, px + 1, P("%skl`.pod.zakl`.:"));
    say(py + 2, px + 22, "kwota:");
    say(py + 2, px + 40, P("%skl`.pod.prac.:"));
    say(py + 2, px + 61, "kwota:");
    say(py + 3, px + 1, P("%skl`.dod.zakl`.:"));
    say(py + 3, px + 22, "kwota:");
    say(py + 3, px + 40, P("%skl`.dod.prac.:"));
    say(py + 3, px + 61, "kwota:");
    panel_values(py, px);
}

// ---- the criterion line
// ------------------------------------------------------------------------------

struct GroupNames {
    std::string dictionary;  // nazwa of the dictionary's header row, trimmed
    std::string value;       // skrot of the value, trimmed
    std::string tag;         // the MAIN order of the group: "SL_" + the dictionary's short name
};

// The names of a group code from SLOWNIK (order 1); SLOWNIK's order, record and the selected
// area are given back.
GroupNames group_names(const std::string& code) {
    GroupNames g;
    xb::WorkArea* sl = xb::find_area("sl");
    if (!sl || !sl->used() || code.empty()) return g;
    xb::AreaGuard guard("sl");
    sl->set_order(1);
    if (sl->seek(xb::Value(code))) g.value = trim(sl->get("skrot").as_text());
    if (sl->seek(xb::Value(code.substr(0, 1) + "  "))) {
        g.dictionary = trim(sl->get("nazwa").as_text());
        g.tag = "SL_" + trim(sl->get("skrot").as_text());
    }
    return g;
}

// ---- searching
// -----------------------------------------------------------------------------------------

void search(int kol) {
    std::string pnr = txt("pnr");
    std::string key = group_selected() ? txt("kod_sw") : std::string();
    xb::WorkArea& m = main_area();
    if (kol == 1 && flag("czy_pseudo")) {
        size_t len = size_t(m.get("nr_pseudo").as_text().size());
        key += fn("_PL", {xb::Value(xb::padr(pnr, long(len)))}).as_text();
    } else if (kol == 1) {
        key += xb::padl(xb::alltrim(pnr), 5);
    } else {
        xb::Value formatted = fn("E_TRANSFOR", {xb::Value(pnr), var("qyr_pic_na")});
        key += xb::alltrim(fn("_PL", {formatted}).as_text());
    }
    xb::select_area(m.number());
    m.seek(xb::Value(key), xb::softseek());
    if (m.eof()) m.skip(-1);
}

int search_limit(int kol) {
    if (kol != 1) return 20;
    if (flag("czy_pseudo")) return int(main_area().get("nr_pseudo").as_text().size());
    return 5;
}

// Write the search text of the search line (row 23, columns 54 to 78).
void show_search_text() {
    std::string colour = fn("K_SET_KOLOR", {xb::Value(0), xb::Value(33), xb::Value(1)}).as_text();
    say(23, 54, std::string(25, ' '), colour);
    say(23, 54, txt("pnr"), colour);
}

// ---- the first call of the key function: the two panels
// -------------------------------------------------

void draw_panels() {
    xb::Value list = field_list();
    int dl_tab = 0, max_i = 0;
    if (list.is_array()) {
        dl_tab = std::min<int>(int(list.arr()->items.size()), 4);
        max_i = int(std::min<double>(num("wym_y") / 3.0, dl_tab));
    }
    set("dl_tab", xb::Value(dl_tab));
    set("max_i", xb::Value(max_i));
    if (list.is_array()) {
        int pol_y = inum("pol_y"), pol_x = inum("pol_x"), wym_y = inum("wym_y"),
            wym_x = inum("wym_x");
        if (!var("okno1").is_text())
            set("okno1",
                fn("_ROZWIN", {xb::Value(-1), xb::Value(pol_y), xb::Value(pol_x + wym_x + 6),
                               xb::Value(pol_y + wym_y + 3), xb::Value(pol_x + wym_x + 21),
                               xb::Value(), xb::Value(38)}));
        int c = panel_column();
        if (flag("p_status")) {
            say(pol_y + 1, c, "Status ");
            say(pol_y + 1, c + 7, "<FILTR>", "W/R");
        } else {
            say(pol_y + 1, c, "Status");
        }
        const std::string separator(14, '\xC4');
        say(pol_y + 3, c, separator);
        for (int i = 1; i <= max_i; ++i) {
            std::string naz_p = list_name(list, i);
            std::string naz_pola = naz_p.size() > 3 ? naz_p.substr(3) : std::string();
            xb::WorkArea* sl = xb::find_area("sl");
            if (!sl || !sl->used()) continue;
            xb::select_area(sl->number());
            sl->set_order(2);
            if (sl->seek(xb::Value(naz_pola))) {
                for (;;) {
                    std::string kod = sl->get("kod").as_text();
                    if (sl->eof() || (kod.size() >= 3 && kod.substr(1, 2) == "  ")) break;
                    sl->skip(1);
                }
                say(pol_y + 1 + 3 * i, c,
                    fn("ROWNAJ_L", {xb::Value(P(sl->get("nazwa").as_text())), xb::Value(14)})
                        .as_text());
                if (i < max_i) say(pol_y + 3 + 3 * i, c, separator);
            }
        }
        xb::select_area(main_area().number());
        fn("POK_INF");
    }
    xb::select_area(main_area().number());
    draw_ppk_panel();
}

// ---- PPK_EKSPORT's tables
// -------------------------------------------------------------------------------

struct Agent {
    const char* menu_text;  // 26 characters
    int format;
};
const Agent kAgents[] = {{" Moventum                 ", 11},
                         {" Pekao Financial Services ", 17},
                         {" ProService Finteco       ", 18},
                         {" PKO Finat                ", 15}};

// The institutions each agent serves, as the panel shows them.  The Compensa text is held in
// its displayed form.
std::vector<std::vector<std::string>> institutions_of_agents() {
    return {
        {" TFI Allianz Polska ", " AXA TFI ", " Nationale-Nederlanden PTE ",
         " NN Investment Partners TFI           "},
        {" Aegon PTE ", " Esaliens TFI ", " Pekao TFI ", " TFI PZU                              "},
        {" Aviva Investors Poland TFI           ", " BNP Paribas TFI ", " BPS TFI ",
         " Investors TFI ", " Millenium TFI ", " Santander TFI ", " Skarbiec TFI ",
         " Generali Investments TFI "},
        {P(" Compensa TUnX` Vienna Insurance Group "), " PKO TFI ", " PTE Pocztylion-Arka        "},
    };
}

// The file kinds of the options 1 to 6.
int file_kind(int rodz) {
    static const int kinds[] = {21, 22, 23, 24, 28, 29};
    return rodz >= 1 && rodz <= 6 ? kinds[rodz - 1] : 0;
}

// The panel of the institutions of one menu line (PPK_EKSPORT's privates py, px, psz,
// okno_inst and t_at_inst).
void draw_institutions(int line) {
    xb::Value groups = var("t_at_inst");
    if (!groups.is_array() || line < 1 || size_t(line) > groups.arr()->items.size()) return;
    const xb::Value& group = groups.arr()->items[size_t(line - 1)];
    if (!group.is_array()) return;
    const auto& texts = group.arr()->items;
    int psz = inum("psz");
    for (const auto& t : texts) psz = std::max(psz, int(t.as_text().size()));
    set("psz", xb::Value(psz));
    if (var("okno_inst").is_text()) fn("ZWIN", {var("okno_inst")});
    int py = inum("py"), px = inum("px"), n = int(texts.size());
    set("okno_inst", fn("_ROZWIN", {xb::Value(-1), xb::Value(py + line), xb::Value(px),
                                    xb::Value(py + line + n + 1), xb::Value(px + psz + 1),
                                    xb::Value(" Obsl`ugiwane instytucje "), xb::Value(38)}));
    std::string colour = fn("K_SET_KOLOR", {xb::Value(0), xb::Value(38), xb::Value(7)}).as_text();
    for (int j = 1; j <= n; ++j) say(py + line + j, px + 1, texts[size_t(j - 1)].as_text(), colour);
}

void close_institutions() {
    if (var("okno_inst").is_text()) fn("ZWIN", {var("okno_inst")});
    set("okno_inst", xb::Value());
}

// Row 23 with a prompt of a menu, fitted to 60 columns.
void menu_prompt(const std::string& text) {
    std::string colour = fn("K_SET_KOLOR", {xb::Value(0), xb::Value(33)}).as_text();
    say(23, 0, fn("ROWNAJ_L", {xb::Value(P(text)), xb::Value(60)}).as_text(), colour);
}

xb::Value texts_value(const std::vector<std::string>& texts) {
    std::vector<xb::Value> v;
    for (const auto& t : texts) v.emplace_back(t);
    return xb::Value::array(std::move(v));
}

}  // namespace

// ---- the month of the panel
// ------------------------------------------------------------------------------------------

int ppk_panel_month() {
    int m = 0;
    const xb::Value* v = xb::find_var("kedu_m_arch");
    if (v && v->is_number() && suite::month_value_from(v->num(), m) && m != 0) return m;
    int32_t closed = suite::closed_date();
    if (closed != 0) return suite::month_value_of_date(closed) - 1;
    const xb::Value* d = xb::find_var("qyr_data");
    return suite::month_value_of_date(d && d->is_date() && d->jd() ? d->jd() : xb::today_jd());
}

// ---- the file run
// ------------------------------------------------------------------------------------------

void run_file_run(int kind, int format) {
    if (!xb::function_exists("IMEKPPK")) {
        fn("KOM3", {xb::Value("Funkcja IMEKPPK() nie jest jeszcze doste`pna")});
        return;
    }
    fn("IMEKPPK", {xb::Value(kind), xb::Value(format)});
}

// The criterion line after a command: the group in force with its names; a group chosen for
// this browse only (F3) keeps its blank marker.
void redraw_criterion() {
    std::string code = txt("kod_sw");
    if (code == kWszyscy) {
        fn("DAJ_KRYTERIUM", {xb::Value(""), xb::Value(""), xb::Value(code), xb::Value(3)});
        return;
    }
    GroupNames g = group_names(code);
    int kind = code == txt("stary_kod_sw") ? 3 : 1;
    fn("DAJ_KRYTERIUM",
       {xb::Value(g.dictionary), xb::Value(g.value), xb::Value(code), xb::Value(kind)});
}

// ---- WYB_PRPPK
// ----------------------------------------------------------------------------------------------

// WYB_PRPPK(par1, par2, par3, par4, par5, par6, par7, par7a, par8, par9): the participant
// browse.  Returns wart_zwr (""), or NIL when MAIN shows no record.
xb::Value WYB_PRPPK(xb::Args& a) {
    a.declare_params(
        {"par1", "par2", "par3", "par4", "par5", "par6", "par7", "par7a", "par8", "par9"});
    xb::WorkArea& m = main_area();
    xb::declare_private("ord_m", xb::Value(m.order_index()));
    for (const char* n :
         {"nr",       "pol_y",        "pol_x",      "wym_y",   "wym_x",    "text_st", "long_txt",
          "wart_zwr", "pnr",          "okno",       "old_kol", "napis",    "dotnap",  "s",
          "l_par",    "max_i",        "dl_tab",     "bz",      "first_in", "okno1",   "lin_st",
          "STATUS",   "stary_kod_sw", "czy_pseudo", "py",      "px",       "okno2"})
        xb::declare_private(n);
    if (!var("kod_sw").is_text()) {
        xb::declare_public("kod_sw");
        set("kod_sw", xb::Value(kWszyscy));
    }
    set("stary_kod_sw", var("kod_sw"));
    bool czy_pseudo = m.order_by_tag("NR_PSEUDO") > 0;
    set("czy_pseudo", xb::Value(czy_pseudo));
    set("lok_alfa", xb::Value(flag("qyr_alfa")));
    bool par9 = var("par9").is_logical() && var("par9").logical();
    bool par8 = var("par8").is_logical() && var("par8").logical();
    set("par9", xb::Value(par9));
    set("par8", xb::Value(par8));
    int l_par = int(a.count());
    set("l_par", xb::Value(l_par));
    set("s", xb::Value(l_par == 0 ? std::string("1") : std::to_string(std::min(l_par, 5))));
    bool has_list = field_list().is_array();

    // The help texts of the status line and of the help window.
    std::string par7a = txt("par7a");
    size_t bar = par7a.find('|');
    std::string status_part = bar == std::string::npos ? par7a : par7a.substr(0, bar);
    set("long_txt", xb::Value(bar == std::string::npos ? std::string() : par7a.substr(bar + 1)));
    set("text_st",
        xb::Value("F1-Pomoc, F3/Ctr+F3-Selekcja, F2-Wszyscy,Ins-Zgl`oszenie, Lewy Alt+R-Rezygnacja,"
                  "Lewy Alt+W-Wznowienie,Lewy Alt+A-Wznowienie(Autozapis),Lewy Alt+M-zmiana "
                  "miesia`ca,Ctrl+Del-Czyszczenie statusu i dat(PPK), F8-Wysl`anie "
                  "zgl`oszenia(PPK)" +
                  status_part + ",Esc-Powro`t, Del-Nowe szuk."));

    // Geometry.
    bool centre = true;
    xb::Value par4 = var("par4");
    if (par4.is_number()) {
        centre = par4.num() != -1;
        if (par4.num() < 0) set("par4", xb::Value());
    }
    xb::Value g1, g2, g3;
    if (!var("par1").is_number()) {
        g1 = var("par2"), g2 = var("par3"), g3 = var("par4");
    } else {
        g1 = var("par1"), g2 = var("par2"), g3 = var("par3");
    }
    int pol_y = g1.is_number() ? int(g1.num()) : 0;
    int pol_x = g2.is_number() ? int(g2.num()) : 0;
    int wym_y = g3.is_number() ? int(g3.num()) : (has_list ? 14 : 12);
    const int wym_x = 53;
    const int e = has_list ? 16 : 0;
    xb::Value par2 = var("par2"), par3 = var("par3");
    bool full_screen = par2.is_number() && par3.is_number() && par2.num() < 0 && par3.num() < 0;
    xb::Value frame;
    if (full_screen) {
        frame = fn("_ROZWIN", {xb::Value(2), xb::Value(0), xb::Value(0), xb::Value(22),
                               xb::Value(79), xb::Value("Wybierz pracownika"), xb::Value(32)});
        pol_y = 1;
        pol_x = centre ? 10 : 1;
        wym_y = 14;
    }
    if (pol_x + wym_x + e > 79) pol_x = 79 - wym_x - e;
    if (pol_y == 0) pol_y = (25 - wym_y) / 2;
    if (pol_y + wym_y + 3 > 22) pol_y = 22 - wym_y - 3;
    if (centre && pol_x == 0) pol_x = (80 - wym_x) / 2;
    if (has_list) {
        pol_x -= 8;
        if (pol_x < 0) pol_x = 1;
    }
    set("pol_y", xb::Value(pol_y));
    set("pol_x", xb::Value(pol_x));
    set("wym_y", xb::Value(wym_y));
    set("wym_x", xb::Value(wym_x));

    // The start position.
    xb::Value par1 = var("par1");
    xb::Value nr = par1.is_nil() || par1.is_array() ? xb::Value(0) : par1;
    set("nr", nr);
    int bz = xb::current_area_number();
    set("bz", xb::Value(bz));
    xb::select_area(m.number());
    if (czy_pseudo)
        m.set_order("NR_PSEUDO");
    else
        m.set_order(1);
    int old_kol = 1;
    if (flag("p_status")) fn("CMFILTER", {xb::Value("main->status >= 1")});
    if (m.eof()) {
        fn("KOM3", {xb::Value("Baza pracowniko`w jest pusta !"), xb::Value(10), xb::Value(0),
                    xb::Value(3)});
        if (full_screen) fn("ZWIN", {frame});
        xb::select_area(bz);
        return {};
    }
    if (nr.is_text()) {
        size_t number_width = czy_pseudo ? m.get("nr_pseudo").as_text().size() : 5;
        if (nr.text().size() > number_width || nr.empty()) {
            m.set_order(2);
            old_kol = 2;
        }
        xb::Value key = old_kol == 1 && !czy_pseudo ? nr : fn("_PL", {nr});
        m.seek(key, xb::softseek());
        // A key that is not there (the picker's blank start key) starts at the first row, so
        // that the window opens filled rather than on the last employee above empty rows.
        if (m.eof()) m.go_top();
    } else {
        m.go_top();
    }
    if (var("lok_alfa").is_logical()) {
        bool lok_alfa = flag("lok_alfa");
        old_kol = lok_alfa ? 2 : 1;
        if (czy_pseudo && !lok_alfa)
            m.set_order("NR_PSEUDO");
        else
            m.set_order(old_kol);
    }
    set("old_kol", xb::Value(old_kol));

    // The search line.
    if (old_kol == 1) {
        set("napis", xb::Value(" 0 ... 9 - wprowadzanie numeru"));
        set("dotnap", xb::Value(czy_pseudo ? "Nr dod:   " : "Numer:    "));
    } else {
        set("napis", xb::Value("a ... z - wprowadzanie nazwiska"));
        set("dotnap", xb::Value("Nazwisko: "));
    }
    set("pnr", xb::Value(""));
    set("wart_zwr", xb::Value(""));

    set("okno", fn("_ROZWIN",
                   {xb::Value(-2), xb::Value(pol_y), xb::Value(pol_x), xb::Value(pol_y + wym_y + 3),
                    xb::Value(pol_x + 58), xb::Value("Pracownik"), xb::Value(35)}));
    set("lin_st", xb::Value(con::save_screen(23, 0, 23, 79)));
    fn("STATLINE", {var("text_st")});
    fn("K_SET_KOLOR", {xb::Value(-1), xb::Value(33)});
    say(23, 0, std::string(80, ' '));
    say(23, 0, txt("napis"));
    say(23, 39, "\xBA");
    say(23, 44, txt("dotnap"));
    fn("K_NORM");
    set("first_in", xb::Value(true));

    if (group_selected())
        fn("WSKAZ_GRUPY", {xb::Value(10), xb::Value(10), xb::Value(3)});
    else
        fn("DAJ_KRYTERIUM", {xb::Value(""), xb::Value(""), var("kod_sw"), xb::Value(3)});
    xb::select_area(m.number());
    xb::Value kolor = fn("K_SET_ZESTAW", {xb::Value(35)});

    std::string config = txt("qyrconfig");
    if (config == "QOR" && !group_selected()) {
        if (!par9) m.go_top();
        m.set_order(flag("qyr_alfa") ? 2 : 1);
    } else if (config == "TORNAK" && !par9) {
        m.go_top();
    }

    // The browse, with the four Alt keys bound for its time.
    clear_keyboard();
    static const int kAltKeys[] = {275, 273, 306, 286};
    std::vector<xb::Value> bound;
    for (int k : kAltKeys)
        bound.push_back(con::set_key(
            k, xb::Value(xb::compile_block("{|pn, pl, vn, obj| AktKlDbedit(pn, pl, vn, obj)}"))));
    std::vector<xb::Value> columns{xb::Value(czy_pseudo ? "MAIN->NR_PSEUDO" : "MAIN->NR_PRAC"),
                                   xb::Value("MAIN ->NAZWISKO"), xb::Value("MAIN ->IMIE"),
                                   xb::Value("MAIN ->PPK")};
    std::vector<xb::Value> pictures{
        xb::Value(czy_pseudo ? std::string(m.get("nr_pseudo").as_text().size(), 'X')
                             : std::string("99999")),
        var("qyr_pic_na"), var("qyr_pic_im"), xb::Value("X")};
    std::vector<xb::Value> headings{xb::Value(czy_pseudo ? "Nr d." : "Numer"),
                                    xb::Value("      Nazwisko"), xb::Value(P("    Imie`")),
                                    xb::Value("PPK")};
    shown_by_browse_ends();  // no employee shown before the browse draws one
    try {
        fn("E_DBEDIT", {xb::Value(pol_y + 2), xb::Value(pol_x + 2), xb::Value(pol_y + wym_y + 1),
                        xb::Value(pol_x + 56), xb::Value::array(columns), xb::Value("f_wyb_pr"),
                        xb::Value::array(pictures), xb::Value::array(headings),
                        xb::Value("\xC4\xC2\xC4"), xb::Value(" \xB3 "), xb::Value("\xC4\xC1\xC4")});
    } catch (...) {
        for (size_t i = 0; i < 4; ++i) con::set_key(kAltKeys[i], bound[i]);
        shown_by_browse_ends();
        throw;
    }
    for (size_t i = 0; i < 4; ++i) con::set_key(kAltKeys[i], bound[i]);
    shown_by_browse_ends();
    fn("K_SET_ZESTAW", {kolor});

    // Back to the orders, scope and group of before.
    xb::select_area(m.number());
    if (config == "QOR" || (config == "TORNAK" && !par8)) m.set_order(1);
    if (group_selected()) {
        m.clear_scopes();
        m.set_order(inum("ord_m"));
    }
    if (flag("p_status")) {
        uint32_t rec = m.recno();
        fn("CMFILTER", {xb::Value("")});
        m.go_to(rec);
    }
    if (czy_pseudo && controlling_tag(m) == "NR_PSEUDO") m.set_order(1);
    set("kod_sw", var("stary_kod_sw"));

    if (full_screen) {
        fn("ZWIN", {frame});
    } else {
        if (has_list && var("okno1").is_text()) fn("ZWIN", {var("okno1")});
        fn("ZWIN", {var("okno")});
    }
    con::rest_screen(23, 0, 23, 79, txt("lin_st"));
    fn("STATLINE", {xb::Value(-1)});
    xb::select_area(bz);
    return var("wart_zwr");
}

// WYBPRPPK(czy_zamykac_main): the employee picker of the suite's menus: the caller has MAIN
// open; sets the caller's tab and nazw (the chosen employee's name), and closes the set "MAIN"
// (or "SLOW_ZES" when czy_zamykac_main is false).
xb::Value WYBPRPPK(xb::Args& a) {
    a.declare_params({"czy_zamykac_main"});
    bool close_main = !var("czy_zamykac_main").is_logical() || flag("czy_zamykac_main");
    auto close_set = [&] { fn("_CLOSE_SET", {xb::Value(close_main ? "MAIN" : "SLOW_ZES")}); };
    xb::WorkArea& m = main_area();
    xb::select_area(m.number());
    m.go_top();
    if (m.eof()) {
        fn("KOM3", {xb::Value("Baza pracowniko`w jest pusta !"), xb::Value(15), xb::Value(28),
                    xb::Value(3)});
        set("zakres", xb::Value(0));
        con::put_key(inum("esc", con::K_ESC));
        set("tab", xb::Value(""));
        close_set();
        return {};
    }
    xb::declare_private("pracus", xb::Value(flag("qyr_alfa") ? "     " : "    0"));
    set("lok_alfa", xb::Value(flag("qyr_alfa")));
    int extra = std::min(m.fcount() - inum("main_const"), 4);
    if (extra > 0) {
        std::vector<xb::Value> names;
        for (int i = 1; i <= extra; ++i)
            names.push_back(fn("FIELDNAME", {xb::Value(inum("main_const") + i)}));
        xb::declare_private("tbl", xb::Value::array(std::move(names)));
        set("tab",
            fn("WYB_PRPPK", {var("pracus"), xb::Value(-1), xb::Value(-1), xb::Value(14), var("tbl"),
                             xb::Value(), xb::Value(), xb::Value(), xb::Value(), xb::Value(true)}));
    } else {
        set("tab", fn("WYB_PRPPK", {var("pracus"), xb::Value(-1), xb::Value(-1), xb::Value(14)}));
    }
    xb::select_area(m.number());
    set("nazw", xb::Value(trim(m.get("nazwisko").as_text()) + " " + trim(m.get("imie").as_text())));
    close_set();
    return {};
}

// AktKlDbedit(pn, pl, vn, obj): the block of the four Alt keys; the key function acts on them.
xb::Value AktKlDbedit(xb::Args&) {
    return xb::Value(true);
}

// ---- F_WYB_PR
// -----------------------------------------------------------------------------------------------

// F_WYB_PR(mode, kol): the key function of the participant browse.
xb::Value F_WYB_PR(xb::Args& a) {
    int mode = a[0].is_number() ? int(a[0].num()) : -1;
    int kol = a[1].is_number() ? int(a[1].num()) : 1;
    int lkf = con::last_key();
    xb::Value kolor = fn("K_SET_ZESTAW", {xb::Value(38)});
    fn("K_NORM");
    if (flag("first_in")) draw_panels();
    fn("K_SET_ZESTAW", {kolor});
    xb::WorkArea& m = main_area();
    xb::select_area(m.number());
    // Every report but a key's comes after the browse drew its rows: the employee as shown.
    if (mode != 4) shown_by_browse(m);

    if (mode == 0) {
        int old_kol = inum("old_kol");
        if (old_kol != kol) {
            fn("INV");
            if (kol == 1 && group_selected()) {
                set("old_kol", xb::Value(kol));
                fn("NORM");
                set("first_in", xb::Value(false));
                clear_keyboard();
                if (flag("lok_alfa"))
                    con::keyboard(std::string(1, char(inum("right", con::K_RIGHT))));
                return xb::Value(5);
            }
            if (kol == 1) {
                number_order();
                set("pnr", xb::Value(""));
                fn("WPROW_NR_NAZ", {xb::Value(true)});
                fn("NORM");
                set("old_kol", xb::Value(kol));
                if (flag("first_in")) {
                    set("first_in", xb::Value(false));
                    if (flag("lok_alfa")) {
                        m.set_order(2);
                        clear_keyboard();
                        con::keyboard(std::string(1, char(inum("right", con::K_RIGHT))));
                    } else {
                        number_order();
                        clear_keyboard();
                    }
                    return xb::Value(5);
                }
                return xb::Value(2);
            }
            if (old_kol == 1 && group_selected()) {
                set("old_kol", xb::Value(kol));
                fn("NORM");
                return xb::Value(1);
            }
            if (old_kol == 1) {
                m.set_order(2);
                set("pnr", xb::Value(""));
                fn("WPROW_NR_NAZ", {xb::Value(false)});
                fn("NORM");
                if (!flag("qyr_alfa")) set("lok_alfa", xb::Value(true));
                set("old_kol", xb::Value(kol));
                return xb::Value(2);
            }
            fn("NORM");
            set("old_kol", xb::Value(kol));
            return xb::Value(1);
        }
        show_search_text();
        fn("POK_INF");
        fn("POK_INF_PPK");
        xb::select_area(m.number());
        if (flag("first_in")) {
            set("first_in", xb::Value(false));
            if (!group_selected()) {
                if (flag("lok_alfa"))
                    m.set_order(2);
                else
                    number_order();
            }
            clear_keyboard();
            if (flag("lok_alfa")) con::keyboard(std::string(1, char(inum("right", con::K_RIGHT))));
            return xb::Value(flag("par9") ? 5 : 6);
        }
        return xb::Value(1);
    }
    if (mode == 1 || mode == 2) {
        beep_if_asked();
        return xb::Value(1);
    }
    if (mode != 4) return xb::Value(1);

    // A command after which the browse goes back to its record and names the group again.
    auto command = [&](auto&& run) {
        uint32_t rec = m.recno();
        run();
        xb::select_area(m.number());
        m.go_to(rec);
        redraw_criterion();
        xb::select_area(m.number());
        return xb::Value(2);
    };
    int l_par = inum("l_par");
    if (lkf == inum("del", con::K_DEL)) {
        set("pnr", xb::Value(""));
        show_search_text();
        return xb::Value(1);
    }
    if (lkf == inum("f4", con::K_F4) && (l_par == 7 || l_par == 8)) {
        xb::Value block = var("par7");
        if (block.is_block()) block.block()->eval({});
        return xb::Value(1);
    }
    switch (lkf) {
        case 28:
            fn("POMOC_PR");
            return xb::Value(1);
        case -2:
            return xb::Value(
                fn("WSKAZ_GRUPY", {xb::Value(10), xb::Value(10), xb::Value(1)}).as_logical() ? 2
                                                                                             : 1);
        case -22:
            return xb::Value(
                fn("WSKAZ_GRUPY", {xb::Value(10), xb::Value(10), xb::Value(2)}).as_logical() ? 2
                                                                                             : 1);
        case -1: {
            set("kod_sw", xb::Value(kWszyscy));
            set("stary_kod_sw", var("kod_sw"));
            uint32_t rec = m.recno();
            m.clear_scopes();
            if (kol == 1)
                number_order();
            else
                m.set_order(kol);
            m.go_to(rec);
            fn("DAJ_KRYTERIUM", {xb::Value(""), xb::Value(""), var("kod_sw"), xb::Value(3)});
            return xb::Value(2);
        }
        case -7: {
            uint32_t rec = m.recno();
            int obszar = xb::current_area_number();
            int indeks = m.order_index();
            ppk_eksport(1);
            xb::select_area(obszar);
            xb::current_area().set_order(indeks);
            xb::current_area().go_to(rec);
            redraw_criterion();
            xb::select_area(m.number());
            return xb::Value(2);
        }
        case 22:
            return command([] { ppk_zmien("N"); });
        case 403:
            return command([] { ppk_zmien("T"); });
        case 275:
            fn("F_ALT_R");
            return xb::Value(2);
        case 273:
            fn("F_ALT_W");
            return xb::Value(2);
        case 306:
            fn("F_ALT_M");
            return xb::Value(2);
        case 286:
            fn("F_ALT_A");
            return xb::Value(2);
        default:
            break;
    }
    if (lkf == inum("esc", con::K_ESC)) {
        con::set_cursor(0);
        return xb::Value(0);
    }
    // Enter picks the employee under the cursor and Ctrl+W leaves: both end the browse (the
    // table browse hands them over, its key function decides).
    if (lkf == con::K_ENTER || lkf == con::K_CTRL_W) return xb::Value(0);
    std::string pnr = txt("pnr");
    if (lkf == inum("backspace", con::K_BS)) {
        if (!pnr.empty()) pnr.pop_back();
        set("pnr", xb::Value(pnr));
        search(kol);
        return xb::Value(2);
    }
    if (lkf < 32 || lkf > 255) return xb::Value(1);  // not a character of the search text
    if (int(pnr.size()) >= search_limit(kol)) {
        beep_if_asked();
        return xb::Value(1);
    }
    set("pnr", xb::Value(pnr + char(lkf)));
    search(kol);
    return xb::Value(2);
}

// ---- searches, groups, help
// ------------------------------------------------------------------------------------

// POK_INF(): the values of the panel of additional fields for the current employee.
xb::Value POK_INF(xb::Args&) {
    xb::Value block = var("par6");
    if (block.is_block()) block.block()->eval({});
    int max_i = inum("max_i");
    if (max_i <= 0) return {};
    xb::WorkArea& m = main_area();
    xb::Value list = field_list();
    int pol_y = inum("pol_y"), c = panel_column();
    fn("K_BOLD", {xb::Value(-1), xb::Value(38)});
    say(pol_y + 2, c, fn("ROWNAJ_L", {tstatus_name(m.get("status")), xb::Value(14)}).as_text());
    xb::WorkArea* sl = xb::find_area("sl");
    for (int i = 1; list.is_array() && i <= max_i; ++i) {
        xb::select_area(m.number());
        std::string naz_p = list_name(list, i);
        int pos = m.field_pos(naz_p);
        xb::Value code = pos > 0 ? m.get(pos - 1) : xb::Value();
        say(pol_y + 2 + 3 * i, c, std::string(14, ' '));
        if (!sl || !sl->used()) continue;
        xb::select_area(sl->number());
        sl->set_order(1);
        if (code.is_text() && sl->seek(code))
            say(pol_y + 2 + 3 * i, c,
                fn("ROWNAJ_L", {xb::Value(P(sl->get("nazwa").as_text())), xb::Value(14)})
                    .as_text());
    }
    xb::select_area(m.number());
    fn("K_NORM");
    return {};
}

// WSKAZ_GRUPY(wier, kol, rodzaj, czy_kryt): chooses (kinds 1 and 2) or applies (kind 3) the
// group in kod_sw; true when the group is applied and has employees.
xb::Value WSKAZ_GRUPY(xb::Args& a) {
    int wier = int(a.int_or(0, 10)), kol = int(a.int_or(1, 10)), rodzaj = int(a.int_or(2, 3));
    bool czy_kryt = !a[3].is_logical() || a[3].logical();
    int selected = xb::current_area_number();
    xb::WorkArea& m = main_area();
    std::string nr_prac = m.get("nr_prac").as_text();
    std::string nazwisko = m.get("nazwisko").as_text(), imie = m.get("imie").as_text();
    uint32_t main_rec = m.recno();
    xb::WorkArea* sl = xb::find_area("sl");
    uint32_t sl_rec = sl && sl->used() ? sl->recno() : 0;
    xb::declare_private("tab");
    xb::declare_private("wys1", xb::Value(3));
    xb::declare_private("zakres", xb::Value(1));

    if (rodzaj != 3) {
        xb::Value tab = fn("OKR_GRUPY",
                           {xb::Value(wier), xb::Value(kol), xb::Value(kol - 2), xb::Value(false)});
        set("tab", tab);
        if (con::last_key() == con::K_ESC && sl && sl->used()) sl->go_to(sl_rec);
        if (var("text_st").is_text())
            fn("STATLINE", {var("text_st")});
        else
            fn("STATLINE", {xb::Value(44)});
        if (!tab.is_text() || trim(tab.text()).empty()) {
            xb::select_area(selected);
            return xb::Value(false);
        }
        xb::Value chosen = xb::eval_text(tab.text());
        if (!chosen.is_array() || chosen.arr()->items.empty() ||
            !chosen.arr()->items[0].is_text()) {
            xb::select_area(selected);
            return xb::Value(false);
        }
        set("kod_sw", chosen.arr()->items[0]);
    }

    // The group's order: "SL_" + the short name of its dictionary.
    std::string code = txt("kod_sw");
    GroupNames names = group_names(code);
    int order = names.tag.empty() ? 0 : m.order_by_tag(names.tag);
    bool czy_nazwisko = false;
    if (order > 0) {
        std::string key = xb::upper_ascii(m.order_def(order)->key);
        czy_nazwisko = key.find("NAZWISKO") != std::string::npos;
    }
    set("czy_nazwisko", xb::Value(czy_nazwisko));

    xb::select_area(m.number());
    bool result = false;
    if (order > 0) {
        std::string key =
            code + (czy_nazwisko ? fn("_PL", {xb::Value(nazwisko + imie)}).as_text() : nr_prac);
        m.set_order(order);
        m.set_scope(0, xb::Value(code));
        m.set_scope(1, xb::Value(code));
        m.seek(xb::Value(key), xb::softseek());
        if (m.eof()) {
            m.go_top();
        } else {
            while (!m.eof()) {
                if (m.get("nr_prac").as_text() == nr_prac) break;
                m.skip(1);
                if (m.get("nazwisko").as_text() != nazwisko || m.get("imie").as_text() != imie) {
                    m.go_top();
                    break;
                }
            }
        }
        result = !m.eof();
    }
    if (!result) {
        // No employee in the group (or no order to list them): all employees again, on the order
        // of the search column.
        set("kod_sw", xb::Value(kWszyscy));
        fn("KOM3", {xb::Value("Brak pracowniko`w we wskazanej grupie pracowniczej !"), xb::Value(0),
                    xb::Value(0), xb::Value(4)});
        m.clear_scopes();
        if (inum("old_kol", 1) == 1)
            number_order();
        else
            m.set_order(2);
        m.go_to(main_rec);
    } else {
        if (czy_kryt) {
            fn("INV");
            fn("WPROW_NR_NAZ", {xb::Value(!czy_nazwisko)});
            fn("NORM");
        }
        if (rodzaj == 2) set("stary_kod_sw", var("kod_sw"));
    }
    if (czy_kryt) {
        int kind = rodzaj;
        fn("DAJ_KRYTERIUM",
           {xb::Value(names.dictionary), xb::Value(names.value), var("kod_sw"), xb::Value(kind)});
    }
    xb::select_area(selected);
    return xb::Value(result);
}

// DAJ_KRYTERIUM(_slownik, _slowo, kod_sw, rodzaj): the criterion line under the browse rows.
xb::Value DAJ_KRYTERIUM(xb::Args& a) {
    std::string slownik = a[0].is_text() ? a[0].text() : std::string();
    std::string slowo = a[1].is_text() ? a[1].text() : std::string();
    std::string code = a[2].is_text() ? a[2].text() : std::string();
    int rodzaj = int(a.int_or(3, 3));
    int r = inum("pol_y") + inum("wym_y") + 2;
    int k1 = inum("pol_x") + 7, k2 = inum("pol_x") + inum("wym_x") - 2;
    std::string marker = rodzaj > 1 ? fn("UNICHR", {xb::Value(16)}).as_text() : std::string(" ");
    fn("K_BOLD", {xb::Value(-1), xb::Value(35)});
    say(r, k1, "[" + marker);
    std::string text = code == kWszyscy ? std::string("  *** WSZYSCY ***") : slownik + ": " + slowo;
    say(r, k1 + 12, fn("ROWNAJ_L", {xb::Value(text), xb::Value(k2 - k1 - 16)}).as_text() + "]");
    fn("K_NORM");
    say(r, k1 + 2,
        "Selekcja: ", fn("K_SET_KOLOR", {xb::Value(0), xb::Value(35), xb::Value(1)}).as_text());
    return {};
}

// WPROW_NR_NAZ(czy_nr): the search hint on row 23: by number (true) or by surname.
xb::Value WPROW_NR_NAZ(xb::Args& a) {
    bool czy_nr = a[0].is_logical() && a[0].logical();
    fn("K_SET_KOLOR", {xb::Value(-1), xb::Value(33)});
    say(23, 0, std::string(39, ' ') + "\xBA");
    if (czy_nr) {
        say(23, 4, "0 ... 9 - wprowadzanie numeru");
        say(23, 44,
            std::string(flag("czy_pseudo") ? "Nr dod:   " : "Numer:    ") + std::string(25, ' '));
    } else {
        say(23, 4, "a ... z - wprowadzanie nazwiska");
        say(23, 44, "Nazwisko: " + std::string(25, ' '));
    }
    fn("K_NORM");
    return {};
}

// POMOC_PR(): the help window of the browse's keys until a key is pressed.
xb::Value POMOC_PR(xb::Args&) {
    int row = con::row(), col = con::col();
    fn("STATLINE", {xb::Value("Nacis`nij dowolny klawisz ...")});
    xb::Value okno =
        fn("_ROZWIN", {xb::Value(-2), xb::Value(3), xb::Value(2), xb::Value(23), xb::Value(77),
                       xb::Value("Opis klawiszy pomocniczych:"), xb::Value(38)});
    std::string long_txt = txt("long_txt");
    std::string arrows =
        fn("UNICHR", {xb::Value(24)}).as_text() + fn("UNICHR", {xb::Value(25)}).as_text();
    const std::pair<std::string, std::string> lines[] = {
        {arrows, "- Wybo`r (wskazanie) pozycji"},
        {"Znak (litera)", "- W kolumnie \"Nazwisko\" - wyszukiwanie pozycji wg nazwiska"},
        {"Znak (cyfra)", "- W kolumnie \"Numer\" - wyszukiwanie pozycji wg numeru"},
        {"Enter", "- Klawisz nieaktywny"},
        {"F2", "- Odl`a`czenie selekcji pracowniko`w - aktywni WSZYSCY"},
        {"F3", "- Selekcja biex`a`ca (jednorazowa)"},
        {"Ctrl_F3", "- Selekcja trwal`a (do kon`ca programu)"},
        {"F4", long_txt.empty() ? std::string("- Tu - brak dzial`ania") : long_txt},
        {"Ctrl_W/Esc", "- Wyjs`cie (powro`t)"},
        {"Del", "- Nowe szukanie - kasowanie cal`os`ci tekstu wyszukiwania"},
        {"Backspace", "- Kasowanie ostatniego znaku tekstu wyszukiwania"},
        {"Insert", "- Zgl`oszenie - zaznaczanie statusu PPK litera` (Z)."},
        {"Ctrl_Del", "- Czyszczenie statusu PPK i dat zgl`oszenia i rezygnacji"},
        {"Lewy Alt+R", "- Rezygnacja - zmiana statusu na (R)"},
        {"Lewy Alt+W", "- Wznowienie - jes`li byl`a jux` rezygnacja - status na (W)"},
        {"Lewy Alt+A", "- Autozapis po 28.02.2023 - byl`o zgl`. i rez. - status na (A)"},
        {"Lewy Alt+M", "- Zmiana miesia`ca wys`wietlania procento`w i kwot skl`adek"},
        {"F8", "- Wysl`anie zgl`oszenia do PPK i zmiana statusu na (W)"},
    };
    fn("K_BOLD", {xb::Value(-1), xb::Value(38)});
    for (int i = 0; i < 18; ++i)
        say(5 + i, 4, fn("ROWNAJ_L", {xb::Value(lines[i].first), xb::Value(13)}).as_text());
    fn("K_NORM", {xb::Value(-1), xb::Value(38)});
    for (int i = 0; i < 18; ++i)
        say(5 + i, 17, i == 7 && !long_txt.empty() ? lines[i].second : P(lines[i].second));
    fn("K_NORM");
    con::set_cursor(0);
    fn("E_INKEY", {xb::Value(0)});
    fn("ZWIN", {okno});
    fn("STATLINE", {xb::Value(-1)});
    con::set_pos(row, col);
    return xb::Value(0);
}

// ---- the PPK information panel
// --------------------------------------------------------------------------------

// POK_INF_PPK(): the panel's values for the employee under the cursor.
xb::Value POK_INF_PPK(xb::Args&) {
    set("py", xb::Value(18));
    set("px", xb::Value(1));
    int selected = xb::current_area_number();
    panel_values(18, 1);
    xb::select_area(selected);
    return {};
}

// F_ALT_M(): the archive month of the panel.
xb::Value F_ALT_M(xb::Args&) {
    xb::Value ekran = fn("_ROZWIN", {xb::Value(-1), xb::Value(4), xb::Value(17), xb::Value(6),
                                     xb::Value(61), xb::Value(), xb::Value(38)});
    set("_ekran", ekran);
    say(5, 19, P("Wybierz miesia`c archiwum danych pl`acowych"),
        fn("K_BOLD", {xb::Value(0), xb::Value(38)}).as_text());
    int month = ppk_panel_month();
    if (suite::pick_month(10, 0, month, false)) {
        set("kedu_m_arch", xb::Value(month));
        fn("POK_INF_PPK");
    }
    fn("ZWIN", {ekran});
    con::set_cursor(0);
    return xb::Value(true);
}

// ---- the export and import menus
// --------------------------------------------------------------------------------

void ppk_eksport(int rodz) {
    xb::Frame frame;
    std::vector<std::string> items;
    for (const auto& ag : kAgents) items.emplace_back(ag.menu_text);
    xb::declare_private("t_rodz_at", texts_value(items));
    std::vector<xb::Value> groups;
    for (const auto& g : institutions_of_agents()) groups.push_back(texts_value(g));
    xb::declare_private("t_at_inst", xb::Value::array(std::move(groups)));
    int line = inum("kdu_at", 1);
    if (line < 1 || line > 4) line = 1;  // a damaged parameter: the first line
    xb::declare_private("py", xb::Value(10));
    xb::declare_private("px", xb::Value(36));
    xb::declare_private("psz", xb::Value(0));
    xb::declare_private("okno_inst");
    xb::declare_private("i");
    xb::declare_private("pz", xb::Value(line));

    std::string row23 = con::save_screen(23, 0, 23, 79);
    draw_institutions(line);
    menu_prompt("Wskax` formaty pliku eksportu");
    con::keyboard(std::string(1, char(29)));
    xb::Value chosen =
        fn("MENU", {var("t_rodz_at"), xb::Value(10), xb::Value(6), xb::Value(line), xb::Value(),
                    xb::Value(), xb::Value(), xb::Value(), xb::Value(), xb::Value("WybAgTran"),
                    xb::Value(" Wybierz format pliku PPK ")});
    close_institutions();
    con::rest_screen(23, 0, 23, 79, row23);
    int n = chosen.is_number() ? int(chosen.num()) : 0;
    if (n > 0 && n <= 4) {
        set("kdu_at", xb::Value(n));
        int kind = file_kind(rodz);
        if (kind) run_file_run(kind, kAgents[n - 1].format);
    }
}

// PPK_EKSPORT(_rodz) -> .T.
xb::Value PPK_EKSPORT(xb::Args& a) {
    ppk_eksport(a[0].is_number() ? int(a[0].num()) : 0);
    return xb::Value(true);
}

// WybAgTran(tryb, element): the export menu's key function; the panel follows the highlighted
// line.
xb::Value WybAgTran(xb::Args& a) {
    int tryb = a[0].is_number() ? int(a[0].num()) : 0;
    int element = a[1].is_number() ? int(a[1].num()) : 1;
    int key = con::last_key();
    draw_institutions(element);
    if (tryb < 3) return xb::Value(2);
    if (key == con::K_ESC) {
        close_institutions();
        return xb::Value(0);
    }
    if (key == 23 || key == con::K_ENTER) {
        xb::Value groups = var("t_at_inst");
        int n = 0;
        if (groups.is_array() && element >= 1 && size_t(element) <= groups.arr()->items.size())
            n = int(groups.arr()->items[size_t(element - 1)].arr()->items.size());
        close_institutions();
        con::dev_pos(std::max(con::row() - n, 0), con::col());
        con::dev_out(xb::Value(""));
        return xb::Value(1);
    }
    clear_keyboard();
    return xb::Value(2);
}

// PPK_IMPORT(): the import process and format, then the file run.
xb::Value PPK_IMPORT(xb::Args&) {
    menu_prompt("Wskax` rodzaj danej");
    xb::Value process = fn(
        "MENU", {texts_value({ppk_import_process(11), ppk_import_process(12)}),
                 xb::Value(10), xb::Value(20), xb::Value(1), xb::Value(), xb::Value(), xb::Value(),
                 xb::Value(), xb::Value(), xb::Value(), xb::Value("Wybierz proces importu")});
    menu_prompt("Wskax` formaty pliku importu");
    xb::Value format =
        fn("MENU", {texts_value({" Nationale-Nederlanden ", " PZU "}), xb::Value(10), xb::Value(20),
                    xb::Value(1), xb::Value(), xb::Value(), xb::Value(), xb::Value(), xb::Value(),
                    xb::Value(), xb::Value("Wybierz format")});
    int p = process.is_number() ? int(process.num()) : 0;
    int f = format.is_number() ? int(format.num()) : 0;
    if ((p == 1 || p == 2) && (f == 1 || f == 2)) run_file_run(p == 1 ? 11 : 12, f == 1 ? 11 : 17);
    return xb::Value(true);
}

namespace {
const xb::Registrar reg{{
    {"WYB_PRPPK", WYB_PRPPK},
    {"WYBPRPPK", WYBPRPPK},
    {"AktKlDbedit", AktKlDbedit},
    {"F_WYB_PR", F_WYB_PR},
    {"POK_INF", POK_INF},
    {"WSKAZ_GRUPY", WSKAZ_GRUPY},
    {"DAJ_KRYTERIUM", DAJ_KRYTERIUM},
    {"WPROW_NR_NAZ", WPROW_NR_NAZ},
    {"POMOC_PR", POMOC_PR},
    {"POK_INF_PPK", POK_INF_PPK},
    {"F_ALT_M", F_ALT_M},
    {"PPK_EKSPORT", PPK_EKSPORT},
    {"WybAgTran", WybAgTran},
    {"PPK_IMPORT", PPK_IMPORT},
}};
}  // namespace

}  // namespace viadur
