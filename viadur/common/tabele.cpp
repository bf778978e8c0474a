#include "common/tabele.h"

#include "xb/files.h"

namespace viadur {

void drop_work_table(std::string_view alias, const std::string& file) {
    int sel = xb::current_area_number();
    if (int open = xb::area_number(alias)) {
        xb::select_area(open);
        xb::close_area();
    }
    xb::select_area(sel);
    if (xb::file_exists(file)) xb::f_erase(file);
}

}  // namespace viadur
