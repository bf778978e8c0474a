// Conversions for the device: Polish letters (L2M, CHANGELAT) and tax rates (WD_STAWKA).
#include "fiskal_support.h"
#include "xb/codepage.h"

namespace fistest {
namespace {

using xb::cp::CodePage;

// Encodes UTF-8 text in the given code page, so expectations are built from readable Polish words.
std::string in(CodePage cp, const char* utf8) { return xb::cp::from_utf8(utf8, cp); }

class ConversionTest : public FiscalTest {};

TEST_F(ConversionTest, L2MTurnsCoding2LettersIntoCoding1InEveryBuild) {
    for (const Library* b : builds()) {
        SCOPED_TRACE(b->name());
        // Letters go from CP852 to Mazovia; plain ASCII passes unchanged and NIL becomes an empty
        // text.
        EXPECT_EQ(b->call("L2M", {xb::Value(in(CodePage::CP852, "Zażółć gęślą jaźń"))}).as_text(),
                  in(CodePage::Mazovia, "Zażółć gęślą jaźń"));
        EXPECT_EQ(b->call("L2M", {xb::Value("Kasa 1")}).as_text(), "Kasa 1");
        EXPECT_EQ(b->call("L2M", {xb::Value()}).as_text(), "");
    }
}

TEST_F(ConversionTest, ChangelatConvertsInPlaceBetweenCoding2AndTheProgramsCoding) {
    const Library& b = df30();
    const std::string cp852 = in(CodePage::CP852, "Łódź"), mazovia = in(CodePage::Mazovia, "Łódź"),
                      cp1250 = in(CodePage::CP1250, "Łódź");
    // Calls CHANGELAT with its first argument bound by reference to a fresh cell, so the converted
    // text is read back from the cell and the logical result goes out through result.
    auto changelat = [&](const xb::Value& s, std::initializer_list<xb::Value> more, bool* result) {
        std::vector<xb::Value> values{s};
        values.insert(values.end(), more);
        xb::Cell cell = std::make_shared<xb::Value>(s);
        xb::Args a(values);
        xb::Ref r;
        r.cell = cell;
        a.set_ref_target(0, r);
        *result = b.call("CHANGELAT", a).as_logical();
        return *cell;
    };
    bool ok = false;
    // No p_pol visible: nothing converted, still true.
    EXPECT_EQ(changelat(xb::Value(cp852), {}, &ok).as_text(), cp852);
    EXPECT_TRUE(ok);
    xb::declare_private("p_pol", xb::Value("1"));
    EXPECT_EQ(changelat(xb::Value(cp852), {}, &ok).as_text(), cp852) << "p_pol must be a number";
    xb::declare_private("p_pol", xb::Value(1));
    // With p_pol 1, no second argument or any non-logical one converts CP852 to Mazovia, and false
    // converts back.
    EXPECT_EQ(changelat(xb::Value(cp852), {}, &ok).as_text(), mazovia) << "the default is from coding 2";
    EXPECT_EQ(changelat(xb::Value(mazovia), {xb::Value(false)}, &ok).as_text(), cp852);
    EXPECT_EQ(changelat(xb::Value(cp852), {xb::Value("x")}, &ok).as_text(), mazovia);
    // p_pol 2 leaves the text alone in both directions; p_pol 4 with true converts CP852 to
    // CP1250.
    xb::declare_private("p_pol", xb::Value(2));
    EXPECT_EQ(changelat(xb::Value(cp852), {xb::Value(true)}, &ok).as_text(), cp852);
    EXPECT_EQ(changelat(xb::Value(cp852), {xb::Value(false)}, &ok).as_text(), cp852);
    xb::declare_private("p_pol", xb::Value(4));
    EXPECT_EQ(changelat(xb::Value(cp852), {xb::Value(true)}, &ok).as_text(), cp1250);
    EXPECT_EQ(changelat(xb::Value(cp1250), {xb::Value(false)}, &ok).as_text(), cp1250);
    EXPECT_TRUE(ok);
    // A NIL text gives false.
    changelat(xb::Value(), {}, &ok);
    EXPECT_FALSE(ok) << "NIL";
}

// Device rates are hundredths of a percent: "2300" gives "23.00", "  505" gives "5.05", "12345"
// gives "123.45"; empty or non-numeric text gives "0.00", while "99999" and "-1" map to ZW and NZ.
TEST_F(ConversionTest, TaxRatesOfTheDeviceBecomeTheProgramsTexts) {
    struct Row {
        xb::Value device;
        const char* program;
    } rows[] = {{xb::Value("2300"), "23.00"}, {xb::Value("800"), "8.00"},   {xb::Value("550"), "5.50"},
                {xb::Value("0"), "0.00"},     {xb::Value(""), "0.00"},      {xb::Value("99999"), "ZW"},
                {xb::Value("-1"), "NZ"},      {xb::Value("-100"), "-1.00"}, {xb::Value("  505"), "5.05"},
                {xb::Value("abc"), "0.00"},   {xb::Value("12345"), "123.45"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.device.as_text());
        EXPECT_EQ(fp60().call("WD_STAWKA", {r.device}).as_text(), r.program);
    }
}

}  // namespace
}  // namespace fistest
