// The device information readers (WD_DRPARAM of the library, CW_DRPARAM of the Elzab driver)
// against the simulator, which writes the device information file for command "3".
#include <map>

#include "fiskal_support.h"
#include "xb/stdfn.h"

namespace fistest {
namespace {

// Wraps a string as a text value.
xb::Value t(const std::string& s) {
    return xb::Value(s);
}

// The 24 fields of a complete file.
std::vector<std::string> full_fields() {
    // Fields 1 and 2, the date and time, together give parameter 1; from field 3 on, field n gives
    // parameter n - 1. Field 21 is empty, which makes parameter 20 the build's character set from
    // WD_CHAR.
    return {"05-03-2004", "09:07", " 2.01 ", "1.5", "1234",  "abc", "  ", "3",
            "2300",       "800",   "500",    "",    "99999", "-1",  "0",  "1",
            "4711",       "4",     "4000",   "40",  "",      "57",  "8",  "99"};
}

// Writes a header line, then the fields in double quotes joined by ",". For example, {"a", "b"}
// gives the header, CRLF, then "a","b" with a closing CRLF. When closed is false, the last field
// has no closing quote and no line end.
std::string info_file(const std::vector<std::string>& fields, bool closed = true) {
    std::string s = "#Informacja z drukarki#\r\n\"";
    // The first field gets no separator before it.
    for (size_t i = 0; i < fields.size(); ++i) s += (i ? "\",\"" : "") + fields[i];
    return s + (closed ? "\"\r\n" : "");
}

// A text for a scenario line (commsim's escapes).
std::string escaped(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Runs the library's readers against the command simulator. device_writes scripts what the
// simulated driver writes, and read calls an entry and collects its 23 by-reference results.
class DeviceInfoTest : public FiscalTest {
  protected:
    void SetUp() override {
        FiscalTest::SetUp();
        // Month names by month number, which the reader uses to spell the date: "05-03-2004"
        // becomes "5 marzec 2004".
        xb::declare_private(
            "tab_mies",
            xb::Value::array({t("styczen`"), t("luty"), t("marzec"), t("kwiecien`"), t("maj"),
                              t("czerwiec"), t("lipiec"), t("sierpien`"), t("wrzesien`"),
                              t("paz`dziernik"), t("listopad"), t("grudzien`")}));
        // Port parameters for both builds. Port 1 and 9600 reappear on the driver's command line
        // in the recorded runs.
        for (const Library* b : {&df30(), &fp60()})
            b->call(
                "DF_PARPORT",
                {xb::Value::array({xb::Value(1), xb::Value(9600), xb::Value(5), xb::Value(1)})});
        // Simulated driver programs in FISK; the tests inspect their runs through runs().
        install("FISK", "POSNETDR.EXE");
        install("FISK", "ELZABDR.EXE");
    }
    // The name of the file the driver writes: NAZWA_PROCESU from its third character on, with
    // "i.df3" appended.
    std::string file_name() const {
        return xb::substr(xb::call("NAZWA_PROCESU").as_text(), 3) + "i.df3";
    }
    // Scripts the simulator so that command "3" writes content. The reader's run of the driver
    // triggers it.
    void device_writes(const std::string& folder, const std::string& content) {
        xbtest::write_file(path(folder + "/COMMSIM.SCN"), "3 write 5 " + escaped(content) + "\n");
    }
    // Calls a reader with 23 variables (all "?") by reference and the variant; the result and
    // the variables afterwards.
    struct Read {
        std::string result;
        std::vector<std::string> v;
        std::vector<xb::Value> values;
    };
    // The 24th argument, the variant, is passed by value.
    Read read(const Library& lib, const char* entry, xb::Value variant = {}) {
        std::vector<xb::Value> values(23, t("?"));
        values.push_back(variant);
        // The Args hold copies. Each of the first 23 positions is then pointed at a cell owned
        // here, so whatever the callee writes can be read afterwards.
        xb::Args a(values);
        std::vector<xb::Cell> cells;
        for (size_t i = 0; i < 23; ++i) {
            cells.push_back(std::make_shared<xb::Value>(values[i]));
            xb::Ref r;
            r.cell = cells.back();
            a.set_ref_target(i, r);
        }
        // The result as canonical text, such as "N:0".
        Read out{xb::canonical(lib.call(entry, a)), {}, {}};
        for (const auto& c : cells) {
            out.v.push_back(c->as_text());
            out.values.push_back(*c);
        }
        return out;
    }
    // Reads a file in FISK, such as the error log ERRORZOV.DF3.
    std::string log(const char* name) const {
        return xbtest::read_file(path(std::string("FISK/") + name));
    }
};

// A complete file gives 0, with every parameter converted. Amounts are in hundredths: "1234"
// becomes " 12.34" and "abc" becomes "  0.00". Tax rate "2300" becomes "23.00", "99999" becomes
// "ZW", "-1" becomes "NZ" and an empty rate becomes "NIM". Receipt state "1" becomes "otwarty".
TEST_F(DeviceInfoTest, ACompleteFileFillsEveryParameter) {
    device_writes("FISK", info_file(full_fields()));
    Read r = read(df30(), "WD_DRPARAM");
    EXPECT_EQ(r.result, "N:0");
    std::string charset = df30().call("WD_CHAR").as_text();
    EXPECT_EQ(charset.size(), 113u);
    EXPECT_EQ(r.v, (std::vector<std::string>{"09:07   5 marzec 2004",
                                             "2.01",
                                             "1.5",
                                             " 12.34",
                                             "  0.00",
                                             "  ",
                                             "3",
                                             "23.00",
                                             "8.00",
                                             "5.00",
                                             "NIM",
                                             "ZW",
                                             "NZ",
                                             "0.00",
                                             "otwarty",
                                             "4711",
                                             "4",
                                             "4000",
                                             "40",
                                             charset,
                                             "57",
                                             "8",
                                             "99"}));
    // The reader deletes the driver's file once it has read it.
    EXPECT_FALSE(std::filesystem::exists(path("FISK/" + file_name()))) << "deleted after reading";
    // The driver is run with command 3, the port parameters and the name of the file to write.
    EXPECT_EQ(runs("FISK").back(),
              (std::vector<std::string>{"POSNETDR.EXE", "3", "1", "9600", "1", file_name()}));
}

// Each row changes some fields of the complete file, then checks the result, some parameters and
// the error log. Hour 24 and minute 60 pass, while 25:00 and 12:61 fail. Day 31 of any month
// passes, while day 32 and month 13 fail.
TEST_F(DeviceInfoTest, FieldRulesDateAndTimeBoundaries) {
    const std::string nim = "___NIM___";
    // Field and parameter numbers differ by one after the merged date and time: field 16, the
    // receipt state, is parameter 15. A short date or time leaves only parameter 1 as the marker,
    // with result 0 and no log entry.
    struct Row {
        const char* what;
        std::map<int, std::string> fields;  // field number (1-based) -> content
        std::string result;
        std::map<int, std::string> expect;  // parameter number (1-based) -> value
        std::string error;                  // in the error log after the file name and " - "
    } rows[] = {
        {"receipt closed, other state", {{16, "0"}}, "N:0", {{15, "zamknie`ty"}}, ""},
        {"other receipt state", {{16, "2"}}, "N:0", {{15, "2"}}, ""},
        {"empty fields",
         {{16, ""}, {5, ""}, {3, "   "}, {7, ""}, {17, ""}, {19, ""}},
         "N:0",
         {{15, nim}, {4, nim}, {2, nim}, {6, nim}, {16, nim}, {18, "NIM"}},
         ""},
        {"23:59 passes", {{2, "23:59"}}, "N:0", {{1, "23:59   5 marzec 2004"}}, ""},
        {"24:60 passes, the later fields are read",
         {{2, "24:60"}},
         "N:0",
         {{1, "24:60   5 marzec 2004"}, {2, "2.01"}, {8, "23.00"}, {18, "4000"}, {23, "99"}},
         ""},
        {"25:00 is no time",
         {{2, "25:00"}},
         "N:-2",
         {{1, nim}, {2, nim}, {8, "NIM"}, {23, "NIM"}},
         "Błędna wartość czasu"},
        {"minute 61", {{2, "12:61"}}, "N:-2", {{1, nim}, {2, nim}}, "Błędna wartość czasu"},
        {"31 February passes, the later fields are read",
         {{1, "31-02-2004"}},
         "N:0",
         {{1, "09:07  31 luty 2004"}, {8, "23.00"}, {18, "4000"}, {23, "99"}},
         ""},
        {"29 February of any year", {{1, "29-02-2003"}}, "N:0", {{1, "09:07  29 luty 2003"}}, ""},
        {"day 32", {{1, "32-01-2004"}}, "N:-2", {{1, nim}, {2, nim}}, "Błędna wartość daty"},
        {"month 13", {{1, "01-13-2004"}}, "N:-2", {{1, nim}}, "Błędna wartość daty"},
        {"a short date", {{1, "5-3-2004"}}, "N:0", {{1, nim}, {2, "2.01"}}, ""},
        {"a short time", {{2, "9:07"}}, "N:0", {{1, nim}}, ""},
        {"blanks around date and time",
         {{1, " 05-03-2004 "}, {2, "09:07  "}},
         "N:0",
         {{1, "09:07   5 marzec 2004"}, {2, "2.01"}, {23, "99"}},
         ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> fields = full_fields();
        // Overrides the fields this row names, counted from 1.
        for (const auto& [n, content] : r.fields) fields[size_t(n - 1)] = content;
        device_writes("FISK", info_file(fields));
        // Each row starts without a log, so an empty log means this row logged nothing.
        std::filesystem::remove(path("FISK/ERRORZOV.DF3"));
        Read got = read(df30(), "WD_DRPARAM");
        EXPECT_EQ(got.result, r.result);
        for (const auto& [n, value] : r.expect)
            EXPECT_EQ(got.v[size_t(n - 1)], value) << "parameter " << n;
        std::string l = log("ERRORZOV.DF3");
        // A failed date or time leaves "#1003:", the cp852 message about the helper file, ";", the
        // file name, " - " and the reason.
        if (r.error.empty())
            EXPECT_EQ(l, "");
        else
            EXPECT_NE(l.find("#1003:" + cp852("Błąd odczytu wyjściowego pliku pomocniczego") + ";" +
                             file_name() + " - " + cp852(r.error.c_str())),
                      std::string::npos)
                << l;
    }
}

// A format error ends the reading at the field where it occurs. The fields read so far are kept,
// the rest stay markers, and the result is -2.
TEST_F(DeviceInfoTest, FormatErrorsStopWhereTheyAre) {
    // Field 24 without its closing quote: fields 1 to 23 are filled.
    device_writes("FISK", info_file(full_fields(), false));
    // Fields 1 to 23 are read, so parameter 22 holds field 23's "8", while parameter 23 is "NIM".
    Read r = read(df30(), "WD_DRPARAM");
    EXPECT_EQ(r.result, "N:-2");
    EXPECT_EQ(r.v[21], "8");
    EXPECT_EQ(r.v[22], "NIM");
    // 22 fields: the last one has no `","` after it.
    std::vector<std::string> fields = full_fields();
    fields.resize(22);
    device_writes("FISK", info_file(fields));
    // Field 21 is still read and gives the character set. Field 22 is not read, so parameters 21
    // to 23 are "NIM".
    r = read(df30(), "WD_DRPARAM");
    EXPECT_EQ(r.result, "N:-2");
    EXPECT_EQ(r.v[19], df30().call("WD_CHAR").as_text());
    EXPECT_EQ((std::vector<std::string>(r.v.begin() + 20, r.v.end())),
              (std::vector<std::string>{"NIM", "NIM", "NIM"}));
    // Another header.
    device_writes("FISK", "#Informacja z drukarki \r\n\"x\"");
    r = read(df30(), "WD_DRPARAM");
    EXPECT_EQ(r.result, "N:-2");
    EXPECT_EQ(r.v[0], "___NIM___");
    EXPECT_NE(log("ERRORZOV.DF3").find(file_name() + " - " + cp852("Błędny format danych")),
              std::string::npos);
    // A failed run: nothing read, nothing more logged by the reader.
    xbtest::write_file(path("FISK/COMMSIM.SCN"), "3 error #5:Drukarka;offline\n");
    r = read(df30(), "WD_DRPARAM");
    EXPECT_EQ(r.result, "N:-2");
    EXPECT_EQ(r.v[0], "___NIM___");
    EXPECT_EQ(r.v[7], "NIM");
}

// The variant "MER30" runs the driver installed in FISK/MERA30 and deletes the file there.
TEST_F(DeviceInfoTest, TheVariantAndTestMode) {
    install("FISK/MERA30", "POSNETDR.EXE", "3 write 5 " + escaped(info_file(full_fields())) + "\n");
    EXPECT_EQ(read(df30(), "WD_DRPARAM", t("MER30")).result, "N:0");
    EXPECT_EQ(runs("FISK/MERA30").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(path("FISK/MERA30/" + file_name())));
    // "mer30" and a number read from FISK (and the parameter is replaced by "").
    device_writes("FISK", info_file(full_fields()));
    EXPECT_EQ(read(df30(), "WD_DRPARAM", t("mer30")).result, "N:0");
    EXPECT_EQ(read(df30(), "WD_DRPARAM", xb::Value(30)).result, "N:0");
    EXPECT_EQ(runs("FISK").size(), 2u);

    // With a DEBUGWIN file present, the reader runs no driver. It reads FISK/DW_PARDR.df3, keeps
    // that file and posts a message naming it.
    xbtest::write_file(path("DEBUGWIN"), "");
    xbtest::write_file(path("FISK/DW_PARDR.df3"), info_file(full_fields()));
    Read r = read(df30(), "WD_DRPARAM");
    EXPECT_EQ(r.result, "N:0");
    EXPECT_EQ(r.v[15], "4711");
    EXPECT_TRUE(std::filesystem::exists(path("FISK/DW_PARDR.df3")));
    // Still only the two runs from before.
    EXPECT_EQ(runs("FISK").size(), 2u);
    EXPECT_EQ(g_messages.back(),
              "Wersja testowa bez uruchamiania drukarki fiskalnej | Odczyt parametro`w drukarki | "
              "Plik z danymi: DW_PARDR.df3");

    // The build without a family reads the sample too; its empty field 21 gives WD_CHAR's -3.
    r = read(twrx(), "WD_DRPARAM");
    EXPECT_EQ(r.result, "N:0");
    EXPECT_EQ(xb::canonical(r.values[19]), "N:-3");
    EXPECT_EQ(r.v[0], "09:07   5 marzec 2004");
}

TEST_F(DeviceInfoTest, TheElzabReaderDiffersInItsMarkerReceiptStateAndCharacterSet) {
    const std::string nim = "\xC4\xC4\xC4NIM\xC4\xC4\xC4";
    std::vector<std::string> fields = full_fields();
    // The same date and time rules.
    fields[0] = "31-02-2004";
    fields[1] = "24:60";
    device_writes("FISK", info_file(fields));
    Read r = read(elzab(), "CW_DRPARAM");
    EXPECT_EQ(r.result, "N:0");
    EXPECT_EQ(r.v[0], "24:60  31 luty 2004");
    EXPECT_EQ(r.v[22], "99");
    fields = full_fields();
    // An empty version gives the reader's own marker in parameter 2.
    fields[2] = "";  // ver_dr
    device_writes("FISK", info_file(fields));
    r = read(elzab(), "CW_DRPARAM");
    EXPECT_EQ(r.result, "N:0");
    EXPECT_EQ(r.v[1], nim);
    EXPECT_EQ(r.v[10], "NIM") << "an empty tax rate";
    EXPECT_EQ(r.v[14], "1") << "the receipt state as sent";
    EXPECT_EQ(r.v[19], elzab().call("CW_CHAR").as_text());
    EXPECT_EQ(runs("FISK").back(),
              (std::vector<std::string>{"ELZABDR.EXE", "3", "1", "9600", "25", file_name()}));
    // An empty receipt state also gives the marker.
    fields[15] = "";
    device_writes("FISK", info_file(fields));
    EXPECT_EQ(read(elzab(), "CW_DRPARAM").v[14], nim);
    // A failed run leaves the markers.
    xbtest::write_file(path("FISK/COMMSIM.SCN"), "3 error #5:Drukarka;offline\n");
    r = read(elzab(), "CW_DRPARAM");
    EXPECT_EQ(r.result, "N:-2");
    EXPECT_EQ(r.v[0], nim);
    EXPECT_EQ(r.v[7], "NIM");
    // The variant is handed on as given; only "MER30" picks the sub-folder.
    install("FISK/MERA30", "ELZABDR.EXE", "3 write 5 " + escaped(info_file(full_fields())) + "\n");
    EXPECT_EQ(read(elzab(), "CW_DRPARAM", t("MER30")).result, "N:0");
    EXPECT_EQ(runs("FISK/MERA30").size(), 1u);
    // Test mode.
    xbtest::write_file(path("DEBUGWIN"), "");
    xbtest::write_file(path("FISK/DW_PARDR.df3"), info_file(full_fields()));
    EXPECT_EQ(read(elzab(), "CW_DRPARAM").result, "N:0");
    EXPECT_EQ(g_messages.back(),
              "Drukarka ELZAB FP-600/Omega | Wersja testowa bez uruchamiania drukarki fiskalnej | "
              "Odczyt parametro`w drukarki | Plik z danymi: DW_PARDR.df3");
}

}  // namespace
}  // namespace fistest
