// The typed functions behind the exports of the fiscal-printer library (fiskal/win), shared by
// its modules.  The library is built three times from these sources; the builds differ only in
// the printer-family symbol that their symbol module defines (symbtwrx.cpp, symbdf30.cpp,
// symbfp60.cpp), and each build keeps its own port parameters.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "xb/function.h"
#include "xb/value.h"

namespace fiskal::win {

// ---- build symbol, port parameters, driver mode (fiskwind.cpp) --------------------------------
// The build's printer-family symbol: "" (fiscal_twrx), "DF301" (Posnet family, fiscal_df30) or
// "FP600" (Elzab family, fiscal_fp60).  Defined by the build's symbol module.
const std::string& family_symbol();
inline bool posnet_family() {
    return family_symbol() == "DF301";
}
inline bool elzab_family() {
    return family_symbol() == "FP600";
}

// The port parameters: port number, speed, time-out, mode (numbers; 1, 9600, 5, 1 at load).
using PortParameters = std::array<xb::Value, 4>;
const PortParameters& port_parameters();
// DF_PARPORT: every element of the array that is a number replaces the stored one; returns
// the values stored before.
PortParameters set_port_parameters(const xb::Value& array);
// WD_DRFIS: the driver mode is on while the mode (element 4) is greater than 1.
bool driver_mode();

// The sales program's text variable (p_przds, p_zkld, ...): "" when it has none.
std::string text_var(const char* name);
// E_ROUND of the suite: v rounded to `decimals` places.
double e_round(double v, int decimals);

// The suite tables of a list that the sales program has not opened, opened shared through the
// table-set opener for the time of an operation and closed again (only those); ok() is false
// when one could not be opened (the opener has said why), and then none stays open.
class OperationTables {
  public:
    explicit OperationTables(std::initializer_list<const char*> tables);
    ~OperationTables();
    OperationTables(const OperationTables&) = delete;
    OperationTables& operator=(const OperationTables&) = delete;
    bool ok() const { return ok_; }

  private:
    void close();
    std::vector<std::string> opened_;
    bool ok_ = true;
};

// ---- device models (fiskwind_urz.cpp) -----------------------------------------------------------
enum class DeviceType { Other, PS2000, Entry, SYS600, Sharp, Datecs, Posnet, Novitus };
// The type tests K_PS2000 ... K_NOVITUS, tried in that order (exact comparison of the code).
DeviceType device_type(const xb::Value& code);
// The error file a device's communication program leaves (GETERRNAME) and the library's error
// log for it (GETZOVERR): "" when the device code has none.
struct DeviceFiles {
    std::string error_file;
    std::string error_log;
};
DeviceFiles device_files(const xb::Value& code);

// ---- error texts and error log (fiskwind_err.cpp) ---------------------------------------------
// The library's error of a run not started because another station held the program folder and
// the clerk gave up waiting (Esc); above the devices' own codes, as every library error.
inline constexpr int kFolderInUse = 1008;
// WDERROPIS: the text of a library error code ("Inny Błąd" outside 1000..1008).
std::string library_error_text(const xb::Value& code);
bool is_library_error(const xb::Value& code);
// DOSERROPIS: the text of a file-error code of the runtime.
std::string file_error_text(const xb::Value& code);
// WDERRTXT: "#code:text;details".
std::string error_line(const xb::Value& code, const xb::Value& details);
// WD_ERR2PLIK: appends a text (or the first line of a file) to an error log, with the dated
// header when asked; the appended text goes to the family's error parser.  False after an
// error that was shown.
bool append_to_log(const std::string& text_or_file, const std::string& log, bool from_file,
                   bool dated, const std::string& device_code);
// The first line of an error file left by an earlier run, to the error log with the dated header
// and marked as an earlier run's; not handed to the error parser.  False after an error that
// was shown.
bool append_earlier_error(const std::string& error_file, const std::string& log);
// WDERRZAPIS: records an error in the family's driver error array and in the error log.
bool record_error(const xb::Value& code, const xb::Value& details, const std::string& device_code);

// ---- error, character-set and footer dispatch (fisk2004.cpp) ---------------------------------
// WD_PISZERR and WD_ERRWPR: to the collector library for a collector code, else to the
// family's driver library; -3 when the build has no family.
xb::Value family_parse_error(const xb::Value& text, const xb::Value& device_code);
xb::Value family_record_error(const xb::Value& code, const xb::Value& text,
                              const xb::Value& details, const xb::Value& device_code);

// ---- the runner (fiskwind_run.cpp) ------------------------------------------------------------
// GETPROGNAME: the file name of the communication program of a device code.
std::string program_name(const std::string& device_code, const xb::Value& nprogram);
// WD_GETPROG: the command line of a command code for the family's program.
std::string command_line(const xb::Value& command);
// BYL_ERROR: whether the last run of a device left an error (the error file at `path`).
bool run_left_error(const xb::Value& device_code, const std::string& path);

}  // namespace fiskal::win

// Exports of this library that its modules call as well (with the caller's conventions).
extern "C" {
xb::Value WD_FOOTLINE(xb::Args&);
xb::Value WD_CHAR(xb::Args&);
xb::Value MAX_PLU(xb::Args&);
xb::Value STAWKA_FIS(xb::Args&);
xb::Value CHANGELAT(xb::Args&);
xb::Value FDERROR(xb::Args&);
}
