// The payroll library's reader and writers of one employee's payroll input items (table
// DANE_WE, alias dane_we: one record per employee and item code, `wartosc` the value) and the
// reader of an archive record's monthly values.
//
//     POB_PR_WE(nr_prac)                 -> the number of items loaded into we_sym / we_w1
//     SAV_SKL(kod, "", nr_prac, value)   -> 0, or an error code (below)
//     DEL_SKL(kod, "", nr_prac, value)
//     CHG_SKL(kod, "", nr_prac, value, NIL, NIL, .F., .T.)
//     POB_RC_AR("r_arch")                -> fills r_arch from the record archiw stands on
//
// POB_PR_WE loads the items whose codes its caller lists in `dplac_kod` (the first elements
// that are texts), so a screen sees the items it asked for.  The arrays it fills (`we_sym`,
// `we_w1`) and the array POB_RC_AR fills (named by its argument) are the variables of those
// names that the caller sees; a name that no one has declared becomes a public.
//
// Result codes of the writers: 0 done; 1 the table is not open; 2 the record could not be
// locked or appended (another user holds it); 3 SAV_SKL of an item the employee has already;
// 4 DEL_SKL or CHG_SKL of an item the employee does not have; 5 a value that does not fit.
#include <cmath>
#include <string>
#include <vector>

#include "packed.h"
#include "updkit/kolor.h"
#include "xb/error.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"

namespace suite {

namespace {

enum Result { kDone = 0, kNotOpen = 1, kLocked = 2, kExists = 3, kMissing = 4, kTooWide = 5 };

// Assigns a variable the caller sees, making it a public when nobody declared it.
void give(const std::string& name, xb::Value v) {
    if (!xb::find_var(name)) xb::declare_public(name);
    xb::set_var(name, std::move(v));
}

std::string code2(const xb::Value& v) {
    std::string k = v.as_text();
    k.resize(2, ' ');
    return k;
}

xb::WorkArea* input_table() {
    xb::WorkArea* w = xb::find_area("dane_we");
    return w && w->used() ? w : nullptr;
}

// Stands dane_we on the employee's item; false when there is none.
bool seek_item(xb::WorkArea& w, const std::string& nr, const std::string& kod) {
    w.set_order(1);
    return w.seek(xb::Value(nr + kod));
}

xb::Value POB_PR_WE(xb::Args& a) {
    std::vector<xb::Value> sym, val;
    xb::WorkArea* w = input_table();
    if (w) {
        std::vector<std::string> wanted;
        if (const xb::Value* k = xb::find_var("dplac_kod"); k && k->is_array())
            for (const auto& e : k->arr()->items) {
                if (!e.is_text()) break;
                wanted.push_back(code2(e));
            }
        xb::AreaGuard guard;
        guard.keep("dane_we");
        std::string nr = a[0].as_text();
        w->set_order(1);
        for (w->seek(xb::Value(nr), true); !w->eof() && w->get("nr_prac").as_text() == nr; w->skip(1)) {
            std::string kod = code2(w->get("kod"));
            bool want = false;
            for (const auto& k : wanted) want = want || k == kod;
            if (!want) continue;
            sym.emplace_back(kod);
            val.push_back(w->get("wartosc"));
        }
    }
    double n = double(sym.size());
    give("we_sym", xb::Value::array(std::move(sym)));
    give("we_w1", xb::Value::array(std::move(val)));
    return xb::Value(n, 0);
}

// Writes under the record's lock; false when the lock was refused.
template <class F>
int locked_write(xb::WorkArea& w, F&& f) {
    if (!w.rlock()) return kLocked;
    int r = kDone;
    try {
        f();
        w.commit();
    } catch (const xb::Error&) {
        r = kTooWide;
    }
    w.unlock(w.recno());
    return r;
}

xb::Value SAV_SKL(xb::Args& a) {
    xb::WorkArea* w = input_table();
    if (!w) return xb::Value(kNotOpen);
    xb::AreaGuard guard;
    guard.keep("dane_we");
    std::string nr = a[2].as_text(), kod = code2(a[0]);
    if (seek_item(*w, nr, kod)) return xb::Value(kExists);
    if (!w->append_blank()) return xb::Value(kLocked);
    int r = kDone;
    try {
        w->put("nr_prac", xb::Value(nr));
        w->put("kod", xb::Value(kod));
        w->put("wartosc", xb::Value(a[3].as_num(0), 2));
        w->commit();
    } catch (const xb::Error&) {
        w->delete_record();  // a value too wide: the new record goes again
        r = kTooWide;
    }
    w->unlock(w->recno());
    return xb::Value(r);
}

xb::Value DEL_SKL(xb::Args& a) {
    xb::WorkArea* w = input_table();
    if (!w) return xb::Value(kNotOpen);
    xb::AreaGuard guard;
    guard.keep("dane_we");
    if (!seek_item(*w, a[2].as_text(), code2(a[0]))) return xb::Value(kMissing);
    return xb::Value(locked_write(*w, [&] { w->delete_record(); }));
}

xb::Value CHG_SKL(xb::Args& a) {
    xb::WorkArea* w = input_table();
    if (!w) return xb::Value(kNotOpen);
    xb::AreaGuard guard;
    guard.keep("dane_we");
    if (!seek_item(*w, a[2].as_text(), code2(a[0]))) return xb::Value(kMissing);
    return xb::Value(locked_write(*w, [&] { w->put("wartosc", xb::Value(a[3].as_num(0), 2)); }));
}

// POB_RC_AR(name): the monthly values of the archive record archiw stands on, 25 elements:
// element 1 the current month (mies_biez), element k + 1 the k-th closed month before it.
xb::Value POB_RC_AR(xb::Args& a) {
    std::vector<xb::Value> months;
    xb::WorkArea* w = xb::find_area("archiw");
    if (w && w->used() && !w->eof()) {
        int dec = int(w->get("sk_plac").as_int(2));
        std::string biez = w->get("mies_biez").as_text(), wart = w->get("wartosci").as_text();
        months.emplace_back(decode4(biez, dec), dec);
        for (size_t k = 0; k < 24; ++k)
            months.emplace_back(4 * k + 4 <= wart.size() ? decode4(std::string_view(wart).substr(4 * k, 4), dec) : 0.0,
                                dec);
    } else {
        months.assign(25, xb::Value(0.0, 2));
    }
    std::string name = patch::trim(a[0].as_text());
    if (!name.empty()) give(name, xb::Value::array(std::move(months)));
    return {};
}

const xb::Registrar reg{{
    {"POB_PR_WE", POB_PR_WE},
    {"SAV_SKL", SAV_SKL},
    {"DEL_SKL", DEL_SKL},
    {"CHG_SKL", CHG_SKL},
    {"POB_RC_AR", POB_RC_AR},
}};

}  // namespace
}  // namespace suite
