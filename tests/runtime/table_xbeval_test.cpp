// xbeval --use ALIAS=path.dbf[:key] opens tables before it evaluates.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "table_builder.h"

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = ::pclose(p);
    if (rc != 0) out += "(exit " + std::to_string(WEXITSTATUS(rc)) + ")";
    return out;
}

TEST(XbevalUse, OpensTablesWithAnOrder) {
    std::string dir = xbtest::scratch_dir();
    xbtest::make_table(dir + "/sl.dbf", {{"KOD", 'C', 3}, {"WART", 'I', 4}},
                       {{xb::Value("002"), xb::Value(2000)}, {xb::Value("001"), xb::Value(1500)}});
    std::string xbeval = std::string(XB_BIN_DIR) + "/xbeval";
    EXPECT_EQ(run(xbeval + " --use sl=" + dir + "/sl.dbf:kod 'RECNO()' 'DBSEEK(\"002\")' 'sl->WART' "
                           "'TYPE(\"sl->kod\")' 'TYPE(\"xx->kod\")'"),
              "N:2\nL:.T.\nN:2000\nC:\"C\"\nC:\"U\"\n");
    EXPECT_EQ(run(xbeval + " --use=a=" + dir + "/sl.dbf --use b=" + dir + "/sl.dbf 'ALIAS()' 'a->KOD' 'SELECT(\"a\")'"),
              "C:\"B\"\nC:\"002\"\nN:1\n");
    EXPECT_EQ(run(xbeval + " --use x=" + dir + "/none.dbf 1 2>/dev/null"), "(exit 2)");
}

}  // namespace
