// The deposit summary (WD_DRKAUCJE) against the simulator: the totals of the device's
// documents in the deposit file, the tables' state given back, the builds that refuse, and
// test mode.
#include "sales_fixture.h"
#include "xb/stdfn.h"

namespace fistest {
namespace {

xb::Value t(const std::string& s) {
    return xb::Value(s);
}

// Documents of two devices and several kinds (prices in cena_sp).
Shop deposit_shop() {
    // Starts from the example shop but replaces every document, so the summaries below see only
    // these five.
    Shop s = example_shop();
    s.documents.clear();
    //                  nr_poz   gl       material mag vat  pobon cena_sp ilosc il_analit grupa
    s.documents.push_back(
        {"PAR",
         "P/1",
         "0000000001",
         "  1  1",
         true,
         "",
         "",
         {{"    0", "     ", "B1", 1, "ZW", 0, 0.50, 0, -2, "o"},    // taken back 1.00
          {"    0", "     ", "B1", 1, "ZW", 0, 0.50, 0, 3, "o"},     // issued 1.50
          {"    0", "     ", "B1", 1, "ZW", 0, 0.50, 0, 0, "o"},     // nothing
          {"    0", "     ", "X1", 1, "23", 0, 9.99, 0, 5, "t"},     // no packaging
          {"    1", "     ", "B1", 1, "ZW", 0, 0.50, 4, 4, "o"}}});  // not line 0
    s.documents.push_back(
        {"FAK",
         "F/1",
         "0000000002",
         "  1  1",
         true,
         "",
         "",
         {{"    0", "     ", "B1", 1, "ZW", 0, 0.50, 9, 9, "o"},   // not from line 1
          {"    1", "     ", "B1", 1, "ZW", 0, 0.29, 1, 0, "o"},   // issued 0.29
          {"    2", "     ", "S1", 1, "ZW", 0, 8.00, -1, 0, "o"},  // taken back 8.00
          {"    3", "     ", "M1", 1, "23", 0, 12.30, 1, 0, "t"}}});
    // The WZ and XYZ documents add kinds other than PAR and FAK for the same device.
    s.documents.push_back({"WZ ",
                           "W/1",
                           "0000000003",
                           "  1  1",
                           true,
                           "",
                           "",
                           {{"    1", "     ", "B1", 1, "ZW", 0, 0.50, 7, 7, "o"}}});
    s.documents.push_back({"XYZ",
                           "X/1",
                           "0000000004",
                           "  1  1",
                           true,
                           "",
                           "",
                           {{"    0", "     ", "B1", 1, "ZW", 0, 0.50, 0, 7, "o"}}});
    // The one receipt of device "  2  7": 7 × 0.50 gives the wydanie=350 checked in the test
    // without documents.
    s.documents.push_back({"PAR",
                           "P/2",
                           "0000000005",
                           "  2  7",
                           true,
                           "",
                           "",
                           {{"    0", "     ", "B1", 1, "ZW", 0, 0.50, 0, 7, "o"}}});
    return s;
}

// Declares the sales program in the test folder, installs only the Posnet driver and sets the
// private dzien that the summary is given as its date.
class DepositTest : public FiscalTest {
  protected:
    void SetUp() override {
        FiscalTest::SetUp();
        declare_sales_program(dir_);
        install("FISK", "POSNETDR.EXE");
        xb::declare_private("dzien", xbtest::date(2026, 12, 14));
    }
    // The deposit file's name, from the process name plus "k.df3"; the printing run gets it as its
    // last word.
    std::string file_name() const { return xb::call("NAZWA_PROCESU").as_text() + "k.df3"; }
    xb::Value summary(const Library& b, const char* device = "  1  1") {
        return b.call("WD_DRKAUCJE",
                      {t(device), t(" ZM1 "), t(" JAN KOWALSKI "), xb::get_var("dzien")});
    }
    std::string received() const {
        auto r = runs("FISK");
        return r.empty() ? ""
                         : xbtest::read_file(path("FISK/COMMSIM." + std::to_string(r.size()) + "." +
                                                  r.back().back()));
    }
};

// Sets order 2 on the headers with a scope on document 0000000002, puts the positions on record 3
// and selects dokument, then checks that the summary leaves all of these as they were.
TEST_F(DepositTest, TheDepositFileCarriesTheDevicesTotals) {
    write_shop(dir_, deposit_shop());
    ASSERT_TRUE(open_sales_tables());
    // The sales program's state of its tables, which the summary gives back.
    xb::WorkArea& nag = *xb::find_area("naglowek");
    xb::WorkArea& poz = *xb::find_area("pozycje");
    nag.set_order(2);
    nag.set_scope(0, t(std::string(kCompany) + kBranch + "0000000002"));
    nag.go_top();
    poz.set_order(0);
    poz.go_to(3);
    xb::select_area("dokument");

    EXPECT_EQ(xb::canonical(summary(df30())), "N:0");
    auto r = runs("FISK");
    ASSERT_EQ(r.size(), 1u);
    // After command 13 come 1 and 9600: this fixture sets no DF_PARPORT, unlike CommandsTest,
    // whose runs carry 2.
    EXPECT_EQ(r[0],
              (std::vector<std::string>{"POSNETDR.EXE", "13", "1", "9600", "1", file_name()}));
    expect_golden("deposit.df3", received());
    // The file is deleted once it has been printed.
    EXPECT_FALSE(std::filesystem::exists(path("FISK/" + file_name())));

    EXPECT_EQ(nag.order_index(), 2);
    EXPECT_EQ(xb::canonical(nag.scope(0)), "C:\"000010010000000002\"");
    EXPECT_TRUE(nag.scope(1).is_nil());
    EXPECT_EQ(nag.recno(), 2u);
    EXPECT_EQ(poz.order_index(), 0);
    EXPECT_EQ(poz.recno(), 3u);
    EXPECT_EQ(xb::area_number("dokument"), xb::current_area_number());
    // Under URZFISK the scope is empty again, so the summary undid the scope it set on that order.
    EXPECT_TRUE(nag.set_order(std::string_view("URZFISK")));
    EXPECT_TRUE(nag.scope(0).is_nil()) << "the device's scope was put back";
}

// Device "  2  8" has no documents, so both totals are 0 and no KOM4 note appears; naglowek is
// closed afterwards (area 0). Device "  2  7" has receipt P/2, giving wydanie=350 and one KOM4
// note.
TEST_F(DepositTest, ADeviceWithoutDocumentsAndTablesTheLibraryOpens) {
    write_shop(dir_, deposit_shop());
    ScopedFunction kom4("KOM4", [](xb::Args& a) {
        g_messages.push_back("KOM4 " + a[0].as_text());
        return xb::Value("");
    });
    // No table open: the library opens them and closes them again.
    EXPECT_EQ(xb::canonical(summary(df30(), "  2  8")), "N:0");
    EXPECT_TRUE(g_messages.empty()) << "no note window without documents";
    std::string file = received();
    EXPECT_NE(file.find("przyjecie=0\r\nwydanie=0\r\n"), std::string::npos) << file;
    EXPECT_EQ(xb::area_number("naglowek"), 0);
    EXPECT_EQ(summary(df30(), "  2  7").as_num(), 0);
    EXPECT_NE(received().find("przyjecie=0\r\nwydanie=350\r\n"), std::string::npos);
    EXPECT_EQ(g_messages, (std::vector<std::string>{"KOM4 wyszukiwanie opakowan`..."}));
}

TEST_F(DepositTest, OnlyThePosnetBuildPrintsIt) {
    write_shop(dir_, deposit_shop());
    // The twrx and fp60 builds refuse with -2 and error 1007, run nothing, and log it both in
    // ERRORZOV.FP6 and ERRORZOV, the Elzab driver keeping 1007 under CW.
    for (const Library* b : {&twrx(), &fp60()}) {
        EXPECT_EQ(xb::canonical(summary(*b)), "N:-2");
        EXPECT_TRUE(runs("FISK").empty());
    }
    EXPECT_NE(xbtest::read_file(path("FISK/ERRORZOV.FP6"))
                  .find("#1007:Bl`e`dne urza`dzenie;Funkcja przeznaczona dla drukrek THERMAX"),
              std::string::npos);
    EXPECT_NE(xbtest::read_file(path("FISK/ERRORZOV")).find("#1007:"), std::string::npos);
    EXPECT_EQ(driver_error(elzab(), "CW")[0], "N:1007");
    // A failed print deletes the file.
    xbtest::write_file(path("FISK/COMMSIM.SCN"), "13 error #30:Wydruk;przerwany\n");
    // Command 13 fails, so the Posnet build returns -2 and still deletes the file.
    EXPECT_EQ(xb::canonical(summary(df30())), "N:-2");
    EXPECT_FALSE(std::filesystem::exists(path("FISK/" + file_name())));
}

// In test mode nothing runs; the file is kept and shown through MK_VIEWER, named by its path under
// FISK with a backslash.
TEST_F(DepositTest, TestModeShowsTheFileAndKeepsIt) {
    write_shop(dir_, deposit_shop());
    ScopedFunction viewer("MK_VIEWER", [](xb::Args& a) {
        g_messages.push_back("viewer " + a[0].as_text());
        return xb::Value();
    });
    xbtest::write_file(path("DEBUGWIN"), "");
    EXPECT_EQ(xb::canonical(summary(df30())), "N:0");
    EXPECT_TRUE(runs("FISK").empty());
    EXPECT_TRUE(std::filesystem::exists(path("FISK/" + file_name())));
    EXPECT_EQ(g_messages,
              (std::vector<std::string>{
                  "Drukarka: DF301 | Wersja testowa bez uruchamiania drukarki fiskalnej | "
                  "Wydruk dziennego podsumowania kaucji",
                  "viewer FISK\\" + file_name()}));
}

}  // namespace
}  // namespace fistest
