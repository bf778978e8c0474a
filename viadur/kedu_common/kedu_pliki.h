// The output files of a declaration run, settled form by form when the run has completed or
// not at all, and the run's closing lines.
//
// The folder: kedu_output_dir() (fields/funkcje_dekl.h).
//
// A run of either writer holds one OutputRun in its driver's frame:
//
//     OutputRun run;
//     if (!run.take_folder()) return;        // the folder's lock "kedu.lck"; refused: a message
//     ... USUN_DEKL only asks (also about the documents a run wrote beside a form's file under
//     ... a name of its own, own_outputs); run.replace_old(take_agreed_replacements()) notes
//     ... the old files the clerk agreed to replace; the writers stage their files
//     ... (export_kedu_file, the transfer file of ZAPISZ) beside their targets as
//     ... "<name>.<pid>.tmp", owner-locked, checked; a form that ends without a file says why
//     ... (tell_not_written)
//     finish_output_run(run, chosen, complete);  // commit, or keep the old files; report lines
//
// The old files stay as they are until the run has completed: no Esc at a question, no break,
// no file failed (fail_output_run).  Then each chosen form is settled on its own: a form whose
// file was made replaces its old file, one rename per file; the old file of a form that ended
// without a file (stopped by the block rules, nobody with its data, refused by the insurer's
// schema) is removed when the clerk agreed to replace it, so that the folder holds this run's
// files of the chosen forms and none of another run.  Before the first step the list of
// renames and removals is written into the lock file and synced, each step with the identity
// of the file it replaces or removes (xb::file_identity: its size and a hash of its content,
// the same from every station and path; or that there was none) and each rename with the
// identity of its new document; a run stopped between the steps (a kill, a power cut) leaves it
// there, and the next run into the folder, from any station or path, makes the remaining steps
// before anything else, so that the folder holds the old set of files or the new one, never a
// mix.  A rename counts as made only when its new document is under its name (or beside it,
// below); when one can no longer be made (its staged document gone), nothing more of the set is
// put in place, no old file of it is removed, and the message names the forms whose new
// document is missing.  Each document is put in place by the runtime's placement
// (xb::place_file, as the PPK and NFZ files are): a file found under a name that is not the
// recorded one, also one that appears there at any moment, is never replaced or removed: it
// stays, and the new document goes under a name of its own beside it ("DRA_1.XML"), which the
// run report or the message names; the folder's record ("kedu.wls") keeps it as one of its
// form's files for the later runs (own_outputs).  A file that came out from under a name in a
// placement and cannot go back under it (the name taken again meanwhile, also after a stop)
// goes beside it under a name of its own, which the report or the message names; it is never
// left under a staged name that the sweep of staged files takes.  Where the file system cannot
// exchange two names (shares, exFAT), the placement does the same by renames that never
// replace a file (xb/durable.h), so that no file is replaced there either, except in the one
// window the rename that never replaces has where the file system offers neither that rename
// nor links: a file saved under the name in the instant between its look and its rename.  A
// final step that fails before it changed anything withdraws its list and staged files; when
// the list cannot be withdrawn, the run report says that the next run into the folder finishes
// the saving.  Any other stop (Esc, a break, a full disk, a kill before the steps) leaves the old
// files and the staged files are removed: by the run when it ends, by the next run when their
// owner was killed.  The next run also removes the work
// tables, their index files and the run reports of the current folder whose process is gone.
//
// A second station running into the same folder finds its lock held and is refused with a
// message before it asks anything; it never removes or replaces a file of the first.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fields/funkcje_dekl.h"  // the output folder (kedu_output_dir, kedu_output_path)

namespace xb {
class OwnedTempFile;
}

namespace viadur {

class OutputRun {
  public:
    OutputRun();
    ~OutputRun();  // removes what is still staged and gives the folder up
    OutputRun(const OutputRun&) = delete;
    OutputRun& operator=(const OutputRun&) = delete;

    // Takes the output folder for the run (its lock file, kept until the run ends), completes
    // the renames of a run stopped in the middle of them, removes the leftovers of stopped runs.
    // False after one message: another station writes into the folder, or it cannot be written.
    bool take_folder();

    // A new staged file for a name of the folder ("kedu.kdu"); nullptr (errno kept) when it
    // cannot be made.  A name staged again replaces the earlier staged file.
    xb::OwnedTempFile* make(const std::string& name);
    // Keeps a staged file made elsewhere (the XML export) under its name.
    void keep(const std::string& name, std::unique_ptr<xb::OwnedTempFile> file);
    // Removes the file staged under a name (before it is made again: a form written once per
    // employee).
    void drop(const std::string& name);
    // The staged file that writes through a descriptor (nullptr for none).
    xb::OwnedTempFile* by_fd(int fd) const;
    // The names staged so far, in order.
    std::vector<std::string> staged() const;

