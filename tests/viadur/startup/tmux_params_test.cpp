// "Parametry programu" in a real terminal over the demo (whose parameter store holds only its
// declarations folder): leaving with Ctrl+W saves what the screen showed, the NFZ branch it
// filled in itself too; an NFZ code another process saves while the screen is open stays when
// this clerk leaves the option as it was, and this station takes it: its next screen, in the
// same run, shows that branch.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "ppk_nfz_files/tmux_demo.h"
#include "tmux_session.h"
#include "xb/memfile.h"
#include "xb/value.h"

namespace fs = std::filesystem;

namespace {

// The store's entries by stored name, canonical values.
std::map<std::string, std::string> stored(const fs::path& store) {
    std::map<std::string, std::string> m;
    for (const auto& e : xb::read_memory_file(store.string())) m[e.name] = xb::canonical(e.value);
    return m;
}

}  // namespace

TEST(ViadurTerminal, ProgramParametersSaveTheShownNfzBranchAndKeepAnotherStationsCode) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ppk_test::TmuxDemo demo("viadur_tmux_params");
    const fs::path store = demo.inst() / "kedupar.xpf";
    std::string screen;
    // Opens "Parametry programu" from the menu and waits for its NFZ row.
    auto open_screen = [&](xbtest::TmuxSession& s, const char* branch) {
        ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 400)) << screen;
        s.keys("Right Right Enter");
        ASSERT_TRUE(s.wait_for("Okresy KEDU", &screen)) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("Parametry programu VIADUR", &screen)) << screen;
        ASSERT_TRUE(s.wait_for(branch, &screen)) << screen;
        EXPECT_TRUE(s.wait_for("RSA,RZA:  Nie", &screen)) << screen;  // the last value drawn
    };
    auto leave_program = [&](xbtest::TmuxSession& s) {
        ASSERT_TRUE(s.wait_gone("Parametry programu VIADUR", &screen)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_gone("Okresy KEDU", &screen)) << screen;
        s.keys("F10");
        EXPECT_TRUE(s.wait_end(400)) << s.capture();
    };

    // The store lacks KDU_KASA: the screen shows the first branch, and Ctrl+W saves its code.
    {
        auto s = demo.start("viadur_par1");
        open_screen(*s, "NFZ:   01R Dolnośląski OW NFZ");
        ASSERT_TRUE(fs::exists(store));
        ASSERT_EQ(stored(store).count("KDU_KASA"), 0u);
        s->keys("C-w");
        leave_program(*s);
    }
    auto saved = stored(store);
    EXPECT_EQ(saved["KDU_KASA"], "C:\"F01\"");  // the dictionary code of 01R
    EXPECT_EQ(saved["KDU_BANKI"], "L:.F.");
    EXPECT_EQ(saved.count("KDU_FILE"), 1u);

    // Open again (01R shown from the store); meanwhile this process, as another station, saves
    // the fifth branch's code.  The clerk changes option 1 only: the other code stays, and the
    // screen opened again shows its branch.
    {
        auto s = demo.start("viadur_par2");
        open_screen(*s, "NFZ:   01R Dolnośląski OW NFZ");
        ASSERT_NE(screen.find("konta:  Nie"), std::string::npos) << screen;
        std::vector<xb::MemEntry> entries = xb::read_memory_file(store.string());
        for (auto& e : entries)
            if (e.name == "KDU_KASA") e.value = xb::Value("F05");
        xb::write_memory_file(store.string(), entries);
        s->keys("Space");
        ASSERT_TRUE(s->wait_for("konta:  Tak", &screen)) << screen;
        s->keys("C-w");
        ASSERT_TRUE(s->wait_gone("Parametry programu VIADUR", &screen)) << screen;
        s->keys("Enter");
        ASSERT_TRUE(s->wait_for("Parametry programu VIADUR", &screen)) << screen;
        EXPECT_TRUE(s->wait_for("RSA,RZA:  Nie", &screen)) << screen;
        EXPECT_NE(screen.find("NFZ:   05R"), std::string::npos) << screen;
        EXPECT_NE(screen.find("konta:  Tak"), std::string::npos) << screen;
        s->keys("Escape");
        leave_program(*s);
    }
    saved = stored(store);
    EXPECT_EQ(saved["KDU_KASA"], "C:\"F05\"");
    EXPECT_EQ(saved["KDU_BANKI"], "L:.T.");

    // The next start shows the other station's branch; the clerk's own choice is saved.
    {
        auto s = demo.start("viadur_par3");
        open_screen(*s, "NFZ:   05R");
        s->keys("Down Down Down Down Space");  // the next branch
        ASSERT_TRUE(s->wait_for("NFZ:   06R", &screen)) << screen;
        s->keys("C-w");
        leave_program(*s);
    }
    EXPECT_EQ(stored(store)["KDU_KASA"], "C:\"F06\"");
}
