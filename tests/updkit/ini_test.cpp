// INI and text files, and the start-up module's small utilities (check sums, memory-file names,
// the suite's directory from the INI file, closing index orders).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "updkit/clipgenp.h"
#include "kit_support.h"
#include "table_builder.h"
#include "xb/path.h"
#include "xb/workarea.h"
#include "updkit/xpatch.h"

using kit_test::eval;

namespace {

// Drive C: is a scratch folder holding the INI directory HALVORN.
class IniFiles : public kit_test::KitScreen {
protected:
    void SetUp() override {
        KitScreen::SetUp();
        kit_test::load_updater_library();
        root = xbtest::scratch_dir();
        xb::set_drive_root('C', root);
        ::mkdir((root + "/HALVORN").c_str(), 0777);
    }
    void TearDown() override { xb::set_drive_root('C', ""); }

    void ini(const std::string& name, const std::string& text) {
        xbtest::write_file(root + "/HALVORN/" + name, text);
    }
    std::string file(const std::string& name, const std::string& text) {
        xbtest::write_file(root + "/" + name, text);
        return root + "/" + name;
    }

    std::string root;
};

std::string with_ends(std::initializer_list<const char*> lines, const char* end) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + end;
    return s;
}

const std::initializer_list<const char*> kTarvel = {
    "[DEFAULT] remark",  "ZOV_PATH = C:\\DANE", "A=B=C", "; uwaga=1", "",
    "   ",               "[Inna]",              "TYLKO=x", "[Default]", "TYLKO=y",
};

}  // namespace