    // The old files the clerk agreed to replace (the question about older files), taken as they
    // are now: those the run gives no new file are removed with the renames.  A file put under
    // such a name afterwards is not the one agreed to and stays, and the run report names it
    // ("... pozostal` bez zmian"; also a document under a name of its own, "DRA_1.XML"); so does
    // a file put under a name the question did not list (a run that never calls this replaces
    // the files found at the commit).
    void replace_old(const std::vector<std::string>& names);
    // Why a name gets no new file, told when the run ends; the first reason given holds.
    void not_written(const std::string& name, const std::string& why);
    std::string why_not_written(const std::string& name) const;

    // A file of the run could not be made whole: nothing will be replaced, and the writers stop
    // (KEDU_BREAK is set).
    void fail();
    bool failed() const;

    // Replaces the old files by the staged ones and removes the old files agreed to that got no
    // new one (see above); the names replaced, in order.  A step that fails is told in the run
    // report (the steps before it are made).  after_step(n) runs after the n-th step, renames
    // first, then removals (0: the list written, none made yet).
    std::vector<std::string> commit(const std::function<void(size_t)>& after_step = {});
    // What the last commit did besides: the old files it removed; the names whose rename or
    // removal is left to the next run into the folder.
    const std::vector<std::string>& removed() const;
    const std::vector<std::string>& left() const;
    // The renames that found another file under their target than the one recorded: the name,
    // and the name of its own the new document took beside it ("DRA_1.XML"); told in the run
    // report by the commit.
    const std::vector<std::pair<std::string, std::string>>& diverted() const;
    // Removes the staged files: the old ones stay.
    void discard();

  private:
    struct Staged;
    struct Old {
        std::string name, host, identity;  // the output's name; the file on disk, its identity
    };
    std::string dir_host_;  // the folder, host path with a trailing "/" ("" for the current one)
    int lock_fd_ = -1;
    bool failed_ = false;
    std::vector<Staged> files_;
    std::vector<Old> old_;
    std::vector<std::pair<std::string, std::string>> why_;
    std::vector<std::string> removed_, left_;
    std::vector<std::pair<std::string, std::string>> diverted_;
    bool asked_ = false;  // replace_old was called: the question about older files was asked
    OutputRun* outer_ = nullptr;
};

// The run of the innermost driver (nullptr outside a run: the files are then written at once).
OutputRun* current_output_run();
// Marks the current run failed (fail_run of sources/dane_ub.h: the writers stop).
void fail_output_run();

// The end of a run: a complete one settles each chosen form (see above), any other keeps the
// old files and removes the new.  The run report names each chosen name that was not written,
// once, with why and what became of its old file (removed, or kept); report_written_files then
// names the folder and the files written.  `names` are the output names of the chosen forms.
void finish_output_run(OutputRun& run, const std::vector<std::string>& names, bool complete);
// A chosen form's file that will not be made, and why ("x`aden pracownik zakresu nie ma danych
// tego formularza (blok DDORCA)"): within a run told by finish_output_run; outside a run at
// once, as the run-report line "Nie zapisano pliku NAME: why.".
void tell_not_written(const std::string& name, const std::string& why);
// The documents a run wrote beside the form's file `name` ("DRA.XML") under a name of its own
// ("DRA_1.XML") that are still as written, in the order written: the folder's record of them
// ("kedu.wls") names them; a file that merely has such a name is none of them.  Each is one of
// its form's files for a later run (the question about older files lists it after the form's
// file; "Tak" removes it with the old files of the chosen forms).
std::vector<std::string> own_outputs(const std::string& name);
// The old files of the names that exist in the folder, each name's own_outputs after it.
std::vector<std::string> existing_outputs(const std::vector<std::string>& names);
// The line that names the old files kept ("" when none of the names exists).
std::string kept_line(const std::vector<std::string>& names);

// "Kartoteka X nie istnieje." for a missing output folder, the folder shortened so that the
// line is whole on a question's comment line (74 characters).
std::string missing_folder_line(const std::string& dir);

// Ends a run that stopped at a question (Esc, a refusal): one message, naming the old files of
// the chosen forms that stay.
void tell_cancelled(const std::vector<std::string>& names);

// The files the declaration run has written, in order (cleared by clear_written_files at the
// start of a run).
const std::vector<std::string>& written_files();
void clear_written_files();
void add_written_file(const std::string& name);
// The run's closing line of the run report: the folder the declarations went to and the files
// written (or that none was).
void report_written_files();

// Removes the leftovers of processes that are gone from the current folder: work tables
// (NAZWA_PROCESU names: "V" and seven digits, with "", "S", "X" or "P", ".DBF"), their index
// files (".CDX", whose table is not open) and run reports (".rap").  The names removed.
std::vector<std::string> remove_orphan_work_files();

}  // namespace viadur
