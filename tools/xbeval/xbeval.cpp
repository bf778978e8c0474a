// xbeval: evaluates expressions of the runtime and prints each result in its canonical form.
//
//   xbeval 'expr' ...        each argument is an expression
//   xbeval < file            one expression per line (blank lines and lines starting # skipped)
//   --use ALIAS=path.dbf[:key]  opens a table (shared) in a new area before evaluating, with an
//                            order on the key expression when one is given; the table opened
//                            last is the selected one
//   --inst DIR               runs inside an installation of the suite: the program's libraries
//                            are loaded, the suite's directories, company context and program
//                            parameters set, so that stored expressions (DAJ("..."), field
//                            functions) can be tried by hand.  When DIR is no installation, the
//                            demo one is made there, but only when DIR does not exist or is
//                            empty: any other folder is refused and nothing is written.  DIR
//                            becomes the current directory, as the suite starts its programs in
//                            their installation: the work tables that stored functions make
//                            without a directory (ROB_RSA's V<n>.DBF) go there, where a
//                            declaration run of viadur removes them once their process is gone,
//                            and nothing is left in the folder xbeval was started in
//   --open "A | B"           opens a set of suite tables by the table-set opener (shared; needs
//                            --inst, which loads the opener); when one cannot be opened, the
//                            opener's message is printed as text
//   --updater DIR            loads the updater's library and registers its functions by name, as
//                            the updater does; DIR is the update's target directory (the only
//                            place the library's functions write to when called by name), the
//                            folder xbeval was started in its source
//   --utf8                   the expressions are read as UTF-8 and their texts converted to the
//                            suite's coding, and texts are printed converted back to UTF-8
//                            (for Polish letters on a terminal); otherwise bytes as they are
//   --                       ends the options: every argument after it is an expression
//
// The suite's coding is the runtime's default (Mazovia), or with --inst the installation's.
// One line is printed per expression: C:"text", N:12.50, D:2024-01-31, L:.T., U:NIL, A:{...},
// B:{||...}, or E:<message> for an error; the run goes on after an error.  Variables assigned on
// one line stay for the following lines.  Relative paths of the options (--inst, --use,
// --updater) are taken from the folder xbeval was started in, whatever their order.  Exit
// status: 0 when every expression was evaluated, 1 when one or more gave an error, 2 for a wrong
// command line or a table or installation that could not be opened; a write past a file-size
// limit is an error of its expression (the signal of the limit is ignored).  The runtime's notices (an index built anew after a writer was
// stopped in the middle of a change) are printed to stderr.  An argument beginning with "--" and
// a letter is an option: an unknown one is refused (write "--" before an expression that begins
// so, e.g. "-- --n").
#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "xb/codepage.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/files.h"
#include "xb/function.h"
#include "xb/value.h"
#include "xb/workarea.h"

namespace {

bool g_utf8 = false;

// The folder xbeval was started in: the relative paths of the options are taken from it (with
// --inst the current directory becomes the installation's).
std::filesystem::path g_start;

// A path of the command line made absolute from the starting folder (a DOS-style path with a
// drive or a leading backslash, and an absolute one, stay as they are).
std::string from_start(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\' ||
        (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))))
        return path;
    return (g_start / path).string();
}

std::string evaluate(const std::string& text) {
    try {
        std::string c = xb::canonical(xb::eval_text(text));
        return g_utf8 ? xb::cp::to_utf8(c, xb::cp::screen_codepage()) : c;
    } catch (const xb::Error& e) {
        return std::string("E:") + e.what();
    } catch (const std::exception& e) {
        return std::string("E:") + e.what();
    }
}

// Evaluates one expression as written on the command line or stdin and prints its result;
// false when it gave an error.
bool evaluate_and_print(const std::string& written) {
    std::string r = evaluate(g_utf8 ? xb::cp::from_utf8(written, xb::cp::screen_codepage()) : written);
    std::cout << r << '\n';
    return r.rfind("E:", 0) != 0;
}

