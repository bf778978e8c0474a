// Multi-valued items of the personnel data-item editor: the browse of the employee's rows of a
// table that holds several rows per employee (E_DANEJ_W), one column per item of the set stored
// in that table, with in-place editing of a cell, new rows, copies of a row, whole-row editing
// and deletion; and the row entry (DOPISANIE_DW), a list of the row's items and values that is
// written only on Ctrl+W.
//
// Decisions:
// - Each column of the browse names its own item (through `nr_kolumny`) before the cell's text is
//   asked for, so cells drawn singly show the right values.
#include <algorithm>
#include <string>
#include <vector>

#include "personnel_sets/ed_danych.h"
#include "common/ekrany.h"
#include "updkit/rekord.h"
#include "common/tabele.h"
#include "xb/con/browse.h"
#include "xb/con/console.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace viadur::ed {

namespace con = xb::con;

namespace {


// Gives the items of the array held by the named private variable. The variable must exist and
// hold an array, because the result is taken without a check.
std::vector<xb::Value>& array_of(const char* name) { return xb::find_var(name)->arr()->items; }

// `dane_w` holds 1-based positions in `dane`. For example, with `dane_w` = {4, 7}, column 1 gives
// `dane[6]`, the seventh item row.
xb::Value item_at(size_t column) {  // column 0-based
    auto& cols = array_of("dane_w");
    auto& dane = array_of("dane");
    long long pos = cols[column].as_int(0);
    return dane[size_t(pos) - 1];
}

// Trims the first name, surname and employee number from MAIN and joins them for the window
// titles, as "name surname  Nr: number".
std::string names_of_employee() {
    xb::WorkArea& m = area("main");
    return xb::alltrim(m.get("imie").as_text()) + " " + xb::alltrim(m.get("nazwisko").as_text()) + "  Nr: " +
           xb::alltrim(m.get("nr_prac").as_text());
}

// Row 23 with a caption for the time of a screen.
class Caption {
public:
    // Row 23 is saved before the caption is drawn, so the destructor can put the line back as it
    // was. The caption text is padded to 65 columns by ROWNAJ_L.
    explicit Caption(const char* text) : saved_(con::save_screen(23, 0, 23, 79)) {
        con::put_text(23, 0, lib("ROWNAJ_L", {xb::Value(disp(text)), 65}).as_text(),
                      con::pick_pair(lib("K_SET_KOLOR", {0, 33}).as_text(), con::CLR_STANDARD, con::color_attr()));
    }
    ~Caption() { con::rest_screen(23, 0, 23, 79, saved_); }

private:
    // Screen contents of row 23, columns 0 to 79, as saved by `save_screen`.
    std::string saved_;
};

// Only ASCII letters and digits count here. These are the keys that start typing a value straight
// into a cell.
bool is_letter_or_digit(int k) { return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z'); }

}  // namespace

// Opens a list of the row's items and their values, all held in `buffer`. With `edyt_rek` false it
// adds a new row; with true it edits the current record. Nothing reaches the table until Ctrl+W is
// pressed after at least one change. It returns true only when that write happened.
bool dopisanie_dw(bool edyt_rek) {
    xb::WorkArea& w = xb::current_area();
    auto& cols = array_of("dane_w");
    const int n = int(cols.size());
    // For a new row the record number is kept so the position can be restored after the buffer is
    // filled.
    const uint32_t rec = w.recno();
    if (!edyt_rek) {
        // For a new row, reading moves to the position past the last record. The buffer therefore
        // starts from that position's field values, not from the row under the cursor.
        w.go_bottom();
        w.skip(1);
    }
    Status status(320);
    std::vector<xb::Value> buffer;
    for (int i = 0; i < n; ++i) {
        xb::Value row = item_at(size_t(i));
        std::string f = field_of(row);
        // An item whose field is not in this table gets "" in the buffer, and it is skipped again
        // when the row is written.
        buffer.push_back(w.field_pos(f) ? w.get(f) : xb::Value(""));
    }
    if (!edyt_rek) w.go_to(rec);
    xb::Value okno = lib("_ROZWIN", {2, 0, 0, 22, 79, xb::Value("Dopisanie wiersza danych wielokrotnych  " + names_of_employee()), 32});
    Caption caption("Dopisanie wiersza danych wielokrotnych");
    lib("_ROZWIN", {1, 2, 1, 21, 78, xb::Value(), 35});
    // `idx` is the 1-based item shown in the current line; 0 means the set has no items.
    int idx = n ? 1 : 0;
    auto b = std::make_shared<con::TBrowse>(3, 2, 20, 77);
    b->head_sep = "\xC4\xC2\xC4";
    b->col_sep = " \xB3 ";
    b->go_top_block = [&] { idx = n ? 1 : 0; };
    b->go_bottom_block = [&] { idx = n; };
    // The move is clamped to 1..n and the distance actually moved is returned. For example, with
    // n=5, idx=4 and k=3, `to` becomes 5 and 1 is returned, which tells the browse it reached the
    // last item.
    b->skip = [&](long k) {
        if (n < 1) return 0L;
        long from = std::clamp<long>(idx, 1, n), to = std::clamp<long>(from + k, 1, n);
        idx = int(to);
        return to - from;
    };
    b->add_column(con::TBColumn::make(disp("Nazwa danej kadrowej"), [&] {
        return idx ? el(item_at(size_t(idx - 1)), 3) : xb::Value(std::string(33, ' '));
    }));
    // The value column passes the buffer cell to `war_tab`, so it shows the value entered but not
    // yet written.
    b->add_column(con::TBColumn::make(disp("Wartos`c` danej"), [&] {
        return idx ? xb::Value(disp(war_tab(item_at(size_t(idx - 1)), &buffer[size_t(idx - 1)]).as_text()))
                   : xb::Value(std::string(40, ' '));
    }));
    // The cursor starts in the value column.
    b->set_col_pos(2);
    b->go_top();
    bool changed = false, result = false;
    {
        for (bool done = false; !done;) {
            while (!b->stabilize()) {
            }
            int key = int(lib("E_INKEY", {0}).as_int());
            switch (key) {
                case con::K_DOWN: b->down(); break;
                case con::K_PGDN: b->page_down(); break;
                case con::K_CTRL_PGDN: b->go_bottom(); break;
                case con::K_UP: b->up(); break;
                case con::K_PGUP: b->page_up(); break;
                case con::K_CTRL_PGUP: b->go_top(); break;
                case con::K_DEL:
                    // Del clears only dictionary-coded items, setting them to three blanks; other
                    // items ignore the key.
                    if (idx && el(item_at(size_t(idx - 1)), 13).as_logical(false)) {
                        buffer[size_t(idx - 1)] = xb::Value("   ");
                        changed = true;
                        b->refresh_current();
                    }
                    break;
                case con::K_CTRL_W:
                    done = true;
                    // Ctrl+W with no change closes the list and writes nothing, so the result
                    // stays false.
                    if (!changed) break;
                    // An edited row locks the current record; a new row appends a blank record and
                    // gets the employee's `nr_prac` before the item fields are stored.
                    if (edyt_rek ? lib("_REC_LOCK").as_logical(false) : lib("_APPE_BLAN").as_logical(false)) {
                        if (!edyt_rek) w.put("nr_prac", area("main").get("nr_prac"));
                        for (int i = 0; i < n; ++i) {
                            std::string f = field_of(item_at(size_t(i)));
                            if (w.field_pos(f)) w.put(f, buffer[size_t(i)]);
                        }
                        w.skip(0);
                        w.commit();
                        w.unlock_all();
                        result = true;
                    }
                    break;
                case con::K_ESC:
                    // Esc asks first. Answering yes keeps the list open and redraws status 320;
                    // answering no leaves without writing.
                    if (lib("MY_DECYZJA", {false,
                                           xb::Value(edyt_rek ? "Czy kontynuowac` edycje` wiersza danych?"
                                                              : "Czy kontynuowac` dopisywanie wiersza danych?"),
                                           0, 0})
                            .as_logical(false))
                        status.show(320);
                    else
                        done = true;
                    break;
                default:
                    // Enter or a typed letter or digit opens the entry for the current item. A
                    // typed key is pushed back so it becomes the first character entered.
                    if (idx && (key == con::K_ENTER || is_letter_or_digit(key))) {
                        xb::Value row = item_at(size_t(idx - 1));
                        xb::Value& cell = buffer[size_t(idx - 1)];
                        if (is_letter_or_digit(key)) con::put_key(key);
                        // A plain item is edited in place over a blanked 40-column area at the
                        // cursor, and it always counts as changed. A dictionary item is entered
                        // without a position and counts as changed unless its entry ended with
                        // Esc.
                        if (!el(row, 13).as_logical(false)) {
                            int r = con::row(), c = con::col();
                            con::put_text(r, c, std::string(40, ' '), con::color_attr());
                            cell = e_danej_j(row, r, c, &cell);
                            changed = true;
                        } else {
                            cell = e_danej_j(row, {}, {}, &cell);
                            changed = changed || con::last_key() != con::K_ESC;
                        }
                        status.show(320);
                        b->refresh_current();
                    }
                    break;
            }
        }
    }
    lib("ZWIN", {okno});
    return result;
}

// Browses the employee's rows of the table named by the chosen item, with one column for each full
// item of that same table. A row number outside `dane`, or a table without `nr_prac`, returns
// before anything is drawn.
void e_danej_w(int wiersz_tablicy) {
    const int kept = xb::current_area_number();
    auto& dane = array_of("dane");
    if (wiersz_tablicy < 1 || size_t(wiersz_tablicy) > dane.size()) return;
    const xb::Value chosen = dane[size_t(wiersz_tablicy) - 1];
    const std::string alias = alias_of(chosen);
    xb::WorkArea* wp = xb::find_area(alias);
    if (!wp || !wp->used() || !wp->field_pos("nr_prac")) return;
    xb::WorkArea& w = *wp;
    const std::string nr = area("main").get("nr_prac").as_text();
    xb::Frame frame;
    xb::declare_private("dane_w", xb::Value::array({}));
    xb::declare_private("nr_kolumny", xb::Value(0));
    auto& cols = array_of("dane_w");
    int width = 0;
    // Each column adds the larger of its header width and value width, plus 3. For example,
    // columns of (10, 8) and (5, 40) give 13 + 43 = 56; adding 5 gives 61, which is capped at 80.
    for (size_t i = 0; i < dane.size(); ++i) {
        const xb::Value& row = dane[i];
        if (!full_row(row) || alias_of(row) != alias) continue;
        cols.push_back(xb::Value(double(i + 1), 0));
        int head = int(lib("S_NAG", {xb::Value(xb::alltrim(el(row, 8).as_text()))}).as_int(0));
        int value = el(row, 13).as_logical(false) ? int(lib("DAJ_DL_S", {el(row, 14)}).as_int(0)) : int(el(row, 2).as_int(0));
        width += std::max(head, value) + 3;
    }
    // This start value is one past the last column, so WAR_BAZA's increment falls out of range and
    // it goes back to column 1.
    xb::set_var("nr_kolumny", xb::Value(double(cols.size() + 1), 0));
    width = std::min(width + 5, 80);
    xb::select_area(w.number());
    xb::Value okno = lib("_ROZWIN", {2, 0, 0, 22, 79, xb::Value("Edycja danych wielokrotnych: " + names_of_employee()), 32});
    auto own_row = [&] { return !w.eof() && w.get("nr_prac").as_text() == nr; };
    // An employee with no row in this table goes straight to the row entry. If nothing is written
    // there, the window is closed and the function leaves.
    if (!own_row() && !dopisanie_dw(false)) {
        xb::select_area(kept);
        lib("ZWIN", {okno});
        return;
    }
    Status status(310);
    Caption caption("Edycja danych wielokrotnych");
    // The left edge is centred on the width before it is capped at 77, and is kept at 1 or more.
    // For example, a width of 61 gives a left edge of 9.
    int left = (80 - width) / 2;
    width = std::min(width, 77);
    left = std::max(left, 1);
    lib("_ROZWIN", {1, 2, left, 21, left + width, xb::Value(), 35});
    auto b = std::make_shared<con::TBrowse>(3, left + 1, 20, left + width - 2);
    b->head_sep = "\xC4\xC2\xC4";
    b->col_sep = " \xB3 ";
    // Moving, going to the top and going to the bottom are handled by DO_REKORDU, NA_GORE and
    // NA_DOL, each given the employee's number.
    b->skip = [nr](long k) { return long(lib("DO_REKORDU", {xb::Value(double(k), 0), xb::Value(nr)}).as_int()); };
    b->go_top_block = [nr] { lib("NA_GORE", {xb::Value(nr)}); };
    b->go_bottom_block = [nr] { lib("NA_DOL", {xb::Value(nr)}); };
    for (size_t i = 0; i < cols.size(); ++i) {
        xb::Value row = dane[size_t(cols[i].as_int(0)) - 1];
        b->add_column(con::TBColumn::make(xb::alltrim(el(row, 8).as_text()), [i] {
            // The block stores the 0-based column index; WAR_BAZA adds 1 to it and reads column
            // i+1.
            xb::set_var("nr_kolumny", xb::Value(double(i), 0));  // WAR_BAZA moves to this column
            return war_baza();
        }));
    }
    b->go_top();
    try {
        for (bool done = false; !done;) {
            xb::select_area(w.number());
            while (!b->stabilize()) {
            }
            int key = int(lib("E_INKEY", {0}).as_int());
            // The table is selected again after the key is read, so the handlers below act on it
            // even if the key read selected another area.
            xb::select_area(w.number());
            switch (key) {
                case con::K_DOWN: b->down(); break;
                case con::K_PGDN: b->page_down(); break;
                case con::K_CTRL_PGDN: b->go_bottom(); break;
                case con::K_UP: b->up(); break;
                case con::K_PGUP: b->page_up(); break;
                case con::K_CTRL_PGUP: b->go_top(); break;
                case con::K_RIGHT: b->right_(); break;
                case con::K_LEFT: b->left_(); break;
                case con::K_HOME: b->home(); break;
                case con::K_END: b->end(); break;
                case con::K_CTRL_HOME: b->pan_home(); break;
                case con::K_INS:
                    dopisanie_dw(false);
                    b->refresh_all();
                    status.show(310);
                    break;
                case con::K_CTRL_INS: {
                    // Ctrl+Ins reads the current record, appends a blank record, writes the copy
                    // into it and commits, then opens the entry on that copy.
                    xb::Value copy = patch::READ_REKORD();
                    if (w.append_blank()) {
                        patch::WRITE_REKORD(copy);
                        w.commit();
                        dopisanie_dw(true);  // the copy stays also when its entry is abandoned
                        w.unlock_all();
                    }
                    b->refresh_all();
                    status.show(310);
                    break;
                }
                case con::K_F4:
                    if (own_row()) dopisanie_dw(true);
                    b->refresh_all();
                    status.show(310);
                    break;
                case con::K_DEL:
                    if (own_row() && lib("MY_DECYZJA", {true, xb::Value("Czy usuna`c` wiersz danych?"), 0, 0}).as_logical(false) &&
                        lib("_REC_LOCK").as_logical(false)) {
                        // After deleting, the cursor steps back. If that lands on another
                        // employee's row it steps forward again. The browse ends once no row of
                        // this employee remains.
                        w.delete_record();
                        w.skip(-1);
                        if (!w.eof() && w.get("nr_prac").as_text() != nr) w.skip(1);
                        b->refresh_all();
                        w.commit();
                        w.unlock_all();
                        if (!own_row()) done = true;
                    }
                    status.show(310);
                    break;
                case con::K_ENTER: {
                    if (!own_row()) break;
                    int col = b->col_pos();
                    // `col_pos` is 1-based and matches the order of `dane_w`.
                    if (col < 1 || size_t(col) > cols.size()) break;
                    xb::Value row = item_at(size_t(col - 1));
                    // Enter edits the cell under the cursor directly: dictionary items without a
                    // screen position, other items in place at the cursor. The cursor then moves
                    // one column right.
                    if (el(row, 13).as_logical(false))
                        e_danej_j(row);
                    else
                        e_danej_j(row, con::row(), con::col(), nullptr, false);
                    status.show(310);
                    b->refresh_current();
                    b->right_();
                    break;
                }
                case con::K_ESC:
                case con::K_CTRL_W:
                    // Leaving without an own row under the cursor moves past the last record, so
                    // no other employee's record stays current.
                    if (!own_row()) {
                        w.go_bottom();
                        w.skip(1);
                    }
                    done = true;
                    break;
                default: break;
            }
        }
    } catch (...) {
        // On any exception the caller's selected area is restored before the exception goes on.
        xb::select_area(kept);
        throw;
    }
    lib("ZWIN", {okno});
    xb::select_area(kept);
}

}  // namespace viadur::ed
