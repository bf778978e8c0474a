// The common library's record browses: a browse kept to the records whose key begins with a
// prefix (NA_GORE, NA_DOL, DO_REKORDU), the services a browse's own key loop uses (DBSTABILIZE,
// IFDELFRESH, OBS_OBIEKT, SZUK_LIN, DAJ_WZORZEC), and the table browse E_DBEDIT that calls a
// key function by name.
//
//     auto b = std::make_shared<xb::con::TBrowse>(3, 2, 13, 77);
//     b->go_top_block = [&] { suite::scope_top(klucz); };
//     b->go_bottom_block = [&] { suite::scope_bottom(klucz); };
//     b->skip = [&](long n) { return suite::scope_skip(n, klucz); };
//     for (;;) {
//         suite::stabilize(*b);
//         if (suite::refresh_if_gone(*b)) continue;
//         int k = xb::con::inkey(0);
//         if (suite::browse_move(k, *b)) continue;
//         ...                                  // the caller's own keys
//     }
//
// A prefix is compared with the key of the controlling order of the selected table, as many
// bytes as it has (cut to the key's length); "" means every record of the order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xb/con/browse.h"
#include "xb/value.h"

namespace suite {

// NA_GORE: the first record whose key begins with the prefix (the end of the table when none).
void scope_top(std::string_view prefix);
// NA_DOL: the last such record (the end of the table when none).
void scope_bottom(std::string_view prefix);
// DO_REKORDU: moves by n records within the prefix and returns how many it moved (negative
// backwards).  It never leaves the prefix: at its last (first) record a move forward
// (backward) moves nothing.  From the end of the table a move backward starts at the last
// record of the prefix.
long scope_skip(long n, std::string_view prefix);
// Whether the selected table stands on a record whose key begins with the prefix.
bool in_scope(std::string_view prefix);

// DBSTABILIZE: draws what is out of date; true once the browse is up to date.
bool stabilize(xb::con::TBrowse& b);
// IFDELFRESH: when the current record is no longer one the browse may show (deleted while
// deleted records are hidden), moves to the next record it may show (or the one before, or
// the top) and marks every row for redrawing; true when it did.
bool refresh_if_gone(xb::con::TBrowse& b);
// OBS_OBIEKT: the list's own movement for a key (Up, Down, PgUp, PgDn, Ctrl+PgUp, Ctrl+PgDn,
// Ctrl+Home); true when it used the key.
bool browse_move(int key, xb::con::TBrowse& b);
// SZUK_LIN: asks for a text and looks for the next record (after the current one, round to it
// again) of which the value of some column contains it, without regard to letter case, among
// the records whose key begins with the prefix.  Found: the table stands on it.  Not found: a
// message and the table stands where it stood.  False when the user gave up (Esc or an empty
// text): nothing to redraw.
bool search_columns(const std::vector<xb::Value>& blocks, std::string_view prefix);
// DAJ_WZORZEC: shows the search text after its caption on the row above the status line.
void show_pattern(std::string_view text, std::string_view caption);

// E_DBEDIT: the table browse of the selected table (in its order and filter) that calls a key
// function by name with (mode, column): mode 0 at rest (no key waiting), 1 the first, 2 the
// last record was hit, 4 a key the browse does not handle itself; answers 0 end, 2 read and
// draw the rows again, any other number go on (the rows are drawn again as well when the
// function moved the record).  The browse moves with the arrows, PgUp/PgDn, Ctrl+PgUp/PgDn,
// Home/End; every other key goes to the key function (mode 4), also Enter and Ctrl+W (the key
// code Ctrl+End shares, never a pan here) and a key bound with SET KEY after its block ran.
// The key function's answer alone ends the browse.  Without a key function Enter, Ctrl+W and
// Esc end it.  Columns are expressions (texts) or blocks, formatted by their
// pictures with E_TRANSFOR, so "!" upper-cases Polish letters; a separator given as an array
// holds one per column.
struct TableBrowse {
    int top = 0, left = 0, bottom = 0, right = 0;
    std::vector<xb::Value> columns;
    std::string key_function;
    std::vector<std::string> pictures, headings;
    std::vector<std::string> head_seps{"\xC4\xC2\xC4"}, col_seps{" \xB3 "}, foot_seps;
};
void table_browse(const TableBrowse& t);

}  // namespace suite
