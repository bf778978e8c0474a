// The resignation date of a resigned employee edited in a real terminal: viadur on a fresh demo
// under tmux, the PPK register opened from the menu, Alt+R on Wiśniewski (resigned, registered
// on 1 October 2019): a date before the registration date is entered once and stands, with no
// message, in the employee table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ppk_nfz_files/tmux_demo.h"
#include "table_builder.h"
#include "tmux_session.h"

namespace {

TEST(PpkTerminal, AnEarlierResignationDateOfAResignedEmployeeStands) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ppk_test::TmuxDemo demo("viadur_tmux_ppk_resign");
    auto s = demo.start("viadur_ppk_resign");
    ppk_test::open_register(*s);
    std::string screen;
    s->keys("w i ś");
    ASSERT_TRUE(s->wait_for("Nazwisko: wiś", &screen)) << screen;
    s->keys("M-r");
    ASSERT_TRUE(s->wait_for("Czy chcesz ją zmienić", &screen)) << screen;
    s->keys("t");
    ASSERT_TRUE(s->wait_for("Edycja daty rezygnacji", &screen)) << screen;
    s->keys("C-y 0 1 0 1 2 0 1 9");
    ASSERT_TRUE(s->wait_gone("Edycja daty rezygnacji", &screen)) << screen;
    EXPECT_EQ(screen.find("starsza"), std::string::npos) << screen;
    ppk_test::quit(*s);

    const std::string main = (demo.inst() / "FIRMA01" / "MAIN.DBF").string();
    bool found = false;
    for (const auto& r : xbtest::table_rows(main, {"nr_prac", "ppk", "data_z_ppk", "data_r_ppk"}))
        if (r.rfind("    3|", 0) == 0) {
            found = true;
            EXPECT_EQ(r, "    3|R|D:2019-10-01|D:2019-01-01");
        }
    EXPECT_TRUE(found);
}

}  // namespace
