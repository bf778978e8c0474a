// The personnel data-item editor family: ED_DANYCH (the screen, ed_danych.cpp), the single
// value entry (ed_jedna.cpp), the rows of multi-valued tables (ed_wiele.cpp), the value display
// and payroll-backed values (ed_wartosci.cpp), the status change (ed_status.cpp) and the
// vacation items (urlopy.cpp).
//
// An item row is an array: 16 elements for a personnel item, 10 for a payroll item (table code
// 3 input item, 4 archived item).  Elements (1-based): 1 table code, 2 width, 3 list name,
// 4 editable, 5 picture expression, 6/7 bounds, 8 full name (payroll: item code), 9 alias
// (payroll: current value), 10 field name (payroll: value read), 11 type letter, 12 decimals,
// 13 dictionary-coded, 14 dictionary column, 15 dictionary letter, 16 multi-valued table.
#pragma once

#include <optional>
#include <string>

#include "xb/con/get.h"
#include "xb/function.h"
#include "xb/value.h"

namespace viadur::ed {

// A screen's status line: shown (STATLINE) when the screen opens or later, replaced by `show`,
// taken back when the screen ends.
class Status {
public:
    Status() = default;
    explicit Status(int n) { show(n); }
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    void show(int n);

private:
    bool shown_ = false;
};

// Element i (1-based) of an item row; NIL when the row is shorter.
xb::Value el(const xb::Value& row, size_t i);
void set_el(const xb::Value& row, size_t i, xb::Value v);
// Width greater than 0: a personnel item (full row).
bool full_row(const xb::Value& row);
int table_code(const xb::Value& row);
// The trimmed field name and the alias of a full row.
std::string field_of(const xb::Value& row);
std::string alias_of(const xb::Value& row);
// The field named by a full row, read from the current record of its table; NIL when the
// table is not open or has no such field.
xb::Value field_value(const xb::Value& row);
// The picture of element 5: the expression evaluated; "" when empty or not a text.
std::string picture_of(const xb::Value& row);

// Reads one input field modally; the cursor shape follows the insert mode and Ins toggles both
// while it runs.  True when the read ended by anything but Esc.
bool read_field(const xb::con::GetRef& g);

// Value display and payroll-backed values.
xb::Value war_tab(const xb::Value& row, const xb::Value* el_tablicy = nullptr);
xb::Value war_baza();
void odczyt_dp();
void zapis_dp();
bool poprawny_z(const xb::Value& wartosc, const xb::Value& dolny, const xb::Value& gorny);
// DANE_DODATKOWE(wiersz, kolumna): the employee's status and the dictionary names of the MAIN
// fields the caller's `tbl` names (`liczba_s` of them), 3 rows apart from wiersz + 2, at
// kolumna + 2, 14 columns each.
void dane_dodatkowe(int wiersz, int kolumna);

// Single value entry; wiersz/kolumna absent for a dictionary item; el_tablicy given: add mode.
xb::Value e_danej_j(const xb::Value& row, std::optional<int> wiersz = {}, std::optional<int> kolumna = {},
                    const xb::Value* el_tablicy = nullptr, bool czyszczenie = true);
std::string spr_atr(const std::string& atr);

// Multi-valued rows.
void e_danej_w(int wiersz_tablicy);
bool dopisanie_dw(bool edyt_rek);

// Status change; true when the list was left by a choice.
bool zmiana_stat();

// Vacation items.
void edycja_url(const xb::Value& row, int wiersz, int kolumna);
xb::Value na_godziny(double minutes, const xb::Value& picture, const xb::Value& flag);
double na_minuty(const xb::Value& shown);
bool popr_czas(const xb::Value& value, const std::string& picture, bool force = false);
bool poprawna_du(const std::string& field, double value);
bool rozmiar_pola(double n, int width);
std::string zw_kod(const std::string& atr);

// The name an employee status has in the suite's `tstatus` (trimmed); "" when none.
std::string status_name(double status);

}  // namespace viadur::ed
