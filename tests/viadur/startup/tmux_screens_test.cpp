// viadur in a real terminal: each screen of the parameters menu is opened from the menu and
// left, and the parameters saved by a screen are in force at the next start: the program
// parameters saved with Ctrl+W and not with Esc, the PPK parameters with Esc too; the previous
// identification data of an employee chosen and left at once, then typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "table_builder.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

TEST(ViadurTerminal, EachParameterScreenOpensFromTheMenuAndLeaves) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    std::string program = std::string(XB_BIN_DIR) + "/viadur";
    ASSERT_TRUE(fs::exists(program)) << program << " was not built";
    fs::path data = fs::path(xbtest::scratch_dir()) / "viadur_tmux_screens";
    fs::remove_all(data);
    fs::create_directories(data);
    std::string command = "env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME=" + data.string() +
                          " VIADUR_INST= " + program;
    std::string screen;
    {
        xbtest::TmuxSession s(command, "viadur_scr");
        ASSERT_EQ(s.start_status(), 0);
        ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 400)) << screen;
        s.keys("Right Right Enter");
        ASSERT_TRUE(s.wait_for("Okresy KEDU", &screen)) << screen;

        // The program parameters: the first switch changed and saved with Ctrl+W.
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("Parametry programu VIADUR", &screen)) << screen;
        // The values are drawn after the frame: wait for them before typing.
        EXPECT_TRUE(s.wait_for("konta:  Nie", &screen)) << screen;
        s.keys("Space C-w");
        ASSERT_TRUE(s.wait_gone("Parametry programu VIADUR", &screen)) << screen;
        // Again: the second switch changed, then Esc, which saves nothing.
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("Parametry programu VIADUR", &screen)) << screen;
        EXPECT_TRUE(s.wait_for("lokalu:  Nie", &screen)) << screen;
        s.keys("Down Space");
        ASSERT_TRUE(s.wait_for("lokalu:  Tak", &screen)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_gone("Parametry programu VIADUR", &screen)) << screen;

        // The PPK parameters: a folder typed, then Esc, which saves it; the key help says so.
        s.keys("Down Enter");
        ASSERT_TRUE(s.wait_for("Katalog plików PPK", &screen)) << screen;
        EXPECT_NE(screen.find("Esc-zapis"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("rezygnacja"), std::string::npos) << screen;
        s.keys("/ t m p / x");
        ASSERT_TRUE(s.wait_for("PPK:             /tmp/x", &screen)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_gone("Katalog plików PPK", &screen)) << screen;

        // The periods: a name found by typing, its editor opened and left, the browse left.
        s.keys("Down Enter");
        ASSERT_TRUE(s.wait_for("Słownik danych okresowych", &screen)) << screen;
        s.keys("P o");
        ASSERT_TRUE(s.wait_for("Nazwa okresu: Poprzedni kwartał", &screen)) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("Czy dokonać edycji", &screen)) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("Edycja okresu", &screen)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_gone("Edycja okresu", &screen)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_gone("Słownik danych okresowych", &screen)) << screen;

        // Previous identification data: an employee picked, the editor left.
        s.keys("Down Enter");
        ASSERT_TRUE(s.wait_for("Wybierz pracownika", &screen)) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("Poprzednie dane identyfikacyjne", &screen)) << screen;
        EXPECT_NE(screen.find("Pracownik:  Dąbrowska Elżbieta"), std::string::npos) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_gone("Pracownik:", &screen)) << screen;

        // Title variants: 2 is installed (asked, answered no), 3 is installed.
        s.keys("Down Down Enter");
        ASSERT_TRUE(s.wait_for("Czy chcesz odinstalować", &screen)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_gone("Czy chcesz odinstalować", &screen)) << screen;
        s.keys("Down Enter");
        ASSERT_TRUE(s.wait_for("Instalacja wybranego kodu została zakończona", &screen)) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_gone("Instalacja wybranego kodu", &screen)) << screen;

        // Out of the menu and the program.
        s.keys("Escape");
        ASSERT_TRUE(s.wait_gone("Okresy KEDU", &screen)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_for("Czy zako", &screen)) << screen;
        s.keys("t");
        EXPECT_TRUE(s.wait_end(400)) << s.capture();
    }
    EXPECT_TRUE(fs::exists(data / "viadur" / "demo" / "kedupar.xpf"));
    // Dąbrowska (employee 11), chosen and left at once: her row holds only her number.
    const std::string kedumain = (data / "viadur" / "demo" / "FIRMA01" / "KEDUMAIN.DBF").string();
    const std::vector<std::string> fields{"nr_prac", "old_pesel", "old_nip", "old_naz"};
    std::vector<std::string> rows = xbtest::table_rows(kedumain, fields);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "   11|||");

    // The next start has the saved switch and folder, not the switch left with Esc.
    {
        xbtest::TmuxSession s(command, "viadur_scr2");
        ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 400)) << screen;
        s.keys("Right Right Enter");
        ASSERT_TRUE(s.wait_for("Okresy KEDU", &screen)) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("Parametry programu VIADUR", &screen)) << screen;
        EXPECT_TRUE(s.wait_for("konta:  Tak", &screen)) << screen;
        EXPECT_NE(screen.find("lokalu:  Nie"), std::string::npos) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_gone("Parametry programu VIADUR", &screen)) << screen;
        s.keys("Down Enter");
        ASSERT_TRUE(s.wait_for("Katalog plików PPK", &screen)) << screen;
        EXPECT_TRUE(s.wait_for("PPK:             /tmp/x", &screen)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_gone("Katalog plików PPK", &screen)) << screen;

        // Her previous PESEL with letters and a NIP with a wrong check digit: taken as typed.
        s.keys("Down Down Enter");
        ASSERT_TRUE(s.wait_for("Wybierz pracownika", &screen)) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("Poprzednie dane identyfikacyjne", &screen)) << screen;
        s.keys("A B 1 2 C D Enter");
        s.keys("5 2 5 - 0 0 0 - 0 0 - 0 1");
        ASSERT_TRUE(s.wait_for("Poprzedni nr NIP: 525-000-00-01", &screen)) << screen;
        s.keys("C-w");
        ASSERT_TRUE(s.wait_gone("Pracownik:", &screen)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_gone("Okresy KEDU", &screen)) << screen;
        s.keys("F10");
        EXPECT_TRUE(s.wait_end(400)) << s.capture();
    }
    rows = xbtest::table_rows(kedumain, fields);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "   11|AB12CD|525-000-00-01|");
    fs::remove_all(data);
}

