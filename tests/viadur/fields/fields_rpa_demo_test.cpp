// The demo's two teachers in the RPA block for the settlement month (May 2024 for a demo made
// on 20 June 2024): employee 9 with three period records and a sickness benefit from the 3rd to
// the 7th, employee 11 under the teachers' charter without a period record.  xbeval, run inside
// the installation, shows the same values.
#include <cstdio>

#include "demo_fixture.h"
#include "xbeval_run.h"

namespace {

using demotest::DemoForms;

class DemoRpa : public DemoForms {
  protected:
    void SetUp() override {
        DemoForms::SetUp();
        ASSERT_TRUE(suite::open_set("NIEOBEC | KODY_NO | CZAS_P", "SSS"));
        int month = suite::month_value(2024, 5);
        xb::set_var("kedu_mies", xb::Value(month));
        xb::set_var("kedu_m_arch", xb::Value(month));
        xb::declare_private("t_dan_wiel", xb::Value::array());
        xb::declare_private("nauczyciel", xb::Value(false));
        xb::declare_private("karta_nauczyciela", xb::Value(false));
        xb::declare_private("powt_dan_wiel", xb::Value(false));
        xb::declare_private("wyn_za_XII", xb::Value(false));
        xb::declare_private("rok_prz");
        in_block("DDORPA");
    }
    // The employee as the block writer takes it: its teacher tests, an empty period table.
    void teacher(int i) {
        employee(i);
        xb::set_var("nauczyciel", xb::call("CZY_NAUCZYCIEL"));
        xb::set_var("karta_nauczyciela", xb::call("CZY_KARTA_NAUCZYCIELA"));
        xb::set_var("t_dan_wiel", xb::Value::array());
        xb::set_var("powt_dan_wiel", xb::Value(false));
    }
    static std::string values(const std::vector<const char*>& ids) {
        std::string out;
        for (const char* id : ids) out += eval(std::string("DAJ('") + id + "')") + " ";
        return out;
    }
};

TEST_F(DemoRpa, TeacherWithSeveralRecordsAndABreak) {
    teacher(9);
    EXPECT_EQ(eval("nauczyciel"), "L:.T.");
    EXPECT_EQ(eval("karta_nauczyciela"), "L:.F.");
    // First block: the periods before and after the sickness benefit, at half time.
    EXPECT_EQ(values({"4520_0", "4521_0", "p___p3", "4522_1", "4522_2", "k___p3", "4524_0",
                      "4525_0", "p___p6", "4526_1", "4526_2", "k___p6"}),
              "D:2024-05-01 D:2024-05-02 C:\"<p3>\" C:\" 50\" C:\"100\" C:\"</p3>\" "
              "D:2024-05-08 D:2024-05-15 C:\"<p6>\" C:\" 50\" C:\"100\" C:\"</p6>\" ");
    EXPECT_EQ(eval("LEN(t_dan_wiel)"), "N:3");
    EXPECT_EQ(values({"45_2_0", "45_1_0", "4513_0", "4530_0", "p_G_p3"}),
              "N:5656.00 N:2023 N:565.60 C:\"\" C:\"\" ");
    EXPECT_EQ(eval("DAJ('450001') == TRIM(main->nazwisko) + '-Nowicka'"), "L:.T.");
    EXPECT_EQ(eval("DAJ('IIIB01')"), "N:2024");
    // The writer repeats the block for the third period.
    eval("XAREMOVE(@t_dan_wiel, 1, 2)");
    xb::set_var("powt_dan_wiel", xb::Value(true));
    EXPECT_EQ(values({"4520_0", "4521_0", "p___p3", "4522_1", "4522_2", "4524_0", "p___p6"}),
              "D:2024-05-16 D:2024-05-31 C:\"<p3>\" C:\"100\" C:\"100\" C:\"\" C:\"\" ");
    EXPECT_EQ(eval("DAJ('4513_0')"), "C:\"\"");  // the month sum only in the first block
    EXPECT_TRUE(report().empty());
}

TEST_F(DemoRpa, CharterTeacherWithoutRecords) {
    teacher(11);
    EXPECT_EQ(eval("nauczyciel"), "L:.F.");
    EXPECT_EQ(eval("karta_nauczyciela"), "L:.T.");
    EXPECT_EQ(values({"4520_0", "4530_0", "4531_0", "p_G_p3", "4532_1", "4532_2", "4534_0"}),
              "C:\"\" D:2024-05-01 D:2024-05-31 C:\"<p3>\" C:\" 50\" C:\"100\" C:\"\" ");
    // Not a teacher.
    teacher(1);
    EXPECT_EQ(values({"4520_0", "4530_0"}), "C:\"\" C:\"\" ");
    EXPECT_EQ(eval("LEN(t_dan_wiel)"), "N:0");
    EXPECT_TRUE(report().empty());
}

TEST_F(DemoRpa, XbevalShowsTheTeachersValues) {
    EXPECT_EQ(viadurtest::xbeval_in(
                  dir_.string(),
                  "KEDUDANE | MAIN | MAIN_2 | ARCHIW | SLOWNIK | KDR_ZATR | KDR_NAUC | KDR_NAUS | "
                  "KEDUBXML | NIEOBEC | KODY_NO | CZAS_P",
                  {"kedu_mies := 4507",
                   "kedu_m_arch := kedu_mies",
                   "t_dan_wiel := {}",
                   "powt_dan_wiel := .F.",
                   "kedubxml->(__DBLOCATE({|| zn_blok = \"DDORPA\"}))",
                   "main->(DBSEEK(\"    9\"))",
                   "nauczyciel := CZY_NAUCZYCIEL()",
                   "karta_nauczyciela := CZY_KARTA_NAUCZYCIELA()",
                   "DAJ(\"4520_0\")",
                   "DAJ(\"4521_0\")",
                   "DAJ(\"4522_1\")",
                   "DAJ(\"4524_0\")",
                   "DAJ(\"4525_0\")",
                   "LEN(t_dan_wiel)",
                   "main->(DBSEEK(\"   11\"))",
                   "t_dan_wiel := {}",
                   "nauczyciel := CZY_NAUCZYCIEL()",
                   "karta_nauczyciela := CZY_KARTA_NAUCZYCIELA()",
                   "DAJ(\"4530_0\")",
                   "DAJ(\"4531_0\")",
                   "DAJ(\"4532_1\")"}),
              "N:4507\nN:4507\nA:{}\nL:.F.\nU:NIL\nL:.T.\nL:.T.\nL:.F.\nD:2024-05-01\n"
              "D:2024-05-02\nC:\" 50\"\nD:2024-05-08\nD:2024-05-15\nN:3\nL:.T.\nA:{}\nL:.F.\n"
              "L:.T.\nD:2024-05-01\nD:2024-05-31\nC:\" 50\"\n");
}

}  // namespace
