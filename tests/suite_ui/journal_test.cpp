// The suite's journal (RAPORT into DZIENNIK.TXT) written by several programs at once: every line
// arrives whole and once, and what was there stays.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "processes.h"
#include "table_builder.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xzovant/xzovant.h"

namespace {

class SuiteJournal : public ::testing::Test {
  protected:
    void SetUp() override {
        xb::declare_private("_path_inst", xb::Value(ws_.dir() + "/"));
        xb::declare_private("qyroperator", xb::Value("ADMIN     "));
    }
    std::string journal() const { return xbtest::read_file(ws_.dir() + "/DZIENNIK.TXT"); }

    xbtest::ScratchWorkspace ws_;
};

// The journal's lines, each without its CR LF; a last piece without one is a line of its own.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            out.push_back(text.substr(pos) + " (no line end)");
            break;
        }
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

// "yyyy-mm-dd hh:mm:ss ADMIN 510 <text>": the text, or "" for a line of another form.
std::string text_of(const std::string& line) {
    static const std::string form = "dddd-dd-dd dd:dd:dd ADMIN 510 ";
    if (line.size() <= form.size()) return "";
    for (size_t i = 0; i < form.size(); ++i) {
        const char c = line[i];
        if (form[i] == 'd' ? (c < '0' || c > '9') : c != form[i]) return "";
    }
    return line.substr(form.size());
}

TEST_F(SuiteJournal, FourProgramsAppendingAtOnceLeaveEveryLineWholeAndOnce) {
    constexpr int kWriters = 4, kLines = 3000;
    const std::string earlier = "2024-04-01 08:00:00 ADMIN 700 wcze`sniejszy wpis\r\n";
    xbtest::write_file(ws_.dir() + "/DZIENNIK.TXT", earlier);
    xbtest::Channel go;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(xbtest::spawn([&, w] {
            go.tell_parent();
            go.wait_parent();  // all start together
            for (int i = 0; i < kLines; ++i)
                xb::call("RAPORT", {xb::Value(510), xb::Value("program " + std::to_string(w) + " wiersz " +
                                                              std::to_string(i) + " " + std::string(40, 'x'))});
            return 0;
        }));
    for (int w = 0; w < kWriters; ++w) go.wait_child();
    for (int w = 0; w < kWriters; ++w) go.tell_child();
    for (pid_t pid : writers) EXPECT_EQ(xbtest::join(pid), 0);

    const std::string text = journal();
    ASSERT_EQ(text.substr(0, earlier.size()), earlier);
    std::vector<std::string> lines = lines_of(text.substr(earlier.size()));
    EXPECT_EQ(lines.size(), size_t(kWriters * kLines));
    std::map<std::string, int> seen;
    std::vector<std::string> garbled;
    for (const auto& line : lines) {
        const std::string t = text_of(line);
        if (t.empty())
            garbled.push_back(line);
        else
            ++seen[t];
    }
    EXPECT_TRUE(garbled.empty()) << garbled.size() << " lines of another form, the first: " << garbled[0];
    int missing = 0, doubled = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kLines; ++i) {
            auto it = seen.find("program " + std::to_string(w) + " wiersz " + std::to_string(i) + " " +
                                std::string(40, 'x'));
            if (it == seen.end())
                ++missing;
            else if (it->second != 1)
                ++doubled;
        }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(doubled, 0);
}

// A journal that is not there is made; one that is there is appended to, never made anew.
TEST_F(SuiteJournal, AMissingJournalIsMadeAndAnExistingOneKept) {
    xb::call("RAPORT", {xb::Value(501), xb::Value("pierwszy")});
    std::vector<std::string> lines = lines_of(journal());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(19), " ADMIN 501 pierwszy");
    xb::call("RAPORT", {xb::Value(502), xb::Value("drugi")});
    lines = lines_of(journal());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(19), " ADMIN 502 drugi");
}

}  // namespace
