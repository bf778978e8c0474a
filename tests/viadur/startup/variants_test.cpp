// The title-variant installer (DOLOZ_KOD) over the demo's form definitions: the settlement
// forms' title blocks at orders 1 to 3 and 9, variant 2 installed (its block at order 4 of
// RCA, RNA, RZA and RPA, its fields in use).
#include <algorithm>
#include <string>

#include "startup/kody.h"
#include "screens_fixture.h"

namespace {

using scrtest::ScreenTest;

class Variants : public ScreenTest {
protected:
    // The variant rows of KEDUFORM (orders 4 to 7 of the settlement reports), as
    // "form|order|block" ("*" first when deleted), in the table's order.
    std::vector<std::string> variant_rows() {
        std::vector<std::string> out;
        for (const auto& r : rows_of("KEDUFORM.DBF", {"zn_form", "kolej_blok", "zn_blok"})) {
            std::string form = r.substr(r[0] == '*' ? 1 : 0, 4);
            if (form != "RCA|" && form != "RNA|" && form != "RZA|" && form != "RPA|") continue;
            if (r.find("|N:4|") != std::string::npos || r.find("|N:5|") != std::string::npos ||
                r.find("|N:6|") != std::string::npos || r.find("|N:7|") != std::string::npos)
                out.push_back(r);
        }
        return out;
    }
    std::vector<std::string> live(const std::vector<std::string>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            if (r[0] != '*') out.push_back(r);
        return out;
    }
    bool pok(const char* id) {
        for (const auto& r : rows_of("KEDUDANE.DBF", {"id_pola", "czy_pok"}))
            if (r.rfind(id, 0) == 0) return r.find("L:.T.") != std::string::npos;
        ADD_FAILURE() << id << " missing";
        return false;
    }
    void add_form_row(const char* form, int order, const char* blok) {
        with_table("KEDUFORM.DBF", [&](xb::WorkArea& w) {
            ASSERT_TRUE(w.append_blank());
            w.put("zn_form", xb::Value(form));
            w.put("kolej_blok", xb::Value(order));
            w.put("zn_blok", xb::Value(blok));
            w.put("typ_form", xb::Value("R"));
        });
    }
    std::string installed() {
        xb::call("_OPEN_SET", {xb::Value("KEDUFORM | KEDUDANE"), xb::Value("SS")});
        std::string s = viadur::sprawdz_form();
        xb::call("_CLOSE_SET", {xb::Value("KEDUFORM")});
        return s;
    }
    void doloz(const xb::Value& n, const char* keys) {
        vc.keys(keys);
        xb::call("DOLOZ_KOD", {n});
        EXPECT_EQ(vc.pending(), 0u);
    }
};

TEST_F(Variants, InstallAndRemoveEachVariant) {
    EXPECT_EQ(installed(), "2");
    // Installing 3, 4, 5: only their rows, as the table gives them, and their fields in use.
    doloz(3, "{Enter}");
    doloz(4, "{Enter}");
    doloz(5, "{Enter}");
    EXPECT_EQ(installed(), "2345");
    // The demo's rows of variant 2 first (RNA's come with the parameters' part of the demo, the
    // others with the declarations' forms), then the installer's, in the order it appends them.
    EXPECT_EQ(variant_rows(), (std::vector<std::string>{
                                  "RNA|N:4|DDORNA2", "RCA|N:4|DDORCA2", "RZA|N:4|DDORZA2", "RPA|N:4|DDORPA2",
                                  "RCA|N:5|DDORCA3", "RNA|N:5|DDORNA3", "RCA|N:6|DDORCA4", "RNA|N:6|DDORNA4",
                                  "RZA|N:5|DDORZA3", "RCA|N:7|DDORCA5", "RNA|N:7|DDORNA5"}));
    auto rows = rows_of("KEDUFORM.DBF", {"zn_blok", "typ_form", "blok_powt", "wybrany", "nazwa"});
    EXPECT_NE(std::find(rows.begin(), rows.end(), "DDORZA3|R|L:.T.|L:.F.|"), rows.end());
    for (const char* id : {"050214", "850013", "050314", "861009", "050414", "870003", "050117"})
        EXPECT_TRUE(pok(id)) << id;

    // Removing 2 (after the question, answered yes): its rows only; the fields it shares with
    // the variants still there stay in use.
    doloz(2, "{Left}{Enter}{Enter}");
    EXPECT_EQ(installed(), "345");
    EXPECT_EQ(live(variant_rows()).size(), 7u);
    EXPECT_FALSE(pok("050114"));
    EXPECT_FALSE(pok("841009"));
    EXPECT_TRUE(pok("050117"));
    EXPECT_TRUE(pok("050118"));
    // The last ones out: the shared fields too.
    doloz(3, "{Left}{Enter}{Enter}");
    doloz(4, "{Left}{Enter}{Enter}");
    EXPECT_TRUE(pok("050117"));
    doloz(5, "{Left}{Enter}{Enter}");
    EXPECT_EQ(installed(), "");
    EXPECT_TRUE(live(variant_rows()).empty());
    EXPECT_FALSE(pok("050117"));
    EXPECT_FALSE(pok("050118"));
    // And back: installable again over the deleted rows.
    doloz(2, "{Enter}");
    EXPECT_EQ(installed(), "2");
    EXPECT_TRUE(pok("050117"));
}

TEST_F(Variants, NoKeepsTheVariantAndAPartialOneIsCompleted) {
    auto before = rows_of("KEDUFORM.DBF", {"zn_form", "kolej_blok", "zn_blok"});
    doloz(2, "{Enter}");  // the default answer is no: nothing changes, no further message
    EXPECT_EQ(rows_of("KEDUFORM.DBF", {"zn_form", "kolej_blok", "zn_blok"}), before);
    // One row of variant 2 gone: installing appends that one only, without a question.
    with_table("KEDUFORM.DBF", [](xb::WorkArea& w) {
        ASSERT_TRUE(w.seek(xb::Value("RNA   4")));
        ASSERT_TRUE(w.rlock());
        w.delete_record();
    });
    EXPECT_EQ(installed(), "");
    doloz(2, "{Enter}");
    EXPECT_EQ(installed(), "2");
    EXPECT_EQ(live(variant_rows()).size(), 4u);
}

TEST_F(Variants, BlocksOfTheSuitesOwnAreNeverTakenOrDeleted) {
    // A block of another name at variant 4's place in RZA: installing 4 names it and leaves it;
    // the variant stays incomplete, and choosing it again installs, never removes.
    add_form_row("RZA", 5, "WLASNY");
    EXPECT_THROW(xb::call("DOLOZ_KOD", {4}), xb::con::KeysExhausted);  // stopped at the message
    EXPECT_TRUE(on_screen("Instalacja wybranego kodu zosta"));
    EXPECT_TRUE(on_screen("Formularz RZA, pozycja 5: jest blok WLASNY, nie dodano DDORZA3"));
    EXPECT_EQ(installed(), "2");
    doloz(4, "{Enter}");
    auto rows = live(variant_rows());
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "RZA|N:5|WLASNY"), 1);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "RCA|N:6|DDORCA4"), 1);
    // Beside variant 3's own row: its removal deletes its row only.
    doloz(3, "{Enter}");
    add_form_row("RCA", 5, "OBCY");
    doloz(3, "{Left}{Enter}{Enter}");
    rows = live(variant_rows());
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "RCA|N:5|OBCY"), 1);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "RCA|N:5|DDORCA3"), 0);
}

