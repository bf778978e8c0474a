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
// copy.  commit() moves every file of the work directories into the table's directory, each
// old file first set aside, and puts every old file back when one of the moves fails; a pass
// that is not committed (or a program that stops) leaves the tables as they were.  The work
// directories are removed either way.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xb/dbf.h"
#include "updkit/xpatch.h"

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
    // back then).
    bool commit(std::string* failed = nullptr);
    // Drops the work copies; the tables stay as they were.
    void discard();

private:
    struct WorkDir {
        std::string table_dir, work_dir;
        std::unique_ptr<ScriptWriteGrant> grant;
    };
    WorkDir* work_dir_for(const std::string& table_dir, std::string* why);
    std::vector<WorkDir> dirs_;
    std::vector<std::unique_ptr<xb::DbfFile>> holds_;
};

}  // namespace patch::engine
