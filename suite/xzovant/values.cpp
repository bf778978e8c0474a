// Value services of the common library: the process-unique name, the memory-file extension,
// the Polish letters of each numbered coding, and small number and text helpers.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "updkit/clipgenp.h"
#include "xb/codepage.h"
#include "xb/error.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/value.h"
#include "xzovant.h"

namespace suite {

xb::cp::CodePage coding(int number) { return patch::numbered_coding(number); }

int data_coding_number() {
    const xb::Value* v = xb::find_var("p_pol");
    return v && v->is_number() ? int(v->num()) : 1;
}

std::string process_name() {
    // "V" and the process number: 8 characters, a valid base name everywhere.
    static const std::string name = [] {
        char buf[16];
        std::snprintf(buf, sizeof buf, "V%07ld", static_cast<long>(getpid()) % 10000000L);
        return std::string(buf);
    }();
    return name;
}

std::string memory_extension() { return ".xpf"; }

namespace {

// NAZWA_PROCESU(): the base name unique to this process (work tables, the run report).
xb::Value NAZWA_PROCESU(xb::Args&) { return xb::Value(process_name()); }

// MEMORXPF(): the extension of memory files, with its dot.
xb::Value MEMORXPF(xb::Args&) { return xb::Value(memory_extension()); }

// DAJ_POL(coding): the 18 Polish letters of a numbered coding in the order
// ĄĆĘŁŃÓŚŹŻąćęłńóśźż (1 Mazovia, 2 CP852, 3 ISO 8859-2, 4 Windows-1250; another number is 1).
xb::Value DAJ_POL(xb::Args& a) {
    int n = a[0].is_number() ? int(a[0].num()) : data_coding_number();
    return xb::Value(xb::cp::polish_letters(coding(n)));
}

// STRZER(number, width): the number with leading zeros.
xb::Value STRZER(xb::Args& a) {
    int width = int(a.int_or(1, 10));
    double v = a[0].as_num();
    std::string s = xb::format_number(std::fabs(v), width, 0);
    for (auto& c : s)
        if (c == ' ') c = '0';
    if (v < 0 && !s.empty()) s[0] = '-';
    return xb::Value(s);
}

// E_POLZNAK(lOn): the suite's Polish-letter handling: the screen shows the data's coding.
xb::Value E_POLZNAK(xb::Args&) {
    xb::cp::set_screen_codepage(coding(data_coding_number()));
    return {};
}

// FILE_SIEC(): whether the installation runs on a network (the stand-in: never).
xb::Value FILE_SIEC(xb::Args&) { return xb::Value(false); }

const xb::Registrar reg{{
    {"NAZWA_PROCESU", NAZWA_PROCESU},
    {"MEMORXPF", MEMORXPF},
    {"DAJ_POL", DAJ_POL},
    {"STRZER", STRZER},
    {"E_POLZNAK", E_POLZNAK},
    {"FILE_SIEC", FILE_SIEC},
}};

}  // namespace
}  // namespace suite
