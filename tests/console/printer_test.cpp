// Printing by redirection to a print file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "table_builder.h"
#include "xb/con/console.h"
#include "xb/con/virtual.h"
#include "xb/error.h"
#include "xb/function.h"

using namespace xb::con;
using xb::Value;

namespace {

std::string tmp_path(const std::string& name) {
    std::filesystem::path dir = xbtest::test_dir();
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

TEST(Printer, SayAndQuestionMarkGoToThePrintFile) {
    VirtualConsole vc;
    std::string path = tmp_path("druk.prn");
    set_printer_file(path);
    EXPECT_EQ(printer_file(), path);
    set_device_printer(true);
    say(1, 3, "Lista");
    say(1, 10, Value(12));  // numbers as STR shows them
    say(3, 0, "abc");
    say(3, 1, "X");          // left of the head on the same row: back to the row start
    EXPECT_EQ(prow(), 3);
    EXPECT_EQ(pcol(), 2);
    say(0, 0, "strona 2");   // a row above the head: a new page
    set_device_printer(false);
    say(0, 0, "ekran");      // the screen again
    EXPECT_EQ(vc.row_text(0), "ekran");
    // ? and ?? with SET PRINTER ON go to both, SET CONSOLE OFF keeps the screen out.
    set_printer(true);
    Value vals[] = {Value("a"), Value("b")};
    qout(vals);
    qqout(std::span<const Value>(vals, 1));
    set_console(false);
    qout(std::span<const Value>(vals + 1, 1));
    set_console(true);
    set_printer(false);
    eject();
    set_printer_file("");
    EXPECT_EQ(printer_file(), "");
    std::string expected =
        "\r\n   Lista          12"
        "\r\n\r\nabc\r X"
        "\fstrona 2"
        "\r\na ba"
        "\r\nb"
        "\f";
    EXPECT_EQ(slurp(path), expected);
    EXPECT_EQ(vc.row_text(1), "a ba");
    EXPECT_EQ(vc.row_text(2), "");
}

TEST(Printer, AdditiveFunctionsByNameAndErrors) {
    VirtualConsole vc;
    std::string path = tmp_path("druk2.prn");
    std::filesystem::remove(path);
    xb::call("SETPRINTFILE", {path});
    EXPECT_EQ(xb::call("SETDEVICE", {"PRINTER"}).text(), "SCREEN");
    xb::call("DEVPOS", {0, 2});
    xb::call("DEVOUTPICT", {"ab", ""});
    xb::call("SETDEVICE", {"SCREEN"});
    EXPECT_EQ(xb::call("SETPRINTFILE", {""}).text(), path);
    xb::call("SETPRINTFILE", {path, true});
    xb::call("SETPRINTER", {true});
    xb::call("QQOUT", {"cd"});
    xb::call("SETPRINTER", {false});
    EXPECT_EQ(xb::call("PCOL").num(), 2);
    xb::call("SETPRINTFILE");
    EXPECT_EQ(slurp(path), "  abcd");
    // Printing with no print file is an error, not a silent loss.
    set_device_printer(true);
    EXPECT_THROW(say(0, 0, "x"), xb::Error);
    set_device_printer(false);
    // A print file that cannot be created.
    EXPECT_THROW(set_printer_file(tmp_path("no/such/dir/x.prn")), xb::Error);
}
