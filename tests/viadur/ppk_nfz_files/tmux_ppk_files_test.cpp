// The PPK files from the menu in a real terminal: viadur on a fresh demo installation under tmux.
// The proposed name of every kind while no month has been chosen (the month the register's
// panel shows), a registration file named with Polish letters, a registration run killed once
// its file was in place (before that was marked), the file sent and moved away: the next start
// of the register tells what it found, whole on the 80x25 screen, the clerk finishes the run
// ("Dokończ") and nobody is registered again, and two stations at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ppk_fixture.h"
#include "tmux_demo.h"
#include "xb/codepage.h"

namespace fs = std::filesystem;

namespace ppk_test {
namespace {

// Opens the register; "yymm" of the month its panel shows ("Akt. miesiąc:12.2026" gives
// "2612"), "" when it cannot be read.
std::string register_month(xbtest::TmuxSession& s) {
    open_register(s);
    std::string screen = s.capture();
    size_t at = screen.find("Akt. miesi");
    if (at == std::string::npos || screen.find(':', at) == std::string::npos) return {};
    at = screen.find(':', at) + 1;
    std::string mm = screen.substr(at, 2), yyyy = screen.substr(at + 3, 4);
    EXPECT_EQ(mm.size() + yyyy.size(), 6u) << screen;
    return yyyy.substr(2, 2) + mm;
}

// F8 in the register and the registration run's questions up to its file-name dialog: the first
// format, no generator, no re-send, the export number and the generation date kept.
void to_the_registration_name(xbtest::TmuxSession& s) {
    s.keys("F8");
    answer(s, {"Wybierz format pliku PPK", "generatorem", "status PPK = 'W'", "numer eksportu", "Data generacji"});
    ASSERT_TRUE(s.wait_for("Nazwa pliku:")) << s.capture();
}

// The file-name dialog shows the name; Esc leaves it without a file.  The next keys wait for the
// dialog to close: an Escape followed at once by another key reads as an Alt key.
void expect_name(xbtest::TmuxSession& s, const std::string& name) {
    std::string screen;
    ASSERT_TRUE(s.wait_for("Nazwa pliku:", &screen)) << screen;
    EXPECT_NE(screen.find(name), std::string::npos) << name << "\n" << screen;
    s.keys("Escape");
    ASSERT_TRUE(wait_gone(s, "Nazwa pliku:")) << s.capture();
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The text of the message window on the screen, its lines joined by one space: what the clerk
// reads, wherever the window broke its lines (a longer installation path moves the breaks).
std::string window_text(const std::string& screen) {
    const std::string frame = "║";
    std::string text;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) {
        const size_t first = line.find(frame), last = line.rfind(frame);
        if (first == std::string::npos || last == first) continue;
        std::string inner = line.substr(first + frame.size(), last - first - frame.size());
        const size_t b = inner.find_first_not_of(' '), e = inner.find_last_not_of(' ');
        if (b == std::string::npos) continue;
        if (!text.empty()) text += ' ';
        text.append(inner, b, e - b + 1);
    }
    return text;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(PpkFilesTerminal, EveryKindIsNamedAfterThePanelsMonthFromTheMenu) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TmuxDemo demo("viadur_tmux_ppk_names");
    auto s = demo.start("viadur_ppk_names");
    std::string yymm = register_month(*s);
    ASSERT_EQ(yymm.size(), 4u) << s->capture();

    // F8: the registration file.
    to_the_registration_name(*s);
    expect_name(*s, "RE" + yymm + "_1");
    ASSERT_TRUE(s->wait_for("Nazwisko:"));
    s->keys("Escape");
    ASSERT_TRUE(wait_gone(*s, "Nazwisko:")) << s->capture();
    // The contribution and correction files: their month pickers start at the working month.
    s->keys("Down Enter");
    answer(*s, {"Wybierz format pliku PPK", "miesiąc archiwum", "wypłaty wynagrodzenia", "Wybierz składki",
                "generatorem", "numer eksportu", "Data generacji"});
    expect_name(*s, "SK" + yymm + "_1");
    s->keys("Down Enter");
    answer(*s, {"Wybierz format pliku PPK", "KOREKTA", "Wybierz składki", "generatorem", "numer eksportu",
                "Data generacji"});
    expect_name(*s, "KO" + yymm + "_1");
    // The declaration of a new basic rate (type 4), from a date typed.
    s->keys("Down Enter");
    answer(*s, {"Wybierz format pliku PPK"});
    ASSERT_TRUE(s->wait_for("Zmiana składki podstawowej"));
    s->keys("Down Down Down Enter");
    answer(*s, {"numer eksportu"});
    ASSERT_TRUE(s->wait_for("Deklaracja obowiązuje od dnia"));
    s->keys("0 1 1 2 2 0 2 6");
    expect_name(*s, "DP" + yymm + "_1");
    // Transfer and anonymisation.
    s->keys("Down Enter");
    answer(*s, {"Wybierz format pliku PPK", "Wybierz typ transferu", "NUMER_RACHUNKU_PPK_Z",
                "Wybierz instytycję", "numer eksportu", "Data generacji"});
    expect_name(*s, "TR" + yymm + "_1");
    s->keys("Down Enter");
    answer(*s, {"Wybierz format pliku PPK", "Wybierz powód anonimizacji", "ID_WPPK_UCZESTNIKA", "numer eksportu",
                "Data generacji"});
    expect_name(*s, "AN" + yymm + "_1");
    ASSERT_TRUE(s->wait_for("Anonimizacja PPK"));
    quit(*s);
    for (const auto& e : fs::directory_iterator(demo.inst()))
        EXPECT_NE(e.path().extension(), ".csv") << e.path();
}

TEST(PpkFilesTerminal, AFileNameTypedWithPolishLettersIsMadeAndShownAsTyped) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TmuxDemo demo("viadur_tmux_ppk_polish");
    auto s = demo.start("viadur_ppk_polish");
    std::string yymm = register_month(*s);
    to_the_registration_name(*s);
    s->keys("End");
    s->keys("-l 'ąęł'");
    std::string screen;
    ASSERT_TRUE(s->wait_for("RE" + yymm + "_1ąęł", &screen)) << screen;
    s->keys("Enter");
    ASSERT_TRUE(s->wait_for("zapisano dane 2 pracowników", &screen)) << screen;
    // Named as on disk: not upper-cased, no backslash.
    EXPECT_NE(screen.find("W pliku RE" + yymm + "_1ąęł.csv zapisano"), std::string::npos) << screen;
    s->keys("Enter");
    ASSERT_TRUE(s->wait_for("Nazwisko:", &screen)) << screen;
    quit(*s);
    EXPECT_TRUE(fs::exists(demo.inst() / ("RE" + yymm + "_1ąęł.csv")));  // UTF-8 on disk
    auto journal = journal_entries(demo.inst() / "DZIENNIK.TXT");
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().second,
              "2) RE" + yymm + "_1" + xb::cp::from_utf8("ąęł", xb::cp::screen_codepage()) + ".csv");
}

