// The document writer's block rules: the RZA matrix (zero-declaration indicator, title codes and
// archived bases of the three RZA blocks) and the title rule of the other settlement reports.
// The indicator and the archived bases come from a stand-in of DAJ_Z_ARCH; the title codes from
// form-field rows whose values each case sets.
#include "fields_fixture.h"
#include "run_report.h"
#include "kedu_xml/piszxml_dok.h"

namespace {

using resolver_test::FieldsTest;
using Values = std::map<std::string, xb::Value>;
using viadur::RegulaBloku;

// The title-code field ids; decide empties all five before each case, so a case sets only the
// titles it lists.
const char* const kTitles[] = {"050014", "050114", "050214", "050314", "050414"};
const char* const kBases[] = {"831005", "841005", "861005"};

std::map<std::string, xb::Value> g_arch;  // indicator parameter or base id -> archived value

// DAJ_Z_ARCH([item]): the indicator by its parameter, without an argument the archived value of
// the base id on which kedudane stands.
xb::Value ARCH_STANDIN(xb::Args& a) {
    // A text first argument is the key; any other call falls through to the base id of the current
    // kedudane row.
    std::string key = a.size() && a[0].is_text() ? a[0].text() : std::string();
    // The field id is trimmed of trailing spaces, so "841005  " is looked up as "841005"; an
    // all-space id becomes empty.
    if (key.empty()) {
        key = xb::find_area("kedudane")->get("id_pola").as_text();
        key.erase(key.find_last_not_of(' ') + 1);
    }
    auto it = g_arch.find(key);
    // A case with no entries therefore has the indicator and every base at zero.
    return it == g_arch.end() ? xb::Value(0) : it->second;
}

class BlockRules : public FieldsTest {
  protected:
    // Every title and base gets a field row, then three RZA blocks and two RCA blocks, all at
    // kolej_blok 3, each paired with a KEDUBXML row of the same name so decide can stand on it by
    // name.
    void field_rows() override {
        for (const char* id : kTitles) valued(id);
        for (const char* id : kBases) valued(id);
        std::vector<std::map<std::string, xb::Value>> forms, bxml;
        for (auto [f, b] : {std::pair<const char*, const char*>{"RZA ", "DDORZA"},
                            {"RZA ", "DDORZA2"},
                            {"RZA ", "DDORZA3"},
                            {"RCA ", "DDORCA"},
                            {"RCA ", "DDORCA2"}}) {
            forms.push_back({{"zn_form", xb::Value(f)},
                             {"kolej_blok", xb::Value(3)},
                             {"zn_blok", xb::Value(b)}});
            bxml.push_back({{"zn_blok", xb::Value(b)}, {"blok_nazw", xb::Value(b)}});
        }
        ctx().append("KEDUFORM", forms);
        ctx().append("KEDUBXML", bxml);
    }
    void SetUp() override {
        FieldsTest::SetUp();
        // The registration is global, so the real function is kept here and put back in TearDown
        // for the tests that follow.
        real_arch_ = xb::find_function("DAJ_Z_ARCH");
        xb::register_function("DAJ_Z_ARCH", ARCH_STANDIN);
        xb::declare_private("wskstatus", xb::Value(1));
        xb::declare_private("tstatus",
                            xb::Value::array({xb::Value("Zwolniony"), xb::Value("Zatrudniony")}));
        xb::declare_private("kdu_empty", xb::Value("EMP"));
        xb::declare_private("kdu_rzaempty", xb::Value("RZE"));
        xb::declare_private("kdu_emptykod", xb::Value(false));
        xb::declare_private("czy_zwolnionych", xb::Value(false));
        xb::declare_private("ANULUJ_BLOK", xb::Value(false));
        xb::declare_private("zakr", xb::Value(1));
        // The single employee whose line kZero reproduces.
        employee(1);
    }

    void TearDown() override {
        // Restored only when a real DAJ_Z_ARCH was found.
        if (real_arch_) xb::register_function("DAJ_Z_ARCH", real_arch_);
        FieldsTest::TearDown();
    }
    xb::NativeFn real_arch_ = nullptr;

