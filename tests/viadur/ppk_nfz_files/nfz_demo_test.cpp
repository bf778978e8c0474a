// The NFZ contribution file of the demo company, as the README describes it: all employees,
// the last closed month, the hard disk.
#include <fstream>
#include <iterator>

#include "dialog_script.h"
#include "screens_fixture.h"

namespace {

class NfzDemo : public scrtest::ScreenTest {};

TEST_F(NfzDemo, EveryEmployeeWithADeductiblePart) {
    ppk_test::DialogScript script;
    const std::string file = inst() + "demo.sko";
    ppk_test::g_answers.assign({"05.2026", "05.2026", "ok", "ok", "1", file});
    vc.keys("{Enter}");
    xb::call("NFZ");
    EXPECT_TRUE(ppk_test::g_answers.empty());
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.rfind("#1;1\r\n#2;7;", 0), 0u) << bytes;
    size_t lines = 0;
    for (size_t p = 0; (p = bytes.find("\r\n#3;", p)) != std::string::npos; ++p) ++lines;
    EXPECT_GE(lines, 5u);
    std::string payer = bytes.substr(6, bytes.find("\r\n", 6) - 6);
    EXPECT_NE(payer.find(";2026;5;1;"), std::string::npos) << payer;
    EXPECT_NE(payer.find(";" + std::to_string(lines) + ";"), std::string::npos) << payer;
    EXPECT_EQ(lines, 10u);
    EXPECT_EQ(bytes.find(";Kowalczyk;"), std::string::npos);  // employee 5: no deductible part
    // Employee 12 has no insurance title: no health contribution, no deductible part.
    EXPECT_EQ(bytes.find(";Koz"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

}  // namespace
