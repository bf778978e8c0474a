// The value, text, output and disk helpers that the PPK file run and the NFZ contribution file
// share: WARTOSC, DAJ_KADROWA, FORMAT_LICZBY, NR_NFZ_GUS, NIP_SZABLON, SZUK_ZAM (values and
// texts of the current employee) and DOPISZ_POZYCJE, TEST_DISK, ZOBACZ (the output file and
// its drive).  One module serves both runs; each is also registered under its name.
//
//     double skladka = viadur::wartosc("90  01", m_arch);   // may raise ExportBreak
//     std::string nip = viadur::nip_szablon("5251234567");  // "525-123-45-67"
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xb/durable.h"
#include "xb/error.h"
#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// The break an export's value helper raises when its form field has no payroll item linked: the
// run's walk ends (its caller catches it), the message and the run report name the field.
class ExportBreak : public xb::Error {
public:
    explicit ExportBreak(std::string what) : xb::Error(xb::ErrCode::Arg, std::move(what), "WARTOSC") {}
};

// WARTOSC: the archived value, for the archive month, of the payroll item linked to the form
// field id; 0 when the employee has no archive row for it, or (after a message) when the id is
// not in KEDUDANE or its row is linked to a table field.  An id whose row has no payroll item:
// message, run-report line and ExportBreak.
double wartosc(const std::string& koddanej, const xb::Value& miesarch);
// DAJ_KADROWA: the personnel value linked to the id ("" without a link).
xb::Value daj_kadrowa(const std::string& koddanej);
// NIP_SZABLON: with dashes (XXX-XXX-XX-XX, unless the NIP holds one already) or without them.
std::string nip_szablon(const std::string& nip, bool myslnik = true);
// FORMAT_LICZBY: the whole part right-aligned in width-3 positions, "," and two decimals; a
// whole part wider than its positions widens the text rather than being cut.
std::string format_liczby(double liczba, int dlugosc);
// NR_NFZ_GUS: "NFZ" the company's NFZ branch number, "GUS" its commune code; "" after a
// message when missing.
std::string nr_nfz_gus(const std::string& co);
// SZUK_ZAM: component 1..5 (street, house, flat, postal code, city) of the employee's address,
// from the address of residence, else the registered one.
std::string szuk_zam(int co);
// A value made safe for one field of a line of a ";" file: CR and LF become blanks and, with
// `semicolon` (the bare formats), ";" becomes ","; each kind of change gets one run-report line
// "<who><what>: znak ... zasta`piono ...".
std::string line_safe(std::string value, const std::string& who, const std::string& what, bool semicolon);
// DOPISZ_POZYCJE: appends the temporary record file to the open output file; false (after a
// message) when it cannot be read or a write falls short.
bool dopisz_pozycje(int handle, const std::string& tmp_file);
// The same through a writer of bytes (false when a write fails, errno kept).
bool dopisz_pozycje(const std::function<bool(std::string_view)>& write, const std::string& tmp_file);
// The header and the temporary record file behind it, into an output file being made.
bool fill_output(xb::OwnedTempFile& out, const std::string& head, const std::string& records_file);
// The file under a name (DOS-style) that a user may agree to replace, as it is when the question
// is shown: its identity (xb::file_identity: its size and a hash of its content; "" when there is
// no plain file there, nothing or a folder, or it cannot be read: nothing may be replaced then)
// and where it lies (device, inode, size and time of its last change), so that a file put under
// the name since, or the file changed, is told from the one the user was asked about, also where
// the other file has the same content.
struct ReplaceableFile {
    std::string identity;
    std::string stamp;
};
ReplaceableFile replaceable_file(const std::string& path);
// Writes a run's output file (a DOS-style path) whole: the header and the temporary record file
// behind it, staged under a temporary name beside the file ("<name>.<pid>.tmp", noted for the
// sweep of stopped runs' files, remove_orphan_staged_files) and put in place only when whole, so
// that an earlier file of that name stays until its replacement is complete.  The final rename
// never replaces a file, except the very file the user agreed to replace (`agreed`, as it was
// when the user was asked; empty when the name was free): a file put under the name since the
// question or during the run, or the agreed one changed meanwhile, stays whole, and the run's
// file goes in place under a name of its own (numbered_name).  `written` receives the
// DOS-style path of the file written.  Temporary files of that name left by stopped runs go
// first.  0, or the errno value of what failed.
int write_output_file(const std::string& path, const std::string& head,
                      const std::string& records_file, const ReplaceableFile& agreed,
                      std::string& written);
