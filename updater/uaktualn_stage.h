// Work copies of the tables one conversion pass opens: a pass never changes a table in place.
//
//     TableStage stage;
//     auto copy = stage.stage("/inst/PRZEDS/____1/ZAKLAD.DBF");   // held, copied
//     ... open *copy, convert it, build index files beside it (stage.beside) ...
//     std::string failed;
//     if (!stage.commit(failed)) ... ;       // else every table replaced, with memo and indexes
//
// Each table is held open exclusively for the pass (another program can neither have it open
// when the pass starts nor open it during the pass) and copied, with its memo file and its
// production index, into a work directory beside it (".~aktual<pid>_<n>" in the table's own
// directory).  The pass works on the copies; index files built for a table are made beside its
// copy.  commit() first builds the production index of every work copy again from the copy (an
// index that cannot be built is dropped: no index is left that does not match its table), then
// moves every file of the work directories into the table's directory as one replacement
// (replace_files in uaktualn_swap.h: a journal, each old file set aside, all put back when a
// move fails, and a stopped process's replacement undone at the next start); a pass that is not
// committed (or a program that stops) leaves the tables as they were.  The work directories are
// removed either way.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xb/dbf.h"
#include "updkit/xpatch.h"
#include "uaktualn_swap.h"

namespace patch::engine {

class TableStage {
public:
    TableStage() = default;
    ~TableStage() { discard(); }
    TableStage(const TableStage&) = delete;
    TableStage& operator=(const TableStage&) = delete;

    // Holds the table (a host path, as the runtime resolves it) and copies its files into the
    // work directory beside it; returns the host path of the copy, or nullopt with the reason
    // in *why when the table is held by another program or cannot be read or copied.
    std::optional<std::string> stage(const std::string& table, std::string* why = nullptr);
    // The directory (host path) of the table a staged copy stands for; "" for a path that is
    // not a staged copy.
    std::string table_dir_of(const std::string& staged) const;
    // Replaces the tables' files by the work copies and every new file of the work
    // directories; false with the file that could not be moved in *failed (all old files are
    // back then).  The work copies must be closed.  Each index that could not be built again is
    // named in *dropped.
    bool commit(std::string* failed = nullptr, std::vector<std::string>* dropped = nullptr);
    // Drops the work copies; the tables stay as they were.
    void discard();

private:
    struct WorkDir {
        std::string table_dir, work_dir;
        std::unique_ptr<WorkFolder> folder;
        std::unique_ptr<ScriptWriteGrant> grant;
    };
    WorkDir* work_dir_for(const std::string& table_dir, std::string* why);
    std::vector<WorkDir> dirs_;
    std::vector<std::unique_ptr<xb::DbfFile>> holds_;
    std::vector<std::string> copies_;  // the staged tables
};

}  // namespace patch::engine
