// The table and screen wrappers that update-script lines call by name: open, locate, index,
// close, replace, zap, pack, order and index lists, filter, say, print and clear, and a copy of a
// record through an array of {field name, value} rows.
//
//     patch::DBOPEN(dst + "PRZEDS", "PRZEDS");              // exclusive, in a new area
//     xb::Value kopia = patch::READ_REKORD();               // {{"PRZEDS", "01"}, ...}
//     patch::WRITE_REKORD(kopia);                          // fields matched by name
//
// They report nothing themselves: a table that cannot be opened, a field that does not exist, a
// condition that is no valid expression raise the runtime's error.
#pragma once

#include <string>
#include <string_view>

#include "xb/function.h"
#include "xb/value.h"

namespace patch {

// Opens table _file exclusively in a new work area (alias _alias, or the file's name when
// empty) and leaves it selected; a table another program holds raises the runtime's error.
bool DBOPEN(std::string_view file, std::string_view alias = {});
// Finds the first record of the area of alias (a name or number) meeting the condition text;
// the area selected before is selected again, the found record stays current in alias's area.
bool DBLOCATE(const xb::Value& alias, std::string_view warunek);
// Creates index file `file` for the current table with the key expression klucz.
bool DBINDEX(std::string_view file, std::string_view klucz);
// Closes the work area of alias (a name or number); the selection stays.
void DBCLOSE(const xb::Value& alias);
// Stores co into the field named gdzie of the current record.
void _DB_REPL(const xb::Value& co, std::string_view gdzie);
void _SAY(int y, int x, const xb::Value& text);
void _DB_ZAP();
void _DB_PACK();
void _CLR_SCR();
void _PRINT(const xb::Value& text);
void _SET_ORDER(int numer);
// Closes the index files of the current area and opens index file ciag in their place.
void _SET_INDEX(std::string_view ciag);
// Adds index file `file` to the order list of the current area (ORDLISTADD when the runtime has
// it).  Where orders are kept only in memory, the order that DBINDEX made from the file (named
// by its base name) becomes the controlling one when none is, and a file no order was made from
// raises "index file cannot be opened".
void add_index_file(std::string_view file);
// Filters the current area by the condition text; a blank text clears the filter.
void SETFILTER(std::string_view ciag);
// The current record as {{field name, value}, ...} in field order.
xb::Value READ_REKORD();
// Writes the rows whose field exists in the current table and whose value has the field's type
// (a text also into a memo field); other rows are skipped.  true.
bool WRITE_REKORD(const xb::Value& tab_copy);

// Registers the wrappers and _P by name (register_updater_library calls it).
void register_rekord_functions();

// ---- the registered forms -----------------------------------------------------------------------
xb::Value DBOPEN(xb::Args& a);
xb::Value DBLOCATE(xb::Args& a);
xb::Value DBINDEX(xb::Args& a);
xb::Value DBCLOSE(xb::Args& a);
xb::Value _P(xb::Args& a);  // the text unchanged: the updater shows its texts as stored
xb::Value _DB_REPL(xb::Args& a);
xb::Value _SAY(xb::Args& a);
xb::Value _DB_ZAP(xb::Args& a);
xb::Value _DB_PACK(xb::Args& a);
xb::Value _CLR_SCR(xb::Args& a);
xb::Value _PRINT(xb::Args& a);
xb::Value _SET_ORDER(xb::Args& a);
xb::Value _SET_INDEX(xb::Args& a);
xb::Value SETFILTER(xb::Args& a);
xb::Value READ_REKORD(xb::Args& a);
xb::Value WRITE_REKORD(xb::Args& a);

}  // namespace patch