TEST(PpkFilesTerminal, ARegistrationKilledOnceItsFileWasInPlaceIsFinishedByTheClerkWhoSentTheFile) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TmuxDemo demo("viadur_tmux_ppk_kill");
    std::string yymm;
    {
        // Killed right after its file (Kamiński, Kozłowski) was put in place.
        auto s = demo.start("viadur_ppk_kill", "XB_PPK_STOP_AT=na_miejscu");
        yymm = register_month(*s);
        to_the_registration_name(*s);
        s->keys("Enter");
        EXPECT_TRUE(s->wait_end(400)) << s->capture();
    }
    // The clerk sends the file and files it in another folder.
    const std::string name = "RE" + yymm + "_1.csv";
    ASSERT_TRUE(fs::exists(demo.inst() / name));
    fs::create_directories(demo.inst() / "wyslane");
    fs::rename(demo.inst() / name, demo.inst() / "wyslane" / name);
    {
        // Neither the file nor its temporary file is in the folder: whether the rename came
        // cannot be known, and the clerk is told so, every line whole on the screen.
        auto s = demo.start("viadur_ppk_kill2");
        open_register(*s, "- Wycofaj.");
        std::string screen = s->capture();
        const std::string text = window_text(screen);
        for (const std::string& part : std::vector<std::string>{
                 "nie ma pliku " + name,
                 "ani jego pliku tymczasowego: nie wiadomo, czy przerwana rejestracja PPK "
                 "zdążyła go tam umieścić.",
                 std::string("Rejestrację wykonywało to stanowisko"),
                 "Jeśli plik " + name + " wysłano i przeniesiono - Dokończ;",
                 "jeśli nigdzie nie ma pliku " + name + " - Wycofaj."})
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << screen;
        s->keys("Enter");
        ASSERT_TRUE(s->wait_for("Przerwana rejestracja PPK", &screen)) << screen;
        EXPECT_NE(
            screen.find("Czekaj   - nic nie zmieniać; rejestracja i pliki PPK ze statusów czekają"),
            std::string::npos)
            << screen;
        // "Dokończ", confirmed: the file sent is this registration's.
        s->keys("Down Enter");
        ASSERT_TRUE(s->wait_for("Czy dokończyć przerwaną rejestrację PPK?", &screen)) << screen;
        // The comment broken over the window's lines, never cut.
        for (const char* part : {"zostaną zgłoszeni przez następną", "rejestrację."})
            EXPECT_NE(screen.find(part), std::string::npos) << part << "\n" << screen;
        s->keys("t");
        ASSERT_TRUE(s->wait_for("uznano za wysłany", &screen)) << screen;
        EXPECT_NE(screen.find("plik tej rejestracji, z danymi 2 pracowników ze statusem PPK W."),
                  std::string::npos)
            << screen;
        s->keys("Enter");
        ASSERT_TRUE(s->wait_for("Nazwisko:", &screen)) << screen;
        // F8 again: the two are registered already, wherever their file went.
        to_the_registration_name(*s);
        s->keys("Enter");
        ASSERT_TRUE(s->wait_for("Nie ma pracowników do zgłoszenia", &screen)) << screen;
        s->keys("Enter");
        quit(*s);
    }
    std::string text = read(demo.inst() / "wyslane" / name);
    EXPECT_EQ(count(text, "\r\n"), 3u) << text;  // the group line and two records
    EXPECT_FALSE(fs::exists(demo.inst() / "FIRMA01" / "PPK_REJ.JRN"));
    for (const auto& e : fs::directory_iterator(demo.inst())) {
        std::string n = e.path().filename().string();
        EXPECT_NE(e.path().extension(), ".tmp") << n;
        EXPECT_EQ(n.rfind("RE", 0), std::string::npos) << "a second registration file: " << n;
        EXPECT_EQ(n.find("Z.!!!"), std::string::npos) << "a record file left: " << n;
    }
    int files = 0;
    for (const auto& [code, t] : journal_entries(demo.inst() / "DZIENNIK.TXT"))
        if (code == 510 && t == "2) " + name) ++files;
    EXPECT_EQ(files, 1);
}