// Tells the user, and the run report, that the file went in place under a name of its own
// because a file was put under the chosen name meanwhile (both as messages show them); `asked`:
// the user had agreed to replace the file under the chosen name, and it is another one now.
void tell_taken_name(const std::string& chosen, const std::string& written, bool asked = false);
// A file as messages name it: as it is on disk (the file system's encoding shown in the
// program's code page), neither upper-cased nor with backslashes.
std::string shown_file(const std::string& path);
// Appends a line and CR LF to a file that exists (the temporary record file); false when it
// cannot be opened or the write falls short (counted against the record file: holds_all; the
// system's reason kept for RecordNotWritten).
bool append_line(const std::string& file, const std::string& line);

// The break an export run's record writer raises when its line cannot be appended to the
// temporary record file (a full disk): the walk ends at once, and the run ends as a refused file
// (tell_record_not_written): no output file, no status changed, no log row, no journal entry.
class RecordNotWritten : public xb::Error {
  public:
    // The line just refused by append_line (`file`, with the system's reason append_line kept).
    explicit RecordNotWritten(const std::string& file);
    int error() const { return error_; }

  private:
    int error_;
};
// Appends the current employee's line (`what`: "rekord", "wiersz") as append_line does; a line
// that cannot be written is named in the run report (the employee and `what`) and raises
// RecordNotWritten.
void append_record_line(const std::string& file, const std::string& line, const std::string& what);

// The temporary record file of an export run (the records are personal data): made empty under
// its name (record_file_name) and holding its owner's lock while the run lasts; removed when the
// object ends, unless kept (the output file could not be written and the user was told where
// the records are: the file then stays, still owned, while the program runs).  Record files
// whose owner is gone (left by a killed process) are removed when a run makes its own and at
// the start of the PPK register (remove_orphan_record_files), and so are the staged output files
// of killed runs (remove_orphan_staged_files).
class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile() { remove(); }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Makes the file empty and takes its owner's lock; false when it cannot be made (or another
    // process owns a file of that name).
    bool create(const std::string& name);
    // The file stays after the object, owned until the program ends.
    void keep();
    // Removes the file now (before its lock goes, so that no sweep meets it unowned).
    void remove();
    // The file's name ("" once kept or removed).
    const std::string& name() const { return name_; }
    // Whether the file holds every line appended to it since it was made (no append_line
    // failed meanwhile), and at least one.
    bool holds_all() const;

private:
    std::string name_;
    int handle_ = -1;
};
// The output file (`shown` in the message, `reported` in the run report) could not be written
// (`err`): the user and the run report are told.  The records ("rekordy", "wiersze": `what`)
// are said to stay in the record file, which is kept, only when it holds them all
// (holds_all); else it is removed, and the message says that nothing was written and to run
// it again (when there is room on the disk, after a full disk).
void tell_output_not_written(RecordFile& records, const std::string& shown,
                             const std::string& reported, int err, const std::string& what);
// A line of the record file could not be written (`e`): the run ends without its file.  The
// record file goes (where it cannot, it is said to be incomplete); the user is told the record
// file, the system's reason, that nothing was written (`refused`: what the run left undone, e.g.
// that no status changed) and to run it again when there is room; the run report too.
void tell_record_not_written(RecordFile& records, const RecordNotWritten& e,
                             const std::string& refused);
