// Replacing the files of tables as one, the lock a copy takes on a table, and the repair of a
// replacement that a stopped updater left unfinished.
//
//     auto work = WorkFolder::make("/inst/FIRMA01", &why);       // ".~aktual<pid>_<n>"
//     ... write the new files into work->path() ...
//     replace_files({{work->path() + "/ZAKLAD.DBF", "/inst/FIRMA01/ZAKLAD.DBF"},
//                    {work->path() + "/ZAKLAD.FPT", "/inst/FIRMA01/ZAKLAD.FPT"}}, &failed);
//     ...
//     recover_tree("/inst");   // at the next start: completes or undoes, removes orphan folders
//
// A replacement first writes a journal beside the first file it replaces
// (".~aktual<pid>_<n>.jrn", one line per file: the new file, the file it replaces, and where
// the old file is set aside in the new file's work folder), then moves file by file: the old
// file aside, the new one in.  When every move is done the journal is removed.  A move that
// fails puts every old file back.  A process stopped at any point leaves the journal; the next
// updater (recover_tree) completes a replacement whose new files are all in place (only the
// journal was left) and undoes any other, so every table is entirely old or entirely new.
//
// Work folders and journals are owned by the process that made them while it holds a lock on
// them (flock, which ends with the process); recover_tree touches only those nobody holds.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace patch::engine {

// A work folder ".~aktual<pid>_<n>" in a directory, owned while the object lives and removed
// with everything in it when it goes.
class WorkFolder {
public:
    // nullptr with the reason in *why when the folder cannot be made.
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

// Moves every new file over the file it replaces, as one (see above); false with the final file
// whose move failed in *failed, every old file back in place then.  The process ends (with
// _exit, status 86) after its k-th rename of files when the environment variable
// XB_UPDATER_STOP_AFTER_MOVE is k: the tests stop a replacement at every step with it.
bool replace_files(const std::vector<FileMove>& moves, std::string* failed = nullptr);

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

// Builds the production index of a table (host path of its .dbf; the .cdx of its name beside
// it, when there is one) again from the table's records.  When it cannot be built (the table
// cannot be had exclusively, a key cannot be evaluated, the index file is damaged) the index
// file is removed: no index is left that does not match its table.  "" when the index was
// built or there is none; else the index file that was removed (or could not be).
std::string rebuild_production_index(const std::string& dbf);

// New files of one table put in place as one: the table is locked (TableLock) while they are
// written into a work folder beside it and moved in; when the table itself or its production
// index is among them, the production index is built again in the work folder from the new
// table first (taken from the directory when the new files do not bring one; removed with the
// replacement when it cannot be built).
//
//     TableReplacement r;
//     if (!r.begin("/inst/FIRMA01/ZAKLAD.DBF", &why)) ...   // in use: nothing copied
//     copy into r.staged("ZAKLAD.DBF"), r.staged("ZAKLAD.FPT") ...
//     r.commit(&failed, &dropped);
class TableReplacement {
public:
    // Locks the table (host path of its .dbf, which need not exist) and makes the work folder;
    // false with the reason in *why.
    bool begin(const std::string& dbf, std::string* why);
    // Where the new file of the table's directory named name is written (the final file found
    // without regard to case); the file is part of the replacement once it exists.
    std::string staged(const std::string& name);
    // Puts the new files in place (see replace_files); the index files that could not be built
    // again are named in *dropped.
    bool commit(std::string* failed, std::vector<std::string>* dropped = nullptr);

private:
    std::string dbf_, dir_;
    TableLock lock_;
    std::unique_ptr<WorkFolder> folder_;
    std::vector<std::pair<std::string, std::string>> files_;  // staged, final
};

// Completes or undoes the replacements that stopped updaters left in the tree (a host or DOS
// path), removes the work folders no running updater owns, and shows what it did; the lines
// shown, empty when there was nothing to do.
std::vector<std::string> recover_tree(const std::string& dir);
// The same for several trees at once: every journal of them first, then the work folders (a
// replacement may have files in both trees, its journal in one of them).
std::vector<std::string> recover_trees(const std::vector<std::string>& dirs);

}  // namespace patch::engine
