// viadur loads the updater's kit for its screens, but its stored expressions never reach the
// updater's library: nothing there writes, copies or erases files, and the names the two share
// keep the suite's and the runtime's meaning.
#include <gtest/gtest.h>

#include "xb/expr.h"
#include "xb/function.h"
#include "xb/value.h"

TEST(UpdaterLibraryApart, NotInTheMainProgramsEvaluation) {
    for (const char* name : {"COPYFILE", "ARRAY2FILE", "WRITE_MEM", "E_SETFATTR", "E_SETFDATI",
                             "DBOPEN", "DBINDEX", "_DB_ZAP", "_DB_PACK", "_DB_REPL",
                             "WRITE_REKORD", "_SET_INDEX", "READ_MEM", "A_KODUJ", "CTON"})
        EXPECT_FALSE(xb::function_exists(name)) << name;
    // The suite's _P shows Polish letters; the runtime's STOD reads the first eight bytes.
    EXPECT_NE(xb::canonical(xb::eval_text("_P('Bl`a`d')")), "C:\"Bl`a`d\"");
    EXPECT_EQ(xb::canonical(xb::eval_text("STOD('2024013112')")), "D:2024-01-31");
    // The suite's check-sum preparation is the kit's.
    EXPECT_EQ(xb::canonical(xb::eval_text("E_CRC_TBL()")), "N:0");
    // The screen kit's windows and dialogs are there for the main program.
    EXPECT_TRUE(xb::function_exists("ROZWIN"));
}