TEST(PpkFilesTerminal, ASecondStationIsRefusedWhileTheFirstRegisters) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TmuxDemo demo("viadur_tmux_ppk_two");
    auto c = demo.start("viadur_ppk_c");
    std::string yymm = register_month(*c);
    c->keys("F8");
    answer(*c, {"Wybierz format pliku PPK"});
    ASSERT_TRUE(c->wait_for("generatorem"));  // station C holds the register
    auto d = demo.start("viadur_ppk_d");
    open_register(*d);
    d->keys("F8");
    answer(*d, {"Wybierz format pliku PPK"});
    std::string screen;
    ASSERT_TRUE(d->wait_for("wykonuje teraz", &screen)) << screen;
    EXPECT_NE(screen.find("ADMIN (stanowisko"), std::string::npos) << screen;
    d->keys("Enter");
    ASSERT_TRUE(d->wait_for("Nazwisko:", &screen)) << screen;
    // C goes on and registers both.
    answer(*c, {"generatorem", "status PPK = 'W'", "numer eksportu", "Data generacji", "Nazwa pliku:"});
    ASSERT_TRUE(c->wait_for("zapisano dane 2 pracowników", &screen)) << screen;
    c->keys("Enter");
    // D again: RE.._1 is C's file, and nobody is left to register: no file.
    to_the_registration_name(*d);
    EXPECT_NE(d->capture().find("RE" + yymm + "_2"), std::string::npos) << d->capture();
    d->keys("Enter");
    ASSERT_TRUE(d->wait_for("Nie ma pracowników do zgłoszenia", &screen)) << screen;
    d->keys("Enter");
    quit(*d);
    quit(*c);
    EXPECT_TRUE(fs::exists(demo.inst() / ("RE" + yymm + "_1.csv")));
    EXPECT_FALSE(fs::exists(demo.inst() / ("RE" + yymm + "_2.csv")));
}

}  // namespace
}  // namespace ppk_test
