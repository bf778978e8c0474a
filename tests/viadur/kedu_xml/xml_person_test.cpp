// A person is all or nothing: on a registration form a person whose blocks stop (a missing date)
// is taken out of the document whole, the run report names the person, the form and the block,
// and the others are written.  Every file is checked against the insurer's schema in the program
// before it replaces its target: a file the schema rejects is not written and the run report
// names the form, the element and the schema's message; without the schema the run report says
// once that the files were not checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "demo/demo.h"
#include "kedu_common/kedu_zrodla.h"
#include "reference.h"
#include "run_report.h"
#include "scoped_function.h"
#include "startup/err.h"
#include "table_builder.h"
#include "xb/memvar.h"
#include "xml_run.h"
#include "xpayroll/packed.h"
#include "xzovant/months.h"
#include "xzovant/xml_builder.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

std::vector<std::string> lines_with(const std::vector<std::string>& lines, const std::string& what) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.find(what) != std::string::npos) out.push_back(l);
    return out;
}

class XmlPerson : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(xbtest::scratch_dir()) / "xml_person";
        fs::remove_all(dir_);
        suite::DemoOptions o;
        o.today = xb::ymd_to_jd(2024, 6, 20);
        suite::create_demo_installation(dir_.string(), o);
        fs::create_directories(dir_ / "OUT");
        old_ = fs::current_path();
        fs::current_path(dir_);
        frame_ = std::make_unique<xb::Frame>();
        suite::set_installation_paths(dir_.string());
        xb::call("INI_FIRM");
        xbtest::open_declaration_tables();
        xbtest::declare_xml_run((dir_ / "OUT").string(), suite::month_value(2024, 5));
        xb::set_var("qyr_data", xb::Value::date(xb::ymd_to_jd(2024, 6, 20)));
        viadur::clear_written_files();
    }
    void TearDown() override {
        suite::ie_destroy();
        frame_.reset();
        xb::close_all_areas();
        viadur::rap_end();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path out(const std::string& form) const { return dir_ / "OUT" / (form + ".XML"); }
    // Sets a field of an employee's record in a table of the company.
    void put(const char* alias, int nr, const char* field, const xb::Value& v) {
        xb::WorkArea& w = *xb::find_area(alias);
        char key[8];
        std::snprintf(key, sizeof key, "%5d", nr);
        uint32_t keep = w.recno();
        bool found = false;
        for (w.go_top(); !w.eof(); w.skip(1))
            if (w.get("nr_prac").as_text() == key) {
                ASSERT_TRUE(w.rlock());
                w.put(field, v);
                w.commit();
                w.unlock_all();
                found = true;
                break;
            }
        w.go_to(keep);
        ASSERT_TRUE(found) << alias << " " << nr;
    }

    static xb::Value silent(xb::Args&) { return {}; }
    xbtest::ScopedFunction kom3_{"KOM3", silent};
    xbtest::ScopedFunction viewer_{"MK_VIEWER", silent};
    fs::path dir_, old_;
    std::unique_ptr<xb::Frame> frame_;
};

// ZUA of all employees: employee 4 has no date of the health insurance, so her health block stops.
// She is taken out whole (no element of hers is left in the file), one line of the run report
// names her, the form and the block, and the other nine insured persons are written; the file
// is one the insurer's schema accepts.
TEST_F(XmlPerson, ZuaLeavesOutTheStoppedPersonOnly) {
    put("kdr_zgl", 4, "data_zgl_z", xb::Value::date(0));
    xb::set_var("zn_zua", xb::Value(true));
    xbtest::write_xml_form("ZUA");
    const std::string text = read_all(out("ZUA"));
    ASSERT_FALSE(text.empty()) << ::testing::PrintToString(viadurtest::run_report_lines());
    EXPECT_EQ(count(text, "<ZUSZUA"), 9u) << text;
    EXPECT_EQ(text.find(">W\xc3\x93JCIK<"), std::string::npos) << text;
    EXPECT_NE(text.find(">NOWAK<"), std::string::npos) << text;
    EXPECT_EQ(xbtest::validate_kedu(out("ZUA").string()), "") << text;
    const auto left_out = lines_with(viadurtest::run_report_lines(), "pominie`ty");
    ASSERT_EQ(left_out.size(), 1u) << ::testing::PrintToString(viadurtest::run_report_lines());
    EXPECT_EQ(left_out[0].rfind("Prac.nr: 4 W", 0), 0u) << left_out[0];
    EXPECT_NE(left_out[0].find("ZUA.XML (blok DOOU)"), std::string::npos) << left_out[0];
    EXPECT_EQ(viadur::written_files(), (std::vector<std::string>{"ZUA.XML"}));
}

