// Small helpers the program's modules share for reaching work areas and reading values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "xb/error.h"
#include "xb/value.h"
#include "xb/workarea.h"

namespace viadur {

// The work area of an alias; the runtime's error "alias does not exist" when it is not open.
inline xb::WorkArea& area(std::string_view alias) {
    xb::WorkArea* w = xb::find_area(alias);
    if (!w || !w->used())
        throw xb::Error(xb::ErrCode::NoAlias, "alias does not exist", std::string(alias));
    return *w;
}

inline std::string text_of(const xb::Value& v) { return v.is_text() ? v.text() : std::string(); }
inline int32_t date_of(const xb::Value& v) { return v.is_date() ? v.jd() : 0; }

// A row as a screen showed it to the clerk: its record number and contents (every field, a
// memo's text too), taken when the row was shown or its edit began, before any lock.  An
// editor that changes or deletes a row it showed keeps one and, once it holds the row's lock,
// asks row_still_shown whether the row is still that one.  An empty ShownRow (the default, or
// taken at the end of the table) is of no row.
class ShownRow {
  public:
    ShownRow() = default;
    explicit ShownRow(xb::WorkArea& w);
    // Taken of this area's current record (the record number alone: its contents may differ).
    bool of(const xb::WorkArea& w) const {
        return recno_ != 0 && area_ == w.number() && recno_ == w.recno();
    }
    bool empty() const { return recno_ == 0; }
    uint32_t recno() const { return recno_; }

  private:
    friend bool row_still_shown(xb::WorkArea& w, const ShownRow& shown);
    int area_ = 0;
    uint32_t recno_ = 0;
    std::string bytes_;               // the record's bytes after its deletion flag
    std::vector<std::string> memos_;  // the memo fields' texts, in field order
};

// Looks at the row once this process holds its lock: true when it is still the row the screen
// showed (`shown`): the same record, not deleted, every field as shown.  A row that another
// station deleted or changed meanwhile: the clerk is told so ("Ten wpis usunie`to na innym
// stanowisku." / "Ten wpis zmieniono na innym stanowisku." and "Nic nie zapisano.") and the
// result is false; the caller writes and deletes nothing and releases its locks.
bool row_still_shown(xb::WorkArea& w, const ShownRow& shown);

// The row a browse shows, for an editor whose browse handler hears of every drawing: taken
// whenever the browse reports itself (the row highlighted and drawn) and whenever the editor
// wrote the row; a key that came before any report of its row takes the row as the key finds it.
class BrowsedRow {
  public:
    void drawn(xb::WorkArea& w) { row_ = ShownRow(w); }
    const ShownRow& at_key(xb::WorkArea& w) {
        if (!row_.of(w)) row_ = ShownRow(w);
        return row_;
    }
    void forget() { row_ = {}; }
    bool any() const { return !row_.empty(); }  // a row taken (none before the first drawing)

  private:
    ShownRow row_;
};

// An open-file lock on byte 0 of a lock file (made when missing, never removed), for a change
// that needs a lock of its own beside a table or store.  Tried for a while (40 times, 50 ms
// apart), as the suite tries its locks, before held() says it was refused; held until the
// object ends, and given up however the process ends.
class LockFile {
  public:
    explicit LockFile(const std::string& path);  // a DOS-style path, through host_path
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    bool held() const { return held_; }

  private:
    int fd_ = -1;
    bool held_ = false;
};

// Closes a work table's area (when open) with the selected area kept, and erases its file.
void drop_work_table(std::string_view alias, const std::string& file);

// Whether a file is another live process's by its name: the work tables, run reports, record
// files and notes a process makes for itself begin with its process name (NAZWA_PROCESU, "V" and
// seven digits), and while another process holds that name in the installation's register
// (suite::process_name_held) the file is at work whatever its own locks say: a process makes a
// work table first and opens it with its lock only after.  `path` may name a folder too.
bool process_file_at_work(std::string_view path);
// The sweep of such files in a folder: those whose names match, removed by the one rule of every
// sweep (xb::remove_orphans: nobody holds their owner's lock) and only when no other process
// holds the name they bear, looked at with each file held (process_file_at_work).  The names
// removed.
std::vector<std::string> remove_orphan_process_files(
    const std::string& host_dir, const std::function<bool(std::string_view name)>& match);

}  // namespace viadur
