// The demo installation: a small, realistic company that viadur opens when it is not pointed at
// an installation of its own, and that the tests and benchmarks build their fixtures from.
//
// Layout of an installation folder:
//
//     <dir>/               _path_inst: companies, taxpayers, form definitions, KEDU periods,
//                          personnel-data definitions, the menu (MENU/VIADUR.MNU), the KEDU
//                          templates of the XML declarations (XML/<form>.XML)
//     <dir>/FIRMA01/       _path_firma, _path_plac, _path_kadr: employees, branches, payroll
//                          archive, absences, dictionary, the payroll's "closed" memory file
//     <dir>/SPECJALNE/     _path_spec: the suite's special files
//
// Texts are stored in the suite's Polish coding (Mazovia), and every table's header names it
// (code-page mark 0x69).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "xb/value.h"
#include "xcompany/identifiers.h"

namespace suite {

struct DemoOptions {
    // Employees of the company: the hand-made dozen when 12 or fewer, generated ones beyond.
    int employees = 12;
    // The day the demo is made for: the last closed payroll month is the month before it.
    int32_t today = 0;  // 0: the system date
    // The folder of the insurer's KEDU schema (kedu_5_6.xsd), copied into the installation's
    // XML folder as a clerk places it there; empty: $XB_SHARED_DIR/kedu when that variable is
    // set.  Without the file the demo has no schema (the declarations are not checked).
    std::string kedu_schema_dir;
};

// Creates the installation in dir (made when missing).  The demo is written only into a folder
// that does not exist or is empty, or into the program's own demo folder (user_demo_dir) when
// that is empty or holds a demo made before (DEMO.VER): any other folder (an installation, a
// folder with tables or other files, a plain file, "/") is refused with Error(Create) naming it,
// before anything is written.  Raises xb::Error too when a file cannot be written.
void create_demo_installation(const std::string& dir, const DemoOptions& opt = {});

// The program's own per-user demo folder: $XDG_DATA_HOME/viadur/demo, by default
// ~/.local/share/viadur/demo (./.local/share/viadur/demo without HOME).
std::string user_demo_dir();

// What a part of the demo gets to write its own tables with.  Each module that brings demo data
// for its Parts (form definitions, absences, periods, ...) registers one DemoPart; they run in
// the order of their `order` numbers after the company, employees and archive are written.
struct DemoContext {
    std::string inst;   // the installation folder, with a trailing "/"
    std::string firma;  // the company's folder, with a trailing "/"
    int32_t today;      // the day the demo is made for
    int32_t closed;     // the last day of the last closed payroll month
    int employees;      // employee numbers are 1 .. employees (as STR(n,5))
    // Creates (or replaces) a catalogue table in its directory and appends the rows; each row
    // maps field names to values.
    void write(const std::string& table,
               const std::vector<std::map<std::string, xb::Value>>& rows) const;
    // Appends rows to a table written before.
    void append(const std::string& table,
                const std::vector<std::map<std::string, xb::Value>>& rows) const;
    // Rows whose key field matches a record already written fill that record's empty fields
    // (what it holds stays); the others are appended.
    void merge(const std::string& table, const std::string& key,
               const std::vector<std::map<std::string, xb::Value>>& rows) const;
    // A text written in the program's "a`" form, in the data's coding.
    static xb::Value pl(const std::string& text);
    static xb::Value day(int y, int m, int d);
    // A KEDU_OKR row: the code (character 28 and `code`), the name ("a`" form) and the bounds.
    static std::map<std::string, xb::Value> period(char code, const std::string& name, int rok_p,
                                                   int mies_p, int rok_k, int mies_k);
};
struct DemoPart {
    DemoPart(int order, void (*write)(const DemoContext&));
};

// True when dir holds an installation (its companies table).
bool is_installation(const std::string& dir);

// The demo's content grows with the program: a demo installation records the version of the
// generator that made it (DEMO.VER), and one made by an older generator is made again.
// Raise kDemoVersion whenever the demo's tables change.
inline constexpr int kDemoVersion = 22;
bool demo_is_current(const std::string& dir);

// Declares the suite's directory variables (_path_inst, _path_firma, _path_plac, _path_kadr,
// _path_spec) as publics for the installation in dir.
void set_installation_paths(const std::string& dir);

// A PESEL with a valid check digit (the checks are in xcompany/identifiers.h).
std::string pesel_for(int year, int month, int day, int serial, bool female);

}  // namespace suite
