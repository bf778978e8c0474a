// The payroll generator and its end-of-work message:
//   GEN_PLACE(name, row, col, bBlock, bEnd, bStart, title): evaluates bStart once, bBlock for
//     every employee of MAIN in its current order (each made the current record in turn) and
//     bEnd once, with a progress bar; Esc (confirmed) breaks the walk.  The stand-in offers no
//     range of its own: every employee of the table is walked.  Returns true when the walk
//     reached the end.
//   SKONCZYLEM(text): shows the text in a message window and waits for a key.
#include <string>

#include "patch/zastepcz.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/workarea.h"
#include "xzovant/screens.h"

namespace suite {
namespace {

void run_block(const xb::Value& b) {
    if (b.is_block()) xb::eval_block(b);
}

xb::Value GEN_PLACE(xb::Args& a) {
    xb::WorkArea* m = xb::find_area("main");
    if (!m) return xb::Value(false);
    run_block(a[5]);
    xb::select_area(m->number());
    std::string bar = patch::INITPROGRES();
    double total = double(m->reccount()), done = 0;
    bool whole = true;
    for (m->go_top(); !m->eof();) {
        xb::select_area(m->number());
        run_block(a[3]);
        xb::select_area(m->number());
        m->skip(1);
        patch::GOPROGRES(++done, total > 0 ? total : 1);
        if (xb::call("PRZERWANIE", {xb::Value("")}).as_logical(false)) {
            whole = false;
            break;
        }
    }
    patch::ZWIN(bar);
    run_block(a[4]);
    return xb::Value(whole);
}

xb::Value SKONCZYLEM(xb::Args& a) {
    message_window(a[0]);
    return {};
}

const xb::Registrar reg{{{"GEN_PLACE", GEN_PLACE}, {"SKONCZYLEM", SKONCZYLEM}}};

}  // namespace
}  // namespace suite
