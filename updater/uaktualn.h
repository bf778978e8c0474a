// The update engine: the update script's stored form and reader, the section driver, and the
// sections it runs: the version section, the copy sections, the database conversion with the
// index orders of a converted table, the end section, and the time stamp of an update.
//
//     patch::ScriptSandbox sandbox(dst, src);        // the trees script lines may reach
//     int we = xb::f_open("update.dat", xb::FO_READ);
//     bool stamped = false;
//     bool ok = patch::UAKTUALNIENIE(we, src, dst, 1,   // 1: the stored (scrambled) form
//                                    {}, [&] { stamped = patch::ZNACZ_CZAS(dst); });
//
// The script is code that comes with the update.  Its expressions run in the updater's own
// evaluation (the updater's library, the engine's public functions and the runtime's); every
// path a line names and every company directory is checked against the update's trees before
// anything is opened, copied or written, and a refusal names the line.  An error raised while a
// line's expression is compiled or run is caught, shown with the line's number and text, and
// makes the section fail; it never ends the program.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xb/function.h"
#include "xb/value.h"

namespace patch {

// ---- the script ---------------------------------------------------------------------------------
inline constexpr size_t kScriptBlock = 4096;  // bytes read (and scrambled) at a time

// A significant line: the text left after its comment is cut off and its blanks trimmed, and its
// number in the file (from 1; 0 for a line that came from elsewhere, e.g. a call by name).
struct ScriptLine {
    std::string text;
    int number = 0;
};
using ScriptLines = std::vector<ScriptLine>;

// Reads the significant lines of a script file through an open handle, block by block (mode 1
// unscrambles each block with method 2, mode 2 reads plain text).  A line ends with LF (a CR
// before it belongs to the end); a lone CR is part of the line.  The last line needs no end.
class ScriptReader {
public:
    ScriptReader(int handle, int mode) : handle_(handle), mode_(mode) {}
    // The next significant line; nullopt at the end of the script or when a read failed.
    std::optional<ScriptLine> next();
    // A read of the file failed (the script was not read to its end).
    bool failed() const { return failed_; }

private:
    bool fill();
    int handle_, mode_;
    std::string bufor_;
    size_t pos_ = 0;
    int line_ = 0;
    bool at_end_ = false, failed_ = false;
};

// A script read whole before any of it runs: its sections in file order (lines before the
// first header belong to none and are dropped), or why it cannot run.
struct ScriptSection {
    int code = 0;  // 1 [wer], 2 [copy], 3 [dbase], 4 [koniec], 5 [copy_in_src], 6 [copy_in_dst]
    ScriptLines lines;
};
struct ScriptText {
    std::vector<ScriptSection> sections;
    // Empty, or why the script is damaged: its bytes are not text lines (a control character
    // other than TAB, CR, LF and FF, or an end-of-file mark before the end), its sum line does
    // not match, or it has no section header.
    std::string damage;
    bool summed = false;  // it carried a sum line that matched
};
// Reads the bytes of a script file (mode 1 the stored form, 2 plain text) into its sections.
ScriptText read_script_text(std::string_view bytes, int mode);

// "-koduj": writes the stored form of the plain script plik1 into plik2 (stored_update_script:
// the text and its sum line), or, when plik1 is a stored script (stored_script_text: its sum
// line matches), its plain text without the sum line, so that the option applied twice gives
// the script back.  False after a console line when plik1 is missing or unreadable, is a
// damaged stored script (its decoded text ends in a sum line that does not match; nothing is
// written then), plik2 cannot be created or takes fewer bytes than given ("Brak miejsca na
// dysku").  akcja is not looked at.
bool KOD_DEKOD(std::string_view akcja, std::string_view plik1, std::string_view plik2);

// Runs the whole script read through handle we (run mode co: 1 stored form, 2 plain) with the
// source and target directories; returns the running result.  Sets up the script's sandbox for
// the two directories when none is active.  The script is read whole first: a read error or a
// damaged script (read_script_text) shows a message naming the file (nazwa; "update.dat" or
// "update.ini" by the mode when empty), runs nothing and gives false.  Before the script, the
// replacements of tables a stopped updater left unfinished in the two trees are completed or
// undone and its work folders removed (engine::recover_tree), and so are the temporary files
// whose writer is gone (a stamp's, a memory file's, a copied file's, in either tree).
// work_done, when given, is called once the script's work is over, whatever its result: after
// its last section other than an end section ("[koniec]"), or after the section that failed
// (the later ones other than end sections do not run), before the end sections show the
// closing messages and before the message that the installation is at the script's version
// already (MAIN writes the time stamp there).  It is not called for a script that does not run
// (a read error, a damaged script, an unsettled replacement).
bool UAKTUALNIENIE(int we, std::string src_path, std::string dst_path, int co,
                   std::string_view nazwa = {}, const std::function<void()>& work_done = {});

// ---- the sections ---------------------------------------------------------------------------------
// Every directory given to a section ends with "\".
bool USTAL_WERSJE(const ScriptLines& dane, const std::string& dst_path);
// Gives wartosc to the script variable u_zm0 .. u_zm9, u_zmA .. u_zmF that zmienna names
// (trimmed, any letter case); false, assigning nothing, for any other name.
bool DOPUBLICA(std::string_view zmienna, const xb::Value& wartosc);
bool KOPIUJ_PLIKI(const ScriptLines& dane, const std::string& src_path,
                  const std::string& dst_path);
void KOMUNIKAT(const ScriptLines& dane, bool czy_ok);
bool PRZETW_BAZY(const ScriptLines& dane, const std::string& src_path,
                 const std::string& dst_path);

// A compiled code block of a script line.
struct ScriptCode {
    xb::Value block;
    ScriptLine where;
};
using CodeList = std::vector<ScriptCode>;

// Runs the blocks in order; the value of the last one, true for an empty list.
xb::Value PRZETWARZAC(const CodeList& lista);

// One conversion block of a "[dbase]" section, as its key lines filled it.
struct ConversionBlock {
    struct Table {
        std::string file, alias;
        bool in_company = false;  // target tables only: taken from the company directory
        ScriptLine where;
    };
    struct Index {
        std::string alias, file, key;
        ScriptLine where;
    };
    struct FinalCopy {
        std::string source, target;
        ScriptCode condition;
    };
    std::vector<Table> baza_src, baza_dst;
    std::vector<Index> indexy;
    std::optional<ScriptCode> war_we;
    CodeList base_blok, rek_pocz, rek_war, rek_blok, rek_przetw, rek_mov, rek_kon;
    std::vector<FinalCopy> kon_copy;
    bool czy_przeds = false;
    ScriptLine end;  // the "-" line that ran the block
};

// The section's reader with another runner of its blocks in place of AKTUALIZUJ_BAZY (the
// section stops when the runner returns false).
bool PRZETW_BAZY(const ScriptLines& dane, const std::function<bool(ConversionBlock&)>& runner);

// Carries out one conversion block; true when it was done or found nothing to convert.
bool AKTUALIZUJ_BAZY(ConversionBlock& blok, const std::string& src_path,
                     const std::string& dst_path);

// Opens the index files of each table again that has two or more of them in the list, in list
// order (each element {table alias, index file, key expression}).
void OPEN_INDEKS(const std::vector<ConversionBlock::Index>& indexy);

// ---- closing ---------------------------------------------------------------------------------------
// Writes the time stamp "exe\z_n_a_c_z.nik" of the target with the clock's date and time (or
// the one given); true, or false after a message.
bool ZNACZ_CZAS(std::string_view kat_docel);
bool ZNACZ_CZAS(std::string_view kat_docel, const std::tm& czas);
// The clock of the time stamp (local time by default); an empty function restores it.
void set_update_clock(std::function<std::tm()> clock);

// ---- the sandbox -----------------------------------------------------------------------------------
// For its lifetime: the trees script lines may reach (the kit's set_script_trees) are the
// target and the source directory, the runtime asks the kit's rule about every file name its
// functions called by name receive (xb::set_path_policy), and the engine checks the paths of
// script lines against the same trees.  Nested sandboxes are not made: UAKTUALNIENIE keeps one
// that is active.
class ScriptSandbox {
public:
    ScriptSandbox(std::string_view target, std::string_view source);
    ~ScriptSandbox();
    ScriptSandbox(const ScriptSandbox&) = delete;
    ScriptSandbox& operator=(const ScriptSandbox&) = delete;
    static bool active();
};

// The messages the engine showed during this process's update runs, one text per window (its
// lines joined by " | "), oldest first; cleared by clear_update_messages().
const std::vector<std::string>& update_messages();
void clear_update_messages();

// Registers the engine's public functions by name (the updater at its start, after the kit's
// library): MAIN, USTAL_SRC, USTAL_DST, UAKTUALNIENIE, DOPUBLICA, ZNACZ_CZAS, PRZETW_BAZY,
// PRZETWARZAC, AKTUALIZUJ_BAZY, OPEN_INDEKS.
void register_update_engine();

}  // namespace patch
