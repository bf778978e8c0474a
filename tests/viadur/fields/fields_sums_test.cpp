// Sums of the report blocks, generic ids of the repeated blocks and the insurance-title parts:
// which ids each call resolves, in what order, and what it makes of their values.
#include <algorithm>
#include <cmath>
#include <set>

#include "fields_fixture.h"
#include "fields/funkcje_rpa.h"
#include "fields/funkcje_sumy.h"
#include "xzovant/months.h"

namespace resolver_test {
namespace {

// Rows 3 to 5 have seven ids, so their last two slots are null pointers; loops over the table skip
// them or stop at the first one. In every row the last id is the reduction, which SUMA_SKLADEK
// reads only when its second argument is .T..
const char* const kBlockIds[5][9] = {
    {"830006", "830007", "83-108", "83-208", "830010", "830011", "83-112", "83-212", "830013"},
    {"840006", "840007", "84-108", "84-208", "840010", "840011", "84-112", "84-212", "840013"},
    {"850006", "850007", "850008", "850010", "850011", "850012", "850013"},
    {"860006", "860007", "860008", "860010", "860011", "860012", "860013"},
    {"870006", "870007", "870008", "870010", "870011", "870012", "870013"},
};

// These are the RPA ids of modes 31 and 32. In the tests below the first eleven are summed in
// every month, the six ids ending in _1 are added under the January rule, and mode 32 sums 45_2_3
// and 45_8_3 under that rule.
const char* const kRpa[] = {"45_2_2", "45_4_2", "45_6_2", "45_8_2", "4510_2", "4512_2", "4513_1",
                            "4513_2", "4513_3", "4513_4", "4513_5", "45_2_1", "45_4_1", "45_6_1",
                            "45_8_1", "4510_1", "4512_1", "45_2_3", "45_8_3"};

class Sums : public FieldsTest {
  protected:
    // Each id that any test here sets gets a T_VAL row, so its reads are counted. 830020 and
    // 840020 are the only rows computed by a field function.
    void field_rows() override {
        for (const auto& block : kBlockIds)
            for (const char* id : block)
                if (id) valued(id);
        // These are the four base ids of each block 83 to 87, the terms of SUMA_PODSTAW modes 0 to
        // 5.
        for (int g = 83; g <= 87; ++g)
            for (const char* f : {"0003", "-104", "-204", "0005"}) valued(std::to_string(g) + f);
        // These are the single ids read by modes 11, 12, 13 and 21; 851005 is never read, as
        // BaseModes checks.
        for (const char* id : {"831005", "841005", "861005", "851005", "620008"}) valued(id);
        for (const char* id : kRpa) valued(id);
        // These are the terms of SUMA_ZASILKOW for the rows 830020 and 840020.
        for (const char* id : {"830016", "830017", "830019", "840016", "840017", "840019"})
            valued(id);
        field("830020").proc("SUMA_ZASILKOW()");
        field("840020").proc("SUMA_ZASILKOW()");
    }
    // Block n's contribution ids get the values 1, 2, 4, ... times 10^(n-1); the reduction last.
    void fill_contributions() {
        for (int b = 0; b < 5; ++b) {
            // Block 1 gets 1, 2, ..., 128 on its first eight ids, a sum of 255, and 256 on the
            // reduction, so the sum with it is 511. Block 3 gets 100 × (1 + ... + 32) = 6300 on
            // six ids, and the reduction of 6400 makes 12700.
            double v = std::pow(10.0, b);
            for (const char* id : kBlockIds[b]) {
                if (!id) break;
                set(id, v);
                v *= 2;
            }
        }
    }
    // These set the settlement month (kedu_mies) and the archive month (kedu_m_arch) that the RPA
    // January rule compares.
    void months(int settlement_y, int settlement_m, int archive_y, int archive_m) {
        xb::set_var("kedu_mies", xb::Value(suite::month_value(settlement_y, settlement_m)));
        xb::set_var("kedu_m_arch", xb::Value(suite::month_value(archive_y, archive_m)));
    }
};

// Texts, 0 and out-of-range block numbers all fall back to block 1. The reduction is added only
// for a logical .T., not for the text 'T'. A non-integer block number such as 2.5 gives 0 without
// resolving any id.
TEST_F(Sums, ContributionsNormaliseTheirArguments) {
    fill_contributions();
    struct Case {
        const char* expr;
        const char* expected;
        int reads;  // ids resolved
    } cases[] = {
        {"SUMA_SKLADEK()", "N:255.00", 8},          {"SUMA_SKLADEK(0)", "N:255.00", 8},
        {"SUMA_SKLADEK(6)", "N:255.00", 8},         {"SUMA_SKLADEK(-1, .T.)", "N:511.00", 9},
        {"SUMA_SKLADEK('3')", "N:255.00", 8},       {"SUMA_SKLADEK(1, .T.)", "N:511.00", 9},
        {"SUMA_SKLADEK(1, 'T')", "N:255.00", 8},    {"SUMA_SKLADEK(2)", "N:2550.00", 8},
        {"SUMA_SKLADEK(3)", "N:6300.00", 6},        {"SUMA_SKLADEK(3, .T.)", "N:12700.00", 7},
        {"SUMA_SKLADEK(5, .F.)", "N:630000.00", 6}, {"SUMA_SKLADEK(2.5, .T.)", "N:0.00", 0},
    };
    for (const auto& c : cases) {
        reads_reset();
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
        // Eight or nine reads for blocks 1 and 2, six or seven for blocks 3 to 5: one per term,
        // plus the reduction when it is asked for.
        EXPECT_EQ(int(g_reads.size()), c.reads) << c.expr;
    }
    // The order of the terms is the table's, the reduction last.
    reads_reset();
    eval("SUMA_SKLADEK(2, .T.)");
    // Block 2 has nine ids and the reduction is on, so every id of its row is read in table order.
    EXPECT_EQ(g_reads, std::vector<std::string>(std::begin(kBlockIds[1]), std::end(kBlockIds[1])));
}

// A text, a missing value (T_VAL then answers the empty text) and a date each drop out of the sum.
// Replacing 1 with 7 gives 205 − 1 + 7 = 211, and replacing it with 0.125 gives 204.125, whose
// three decimals are kept.
TEST_F(Sums, TermsThatAreNotNumbersCountZero) {
    fill_contributions();
    set("830007", xb::Value("12"));                  // a text
    g_values.erase("830010");                        // an id without a value: ""
    set("830011", xb::Value::date(12345));           // a date
    EXPECT_EQ(eval("SUMA_SKLADEK(1)"), "N:205.00");  // 255 - 2 - 16 - 32
    set("830006", xb::Value(7));                     // a whole number keeps the sum's 2 decimals
    EXPECT_EQ(eval("SUMA_SKLADEK(1)"), "N:211.00");
    set("830006", xb::Value(0.125, 3));  // more decimals show
    EXPECT_EQ(eval("SUMA_SKLADEK(1)"), "N:204.125");
}

// Block g gets (g − 82) × 10 on each of its four bases, so block 1 sums to 40, block 2 to 80 and
// block 5 to 200. Mode 10 adds modes 11 to 13: 1.5 + 2.25 + 4.0 = 7.75. Modes 14 and 20,
// fractional modes, negative modes and huge modes all give 0.
TEST_F(Sums, BaseModes) {
    for (int g = 83; g <= 87; ++g)
        for (const char* f : {"0003", "-104", "-204", "0005"})
            set(std::to_string(g) + f, (g - 82) * 10.0);
    set("831005", 1.5);
    set("841005", 2.25);
    set("861005", 4.0);
    set("851005", 1000.0);  // never read: the third RZA block is 861
    set("620008", 77.7);
    struct Case {
        const char* expr;
        const char* expected;
    } cases[] = {
        {"SUMA_PODSTAW()", "N:40.00"},       {"SUMA_PODSTAW('x')", "N:40.00"},
        {"SUMA_PODSTAW(1, .T.)", "N:40.00"}, {"SUMA_PODSTAW(2)", "N:80.00"},
        {"SUMA_PODSTAW(5)", "N:200.00"},     {"SUMA_PODSTAW(0)", "N:40.00"},
        {"SUMA_PODSTAW(10)", "N:7.75"},      {"SUMA_PODSTAW(11)", "N:1.50"},
        {"SUMA_PODSTAW(12)", "N:2.25"},      {"SUMA_PODSTAW(13)", "N:4.00"},
        {"SUMA_PODSTAW(14)", "N:0.00"},      {"SUMA_PODSTAW(20)", "N:0.00"},
        {"SUMA_PODSTAW(21)", "N:77.70"},     {"SUMA_PODSTAW(1.5)", "N:0.00"},
        {"SUMA_PODSTAW(-1)", "N:0.00"},      {"SUMA_PODSTAW(10^300)", "N:0.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
    // Mode 13 reads 861005, and no mode here reads 851005.
    EXPECT_EQ(reads("851005"), 0);
}

// Blocks 83 and 84 sum to 0, so block 85 is taken: 60 + 40 = 100. Each of its four bases is read
// once, and blocks 86 and 87 are never reached.
TEST_F(Sums, ModeZeroTakesTheFirstBlockWithBasesAndReadsNoFurther) {
    for (int g = 83; g <= 87; ++g)
        for (const char* f : {"0003", "-104", "-204", "0005"}) set(std::to_string(g) + f, 0.0);
    set("850003", 60.0);
    set("85-204", 40.0);
    set("860003", 5.0);
    reads_reset();
    EXPECT_EQ(eval("SUMA_PODSTAW(0)"), "N:100.00");
    EXPECT_EQ(reads("830003"), 1);
    EXPECT_EQ(reads("850005"), 1);
    EXPECT_EQ(reads("860003") + reads("870003"), 0);
    set("850003", 0.0);
    set("85-204", 0.0);
    set("860003", 0.0);
    // When every block sums to 0, mode 0 gives 0.
    EXPECT_EQ(eval("SUMA_PODSTAW(0)"), "N:0.00");
}

// Every term is 1 except 4513_5, which counts 0. Outside January the eleven terms give 10; with
// the six _1 terms added, January gives 16. Mode 32 gives 100 + 20 = 120 only under the January
// rule.
TEST_F(Sums, RpaModesFollowTheJanuaryRule) {
    for (const char* id : kRpa) set(id, 1.0);
    set("45_2_3", 100.0);
    set("45_8_3", 20.0);
    set("4513_5", xb::Value(""));  // a guarded term that is not a number counts 0
    struct Case {
        int sy, sm, ay, am;
        bool december;  // wyn_za_XII
        const char* mode31;
        const char* mode32;
    } cases[] = {
        {2024, 2, 2024, 2, true, "N:10.00", "N:0.00"},      // not January: eleven terms
        {2024, 1, 2024, 1, true, "N:16.00", "N:120.00"},    // wyn_za_XII
        {2024, 1, 2023, 12, false, "N:16.00", "N:120.00"},  // archive month December before
        {2024, 1, 2022, 12, false, "N:10.00", "N:0.00"},    // December of another year
        {2024, 1, 2023, 11, false, "N:10.00", "N:0.00"},
    };
    // wyn_za_XII is declared once here, and each case only assigns it.
    xb::declare_private("wyn_za_XII", xb::Value(false));
    // The rule holds in a January settlement month when wyn_za_XII is true or the archive month is
    // December of the year before. The archive month 2022-12 and a false flag with 2023-11 both
    // fail it.
    for (const auto& c : cases) {
        months(c.sy, c.sm, c.ay, c.am);
        xb::set_var("wyn_za_XII", xb::Value(c.december));
        EXPECT_EQ(eval("SUMA_PODSTAW(31)"), c.mode31) << c.sm << "/" << c.am;
        EXPECT_EQ(eval("SUMA_PODSTAW(32)"), c.mode32) << c.sm << "/" << c.am;
    }
    // A guarded term is asked again when it is a number, once when it is not.
    months(2024, 2, 2024, 2);
    reads_reset();
    eval("SUMA_PODSTAW(31)");
    // 45_2_2 is a number, so its guarded term is read twice. 4513_5 is not a number and is read
    // once, and the _1 ids are not read outside January.
    EXPECT_EQ(reads("45_2_2"), 2);
    EXPECT_EQ(reads("4513_5"), 1);
    EXPECT_EQ(reads("45_2_1"), 0);
}

// This answers 45_2_0 with 100.5 and 4513_0 with 50. Any other six-character id that starts with
// 45 and ends in 0 gets the empty text, and every other id gets no answer.
std::optional<xb::Value> some_rpa_ids(const std::string& id, const std::string&) {
    if (id == "45_2_0") return xb::Value(100.5, 2);
    if (id == "4513_0") return xb::Value(50.0, 2);
    if (id.size() == 6 && id.compare(0, 2, "45") == 0 && id[5] == '0') return xb::Value("");
    return std::nullopt;
}

TEST_F(Sums, ModeThirtyAddsTheRpaGenericIdsCountingEmptyAnswersZero) {
    in_block("DDORPA");
    // With the program's own resolver none of the RPA ids has a value in this fixture, and no
    // message is raised.
    EXPECT_EQ(eval("SUMA_PODSTAW(30)"), "N:0.00");  // the RPA ids, none of them mapped here
    EXPECT_EQ(g_messages, 0);
    viadur::set_rpa_generic_ids(nullptr);
    // With the hook set to nullptr, each of the ten generic ids of mode 30 is reported as unknown.
    EXPECT_EQ(eval("SUMA_PODSTAW(30)"), "N:0.00");  // no RPA ids known: ten unknown ids
    EXPECT_EQ(g_messages, 10);
    viadur::set_rpa_generic_ids(some_rpa_ids);
    // 100.5 + 50 = 150.50. The empty answers count 0 and add no messages, so the count stays at
    // 10.
    EXPECT_EQ(eval("SUMA_PODSTAW(30)"), "N:150.50");
    // The hook is restored here because it outlives this test.
    viadur::set_rpa_generic_ids(viadur::rpa_generic_id);
    EXPECT_EQ(g_messages, 10);
}

// The second block's sum has no 840017 term: 830020 = 100 + 20 + 3 = 123, while 840020 = 400 + 6 =
// 406.
TEST_F(Sums, BenefitsOfTheSecondBlockOnItsOwnRow) {
    set("830016", 100.0);
    set("830017", 20.0);
    set("830019", 3.0);
    set("840016", 400.0);
    set("840017", 50.0);  // block 2 has no such term
    set("840019", 6.0);
    EXPECT_EQ(eval("DAJ('830020')"), "N:123.00");
    EXPECT_EQ(eval("DAJ('840020')"), "N:406.00");
    EXPECT_EQ(reads("840017"), 0);
    set("830017", xb::Value("x"));
    // The text "x" counts 0: 100 + 3 = 103.
    EXPECT_EQ(eval("DAJ('830020')"), "N:103.00");
    set("830016", xb::Value(100));  // whole numbers stay whole
    set("830019", xb::Value(3));
    // With 830017 still a text, the two whole-number terms give a whole result without decimals.
    EXPECT_EQ(eval("DAJ('830020')"), "N:103");
}

class Generic : public FieldsTest {
  protected:
    void field_rows() override {
        // The std::set gives each id a single row even when it is listed twice.
        std::set<std::string> ids = {"830001", "850001", "060001", "062001", "830003",
                                     "840003", "850003", "840005", "861005", "861009",
                                     "831109", "841009", "840113"};
        for (const auto& block : kBlockIds)
            for (const char* id : block)
                if (id) ids.insert(id);
        for (const auto& id : ids) valued(id);
        // SP0005 resolves its own id; SPLOOP asks for SP0003, which the loop test turns into a
        // cycle.
        field("SP0005").proc("SUMY_PD_SK()");
        field("SPLOOP").proc("SUMY_PD_SK('SP0003')");
    }
};

// SP0003 means base id 0003 of the block's group, e.g. 850003 in DDORCA3. Ids without a column in
// a block give N:0.00 and read nothing. IOP001 passes a non-blank text through and turns anything
// else into the empty text. WCP-L1 and WCP-L2 take characters 1–3 and 4–6 untrimmed, e.g. "0010"
// gives "0" for L2.
TEST_F(Generic, IdByBlock) {
    struct Case {
        const char* block;
        const char* id;
        const char* value_id;  // the id read, or "" for none
        xb::Value value;
        const char* expected;
    } cases[] = {
        {"DDORCA3", "SP0003", "850003", xb::Value(1234.56, 2), "N:1234.56"},
        {"DDORCA3", "SP0003", "850003", xb::Value(0), "N:0.00"},
        {"DDORCA3", "SP0003", "850003", xb::Value("12"), "N:0.00"},
        {" ddorca2", "SP0003", "840003", xb::Value(7.5, 2), "N:7.50"},
        {"DDORCA3", "SSU006", "", {}, "N:0.00"},
        {"DDORCA4", "PPK113", "", {}, "N:0.00"},
        {"DDORCA2", "PPK113", "840113", xb::Value(33.0, 2), "N:33.00"},
        {"DDORCA4", "SSB012", "860012", xb::Value(4.0, 2), "N:4.00"},
        {"DDORZA3", "SPZ005", "861005", xb::Value(9.0, 2), "N:9.00"},
        {"DDORZA3", "SZB009", "861009", xb::Value(2.0, 2), "N:2.00"},
        {"DDORZA3", "SSZ009", "", {}, "N:0.00"},
        {"DDORZA2", "SSZ109", "", {}, "N:0.00"},
        {"DDORZA", "SSZ109", "831109", xb::Value(1.0, 2), "N:1.00"},
        {"DDORZA", "SP0003", "", {}, "N:0.00"},  // an RCA id in an RZA block: no column
        {"DDORPA", "SPZ005", "", {}, "N:0.00"},
        {"DDORCA", "IOP001", "830001", xb::Value("P  75031412345"), "C:\"P  75031412345\""},
        {"DDORCA3", "IOP001", "850001", xb::Value(12), "C:\"\""},
        {"DDORCA", "IOP001", "830001", xb::Value("   "), "C:\"\""},
        {"DDORZA", "IOP001", "", {}, "C:\"\""},
        {"DDORPA", "IOP001", "", {}, "C:\"\""},
        {"DDORCA", "WCP-L1", "060001", xb::Value("001002"), "C:\"001\""},
        {"DDORCA", "WCP-L2", "060001", xb::Value("001002"), "C:\"002\""},
        {"DDORCA", "WCP-L2", "060001", xb::Value("  1  2              "), "C:\"  2\""},
        {"DDORCA3", "WCP-L1", "062001", xb::Value("  3  4"), "C:\"  3\""},
        {"DDORCA", "WCP-L1", "060001", xb::Value(""), "C:\"\""},
        {"DDORCA", "WCP-L2", "060001", xb::Value("0010"), "C:\"0\""},
        {"DDORCA", "WCP-L2", "060001", xb::Value(0.5, 2), "C:\"\""},  // no characters to take
    };
    for (const auto& c : cases) {
        // Only the case's own id gets a value, so a wrong mapping reads an unset id and fails the
        // read check.
        g_values.clear();
        if (*c.value_id) set(c.value_id, c.value);
        // Only kedubxml is moved, and " ddorca2" exists only there, so the generic ids go by the
        // KEDUBXML block symbol, trimmed and matched without regard to case.
        stand_on("kedubxml", "zn_blok", c.block);
        reads_reset();
        EXPECT_EQ(eval(std::string("SUMY_PD_SK('") + c.id + "')"), c.expected)
            << c.block << " " << c.id;
        std::vector<std::string> expected_reads;
        if (*c.value_id) expected_reads.push_back(c.value_id);
        EXPECT_EQ(g_reads, expected_reads) << c.block << " " << c.id;
    }
    // Every id in the table is known to SUMY_PD_SK, even where a block has no column for it, so
    // none is reported.
    EXPECT_EQ(g_messages, 0);
}

// In DDORCA5, SSB006 adds 870006 and 870010, and a text term counts 0. LSS014 in DDORCA2 is the
// block-2 contribution sum: 10 + 2.5 = 12.50, the same as SUMA_SKLADEK(2).
TEST_F(Generic, TwoIdsAddedAndTheContributionSum) {
    in_block("DDORCA5");
    set("870006", 100.0);
    set("870010", 20.5);
    EXPECT_EQ(eval("SUMY_PD_SK('SSB006')"), "N:120.50");
    set("870006", 0.0);
    set("870010", 0.0);
    EXPECT_EQ(eval("SUMY_PD_SK('SSB006')"), "N:0.00");
    set("870006", 100.0);
    set("870010", xb::Value("abc"));  // the number counts, the text 0
    EXPECT_EQ(eval("SUMY_PD_SK('SSB006')"), "N:100.00");
    set("870006", xb::Value("a"));
    EXPECT_EQ(eval("SUMY_PD_SK('SSB006')"), "N:0.00");
    in_block("DDORCA2");
    EXPECT_EQ(eval("SUMY_PD_SK('LSS014')"), "N:0.00");
    set("840006", 10.0);
    set("84-112", 2.5);
    EXPECT_EQ(eval("SUMY_PD_SK('LSS014')"), "N:12.50");
    EXPECT_EQ(eval("SUMY_PD_SK('LSS014') == SUMA_SKLADEK(2)"), "L:.T.");
}

// Id matching is exact: the lower-case id, the id with a trailing blank and the empty id are all
// unknown. Each gives the empty text and is told with the id as passed, and a repeated unknown id
// is told only once.
TEST_F(Generic, UnknownIdsAreToldOncePerRun) {
    in_block("DDORCA");
    for (const char* e : {"SUMY_PD_SK('sp0003')", "SUMY_PD_SK('SP0003 ')", "SUMY_PD_SK('')",
                          "SUMY_PD_SK('sp0003')"})
        EXPECT_EQ(eval(e), "C:\"\"") << e;
    ASSERT_EQ(g_message_texts.size(), 3u);
    EXPECT_EQ(g_message_texts[0], "Funkcja sumy_pd_sk() nie obsl`uguje pola: sp0003");
    EXPECT_EQ(g_message_texts[1], "Funkcja sumy_pd_sk() nie obsl`uguje pola: SP0003 ");
    EXPECT_EQ(g_message_texts[2], "Funkcja sumy_pd_sk() nie obsl`uguje pola: ");
    // Outside an export run every call tells it.
    xb::release_var("kedu_mies");
    // The frame is replaced only after kedu_mies is released, so the two XX calls run without it
    // and each gives a message: 3 + 2 = 5.
    frame_.reset();
    frame_ = std::make_unique<xb::Frame>();
    eval("SUMY_PD_SK('XX')");
    eval("SUMY_PD_SK('XX')");
    EXPECT_EQ(g_message_texts.size(), 5u);
}

TEST_F(Generic, WithoutAnArgumentTheRowsOwnId) {
    in_block("DDORCA2");
    set("840005", 15.0);
    EXPECT_EQ(eval("DAJ('SP0005')"), "N:15.00");
    on_row("SP0005");
    EXPECT_EQ(eval("SUMY_PD_SK()"), "N:15.00");
    // A numeric argument is treated like no argument, so the row's own id SP0005 resolves to
    // 840005 in DDORCA2.
    EXPECT_EQ(eval("SUMY_PD_SK(5)"), "N:15.00");
}

TEST_F(Generic, TheRpaAnswerComesAfterTheRcaAndRzaIds) {
    in_block("DDORPA");
    viadur::set_rpa_generic_ids(
        [](const std::string& id, const std::string& block) -> std::optional<xb::Value> {
            // The hook receives the current block symbol as its second argument and echoes it
            // here.
            if (id == "45_1_0") return xb::Value(block);
            return std::nullopt;
        });
    EXPECT_EQ(eval("SUMY_PD_SK('45_1_0')"), "C:\"DDORPA\"");
    // SP0003 is a known RCA id with no column in DDORPA, so it gives 0 without the hook being
    // asked. 45_9_9, which nobody answers, is the single message.
    EXPECT_EQ(eval("SUMY_PD_SK('SP0003')"), "N:0.00");
    EXPECT_EQ(eval("SUMY_PD_SK('45_9_9')"), "C:\"\"");
    viadur::set_rpa_generic_ids(viadur::rpa_generic_id);  // the program's own answer again
    EXPECT_EQ(g_messages, 1);
}

TEST_F(Generic, ALoopInTheFormDataEndsWithARunReportLine) {
    // "SPLOOP" answers SP0003, which the block maps to 830003, whose row asks for SP0003 again
    // through SPLOOP: the resolver stops the cycle.
    in_block("DDORCA");
    // 830003's procedure is rewritten under a record lock so that it asks for SPLOOP again,
    // closing the cycle SPLOOP → SP0003 → 830003 → SPLOOP.
    xb::WorkArea& kd = *xb::find_area("kedudane");
    ASSERT_TRUE(kd.seek(xb::Value("830003")));
    ASSERT_TRUE(kd.rlock());
    kd.put("procedura", xb::Value("DAJ('SPLOOP')"));
    kd.unlock_all();
    EXPECT_EQ(eval("DAJ('SPLOOP')"), "N:0.00");
    // The cycle yields 0 and leaves exactly one line in the run report.
    EXPECT_EQ(report().size(), 1u);
}

class Titles : public FieldsTest {
  protected:
    void field_rows() override {
        for (const char* id : {"050014", "050114", "050214", "050314", "050414", "050017", "050117",
                               "050217", "050317", "050018", "050118", "050218", "050318"})
            valued(id);
        // The three title rows resolve their own ids; TYTLOO names 05--14 explicitly for the loop
        // test.
        for (const char* id : {"05--14", "05--17", "05--18"}) field(id).proc("KOD_TYT_UB()");
        field("TYTLOO").proc("KOD_TYT_UB('05--14')");
    }
    void all_titles() {
        for (const char* id : {"050014", "050114", "050214", "050314", "050414", "050017", "050117",
                               "050217", "050317", "050018", "050118", "050218", "050318"})
            set(id, xb::Value(std::string("v") + id));
    }
};

// Several blocks share a title: DDORCA4 and DDORZA3 read 050314 for 05--14, and DDORCA4 and
// DDORCA5 read 050218 for 05--18. Blocks without a title, and ids that are not exact, read nothing
// and give the empty text.
TEST_F(Titles, SettlementBlocksMapToTheirTitle) {
    all_titles();
    struct Case {
        const char* block;
        const char* id;
        const char* read;  // "" when nothing is read
    } cases[] = {
        {"DDORCA", "05--14", "050014"},  {"DDORPA", "05--17", "050017"},
        {"DDORZA", "05--18", "050018"},  {"DDORCA2", "05--14", "050114"},
        {"DDORPA2", "05--17", "050117"}, {"DDORZA2", "05--18", "050118"},
        {"DDORCA3", "05--17", "050217"}, {"DDORCA4", "05--14", "050314"},
        {"DDORCA4", "05--18", "050218"}, {"DDORCA5", "05--14", "050414"},
        {"DDORCA5", "05--18", "050218"}, {"DDORZA3", "05--14", "050314"},
        {"DDORZA3", "05--17", "050217"}, {"DDORSA", "05--14", ""},
        {"DDORNA2", "05--14", ""},       {"DDORZA4", "05--17", ""},
        {"DOZWUA", "05--14", ""},        {"DDORCA", "05--14 ", ""},
        {"DDORCA", "05--15", ""},        {"TYUB", "05--19", ""},
    };
    for (const auto& c : cases) {
        in_block(c.block);
        reads_reset();
        std::string expected = *c.read ? std::string("C:\"v") + c.read + "\"" : "C:\"\"";
        EXPECT_EQ(eval(std::string("KOD_TYT_UB('") + c.id + "')"), expected) << c.block << c.id;
        EXPECT_EQ(int(g_reads.size()), *c.read ? 1 : 0) << c.block << c.id;
    }
    // A block symbol stored with a leading blank is matched after trimming.
    stand_on("keduform", "zn_blok", " DDORZA3");
    EXPECT_EQ(eval("KOD_TYT_UB('05--14')"), "C:\"v050314\"");
    // Without a text argument: the current row's id.
    in_block("DDORCA4");
    EXPECT_EQ(eval("DAJ('05--18')"), "C:\"v050218\"");
    on_row("05--18");
    EXPECT_EQ(eval("KOD_TYT_UB(7)"), "C:\"v050218\"");
    EXPECT_EQ(eval("KOD_TYT_UB()"), "C:\"v050218\"");
}

// In TYUB each call reads five title codes, three 17-parts and three 18-parts in this order. It
// picks the first index whose three parts are all present: the numeric 0 on 050018 leaves title 0
// incomplete, while the text "0" on 050117 counts as present.
TEST_F(Titles, InsuredPersonBlocksTakeTheFirstCompleteTitle) {
    const std::vector<std::string> order = {"050014", "050114", "050214", "050314",
                                            "050414", "050017", "050117", "050217",
                                            "050018", "050118", "050218"};
    // TYUB: title 0 lacks its disability level, title 1 is complete.
    set("050014", xb::Value("011000"));
    set("050017", xb::Value("1"));
    set("050018", xb::Value(0));
    set("050114", xb::Value("041100"));
    set("050117", xb::Value("0"));
    set("050118", xb::Value("2"));
    in_block("TYUB");
    reads_reset();
    EXPECT_EQ(eval("KOD_TYT_UB('05--14')"), "C:\"041100\"");
    EXPECT_EQ(g_reads, order);  // all eleven, every call
    EXPECT_EQ(eval("KOD_TYT_UB('05--18')"), "C:\"2\"");
    // TYUBZ: only the fifth code and the third title's other parts.
    g_values.clear();
    set("050414", xb::Value("051000"));
    set("050217", xb::Value::date(xb::ymd_to_jd(2020, 1, 1)));
    set("050218", xb::Value(true));
    set("050317", xb::Value("never read"));
    // TYUBZ reads only 050414, 050217 and 050218, and it returns a date or a logical unchanged.
    in_block("TYUBZ");
    EXPECT_EQ(eval("KOD_TYT_UB('05--14')"), "C:\"051000\"");
    EXPECT_EQ(eval("KOD_TYT_UB('05--17')"), "D:2020-01-01");
    EXPECT_EQ(eval("KOD_TYT_UB('05--18')"), "L:.T.");
    EXPECT_EQ(reads("050317") + reads("050318"), 0);
    // WUBD with no complete title.
    set("050218", xb::Value(false));
    // With 050218 false, WUBD finds no complete title and all three parts give the empty text.
    in_block("WUBD");
    for (const char* id : {"05--14", "05--17", "05--18"})
        EXPECT_EQ(eval(std::string("KOD_TYT_UB('") + id + "')"), "C:\"\"") << id;
}

// 050014 is made to ask for TYTLOO, which asks for 05--14, which maps back to 050014 in DDORCA.
TEST_F(Titles, ATitleRowThatLeadsBackToItselfIsStopped) {
    in_block("DDORCA");
    xb::WorkArea& kd = *xb::find_area("kedudane");
    ASSERT_TRUE(kd.seek(xb::Value("050014")));
    ASSERT_TRUE(kd.rlock());
    kd.put("procedura", xb::Value("DAJ('TYTLOO')"));
    kd.unlock_all();
    EXPECT_EQ(eval("DAJ('050014')"), "C:\"\"");
    EXPECT_EQ(report().size(), 1u);
    // After the stopped cycle, kedudane is back on the record the test left it on.
    EXPECT_EQ(xb::find_area("kedudane")->recno(), kd.recno());
}

}  // namespace
}  // namespace resolver_test
