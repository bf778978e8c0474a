// Replacements of a table's files as one, and their journal: what every program of the runtime
// does when it meets a replacement that an update left unfinished.
//
// The updater puts new files of tables in place as one replacement (updater/uaktualn_swap.h):
// it holds the tables' exclusive locks, writes a journal, then moves file by file (the old file
// set aside in a work folder beside it, the new one moved in), and removes the journal when
// every move is made.  A stop at any point (a kill, a crash, a power cut) leaves the journal.
//
// The journal lies in the folder ".~aktual.jrn" of every directory that holds a file of the
// replacement (one copy per directory, all alike, named "<pid>_<n>.jrn"), so that a program
// opening a table finds it by one look at the table's own directory:
//
//     aktual-journal 2
//     F<TAB><TAB>/inst/FIRMA01/.~aktual.jrn/.~katalog<TAB>    the directory the copy was written
//     for T<TAB>/inst/FIRMA01/ZAKLAD.DBF                  a table whose lock covers the replacement
//     F<TAB>staged<TAB>final<TAB>old                  one line per file
//     .                                               the end: a journal without it is cut short
//
// The paths are written absolute, as earlier versions wrote them, so that a program of an
// earlier version still installed while an update is stopped settles it as before (it takes
// the first line for a file to remove that is not there: done, nothing to undo).  Programs of
// this version read every path relative to the directory the copy was written for, from the
// directory where the copy lies now ("ZAKLAD.DBF", ".~aktual<pid>_<n>/ZAKLAD.DBF",
// "../FIRMA02/X.DBF"), so that the replacement is found and settled the same through any path
// to the installation (another mount, a moved or renamed folder); a file outside the directory
// whose folder is not where that puts it (a release on another disk) is looked for where it
// was recorded.  A journal of an earlier version has no first line: the directory it was
// written for is the recorded one that is the copy's own (reached by another path), else the
// only one of the copy's name, else the only one.
// staged is the new file in a work folder (".~aktual<pid>_<n>" beside final; "" to remove
// final), old where the file it replaces is set aside (in a work folder beside final; "" when
// final did not exist).  A copy is written under another name and renamed to its ".jrn" name
// only when it is whole and synced, and every copy is whole before the first move.  A copy
// whose first line is whole but which this program cannot read (another version's format: a
// later "aktual-journal 3", or a line that is none of the above) is never taken for one cut
// short: it is kept, and no table of its directory is opened until the version that wrote it
// settles it.
//
// Settling (the updater's next start, or any program that opens one of the tables, its memo or
// index files): under the lock of every copy of the journal and the exclusive lock of every
// table it names, a replacement whose moves were all made is complete and stays; any other is
// undone (every old file put back, new files that had no old one removed), so that each table
// is wholly old or wholly new with its memo and index files.  A move counts as made only when
// its new file is where the journal puts it and its old file where it was set aside: a journal
// whose files (or a table's folder) are not where it says is never taken for a replacement
// done; it is kept and the settling says which file it cannot reach.  Then the copies of the
// journal and the work folders nobody owns are removed.  A journal is owned by the process
// that holds a lock (flock) on it: a replacement of a running updater is never touched, and a
// program that meets one is refused as by a table another program holds.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

namespace xb {

// The folder of a directory that holds the journals of replacements of its files.
inline constexpr std::string_view kJournalFolder = ".~aktual.jrn";

// One file of a replacement (host paths; written relative to each copy's directory): see above.
struct ReplaceMove {
    std::string staged, final, old;
};

struct ReplaceJournal {
    std::vector<std::string> tables;  // host paths of the .dbf files locked for the replacement
    std::vector<ReplaceMove> moves;
};

// ---- writing (the updater)
// -----------------------------------------------------------------------

// The copies of one journal, owned (locked) while the object lives.
class JournalCopies {
  public:
    JournalCopies() = default;
    ~JournalCopies();  // drops the locks; the copies stay unless remove() ran
    JournalCopies(const JournalCopies&) = delete;
    JournalCopies& operator=(const JournalCopies&) = delete;
    // Writes a synced copy of the journal into the journal folder of every directory that holds
    // a final file or a table; false with the path that failed in *failed and the system's
    // reason in *error (nothing is left).
    bool write(const ReplaceJournal& journal, std::string* failed = nullptr, int* error = nullptr);
    // Removes every copy (after the last move, or after the moves were undone), synced; false
    // when a copy could not be removed (it stays, and must be settled by the next reader).
    bool remove();