// This process's record file: the process name (NAZWA_PROCESU) + "Z.!!!", in the current folder.
std::string record_file_name();
// Removes the record files of the current folder whose owner is gone; the names removed.
std::vector<std::string> remove_orphan_record_files();
// A folder of staged files that a sweep left for the station that sees it: the folder (host
// path, as the run resolved it) and the station that wrote there ("" when its note does not say).
struct UnseenFolder {
    std::string folder;
    std::string station;
    std::string machine;  // the writer's (FolderPlace::machine)
    bool operator==(const UnseenFolder&) const = default;
};
// Removes the staged output files of PPK and NFZ runs whose owner is gone (a killed run's
// "<name>.<pid>.tmp", whatever its name and folder), found through the notes their runs keep in
// the current folder (the process name + "P.!!!", owned while the run lasts); the staged files
// removed, as host paths.  A staged file whose folder this station does not see (see
// FolderPlace, common/miejsce.h: another station's own drive, a folder not there here) is left
// with its note, and with the run's record file, for a station that sees it; its folder and the
// station go to `unseen`.
std::vector<std::string> remove_orphan_staged_files(std::vector<UnseenFolder>* unseen = nullptr);
// Lets go the entries of the notes nobody owns that name staged files in `folder.folder`,
// written by `folder.station`, that this station does not see (the clerk agreed about that
// station's files): nothing in that folder is touched, and what lies there stays; another
// station's entries under the same folder name stay.  An entry whose staged name may hold
// another's file (its run stopped in the placement) stays in its note, marked let go: it is asked
// about no more, it keeps that name from the sweeps of temporary files, and it is settled as any
// other once a station sees the folder again.  The entries let go.
int release_staged_folder(const UnseenFolder& folder);
// For each folder of staged files left by the last sweep for other stations (as the register's
// start does): the user is told, naming the folder and the station it waits for (at the
// writer's own station: that the file goes once the folder's drive is back), and asked whether
// to stop waiting; "Tak" lets its entries go (release_staged_folder).
void settle_unseen_staged_folders(const std::vector<UnseenFolder>& folders);
// The files of others that the sweeps found under a staged name (a run stopped in the exchange of
// its placement) and moved to a free name beside their own, told to the user (the register's
// start); the list is emptied.
void tell_settled_staged_files();
// The staged files that the notes of the current folder name (owned or not), as absolute host
// paths: a sweep by name leaves them to the sweep of the notes.
std::vector<std::string> noted_staged_files();

// TEST_DISK: the drive ready and empty (possibly after wiping it); false when the user gave up.
bool test_disk(const std::string& stacja);
// ZOBACZ: the drive's contents in a list.
void zobacz(const std::string& flop);

// ---- tables of the export runs
// The tables a run opens itself (those of its lists that were not open before), closed again
// when it ends, and the relation MAIN -> MAIN_2 cleared when it set one.
struct RunTables {
    std::vector<std::string> aliases;
    bool relation = false;
    // Opens a table list with the payroll library's _OPEN; false when it cannot.
    bool open(const std::string& list, const std::string& modes);
    ~RunTables();
};

// ---- dialogs and windows of the export runs
// The note window (KOM4 at row 6) that stays open while work runs; closed by close() or at the end.
struct NoteWindow {
    xb::Value saved;
    bool open = false;
    void show(const std::string& text);
    void close();
    ~NoteWindow();
};
// The progress bar of a run's walk (INITPROGRES), closed (ZWIN) whichever way the walk ends.
struct ProgressBar {
    xb::Value saved;
    ProgressBar();
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
};
// WYB_OKRESU in a small framed window (rows top..top+2, columns left..right, the text at
// left+2 in bold) into the variable month_var; false when cancelled.
bool choose_month(int top, int left, int right, const std::string& text, int pick_row, const char* month_var);
// Opens the personnel tables that BAZY_KD names (KDR_* with `wiele`) that are not open yet,
// adding their names to opened; false when one cannot be opened.
bool open_personnel_tables(std::vector<std::string>* opened = nullptr);
// The one-digit export number (1 proposed); false on Esc.
bool ask_export_number(std::string& number);
// The generation date into data_gen (today proposed); required: an empty date is not accepted.
// False on Esc.
bool ask_generation_date(bool required);

xb::Value WARTOSC(xb::Args& a);
xb::Value DAJ_KADROWA(xb::Args& a);
xb::Value NIP_SZABLON(xb::Args& a);
xb::Value FORMAT_LICZBY(xb::Args& a);
xb::Value NR_NFZ_GUS(xb::Args& a);
xb::Value SZUK_ZAM(xb::Args& a);
xb::Value DOPISZ_POZYCJE(xb::Args& a);
xb::Value TEST_DISK(xb::Args& a);
xb::Value ZOBACZ(xb::Args& a);

}  // namespace viadur
