// Interoperability with other DBF readers and writers: tables written here are read back
// identically by Debian's python3-dbfread, and a table written by python3-dbf reads correctly
// here, deleted records and code-page byte included.  Tables made here name their coding in the
// header, so that the readers decode them with it, and a table another program marked keeps its
// mark when this runtime writes to it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "table_builder.h"
#include "xb/codepage.h"
#include "xb/error.h"
#include "xb/workarea.h"

namespace {

using xb::Value;

// Interpreter used for every module check and script.
const char* kPython = "/usr/bin/python3";

// Runs an import with all output discarded. An exit status of 0 means the module is installed;
// otherwise the test is skipped.
bool has_module(const char* module) {
    std::string cmd = std::string(kPython) + " -c 'import " + module + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Captures only stdout; stderr is not redirected. A non-zero pclose status, which is the raw wait
// status and not the bare exit code, is appended so that any EXPECT_EQ on the output fails and
// shows it.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = ::pclose(p);
    if (rc != 0) out += "\n(exit " + std::to_string(rc) + ")";
    return out;
}

std::string script(const std::string& dir, const std::string& name, const std::string& text) {
    std::string p = dir + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // used.
    std::ofstream(p) << text;
    return p;
}

TEST(Interop, DbfreadReadsWhatWeWrite) {
    if (!has_module("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
    std::string dir = xbtest::scratch_dir();
    // Polish letters in code page 852: "Łódź" and "ł"
    std::string lodz = "\x9d\xa2" "d" "\xab";
    std::string memo = "memo \x88";
    // The third row (index 2) is deleted. KWOTA 12.345 is stored as 12.35, and F -1.25 at 6,1 as
    // -1.3.
    xbtest::make_table(dir + "/ours.dbf",
                       {{"NAZWA", 'C', 10}, {"KWOTA", 'N', 8, 2}, {"ILE", 'I', 4}, {"OK", 'L', 1},
                        {"DATA", 'D', 8}, {"OPIS", 'M', 10}, {"F", 'F', 6, 1}},
                       {{Value(lodz), Value(12.345, 3), Value(7), Value(true), xbtest::date(2024, 1, 31), Value(memo),
                         Value(-1.25, 2)},
                        {Value("abc"), Value(-3.25, 2), Value(-1), Value(false), xbtest::date(0, 0, 0), Value(""),
                         Value(0)},
                        {Value("usun"), Value(1), Value(0), Value(false), xbtest::date(1999, 12, 31), Value("x"),
                         Value(2)}},
                       {2}, 0x64);
    // Work-area changes too: a replace and an append through the runtime.
    xb::UseOptions o;
    // The table is opened shared, so the replace below needs a record lock. append_blank leaves
    // the new record as the current one.
    o.shared = true;
    ASSERT_TRUE(xb::use_table(dir + "/ours.dbf", o));
    xb::WorkArea& a = xb::current_area();
    a.go_to(2);
    ASSERT_TRUE(a.rlock());
    a.put("OPIS", Value(std::string(200, 'm')));
    ASSERT_TRUE(a.append_blank());
    a.put("NAZWA", Value("nowy"));
    // 99999.99 fills the 8,2 field exactly.
    a.put("KWOTA", Value(99999.99, 2));
    a.put("OK", Value(false));
    a.unlock_all();
    xb::close_all_areas();

    // Strict cp852 decoding fails on any byte that is not valid in it. The script prints the
    // header's language-driver byte and version, then the live and the deleted records.
    std::string py = script(dir, "read.py", R"(import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp852', load=True, char_decode_errors='strict')
print('cp', t.header.language_driver, 'version', t.header.dbversion)
for kind, recs in (('live', t.records), ('deleted', t.deleted)):
    for r in recs:
        print(kind, '|'.join('%s=%r' % (k, v) for k, v in r.items()))
)");
    std::string out = run(std::string(kPython) + " " + py + " " + dir + "/ours.dbf");
    EXPECT_EQ(out,
              "cp 100 version 48\n"
              "live NAZWA='Łódź'|KWOTA=12.35|ILE=7|OK=True|DATA=datetime.date(2024, 1, 31)|OPIS='memo ł'|F=-1.3\n"
              "live NAZWA='abc'|KWOTA=-3.25|ILE=-1|OK=False|DATA=None|OPIS='" + std::string(200, 'm') + "'|F=0.0\n"
              "live NAZWA='nowy'|KWOTA=99999.99|ILE=0|OK=False|DATA=None|OPIS=None|F=None\n"
              "deleted NAZWA='usun'|KWOTA=1.0|ILE=0|OK=False|DATA=datetime.date(1999, 12, 31)|OPIS='x'|F=2.0\n");
}

TEST(Interop, WeReadWhatPythonDbfWrites) {
    if (!has_module("dbf")) GTEST_SKIP() << "python3-dbf is not installed";
    std::string dir = xbtest::scratch_dir();
    // python-dbf writes three rows and deletes the third (index 2).
    std::string py = script(dir, "write.py", R"(import sys, datetime, dbf
t = dbf.Table(sys.argv[1], 'nazwa C(10); kwota N(8,2); ok L; data D; opis M', dbf_type='fp', codepage='cp852')
t.open(dbf.READ_WRITE)
t.append(('Łódź', 12.5, True, datetime.date(2024, 1, 31), 'memo ł'))
t.append(('abc', -3.25, False, None, ''))
t.append(('usun', 1, False, datetime.date(1999, 12, 31), 'x'))
dbf.delete(t[2])
t.close()
)");
    std::string out = run(std::string(kPython) + " " + py + " " + dir + "/theirs.dbf");
    // A script that fails shows its exit status in the output, so an empty result means it
    // succeeded.
    ASSERT_EQ(out, "");
    std::string bytes = xbtest::read_file(dir + "/theirs.dbf");
    ASSERT_GT(bytes.size(), 32u);
    // The mark byte python-dbf wrote at offset 29; the runtime must report the same value.
    uint8_t cp = uint8_t(bytes[29]);

    xb::UseOptions o;
    o.shared = false;
    // An order on NAZWA, used below to count keys with and without deleted records.
    o.orders = std::vector<xb::OrderDef>{{"NAZWA", "NAZWA", "", false, false}};
    ASSERT_TRUE(xb::use_table(dir + "/theirs.dbf", o));
    xb::WorkArea& a = xb::current_area();
    EXPECT_EQ(a.file().codepage(), cp);
    EXPECT_NE(cp, 0);  // python-dbf marks code page 852
    EXPECT_EQ(a.reccount(), 3u);
    ASSERT_EQ(a.fcount(), 5);
    EXPECT_EQ(a.fields()[1].type, 'N');
    EXPECT_EQ(a.fields()[1].len, 8);
    EXPECT_EQ(a.fields()[1].dec, 2);
    a.go_to(1);
    // Text comes back as the stored bytes, padded to width 10, with no conversion.
    EXPECT_EQ(a.get("NAZWA").text(), "\x9d\xa2" "d" "\xab      ");
    EXPECT_EQ(a.get("KWOTA").num(), 12.5);
    EXPECT_EQ(xb::canonical(a.get("OK")), "L:.T.");
    EXPECT_EQ(xb::canonical(a.get("DATA")), "D:2024-01-31");
    EXPECT_EQ(a.get("OPIS").text(), "memo \x88");
    EXPECT_FALSE(a.deleted());
    a.go_to(2);
    EXPECT_EQ(a.get("KWOTA").num(), -3.25);
    EXPECT_EQ(xb::canonical(a.get("DATA")), "D:");
    EXPECT_EQ(a.get("OPIS").text(), "");
    a.go_to(3);
    EXPECT_TRUE(a.deleted());
    EXPECT_EQ(a.get("NAZWA").text(), "usun      ");
    // With deleted records hidden, the order holds 2 keys and "usun" is not found. With them
    // shown, it is found.
    xb::set_deleted(true);
    a.set_order(1);
    EXPECT_EQ(a.key_count(), 2);
    EXPECT_FALSE(a.seek(Value("usun")));
    xb::set_deleted(false);
    EXPECT_TRUE(a.seek(Value("usun")));
    // and our change of their table reads back in python
    a.go_to(2);
    // The table is open exclusively, and this replace takes no record lock.
    a.put("KWOTA", Value(7.5, 1));
    xb::close_all_areas();
    std::string check = script(dir, "check.py", R"(import sys, dbf
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
print(len(t), t[1].kwota, dbf.is_deleted(t[2]), t[0].opis)
t.close()
)");
    // The script prints the record count, the second record's KWOTA, whether the third is deleted,
    // and the first record's memo.
    EXPECT_EQ(run(std::string(kPython) + " " + check + " " + dir + "/theirs.dbf"), "3 7.5 True memo ł\n");
}

// The runtime's coding for the length of a test.
struct Coding {
    // Sets the runtime's coding for the object's lifetime and restores the saved one in the
    // destructor. This holds even when an ASSERT returns early, so later cases and tests see the
    // earlier setting.
    explicit Coding(xb::cp::CodePage cp) : saved(xb::cp::screen_codepage()) { xb::cp::set_screen_codepage(cp); }
    ~Coding() { xb::cp::set_screen_codepage(saved); }
    xb::cp::CodePage saved;
};

TEST(Interop, TablesWeCreateNameTheirCoding) {
    if (!has_module("dbfread") || !has_module("dbf")) GTEST_SKIP() << "python3-dbfread or python3-dbf is missing";
    std::string dir = xbtest::scratch_dir();
    // Both readers take the coding from the header; python3-dbf also checks that an I field
    // sits in a table of the version that defines it.
    std::string py = script(dir, "read.py", R"(import sys, dbf, dbfread
t = dbfread.DBF(sys.argv[1], load=True, char_decode_errors='strict')
print(t.header.language_driver, [(r['NAZWA'], r['WART']) for r in t.records])
v = dbf.Table(sys.argv[1])
v.open(dbf.READ_ONLY)
print(type(v).__name__, [(r.nazwa.strip(), r.wart) for r in v])
v.close()
)");
    struct {
        xb::cp::CodePage coding;
        int mark;
    } cases[] = {{xb::cp::CodePage::CP852, 0x64}, {xb::cp::CodePage::CP1250, 0xC8}, {xb::cp::CodePage::Mazovia, 0x69}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mark);
        Coding coding(c.coding);
        std::string path = dir + "/t" + std::to_string(c.mark) + ".dbf";
        // The table is created while the case's coding is current; the mark checked below follows
        // from it.
        xb::create_table(path, {{"NAZWA", 'C', 10}, {"WART", 'I', 4}});
        xb::UseOptions o;
        o.shared = false;
        ASSERT_TRUE(xb::use_table(path, o));
        xb::WorkArea& a = xb::current_area();
        ASSERT_TRUE(a.append_blank());
        // Converts the UTF-8 text to the case's code page bytes before storing it.
        a.put("NAZWA", Value(xb::cp::from_utf8("Łódź", c.coding)));
        a.put("WART", Value(1500));
        xb::close_all_areas();
        EXPECT_EQ(uint8_t(xbtest::read_file(path)[29]), c.mark);
        // The Mazovia mark is still checked above, only not read back in Python.
        if (c.coding == xb::cp::CodePage::Mazovia) continue;  // no Python codec for Mazovia
        EXPECT_EQ(run(std::string(kPython) + " " + py + " " + path),
                  std::to_string(c.mark) + " [('Łódź', 1500)]\nVfpTable [('Łódź', 1500)]\n");
    }
}

TEST(Interop, TableOfAnotherProgramKeepsItsCodingWhenWeAppend) {
    if (!has_module("dbfread") || !has_module("dbf")) GTEST_SKIP() << "python3-dbfread or python3-dbf is missing";
    std::string dir = xbtest::scratch_dir();
    // python-dbf writes a cp852 table with one row.
    std::string py = script(dir, "write.py", R"(import sys, dbf
t = dbf.Table(sys.argv[1], 'nazwa C(12); opis M', dbf_type='fp', codepage='cp852')
t.open(dbf.READ_WRITE)
t.append(('Łódź', 'ich'))
t.close()
)");
    ASSERT_EQ(run(std::string(kPython) + " " + py + " " + dir + "/obcy.dbf"), "");
    // The mark that must survive the append below unchanged.
    uint8_t mark = uint8_t(xbtest::read_file(dir + "/obcy.dbf")[29]);  // a mark of code page 852
    {
        Coding coding(xb::cp::CodePage::CP852);  // an installation whose coding is code page 852
        xb::UseOptions o;
        o.shared = true;
        ASSERT_TRUE(xb::use_table(dir + "/obcy.dbf", o));
        xb::WorkArea& a = xb::current_area();
        ASSERT_TRUE(a.append_blank());
        a.put("NAZWA", Value(xb::cp::from_utf8("Żółw Gęś", xb::cp::CodePage::CP852)));
        a.put("OPIS", Value(xb::cp::from_utf8("nasze: ąę", xb::cp::CodePage::CP852)));
        a.unlock_all();
        xb::close_all_areas();
    }
    std::string read = script(dir, "read.py", R"(import sys, dbfread
t = dbfread.DBF(sys.argv[1], load=True, char_decode_errors='strict')
print(t.header.language_driver, t.encoding, [(r['NAZWA'], r['OPIS']) for r in t.records])
)");
    // dbfread reports the original mark and cp852, and both the foreign row and the appended one
    // decode strictly.
    EXPECT_EQ(run(std::string(kPython) + " " + read + " " + dir + "/obcy.dbf"),
              std::to_string(mark) + " cp852 [('Łódź', 'ich'), ('Żółw Gęś', 'nasze: ąę')]\n");
}

}  // namespace
