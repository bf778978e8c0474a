// Payer data accessors (accounts, branch addresses, registration kind, documents, sheltered
// employer) and the taxpayer switch.
#include <string>
#include <vector>

#include "sources/dane_plt.h"
#include "sources_fixture.h"
#include "xzovant/months.h"

namespace {

using namespace srctest;

// g_spolka is what the fake SPOLKA returns at the moment of each call. SetUp puts it back to true,
// so a case that turns it off cannot leak into the next test.
bool g_spolka = true;
// The spolka_ member installs this in place of SPOLKA for the fixture's lifetime.
// IdentityDocuments flips g_spolka per case to reach both branches.
xb::Value fake_spolka(xb::Args&) { return xb::Value(g_spolka); }

xb::Value call(const char* fn, std::initializer_list<xb::Value> args = {}) { return xb::call(fn, args); }
// Reads the ANULUJ_BLOK flag that SetUp declares. The tests check whether a function left it set
// or cleared.
bool anuluj() { return xb::find_var("ANULUJ_BLOK")->as_logical(); }

// One account slot of the company row. otw and zamk fill data_oN and data_zN, and an empty Value
// leaves that date blank.
struct Account {
    const char* konto;
    xb::Value otw, zamk;
};

// One zaklad row. ulica defaults to the company's own street, so a branch in "Warszawa" matches
// the company address exactly, as in the first BranchAddresses case.
struct Branch {
    const char* przeds;
    const char* miasto;
    xb::Value otw, zamk;
    const char* ulica = "Polna";
};

class Payer : public SourcesTest {
protected:
    // Order matters here: base setup first, then the iterators are reset, then the privates the
    // functions read, and last a default keduzakl row with registration "2" and no dates.
    void SetUp() override {
        SourcesTest::SetUp();
        g_spolka = true;
        // Called in both SetUp and TearDown, so iteration state from one test never starts the
        // next.
        viadur::reset_payer_iterators();
        xb::declare_private("p_przds", t("    1"));
        // The month every "in the month" decision below is measured against. For example,
        // 2024-03-05 falls inside it and 2010-01-04 does not.
        xb::declare_private("kedu_mies", xb::Value(suite::month_value(2024, 3)));
        xb::declare_private("KDU_BANKI", xb::Value(false));
        xb::declare_private("KDU_ADR", xb::Value(false));
        xb::declare_private("ANULUJ_BLOK", xb::Value(false));
        xb::declare_private("m_bazy", t("przeds"));
        keduzakl("2", {}, {}, 0);
    }
    void TearDown() override {
        viadur::reset_payer_iterators();
        SourcesTest::TearDown();
    }
    // Builds przeds with the company "    1", which has five account slots, and a second company "
    // 2" that has only key and street. Accounts beyond the fifth are dropped and missing slots
    // stay blank.
    void company(const std::vector<Account>& accounts, const char* dekl = "P") {
        std::vector<xb::FieldSpec> f{{"przeds", 'C', 5}, {"ulica", 'C', 30}, {"nr_d", 'C', 8}, {"nr_m", 'C', 8},
                                     {"miasto", 'C', 30}, {"poczta", 'C', 30}, {"dekl", 'C', 1}};
        xbtest::Row r{t("    1"), t("Polna"), t("1"), t(""), t("Warszawa"), t("Warszawa"), t(dekl)};
        for (int i = 1; i <= 5; ++i) {
            std::string d = std::to_string(i);
            f.push_back({"konto" + d, 'C', 34});
            f.push_back({"data_o" + d, 'D', 8});
            f.push_back({"data_z" + d, 'D', 8});
            // i is 1-based because it feeds the field names. With two accounts, a is null for
            // slots 3 to 5, so their number and dates are blank.
            const Account* a = size_t(i) <= accounts.size() ? &accounts[size_t(i - 1)] : nullptr;
            r.push_back(a ? t(a->konto) : t(""));
            r.push_back(a ? a->otw : xb::Value());
            r.push_back(a ? a->zamk : xb::Value());
        }
        // The area is closed before it is rebuilt, so tests that call company() once per case
        // never find a stale table.
        if (xb::find_area("przeds")) {
            xb::select_area("przeds");
            xb::close_area();
        }
        // Row 2 gives a second company to stand on. OwnerOfTheWorkingYear parks przeds there to
        // check the record comes back.
        table("przeds", f, {r, {t("    2"), t("Inna")}}, {ord("PRZEDS", "przeds")});
    }
    // Branch numbers follow input order across all companies ("  1", "  2", …), so rows of
    // different companies still have unique przeds+zaklad keys.
    void branches(const std::vector<Branch>& rows) {
        std::vector<xbtest::Row> r;
        int n = 0;
        for (const auto& b : rows) {
            char z[16];
            std::snprintf(z, sizeof z, "%3d", ++n);
            r.push_back({t(b.przeds), t(z), t(b.ulica), t("1"), t(""), t(b.miasto), t(b.miasto), b.otw, b.zamk});
        }
        if (xb::find_area("zaklad")) {
            xb::select_area("zaklad");
            xb::close_area();
        }
        table("zaklad",
              {{"przeds", 'C', 5}, {"zaklad", 'C', 3}, {"ulica", 'C', 30}, {"nr_d", 'C', 8}, {"nr_m", 'C', 8},
               {"miasto", 'C', 30}, {"poczta", 'C', 30}, {"data_lobj", 'D', 8}, {"data_lzak", 'D', 8}},
              r, {ord("ZAKLAD", "przeds + zaklad")});
    }
    // Rebuilds keduzakl as one row: registration kind, sheltered-employer dates and status, and
    // the current and old identity documents, all blank unless given.
    void keduzakl(const char* zgl, xb::Value pocz, xb::Value kon, int status, const char* dow = "",
                  const char* pasz = "", const char* odow = "", const char* opasz = "") {
        if (xb::find_area("keduzakl")) {
            xb::select_area("keduzakl");
            xb::close_area();
        }
        table("keduzakl",
              {{"dow_osob", 'C', 12}, {"paszport", 'C', 12}, {"old_dowod", 'C', 12}, {"old_paszp", 'C', 12},
               {"pocz_zpchr", 'D', 8}, {"kon_zpchr", 'D', 8}, {"kod_status", 'N', 1}, {"zgloszenie", 'C', 1}},
              {{t(dow), t(pasz), t(odow), t(opasz), pocz, kon, n(status), t(zgl)}});
    }
    // Lives as long as the fixture, so every test sees fake_spolka.
    ScopedFunction spolka_{"SPOLKA", fake_spolka};
};

// ---- accounts ------------------------------------------------------------------------------------------

TEST_F(Payer, AccountsOpenedAndClosedInTheMonth) {
    // Traced for March 2024: slot 1 opened in 2010 and is skipped. Slot 2 opened on 03-05 and
    // gives 1. Slot 3 has no number and is skipped. Slot 4 closed on 03-31 and gives 2. Slot 5
    // closes on 04-01, outside the month, and is skipped. Then 0.
    company({{"11 1111", d(2010, 1, 4), {}},
             {"22 2222", d(2024, 3, 5), {}},
             {"", d(2024, 3, 1), {}},
             {"44 4444", d(2015, 1, 1), d(2024, 3, 31)},
             {"55 5555", d(2024, 2, 1), d(2024, 4, 1)}});
    struct Step {
        int result, index;
        const char* konto;
    } steps[] = {{1, 2, "22 2222"}, {2, 4, "44 4444"}, {0, 0, ""}};
    for (const auto& s : steps) {
        EXPECT_EQ(call("RACH_NEW_OLD").as_int(), s.result);
        EXPECT_EQ(viadur::account_index(), s.index);
        // Only the first seven characters are compared, because konto is a 34-character field.
        EXPECT_EQ(xb::Value(call("NUMER_KONTA").as_text()).as_text().substr(0, 7), std::string(s.konto).substr(0, 7));
    }
    EXPECT_TRUE(anuluj());
    // INNE_RACH_B is true here, where accounts exist. It is false for a company with none, at the
    // end of AccountCountStartsTheBlockAfresh.
    EXPECT_TRUE(call("INNE_RACH_B").as_logical());
}

// With KDU_BANKI set, dates no longer matter: slot 1 closed in 2011 and slot 3 has no dates, yet
// both are served. Only the blank slot 2 is skipped, and every result is 1.
TEST_F(Payer, EveryFilledAccountWithKduBanki) {
    company({{"11", d(2010, 1, 4), d(2011, 1, 1)}, {"", {}, {}}, {"33", {}, {}}, {"44", d(2024, 3, 1), d(2024, 3, 2)}});
    xb::set_var("KDU_BANKI", xb::Value(true));
    std::vector<std::pair<long long, int>> got;
    for (int r; (r = int(call("RACH_NEW_OLD").as_int())) != 0;) got.push_back({r, viadur::account_index()});
    EXPECT_EQ(got, (std::vector<std::pair<long long, int>>{{1, 1}, {1, 3}, {1, 4}}));
}

// ILE_ZBA counts without iterating. Opened in 2010 gives 0, opened 2024-03-04 gives 1, no accounts
// gives 0. Each call also clears the ANULUJ_BLOK set just before it and leaves the index at 0.
TEST_F(Payer, AccountCountStartsTheBlockAfresh) {
    struct Case {
        std::vector<Account> accounts;
        int count;
    } cases[] = {{{{"11", d(2010, 1, 4), {}}}, 0}, {{{"11", d(2024, 3, 4), {}}}, 1}, {{}, 0}};
    for (const auto& c : cases) {
        company(c.accounts);
        xb::set_var("ANULUJ_BLOK", xb::Value(true));
        EXPECT_EQ(call("ILE_ZBA").as_int(), c.count);
        EXPECT_FALSE(anuluj());
        EXPECT_EQ(viadur::account_index(), 0);
    }
    company({});
    EXPECT_FALSE(call("INNE_RACH_B").as_logical());
}

// Privates declared inside a Frame vanish when it ends. The second run redeclares kedu_mies and
// must start again from the first account and from Radom, the first branch, though the first run
// stopped after one step of each.
TEST_F(Payer, AHalfDoneIterationDoesNotCarryIntoTheNextRun) {
    company({{"11", d(2024, 3, 4), {}}, {"22", d(2024, 3, 4), {}}});
    branches({{"    1", "Radom", d(2024, 3, 1), {}}, {"    1", "Kielce", d(2024, 3, 1), {}}});
    {
        xb::Frame run;
        xb::declare_private("kedu_mies", xb::Value(suite::month_value(2024, 3)));
        EXPECT_EQ(call("RACH_NEW_OLD").as_int(), 1);
        EXPECT_EQ(call("ADR_NEW_OLD").as_int(), 1);
        EXPECT_EQ(viadur::account_index(), 1);
    }  // the run breaks off here
    xb::Frame run;
    xb::declare_private("kedu_mies", xb::Value(suite::month_value(2024, 3)));
    EXPECT_EQ(call("RACH_NEW_OLD").as_int(), 1);
    EXPECT_EQ(viadur::account_index(), 1);
    EXPECT_EQ(call("ADR_NEW_OLD").as_int(), 1);
    EXPECT_EQ(xb::find_area("zaklad")->get("miasto").as_text().substr(0, 5), "Radom");
    // Within one run the iteration goes on.
    EXPECT_EQ(call("RACH_NEW_OLD").as_int(), 1);
    EXPECT_EQ(viadur::account_index(), 2);
}

// ---- branches ------------------------------------------------------------------------------------------

TEST_F(Payer, BranchAddresses) {
    company({});
    // all is the KDU_ADR setting, dzial the expected ADRESY_DZIAL, results the expected
    // ADR_NEW_OLD sequence ending in 0, and count the expected ILE_ZAA.
    struct Case {
        const char* name;
        std::vector<Branch> branches;
        bool all;
        bool dzial;
        std::vector<int> results;
        int count;
    } cases[] = {
        {"one branch at the company's address", {{"    1", "Warszawa", d(2024, 3, 1), {}}}, true, false, {0}, 0},
        {"one branch elsewhere", {{"    1", "Radom", d(2024, 3, 1), {}}}, false, true, {1, 0}, 1},
        {"no branch", {{"    2", "Radom", d(2024, 3, 1), {}}}, false, false, {0}, 0},
        {"opened, closed, neither, without a town",
         {{"    1", "Radom", d(2024, 3, 1), {}}, {"    1", "Kielce", d(2001, 1, 1), d(2024, 3, 31)},
          {"    1", "Opole", d(2001, 1, 1), {}}, {"    1", "", d(2024, 3, 1), {}}, {"    2", "Gniezno", d(2024, 3, 1), {}}},
         false, true, {1, 2, 0}, 1},
        {"six with KDU_ADR", std::vector<Branch>(6, Branch{"    1", "Radom", {}, {}}), true, true, {1, 1, 1, 1, 1, 1, 0}, 1},
        {"seven with KDU_ADR", std::vector<Branch>(7, Branch{"    1", "Radom", {}, {}}), true, true,
         {1, 1, 1, 1, 1, 1, 1, 0}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        branches(c.branches);
        xb::set_var("KDU_ADR", xb::Value(c.all));
        EXPECT_EQ(call("ADRESY_DZIAL").as_logical(), c.dzial);
        // keduzakl is selected before iterating, so the alias check proves ADR_NEW_OLD leaves the
        // caller's area selected.
        xb::select_area("keduzakl");
        std::vector<int> got;
        // ADR_NEW_OLD is called exactly as many times as results lists. In the mixed case, Radom
        // (opened 03-01) gives 1, Kielce (closed 03-31) gives 2, and Opole, the townless branch
        // and Gniezno of company 2 are never served.
        for (size_t i = 0; i < c.results.size(); ++i) got.push_back(int(call("ADR_NEW_OLD").as_int()));
        EXPECT_EQ(got, c.results);
        EXPECT_EQ(xb::current_area().alias(), "KEDUZAKL");
        EXPECT_TRUE(xb::find_area("zaklad")->scope(0).is_nil());  // the limit is gone at the end
        xb::set_var("ANULUJ_BLOK", xb::Value(true));
        // ILE_ZAA is checked against the expected count. With KDU_ADR, six Radom branches give a
        // count of 1 and seven give 2.
        EXPECT_EQ(call("ILE_ZAA").as_int(), c.count);
        EXPECT_FALSE(anuluj());
        EXPECT_EQ(call("ADR_NEW_OLD").as_int(), c.results[0]);  // the count left no iteration behind
    }
}

// ---- registration kind, documents, sheltered employer ----------------------------------------------

TEST_F(Payer, RegistrationKind) {
    // Registration "1" or "2" is passed through by ZMIANA_PLATN, while "4" and blank give " " and
    // make ZGLOSZ_PLATN true. Only "4" sets KOR_WYREJ_PL.
    struct Case {
        const char* zgl;
        bool zglosz;
        const char* zmiana;
        bool kor;
    } cases[] = {{"1", false, "1", false}, {"2", false, "2", false}, {"4", true, " ", true}, {" ", true, " ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zgl);
        keduzakl(c.zgl, {}, {}, 0);
        EXPECT_EQ(call("ZGLOSZ_PLATN").as_logical(), c.zglosz);
        EXPECT_EQ(call("ZMIANA_PLATN").as_text(), c.zmiana);
        EXPECT_EQ(call("KOR_WYREJ_PL").as_logical(), c.kor);
        // SPOLKA is forced true so WYREJ_P_F(true) depends on the registration kind alone. With
        // false it stays false in every case here.
        g_spolka = true;
        EXPECT_EQ(call("WYREJ_P_F", {xb::Value(true)}).as_logical(), !c.kor);
        EXPECT_FALSE(call("WYREJ_P_F", {xb::Value(false)}).as_logical());
        EXPECT_EQ(call("WYREJ_FIZ").as_logical(), !c.kor);
    }
    EXPECT_TRUE(call("DAJ_TRUE").as_logical());
    // The fallback true means a non-logical result would fail this check.
    EXPECT_FALSE(call("DAJ_FALSE").as_logical(true));
}

TEST_F(Payer, IdentityDocuments) {
    table("kedudane", {{"id_pola", 'C', 6}}, {{t("200001")}});  // the field being written
    struct Case {
        bool spolka;
        const char *dow, *pasz, *odow, *opasz;
        // jaki1 and jaki2 are the results of JAKI_DOK("1") and ("2"), compared with exact_equal so
        // that the number 2 and an empty text are told apart.
        xb::Value jaki1, jaki2, numer, onumer;
    } cases[] = {
        {false, "", "EP 123", "", "", xb::Value(2), t(""), t("EP 123"), t("")},
        {false, "AB 1", "EP 1", "CD-2 3", "", xb::Value(1), xb::Value(1), t("AB 1"), t("CD23")},
        {false, "", "", "", "EF 9-9", t(""), xb::Value(2), t(""), t("EF99")},
        {true, "AB 1", "", "", "", t(""), t(""), t(""), t("")},
    };
    for (const auto& c : cases) {
        g_spolka = c.spolka;
        keduzakl("1", {}, {}, 0, c.dow, c.pasz, c.odow, c.opasz);
        EXPECT_TRUE(xb::exact_equal(call("JAKI_DOK", {t("1")}), c.jaki1)) << xb::canonical(call("JAKI_DOK", {t("1")}));
        EXPECT_TRUE(xb::exact_equal(call("JAKI_DOK", {t("2")}), c.jaki2));
        // The fallback "x" separates an empty text, which passes, from a non-text result, which
        // would fail.
        EXPECT_EQ(call("JAKI_DOK", {t("3")}).as_text("x"), "");
        // NUMER_DOK is compared on the expected prefix only, because the field is padded.
        EXPECT_EQ(call("NUMER_DOK").as_text().substr(0, c.numer.text().size()), c.numer.text());
        EXPECT_EQ(call("NUMER_O_DOK").as_text(), c.onumer.text());
    }
}

// With status 3 and March 2024: a start on or before 03-31 with no end, or an end on or after
// 03-01, gives 3. A start in April, an end in February, or no dates at all gives 0.
TEST_F(Payer, ShelteredEmployerInTheMonth) {
    struct Case {
        xb::Value pocz, kon;
        int expect;
    } cases[] = {
        {d(2020, 1, 1), {}, 3}, {d(2024, 3, 31), {}, 3}, {d(2024, 4, 1), {}, 0},
        {d(2020, 1, 1), d(2024, 3, 1), 3}, {d(2020, 1, 1), d(2024, 2, 29), 0}, {{}, {}, 0},
    };
    for (const auto& c : cases) {
        keduzakl("1", c.pocz, c.kon, 3);
        // The fallback -1 makes a non-number result fail.
        EXPECT_EQ(call("CZY_ZPCHR").as_int(-1), c.expect);
    }
}

// ---- taxpayer switch -------------------------------------------------------------------------------------

struct Owner {
    int rok;
    int wybrany;
    const char* podatnik;
};

// The year comes from qyr_data (2024). A single owner wins under any dekl. With "T", the marked
// owner wins, or the last 2024 owner if none is marked (13, not 14 of 2025). Under "P", a marked
// owner that is not first gives "" and leaves p_pdtnk at "   99".
TEST_F(Payer, OwnerOfTheWorkingYear) {
    struct Case {
        const char* name;
        std::vector<Owner> owners;
        const char* dekl;
        const char* result;
        const char* p_pdtnk;
    } cases[] = {
        {"one owner", {{2024, 0, "   11"}}, "P", "   11", "   11"},
        {"one owner, T", {{2024, 0, "   11"}}, "T", "   11", "   11"},
        {"second of three marked, T", {{2024, 0, "   11"}, {2024, 1, "   12"}, {2024, 0, "   13"}}, "T", "   12", "   12"},
        {"second of three marked, not T", {{2024, 0, "   11"}, {2024, 1, "   12"}, {2024, 0, "   13"}}, "P", "", "   99"},
        {"none marked, T: the last", {{2024, 0, "   11"}, {2024, 0, "   12"}, {2024, 0, "   13"}, {2025, 1, "   14"}},
         "T", "   13", "   13"},
        {"first marked, any dekl", {{2024, 1, "   11"}, {2024, 0, "   12"}, {2024, 0, "   13"}}, " ", "   11", "   11"},
        {"no owner that year", {{2023, 1, "   11"}, {2025, 1, "   12"}}, "T", "", "   99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        company({}, c.dekl);
        std::vector<xbtest::Row> rows;
        for (const auto& o : c.owners) rows.push_back({t("    1"), n(o.rok), n(o.wybrany), t(o.podatnik)});
        // This row belongs to company 2, is marked, and is dated 2024. It must never be chosen for
        // company 1.
        rows.push_back({t("    2"), n(2024), n(1), t("   20")});
        for (const char* a : {"wlasnosc", "podatnik"})
            if (xb::find_area(a)) {
                xb::select_area(a);
                xb::close_area();
            }
        table("wlasnosc", {{"przeds", 'C', 5}, {"rok", 'N', 4}, {"wybrany", 'N', 1}, {"podatnik", 'C', 5}}, rows,
              {ord("PRZEDS_ROK", "przeds + STR(rok,4)")});
        // wlasnosc is left on natural order at record 2, so the failing cases can check that
        // USTAW_PODATNIKA restores both.
        xb::WorkArea& w = xb::current_area();
        w.set_order(0);
        w.go_to(2);
        table("podatnik", {{"podatnik", 'C', 5}},
              {{t("   11")}, {t("   12")}, {t("   13")}, {t("   14")}, {t("   20")}, {t("   99")}},
              {ord("PODATNIK", "podatnik")});
        xb::declare_private("p_pdtnk", t("   99"));
        xb::declare_private("qyr_data", d(2024, 6, 1));
        xb::WorkArea& p = *xb::find_area("przeds");
        p.go_to(2);  // on another company: USTAW_PODATNIKA seeks p_przds
        xb::select_area("keduzakl");
        EXPECT_EQ(call("USTAW_PODATNIKA", {t("    1")}).as_text(), c.result);
        EXPECT_EQ(xb::find_var("p_pdtnk")->as_text(), c.p_pdtnk);
        // przeds must come back to the record it stood on, even though USTAW_PODATNIKA seeks
        // another company.
        EXPECT_EQ(p.recno(), 2u);
        if (std::string(c.result).empty()) {
            EXPECT_EQ(xb::current_area().alias(), "KEDUZAKL");
            EXPECT_EQ(w.order_index(), 0);
            EXPECT_EQ(w.recno(), 2u);
        } else {
            EXPECT_EQ(xb::current_area().alias(), "PODATNIK");
            EXPECT_EQ(xb::find_area("podatnik")->get("podatnik").as_text(), c.result);
        }
        xb::select_area("keduzakl");
        // ODTWORZ_PODATNIKA must position podatnik on the given key and return to keduzakl,
        // whatever the previous call left selected.
        EXPECT_TRUE(call("ODTWORZ_PODATNIKA", {t("    1"), t("   99")}).as_logical());
        EXPECT_EQ(xb::find_area("podatnik")->get("podatnik").as_text(), "   99");
        EXPECT_EQ(xb::current_area().alias(), "KEDUZAKL");
    }
}

}  // namespace
