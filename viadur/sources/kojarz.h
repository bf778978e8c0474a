// The link editors: the form-field link editor KOJARZ with its pickers (kojarz.cpp) and the
// payroll-component link editor WSKAZ_PLAC with its pickers and the copy of another branch's
// links (wskaz_plac.cpp).  Everything is registered by name: the suite's menu, the browses and
// the form data call these functions as texts.
#pragma once

#include <string>
#include <string_view>

#include "xb/function.h"
#include "xb/workarea.h"

namespace viadur {

// The key handlers' type-ahead on a private search text: a character (32 to 174) is appended,
// Backspace drops the last one, F10 clears it; the key form of the text is sought (soft) in the
// selected area's controlling order, a key 0 is put into the keyboard buffer so that the
// browse reacts at once and the text is shown on row 23 from column 16.  False for any other
// key (nothing done).
bool type_ahead(int key, std::string_view var = "szukanie");

// The work area of an alias that must be open (raises NoAlias otherwise).
xb::WorkArea& area_of(std::string_view alias);
// A field of the current record as text.
std::string field_text(xb::WorkArea& w, const char* field);

// The text of a variable (empty when it is not a text).
std::string text_var_of(std::string_view name);
// The number of a variable, `def` when it is not a number.
long long int_var_of(std::string_view name, long long def);

// DAJ_23(): the search line on row 23 with the editor's private text `szukanie`.
xb::Value DAJ_23(xb::Args& a);

}  // namespace viadur
