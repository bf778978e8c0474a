// Builds small DBF tables for tests from a structure and rows.
//
//     std::string dir = xbtest::scratch_dir();
//     std::string path = xbtest::make_table(dir + "/emp.dbf",
//         {{"NR", 'C', 5}, {"KWOTA", 'N', 10, 2}},
//         {{xb::Value("    1"), xb::Value(12.5, 2)}, {xb::Value("    2"), xb::Value(3.0, 2)}},
//         {1});                      // rows to mark deleted (0-based)
//
// A NIL cell leaves the field blank.  The table is written directly, without a work area.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xb/dbf.h"
#include "xb/memvar.h"
#include "xb/value.h"

namespace xbtest {

using Row = std::vector<xb::Value>;

// The folder the tests make their files in: XB_TEST_TMP (ctest sets it), else the system's
// temporary folder (TMPDIR, else /tmp), as an absolute path without "." or ".." steps; made
// when missing.
std::string temp_root();

// A fresh, empty folder under temp_root(), of this process alone, for one test: removed with
// everything in it when the test ends (see test_guards.h), so that a test leaves nothing there.
std::string scratch_dir();

// The current test's own folder: a scratch_dir() made at the first call in the test, the same
// for the rest of it.
std::string test_dir();

std::string make_table(const std::string& path, const std::vector<xb::FieldSpec>& fields,
                       const std::vector<Row>& rows, const std::vector<size_t>& deleted = {},
                       uint8_t codepage = 0);

// The live rows of a table, opened by itself in a work area of its own (shared, without its
// index files) and closed again: the values of the fields asked for, texts as stored without
// trailing blanks, others in the canonical form, joined by "|".  For checking what a program
// running apart wrote.
std::vector<std::string> table_rows(const std::string& path, const std::vector<std::string>& fields);

// The bytes of a file, and writing bytes to one (for damaged-file tests).
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// A date value from year, month, day.
xb::Value date(int y, int m, int d);

// A test's own folder as the current directory, and a frame for its variables: made fresh for
// the test, given back (the work areas closed, the folder removed) when it ends.
class ScratchWorkspace {
public:
    ScratchWorkspace();
    ~ScratchWorkspace();
    ScratchWorkspace(const ScratchWorkspace&) = delete;
    ScratchWorkspace& operator=(const ScratchWorkspace&) = delete;
    const std::string& dir() const { return dir_; }

private:
    std::string dir_, old_;
    std::unique_ptr<xb::Frame> frame_;
};

}  // namespace xbtest
