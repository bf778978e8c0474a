#include "xb/path.h"

#include "xb/codepage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "table_builder.h"

namespace fs = std::filesystem;
using namespace xb;

namespace {

fs::path tmp_root() {
    return xbtest::test_dir();
}

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// A drive C and a drive D in scratch folders, and the current directory put back afterwards.
class PathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        fs::path mine =
            tmp_root() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        c_ = mine / "drive_c";
        d_ = mine / "drive_d";
        fs::remove_all(mine);
        touch(c_ / "Dane" / "Main.dbf");
        touch(c_ / "Dane" / "dra.xml");
        touch(c_ / "Dane" / "Firma1" / "ZAKLAD.DBF");
        touch(c_ / "Both" / "MAIN.DBF");
        touch(c_ / "Both" / "Main.dbf");
        touch(d_ / "Eksport" / "plik.txt");
        set_drive_root('C', c_.string());
        set_drive_root('d', d_.string());
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        set_drive_root('C', "");
        set_drive_root('D', "");
    }
    fs::path old_cwd_, c_, d_;
};

TEST_F(PathTest, TableOfCases) {
    const std::string C = c_.string(), D = d_.string();
    struct Case {
        std::string dos;
        std::string host;
    };
    const Case cases[] = {
        {"C:\\DANE\\MAIN.DBF", C + "/Dane/Main.dbf"},  // every component by case
        {"c:\\dane\\main.dbf", C + "/Dane/Main.dbf"},
        {"C:\\Dane\\Main.dbf", C + "/Dane/Main.dbf"},  // exact
        {"C:/Dane/MAIN.dbf", C + "/Dane/Main.dbf"},    // "/" separates too
        {"C:\\DANE\\DRA.XML", C + "/Dane/dra.xml"},
        {"C:\\DANE\\FIRMA1\\zaklad.dbf", C + "/Dane/Firma1/ZAKLAD.DBF"},
        {"C:\\DANE\\NOWY.TXT", C + "/Dane/NOWY.TXT"},           // new file keeps its case
        {"C:\\Nowy\\Sub\\File.Txt", C + "/Nowy/Sub/File.Txt"},  // nothing exists from Nowy on
        {"C:\\DANE\\NOWY\\main.dbf", C + "/Dane/NOWY/main.dbf"},
        {"C:\\DANE\\..\\DANE\\MAIN.DBF", C + "/Dane/../Dane/Main.dbf"},  // ".." allowed
        {"C:\\DANE\\.\\main.dbf", C + "/Dane/./Main.dbf"},
        {"C:\\DANE\\\\MAIN.DBF", C + "/Dane/Main.dbf"},   // doubled separator
        {"C:\\DANE\\MAIN.DBF   ", C + "/Dane/Main.dbf"},  // blanks of a padded field
        {"C:\\DANE   \\MAIN.DBF", C + "/Dane/Main.dbf"},
        {"C:\\DANE\\", C + "/Dane/"},  // trailing separator kept
        {"C:\\", C},
        {"C:", C},
        {"C:dane\\main.dbf", C + "/Dane/Main.dbf"},          // no current directory per drive
        {"C:\\BOTH\\main.dbf", C + "/Both/MAIN.DBF"},        // two matches: first in byte order
        {"C:\\BOTH\\Main.dbf", C + "/Both/Main.dbf"},        // the exact one when it exists
        {"D:\\EKSPORT\\PLIK.TXT", D + "/Eksport/plik.txt"},  // another drive
        {"d:\\eksport\\", D + "/Eksport/"},
        {C + "/Dane/Main.dbf", C + "/Dane/Main.dbf"},  // a host path stays
        {C + "/DANE/MAIN.DBF", C + "/Dane/Main.dbf"},  // ... and is matched by case too
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(host_path(c.dos), c.host) << "'" << c.dos << "'";
}

TEST_F(PathTest, RelativeAndRootOfCurrentDrive) {
    fs::current_path(c_ / "Dane");
    EXPECT_EQ(host_path("MAIN.DBF"), "Main.dbf");
    EXPECT_EQ(host_path("firma1\\zaklad.dbf"), "Firma1/ZAKLAD.DBF");
    EXPECT_EQ(host_path("..\\DANE\\DRA.XML"), "../Dane/dra.xml");
    EXPECT_EQ(host_path("nowy.txt"), "nowy.txt");
    EXPECT_EQ(current_drive(), 'C');
    EXPECT_EQ(host_path("\\DANE\\MAIN.DBF"), c_.string() + "/Dane/Main.dbf");
    EXPECT_EQ(current_dir_dos(), "Dane");
    fs::current_path(d_ / "Eksport");
    EXPECT_EQ(current_drive(), 'D');
    EXPECT_EQ(host_path("\\EKSPORT\\PLIK.TXT"), d_.string() + "/Eksport/plik.txt");
    EXPECT_EQ(current_dir_dos(), "Eksport");
    fs::current_path(c_);
    EXPECT_EQ(current_dir_dos(), "");
}

TEST_F(PathTest, DosFormOfHostPaths) {
    EXPECT_EQ(dos_path_of(c_.string() + "/Dane/Main.dbf"), "C:\\Dane\\Main.dbf");
    EXPECT_EQ(dos_path_of(d_.string() + "/Eksport"), "D:\\Eksport");
    EXPECT_EQ(dos_path_of("/elsewhere/x.txt"), "\\elsewhere\\x.txt");
    EXPECT_TRUE(is_drive_root(c_.string()));
    EXPECT_FALSE(is_drive_root((c_ / "Dane").string()));
}

// A folder typed with Polish letters (bytes of the program's code page) is made and found on
// disk in UTF-8, whatever the case typed; host paths already in UTF-8 stay; messages and listings
// give the names back in the code page.
TEST_F(PathTest, PolishLettersAreUtf8OnDisk) {
    const cp::CodePage page = cp::screen_codepage();
    auto typed = [&](std::string_view utf8) { return cp::from_utf8(utf8, page); };
    const std::string C = c_.string();
    touch(c_ / "Wyjście_źółć" / "Plik.xml");
    struct Case {
        std::string dos;
        std::string host;
    } cases[] = {
        {typed("C:\\Wyjście_źółć\\Plik.xml"), C + "/Wyjście_źółć/Plik.xml"},
        {typed("C:\\WYJŚCIE_ŹÓŁĆ\\PLIK.XML"), C + "/Wyjście_źółć/Plik.xml"},  // by case
        {typed("C:\\Nowy_ąę\\Żółw.txt"), C + "/Nowy_ąę/Żółw.txt"},         // new: made in UTF-8
        {C + "/Wyjście_źółć/Plik.xml", C + "/Wyjście_źółć/Plik.xml"},       // host path stays
    };
    for (const auto& c : cases) EXPECT_EQ(host_path(c.dos), c.host) << c.host;

    EXPECT_EQ(shown_path(C + "/Wyjście_źółć/Plik.xml"), typed(C + "/Wyjście_źółć/Plik.xml"));
    EXPECT_EQ(dos_path_of(C + "/Wyjście_źółć"), typed("C:\\Wyjście_źółć"));
    // A name the code page cannot hold keeps its bytes.
    EXPECT_EQ(shown_path("/x/日本"), "/x/日本");
    EXPECT_EQ(host_name(typed("źółć")), "źółć");
    EXPECT_EQ(host_name("plain.txt"), "plain.txt");
}

TEST(PathDrives, EnvironmentAndDefault) {
    const fs::path base = tmp_root() / "env";
    fs::remove_all(base);
    set_drive_root('C', "");
    setenv("XB_DRIVE_C", (base / "cdrive").c_str(), 1);
    EXPECT_EQ(drive_root('C'), (base / "cdrive").string());
    EXPECT_EQ(host_path("C:\\X\\Y.TXT"), (base / "cdrive" / "X" / "Y.TXT").string());
    set_drive_root('C', (base / "override").string());
    EXPECT_EQ(drive_root('c'), (base / "override").string());  // the setting wins
    set_drive_root('C', "");
    unsetenv("XB_DRIVE_C");

    // Default: a per-user folder under the data home, made on first use.
    unsetenv("XB_DRIVE_Q");
    setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    EXPECT_EQ(drive_root('Q'), (base / "data" / "xb" / "drive_q").string());
    EXPECT_TRUE(fs::is_directory(base / "data" / "xb" / "drive_q"));
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
