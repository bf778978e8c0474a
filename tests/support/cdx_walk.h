// An independent reader of compound index files for the tests: it walks every tag's tree from
// the file's bytes (not through the runtime's reader) and checks the page structure, so that a
// test can prove that a file the runtime wrote is one another program can read.
//
//     xbtest::CdxWalk w = xbtest::walk_cdx(path, {{"NAME", ' '}, {"AMOUNT", '\0'}});
//     EXPECT_EQ(w.problems, "");           // one line per fault found
//     w.tags["NAME"];                      // (key, record) in stored order
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace xbtest {

struct CdxWalk {
    std::string problems;
    // tag name -> its entries in stored (ascending) order
    std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> tags;
    std::map<std::string, bool> descending;
    std::map<std::string, bool> unique;
};

// fills: tag name -> the trailing fill byte of its keys (blank for character keys, NUL for
// numbers and dates).  Tags of the file not named are reported as a problem.
CdxWalk walk_cdx(const std::string& path, const std::map<std::string, char>& fills);

// A fixture of the shared folder (../shared/fixtures/cdx beside the project).
std::string cdx_fixture(const std::string& name);

}  // namespace xbtest