// An impossible date in the previous identification data: refused with the runtime's message,
// the screen keeps answering keys, and Esc leaves it (nothing written for the date).
TEST(ViadurTerminal, ImpossibleDateOfBirthIsRefusedAndTheScreenAnswersEsc) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    std::string program = std::string(XB_BIN_DIR) + "/viadur";
    ASSERT_TRUE(fs::exists(program)) << program << " was not built";
    fs::path data = fs::path(xbtest::scratch_dir()) / "viadur_tmux_date";
    fs::remove_all(data);
    fs::create_directories(data);
    std::string command = "env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME=" + data.string() +
                          " VIADUR_INST= " + program;
    std::string screen;
    {
        xbtest::TmuxSession s(command, "viadur_date");
        ASSERT_EQ(s.start_status(), 0);
        ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 400)) << screen;
        s.keys("Right Right Enter");
        ASSERT_TRUE(s.wait_for("Okresy KEDU", &screen)) << screen;
        s.keys("Down Down Down Enter");
        ASSERT_TRUE(s.wait_for("Wybierz pracownika", &screen)) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("Poprzednie dane identyfikacyjne", &screen)) << screen;
        // "Poprzednia data urodzenia" is the seventh field: 31 February 1990, then Enter.
        s.keys("Down Down Down Down Down Down");
        s.keys("3 1 0 2 1 9 9 0 Enter");
        ASSERT_TRUE(s.wait_for("Nieprawidłowa data", &screen)) << screen;
        EXPECT_NE(screen.find("Poprzednia data urodzenia: 31.02.1990"), std::string::npos) << screen;
        // The screen answers: the message goes with the next key, the date is mended in place.
        s.keys("Home 2 8");
        ASSERT_TRUE(s.wait_gone("Nieprawidłowa data", &screen)) << screen;
        EXPECT_TRUE(s.wait_for("Poprzednia data urodzenia: 28.02.1990", &screen)) << screen;
        // Impossible again, and Esc leaves the screen.
        s.keys("Home 3 1 Enter");
        ASSERT_TRUE(s.wait_for("Nieprawidłowa data", &screen)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_gone("Pracownik:", &screen)) << screen;
        ASSERT_TRUE(s.wait_for("Okresy KEDU", &screen)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_gone("Okresy KEDU", &screen)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_for("Czy zako", &screen)) << screen;
        s.keys("t");
        EXPECT_TRUE(s.wait_end(400)) << s.capture();
    }
    fs::remove_all(data);
}
