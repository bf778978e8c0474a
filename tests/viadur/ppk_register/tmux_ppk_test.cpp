// The PPK register in a real terminal: viadur on a fresh demo installation under tmux, the
// register opened from the menu, an employee marked with Ins, another resigned with Alt+R and a
// third one cleared with Ctrl+Del; the changes are in the employee table and in the journal.
// The participant picker of the menu opens on the first employee with its window filled.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ppk_fixture.h"
#include "ppk_nfz_files/tmux_demo.h"
#include "table_builder.h"
#include "tmux_session.h"
#include "xb/codepage.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace fs = std::filesystem;

namespace {

// The rows of a table of the demo company (nr_prac, ppk, data_r_ppk of MAIN).
std::vector<std::vector<std::string>> read(const fs::path& file, std::vector<const char*> fields) {
    std::vector<std::vector<std::string>> rows;
    xb::AreaGuard guard;
    xb::UseOptions o;
    o.alias = "tmux_chk";
    o.new_area = true;
    o.orders = std::vector<xb::OrderDef>{};
    if (!xb::use_table(file.string(), o)) return rows;
    xb::WorkArea& w = xb::current_area();
    for (w.go_top(); !w.eof(); w.skip(1)) {
        std::vector<std::string> r;
        for (const char* f : fields) {
            xb::Value v = w.get(f);
            r.push_back(v.is_date()     ? xb::dtos(v.jd())
                        : v.is_number() ? xb::alltrim(xb::str(v))
                                        : xb::rtrim(v.as_text()));
        }
        rows.push_back(r);
    }
    xb::close_area();
    return rows;
}

TEST(PpkTerminal, StatusChangesFromTheMenuReachTheTableAndTheJournal) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    std::string program = std::string(XB_BIN_DIR) + "/viadur";
    ASSERT_TRUE(fs::exists(program)) << program << " was not built";
    fs::path data = fs::path(xbtest::scratch_dir()) / "viadur_tmux_ppk";
    fs::remove_all(data);
    fs::create_directories(data);
    xbtest::TmuxSession s("env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME=" +
                              data.string() + " VIADUR_INST= " + program,
                          "viadur_ppk");
    ASSERT_EQ(s.start_status(), 0);
    std::string screen;
    ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 400)) << screen;
    // The menu bar's second item is PPK; its first entry the register.
    s.keys("Right Enter");
    ASSERT_TRUE(s.wait_for("Rejestr PPK", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Wybierz pracownika", &screen)) << screen;
    ASSERT_TRUE(s.wait_for("Nazwisko:", &screen)) << screen;
    // Kowalczyk (no PPK data): Ins marks him for registration.
    s.keys("k o w a l c");
    ASSERT_TRUE(s.wait_for("Nazwisko: kowalc", &screen)) << screen;
    s.keys("IC");
    // Kowalski (registered): Alt+R, yes, the resignation date.
    s.keys("Delete");
    s.keys("k o w a l s k");
    ASSERT_TRUE(s.wait_for("Nazwisko: kowalsk", &screen)) << screen;
    s.keys("M-r");
    ASSERT_TRUE(s.wait_for("rezygnacj", &screen)) << screen;
    s.keys("t");
    ASSERT_TRUE(s.wait_for("Podaj dat", &screen)) << screen;
    s.keys("3 1 0 5 2 0 2 4");
    ASSERT_TRUE(s.wait_for("31.05.2024", &screen)) << screen;
    // Wiśniewski (resigned): Ctrl+Del, yes: no PPK data.
    s.keys("Delete");
    s.keys("w i ś");  // a Polish letter typed in the terminal
    ASSERT_TRUE(s.wait_for("Nazwisko: wiś", &screen)) << screen;
    s.keys("C-DC");
    ASSERT_TRUE(s.wait_for("Czyszczenie danych", &screen)) << screen;
    s.keys("t");
    s.keys("Escape");
    ASSERT_TRUE(s.wait_for("Rejestr PPK", &screen)) << screen;
    s.keys("Escape");
    s.keys("Escape");
    ASSERT_TRUE(s.wait_for("Czy zako", &screen)) << screen;
    s.keys("t");
    EXPECT_TRUE(s.wait_end(400)) << s.capture();

    fs::path firma = data / "viadur" / "demo" / "FIRMA01";
    std::map<std::string, std::vector<std::string>> main;
    for (const auto& r : read(firma / "MAIN.DBF", {"nr_prac", "ppk", "data_r_ppk"}))
        main[xb::alltrim(r[0])] = r;
    EXPECT_EQ(main["5"][1], "Z");  // Kowalczyk
    EXPECT_EQ(main["1"][1], "R");  // Kowalski
    EXPECT_EQ(main["1"][2], "20240531");
    EXPECT_EQ(main["3"][1], "");  // Wiśniewski
    EXPECT_EQ(main["3"][2], "        ");
    auto journal = ppk_test::journal_entries(data / "viadur" / "demo" / "DZIENNIK.TXT");
    ASSERT_EQ(journal.size(), 5u);
    EXPECT_EQ(journal[0], std::make_pair(500, std::string(" st:  ->Z prac:     5")));
    EXPECT_EQ(journal[1], std::make_pair(502, std::string("1) st: W->R dat.R         ->20240531")));
    // In Polish letters of the program's coding.
    EXPECT_EQ(journal[2], std::make_pair(502, xb::cp::backtick_to("2) prac:     1 wczes`niej byl`o W",
                                                                  xb::cp::screen_codepage())));
    EXPECT_EQ(journal[3].first, 504);
    s.stop();
    xbtest::remove_tree(data);
}

TEST(PpkTerminal, TheParticipantPickerOpensAtTheFirstRowWithTheWindowFilled) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ppk_test::TmuxDemo demo("viadur_tmux_picker");
    auto s = demo.start("viadur_picker");
    std::string screen;
    ASSERT_TRUE(s->wait_for("Deklaracje", &screen, 400)) << screen;
    s->keys("Right Enter");
    ASSERT_TRUE(s->wait_for("Wybór pracownika", &screen)) << screen;
    s->keys("Down Down Down Down Down Down Down Enter");
    ASSERT_TRUE(s->wait_for("Wybierz pracownika", &screen)) << screen;
    ASSERT_TRUE(s->wait_for("Nazwisko:", &screen)) << screen;
    // The demo's twelve employees by name, the first one on the first row.
    std::vector<std::string> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    size_t heading = 0;  // the line under the column headings
    while (heading < lines.size() && lines[heading].find("┬") == std::string::npos) ++heading;
    ASSERT_LT(heading + 12, lines.size()) << screen;
    EXPECT_NE(lines[heading + 1].find("DĄBROWSKA"), std::string::npos) << screen;
    EXPECT_NE(lines[heading + 12].find("ZIELIŃSKI"), std::string::npos) << screen;
    // Enter takes the employee and gives the menu back.
    s->keys("Enter");
    ASSERT_TRUE(s->wait_for("Zestawienie PPK: wszyscy", &screen)) << screen;
    EXPECT_EQ(screen.find("Wybierz pracownika"), std::string::npos) << screen;
    ppk_test::quit(*s);
}

}  // namespace
