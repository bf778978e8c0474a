// APPSYS, the box characters of INI_ZNAKI and the do-nothing hooks that the suite's libraries
// call by name in whatever program runs them.
#include "startup/appsys_m.h"

#include <string>

#include "xb/expr.h"
#include "xb/memvar.h"

namespace viadur {

namespace {

// The thirty box variables in the order INI_ZNAKI assigns them: the byte of the DOS screen
// character set (the same in the suite's Mazovia coding) and the plain character used when
// p_graf is false.
struct BoxChar {
    const char* name;
    unsigned char graf;
    char plain;
};
constexpr BoxChar kBoxChars[] = {
    {"zn_pd1", 204, '|'},   {"zn_pd2", 185, '|'},   {"zn_lg", 209, '='},
    {"zn_lzg", 194, '-'},   {"zn_lzd", 193, '-'},   {"zn_ld", 207, '='},
    {"zn_l1", 197, '+'},    {"zn_l2", 216, '+'},    {"zn_poz2", 205, '='},
    {"zn_poz1", 196, '-'},  {"zn_pion", 179, '|'},  {"zn_rlg", 201, '/'},
    {"zn_rlz", 218, '/'},   {"zn_rpg", 187, '\\'},  {"zn_rpz1", 191, '\\'},
    {"zn_rld", 200, '\\'},  {"zn_rlz2", 192, '\\'}, {"zn_rpd", 188, '/'},
    {"zn_rpz", 217, '/'},   {"zn_pocz0", 186, '|'}, {"zn_pocz1", 199, '|'},
    {"zn_pocz2", 198, '|'}, {"zn_kon1", 182, '|'},  {"zn_kon2", 181, '|'},
    {"zn_dz1", 180, '|'},   {"zn_dz2", 195, '|'},   {"zn_lgr", 213, '='},
    {"zn_pgr", 184, '='},   {"zn_ldr", 212, '='},   {"zn_pdr", 190, '='},
};

bool p_graf() {
    const xb::Value* v = xb::find_var("p_graf");
    return v && v->is_logical() && v->logical();
}

xb::Value SUMA_READ(xb::Args&) { return xb::Value(0); }
xb::Value AGREG_READ(xb::Args&) { return xb::Value(0); }
xb::Value PION_PAS(xb::Args&) { return {}; }
xb::Value SPRARCH(xb::Args&) { return {}; }
xb::Value ROB_PAS(xb::Args&) { return {}; }
xb::Value SLEPA(xb::Args&) { return {}; }

}  // namespace

// INI_ZNAKI: assigns the thirty box variables (declared by the caller) and returns true.
xb::Value INI_ZNAKI(xb::Args&) {
    for (const auto& b : kBoxChars) {
        char c = p_graf() ? char(b.graf) : b.plain;
        xb::set_var(b.name, xb::Value(std::string(1, c)));
    }
    return xb::Value(true);
}

// APPSYS: the public screen object ZovEkran (TFONTEKRAN():New()), with the program window
// opened on it.
xb::Value APPSYS(xb::Args&) {
    xb::declare_public("ZovEkran");
    xb::Value screen = xb::call("TFONTEKRAN");
    if (screen.is_object()) screen = screen.object()->send("NEW", {});
    xb::set_var("ZovEkran", screen);
    if (screen.is_object()) {
        xb::Value title[] = {xb::Value("System Korvina - program VIADUR")};
        screen.object()->send("OKNOSTART", title);
    }
    return {};
}

namespace {
const xb::Registrar reg{{
    {"APPSYS", APPSYS},
    {"INI_ZNAKI", INI_ZNAKI, xb::FN_NOFRAME},
    {"SUMA_READ", SUMA_READ},
    {"AGREG_READ", AGREG_READ},
    {"PION_PAS", PION_PAS},
    {"SPRARCH", SPRARCH},
    {"ROB_PAS", ROB_PAS},
    {"SLEPA", SLEPA},
}};
}  // namespace

}  // namespace viadur
