// Helpers the update engine's modules share: messages that name a script line, compiling and
// running a line's code with its errors caught, and the check of a line's paths against the
// update's trees.  Not part of the engine's interface.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "uaktualn.h"
#include "uaktualn_swap.h"
#include "xb/error.h"
#include "xb/value.h"

namespace patch::engine {

// Shows the lines in the message window (colour set 37, waits for a key) and records them.
void show(const std::vector<std::string>& lines, int colour = 37);
// "<number>: <text>" of a line, or its text alone when it has no number.
std::string line_text(const ScriptLine& where);
// "Blad w linii <n> skryptu aktualizacji:" (or without a number), the problem, the line.
void line_fault(const ScriptLine& where, std::string_view problem);

// An error of a line's code, on its way to the section that shows it; write says which file
// could not be written and why when a write failed (a full disk, a file-size limit).
struct ScriptFault : std::runtime_error {
    ScriptFault(ScriptLine w, std::string problem)
        : std::runtime_error(problem), where(std::move(w)) {}
    ScriptFault(ScriptLine w, const xb::Error& e)
        : std::runtime_error(e.what()), where(std::move(w)), write(write_failure(e)) {}
    ScriptLine where;
    WriteFailure write;
};

// "<file's name>: <the system's reason>" of a failed write (the reason alone when the write was
// of no named file); a work file of the runtime is named as the file it was written for
// (written_file).
std::string write_reason(const WriteFailure& w);
// A write that failed in a table's work copy: "Blad zapisu kopii roboczej bazy:", the table
// (host path), the reason (write_reason, or the text given), "Baza pozostala bez zmian." and
// the line.
void show_write_failure(const std::string& table, const std::string& reason,
                        const ScriptLine& where);
// A replacement that was not made (ReplaceFailure): a failed write as show_write_failure says
// it; else "Nie udalo sie zastapic bazy:", the tables, the file's name with the system's reason
// (or the journal's reason, "Blad zapisu dziennika aktualizacji: <reason>"), "Bazy pozostaly
// bez zmian." and the line.
void show_replace_failure(const ReplaceFailure& f, const ScriptLine& where);
// "Blad kopiowania pliku (kod <rc>):", the target (host path), the system's reason of the
// failed step (copy_error) when there is one, and the line.
void show_copy_failure(int rc, const std::string& target, const ScriptLine& where);

// Evaluates the text of a line (the runtime's evaluation of texts); its value must be a code
// block.  Errors become a ScriptFault naming the line.
ScriptCode compile(std::string_view text, const ScriptLine& where);
// Evaluates a block without arguments; errors become a ScriptFault naming its line.
xb::Value run(const ScriptCode& code);
// A block's value taken as a condition: .T. only for the logical true; any other value is a
// ScriptFault ("the block yields no logical value").
bool holds(const ScriptCode& code);

// The trees of the running update: the target and the source directory as the sandbox got them.
const std::string& target_tree();
const std::string& source_tree();
enum class Tree { Target, Source, Either };
// True when the path (with default_ext added the way the runtime opens a table or index named
// without one) lies inside the tree; otherwise shows "Sciezka poza katalogami aktualizacji"
// with the path and the line, and returns false.
bool inside(const std::string& path, Tree tree, const ScriptLine& where,
            std::string_view default_ext = {});

// True when the path lies strictly inside the directory dir; otherwise the same message as
// inside() and false.
bool inside_dir(const std::string& path, const std::string& dir, const ScriptLine& where,
                std::string_view default_ext = {});

// The first line of the message for a table that could not be opened (path as named) just
// after the attempt: "in use by another program" when another program holds it.
std::string open_problem(const std::string& path);
// The second line of a message for a table in use by another program.
inline constexpr const char* kCloseAndRerun =
    "Zamknij ja w innych programach i uruchom aktualizacje ponownie.";

// True when the path names one existing file (no directory, no wildcard).
bool file_there(const std::string& path);

// When every value that the script's version sections would write is what the target's memory
// files hold already: the lines that say the installation is at that version; else empty.
std::vector<std::string> already_at(const std::vector<ScriptSection>& sections,
                                    const std::string& dst_path);

// Removes the temporary files in the trees (searched five folders deep, work folders left to
// recover_trees) that a writer of these programs left, stopped before their rename, and nobody
// holds: "<file>.<pid>.tmp" beside its file (or the stamp's, "z_n_a_c_z.nik.<pid>.tmp") and the
// kit's copy ".~aktual<pid>_<n>.kop" wherever it lies.  Every other name stays.
void remove_write_leftovers(const std::vector<std::string>& trees);

// "\" added when the directory does not end with "\" or "/".
std::string with_slash(std::string dir);
// The company directory "PRZEDS\<code with blanks as _>\" of a company code, or "" after a
// message naming the line when the code would leave the company tree (a separator, a drive or
// a "." or ".." name).
std::string company_dir(const std::string& code, const ScriptLine& where);

// One file to copy: from, to (paths as a line named them, checked against the trees), the line,
// and what is done to the new file before it is put in place (date, time, attributes).
struct PendingCopy {
    std::string source, target;
    ScriptLine where;
    std::function<void(const std::string& file)> after;
};
// Copies the files of a group: files of one table (same directory, .dbf with its memo and index
// files, index files tied to it) as one replacement under the table's lock (uaktualn_stage.h),
// others one by one through COPYFILE.  A table another program has open fails the group with a
// message naming the file, and nothing of it is copied; false after a message when a copy fails.
bool copy_group(const std::vector<PendingCopy>& group);

}  // namespace patch::engine
