// The common library's choice helpers that the declaration dialogs use:
//   _ALERT_1(title, options, default, six further arguments, row): the choice dialog of the
//     kit (`_ALERT`) with Esc allowed; returns the option chosen, 0 after Esc.  The further
//     arguments and the row are accepted; the dialog is centred as the kit's is.
//   DLUGPOZ(texts): the length of the longest text of an array (0 for anything else).
#include <algorithm>
#include <string>

#include "updkit/zastepcz.h"
#include "xb/function.h"

namespace suite {
namespace {

xb::Value _ALERT_1(xb::Args& a) {
    return xb::Value(patch::_ALERT(a[0], a[1], a[2], xb::Value(true)));
}

xb::Value DLUGPOZ(xb::Args& a) {
    size_t n = 0;
    if (a[0].is_array())
        for (const auto& e : a[0].arr()->items)
            if (e.is_text()) n = std::max(n, e.text().size());
    return xb::Value(double(n), 0);
}

const xb::Registrar reg{{{"_ALERT_1", _ALERT_1}, {"DLUGPOZ", DLUGPOZ}}};

}  // namespace
}  // namespace suite