// ZWUA of all employees, dismissed ones included: nobody has the deregistration data, so every
// insured person stops in the block WUBD (employee 12, without a title, is passed over before
// any block of his); each is named once, and no file is written (the one of an
// earlier run stays), as the run report says.
TEST_F(XmlPerson, ZwuaWithNobodyLeftWritesNoFileAndSaysSo) {
    { std::ofstream(out("ZWUA")) << "earlier"; }
    xb::set_var("zn_zwua", xb::Value(true));
    xb::set_var("czy_zwolnionych", xb::Value(true));
    xbtest::write_xml_form("ZWUA");
    EXPECT_EQ(read_all(out("ZWUA")), "earlier");
    const auto rep = viadurtest::run_report_lines();
    EXPECT_EQ(lines_with(rep, "pominie`ty w pliku ZWUA.XML (blok WUBD)").size(), 11u)
        << ::testing::PrintToString(rep);
    ASSERT_FALSE(rep.empty());
    EXPECT_EQ(rep.back(), "Nie zapisano pliku ZWUA.XML: x`adna osoba nie ma w nim kompletnych danych.");
    EXPECT_TRUE(viadur::written_files().empty());
}

}  // namespace

namespace {

// The numbers of one element (by its path of element names, "B/p7") in every section III of an
// RCA file, and of one element of a section of a DRA file.
std::string section(const std::string& text, const std::string& open, size_t& at) {
    size_t b = text.find(open, at);
    if (b == std::string::npos) return {};
    std::string name = open.substr(1, open.find_first_of(" >") - 1);
    size_t e = text.find("</" + name + ">", b);
    at = e;
    return text.substr(b, e - b);
}
std::string child(const std::string& xml, const std::string& path) {
    std::string rest = xml;
    size_t slash;
    std::string p = path;
    do {
        slash = p.find('/');
        std::string name = p.substr(0, slash);
        size_t b = rest.find("<" + name + ">");
        if (b == std::string::npos) return {};
        size_t e = rest.find("</" + name + ">", b);
        rest = rest.substr(b + name.size() + 2, e - b - name.size() - 2);
        p = slash == std::string::npos ? "" : p.substr(slash + 1);
    } while (!p.empty());
    return rest;
}

// DRA of the demo, as a reviewer at the insurer checks it against the RCA of the same run and
// against the payroll archive: the number of insured persons is the number of persons RCA lists
// (employee 12, without an insurance title, is in neither); each field of section IV is the sum
// over RCA's sections III of both titles (the employment and the contract of mandate) of its
// contribution, and the sum of the archived payroll items of the month over the employees of the
// run, worked out here apart from the program: the insured persons' pension (IV p1) and
// disability (p2) contributions, the payer's (p4, p5), the insured persons' sickness (p19) and
// the payer's accident contributions (p23), with their sums (p3, p6, p21, p24); the total (p37)
// is the sum of every social contribution of the RCA.
TEST_F(XmlPerson, DraAddsUpToTheRcaOfTheSameRun) {
    xbtest::write_xml_form("DRA");
    xbtest::write_xml_form("RCA");
    const std::string dra = read_all(out("DRA")), rca = read_all(out("RCA"));
    ASSERT_FALSE(dra.empty());
    ASSERT_FALSE(rca.empty());
    auto cents = [](const std::string& amount) {
        return static_cast<long long>(std::llround(std::atof(amount.c_str()) * 100));
    };
    auto amount = [](long long c) {
        char b[32];
        std::snprintf(b, sizeof b, "%lld.%02lld", c / 100, c % 100);
        return std::string(b);
    };
    struct Contribution {
        const char* dra;                 // its element in DRA's section IV
        const char* rca;                 // its element in RCA's sections III
        std::vector<const char*> items;  // its payroll items (the employment, the mandate)
    };
    const Contribution kinds[] = {
        {"p1", "B/p7", {"C1 ", "C5 "}}, {"p2", "B/p9", {"C2 ", "C6 "}},
        {"p4", "B/p8", {"D1 ", "D5 "}}, {"p5", "B/p10", {"D2 ", "D6 "}},
        {"p19", "B/p11", {"C3 "}},      {"p23", "B/p12", {"D3 ", "D7 "}},
    };
    std::set<std::string> persons;
    std::map<std::string, long long> from_rca;
    long long rca_total = 0;
    size_t at = 0, blocks = 0;
    long long health = 0;
    for (std::string iii; !(iii = section(rca, "<III id_bloku=", at)).empty(); ++blocks) {
        persons.insert(child(iii, "A/p4"));
        for (const auto& k : kinds) {
            from_rca[k.dra] += cents(child(iii, k.rca));
            rca_total += cents(child(iii, k.rca));
        }
        health += cents(child(iii, "C/p4"));
    }
    EXPECT_EQ(blocks, 12u);  // ten persons, two of them with a contract of mandate too
    EXPECT_EQ(persons.size(), 10u);
    EXPECT_EQ(child(dra, "III/p1"), std::to_string(persons.size()));
    // The archive: the month's value of each item (the last closed month's is the first packed
    // value), over the employees the run counts (the active ones).
    std::set<std::string> active;
    xb::WorkArea& m = *xb::find_area("main");
    for (m.go_top(); !m.eof(); m.skip(1))
        if (m.get("status").num() > 0) active.insert(m.get("nr_prac").as_text());
    std::map<std::string, long long> archived;
    xb::WorkArea& a = *xb::find_area("archiw");
    for (a.go_top(); !a.eof(); a.skip(1))
        if (active.count(a.get("nr_prac").as_text()))
            archived[a.get("kod_danej").as_text()] += static_cast<long long>(
                std::llround(suite::decode4(a.get("wartosci").as_text().substr(0, 4), 2) * 100));
    long long total = 0;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.dra);
        long long sum = 0;
        for (const char* item : k.items) sum += archived[item];
        EXPECT_GT(sum, 0);
        EXPECT_EQ(from_rca[k.dra], sum);
        EXPECT_EQ(child(dra, std::string("IV/") + k.dra), amount(sum));
        total += sum;
    }
    auto dra_cents = [&](const char* p) { return cents(child(dra, std::string("IV/") + p)); };
    EXPECT_EQ(dra_cents("p3"), dra_cents("p1") + dra_cents("p2"));
    EXPECT_EQ(dra_cents("p6"), dra_cents("p4") + dra_cents("p5"));
    EXPECT_EQ(dra_cents("p21"), dra_cents("p19"));
    EXPECT_EQ(dra_cents("p24"), dra_cents("p23"));
    EXPECT_EQ(child(dra, "IV/p37"), amount(total));
    EXPECT_EQ(total, rca_total);
    EXPECT_EQ(child(dra, "VI/p1"), amount(health));
    EXPECT_EQ(xbtest::validate_kedu(out("DRA").string()), "") << dra;
}

}  // namespace

namespace {

// RSA of a settlement month with nobody's benefits or breaks in it: no file, and the run report
// says that nobody in the range has the form's data (no employee is named, none stopped it).
TEST_F(XmlPerson, RsaWithNobodysDataSaysSo) {
    xb::set_var("kedu_mies", xb::Value(suite::month_value(2024, 6)));
    xbtest::write_xml_form("RSA");
    EXPECT_FALSE(fs::exists(out("RSA")));
    const auto rep = viadurtest::run_report_lines();
    ASSERT_FALSE(rep.empty());
    EXPECT_EQ(rep.back(), "Nie zapisano pliku RSA.XML: x`aden pracownik zakresu nie ma danych "
                          "tego formularza (blok DDORSA).")
        << ::testing::PrintToString(rep);
}

}  // namespace