  private:
    std::vector<std::pair<std::string, int>> copies_;  // path, descriptor holding the lock
};

// The two steps of one move.  set_aside: the final file to old (a second link when the file
// system has them, so that the final name never goes missing; else a rename); true when there
// is nothing to set aside.  move_in: the staged file renamed over final, or final removed when
// staged is "".  false with errno on failure.
bool set_aside(const ReplaceMove& m);
bool move_in(const ReplaceMove& m);
// True when every move was made (each staged file moved in, each file to remove gone).
bool moves_complete(const std::vector<ReplaceMove>& moves);
// Undoes the moves in reverse order: every old file back over its final, new files that had
// no old one removed.  false when a file could not be put back.
bool undo_moves(const std::vector<ReplaceMove>& moves);

// ---- settling
// --------------------------------------------------------------------------------------

// Reads a journal file (version 2 with the directory line; version 2 without it or version 1
// of older updaters, with absolute paths: "aktual-journal 1" and lines staged<TAB>final<TAB>old,
// ended by the last line's LF), its paths resolved from where the file lies (see above); false
// when it is not whole.  *found is false when the directories it names cannot be found from
// there (its paths are then as recorded).  *foreign is true for a journal whose first line is
// whole but which this program cannot read: a format it does not know (a later version's
// "aktual-journal 3"), or a whole line that is none of a journal's; one that is not whole
// otherwise was cut short while it was written.
bool read_replace_journal(const std::string& path, ReplaceJournal& out, bool* found = nullptr,
                          bool* foreign = nullptr);

// The message of a journal this program cannot read (Polish, as the programs' messages are).
inline constexpr std::string_view kForeignJournal =
    "Dziennik aktualizacji zapisany przez inna wersje programow";

enum class Settled {
    Gone,        // no such journal any more (another process settled it)
    Dropped,     // a journal cut short (no move had been made): removed
    Completed,   // every move had been made: the journal and work folders removed
    Undone,      // the old files put back
    Owned,       // its updater is at work (or another process is settling it)
    InUse,       // a table of it is open in another program
    Failed,      // a file could not be put back or the journal not removed (detail says which)
    Unreachable,  // a file or folder it names is not where it says (detail is its path): kept
    Foreign       // a journal of a format this program cannot read (detail is its path): kept
};
// Settles the replacement of one journal file (any copy; a version 1 journal too).  held_fd, when
// not -1, is a descriptor of the caller that holds a lock on a table's open byte: it is released
// before the tables are locked.  *tables gets the tables the journal names.
Settled settle_journal(const std::string& journal, int held_fd = -1, std::string* detail = nullptr,
                       std::vector<std::string>* tables = nullptr);

// The journal files of a directory's journal folder (host paths, sorted), and whether a name
// is that folder's.
std::vector<std::string> journals_in(const std::string& dir);
bool is_journal_folder(std::string_view name);

// ---- removing the work files of replacements
//
// On a share a removed file that is still open stays under a hidden name until it is closed
// (NFS ".nfsXXXX", SMB and FUSE file systems alike), and a folder that holds one cannot be
// removed: what a process removes from its work folders and journal folders it closes first.

// Removes a file; true when it is gone (also when it was not there), else false with errno.
bool remove_work_file(const std::string& path);
// Removes a folder with everything in it (symbolic links removed, never followed), each file
// by remove_work_file; true when the folder is gone.
bool remove_work_folder(const std::string& path);
// For tests: on, a removal by the two functions above of a file that this process has open
// renames it to a hidden name ".nfs<n>" in its folder instead, as a share does, so that a
// test sees what a share would keep.  Off (the default): removals as the file system makes
// them.
void set_open_files_stay_hidden(bool on);

// ---- the open hook
// ---------------------------------------------------------------------------------

int settle_replacements_named(const std::string& host_path, int held_fd);

// Called by every open of a table, memo or index file (host path as opened; held_fd the
// descriptor holding the table's open byte, or -1): settles the unfinished replacements that
// name a file of the same base name in its directory.  0: none (the open goes on); 1: settled
// (the caller opens the file again, having dropped what it opened); -1: in use (an updater is
// replacing it now): the open is refused like one of a table another program holds.  Raises
// Error(Open, "update interrupted: run the update again") when the replacement cannot be settled
// (the detail names the file it cannot reach, or what failed), and Error(Open, kForeignJournal)
// naming the journal when a journal there is of a format this program cannot read (it may name
// any file of the directory: every open there is refused).
// Costs one lstat when the directory has no journal folder.
inline int settle_replacement_of(const std::string& host_path, int held_fd) {
    size_t slash = host_path.rfind('/');
    std::string folder =
        slash == std::string::npos ? std::string() : host_path.substr(0, slash + 1);
    folder += kJournalFolder;
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    return settle_replacements_named(host_path, held_fd);
}

// The same for a table named as a program names it (a DOS or host path, resolved as an open
// resolves it), before the program looks at whether the table is there: a table whose name is
// missing because an update stopped between its moves is put back (or the replacement
// finished) first, as it is for an open.  The results and errors of settle_replacement_of.
int settle_replacement_of_table(std::string_view path);

}  // namespace xb
