// The driver device commands, called through the FD operations of the builds in driver mode,
// against the simulator: the command lines they send, what they read back, and test mode.
#include "fiskal_support.h"
#include "xb/codepage.h"
#include "xb/stdfn.h"

namespace fistest {
namespace {

xb::Value t(const std::string& s) {
    return xb::Value(s);
}
using Words = std::vector<std::string>;

// Fixture that, around each test, sets the port parameters of both builds to {2, 9600, 5, 2} and
// installs both driver programs into FISK; the 2 and 9600 reappear as the second and third words
// of every run below.
class CommandsTest : public FiscalTest {
  protected:
    void SetUp() override {
        FiscalTest::SetUp();
        for (const Library* b : {&df30(), &fp60()})
            b->call(
                "DF_PARPORT",
                {xb::Value::array({xb::Value(2), xb::Value(9600), xb::Value(5), xb::Value(2)})});
        install("FISK", "POSNETDR.EXE");
        install("FISK", "ELZABDR.EXE");
    }
    // Puts {1, 9600, 5, 1} back before the base teardown, so later tests in the same process,
    // which share the loaded libraries, see that setting again.
    void TearDown() override {
        for (const Library* b : {&df30(), &fp60()})
            b->call(
                "DF_PARPORT",
                {xb::Value::array({xb::Value(1), xb::Value(9600), xb::Value(5), xb::Value(1)})});
        FiscalTest::TearDown();
    }
    // The words after the program's name of each run in a folder.
    std::vector<Words> sent(const std::string& folder) const {
        std::vector<Words> out;
        for (auto r : runs(folder)) out.push_back(Words(r.begin() + 1, r.end()));
        return out;
    }
    // Each scenario line starts with a command's first word (2 for the drawer and 5 for the shift
    // end, as the runs below show) and tells the simulator how to answer that command.
    void scenario(const std::string& folder, const std::string& text) {
        xbtest::write_file(path(folder + "/COMMSIM.SCN"), text);
    }
    // The file the drivers are told to write the last receipt number into; its name depends on the
    // process name, so the test computes it instead of fixing it.
    std::string last_receipt_file() const {
        return xb::substr(xb::call("NAZWA_PROCESU").as_text(), 3) + "n.df3";
    }
};

// The three expected runs show that Posnet drops both the variant and the drawer number, while
// Elzab sends its own fourth word 25 and the drawer; drawers 0 and -1 answer 0 yet run nothing.
TEST_F(CommandsTest, ShiftEndAndDrawerSendTheirFamilysLines) {
    EXPECT_EQ(xb::canonical(df30().call("FDSHIFTEND", {t("MER30")})), "N:0");
    EXPECT_EQ(xb::canonical(df30().call("FDDRAWEROP", {xb::Value(3), t("MER30")})), "N:0");
    EXPECT_EQ(xb::canonical(fp60().call("FDDRAWEROP", {xb::Value(3)})), "N:0");
    for (double drawer : {0.0, -1.0}) {
        EXPECT_EQ(xb::canonical(df30().call("FDDRAWEROP", {xb::Value::number(drawer)})), "N:0");
        EXPECT_EQ(xb::canonical(fp60().call("FDDRAWEROP", {xb::Value::number(drawer)})), "N:0");
    }
    EXPECT_EQ(sent("FISK"),
              (std::vector<Words>{{"5", "2", "9600", "1"},  // the Posnet driver gets no variant
                                  {"2", "2", "9600", "1"},  // nor the drawer number
                                  {"2", "2", "9600", "25", "3"}}));
    // The Elzab variant "MER30" runs from FISK\MERA30; "MERA30" does not.
    install("FISK/MERA30", "ELZABDR.EXE");
    EXPECT_EQ(xb::canonical(fp60().call("FDSHIFTEND", {t("MER30")})), "N:0");
    EXPECT_EQ(xb::canonical(fp60().call("FDSHIFTEND", {t("MERA30")})), "N:0");
    EXPECT_EQ(sent("FISK/MERA30"), (std::vector<Words>{{"5", "2", "9600", "25"}}));
    // 4 is the three runs above plus the shift end for "MERA30", which had no folder of its own
    // and so ran from FISK.
    EXPECT_EQ(sent("FISK").size(), 4u);

    // A failed run: -2, and zwrot (the caller's) false.
    scenario("FISK", "2 error #3:Szuflada;zablokowana\n5 error #4:Raport;brak papieru\n");
    // Starting zwrot at "?" shows that the failed run assigns it, not that it merely stays false.
    xb::declare_private("zwrot", xb::Value("?"));
    EXPECT_EQ(xb::canonical(df30().call("FDDRAWEROP", {xb::Value(1)})), "N:-2");
    EXPECT_EQ(xb::canonical(xb::get_var("zwrot")), "L:.F.");
    // fp60 reaches the Elzab driver, whose failure is kept under "CW" as code 4 and the message
    // split at the semicolon into its two parts.
    EXPECT_EQ(xb::canonical(fp60().call("FDSHIFTEND")), "N:-2");
    EXPECT_EQ(driver_error(elzab(), "CW"),
              (std::vector<std::string>{"N:4", "Raport", "brak papieru"}));
    // Drawer 0 runs nothing, so the scenario's failing line for command 2 is never met, and zwrot
    // becomes true again.
    EXPECT_EQ(xb::canonical(df30().call("FDDRAWEROP", {xb::Value(0)})), "N:0");
    EXPECT_EQ(xb::canonical(xb::get_var("zwrot")), "L:.T.") << "nothing to run";
}

TEST_F(CommandsTest, LastReceiptFileCases) {
    // Rows spell CR LF as the escapes \r\n inside the one-line scenario entry; in the row with 80
    // ones the opening quote is byte 20 (17 marker bytes plus CR LF), so the closing one is byte
    // 101, just past 100.
    struct Row {
        const char* what;
        std::string file;  // what the program writes ("" nothing)
        std::string last;
        std::string result;
        std::string message;
        std::string logged;  // in the error log, "" nothing
    } rows[] = {
        {"a number", "#Ostatni paragon#\\r\\n\"1234\"\\r\\n", "N:1234", "N:0", "", ""},
        {"blanks around it", "#Ostatni paragon#\\r\\n\" 77 \"", "N:77", "N:0", "", ""},
        {"empty quotes", "#Ostatni paragon#\\r\\n\"\"", "N:0", "N:0", "", ""},
        {"the marker in lower case", "#ostatni paragon#\\r\\n\"1234\"", "N:0", "N:-2",
         "Bl`e`dny format pliku z informacja` z drukarki. | Ostatni numer nie zostal` odczytany !",
         "#1003:" + cp852("Błąd odczytu wyjściowego pliku pomocniczego") + ";<file> - " +
             cp852("Błędny format danych")},
        {"a closing quote beyond byte 100",
         "#Ostatni paragon#\\r\\n\"" + std::string(80, '1') + "\"", "N:0", "N:-2",
         "Bl`e`dny format pliku z informacja` z drukarki. | Ostatni numer nie zostal` odczytany !",
         ""},
        {"no file", "", "N:0", "N:-2",
         "Bl`a`d odczytu pliku z informacja` z drukarki. | Ostatni numer nie zostal` odczytany !",
         "#1003:" + cp852("Błąd odczytu wyjściowego pliku pomocniczego") + ";" +
             cp852("Nie znaleziono zbioru")},
    };
    std::string name = last_receipt_file();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        g_messages.clear();
        // The message list and the error log are both reset per row, so each row's expectations
        // see only its own run.
        std::filesystem::remove(path("FISK/ERRORZOV.DF3"));
        scenario("FISK", r.file.empty() ? "" : "7 write 5 " + r.file + "\n");
        // The first argument is passed by reference so FDGETLASTT can store the number in it; it
        // starts as the text "?" and comes back numeric on every row, N:0 on failure.
        Vars v({t("?"), t("MER30")}, {0});
        EXPECT_EQ(xb::canonical(df30().call("FDGETLASTT", v.args())), r.result);
        EXPECT_EQ(xb::canonical(v.var(0)), r.last);
        EXPECT_EQ(g_messages, r.message.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{r.message});
        // Holds on every row, the failing ones included.
        EXPECT_FALSE(std::filesystem::exists(path("FISK/" + name)))
            << "the file is erased after reading";
        std::string log = xbtest::read_file(path("FISK/ERRORZOV.DF3"));
        std::string logged = r.logged;
        // The log names the file, whose name depends on the process, so the placeholder is filled
        // in here.
        if (size_t at = logged.find("<file>"); at != std::string::npos) logged.replace(at, 6, name);
        // Rows with nothing to log skip the log check.
        if (!logged.empty()) {
            EXPECT_NE(log.find(logged), std::string::npos) << log;
        }
    }
    // Posnet's run for command 7 passes the file name as its last word.
    EXPECT_EQ(sent("FISK").back(), (Words{"7", "2", "9600", "1", name}));

