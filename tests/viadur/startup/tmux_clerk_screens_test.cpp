// What a clerk sees in a real terminal: a month picker drawn in its own box over nothing but the
// desktop, a new data set beside the earlier ones in its list, and the form list drawing the
// forms that cannot be chosen apart from the others, with a form whose template is missing
// among those that can.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "table_builder.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

namespace {

struct Demo {
    fs::path data;
    std::string command;
    explicit Demo(const std::string& name) {
        data = fs::path(xbtest::scratch_dir()) / (name + "_" + std::to_string(::getpid()));
        fs::remove_all(data);
        fs::create_directories(data);
        command = "cd " + data.string() + " && env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME=" +
                  data.string() + " VIADUR_INST= " + XB_BIN_DIR + "/viadur";
    }
    ~Demo() { xbtest::remove_tree(data); }
};


std::vector<std::string> lines_of(const std::string& screen) {
    std::vector<std::string> out;
    std::istringstream in(screen);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The row and the column (in characters) of a text on the screen; -1, -1 when it is not there.
std::pair<int, int> place_of(const std::string& screen, const std::string& text) {
    auto lines = lines_of(screen);
    for (size_t r = 0; r < lines.size(); ++r)
        if (size_t p = lines[r].find(text); p != std::string::npos) {
            int col = 0;
            for (size_t i = 0; i < p; ++i) col += (static_cast<unsigned char>(lines[r][i]) & 0xC0) != 0x80;
            return {int(r), col};
        }
    return {-1, -1};
}

// The colours (foreground, background SGR codes) in force where a text begins on a screen
// captured with its colours; "" when the text is not there.
std::string colours_at(const std::string& coloured, const std::string& text) {
    std::string fg = "39", bg = "49";
    size_t at = coloured.find(text);
    if (at == std::string::npos) return "";
    for (size_t i = 0; i < at; ++i) {
        if (coloured[i] != '\x1b' || i + 1 >= at || coloured[i + 1] != '[') continue;
        size_t end = coloured.find('m', i);
        if (end == std::string::npos || end > at) break;
        std::vector<int> codes;
        std::istringstream in(coloured.substr(i + 2, end - i - 2));
        for (std::string c; std::getline(in, c, ';');) codes.push_back(c.empty() ? 0 : std::atoi(c.c_str()));
        if (codes.empty()) codes.push_back(0);
        for (size_t k = 0; k < codes.size(); ++k) {
            int c = codes[k];
            if (c == 0) fg = "39", bg = "49";
            else if ((c >= 30 && c <= 37) || (c >= 90 && c <= 97) || c == 39) fg = std::to_string(c);
            else if ((c >= 40 && c <= 47) || (c >= 100 && c <= 107) || c == 49) bg = std::to_string(c);
            else if ((c == 38 || c == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
                (c == 38 ? fg : bg) = "5;" + std::to_string(codes[k + 2]);
                k += 2;
            }
        }
        i = end;
    }
    return fg + "/" + bg;
}

}  // namespace

// The month picker of "Korekty PPK": its question stands inside its box whatever its length, the
// month right under it, the pull-down put away while the entry runs; after Esc nothing of the
// picker stays on the screen.
TEST(ClerkScreens, AMonthPickerStandsInItsBoxAndLeavesNothingBehind) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Demo demo("viadur_tmux_picker");
    xbtest::TmuxSession s(demo.command, "viadur_picker");
    ASSERT_EQ(s.start_status(), 0);
    std::string screen;
    ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 400)) << screen;
    s.keys("Right Enter");
    ASSERT_TRUE(s.wait_for("Korekty PPK", &screen)) << screen;
    s.keys("Down Down Enter");
    ASSERT_TRUE(s.wait_for("Wybierz format pliku PPK", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("[KOREKTA]", &screen)) << screen;
    ASSERT_TRUE(s.wait_for("Miesiąc", &screen)) << screen;
    EXPECT_EQ(screen.find("Zestawienie PPK"), std::string::npos) << screen;  // the pull-down is put away
    auto [title_row, title_col] = place_of(screen, "Wybierz miesiąc archiwum");
    ASSERT_GE(title_row, 0) << screen;
    const std::string title_line = lines_of(screen)[size_t(title_row)];
    // The question's box closes after "[KOREKTA]" on the same row.
    EXPECT_NE(title_line.find("[KOREKTA] │"), std::string::npos) << screen;
    auto [month_row, month_col] = place_of(screen, "↑ ");
    auto [label_row, label_col] = place_of(screen, "Miesiąc");
    ASSERT_GE(month_row, 0) << screen;
    EXPECT_GT(month_row, title_row) << screen;
    EXPECT_EQ(month_row, label_row + 1) << screen;
    EXPECT_LE(std::abs(month_col - label_col), 6) << month_col << " " << label_col << "\n" << screen;  // under its label
    EXPECT_GT(month_col, 20) << screen;

    s.keys("Escape");
    ASSERT_TRUE(s.wait_gone("Miesiąc", &screen)) << screen;
    ASSERT_TRUE(s.wait_for("Zestawienie PPK", &screen)) << screen;  // the pull-down back
    EXPECT_EQ(screen.find("REKTA"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("↑"), std::string::npos) << screen;
}

// A data set added in the list of data sets: the earlier sets stay in sight beside it, the
// window having room for all.
TEST(ClerkScreens, ANewDataSetLeavesTheEarlierOnesInSight) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Demo demo("viadur_tmux_browse");
    xbtest::TmuxSession s(demo.command, "viadur_browse");
    ASSERT_EQ(s.start_status(), 0);
    std::string screen;
    ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 400)) << screen;
    s.keys("Right Right Enter");
    ASSERT_TRUE(s.wait_for("Zestawy danych kadrowych", &screen)) << screen;
    s.keys("Down Down Down Down Enter");
    ASSERT_TRUE(s.wait_for("Wybierz zestaw", &screen)) << screen;
    ASSERT_NE(screen.find("Zgłoszenie do ubezpieczeń"), std::string::npos) << screen;
    ASSERT_NE(screen.find("Wyrejestrowanie i rozwiązanie umowy"), std::string::npos) << screen;
    s.keys("IC");
    ASSERT_TRUE(s.wait_for("Podaj nazwę zestawu danych", &screen)) << screen;
    s.literal("Zestaw testowy");
    s.keys("Enter Enter");
    ASSERT_TRUE(s.wait_for("Wskaż dane do zestawu", &screen)) << screen;
    s.keys("Enter");  // the first item taken
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s.keys("Escape");
    ASSERT_TRUE(s.wait_gone("Wskaż dane do zestawu", &screen)) << screen;
    s.keys("Escape");
    ASSERT_TRUE(s.wait_for("Wybierz zestaw", &screen)) << screen;
    ASSERT_TRUE(s.wait_for("Zestaw testowy", &screen)) << screen;
    EXPECT_NE(screen.find("Zgłoszenie do ubezpieczeń"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Wyrejestrowanie i rozwiązanie umowy"), std::string::npos) << screen;
    // In name order, one under the other.
    EXPECT_LT(place_of(screen, "Wyrejestrowanie").first, place_of(screen, "Zestaw testowy").first) << screen;
    EXPECT_LT(place_of(screen, "Zestaw testowy").first, place_of(screen, "Zgłoszenie do").first) << screen;
}

// The settlement forms: RNA (withdrawn) is drawn apart from the forms that can be chosen and
// the cursor starts on DRA; pressing against it, and against ZCNA in the insured's forms, tells
// why they cannot be chosen.  RZA, whose template is taken out of the installation, looks like
// any other form and is chosen; the run says the template is missing and writes no file.
TEST(ClerkScreens, TheFormListDrawsFormsThatCannotBeChosenApartAndSaysWhy) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Demo demo("viadur_tmux_forms");
    xbtest::TmuxSession s(demo.command, "viadur_forms");
    ASSERT_EQ(s.start_status(), 0);
    std::string screen;
    ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 400)) << screen;
    const fs::path inst = demo.data / "viadur" / "demo";
    ASSERT_TRUE(fs::remove(inst / "XML" / "RZA.XML"));
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Deklaracje KEDU", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Wybierz rodzaj formularzy", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("ZUS RPA", &screen)) << screen;
    const std::string coloured = s.capture_colours();
    const std::string rna = colours_at(coloured, "ZUS RNA"), dra = colours_at(coloured, "ZUS DRA"),
                      rca = colours_at(coloured, "ZUS RCA"), rza = colours_at(coloured, "ZUS RZA");
    ASSERT_FALSE(rna.empty()) << screen;
    EXPECT_EQ(rca, rza);  // two forms that can be chosen look alike, RZA without its template too
    EXPECT_NE(rna, rca) << coloured;  // RNA apart from them
    EXPECT_NE(dra, rca) << coloured;  // the cursor on DRA
    EXPECT_NE(rna, dra) << coloured;

    s.keys("Up");
    ASSERT_TRUE(s.wait_for("wycofane", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_gone("wycofane", &screen)) << screen;
    s.keys("Escape");
    ASSERT_TRUE(s.wait_gone("ZUS RPA", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Wybierz rodzaj formularzy", &screen)) << screen;
    s.keys("Down Down Enter");
    ASSERT_TRUE(s.wait_for("ZUS ZCNA", &screen)) << screen;
    s.keys("Down Down Down Down");
    ASSERT_TRUE(s.wait_for("tylko w pliku KEDU", &screen)) << screen;
    EXPECT_NE(screen.find("parametr nr 6"), std::string::npos) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_gone("tylko w pliku KEDU", &screen)) << screen;
    s.keys("Escape");
    ASSERT_TRUE(s.wait_gone("ZUS ZCNA", &screen)) << screen;

    // RZA chosen and written for all employees in the last closed month.
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Wybierz rodzaj formularzy", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("ZUS RPA", &screen)) << screen;
    s.keys("Down Down Enter");
    ASSERT_TRUE(s.wait_for("Wszyscy pracownicy", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("rozliczeniowy", &screen)) << screen;
    s.keys("Down Enter");
    ASSERT_TRUE(s.wait_for("archiwum", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("zwolnionych", &screen)) << screen;
    s.keys("Right Enter");
    ASSERT_TRUE(s.wait_for("Identyfikator", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("brak pliku", &screen, 800)) << screen;
    EXPECT_NE(screen.find("RZA.XML"), std::string::npos) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Nie zapisano żadnego pliku deklaracji", &screen, 800)) << screen;
    s.keys("Escape");
    EXPECT_FALSE(fs::exists(inst / "DEKLARACJE" / "RZA.XML"));
}
