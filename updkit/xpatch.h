// The updater's utilities: INI and text files, file and directory utilities with the file copy,
// memory-file variables, number and text conversions, and the rule of which paths update-script
// lines may reach.
//
//     std::string dir = patch::CZYTZMSR("ZOV_PATH", "[Default]", "TARVEL");  // "" when missing
//     int rc = patch::COPYFILE(src + "PLACE.EXE", dst + "PLACE.EXE", true);  // 0: copied
//     patch::WRITE_MEM(dst + "wersja.xpf", "inst_nr", "12");                 // a number 12
//
// The C++ functions serve the update engine, which builds its own paths.  Update-script lines
// reach the same functions by name after register_updater_library() (clipgenp.h); there every
// path a script gives must lie inside the trees set with set_script_trees: a path that writes,
// inside the target tree; a path that is only read, inside the target or the source tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xb/function.h"
#include "xb/value.h"

namespace patch {

// ---- where update-script lines may reach --------------------------------------------------------
// The target tree (the suite's installation) and the source tree (the release being installed);
// DOS-style or host paths.  Until they are set, script lines reach no file at all.
void set_script_trees(std::string_view target, std::string_view source = {});
enum class Reach { Read, Write };
// True when a path given by a script line lies inside the trees for that reach (after "..",
// symbolic links and the drive mapping are resolved), also with default_ext added the way the
// runtime adds it to a table or index name without an extension.  Otherwise raises the runtime
// error "path outside the update's directories" naming the function and the path, and returns
// false when the error system substitutes a value.  A value that is not a text, or a blank
// text, is left to the function's own argument checks (true).
bool script_may_reach(const xb::Value& path, Reach reach, const char* fn,
                      std::string_view default_ext = {});
// True when path lies strictly inside the directory root, both resolved as the runtime opens
// them (drive mapping, case, "..", symbolic links); raises nothing.
bool path_within(std::string_view path, std::string_view root);
// Lets script lines write inside one more directory while it lives: the update engine's work
// directories beside the tables it converts, which may lie in the source tree.
class ScriptWriteGrant {
public:
    explicit ScriptWriteGrant(std::string_view dir);
    ~ScriptWriteGrant();
    ScriptWriteGrant(const ScriptWriteGrant&) = delete;
    ScriptWriteGrant& operator=(const ScriptWriteGrant&) = delete;

private:
    std::string dir_;
};

// ---- INI and text files -------------------------------------------------------------------------
inline constexpr size_t kMaxFileLines = 4096;  // lines per file (blank lines dropped first)
inline constexpr size_t kReadBlock = 4096;     // bytes read at a time
// A line longer than this is returned in pieces of about this length.
inline constexpr size_t kLongestLine = 1 << 20;

// The directory of the suite's INI files, "C:\HALVORN".
std::string _KAT_INI();
// The value of key klucz in section sekcja of INI file plik (path and extension dropped; the file
// is read from _KAT_INI() with the extension ".INI"); "" when the file, section or key is missing.
std::string CZYTZMSR(std::string_view klucz, std::string_view sekcja = "[Default]",
                     std::string_view plik = "FIRMA");
// Finds key parametr in section sekcja of lines already read; stores the text after the line's
// last "=" into wartosc and returns true, or returns false and leaves wartosc alone.
bool XCZYTPARAM(const std::vector<std::string>& linie, std::string_view sekcja,
                std::string_view parametr, std::string& wartosc);
// The next line of a file.  we and bufor carry the reader's state between calls; a caller starts
// with kNotOpened and "".  Lines end with LF or CR LF (neither is returned); a lone CR is part of
// the line.
inline constexpr double kNotOpened = -999, kAtEnd = -998, kNoFile = -666;
std::string READ_LINE(double& we, std::string& bufor, std::string_view nazwa);
// The lines of a text file (blank ones only when czy_puste); empty after a message when the
// file cannot be read or has more than kMaxFileLines lines.
std::vector<std::string> FILE2ARRAY(std::string_view nazwa, bool czy_puste = false);
// Writes the lines, each followed by CR LF (a line that begins with CR LF as it stands); true
// when all were written.  The file is replaced only when every line was written.
bool ARRAY2FILE(std::string_view nazwa, const std::vector<std::string>& linie);

// ---- files and directories ----------------------------------------------------------------------
// Copies coldfile to cnewfile in blocks of 16384 bytes, with the progress window when progres.
// 0 copied; 2 no source file; 255 short write; 256 an empty name (after a message); otherwise
// the operating-system error code.  The target is replaced only by a complete copy.
int COPYFILE(std::string_view coldfile, std::string_view cnewfile, bool progres);
// The system's error number (errno) when the last COPYFILE or ARRAY2FILE failed because its
// new file could not be made or written (a full disk, a file-size limit); 0 otherwise.
int copy_write_error();
// The system's error number of whatever step of the last COPYFILE or ARRAY2FILE failed (its
// source missing or unreadable, its new file not made, written or put in place: ENOENT for a
// missing target directory, EISDIR for a directory as target); 0 after one that succeeded or
// whose arguments were blank.
int copy_error();
// The new file that COPYFILE and ARRAY2FILE write beside their target before it takes the
// target's name: kCopyPrefix + "<pid>_<n>" + kCopySuffix, a name of the updater's own.
inline constexpr std::string_view kCopyPrefix = ".~aktual", kCopySuffix = ".kop";
// The current directory without drive and leading "\" ("" at the root); with full the drive
// letter, ":\" and that path.
std::string DIRNAME(bool full = false);
// The current drive letter.
std::string DISKNAME();
bool ISDIR(std::string_view katalog);
// True when a listing of _path (trimmed, with "\" added) with hidden, system and directory
// entries is not empty.
bool N_ISDIR(std::string_view path);
// Sets attributes from bits: 0 clears R, H and S; 1 R, 2 H, 4 S, 32 clears A.  Returns 0.
int E_SETFATTR(std::string_view plik, double n_attr);
// The attribute text E_SETFATTR hands to the runtime ("-R-H-S", "RHS-A", "").
std::string attribute_text(double n_attr);
// Sets a file's date and time from "YYYYMMDD" and "HH:MM:SS" (local time); false when the file
// does not exist or the date or time is not valid.
bool E_SETFDATI(std::string_view plik, std::string_view data, std::string_view czas);

// ---- memory-file variables ----------------------------------------------------------------------
// The value of the expression zmienna over the variables of memory file plik; "" when the file
// does not exist.  No other variable is touched.
xb::Value READ_MEM(std::string_view plik, std::string_view zmienna);
// Sets variable zmienna of memory file plik to wartosc (a text converted to the variable's type
// in the file) and writes the file back with all its other variables.  With a mask, the
// variable is written only when its name matches the mask.  Nothing happens when the file does
// not exist.
void WRITE_MEM(std::string_view plik, std::string_view zmienna, const xb::Value& wartosc,
               std::string_view szablon = {});

// ---- number and text conversions ----------------------------------------------------------------
double CTON(std::string_view ciag, double system);
std::string NTOC(double liczba, double system, std::optional<double> ile_znakow = {});
std::string N2BIN(const xb::Value& liczba, double wlk);
double BIN2N(std::string_view ciag);
std::vector<double> DZIES2TAB(double n_dec, double n_sys);
std::string BIC_I2UL(double n);
xb::Value E_INT(const xb::Value& n);
int32_t STOD(const xb::Value& c_data);  // a day number, 0 for the empty date
bool POR_STR(std::string_view ciag1, std::string_view ciag2, std::string_view operacja);
size_t ASCAN_EXACT(const xb::Value& tablica, const xb::Value& co, long long nstart = 1,
                   long long nile = -1);
size_t _ASCAN(const xb::Value& tablica, const xb::Value& blok);
double ZOV_RAND(double n_max);

// ---- registration -------------------------------------------------------------------------------
// Registers the functions of this module by name (register_updater_library calls it).
void register_xpatch_functions();

// ---- the registered forms -----------------------------------------------------------------------
// Paths that these take from script lines are checked with script_may_reach first.
xb::Value _KAT_INI(xb::Args& a);
xb::Value CZYTZMSR(xb::Args& a);
xb::Value XCZYTPARAM(xb::Args& a);
xb::Value READ_LINE(xb::Args& a);
xb::Value FILE2ARRAY(xb::Args& a);
xb::Value ARRAY2FILE(xb::Args& a);
xb::Value COPYFILE(xb::Args& a);
xb::Value DIRNAME(xb::Args& a);
xb::Value DISKNAME(xb::Args& a);
xb::Value ISDIR(xb::Args& a);
xb::Value N_ISDIR(xb::Args& a);
xb::Value E_SETFATTR(xb::Args& a);
xb::Value E_SETFDATI(xb::Args& a);
xb::Value READ_MEM(xb::Args& a);
xb::Value WRITE_MEM(xb::Args& a);
xb::Value CTON(xb::Args& a);
xb::Value NTOC(xb::Args& a);
xb::Value N2BIN(xb::Args& a);
xb::Value BIN2N(xb::Args& a);
xb::Value DZIES2TAB(xb::Args& a);
xb::Value BIC_I2UL(xb::Args& a);
xb::Value E_INT(xb::Args& a);
xb::Value STOD(xb::Args& a);
xb::Value POR_STR(xb::Args& a);
xb::Value ASCAN_EXACT(xb::Args& a);
xb::Value _ASCAN(xb::Args& a);
xb::Value ZOV_RAND(xb::Args& a);

}  // namespace patch
