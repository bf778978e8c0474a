// The family-member walk of ZCNA: the phases of O_CZLONKU as the document writers drive them,
// the report kind of a member in the month window, the member's date, and the links missing.
#include <cstdlib>

#include "fields_fixture.h"
#include "fields/funkcje_czl.h"

namespace resolver_test {
namespace {

xb::Value day(int y, int m, int d) {
    return xb::Value::date(xb::ymd_to_jd(y, m, d));
}

class Family : public FieldsTest {
  protected:
    void field_rows() override {
        field("160015").table("KDR_RODZ", "WSPOLNE");
        field("16-1-2").table("KDR_RODZ", "DATA_ZGL");
        field("16 2 2").table("KDR_RODZ", "DATA_WYR");
        field("160011").table("KDR_RODZ", "LP").proc("O_CZLONKU(symb_form)");
        field("160012").proc("DATA_CZLONKA()");
        field("160013").proc("CZY_ZC_A()");
        auto member = [](int e, int lp, const char* imie, xb::Value zgl, xb::Value wyr) {
            return Row{{"nr_prac", xb::Value(emp(e))},
                       {"lp", xb::Value(lp)},
                       {"imie", xb::Value(imie)},
                       {"data_zgl", zgl},
                       {"data_wyr", wyr}};
        };
        xb::Value none = xb::Value::date(0);
        // The settlement month is April 2024.
        ctx().write("KDR_RODZ",
                    {member(1, 1, "Ala", day(2024, 4, 3), none), member(1, 2, "Bolek", none, none),
                     member(1, 3, "Cezary", day(2024, 2, 1), day(2024, 4, 20)),
                     member(2, 1, "Dorota", day(2024, 1, 10), day(2024, 3, 31)),
                     member(4, 1, "Edek", day(2024, 4, 1), day(2024, 4, 30))});
    }
    void SetUp() override {
        FieldsTest::SetUp();
        ASSERT_TRUE(suite::open_set("KDR_RODZ", "S"));
        xb::declare_private("FAZA_ZC_A", xb::Value(0));
        xb::declare_private("symb_form", xb::Value("ZCNA"));
        xb::declare_private("kdu_dat1", xb::Value(std::string(20, ' ')));
        xb::declare_private("kdu_dat2", xb::Value(std::string(20, ' ')));
        stand_on("keduform", "zn_blok", "DOCRA");
        stand_on("kedubxml", "zn_blok", "DOCRA");
        employee(1);
    }
    static int phase() { return int(xb::get_var("FAZA_ZC_A").num()); }
    static std::string member() {
        std::string s = xb::find_area("kdr_rodz")->get("imie").as_text();
        return s.substr(0, s.find(' '));
    }
    // The member loop of the document writers: the first call decides whether there is anyone,
    // then the block is written while the phase is below 2; its O_CZLONKU field moves the walk.
    // Gives "kind member date" per block written.
    std::vector<std::string> writer_loop() {
        std::vector<std::string> blocks;
        xb::set_var("FAZA_ZC_A", xb::Value(0));
        if (viadur::o_czlonku(xb::Value("ZCNA")).as_text().empty()) return blocks;
        xb::set_var("FAZA_ZC_A", xb::Value(0));
        for (int guard = 0; std::abs(phase()) < 2 && guard < 10; ++guard) {
            std::string kind = eval("DAJ('160011')");
            if (std::abs(phase()) == 2) break;  // the block is dropped
            blocks.push_back(kind + " " + member() + " " + eval("DAJ('160012')"));
        }
        return blocks;
    }
};

TEST_F(Family, TheWriterWritesOneBlockPerMemberToReport) {
    EXPECT_EQ(writer_loop(), (std::vector<std::string>{"C:\"1\" Ala D:2024-04-03",
                                                       "C:\"2\" Cezary D:2024-04-20"}));
    EXPECT_EQ(phase(), 2);
    EXPECT_TRUE(xb::find_area("kdr_rodz")->scope(0).is_nil());  // the walk left no scope
    EXPECT_TRUE(report().empty());
    // Both dates in the month: deregistration.
    employee(4);
    EXPECT_EQ(writer_loop(), (std::vector<std::string>{"C:\"2\" Edek D:2024-04-30"}));
}

TEST_F(Family, AnEmployeeWithNobodyToReport) {
    employee(3);  // no members at all
    xb::select_area("sl");
    EXPECT_EQ(eval("O_CZLONKU('ZCNA')"), "C:\"\"");
    EXPECT_EQ(phase(), -2);
    EXPECT_EQ(xb::current_area().alias(), "SL");
    EXPECT_TRUE(xb::find_area("kdr_rodz")->scope(0).is_nil());
    // Deregistered in the month before, registered two months before: not in the month window.
    employee(2);
    xb::set_var("KDU_REJ", xb::Value(true));
    EXPECT_TRUE(writer_loop().empty());
    EXPECT_EQ(phase(), -2);
    xb::set_var("KDU_REJ", xb::Value(false));
    EXPECT_EQ(writer_loop(), (std::vector<std::string>{"C:\"2\" Dorota D:2024-03-31"}));
}

TEST_F(Family, PhasesTwoAndMinusTwoEndTheWalk) {
    for (int start : {2, -2, 7}) {
        xb::set_var("FAZA_ZC_A", xb::Value(start));
        EXPECT_EQ(eval("O_CZLONKU('ZCNA')"), "C:\"\"") << start;
        EXPECT_EQ(phase(), 2) << start;
    }
    xb::set_var("FAZA_ZC_A", xb::Value("0"));  // not a number: no phase the walk knows
    EXPECT_EQ(eval("O_CZLONKU('ZCNA')"), "C:\"\"");
    EXPECT_EQ(phase(), 2);
}

TEST_F(Family, KindOfTheMemberTheTableStandsOn) {
    xb::WorkArea& rodz = *xb::find_area("kdr_rodz");
    struct Case {
        int record;
        bool rej;
        const char* kind;
    } cases[] = {{1, false, "1"}, {2, false, "0"}, {3, false, "2"}, {3, true, "2"},
                 {4, true, "0"},  {4, false, "2"}, {5, true, "2"}};
    for (const auto& c : cases) {
        rodz.go_to(uint32_t(c.record));
        xb::set_var("KDU_REJ", xb::Value(c.rej));
        EXPECT_EQ(eval("CZY_ZC_A('ZCNA')"), std::string("C:\"") + c.kind + "\"") << c.record;
        EXPECT_EQ(eval("CZY_ZC_A()"), std::string("C:\"") + c.kind + "\"")
            << c.record;  // symb_form
        EXPECT_EQ(rodz.recno(), uint32_t(c.record));
    }
    // For another form the dates are sought on the employee: its first member.
    rodz.go_to(3);
    EXPECT_EQ(eval("CZY_ZC_A('ZUA')"), "C:\"1\"");
}

TEST_F(Family, AWalkForAnotherFormEndsToo) {
    // Every member is judged by the first member's dates (sought on the employee), yet the walk
    // goes on from the member it stands on and ends.
    xb::set_var("FAZA_ZC_A", xb::Value(0));
    std::vector<std::string> seen;
    for (int i = 0; i < 6 && std::abs(phase()) < 2; ++i) {
        std::string kind = viadur::o_czlonku(xb::Value("ZUA")).as_text();
        if (!kind.empty()) seen.push_back(kind + member());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1Ala", "1Bolek", "1Cezary"}));
    EXPECT_EQ(phase(), 2);
}

TEST_F(Family, MemberDatesNotLinked) {
    const std::string P = "Prac.nr: 1 Nowak J. ";
    xb::WorkArea& kd = *xb::find_area("kedudane");
    ASSERT_TRUE(kd.seek(xb::Value("16 2 2")));
    ASSERT_TRUE(kd.rlock());
    kd.put("n_bazy", xb::Value(""));
    kd.unlock_all();
    // Every member examined meets the gap, nobody is reported to ZCNA; the run report holds the
    // line once (it writes each line once).
    EXPECT_TRUE(writer_loop().empty());
    EXPECT_EQ(phase(), -2);
    EXPECT_EQ(report(),
              std::vector<std::string>(
                  1, P + "Nie wskazano dat zarejestrowania / wyrejestrowania czl`. rodziny !"));
    // The member's date: from the parameters' expressions when both are set.
    xb::find_area("kdr_rodz")->go_to(3);
    EXPECT_EQ(eval("DATA_CZLONKA()"), "C:\"\"");
    EXPECT_EQ(report().back(), P + "Nie pol`a`czono dat zarejestrowania/wyrejestrowania !");
    xb::set_var("kdu_dat1", xb::Value("KDR_RODZ->DATA_ZGL  "));
    EXPECT_EQ(eval("DATA_CZLONKA()"), "C:\"\"");  // one parameter is not enough
    xb::set_var("kdu_dat2", xb::Value("KDR_RODZ->DATA_WYR"));
    EXPECT_EQ(eval("DATA_CZLONKA()"), "D:2024-04-20");
    xb::find_area("kdr_rodz")->go_to(1);
    EXPECT_EQ(eval("DATA_CZLONKA()"), "D:2024-04-03");
    xb::set_var("KDU_REJ", xb::Value(true));
    xb::find_area("kdr_rodz")->go_to(4);
    EXPECT_EQ(eval("DATA_CZLONKA()"), "C:\"\"");
    // A parameter that cannot be evaluated: no date, one line per run.
    size_t before = report().size();
    xb::set_var("kdu_dat2", xb::Value("KDR_RODZ->BRAK"));
    EXPECT_EQ(eval("DATA_CZLONKA()"), "C:\"\"");
    EXPECT_EQ(eval("DATA_CZLONKA()"), "C:\"\"");
    EXPECT_EQ(report().size(), before + 1);
}

TEST_F(Family, FamilyTableNotLinkedOrNotOpen) {
    const std::string P = "Prac.nr: 1 Nowak J. ";
    xb::WorkArea& kd = *xb::find_area("kedudane");
    ASSERT_TRUE(kd.seek(xb::Value("160015")));
    ASSERT_TRUE(kd.rlock());
    kd.put("n_bazy", xb::Value("KDR_XX"));
    kd.unlock_all();
    on_row("160012");
    uint32_t row = kd.recno();
    EXPECT_EQ(eval("O_CZLONKU('ZCNA')"), "C:\"\"");
    EXPECT_EQ(phase(), 2);
    EXPECT_EQ(kd.recno(), row);
    ASSERT_TRUE(kd.seek(xb::Value("160015")));
    ASSERT_TRUE(kd.rlock());
    kd.put("n_bazy", xb::Value(""));
    kd.unlock_all();
    for (int i = 0; i < 2; ++i) {
        xb::set_var("FAZA_ZC_A", xb::Value(0));
        EXPECT_EQ(eval("O_CZLONKU('ZCNA')"), "C:\"\"");
        EXPECT_EQ(phase(), 2);
    }
    // Both walks meet the missing link; the run report holds its line once.
    std::vector<std::string> lines = report();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("KDR_XX"), std::string::npos);
    EXPECT_EQ(lines[1], P + "Nie pol`a`czono adresu czl`onka rodziny!");
}

}  // namespace
}  // namespace resolver_test
