// The helpers the fiscal libraries share: handing arguments on, device codes, the test mode.
#include "common/fiscal.h"
#include "fiskal_support.h"

namespace fistest {
namespace {

// A callee that assigns every argument it got by reference.
xb::Value assign_all(xb::Args& a) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a.is_ref(i)) a.set_ref(i, xb::Value("set"));
    // Returning the count lets the test see that pass_on padded the list to 5.
    return xb::Value(int(a.size()));
}

TEST(PassOn, ByReferenceReachesOnlyVariablesTheCallerPassedByReference) {
    Vars caller({xb::Value("a"), xb::Value("b"), xb::Value("c")}, {0, 2});
    // Positions 0 and 1 may be by reference for the callee; 0 reaches the caller's variable
    // because the caller also passed it by reference, 1 does not because the caller passed a
    // value, and 2 arrives by value although the caller passed it by reference.
    xb::Args callee = fiskal::pass_on(caller.args(), 5, {0, 1});
    EXPECT_EQ(assign_all(callee).as_num(), 5) << "missing arguments are passed on as NIL";
    EXPECT_TRUE(callee[4].is_nil());
    EXPECT_EQ(caller.var(0).as_text(), "set") << "by reference, and the caller's variable";
    EXPECT_EQ(caller.var(1).as_text(), "b") << "by reference, but the caller passed a value";
    EXPECT_EQ(callee[1].as_text(), "set") << "the entry's own parameter took it";
    EXPECT_EQ(caller.var(2).as_text(), "c") << "by value";
    EXPECT_FALSE(callee.is_ref(2));
}

class CommonTest : public FiscalTest {};

TEST_F(CommonTest, DeviceCodesAndTestMode) {
    EXPECT_EQ(fiskal::device_code(xb::Value(" 10  2")), " 10  2");
    // A number gives "  1  1", while a text is kept exactly as given.
    EXPECT_EQ(fiskal::device_code(xb::Value(5)), "  1  1");
    EXPECT_TRUE(fiskal::is_collector(" 10  1"));
    EXPECT_FALSE(fiskal::is_collector("  1 10"));
    EXPECT_FALSE(fiskal::test_mode());
    xbtest::write_file(path("debugwin"), "");
    EXPECT_TRUE(fiskal::test_mode()) << "the marker is found whatever its case";
}

}  // namespace
}  // namespace fistest