TEST_F(Variants, OtherNumbersAndBusyTablesChangeNothing) {
    auto before = rows_of("KEDUFORM.DBF", {"zn_form", "kolej_blok", "zn_blok"});
    for (const xb::Value& n : {xb::Value(1), xb::Value(6), xb::Value(2.5, 1), xb::Value("3"), xb::Value()}) {
        SCOPED_TRACE(xb::canonical(n));
        vc.keys("{Enter}");
        EXPECT_TRUE(xb::call("DOLOZ_KOD", {n}).is_nil());
        EXPECT_EQ(vc.pending(), 0u);
        EXPECT_EQ(xb::area_number("keduform"), 0);
    }
    // Another user has the form definitions open: the library says so, the entry gives up.
    xb::AreaGuard guard;
    xb::UseOptions o;
    o.alias = "t_form";
    o.new_area = true;
    ASSERT_TRUE(xb::use_table(inst() + "KEDUFORM.DBF", o));
    vc.keys("{Enter}");
    EXPECT_TRUE(xb::call("DOLOZ_KOD", {3}).logical());
    xb::close_area();
    EXPECT_EQ(rows_of("KEDUFORM.DBF", {"zn_form", "kolej_blok", "zn_blok"}), before);
    EXPECT_TRUE(pok("050117"));
}

}  // namespace
