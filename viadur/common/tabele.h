// Small helpers the program's modules share for reaching work areas and reading values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// Looks at a row again once this process holds its lock (an editor that shows a row and then
// changes it): true when it is still the row the screen showed: not deleted, and, when a key
// field is named, holding the key `shown` there (read before the lock).  A row that another
// station deleted or gave another key meanwhile: the clerk is told so and the result is false;
// the caller writes nothing and releases its locks.
bool row_still_shown(xb::WorkArea& w, std::string_view key_field = {},
                     const std::string& shown = {});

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

}  // namespace viadur
