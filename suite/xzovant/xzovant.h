// The stand-in of the suite's common library: what the programs call in it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "xb/codepage.h"

namespace suite {

struct TableDef;

// The file of a catalogue table: its directory variable's value, its name and ".DBF".
std::string table_path(const TableDef& t);
// Whether a catalogue table is there to be opened.  A replacement of its files that an update
// left unfinished is settled first, as an open settles it: a table whose name is missing
// because the update stopped between its moves is put back (or the replacement finished), and
// one an updater is replacing now counts as there (its open is refused as in use).  A journal
// that cannot be settled raises the open's error ("update interrupted", a foreign journal).
bool table_exists(const TableDef& t);
// Opens one catalogue table in a new area under its alias with its orders (order 1 set);
// false, with a message, when it cannot.  The program's own tables are created when missing.
bool open_table(const TableDef& t, bool shared);
// _OPEN_SET and _CLOSE_SET.
bool open_set(std::string_view list, std::string_view modes);
void close_set(std::string_view list);

// The code page of a numbered Polish coding (1 Mazovia, 2 CP852, 3 ISO 8859-2, 4 Windows-1250).
xb::cp::CodePage coding(int number);
// The number of the data's coding (the public p_pol; 1 when it is not set).
int data_coding_number();
// The base name unique to this process among the live processes of every station that shares
// the installation: "V" and seven digits, claimed in the installation's name register at the
// first call and the same for the rest of the run (NAZWA_PROCESU); a process that turns to
// another installation claims a name in that one's register at its next call.  Raises an
// xb::Error when no name can be claimed (see claim_process_name).
std::string process_name();
// Claims this process's name now: false, with the reason in *why (the register named), when no
// name can be claimed (a register that can be neither written nor read, a file system without
// locks); a program says so at its start and does not start, rather than share a name.
bool claim_process_name(std::string* why = nullptr);
// Whether another live process holds the process name `name` ("V" and seven digits) in the
// installation's register now: the claim's own lock test on the name's byte, the byte not taken.
// True also when the register cannot be read or locked (nothing is removed on a doubt); false
// for a register that is not there, for this process's own name, and for any other text.  The
// sweeps of the files made under process names leave the files of such a name whatever their
// own locks say (a work table is made first and opened with its lock only after).
bool process_name_held(std::string_view name);
// Tests: the number a claim starts from instead of the process id (an empty function: the
// process id again).  The claim held is given up; the next process_name() claims anew.
void set_process_number_source(std::function<long()> source);
// The extension of memory files, with its dot.
std::string memory_extension();
// The suite's journal that RAPORT appends to: DZIENNIK.TXT in the installation directory
// (`_path_inst`; the current directory when it is not set), a DOS-style path.
std::string journal_path();

// A file as messages name it: its name within the installation (_path_inst), or its own name
// when it lies elsewhere, and its folder.  Messages give the name first and the folder note
// last, so that the message window's cut of long lines never hides the name.
struct FileInMessage {
    std::string name;    // "FIRMA01/MAIN.DBF"
    std::string folder;  // "/home/jan/.local/share/viadur/demo/" ("" for a bare name)
    std::string folder_note() const;  // " (folder)", or "" without a folder
};
FileInMessage file_in_message(std::string_view path);

}  // namespace suite
