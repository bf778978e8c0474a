// fiskhost: a sales program of the suite in miniature, for the end-to-end tests and for trying
// the fiscal libraries by hand.  It does what a sales program does before and around its calls
// of the fiscal API: it loads one build of the fiscal-printer library, sets the company context
// and the sales program's public variables, opens the sales tables, positions them on a
// document, and calls the library's exports by name.
//
//   fiskhost --build df30 --inst DIR [options] [expression ...]   (or one per line on stdin)
//
//   --build NAME      the build to load: twrx, df30 or fp60 (lib/libfiscal_NAME.so beside the
//                     program's folder); --lib PATH loads another file
//   --inst DIR        the installation: _path_inst and _path_firma (the sales tables and the
//                     fiscal device tables live there); the current directory is the sales
//                     station's, with the program folder FISK below it
//   --firma CODE, --zaklad CODE   the company and branch (p_przds, p_zkld; else INI_FIRM's)
//   --operator NAME   qyroperator (else INI_FIRM's: the user's name)
//   --no-tables       opens no sales tables
//
// Expressions are those of the runtime; a name followed by "(" that the library exports (and
// the runtime does not know) is the library's: FDSTART("kasa", 2, 9600, 5, 2), WD_DRPARAG(),
// FDGETLASTT(@n).  DOK_SPRZ(cNrDowodu) puts naglowek on the document (order NUMER) and pozycje
// on its line 1, as a sales program does before WD_DRPARAG; it returns whether both were found.
// Each result is printed on a line of its own in the runtime's canonical form (N:0, C:"...",
// E:<message> after an error); the messages the library shows are printed as they come:
//
//   KOM3: line | line          DECYZJA: question -> .F. (the default answer is taken)
//   KOM4: line                 MK_VIEWER: file
//
// Exit status: 0, or 2 when the library or the tables cannot be opened.
#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <iostream>
#include <string>
#include <vector>

#include "xb/error.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/value.h"
#include "xb/workarea.h"

namespace {

void* g_library = nullptr;

std::string lines_of(const xb::Value& v) {
    if (!v.is_array()) return v.as_text();
    std::string text;
    for (const auto& line : v.arr()->items) text += (text.empty() ? "" : " | ") + line.as_text();
    return text;
}

xb::Value print_kom3(xb::Args& a) {
    std::cout << "KOM3: " << lines_of(a[0]) << '\n';
    return {};
}
xb::Value print_kom4(xb::Args& a) {
    std::cout << "KOM4: " << lines_of(a[0]) << '\n';
    return xb::Value("");
}
xb::Value print_decyzja(xb::Args& a) {
    bool answer = a[0].is_logical() && a[0].logical();
    std::cout << "DECYZJA: " << a[1].as_text() << " -> " << (answer ? ".T." : ".F.") << '\n';
    return xb::Value(answer);
}
xb::Value print_viewer(xb::Args& a) {
    std::cout << "MK_VIEWER: " << a[0].as_text() << '\n';
    return {};
}

// DOK_SPRZ(cNrDowodu): naglowek on the document, pozycje on its line 1.  The selected area
// comes back, and both tables stay where it put them (whichever of them was selected).
xb::Value DOK_SPRZ(xb::Args& a) {
    struct Selected {
        int n = xb::current_area_number();
        ~Selected() { xb::select_area(n); }
    } keep;
    xb::WorkArea* nag = xb::find_area("naglowek");
    xb::WorkArea* poz = xb::find_area("pozycje");
    if (!nag || !poz) return xb::Value(false);
    nag->set_order(std::string_view("NUMER"));
    if (!nag->seek(xb::Value(xb::padr(a[0].as_text(), 20)))) return xb::Value(false);
    poz->set_order(1);
    std::string key = nag->get("przeds").as_text() + nag->get("zaklad").as_text() +
                      nag->get("odnosnik").as_text() + "    1";
    return xb::Value(poz->seek(xb::Value(key)));
}

// The library's exports named in an expression, registered under their names.
void bind_exports(const std::string& expr) {
    for (size_t i = 0; i < expr.size();) {
        if (!(std::isalpha((unsigned char)expr[i]) || expr[i] == '_')) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < expr.size() && (std::isalnum((unsigned char)expr[j]) || expr[j] == '_')) ++j;
        std::string name = xb::upper_ascii(expr.substr(i, j - i));
        size_t k = expr.find_first_not_of(' ', j);
        if (k != std::string::npos && expr[k] == '(' && !xb::function_exists(name))
            if (void* fn = ::dlsym(g_library, name.c_str()))
                xb::register_function(name, reinterpret_cast<xb::NativeFn>(fn));
        i = j;
    }
}

std::string evaluate(const std::string& text) {
    try {
        bind_exports(text);
        return xb::canonical(xb::eval_text(text));
    } catch (const std::exception& e) {
        return std::string("E:") + e.what();
    }
}

std::string library_folder() {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "lib";
    std::string exe(self, size_t(n));
    return exe.substr(0, exe.find_last_of('/')) + "/../lib";
}

void usage() {
    std::cerr
        << "usage: fiskhost --build twrx|df30|fp60 | --lib PATH  --inst DIR\n"
           "                [--firma CODE] [--zaklad CODE] [--operator NAME] [--no-tables]\n"
           "                [expression ...]   (without expressions: one per line on stdin)\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::string lib, inst, firma, zaklad, op;
    bool tables = true, have_firma = false, have_zaklad = false;
    std::vector<std::string> exprs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (a == "--build") {
            lib = library_folder() + "/libfiscal_" + next() + ".so";
        } else if (a == "--lib") {
            lib = next();
        } else if (a == "--inst") {
            inst = next();
        } else if (a == "--firma") {
            firma = next();
            have_firma = true;
        } else if (a == "--zaklad") {
            zaklad = next();
            have_zaklad = true;
        } else if (a == "--operator") {
            op = next();
        } else if (a == "--no-tables") {
            tables = false;
        } else {
            exprs.push_back(a);
        }
    }
    if (lib.empty() || inst.empty()) {
        usage();
        return 2;
    }
    // One build, bound locally: its names are looked up in it (and what it links) alone.
    g_library = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!g_library) {
        std::cerr << "fiskhost: cannot load " << lib << ": " << ::dlerror() << '\n';
        return 2;
    }
    xb::register_functions({{"KOM3", print_kom3},
                            {"KOM4", print_kom4},
                            {"DECYZJA", print_decyzja},
                            {"MK_VIEWER", print_viewer},
                            {"DOK_SPRZ", DOK_SPRZ}});

    // The sales program's context.
    if (!inst.empty() && inst.back() != '/') inst += '/';
    xb::declare_public("_path_inst", xb::Value(inst));
    xb::declare_public("_path_firma", xb::Value(inst));
    xb::call("INI_FIRM");
    if (have_firma) xb::declare_public("p_przds", xb::Value(firma));
    if (have_zaklad) xb::declare_public("p_zkld", xb::Value(zaklad));
    if (!op.empty()) xb::set_var("qyroperator", xb::Value(op));
    xb::declare_public("sp_ilosc", xb::Value(3));
    if (tables &&
        evaluate("_OPEN_SET(\"NAGLOWEK | POZYCJE | STAN_MAG | DOKUMENT\", \"SSSS\")") != "L:.T.") {
        std::cerr << "fiskhost: cannot open the sales tables in " << inst << '\n';
        return 2;
    }

    if (!exprs.empty()) {
        for (const auto& e : exprs) std::cout << evaluate(e) << std::endl;
        return 0;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#') continue;
        std::cout << evaluate(line) << std::endl;
    }
    return 0;
}