void usage(std::ostream& out) {
    out << "usage: xbeval [--inst DIR] [--open \"A | B\"] [--updater DIR]\n"
           "              [--use ALIAS=path.dbf[:key]] ... [--utf8] [--] [expression ...]\n"
           "       (without expressions: one per line on stdin)\n"
           "  --inst DIR    evaluate inside the installation in DIR (a demo one is made there when\n"
           "                DIR does not exist or is empty); DIR becomes the current directory, so\n"
           "                that work tables go to the installation\n"
           "  --open LIST   open a set of the suite's tables, e.g. \"MAIN | MAIN_2\" (with --inst)\n"
           "  --updater DIR register the updater's functions, DIR the update's target directory\n"
           "  --use A=F[:K] open the table F under the alias A, with an order on the key K\n"
           "  --utf8        read the expressions and print the texts as UTF-8\n"
           "  --            every argument after it is an expression\n"
           "exit status: 0 all evaluated, 1 an expression gave an error, 2 a wrong command line\n"
           "or a table that could not be opened\n";
}

// Loads a library of the build from the library folder beside this program and finds one of
// its functions; nullptr after a message.
void* library_function(const std::string& name, const char* function) {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string lib = name;
    if (n > 0) {
        std::string exe(self, size_t(n));
        lib = exe.substr(0, exe.find_last_of('/')) + "/../lib/" + name;
    }
    void* h = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!h) {
        std::cerr << "xbeval: cannot load " << lib << ": " << ::dlerror() << "\n";
        return nullptr;
    }
    void* f = ::dlsym(h, function);
    if (!f) std::cerr << "xbeval: " << lib << " has no " << function << "\n";
    return f;
}

// --inst DIR: loads the program's module library (which brings the suite's stand-ins), opens
// the installation and makes it the current directory, as the suite starts its programs in
// their installation folder: what the stored functions write without a directory (work tables,
// the run report) goes there, where viadur's declaration run removes what a gone process left.
bool open_installation(const std::string& given) {
    using OpenFn = int (*)(const char*, int);
    auto open = reinterpret_cast<OpenFn>(
        library_function("libviadur_mod.so", "viadur_open_installation"));
    if (!open) return false;
    const std::string dir = from_start(given);
    try {
        if (open(dir.c_str(), 1) != 0) return false;
    } catch (const std::exception& e) {
        std::cerr << "xbeval: " << e.what() << "\n";
        return false;
    }
    std::error_code ec;
    std::filesystem::current_path(dir, ec);
    if (ec) {
        std::cerr << "xbeval: cannot work in " << dir << ": " << ec.message() << "\n";
        return false;
    }
    return true;
}

// What the suite's message window (KOM3) is given while --open runs: a tool without a screen
// prints the opener's messages as text instead of waiting for a key.
std::vector<std::string> g_messages;

std::string message_text(const xb::Value& v) {
    std::string t;
    if (v.is_array()) {
        for (const auto& line : v.arr()->items) {
            if (!t.empty()) t += " ";
            t += line.as_text();
        }
    } else {
        t = v.as_text();
    }
    // The program's texts write Polish letters as "a`": shown so, or in UTF-8 with --utf8.
    return g_utf8 ? xb::cp::backtick_to(t, xb::cp::CodePage::UTF8) : t;
}

xb::Value text_message(xb::Args& a) {
    g_messages.push_back(message_text(a[0]));
    return {};
}

// --open LIST: the table-set opener of the installation's libraries, its messages as text.
bool open_set(const std::string& list) {
    if (!xb::function_exists("_OPEN_SET")) {
        std::cerr << "xbeval: --open needs --inst (the table-set opener comes with the installation's "
                     "libraries)\n";
        return false;
    }
    xb::NativeFn window = xb::find_function("KOM3");
    unsigned flags = window ? xb::intern("KOM3")->function_flags_ : 0;
    xb::register_function("KOM3", text_message);
    g_messages.clear();
    std::string r = evaluate("_OPEN_SET(\"" + list + "\", \"" + std::string(20, 'S') + "\")");
    xb::register_function("KOM3", window, flags);  // the window again (or none, as before)
    if (r == "L:.T.") return true;
    std::cerr << "xbeval: cannot open " << list;
    if (r != "L:.F.") std::cerr << " (" << r << ")";
    for (const auto& m : g_messages) std::cerr << ": " << m;
    std::cerr << "\n";
    return false;
}

