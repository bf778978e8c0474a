// Build symbol, port parameters, driver mode and the start of the device, per build; the
// command line of the communication program.
#include "fiskal_support.h"

namespace fistest {
namespace {

class SymbolTest : public FiscalTest {
protected:
    void SetUp() override {
        FiscalTest::SetUp();
        for (const Library* b : builds()) reset(*b);
    }
    static void reset(const Library& b) {
        b.call("DF_PARPORT", {xb::Value::array({xb::Value(1), xb::Value(9600), xb::Value(5), xb::Value(1)})});
    }
    static std::string port_parameters(const Library& b) {
        return xb::canonical(b.call("DF_PARPORT", {xb::Value::array_of_size(4)}));
    }
};

TEST_F(SymbolTest, EachBuildHasItsSymbolAndServesOnlyItsPrinter) {
    struct Row {
        const Library& build;
        const char* symbol;
        bool ok_win;
    } rows[] = {{twrx(), "", false}, {df30(), "DF301", true}, {fp60(), "FP600", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.build.name());
        EXPECT_EQ(r.build.call("_DFSYMBOL").as_text(), r.symbol);
        EXPECT_EQ(r.build.call("WD_OK_WIN", {xb::Value("  1  1")}).as_logical(), r.ok_win);
        EXPECT_FALSE(r.build.call("WD_OK_WIN", {xb::Value(" 10  1")}).as_logical());
        EXPECT_FALSE(r.build.call("WD_OK_WIN", {xb::Value("  1  1 ")}).as_logical());
        EXPECT_FALSE(r.build.call("WD_OK_WIN").as_logical());
    }
}

TEST_F(SymbolTest, PortParametersStoreNumbersOnlyAndGiveBackTheOldOnes) {
    const Library& b = df30();
    EXPECT_EQ(port_parameters(b), "A:{N:1, N:9600, N:5, N:1}");
    EXPECT_FALSE(b.call("WD_DRFIS").as_logical());
    xb::Value old = b.call("DF_PARPORT", {xb::Value::array({xb::Value(3), xb::Value("x"), xb::Value(0), xb::Value(2)})});
    EXPECT_EQ(xb::canonical(old), "A:{N:1, N:9600, N:5, N:1}");
    EXPECT_EQ(port_parameters(b), "A:{N:3, N:9600, N:0, N:2}");
    EXPECT_TRUE(b.call("WD_DRFIS").as_logical());
    b.call("DF_PARPORT", {xb::Value::array({xb::Value(), xb::Value(), xb::Value(), xb::Value(1.5, 1)})});
    EXPECT_TRUE(b.call("WD_DRFIS").as_logical()) << "1.5 counts as greater than 1";
    b.call("DF_PARPORT", {xb::Value::array({xb::Value(), xb::Value(), xb::Value(), xb::Value(0)})});
    EXPECT_FALSE(b.call("WD_DRFIS").as_logical());
    b.call("DF_PARPORT", {xb::Value("not an array")});
    EXPECT_EQ(port_parameters(b), "A:{N:3, N:9600, N:0, N:0}");
    // Each build keeps its own.
    EXPECT_EQ(port_parameters(fp60()), "A:{N:1, N:9600, N:5, N:1}");
}

TEST_F(SymbolTest, StartSwitchesTheDriverModeOnlyWhenTheDriverAccepts) {
    // fiscal_df30 with the Posnet driver: mode 2 stores the caller's numeric values.
    const Library& b = df30();
    EXPECT_EQ(b.call("FDSTART", {xb::Value("KASA"), xb::Value(2), xb::Value(19200), xb::Value(10), xb::Value(2)}).as_num(), 0);
    EXPECT_EQ(port_parameters(b), "A:{N:2, N:19200, N:10, N:2}");
    EXPECT_TRUE(b.call("WD_DRFIS").as_logical());
    // An empty speed keeps the stored one.
    b.call("FDSTART", {xb::Value("KASA"), xb::Value(4), xb::Value(), xb::Value(1), xb::Value(3)});
    EXPECT_EQ(port_parameters(b), "A:{N:4, N:19200, N:1, N:3}");
    // The mode left out, or given as a text, is direct mode: reset first, then the direct start.
    EXPECT_EQ(b.call("FDSTART", {xb::Value("KASA"), xb::Value(2)}).as_num(), -3);
    EXPECT_EQ(port_parameters(b), "A:{N:1, N:9600, N:5, N:1}");
    EXPECT_EQ(b.call("FDSTART", {xb::Value(), xb::Value(2), xb::Value(4800), xb::Value(0), xb::Value("2")}).as_num(), -3);
    EXPECT_FALSE(b.call("WD_DRFIS").as_logical());

    // fiscal_fp60 starts the Elzab driver.
    EXPECT_EQ(fp60().call("FDSTART", {xb::Value(), xb::Value(3), xb::Value(9600), xb::Value(5), xb::Value(2)}).as_num(), 0);
    EXPECT_TRUE(fp60().call("WD_DRFIS").as_logical());

    // fiscal_twrx has no family: -3 and nothing stored in driver mode; a reset in direct mode.
    const Library& t = twrx();
    t.call("DF_PARPORT", {xb::Value::array({xb::Value(7), xb::Value(1200), xb::Value(9), xb::Value(1)})});
    EXPECT_EQ(t.call("FDSTART", {xb::Value(), xb::Value(2), xb::Value(19200), xb::Value(10), xb::Value(2)}).as_num(), -3);
    EXPECT_EQ(port_parameters(t), "A:{N:7, N:1200, N:9, N:1}");
    EXPECT_EQ(t.call("FDSTART", {xb::Value(), xb::Value(2), xb::Value(19200), xb::Value(10), xb::Value(1)}).as_num(), -3);
    EXPECT_EQ(port_parameters(t), "A:{N:1, N:9600, N:5, N:1}");
}

TEST_F(SymbolTest, CommandLineCarriesTheBuildsProgramAndPortParameters) {
    struct Row {
        const Library& build;
        int port, speed, timeout;
        const char* command;
        const char* expected;
    } rows[] = {
        {df30(), 2, 9600, 5, "5", "POSNETDR.EXE 5 2 9600 1"},
        {df30(), 2, 9600, 0, "5", "POSNETDR.EXE 5 2 9600 0"},
        {df30(), 10, 115200, 3, "7", "POSNETDR.EXE 7 * 115200 1"},
        {fp60(), 2, 9600, 5, "5", "ELZABDR.EXE 5 2 9600 25"},
        {fp60(), 10, 19200, 0, "12", "ELZABDR.EXE 12 * 19200 25"},
        {twrx(), 2, 9600, 5, "5", " 5 2 9600 0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.build.name() + " " + r.expected);
        r.build.call("DF_PARPORT", {xb::Value::array({xb::Value(r.port), xb::Value(r.speed), xb::Value(r.timeout), xb::Value(1)})});
        EXPECT_EQ(r.build.call("WD_GETPROG", {xb::Value(r.command)}).as_text(), r.expected);
    }
    EXPECT_EQ(df30().call("GETPROGNAME").as_text(), "POSNETDR.EXE");
    EXPECT_EQ(fp60().call("GETPROGNAME", {xb::Value("  1  1")}).as_text(), "ELZABDR.EXE");
    EXPECT_EQ(twrx().call("GETPROGNAME").as_text(), "");
}

}  // namespace
}  // namespace fistest