TEST_F(IniFiles, KeysSectionsAndValues) {
    for (const char* end : {"\r\n", "\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        ini("TARVEL.INI", with_ends(kTarvel, end));
        struct Case {
            const char *klucz, *sekcja, *plik, *wartosc;
        };
        const Case cases[] = {
            // The file's base name, the extension .INI, a section without brackets; the value
            // after "=" keeps its leading blank.
            {"zov_path", "Default", "D:\\KAT\\tarvel.cfg", " C:\\DANE"},
            {"ZOV_PATH", "[Default]", "TARVEL", " C:\\DANE"},
            // The key before the first "=", the value after the last.
            {"A", "[Default]", "TARVEL", "C"},
            {"; uwaga", "[Default]", "TARVEL", "1"},  // no comments
            {"TYLKO", "[Default]", "TARVEL", ""},     // only in later sections
            {"TYLKO", "Inna", "TARVEL", "x"},
            {"BRAK", "[Default]", "TARVEL", ""},
            {"ZOV_PATH", "[Default]", "NIEMA", ""},  // no such file
        };
        for (const auto& c : cases)
            EXPECT_EQ(patch::CZYTZMSR(c.klucz, c.sekcja, c.plik), c.wartosc)
                << c.klucz << " " << c.sekcja << " " << c.plik;
        EXPECT_EQ(eval("XGETENV('ZOV_PATH', 'Default', 'TARVEL')"), "C:\" C:\\DANE\"");
        EXPECT_EQ(eval("CZYTZMSR('A', NIL, 'TARVEL')"), "C:\"C\"");
    }
    // The default file FIRMA and section [Default]; a blank before "[" is no header.
    ini("FIRMA.INI", "x=1\r\n [Default]\r\nK=2\r\n");
    EXPECT_EQ(eval("CZYTZMSR('K')"), "C:\"\"");
    ini("FIRMA.INI", "[default]\r\nK=2\r\n");
    EXPECT_EQ(eval("CZYTZMSR('K')"), "C:\"2\"");
    EXPECT_EQ(eval("_KAT_INI()"), "C:\"C:\\HALVORN\"");
}

TEST_F(IniFiles, LinesAlreadyRead) {
    xb::set_var("wart", xb::Value("bez zmian"));
    EXPECT_EQ(eval("XCZYTPARAM({'[S]', 'k = v'}, 'S', ' K ', @wart, 'plik')"), "L:.T.");
    EXPECT_EQ(eval("wart"), "C:\" v\"");
    EXPECT_EQ(eval("XCZYTPARAM({'[S]', 'k = v'}, '[T]', 'k', @wart)"), "L:.F.");
    EXPECT_EQ(eval("XCZYTPARAM({'[S]', 'bez znaku'}, 'S', '', @wart)"), "L:.F.");
    EXPECT_EQ(eval("wart"), "C:\" v\"");
}

TEST_F(IniFiles, LineLimitOfAFile) {
    std::string lines;
    for (int i = 0; i < 4096; ++i) lines += "linia " + std::to_string(i) + "\r\n";
    std::string f = file("pelny.txt", lines + "\r\n   \r\n");
    EXPECT_EQ(patch::FILE2ARRAY(f).size(), 4096u);

    f = file("za_duzy.txt", lines + "jeszcze jedna\r\n");
    EXPECT_THROW(patch::FILE2ARRAY(f), xb::con::KeysExhausted);  // the message waits for a key
    EXPECT_NE(vc.find("Ilos`c` linii w pliku przekracza 4096 !").first, -1);
    vc.keys("{Enter}");
    EXPECT_TRUE(patch::FILE2ARRAY(f).empty());
    EXPECT_EQ(vc.pending(), 0u);
}

TEST_F(IniFiles, LineEndsAndLongLines) {
    std::string longest(5000, 'x');
    std::string f = file("mix.txt", "a\r\n\r\n  \nb\rc\n" + longest + "\r\nkoniec");
    EXPECT_EQ(patch::FILE2ARRAY(f), (std::vector<std::string>{"a", "b\rc", longest, "koniec"}));
    EXPECT_EQ(patch::FILE2ARRAY(f, true),
              (std::vector<std::string>{"a", "", "  ", "b\rc", longest, "koniec"}));
    // A CR LF split by a block boundary is still one line end.
    std::string edge(4095, 'y');
    f = file("edge.txt", edge + "\r\nz\r\n");
    EXPECT_EQ(patch::FILE2ARRAY(f), (std::vector<std::string>{edge, "z"}));

    // The reader's state in the caller's two variables, by name.
    xb::set_var("we", xb::Value(-999));
    xb::set_var("buf", xb::Value(""));
    xb::set_var("plik", xb::Value(file("dwie.txt", "jeden\r\ndwa")));
    patch::set_script_trees(root);
    EXPECT_EQ(eval("READ_LINE(@we, @buf, plik)"), "C:\"jeden\"");
    EXPECT_EQ(eval("we"), "N:-998");  // the file was read whole and closed
    EXPECT_EQ(eval("READ_LINE(@we, @buf, plik)"), "C:\"dwa\"");
    EXPECT_EQ(eval("READ_LINE(@we, @buf, plik)"), "C:\"\"");
    EXPECT_EQ(eval("buf"), "C:\"\"");
}

TEST_F(IniFiles, MissingFileIsToldAndGivesNothing) {
    EXPECT_THROW(patch::FILE2ARRAY(root + "/nie_ma.txt"), xb::con::KeysExhausted);
    EXPECT_NE(vc.find("Na dysku nie znaleziono pliku:").first, -1);
    vc.keys("{Enter}");
    EXPECT_TRUE(patch::FILE2ARRAY(root + "/nie_ma.txt").empty());
    // The INI reader tests for the file first: no message.
    EXPECT_EQ(patch::CZYTZMSR("K", "[Default]", "NIE_MA"), "");
    EXPECT_EQ(vc.pending(), 0u);
}

TEST_F(IniFiles, LineWriter) {
    std::string f = root + "/out.txt";
    EXPECT_TRUE(patch::ARRAY2FILE(f, {}));
    EXPECT_EQ(xbtest::read_file(f), "");
    EXPECT_TRUE(patch::ARRAY2FILE(f, {"a", "\r\nb", "c\r\n"}));
    EXPECT_EQ(xbtest::read_file(f), "a\r\n\r\nbc\r\n\r\n");

    // The file written in place of another keeps its permissions.
    ::chmod(f.c_str(), 0640);
    EXPECT_TRUE(patch::ARRAY2FILE(f, {"a", "\r\nb", "c\r\n"}));
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A read-only file is not written; its content stays.
    ::chmod(f.c_str(), 0444);
    EXPECT_THROW(patch::ARRAY2FILE(f, {"nowe"}), xb::con::KeysExhausted);
    EXPECT_NE(vc.find("Bl`a`d otwarcia pliku do zapisu tablicy linii !").first, -1);
    vc.keys("{Enter}");
    EXPECT_FALSE(patch::ARRAY2FILE(f, {"nowe"}));
    EXPECT_EQ(xbtest::read_file(f), "a\r\n\r\nbc\r\n\r\n");
    vc.keys("{Enter}");
    EXPECT_FALSE(patch::ARRAY2FILE(root + "/brak/out.txt", {"x"}));
}

// ---- start-up utilities -------------------------------------------------------------------------

TEST(StartupUtilities, CheckSums) {
    kit_test::load_updater_library();
    EXPECT_EQ(patch::E_CRC(0, "123456789"), 0xCBF43926u);  // the standard check value
    EXPECT_EQ(patch::E_CRC(0, ""), 0u);
    EXPECT_EQ(patch::E_CRC(patch::E_CRC(0, "1234"), "56789"), 0xCBF43926u);
    EXPECT_EQ(patch::E_CRC(0, std::string("a\0b", 3)), 0x15E87871u);  // zero bytes count
    // A running sum given back signed is the same sum.
    EXPECT_EQ(patch::E_CRC(double(int32_t(patch::E_CRC(0, "1234"))), "56789"), 0xCBF43926u);
    EXPECT_EQ(eval("E_CRC(0, 'The quick brown fox jumps over the lazy dog')"), "N:1095738169");
    EXPECT_EQ(eval("E_CRC_TBL()"), "N:0");
}

TEST(StartupUtilities, MemoryFileNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"zov_tmp.mem", "zov_tmp.xpf"},
        {"ZOV.MEM", "ZOV.xpf"},
        {"x.memo", "x.xpf"},         // the four characters from the dot count
        {"x.me", "x.me"},
        {"x.dbf", "x.dbf"},
        {"bez_kropki", "bez_kropki"},
        {"..\\kat\\x.mem", "..\\kat\\x.xpf"},  // dots of directories are not the extension
        {"C:\\A.B\\x.mem", "C:\\A.B\\x.xpf"},
        {"C:\\A.MEM\\x", "C:\\A.MEM\\x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(patch::FMEMORXPF(in), out) << in;
}

TEST(StartupUtilities, ClosingIndexOrders) {
    kit_test::load_updater_library();
    std::string dir = xbtest::scratch_dir();
    xbtest::make_table(dir + "/t.dbf", {{"K", 'C', 2}},
                       {{xb::Value("b")}, {xb::Value("a")}});
    xb::UseOptions o;
    o.new_area = true;
    o.orders = std::vector<xb::OrderDef>{};
    ASSERT_TRUE(xb::use_table(dir + "/t.dbf", o));
    EXPECT_EQ(eval("CLOSE_IND()"), "L:.T.");  // no orders: nothing changes
    EXPECT_EQ(eval("ORDCOUNT()"), "N:0");
    xb::current_area().order_create({"KK", "k", "", false, false});
    EXPECT_EQ(eval("INDEXORD()"), "N:1");
    EXPECT_EQ(eval("CLOSE_IND()"), "L:.T.");
    EXPECT_EQ(eval("INDEXORD()"), "N:0");  // no index order controls the table any more
    xb::close_area();
}