// --updater DIR: loads the updater's library and registers it with DIR as the target tree and
// the current directory as the source tree.
bool open_updater_library(const std::string& target) {
    using OpenFn = int (*)(const char*, const char*);
    auto open = reinterpret_cast<OpenFn>(
        library_function("libupdkit.so", "updkit_open_script_library"));
    if (!open) return false;
    return open(from_start(target).c_str(), g_start.string().c_str()) == 0;
}

// --use ALIAS=path.dbf[:key]
bool use_table(const std::string& use_arg) {
    size_t eq = use_arg.find('=');
    if (eq == std::string::npos || eq == 0) {
        std::cerr << "xbeval: --use needs ALIAS=path.dbf[:key]\n";
        return false;
    }
    xb::UseOptions o;
    o.alias = use_arg.substr(0, eq);
    o.new_area = true;
    std::string path = use_arg.substr(eq + 1), key;
    size_t colon = path.find(':');
    if (colon != std::string::npos) {
        key = path.substr(colon + 1);
        path = path.substr(0, colon);
    }
    path = from_start(path);
    if (!key.empty()) {
        o.orders = std::vector<xb::OrderDef>{{o.alias, key, "", false, false}};
        o.order = o.alias;
    }
    try {
        if (!xb::use_table(path, o)) {
            std::cerr << "xbeval: " << path << " is held by another process\n";
            return false;
        }
    } catch (const std::exception& e) {
        std::cerr << "xbeval: " << e.what() << '\n';
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    xb::ignore_file_size_signal();
    // The runtime's notices (an index built anew after a change was cut short) go to stderr.
    xb::set_notice_hook([](const std::string&, const std::string& text) { std::cerr << "xbeval: " << text << "\n"; });
    std::vector<std::string> exprs;
    {
        std::error_code ec;
        g_start = std::filesystem::current_path(ec);
    }
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(std::cout);
            return 0;
        }
        if (a == "--") {
            for (++i; i < argc; ++i) exprs.emplace_back(argv[i]);
            break;
        }
        if (a == "--use" || a.rfind("--use=", 0) == 0) {
            std::string use_arg = a.size() > 5 ? a.substr(6) : (i + 1 < argc ? argv[++i] : "");
            if (!use_table(use_arg)) return 2;
            continue;
        }
        if (a == "--utf8") {
            g_utf8 = true;
            continue;
        }
        if (a == "--inst" && i + 1 < argc) {
            if (!open_installation(argv[++i])) return 2;
            continue;
        }
        if (a == "--updater" && i + 1 < argc) {
            if (!open_updater_library(argv[++i])) return 2;
            continue;
        }
        if (a == "--open" && i + 1 < argc) {
            if (!open_set(argv[++i])) return 2;
            continue;
        }
        if (a == "--inst" || a == "--open" || a == "--updater") {
            std::cerr << "xbeval: " << a << " needs an argument\n";
            return 2;
        }
        if (a.size() > 2 && a.rfind("--", 0) == 0 && std::isalpha(static_cast<unsigned char>(a[2]))) {
            std::cerr << "xbeval: unknown option " << a << " (\"--\" before an expression that begins so)\n";
            usage(std::cerr);
            return 2;
        }
        exprs.push_back(a);
    }
    bool all_ok = true;
    if (!exprs.empty()) {
        for (const auto& e : exprs) all_ok = evaluate_and_print(e) && all_ok;
        return all_ok ? 0 : 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#') continue;
        all_ok = evaluate_and_print(line) && all_ok;
    }
    return all_ok ? 0 : 1;
}
