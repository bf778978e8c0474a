// The updater program on the virtual console: its command line, the missing script, the
// target-directory dialog, and a whole run with the time stamp written only after success.
#include <ctime>

#include "engine_fixture.h"
#include "xb/path.h"

namespace {

using engine_test::crlf;
using engine_test::read_file;
using engine_test::write_file;
using xb::Value;
namespace fs = std::filesystem;

struct Program : engine_test::Engine {
    void SetUp() override {
        Engine::SetUp();
        vc.clear_keys();
        xb::set_drive_root('C', root + "/c");
        fs::create_directories(root + "/c/HALVORN");
        std::tm when{};
        when.tm_year = 2025 - 1900;
        when.tm_mon = 10;
        when.tm_mday = 30;
        when.tm_hour = 23;
        when.tm_min = 59;
        when.tm_sec = 58;
        patch::set_update_clock([when] { return when; });
    }
    void TearDown() override {
        xb::set_drive_root('C', "");
        Engine::TearDown();
    }
    void stored_script(const std::string& text) {
        write_file(src + "update.ini", crlf(text));
        patch::KOD_DEKOD("-koduj", src + "update.ini", src + "update.dat");
    }
    // Runs MAIN until it waits for a key that the script does not give; the screen then.
    std::string screen_when_waiting(const std::string& a, const std::string& b = "",
                                    const std::string& c = "") {
        try {
            patch::MAIN(a, b, c);
        } catch (const xb::con::KeysExhausted&) {
        }
        return vc.text();
    }
    std::string stamp() {
        return fs::exists(dst + "exe/z_n_a_c_z.nik") ? read_file(dst + "exe/z_n_a_c_z.nik") : "";
    }
    const std::string kStamp = "[Parametry]\r\nczas=2025-11-30 23:59:58\r\n";
};

TEST_F(Program, WithoutTheScriptTheMessageNamesIt) {
    for (const char* a : {"", "-koduj", "-KODUJ"}) {
        std::string screen = screen_when_waiting(a, "update.ini");
        EXPECT_NE(screen.find("Brak pliku update.dat !"), std::string::npos) << a << "\n"
                                                                              << screen;
    }
}

TEST_F(Program, KodujWritesTheStoredFormAndNothingElse) {
    write_file(src + "plain.ini", "[wer]\r\n");
    patch::MAIN("-koduj", "plain.ini", "stored.dat");
    EXPECT_EQ(read_file(src + "stored.dat"), patch::A_KODUJ("[wer]\r\n", 2));
    EXPECT_EQ(vc.text(), "");
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(Program, RunWithKatalogCopiesAndStampsOnlyASuccessfulUpdate) {
    write_file(src + "NOWY.TXT", "nowy");
    stored_script("[copy]\nNOWY.TXT|NOWY.TXT\n[koniec]\nok={|| KOM('Gotowe')}\n");
    vc.keys("{Enter}");
    patch::MAIN("-katalog", dst, "");
    EXPECT_EQ(read_file(dst + "NOWY.TXT"), "nowy");
    EXPECT_EQ(stamp(), kStamp);
    EXPECT_EQ(vc.pending(), 0u);  // the end section's message was shown

    fs::remove(dst + "exe/z_n_a_c_z.nik");
    stored_script("[copy]\nBRAK.TXT|BRAK.TXT\n");
    vc.keys("{Enter}");
    patch::MAIN("-katalog", dst, "");
    EXPECT_EQ(stamp(), "");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("Blad w okresleniu pliku zrodlowego:", 0), 0u);
}

TEST_F(Program, DialogOffersTheIniDirectoryWithABackslash) {
    std::string target = dst.substr(0, dst.size() - 1);
    write_file(root + "/c/HALVORN/TARVEL.INI", "[Default]\r\nZOV_PATH=" + target + "\r\n");
    stored_script("[copy_in_dst]\nexe\\x|exe\\y\n");
    std::string screen = screen_when_waiting("-katalog", root + "/brak");
    EXPECT_NE(screen.find("Wprowadz katalog systemu Korvina"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Katalog:"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Enter-Potwierdzenie, Esc-Rezygnacja"), std::string::npos) << screen;
    vc.clear_keys();
    vc.keys("{Enter}");
    EXPECT_EQ(patch::USTAL_DST(), target + "\\");
}

TEST_F(Program, DialogAnswersRelativeEmptyMissingAndEsc) {
    fs::create_directories(src + "NOWY");
    std::string base = src.substr(0, src.size() - 1);
    // An empty answer, then one that does not exist (asked again with it), then a relative one.
    vc.keys("{Ctrl+Y}{Enter}{Enter}brak{Enter}{Enter}{Ctrl+Y}nowy{Enter}");
    EXPECT_EQ(patch::USTAL_DST(), base + "\\NOWY");
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0], "Nie wprowadzono katalogu docelowego !");
    EXPECT_EQ(messages()[1], "Wprowadzony katalog nie istnieje ! | " + base + "\\BRAK");
    // An answer that begins with "\" is joined to the current directory too.
    vc.keys("{Ctrl+Y}\\nowy{Enter}");
    EXPECT_EQ(patch::USTAL_DST(), base + "\\NOWY");
    // Esc: nothing is run and no stamp is written.
    stored_script("[copy_in_dst]\nexe\\x|exe\\y\n");
    patch::clear_update_messages();
    vc.keys("{Esc}{Enter}");
    patch::MAIN("", "", "");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0],
              "Nie potwierdzono sciezki zrodlowej i(lub) docelowej ! | Instalacja zostanie "
              "przerwana.");
    EXPECT_EQ(stamp(), "");
}

}  // namespace
