// Replacing the files of tables as one, the lock a copy takes on a table, the index files built
// again with their table, and the repair of a replacement that a stopped updater left unfinished.
//
//     auto work = WorkFolder::make("/inst/FIRMA01", &why);       // ".~aktual<pid>_<n>"
//     ... write the new files into work->path() ...
//     replace_files({{work->path() + "/ZAKLAD.DBF", "/inst/FIRMA01/ZAKLAD.DBF"},
//                    {work->path() + "/ZAKLAD.FPT", "/inst/FIRMA01/ZAKLAD.FPT"}},
//                   {"/inst/FIRMA01/ZAKLAD.DBF"}, &failed);
//     ...
//     recover_tree("/inst");   // at the next start: completes or undoes, removes orphan folders
//
// A replacement first writes its journal (xb/replace_journal.h: a copy in the folder
// ".~aktual.jrn" of every directory it touches), then moves file by file: the old file set
// aside in the new file's work folder, the new one moved in.  When every move is done the
// journal is removed.  A move that fails puts every old file back.  A process stopped at any
// point leaves the journal; the next updater start (recover_tree), or any program that opens
// one of the tables first, completes a replacement whose new files are all in place and undoes
// any other, so every table is entirely old or entirely new.
//
// Work folders and journals are owned by the process that made them while it holds a lock on
// them (flock, which ends with the process); recover_tree touches only those nobody holds.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace xb {
class Error;
}

namespace patch::engine {

// A write that failed (a full disk, a file-size limit): the file and the system's error number
// (0: no write failed).
struct WriteFailure {
    std::string file;
    int error = 0;
};
// The write failure behind a runtime error: an error writing or creating a file with the
// system's reason; error 0 for any other error.
WriteFailure write_failure(const xb::Error& e);
// The file a write of the runtime was for: the path with the names of the runtime's work files
// dropped ("ZAKLAD.DBF.<pid>.tmp" and "ZAKL_NAZ.cdx.intent" are written for ZAKLAD.DBF and
// ZAKL_NAZ.cdx); any other path as it is.
std::string written_file(const std::string& path);

// A work folder ".~aktual<pid>_<n>" in a directory, owned while the object lives and removed
// with everything in it when it goes.
class WorkFolder {
public:
    // nullptr with the system's reason in *why when the folder cannot be made.
    static std::unique_ptr<WorkFolder> make(const std::string& dir, std::string* why = nullptr);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::string& path() const { return path_; }  // host path
    const std::string& dir() const { return dir_; }    // the directory it lies in

private:
    WorkFolder() = default;
    std::string dir_, path_;
    int fd_ = -1;
};

// One file of a replacement: the new file (in a work folder; "" to remove the final file), the
// file it replaces (host paths; the final file need not exist), and the work folder where the
// old file is set aside (the staged file's folder when not given).
struct FileMove {
    std::string staged, final, aside;
    FileMove(std::string s, std::string f, std::string a = {})
        : staged(std::move(s)), final(std::move(f)), aside(std::move(a)) {
        if (aside.empty()) aside = std::filesystem::path(staged).parent_path().string();
    }
};

// A replacement of tables' files that was not made, and why.  tables: the tables it leaves as
// they were (the table whose file failed; every table of the replacement when its journal
// could not be written).  file: the table's file that could not be written or moved (host
// path, the table's own name, never a work file; "" when the journal could not be written).
// error: the system's reason.  write: a write of the new files failed (a full disk, a file-size
// limit while index files were built), not the replacement itself.
struct ReplaceFailure {
    std::vector<std::string> tables;
    std::string file;
    int error = 0;
    bool write = false;
};

// Moves every new file over the file it replaces, as one (see above); tables are the .dbf files
// whose exclusive locks the caller holds for the replacement (the journal names them, so that a
// program opening one of them settles it first).  The new files are synced before the journal
// is written, a new .dbf is locked as the old one is until the journal is gone, and the folders
// are synced at the end.  false with the final file whose new file could not be synced or
// whose move failed (or "" for the journal; its tables then) and the system's reason in
// *failed, every old file back in place then.  The process ends (with _exit, status 86) after
// its k-th move of a file (set aside or moved in) when the environment variable
// XB_UPDATER_STOP_AFTER_MOVE is k: the tests stop a replacement at every step with it.
bool replace_files(const std::vector<FileMove>& moves, const std::vector<std::string>& tables,
                   ReplaceFailure* failed = nullptr);

// The exclusive lock of a table as the suite's programs honour it: the write lock on the open
// byte of the .dbf that an exclusive open of the runtime takes (xb/dbf.h), so that neither a
// shared nor an exclusive user has the table while it is held.
class TableLock {
public:
    TableLock() = default;
    ~TableLock();
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
    // Takes the lock of the table (host path of its .dbf); true when taken or when there is no
    // such table, false when another program has the table open.
    bool take(const std::string& dbf);

private:
    int fd_ = -1;
};

// The table a file belongs to: for a .dbf, .fpt, .dbt or .cdx file the host path of the .dbf of
// the same base name in the same directory (found without regard to case; named in the file's
// case when there is none); "" for any other file.
std::string table_of(const std::string& file);

// The file of dir whose name equals name without regard to case (the one the runtime would
// open), else dir/name.
std::string existing_or_new(const std::string& dir, const std::string& name);

// Builds index files of a table (host path of its .dbf) again from its records: its production
// index (the .cdx of its name beside it, when there is one) when production is true, and the
// index files given (beside it, each opened with the table).  False when they cannot be built
// (the table cannot be had exclusively, a key cannot be evaluated, an index file is damaged);
// *write the file and the reason when they could not be built because a write failed.
bool build_indexes(const std::string& dbf, const std::vector<std::string>& files, bool production,
                   WriteFailure* write = nullptr);

// Completes or undoes the replacements that stopped updaters left in the tree (a host or DOS
// path), removes the work folders no running updater owns, and shows what it did; the lines
// shown, empty when there was nothing to do.  *blocked is set when a replacement could not be
// settled (a table of it open in another program, a file that cannot be put back, a file it
// names that is not where it says): the message says so and the update must not run.
std::vector<std::string> recover_tree(const std::string& dir, bool* blocked = nullptr);
// The same for several trees at once: every journal of them first, then the work folders (a
// replacement may have files in both trees).
std::vector<std::string> recover_trees(const std::vector<std::string>& dirs,
                                       bool* blocked = nullptr);

}  // namespace patch::engine
