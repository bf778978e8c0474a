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

// Closes a work table's area (when open) with the selected area kept, and erases its file.
void drop_work_table(std::string_view alias, const std::string& file);

}  // namespace viadur