    // The Elzab driver reads from FISK\MERA30 for the variant "MER30".
    install("FISK/MERA30", "ELZABDR.EXE", "7 write 5 #Ostatni paragon#\\r\\n\"88\"\n");
    Vars v({t("?")}, {0});
    // The variant goes in by value as the second argument.
    v.args().at(1) = t("MER30");
    EXPECT_EQ(xb::canonical(fp60().call("FDGETLASTT", v.args())), "N:0");
    EXPECT_EQ(xb::canonical(v.var(0)), "N:88");
    // Elzab's fourth word is 25 where Posnet's is 1; the file name follows either way.
    EXPECT_EQ(sent("FISK/MERA30"), (std::vector<Words>{{"7", "2", "9600", "25", name}}));
}

TEST_F(CommandsTest, CashBoxAmountsChooseTheOperationAndAreSentInWholeGrosze) {
    struct Row {
        double amount;
        Words words;  // after the port parameters
        const char* operation;
    } rows[] = {{0, {"8"}, "stan"},
                {12.50, {"9", "1250"}, "wplata"},
                {-3.25, {"10", "325"}, "wyplata"},
                {0.004, {"9", "0"}, "wplata"},
                {-0.004, {"10", "0"}, "wyplata"},
                {0.29, {"9", "29"}, "wplata"},
                {2.30, {"9", "230"}, "wplata"},
                {-0.005, {"10", "1"}, "wyplata"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.amount);
        // Both files are removed per row, so sent and journal see only this row's run.
        std::filesystem::remove(path("FISK/COMMSIM.LOG"));
        std::filesystem::remove(path("DZIENNIK.TXT"));
        EXPECT_EQ(xb::canonical(df30().call("PSN_KASA", {xb::Value::number(r.amount, 3)})), "N:0");
        // The command word, the port words and Posnet's 1, then the amount if the row has one.
        Words expected{r.words[0], "2", "9600", "1"};
        expected.insert(expected.end(), r.words.begin() + 1, r.words.end());
        EXPECT_EQ(sent("FISK"), (std::vector<Words>{expected}));
        std::string j = journal();
        // The journal brackets the run with " 8528 <operation> - start" and " - koniec" lines,
        // start first.
        size_t start = j.find(std::string(" 8528 ") + r.operation + " - start\r\n");
        size_t end = j.find(std::string(" 8528 ") + r.operation + " - koniec\r\n");
        EXPECT_NE(start, std::string::npos) << j;
        EXPECT_NE(end, std::string::npos) << j;
        EXPECT_LT(start, end);
    }
    // Command 9 fails here; 5 is positive, so PSN_KASA sends 9 and gets -2.
    scenario("FISK", "9 error #12:Kasetka;brak\n");
    EXPECT_EQ(xb::canonical(df30().call("PSN_KASA", {xb::Value(5)})), "N:-2");
}

// The expected runs show the shift text trimmed and cut or padded to 8 ("ZMIANA P", "Z1      "),
// the cashier trimmed with quotes turned into apostrophes and CR and LF each into a space, and the
// display text converted from Mazovia to CP852 with its blanks kept and its second argument not
// sent.
TEST_F(CommandsTest, ShiftChangeDisplayAndClock) {
    xb::declare_private("p_pol", xb::Value(1));
    std::string a_mazovia = xb::cp::from_utf8("ą", xb::cp::CodePage::Mazovia);
    std::string a_852 = xb::cp::from_utf8("ą", xb::cp::CodePage::CP852);
    EXPECT_EQ(xb::canonical(
                  df30().call("PSN_ZMIANA", {t("  ZMIANA PORANNA  "), t(" Jan \"Szef\"\r\nX ")})),
              "N:0");
    EXPECT_EQ(xb::canonical(df30().call("PSN_ZMIANA", {t("Z1"), t("EWA")})), "N:0");
    EXPECT_EQ(
        xb::canonical(df30().call("FDDISPCONS", {t(" Cena" + a_mazovia + ": 2\"50 "), t("nie")})),
        "N:0");
    EXPECT_EQ(xb::canonical(df30().call("FDDISPCLOCK")), "N:0");
    EXPECT_EQ(sent("FISK"), (std::vector<Words>{
                                {"6", "2", "9600", "1", "ZMIANA P", "Jan 'Szef'  X"},
                                {"6", "2", "9600", "1", "Z1      ", "EWA"},
                                {"1", "2", "9600", "1", " Cena" + a_852 + ": 2'50 "},
                                {"12", "2", "9600", "1", "abcdefgh.ijk"},
                            }));

    // The end of a cash-box operation clears the started flag and KOD_BLEDU, once.
    xb::declare_private("KOD_BLEDU", xb::Value(5));
    // FDSTART with "kasa" marks a cash-box operation as started; the first PSN_END turns KOD_BLEDU
    // from 5 into 0, the second leaves the 7 set in between.
    df30().call("FDSTART", {t("kasa"), xb::Value(2), xb::Value(9600), xb::Value(5), xb::Value(2)});
    EXPECT_TRUE(df30().call("PSN_END").is_nil());
    EXPECT_EQ(xb::canonical(xb::get_var("KOD_BLEDU")), "N:0");
    xb::set_var("KOD_BLEDU", xb::Value(7));
    EXPECT_TRUE(df30().call("PSN_END").is_nil());
    EXPECT_EQ(xb::canonical(xb::get_var("KOD_BLEDU")), "N:7");
}

TEST_F(CommandsTest, TestModeShowsAndJournalsInsteadOfRunning) {
    // An empty DEBUGWIN file switches test mode on; the prepared DW_LSTNR.df3 is what FDGETLASTT
    // then reads, giving 41.
    xbtest::write_file(path("DEBUGWIN"), "");
    xbtest::write_file(path("FISK/DW_LSTNR.df3"), "#Ostatni paragon#\r\n\"41\"\r\n");
    xb::declare_private("zwrot", xb::Value(false));
    EXPECT_EQ(xb::canonical(df30().call("FDSHIFTEND")), "N:0");
    EXPECT_EQ(xb::canonical(fp60().call("FDDRAWEROP", {xb::Value(2)})), "N:0");
    EXPECT_EQ(xb::canonical(xb::get_var("zwrot")), "L:.T.");
    // Test mode shows the amount in grosze with two decimals, unrounded: 12.5 shows as 1250.00 and
    // 0.004 as 0.40, where a real run sends 0.
    EXPECT_EQ(xb::canonical(df30().call("PSN_KASA", {xb::Value::number(12.5, 2)})), "N:0");
    EXPECT_EQ(xb::canonical(df30().call("PSN_KASA", {xb::Value::number(0.004, 3)})), "N:0");
    Vars last({t("?")}, {0});
    EXPECT_EQ(xb::canonical(fp60().call("FDGETLASTT", last.args())), "N:0");
    EXPECT_EQ(xb::canonical(last.var(0)), "N:41");
    EXPECT_TRUE(std::filesystem::exists(path("FISK/DW_LSTNR.df3"))) << "the sample stays";
    // No driver program was run.
    EXPECT_TRUE(runs("FISK").empty());
    EXPECT_EQ(
        g_messages,
        (std::vector<std::string>{
            "Wersja testowa bez uruchamiania drukarki fiskalnej | Zakon`czenie zmiany (tu: raport "
            "dobowy)",
            "Drukarka ELZAB FP-600/Omega | Wersja testowa bez uruchamiania drukarki fiskalnej | "
            "Otwarcie szuflady nr 2",
            "Wersja testowa bez uruchamiania drukarki fiskalnej | Wpl`ata do kasetki: 1250.00",
            "Wersja testowa bez uruchamiania drukarki fiskalnej | Wpl`ata do kasetki: 0.40",
            "Drukarka ELZAB FP-600/Omega | Wersja testowa bez uruchomienia drukarki fiskalnej | "
            "Odczytanie ostatniego numeru paragonu",
        }));
    // Test-mode lines use journal code 8527, not the 8528 of real cash-box runs.
    EXPECT_NE(journal().find(
                  " 8527 Wersja testowa (DEBUGWIN), bez drukarki: Wpl`ata do kasetki: 1250.00\r\n"),
              std::string::npos)
        << journal();
}

}  // namespace
}  // namespace fistest
