// The README's xbeval examples, read from README.md itself (so that the test fails when the page
// drifts): each command is run as written, from an empty folder, with HOME pointing at a folder
// of the test's own that holds the demo made for the month the examples name.  Every command
// ends with status 0 and the folder stays empty (the work tables go to the installation, where
// the README says they stay); the DRA rows of the hand check give the numbers the README quotes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "table_builder.h"
#include "xb/value.h"
#include "xzovant/months.h"

namespace {

namespace fs = std::filesystem;

// A text's lines, without their ends.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// One xbeval command of the README: its text joined from the continued lines.
std::vector<std::string> readme_commands(const std::string& readme) {
    std::vector<std::string> commands;
    std::string current;
    bool inside = false;
    for (const std::string& line : lines_of(readme)) {
        const size_t first = line.find_first_not_of(' ');
        std::string text = first == std::string::npos ? "" : line.substr(first);
        if (!inside) {
            // A command of a code block: indented by four, starting with the built tool.
            if (line.rfind("    ", 0) != 0 || text.rfind("build/bin/xbeval ", 0) != 0) continue;
            inside = true;
            current.clear();
        }
        const bool continued = !text.empty() && text.back() == '\\';
        if (continued) text.pop_back();
        current += text;
        if (!continued) {
            commands.push_back(current);
            inside = false;
        }
    }
    return commands;
}

// The single-quoted arguments of a command: the expressions, in order.
std::vector<std::string> expressions(const std::string& command) {
    std::vector<std::string> out;
    static const std::regex quoted("'([^']*)'");
    for (std::sregex_iterator it(command.begin(), command.end(), quoted), e; it != e; ++it)
        out.push_back((*it)[1].str());
    return out;
}

// Runs a shell command; its standard output, "(exit n)" appended when it failed, and its error
// output after "stderr:".
std::string run(const std::string& cmd, const fs::path& err) {
    std::string out;
    FILE* p = ::popen((cmd + " 2>'" + err.string() + "'").c_str(), "r");
    if (!p) return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = ::pclose(p);
    if (rc != 0) out += "(exit " + std::to_string(WEXITSTATUS(rc)) + ")";
    const std::string errors = xbtest::read_file(err.string());
    if (!errors.empty()) out += "stderr:" + errors;
    return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

TEST(ReadmeXbeval, TheExamplesLeaveTheFolderEmptyAndGiveTheQuotedNumbers) {
    const std::string readme = xbtest::read_file(std::string(XB_SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(readme.empty()) << "README.md not read";
    const std::vector<std::string> commands = readme_commands(readme);
    ASSERT_GE(commands.size(), 4u) << "the README's xbeval examples";

    // The month the examples name: the demo is made in the month after it, so that it is the
    // last closed payroll month.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(commands[0], m, std::regex("kedu_m_arch := ([0-9]+)")))
        << commands[0];
    int year = 0, month = 0;
    suite::month_of(std::stoi(m[1].str()) - 1, year, month);

    const fs::path root = xbtest::scratch_dir();
    const fs::path home = root / "home", here = root / "here";
    fs::create_directories(here);
    const fs::path inst = home / ".local/share/viadur/demo";
    suite::DemoOptions o;
    o.today = xb::ymd_to_jd(year, month, 13);
    suite::create_demo_installation(inst.string(), o);

    // The DRA rows the README quotes: "The DRA rows give `N:...`, ... and `N:...`: the ...".
    const size_t from = readme.find("The DRA rows give ");
    const size_t to = readme.find("`:", from);
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << "the README's hand check";
    const std::string list = readme.substr(from, to + 1 - from);
    std::vector<std::string> quoted;
    static const std::regex value("`(N:[0-9.]+)`");
    for (std::sregex_iterator it(list.begin(), list.end(), value), e; it != e; ++it)
        quoted.push_back((*it)[1].str());
    ASSERT_EQ(quoted.size(), 5u) << list;

    bool dra_checked = false;
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const std::string cmd = "cd '" + here.string() + "' && export HOME='" + home.string() +
                                "' && " + XB_BIN_DIR + command.substr(std::string("build/bin").size());
        const std::string out = run(cmd, root / "stderr.txt");
        EXPECT_EQ(out.find("(exit"), std::string::npos) << out;
        EXPECT_EQ(out.find("stderr:"), std::string::npos) << out;
        const std::vector<std::string> exprs = expressions(command);
        const std::vector<std::string> got = lines_of(out);
        ASSERT_EQ(got.size(), exprs.size()) << out;
        for (size_t i = 0; i < exprs.size(); ++i) EXPECT_NE(got[i].rfind("E:", 0), 0u) << exprs[i];
        if (command.find("DAJ(\"DRA301\")") == std::string::npos) continue;
        std::vector<std::string> dra;
        for (size_t i = 0; i < exprs.size(); ++i)
            if (exprs[i].rfind("DAJ(\"DRA", 0) == 0) dra.push_back(got[i]);
        EXPECT_EQ(dra, quoted);
        dra_checked = true;
        EXPECT_TRUE(names_in(here).empty());
    }
    EXPECT_TRUE(dra_checked) << "no example gives the DRA rows";
    EXPECT_EQ(names_in(here), std::vector<std::string>{});
    // The RSA work table stays in the installation, as the README says.
    bool work_table = false;
    for (const std::string& n : names_in(inst))
        work_table = work_table || std::regex_match(n, std::regex("V[0-9]{7}\\.DBF"));
    EXPECT_TRUE(work_table);
    fs::remove_all(root);
}

}  // namespace
