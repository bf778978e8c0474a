// commsim: a stand-in for the communication programs of the fiscal devices (POSNETDR.EXE,
// ELZABDR.EXE, a collector's program).  Copied into a program folder under a program's name, it
// plays the device for the tests and the demo: it records what it was given and answers from a
// scenario.  It runs in the program folder, as the fiscal-printer library starts it.
//
// Every run, in its working directory:
//   1. appends to COMMSIM.LOG the line "run <n>" and the words of its command line, separated by
//      tabs (program name first; tab, CR, LF and backslash escaped as \t \r \n \\);
//   2. copies every argument that names an existing file of the folder (the receipt data file,
//      the deposit file) to COMMSIM.<n>.<name> and logs "in <n>", the name and the copy;
//   3. carries out, in order, every line of the scenario COMMSIM.SCN whose first word is the
//      command code (the first argument) or "*":
//
//        <code> error <text>        the error file with <text> as its first line and CR LF
//        <code> errfile <name>      names the error file for the run's later "error" lines
//                                   (default: ERROR.DF3 under POSNETDR, ERROR.FP6 under ELZABDR,
//                                   ERROR.TXT under any other name)
//        <code> write <n> <text>    writes <text> into the file named by argument n (1 = the
//                                   command code; the device information and last-receipt files)
//        <code> file <name> <text>  writes <text> into the file <name> (relative to the folder:
//                                   "../END_TASM" is the sales program's end-of-task marker)
//        <code> wait <name>         waits until the file <name> exists (a test holds the program
//                                   there); it gives up when its folder is removed, or after a
//                                   minute
//        <code> exit <status>       exits with that status once the lines are done
//        <code> signal <number>     ends by that signal once the lines are done
//
//      Texts take the escapes \r \n \t \\ and \xHH (a byte, e.g. code page 852 letters).  Blank
//      lines and lines starting with "#" are skipped.
// Without a scenario it only records and exits with 0.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'r') out += '\r';
        else if (c == 'n') out += '\n';
        else if (c == 't') out += '\t';
        else if (c == 'x' && i + 2 < s.size() && std::isxdigit((unsigned char)s[i + 1]) &&
                 std::isxdigit((unsigned char)s[i + 2])) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else out += c;
    }
    return out;
}

std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper((unsigned char)c));
    return s;
}

void write_file(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}

// The number of this run: one more than the runs the log already holds.
int next_run(const std::string& log) {
    std::ifstream in(log);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.rfind("run\t", 0) == 0) ++n;
    return n + 1;
}

// The rest of a line after its first `words` words (separated by single blanks).
std::string rest_after(const std::string& line, int words) {
    size_t p = 0;
    for (int i = 0; i < words && p != std::string::npos; ++i) {
        p = line.find(' ', p);
        if (p != std::string::npos) ++p;
    }
    return p == std::string::npos ? "" : line.substr(p);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    const std::string log = "COMMSIM.LOG";
    int run = next_run(log);
    std::ofstream out(log, std::ios::app | std::ios::binary);
    out << "run\t" << run;
    for (const auto& a : args) out << '\t' << escape(a);
    out << '\n';
    for (size_t i = 1; i < args.size(); ++i) {
        std::error_code ec;
        if (args[i].find('/') != std::string::npos || !fs::is_regular_file(args[i], ec)) continue;
        std::string copy = "COMMSIM." + std::to_string(run) + "." + args[i];
        fs::copy_file(args[i], copy, fs::copy_options::overwrite_existing, ec);
        out << "in\t" << run << '\t' << escape(args[i]) << '\t' << copy << '\n';
    }
    out.close();

    std::string program = upper(fs::path(args[0]).filename().string());
    std::string error_file = program.rfind("POSNETDR", 0) == 0  ? "ERROR.DF3"
                             : program.rfind("ELZABDR", 0) == 0 ? "ERROR.FP6"
                                                                : "ERROR.TXT";
    std::string code = args.size() > 1 ? args[1] : "";
    int status = 0, sig = 0;
    std::ifstream scenario("COMMSIM.SCN");
    std::string line;
    while (std::getline(scenario, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string key, action;
        if (!(words >> key >> action) || key[0] == '#' || (key != "*" && key != code)) continue;
        if (action == "error") {
            write_file(error_file, unescape(rest_after(line, 2)) + "\r\n");
        } else if (action == "errfile") {
            words >> error_file;
        } else if (action == "write") {
            size_t n = 0;
            words >> n;
            if (n >= 1 && n < args.size()) write_file(args[n], unescape(rest_after(line, 3)));
        } else if (action == "file") {
            std::string name;
            words >> name;
            write_file(name, unescape(rest_after(line, 3)));
        } else if (action == "wait") {
            std::string name;
            words >> name;
            struct stat here {};
            for (int i = 0; i < 12000 && !fs::exists(name); ++i) {
                if (::stat(".", &here) != 0 || here.st_nlink == 0) break;
                usleep(5000);
            }
        } else if (action == "exit") {
            words >> status;
        } else if (action == "signal") {
            words >> sig;
        } else {
            std::cerr << "commsim: unknown action in COMMSIM.SCN: " << line << '\n';
        }
    }
    if (sig > 0) {
        signal(sig, SIG_DFL);
        raise(sig);
    }
    return status;
}