    struct Outcome {
        RegulaBloku rule;
        int written;
        std::vector<std::string> lines;
    };
    // The rules of a block for the values given.
    Outcome decide(const std::string& block, const Values& titles, const Values& arch,
                   bool cancelled = false) {
        // Cleared first so no title from an earlier case leaks into this one.
        for (const char* id : kTitles) set(id, xb::Value(""));
        for (const auto& [id, v] : titles) set(id, v);
        g_arch = arch;
        // Set per case because RzaMatrix checks afterwards that the rule left it true exactly when
        // it stopped.
        xb::set_var("ANULUJ_BLOK", xb::Value(cancelled));
        stand_on("kedubxml", "blok_nazw", block);  // this test's template row
        stand_on("keduform", "zn_blok", block);
        // A fresh report, since a line already written would not appear again for a later case.
        viadurtest::new_run_report();  // the report writes each line once: one per case
        size_t seen = report().size();
        Outcome o{RegulaBloku::Passed, 0, {}};
        // written counts the calls of the write callback; each test expects one call for Written
        // and none otherwise.
        o.rule = viadur::regula_bloku([&] { ++o.written; });
        std::vector<std::string> all = report();
        // Only the lines added after seen belong to this case.
        o.lines.assign(all.begin() + long(seen), all.end());
        return o;
    }
};

const xb::Value kCode("0110");
// The employee number and status are padded as the report writes them, so comparisons are exact
// including the spaces.
const std::string kZero = "Dla pracownika nr:     1 Nowak J. , status: Zatrudniony    ";
const std::string kMissing = kZero + " - nie wprowadzono kodu tytul`u ubezpieczenia!";

TEST_F(BlockRules, RzaMatrix) {
    struct Case {
        const char* name;
        const char* block;
        Values titles;
        Values arch;  // "RZE" the indicator, base ids their archived values
        RegulaBloku rule;
        std::vector<std::string> lines;
    };
    // Written means the block went out, Passed that it was skipped, Stopped that ANULUJ_BLOK was
    // set for the following blocks.
    const auto W = RegulaBloku::Written, P = RegulaBloku::Passed, S = RegulaBloku::Stopped;
    const std::string to2 =
        kZero + " - nieprawidl`owy wskaz`nik zerowej deklaracji RZA ! Prawidl`owa wartos`c` to 2.";
    const std::vector<Case> cases = {
        {"1: own title, zero base", "DDORZA", {{"050014", kCode}}, {{"RZE", xb::Value(1)}}, W, {}},
        {"2: first block passed", "DDORZA", {{"050014", kCode}}, {{"RZE", xb::Value(2)}}, P, {}},
        {"2: second block written", "DDORZA2", {{"050114", kCode}}, {{"RZE", xb::Value(2)}}, W, {}},
        {"1: third block, zero base",
         "DDORZA3",
         {{"050314", kCode}},
         {{"RZE", xb::Value(1)}},
         S,
         {}},
        {"1: only the second title, its base set",
         "DDORZA",
         {{"050114", kCode}},
         {{"RZE", xb::Value(1)}, {"841005", xb::Value(100)}},
         S,
         {to2}},
        {"1: only the second title, no bases",
         "DDORZA",
         {{"050114", kCode}},
         {{"RZE", xb::Value(1)}},
         P,
         {to2}},
        {"0: every base zero", "DDORZA", {{"050014", kCode}}, {}, S, {}},
        {"0: no title", "DDORZA", {}, {{"831005", xb::Value(100)}}, S, {kMissing}},
        {"0: base without its title",
         "DDORZA",
         {{"050114", kCode}},
         {{"831005", xb::Value(100)}, {"841005", xb::Value(200)}},
         P,
         {}},
        {"0: base and title",
         "DDORZA2",
         {{"050114", kCode}},
         {{"831005", xb::Value(100)}, {"841005", xb::Value(200)}},
         W,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = decide(c.block, c.titles, c.arch);
        EXPECT_EQ(o.rule, c.rule);
        // A block the rule writes is written exactly once; Passed and Stopped write nothing.
        EXPECT_EQ(o.written, c.rule == W ? 1 : 0);
        EXPECT_EQ(o.lines, c.lines);
        // Only the Stopped outcome leaves ANULUJ_BLOK true; decide starts each case with it false.
        EXPECT_EQ(xb::get_var("ANULUJ_BLOK").as_logical(), c.rule == S);
    }
}

TEST_F(BlockRules, TitleRule) {
    const auto W = RegulaBloku::Written, P = RegulaBloku::Passed, S = RegulaBloku::Stopped;
    const std::string to1 =
        kZero + " - nieprawidl`owy wskaz`nik zerowej deklaracji RCA ! Prawidl`owa wartos`c` to 1.";
    struct Case {
        const char* name;
        const char* block;
        Values titles;
        int indicator;
        bool cancelled;
        RegulaBloku rule;
        std::vector<std::string> lines;
    } cases[] = {
        {"1: own title, whatever the sums", "DDORCA", {{"050014", kCode}}, 1, false, W, {}},
        {"2 at the first block with only its title",
         "DDORCA",
         {{"050014", kCode}},
         2,
         false,
         P,
         {to1}},
        {"1: cancelled by an earlier block", "DDORCA", {{"050014", kCode}}, 1, true, S, {}},
        {"1: no title", "DDORCA", {}, 1, false, S, {kMissing}},
        {"0: no title", "DDORCA2", {}, 0, false, S, {kMissing}},
        {"0: title but nothing to report", "DDORCA", {{"050014", kCode}}, 0, false, S, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The indicator is served under the "EMP" key, and cancelled presets ANULUJ_BLOK as if an
        // earlier block had stopped.
        Outcome o = decide(c.block, c.titles, {{"EMP", xb::Value(c.indicator)}}, c.cancelled);
        EXPECT_EQ(o.rule, c.rule);
        EXPECT_EQ(o.written, c.rule == W ? 1 : 0);
        EXPECT_EQ(o.lines, c.lines);
    }
}

}  // namespace
