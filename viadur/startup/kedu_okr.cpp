// KEDU_OKR: period codes and the coding of period bounds.
//
// A new period's code is the highest code in use plus one, read from the order-1 key among the
// codes that begin with character 28.  A record whose code is not a period code (the blank
// record that the editor appends before it asks for the code, for one) sorts after every
// period code and is not taken as "the highest code": the search would otherwise start again
// from 28 + 33 and hand out the lowest gap instead.
#include "startup/kedu_okr.h"

#include "xb/error.h"
#include "xb/memvar.h"
#include "xb/value.h"
#include "xb/workarea.h"

namespace viadur {

namespace {
constexpr char kLead = char(28);
}  // namespace

std::string exhausted_code() { return std::string{kLead, char(255)}; }

int kod_okresu(double rok, double mies) {
    if (rok == 0) return kRelative;
    if (rok <= 39) return kSpecial;
    if (mies <= 0) return kMixed;
    return kAbsolute;
}

std::string ost_kod_okr() {
    if (!xb::find_area("kedu_okr")) throw xb::Error(xb::ErrCode::NoAlias, "alias does not exist", "KEDU_OKR");
    xb::AreaGuard guard("kedu_okr");
    xb::WorkArea& k = xb::current_area();
    k.set_order(1);
    // The highest period code by the order-1 key.
    int cand = 33;
    if (k.seek(xb::Value(std::string(1, kLead)), false, true)) {
        std::string code = k.get("kod_okr").as_text();
        cand = code.size() >= 2 ? static_cast<unsigned char>(code[1]) + 1 : 33;
    }
    bool wrapped = false;
    while (true) {
        if (cand >= 255) {
            if (wrapped) return exhausted_code();
            cand = 32;
            wrapped = true;
        }
        std::string code{kLead, char(cand)};
        if (!k.seek(xb::Value(code))) return code;
        ++cand;
    }
}

bool spr_zakres(const xb::Value& zmienna, const xb::Value& od, const xb::Value& do_,
                const xb::Value& komunikat) {
    bool ok = false;
    try {
        ok = xb::compare(zmienna, od, false) >= 0 && xb::compare(zmienna, do_, false) <= 0;
    } catch (const xb::Error&) {
        ok = false;  // a value of another type is out of range
    }
    if (!ok && xb::function_exists("KOM3")) xb::call("KOM3", {komunikat});
    return ok;
}

std::string kind_text(int kind) {
    switch (kind) {
        case kAbsolute: return " bezwzgle`dne ";
        case kRelative: return "   wzgle`dne  ";
        case kMixed: return "   mieszane  ";
        case kSpecial: return "  specjalne  ";
        default: return "";
    }
}

std::string kind_label(int kind) {
    switch (kind) {
        case kAbsolute:
        case kMixed: return "Rok:      Miesia`c:";
        case kRelative: return "Miesia`c:";
        case kSpecial:
            return "Okres specjalny:            Przesunie`cie okresu:   Miesia`c w okresie:";
        default: return "";
    }
}

std::string special_type_text(int type) {
    if (type == 3) return "rok";
    if (type == 2) return "po`l`rocze";
    return "kwartal`";
}

xb::Value KOD_OKRESU(xb::Args& a) { return xb::Value(kod_okresu(a[0].as_num(), a[1].as_num())); }
xb::Value OST_KOD_OKR(xb::Args&) { return xb::Value(ost_kod_okr()); }
xb::Value SPR_ZAKRES(xb::Args& a) { return xb::Value(spr_zakres(a[0], a[1], a[2], a[3])); }

namespace {
const xb::Registrar reg{{
    {"KOD_OKRESU", KOD_OKRESU},
    {"OST_KOD_OKR", OST_KOD_OKR},
    {"SPR_ZAKRES", SPR_ZAKRES},
}};
}  // namespace

}  // namespace viadur
