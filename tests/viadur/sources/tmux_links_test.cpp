// viadur in a real terminal: a form field linked in the form-field link editor, opened from the
// menu, changes what the resolver answers for it (read with xbeval on the same installation).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "table_builder.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

TEST(ViadurTerminal, AFieldLinkedInTheEditorChangesWhatDajAnswers) {
    // The test needs a real terminal multiplexer and is skipped without one.
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    std::string program = std::string(XB_BIN_DIR) + "/viadur";
    std::string xbeval = std::string(XB_BIN_DIR) + "/xbeval";
    ASSERT_TRUE(fs::exists(program)) << program << " was not built";
    fs::path data = fs::path(xbtest::scratch_dir()) / "viadur_tmux_links";
    // The data folder is removed and made again, so the installation left by an earlier run cannot
    // carry over.
    fs::remove_all(data);
    fs::create_directories(data);
    // XDG_DATA_HOME points the program at the scratch folder, and xbeval later reads the
    // installation under data/viadur/demo. The UTF-8 locale lets the Polish labels be matched as
    // written.
    std::string command = "env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME=" + data.string() +
                          " VIADUR_INST= " + program;
    std::string screen;
    {
        xbtest::TmuxSession s(command, "viadur_links");
        ASSERT_EQ(s.start_status(), 0);
        // The first screen gets a longer wait than the others, since it comes only after start-up.
        ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 400)) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("Kojarzenie danych", &screen)) << screen;
        s.keys("Down Enter");
        ASSERT_TRUE(s.wait_for("Połączenie danych podstawowych", &screen)) << screen;
        // Each space-separated word is one tmux key, so the text is typed letter by letter, with
        // Space for a blank.
        s.keys("D r u g i e");
        ASSERT_TRUE(s.wait_for("Tekst szukania: Drugie", &screen)) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("Wybierz rodzaj", &screen)) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("z daną kadrową", &screen)) << screen;
        s.keys("S e r i a Space i Space n u m e r Space d");
        ASSERT_TRUE(s.wait_for("Tekst szukania: Seria i numer d", &screen)) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("Dana kadrowa: Seria i numer dowodu osobistego", &screen)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_for("Esc,F10-koniec pracy", &screen)) << screen;
        s.keys("F10");
        // F10 ends the program; the session is closed when the block ends, before xbeval opens the
        // same installation.
        EXPECT_TRUE(s.wait_end(400)) << s.capture();
    }
    int status = -1;
    // Two expressions are printed: the resolver's answer for field 11-001 and the DOWOD field of
    // MAIN_2; "\\>" keeps the shell from reading ">" as a redirection.
    std::string out = xbtest::run_command(xbeval + " --inst " + (data / "viadur" / "demo").string() +
                                              " --open 'KEDUDANE | MAIN | MAIN_2' --utf8 \"DAJ_V01('11-001')\" MAIN_2-\\>DOWOD",
                                          &status);
    EXPECT_EQ(status, 0) << out;
    // The two lines are equal, so after the link DAJ_V01 answers the linked personnel field's
    // value.
    EXPECT_EQ(out, "C:\"AB1000000   \"\nC:\"AB1000000   \"\n");
    fs::remove_all(data);
}
