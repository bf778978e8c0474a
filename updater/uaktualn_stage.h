// One replacement of tables' files made of several steps: the work copies of the tables a
// conversion pass opens, and the new files copied onto tables after it (a block's final copies,
// or the copy lines of one table), all put in place as one.
//
//     TableStage unit;
//     auto copy = unit.stage("/inst/PRZEDS/____1/ZAKLAD.DBF");  // held, copied
//     ... open *copy, convert it, build index files beside it ...
//     unit.hold("/inst/FIRMA01/ZAKLAD.DBF");                     // a table copies go onto
//     COPYFILE(unit.current(source), *unit.new_file("/inst/FIRMA01/ZAKLAD.DBF"));
//     unit.tie("/inst/FIRMA01/ZAKL_NAZ.CDX", "/inst/FIRMA01/ZAKLAD.DBF");
//     ReplaceFailure failed;
//     if (!unit.commit(&failed)) ... ;       // else every file replaced, indexes built again
//
// Each table is held exclusively for the unit (another program can neither have it open when
// the unit starts nor open it until the unit is done).  A staged table is copied, with its memo
// file and its production index, into a work directory beside it (".~aktual<pid>_<n>" in the
// table's own directory); new files are written into the work directory of their own
// directory, a later file of a name replacing an earlier one.  commit() first builds index
// files again from the tables they index as they will be (an index that cannot be built is
// dropped: no index is left that does not match its table): the production index of every
// table whose .dbf or production index is new, and the index files tied to a table.  Then it
// moves every file of the work directories into place as one replacement (replace_files in
// uaktualn_swap.h: a journal, each old file set aside, all put back when a move fails, and a
// stopped process's replacement settled at the next start or open).  A unit that is not
// committed (or a program that stops) leaves the tables as they were.  The work directories
// are removed either way.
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
    // in *why (and *in_use set when another program has the table open, *write_failed when
    // the work directory or a copy could not be written: *why is then the directory or the
    // file's name, and the system's reason).
    std::optional<std::string> stage(const std::string& table, std::string* why = nullptr,
                                     bool* in_use = nullptr, bool* write_failed = nullptr);
    // Holds a table (host path of its .dbf, which need not exist) for the unit without copying
    // it; false when another program has it open.  A table held already is held once.
    bool hold(const std::string& dbf);
    // Where the new file that replaces final (host path; the file of that name found without
    // regard to case) is written; it joins the unit once it exists.  nullopt with the reason in
    // *why when no work directory can be made.
    std::optional<std::string> new_file(const std::string& final, std::string* why = nullptr);
    // The file as the unit will leave it: its new file when one is pending, else path.
    std::string current(const std::string& path) const;
    // An index file (final host path) that is built again from the table (host path of its
    // .dbf) at commit, beside the table's production index.
    void tie(const std::string& index, const std::string& table);
    // The directory (host path) of the table a staged copy stands for; "" for a path that is
    // not a staged copy.
    std::string table_dir_of(const std::string& staged) const;
    // Puts every new file in place (see above); false with what failed in *failed: the table
    // whose file could not be moved in and the system's reason (all old files are back then),
    // or every table of the unit when the journal could not be written.  The work copies must
    // be closed.  Each index that could not be built again is named in *dropped.  A write that
    // fails while the index files are built (a full disk, a file-size limit) replaces nothing:
    // false with failed->write, the table, its file (named as the table's, not the work file)
    // and the reason.
    bool commit(ReplaceFailure* failed = nullptr, std::vector<std::string>* dropped = nullptr);
    // The table (host path of its .dbf) that a file of the unit (final host path) belongs to:
    // the table an index file is tied to, else the table of its base name.
    std::string table_for(const std::string& final) const;
    // Drops the work files; the tables stay as they were.
    void discard();

private:
    struct WorkDir {
        std::string table_dir, work_dir;
        std::unique_ptr<WorkFolder> folder;
        std::unique_ptr<ScriptWriteGrant> grant;
    };
    WorkDir* work_dir_for(const std::string& table_dir, std::string* why);
    const WorkDir* work_dir_of(const std::string& table_dir) const;
    bool held(const std::string& dbf) const;
    std::vector<WorkDir> dirs_;
    std::vector<std::unique_ptr<xb::DbfFile>> holds_;
    std::vector<std::unique_ptr<TableLock>> locks_;
    std::vector<std::string> tables_;  // the tables held, staged or locked
    std::vector<std::string> copies_;  // the staged tables
    std::vector<std::pair<std::string, std::string>> ties_;  // index file, table
};

}  // namespace patch::engine
