// End to end, per build: the host program (tools/fiskhost) loads the build as a sales program
// does, prints the receipt of FV/12 through the simulator and drives the other device
// operations.  Golden files hold what the host printed with the command lines the simulator
// received (e2e_<build>.txt) and the receipt data file it was handed (e2e_<build>_receipt).
// Single entries are driven the same way at the bounds of what they accept.
#include <regex>

#include "sales_fixture.h"

namespace fistest {
namespace {

// The script of the sales program: start, cashier and footer, the receipt, the last receipt
// number, the device information, the drawer, the cash box, the shift change, the deposit
// summary and the daily report.
std::string script(const std::string& footer) {
    return "FDSTART(\"kasa\", 2, 9600, 5, 2)\n"
           "FDDEFPOS(1, 7, \"JAN\")\n"
           "FDDEFFOOTE(\"" +
           footer +
           "\")\n"
           "DOK_SPRZ(\"FV/12\")\n"
           "WD_DRPARAG()\n"
           "n := 0\n"
           "FDGETLASTT(@n)\n"
           "n\n"
           "d := \"\"\n"
           "WD_DRPARAM(@d)\n"
           "d\n"
           "FDDRAWEROP(1)\n"
           "PSN_KASA(12.50)\n"
           "PSN_ZMIANA(\"ZM1\", \"JAN\")\n"
           "WD_DRKAUCJE(\"  1  1\", \"ZM1\", \"JAN\", STOD(\"20261214\"))\n"
           "FDSHIFTEND()\n";
}

const char kScenario[] =
    "3 write 5 #Informacja z "
    "drukarki#\\r\\n\"05-03-2004\",\"09:07\",\"2.01\",\"1.5\",\"1234\",\"5678\",\"F\",\"1\","
    "\"2300\",\"800\",\"500\",\"0\",\"99999\",\"-1\",\"-1\",\"0\",\"12\",\"1\",\"4000\",\"40\","
    "\"\",\"57\",\"8\",\"99\"\\r\\n\n"
    "7 write 5 #Ostatni paragon#\\r\\n\"12\"\\r\\n\n";

// The process names of the host (its receipt, device and deposit files) made constant.
std::string normalised(std::string text) {
    text = std::regex_replace(text, std::regex("V[0-9]{7}"), "<proc>");
    return std::regex_replace(text, std::regex("[0-9]{6}([in])\\.df3"), "<proc>$1.df3");
}

class EndToEndTest : public FiscalTest {
  protected:
    // Runs the host with the build on the script of the sales program; its output (stdout and
    // stderr).
    std::string run_host(const std::string& build, const std::string& footer) {
        return run_script(build, script(footer), kScenario);
    }
    std::string run_script(const std::string& build, const std::string& text,
                           const std::string& scenario) {
        write_shop(dir_, example_shop());
        install("FISK", "POSNETDR.EXE", scenario);
        install("FISK", "ELZABDR.EXE", scenario);
        xbtest::write_file(path("script.txt"), text);
        std::string command =
            "cd '" + dir_ + "' && '" + XB_BIN_DIR + "/fiskhost' --build " + build + " --inst '" +
            dir_ + "' --firma 00001 --zaklad 001 --operator KASJER < script.txt > host.out 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << xbtest::read_file(path("host.out"));
        return xbtest::read_file(path("host.out"));
    }
    std::string received_receipt() const {
        for (const auto& entry : std::filesystem::directory_iterator(path("FISK")))
            if (entry.path().filename().string().find("i.") != std::string::npos &&
                entry.path().filename().string().rfind("COMMSIM.", 0) == 0)
                return xbtest::read_file(entry.path().string());
        return "";
    }
    void expect_run(const std::string& build, const std::string& footer) {
        std::string out = run_host(build, footer);
        expect_golden("e2e_" + build + ".txt",
                      normalised("== fiskhost\n" + out + "== FISK/COMMSIM.LOG\n" +
                                 xbtest::read_file(path("FISK/COMMSIM.LOG"))));
    }
};

TEST_F(EndToEndTest, PosnetBuildPrintsAReceiptThroughTheSimulator) {
    expect_run("df30", xb::padr("DZIEKUJEMY ZA ZAKUPY", 40) + "ZAPRASZAMY PONOWNIE");
    expect_golden("e2e_df30_receipt.df3", received_receipt());
}

TEST_F(EndToEndTest, ElzabBuildPrintsAReceiptThroughTheSimulator) {
    expect_run("fp60", " 6171805 0 " + std::string(64, ' ') + "  PROMOCJA TYGODNIA");
    expect_golden("e2e_fp60_receipt.fp6", received_receipt());
}

TEST_F(EndToEndTest, TheReadmeExamplePrintsTheGoodsOfTheDocumentItNames) {
    // Another document stands before FV/12 in the header table: DOK_SPRZ must leave naglowek on
    // FV/12 (the receipt would have no goods otherwise).
    Shop shop = example_shop();
    SaleDocument other = shop.documents[0];
    other.nr_dowodu = "FV/11";
    other.odnosnik = "0000000011";
    other.lines = {{"    1", "     ", "X1", 1, "23", 0.20, 0.25, 3, 0, "t"}};
    shop.documents.insert(shop.documents.begin(), other);
    write_shop(dir_, shop);
    install("FISK", "POSNETDR.EXE", kScenario);
    std::string command = "cd '" + dir_ + "' && '" + XB_BIN_DIR + "/fiskhost' --build df30 --inst '" +
                          dir_ +
                          "' --firma 00001 --zaklad 001 'FDSTART(\"kasa\", 1, 9600, 5, 2)' "
                          "'DOK_SPRZ(\"FV/12\")' 'WD_DRPARAG()' 'n := 0' 'FDGETLASTT(@n)' 'n' "
                          "'naglowek->nr_dowodu' > host.out 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(xbtest::read_file(path("host.out")),
              "N:0\nL:.T.\nN:0\nN:0\nN:0\nN:12\nC:\"FV/12               \"\n");
    std::string receipt = received_receipt();
    for (const char* goods : {"\"1\",\"    1\",\"101\",\"MLEKO 2% 1L\"", "\"1\",\"    2\",\"102\",",
                              "\"1\",\"    3\",\"103\","})
        EXPECT_NE(receipt.find(goods), std::string::npos) << receipt;
    EXPECT_EQ(receipt.find("TORBA"), std::string::npos) << receipt;
}

// The boundary answers of the entries, as the sales program meets them: each row a line of the
// script and what the host printed for it.
struct Step {
    std::string expression;
    std::string printed;
};

std::string script_of(const std::vector<Step>& steps) {
    std::string text;
    for (const auto& s : steps) text += s.expression + "\n";
    return text;
}

std::string printed_by(const std::vector<Step>& steps) {
    std::string text;
    for (const auto& s : steps) text += s.printed + "\n";
    return text;
}

TEST_F(EndToEndTest, PosnetEntriesAnswerAtTheirBoundaries) {
    // The device reports the time 24:60 and the date 31 February.
    const std::string scenario =
        "3 write 5 #Informacja z "
        "drukarki#\\r\\n\"31-02-2004\",\"24:60\",\"2.01\",\"1.5\",\"1234\",\"5678\",\"F\",\"1\","
        "\"2300\",\"800\",\"500\",\"0\",\"99999\",\"-1\",\"-1\",\"0\",\"12\",\"1\",\"4000\",\"40\","
        "\"\",\"57\",\"8\",\"99\"\\r\\n\n";
    std::vector<Step> steps{
        {"FDSTART(\"kasa\", 2, 9600, 5, 2)", "N:0"},
        // A negative register and cashier number are recorded; the upper bounds refuse.
        {"FDDEFPOS(-5, -1, \"EWA\")", "N:0"},
        {"FDDEFPOS(100, 7, \"JAN\")", "N:-2"},
        {"FDDEFPOS(1, 1000, \"JAN\")", "N:-2"},
        {"DOK_SPRZ(\"FV/12\")", "L:.T."},
        {"WD_DRPARAG()", "N:0"},
        // A VAT symbol without a letter leaves the empty text; a code without a device number
        // leaves the symbol.
        {"v := \"99\"", "C:\"99\""},
        {"STAWKA_FIS(\"  1  1\", @v)", "L:.F."},
        {"v", "C:\"\""},
        {"v := \"23\"", "C:\"23\""},
        {"STAWKA_FIS(\" 10  1\", @v)",
         "KOM3: Niepoprawna wartos`c` parametru \"cKodslo\" !\nL:.F."},
        {"v", "C:\"23\""},
        // The cash box: the amount chooses the operation, the grosze are rounded.
        {"PSN_KASA(0.004)", "N:0"},
        {"PSN_KASA(-0.004)", "N:0"},
        {"PSN_KASA(0.29)", "N:0"},
        {"PSN_KASA(0)", "N:0"},
    };
    // The device information: 23 variables by reference.
    std::string refs;
    for (int i = 1; i <= 23; ++i) {
        steps.push_back({"p" + std::to_string(i) + " := \"?\"", "C:\"?\""});
        refs += (i > 1 ? ", @p" : "@p") + std::to_string(i);
    }
    steps.push_back({"WD_DRPARAM(" + refs + ")", "N:0"});
    steps.push_back({"p1", "C:\"24:60  31 luty 2004\""});
    steps.push_back({"p8", "C:\"23.00\""});
    steps.push_back({"p18", "C:\"4000\""});
    steps.push_back({"p23", "C:\"99\""});

    EXPECT_EQ(run_script("df30", script_of(steps), scenario), printed_by(steps));
    EXPECT_NE(received_receipt().find("\"4\",\"Kasjer:  -1 EWA\""), std::string::npos)
        << received_receipt();
    std::string log = normalised(xbtest::read_file(path("FISK/COMMSIM.LOG")));
    EXPECT_NE(log.find("run\t2\tPOSNETDR.EXE\t9\t2\t9600\t1\t0\n"
                       "run\t3\tPOSNETDR.EXE\t10\t2\t9600\t1\t0\n"
                       "run\t4\tPOSNETDR.EXE\t9\t2\t9600\t1\t29\n"
                       "run\t5\tPOSNETDR.EXE\t8\t2\t9600\t1\n"
                       "run\t6\tPOSNETDR.EXE\t3\t2\t9600\t1\t<proc>i.df3\n"),
              std::string::npos)
        << log;
}

TEST_F(EndToEndTest, TheBuildWithoutAFamilyAnswersMinusThreeForFootersAndCharacters) {
    std::vector<Step> steps{{"WD_FOOTLINE(\"FV/12\")", "N:-3"}, {"WD_CHAR()", "N:-3"}};
    EXPECT_EQ(run_script("twrx", script_of(steps), kScenario), printed_by(steps));
    EXPECT_EQ(xbtest::read_file(path("FISK/COMMSIM.LOG")), "");
}

TEST_F(EndToEndTest, TheBuildWithoutAFamilyPrintsNothing) {
    expect_run("twrx", "");
    EXPECT_EQ(received_receipt(), "");
    EXPECT_EQ(xbtest::read_file(path("FISK/COMMSIM.LOG")).find("\t4\t"), std::string::npos);
}

}  // namespace
}  // namespace fistest
