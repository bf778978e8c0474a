// The employee status change of the personnel data-item editor (F3): the user picks the new
// status from the suite's status names (sorted by their key form); a dismissal (status 0) is
// refused while the employee's payroll month is not closed; a change is written under the
// record's lock, logged in the suite's journal (codes 302 and 332) and the dismissal date is set
// for a status of 0 or less.
//
// Decisions:
// - When the employee's record cannot be locked nothing is written and the routine ends as after
//   Esc: no closing message, the result false (the list is not redrawn for nothing).
// - The window is as wide as the longest status name needs (two columns inside each edge), at
//   least 12 and at most 25 columns.  A current status outside the names starts the list on its
//   first entry.
// - Once the record is locked it is compared with the employee as the change began
//   (row_still_shown): an employee another station changed or deleted meanwhile is told and
//   nothing is written.
#include <algorithm>
#include <string>
#include <vector>

#include "personnel_sets/ed_danych.h"
#include "common/ekrany.h"
#include "common/tabele.h"
#include "xb/codepage.h"
#include "xb/con/browse.h"
#include "xb/con/console.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace viadur::ed {

namespace con = xb::con;

namespace {


struct Entry {
    std::string name;
    int position;  // in tstatus, 1-based
    std::string key;
};

long long offset() {
    const xb::Value* w = xb::find_var("wskstatus");
    return w ? w->as_int(0) : 0;
}

std::string month_name(int m) {
    const xb::Value* t = xb::find_var("tab_mies");
    if (t && t->is_array() && m >= 1 && size_t(m) <= t->arr()->items.size()) return xb::alltrim(t->arr()->items[size_t(m) - 1].as_text());
    return std::to_string(m);
}

}  // namespace

bool zmiana_stat() {
    xb::WorkArea& m = area("main");
    xb::select_area(m.number());
    std::vector<Entry> entries;
    if (const xb::Value* t = xb::find_var("tstatus"); t && t->is_array())
        for (size_t i = 0; i < t->arr()->items.size(); ++i) {
            std::string n = xb::alltrim(t->arr()->items[i].as_text());
            entries.push_back({n, int(i) + 1, lib("_PL", {xb::Value(n)}).as_text()});
        }
    if (entries.empty()) return false;
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::vector<std::string> names;
    size_t longest = 0;
    int current = 0;
    const ShownRow shown(m);  // the employee as the change began
    const long long cur_pos = m.get("status").as_int(0) + offset();
    for (size_t i = 0; i < entries.size(); ++i) {
        names.push_back(disp(entries[i].name));
        longest = std::max(longest, names.back().size());
        if (!current && entries[i].position == cur_pos) current = int(i) + 1;
    }
    const int height = std::min(int(names.size()) + 2, 10), top = 3, bottom = top + height - 1, left = 55;
    const int width = std::clamp(int(longest) + 4, 12, 25), right = left + width - 1;
    xb::Value okno = lib("_ROZWIN", {-2, top - 1, left, bottom, right, xb::Value("Wybierz status"), 36});
    xb::Value kolor = lib("K_SET_ZESTAW", {36});
    lib("STATLINE", {xb::Value("Enter - Wybo`r, Esc - rezygnacja")});
    con::AchoiceOptions o;
    o.initial = current ? current : 1;
    int got = con::achoice(top + 1, left + 2, bottom - 1, right - 2, names, o);
    lib("K_SET_ZESTAW", {kolor});
    const int last = con::last_key();
    auto finish = [&](bool result) {
        lib("ZWIN", {okno});
        lib("STATLINE", {-1});
        return result;
    };
    if (last != con::K_ESC && last != con::K_LEFT && last != con::K_RIGHT && got > 0 && got != current) {
        const Entry* chosen = &entries[size_t(got) - 1];
        for (const auto& e : entries)
            if (e.name == chosen->name) {
                chosen = &e;
                break;
            }
        if (!lib("_REC_LOCK").as_logical(false)) return finish(false);
        if (!row_still_shown(m, shown)) {  // changed or deleted at another station meanwhile
            m.unlock_all();
            return finish(false);
        }
        const double nowy = double(chosen->position - offset());
        if (nowy == 0 && m.get("stat_obl").as_int(0) != 1) {
            int mies = int(m.get("mies_arc").as_int(0)), rok = int(m.get("rok_arc").as_int(0));
            int next = mies == 12 ? 1 : mies + 1;
            if (mies == 12) ++rok;
            lib("KOM3", {xb::Value::array({xb::Value("Nie mox`na zwolnic` pracownika nr " + xb::alltrim(m.get("nr_prac").as_text())),
                                           xb::Value("Pracownik nie ma zamknie`tego miesia`ca obliczonego: " + month_name(next) + " " +
                                                     xb::str(xb::Value(double(rok), 0), 4)),
                                           xb::Value("Prosze` wykonac` opcje` >Aktualizacja< w module SELVOR dla pracownika.")}),
                         0, 0, 10});
            m.unlock_all();
            return finish(false);
        }
        m.put("status", xb::Value(nowy, 0));
        std::string stored_name;
        if (const xb::Value* t = xb::find_var("tstatus"); t && t->is_array())
            stored_name = t->arr()->items[size_t(chosen->position) - 1].as_text();
        // The journal holds the status's name in Polish letters, as every entry of the program.
        lib("RAPORT", {302, xb::Value("nr" + m.get("nr_prac").as_text() + "status: " +
                                      xb::cp::backtick_to(stored_name, xb::cp::screen_codepage()))});
        if (nowy <= 0) {
            xb::Value old = m.get("data_zwol");
            const xb::Value* biez = xb::find_var("data_biez");
            xb::Value today = biez && biez->is_date() ? *biez : xb::Value::date(xb::today_jd());
            m.put("data_zwol", today);
            if (xb::canonical(old) != xb::canonical(today))
                lib("RAPORT", {332, xb::Value(" " + xb::dtos(old.is_date() ? old.jd() : 0) + " -> " + xb::dtos(today.jd()))});
            lib("KOM3", {xb::Value::array({xb::Value("Jes`li pracownik otrzyma wynagrodzenie po dacie zwolnienia,"),
                                           xb::Value("nalex`y zmienic` kod tytul`u ubezpieczenia umowy o prace`"),
                                           xb::Value("na kod po ustaniu tytul`u do ubezpieczen`!")}),
                         0, 0, 8});
        }
        m.skip(0);
        m.commit();
        m.unlock_all();
        con::put_text(3, 40, lib("ROWNAJ_L", {xb::Value(disp(chosen->name)), 14}).as_text(),
                      con::pick_pair(lib("K_BOLD", {0, 38}).as_text(), con::CLR_STANDARD, con::color_attr()));
    }
    lib("ZWIN", {okno});
    bool result = false;
    if (last != con::K_ESC) {
        if (m.get("status").as_num(0) <= 0)
            lib("KOM3", {xb::Value("Prosze` sprawdzic` poprawnos`c` daty zwolnienia pracownika !"), 0, 0, 5});
        else
            lib("KOM3", {xb::Value("Prosze` usuna`c` lub zmodyfikowac` date` zwolnienia pracownika !"), 0, 0, 5});
        result = true;
    }
    lib("STATLINE", {-1});
    return result;
}

}  // namespace viadur::ed
