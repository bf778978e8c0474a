// The stored texts of the program and of the suite's stand-ins: each Polish letter is a Latin
// letter followed by a backtick ("a`" ą ... "x`" ż), which the screen's conversion (_P) turns into
// the letter.  A backtick after any other character (a misplaced one, "u`xytkownik") passes the
// conversion unchanged and reaches the screen as it is stored; this finds every such text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Literal {
    int line;
    std::string text;
};

// The string literals of C++ source text (plain and raw ones; comments and character literals
// are passed over).
std::vector<Literal> string_literals(const std::string& s) {
    std::vector<Literal> out;
    int line = 1;
    auto count_lines = [&](size_t from, size_t to) {
        for (size_t k = from; k < to && k < s.size(); ++k) line += s[k] == '\n';
    };
    size_t i = 0;
    while (i < s.size()) {
        size_t start = i;
        if (s.compare(i, 2, "//") == 0) {
            size_t e = s.find('\n', i);
            i = e == std::string::npos ? s.size() : e;
        } else if (s.compare(i, 2, "/*") == 0) {
            size_t e = s.find("*/", i + 2);
            i = e == std::string::npos ? s.size() : e + 2;
        } else if (s[i] == '\'' && !(i > 0 && std::isalnum(static_cast<unsigned char>(s[i - 1])))) {
            size_t j = i + 1;
            while (j < s.size() && s[j] != '\'') j += s[j] == '\\' ? 2 : 1;
            i = j + 1;
        } else if (s[i] == 'R' && i + 1 < s.size() && s[i + 1] == '"' &&
                   !(i > 0 && (std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_'))) {
            size_t open = s.find('(', i + 2);
            if (open == std::string::npos) break;
            std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
            size_t e = s.find(close, open);
            if (e == std::string::npos) break;
            out.push_back({line, s.substr(open + 1, e - open - 1)});
            i = e + close.size();
        } else if (s[i] == '"') {
            std::string text;
            size_t j = i + 1;
            while (j < s.size() && s[j] != '"') {
                if (s[j] == '\\') text += s[j++];
                if (j < s.size()) text += s[j++];
            }
            out.push_back({line, text});
            i = j + 1;
        } else {
            ++i;
        }
        count_lines(start, std::max(i, start + 1));
        if (i == start) ++i;
    }
    return out;
}

bool polish_base(char c) {
    return std::string_view("acelnoszxACELNOSZX").find(c) != std::string_view::npos;
}

TEST(StoredTexts, FindsAMisplacedBacktick) {
    auto lits = string_literals("// \"u`x\" in a comment\nmessage(\"Inny u`xytkownik\"); char c = '`';\n"
                                "x = R\"(sl`ownik`ow)\"; y = \"ux`ytkownik \\\"cytat\\\"\";");
    ASSERT_EQ(lits.size(), 3u);
    EXPECT_EQ(lits[0].text, "Inny u`xytkownik");
    EXPECT_EQ(lits[0].line, 2);
    EXPECT_EQ(lits[1].text, "sl`ownik`ow");
    EXPECT_EQ(lits[2].text, "ux`ytkownik \\\"cytat\\\"");
    EXPECT_FALSE(polish_base('u'));
    EXPECT_TRUE(polish_base('x'));
}

// Calls `each(file, literal)` for every string literal of the program's own source files.
template <class F>
size_t for_each_stored_text(F each) {
    size_t files = 0;
    for (const char* folder : {"viadur", "suite", "updkit", "updater", "fiskal"}) {
        fs::path root = fs::path(XB_SOURCE_DIR) / folder;
        if (!fs::is_directory(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            ++files;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::string name = fs::relative(entry.path(), XB_SOURCE_DIR).string();
            for (const auto& lit : string_literals(src)) each(name, lit);
        }
    }
    return files;
}

std::string lines_of(const std::vector<std::string>& faults) {
    std::string all;
    for (const auto& f : faults) all += f + "\n";
    return all;
}

TEST(StoredTexts, EveryBacktickFollowsALetterThatHasAPolishOne) {
    std::vector<std::string> faults;
    size_t files = for_each_stored_text([&](const std::string& name, const Literal& lit) {
        if (lit.text == "!`") return;  // a payroll item code (class "!"), not a text
        for (size_t k = 0; k < lit.text.size(); ++k)
            if (lit.text[k] == '`' && (k == 0 || !polish_base(lit.text[k - 1]))) {
                faults.push_back(name + ":" + std::to_string(lit.line) + ": \"" + lit.text + "\"");
                break;
            }
    });
    EXPECT_GT(files, 100u);
    EXPECT_TRUE(faults.empty()) << lines_of(faults);
}

// Misspellings once found on the screens: a letter missing, swapped or left without its Polish
// mark.  None may come back in any stored text.
TEST(StoredTexts, NoKnownMisspelling) {
    const std::vector<std::regex> wrong = {
        std::regex("tutul"),         std::regex("incjatyw"),        std::regex("instniej"),
        std::regex("dodac(?!`)"),    std::regex("placow"),          std::regex("Sklad(?!`)"),
        std::regex("uwage(?!`)"),    std::regex("Uzupelnien"),      std::regex("Wprowadz(?![`a-z])"),
        std::regex("Insuranse"),     std::regex("ko`ncz"),
    };
    std::vector<std::string> faults;
    size_t files = for_each_stored_text([&](const std::string& name, const Literal& lit) {
        for (const auto& re : wrong)
            if (std::regex_search(lit.text, re)) {
                faults.push_back(name + ":" + std::to_string(lit.line) + ": \"" + lit.text + "\"");
                break;
            }
    });
    EXPECT_GT(files, 100u);
    EXPECT_TRUE(faults.empty()) << lines_of(faults);
}

}  // namespace
