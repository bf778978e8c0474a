// The PPK summary printed to a file (its settings window, frame question and device chosen
// with keys): the whole printout against a golden file, the age groups on their boundary
// days, the dismissal limit, the page break before line 60, a break by the user, Esc in the
// settings; and the settings window with its memory file.
#include <fstream>
#include <iterator>
#include <sstream>

#include "ppk_fixture.h"
#include "xb/con/console.h"

namespace ppk_test {
namespace {

class PpkSummary : public PpkTest {
  protected:
    std::vector<Employee> employees() override {
        auto e = [](int nr, const char* n, const char* i, const char* ppk, int32_t ur,
                    int32_t zwol = 0) {
            Employee x{nr, n, i, ppk};
            x.ur = ur;
            x.zatr = jd(2015, 1, 1);
            x.zwol = zwol;
            if (std::string(ppk) == "W" || std::string(ppk) == "R" || std::string(ppk) == "A")
                x.z = jd(2019, 10, 1);
            if (std::string(ppk) == "R") x.r = jd(2024, 3, 15);
            return x;
        };
        return {e(1, "Nowak", "Jan", "W", jd(2005, 4, 1)),
                e(2, "Lis", "Ewa", " ", jd(2005, 3, 31)),
                e(3, "Kot", "Adam", "R", jd(1968, 4, 1)),
                e(4, "Sowa", "Ola", "Z", jd(1968, 3, 31)),
                e(5, "Kowal", "Piotr", "A", jd(1953, 4, 1)),
                e(6, "Mazur", "Jan", "W", jd(1953, 3, 31)),
                e(7, "Bez", "Daty", "W", 0),
                e(8, "Zwol", "Marzec", "W", jd(1980, 1, 1), jd(2023, 3, 31)),
                e(9, "Zwol", "Kwiecien", "W", jd(1980, 1, 1), jd(2023, 4, 1)),
                e(10, "Inny", "Status", "X", jd(1980, 1, 1))};
    }
    // Settings (keys in the settings window), plain or graphic frames, the file device.
    void summary(int nr_zest, const std::string& settings = "{F10}", bool graphic = false,
                 const std::string& after = "") {
        vc.keys(settings + (graphic ? "t" : "n") + "{Down}{Enter}{Ctrl+Y}zest.txt{Enter}" + after);
        xb::call("ZEST_PPK", {xb::Value(nr_zest)});
    }
    std::string printed() {
        std::ifstream in(dir_ / "zest.txt", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The employee numbers of the printed rows, in order.
    std::vector<int> rows() {
        std::vector<int> out;
        std::istringstream in(printed());
        std::string l;
        while (std::getline(in, l)) {
            if (l.size() > 8 && l[0] == '|' && l[1] == ' ' &&
                std::isdigit(static_cast<unsigned char>(l[6])))
                out.push_back(std::stoi(l.substr(2, 5)));
        }
        return out;
    }
};

// The printout in UTF-8 with LF line ends and the day of printing masked.
std::string readable(std::string bytes) {
    std::string t = xb::cp::to_utf8(bytes, xb::cp::CodePage::Mazovia);
    std::string out;
    for (size_t i = 0; i < t.size(); ++i)
        if (!(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) out += t[i];
    size_t at = out.find("Data wydruku: ");
    if (at != std::string::npos) out.replace(at + 14, 10, "DD.MM.RRRR");
    return out;
}

TEST_F(PpkSummary, WholePrintoutWithSettingsBlock) {
    // The last setting (print the settings) on: PgDn, Space, then F10.
    summary(0, "{PgDn} {F10}");
    std::string bytes = printed();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);  // lines end with CR LF
    std::ifstream in(std::string(XB_TEST_DATA) + "/golden/zest_ppk_0.txt", std::ios::binary);
    std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(readable(bytes), golden);
}

TEST_F(PpkSummary, AgeGroupsDismissalsAndStatuses) {
    // Sorted by name: Bez, Inny, Kot, Kowal, Lis, Mazur, Nowak, Sowa, Zwol Kwiecien; Zwol Marzec
    // was dismissed before 1 April 2023.
    summary(0);
    EXPECT_EQ(rows(), (std::vector<int>{7, 10, 3, 5, 2, 6, 1, 4, 9}));
    summary(1);
    EXPECT_EQ(rows(), (std::vector<int>{1}));
    summary(2);
    EXPECT_EQ(rows(), (std::vector<int>{10, 3, 2, 9}));
    summary(3);
    EXPECT_EQ(rows(), (std::vector<int>{5, 4}));
    summary(4);
    EXPECT_EQ(rows(), (std::vector<int>{6}));
    // Dismissed ones admitted; registered ones ("W") left out: the dismissed are still subject to
    // the status settings; a letter that is none of the five is listed whatever they say.
    summary(0, " {Down*3} {F10}");
    EXPECT_EQ(rows(), (std::vector<int>{10, 3, 5, 2, 4}));
    // A summary number outside 0 to 4: the short title, no rows.
    summary(7);
    EXPECT_TRUE(rows().empty());
    EXPECT_NE(printed().find(" Zestawienie danych PPK." + std::string(49, ' ') +
                             std::string(20, ' ') + "Data wydruku"),
              std::string::npos);
}

TEST_F(PpkSummary, GraphicFramesAndTheTitleOfTheYoungest) {
    summary(1, "{F10}", true);
    std::string t = readable(printed());
    EXPECT_NE(t.find("┌───────┬"), std::string::npos);
    EXPECT_NE(t.find("└───────┴"), std::string::npos);
    EXPECT_NE(t.find("├───────┼"), std::string::npos);
    EXPECT_NE(t.find("│Nr Prc │ Nazwisko"), std::string::npos) << t;
    EXPECT_NE(t.find(" Zestawienie danych PPK dla pracowników poniżej 18+go roku życia.        "),
              std::string::npos);
}

TEST_F(PpkSummary, EscInTheSettingsEndsTheRun) {
    vc.keys("{Esc}");
    xb::call("ZEST_PPK", {xb::Value(0)});
    EXPECT_FALSE(fs::exists(dir_ / "zest.txt"));
    EXPECT_EQ(vc.pending(), 0u);
}

TEST_F(PpkSummary, BreakClosesTheDevice) {
    summary(0, "{F10}", false, "{Esc}t");
    EXPECT_TRUE(xb::con::printer_file().empty());  // the print file is closed
    EXPECT_TRUE(fs::exists(dir_ / "zest.txt"));
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(vc.pending(), 0u);
}

class PpkSummaryPages : public PpkSummary {
  protected:
    std::vector<Employee> employees() override {
        std::vector<Employee> v;
        for (int i = 1; i <= 55; ++i) {
            Employee e{i, "Pracownik", "Jan", "W", jd(2019, 10, 1)};
            e.ur = jd(1980, 1, 1);
            v.push_back(e);
        }
        // The last in name order is dismissed before April 2023: not listed.
        v.push_back(Employee{56, "Zwolniony", "Adam", "W", jd(2019, 10, 1)});
        v.back().zwol = jd(2023, 1, 31);
        return v;
    }
};

TEST_F(PpkSummaryPages, PageBreakBeforeLineSixty) {
    summary(0);
    std::string p = printed();
    size_t ff = p.find('\f');
    ASSERT_NE(ff, std::string::npos);
    // Page 1: two title lines, the heading's three lines, 54 rows, the closing line.
    std::string page1 = p.substr(0, ff);
    size_t lines = 1;
    for (char c : page1) lines += c == '\n';
    EXPECT_EQ(lines, 60u);
    EXPECT_EQ(page1.substr(page1.rfind("\r\n") + 2, 1), "\\");  // the closing line
    // Page 2: its title, the heading, one row and the closing line: the 56th employee is not
    // listed, the 55th is.
    std::string page2 = p.substr(ff + 1);
    EXPECT_EQ(page2.substr(0, 8), "str    2");
    size_t lines2 = 0;
    for (char c : page2) lines2 += c == '\n';
    EXPECT_EQ(lines2, 2u + 3u + 1u + 1u);
    EXPECT_EQ(rows().size(), 55u);
}

// ---- the settings window and its memory file ----------------------------------------------------

class PpkSettings : public PpkTest {
  protected:
    std::vector<bool> settings(const std::string& keys) {
        xb::Value t = xb::Value::array(std::vector<xb::Value>(8, xb::Value(false)));
        vc.keys(keys);
        xb::call("PARZESTPPK", {t});
        std::vector<bool> out;
        for (const auto& v : t.arr()->items) out.push_back(v.as_logical(false));
        return out;
    }
    fs::path file() const { return dir_ / "FIRMA01" / ("par_zppk" + suite::memory_extension()); }
};

TEST_F(PpkSettings, FirstUseShowsTheDefaults) {
    vc.keys("{Wait}");
    xb::Value t = xb::Value::array(std::vector<xb::Value>(8, xb::Value(false)));
    EXPECT_THROW(xb::call("PARZESTPPK", {t}), xb::con::KeysExhausted);
    const char* want[] = {"Nie", "", "Tak", "Tak", "Tak", "Tak", "Tak", "Tak", "Nie"};
    for (int row = 10; row <= 18; ++row) {
        std::string r = vc.row_text(row);
        std::string value = r.find("Tak") != std::string::npos   ? "Tak"
                            : r.find("Nie") != std::string::npos ? "Nie"
                                                                 : "";
        EXPECT_EQ(value, want[row - 10]) << row << ": " << r;
    }
}

TEST_F(PpkSettings, RememberedSettingsComeBackTheLongNamesToo) {
    EXPECT_EQ(settings(" {PgDn} {F10}"),
              (std::vector<bool>{true, true, true, true, true, true, true, true}));
    ASSERT_TRUE(fs::exists(file()));
    std::ifstream in(file(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    for (const auto& e : xb::decode_memory_file(bytes)) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"ZPPK_DRU_P", "ZPPK_PUSTY", "ZPPK_ST_A", "ZPPK_ST_R",
                                        "ZPPK_ST_W", "ZPPK_ST_Z", "ZPPK_ZAP_P", "ZPPK_ZWOL"}));
    // The next run starts with them.
    EXPECT_EQ(settings("{F10}"),
              (std::vector<bool>{true, true, true, true, true, true, true, true}));
}

TEST_F(PpkSettings, NotRememberedChangesOnlyThisRun) {
    // The first setting on, "remember" (option 7) off.
    EXPECT_EQ(settings(" {Down*6} {F10}"),
              (std::vector<bool>{true, true, true, true, true, true, false, false}));
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(settings("{F10}"),
              (std::vector<bool>{false, true, true, true, true, true, true, false}));
}

TEST_F(PpkSettings, EscLeavesTheSettingsAlone) {
    EXPECT_EQ(settings(" {Esc}"), std::vector<bool>(8, false));
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(PpkSettings, DamagedFileIsToldAndTheDefaultsStay) {
    std::ofstream(file(), std::ios::binary) << "not a memory file";
    EXPECT_EQ(settings("{Enter}{F10}"),
              (std::vector<bool>{false, true, true, true, true, true, true, false}));
}

}  // namespace
}  // namespace ppk_test
