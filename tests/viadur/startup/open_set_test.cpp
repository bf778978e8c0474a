// _OPEN_SET and _CLOSE_SET: a set closes only the tables its own opening opened, and only while
// they are still the tables it opened (not after CLOSE ALL and an opening by someone else).
#include <string>

#include "screens_fixture.h"

namespace {

using scrtest::ScreenTest;
using xb::Value;

bool open_here(const char* alias) { return xb::area_number(alias) > 0; }

class OpenSet : public ScreenTest {};

TEST_F(OpenSet, ASetClosesOnlyWhatItsOwnOpeningOpened) {
    xb::close_all_areas();
    ASSERT_TRUE(xb::call("_OPEN_SET", {Value("DANEPLAC"), Value("S")}).logical());
    xb::close_all_areas();  // the set's table goes some other way
    // Opened again by another set; the first set's table is found open and is not its own.
    ASSERT_TRUE(xb::call("_OPEN_SET", {Value("MAIN | DANEPLAC"), Value("SS")}).logical());
    xb::call("_CLOSE_SET", {Value("DANEPLAC")});
    EXPECT_TRUE(open_here("DANEPLAC"));
    ASSERT_TRUE(xb::call("_OPEN_SET", {Value("DANEPLAC"), Value("S")}).logical());
    xb::call("_CLOSE_SET", {Value("DANEPLAC")});
    EXPECT_TRUE(open_here("DANEPLAC"));
    EXPECT_TRUE(open_here("MAIN"));
    // The set that opened them closes them.
    xb::call("_CLOSE_SET", {Value("MAIN")});
    EXPECT_FALSE(open_here("DANEPLAC"));
    EXPECT_FALSE(open_here("MAIN"));
    // A set opened and closed in the usual way.
    ASSERT_TRUE(xb::call("_OPEN_SET", {Value("DANEPLAC"), Value("S")}).logical());
    EXPECT_TRUE(open_here("DANEPLAC"));
    xb::call("_CLOSE_SET", {Value("DANEPLAC")});
    EXPECT_FALSE(open_here("DANEPLAC"));
}

}  // namespace
