// The outside reference files beside the project (../shared: the insurer's KEDU schema, tables
// and index files written by other engines).  They are not part of the tree: a clone of the
// project alone does not have them, and the tests that need them skip with one line saying what
// is missing.  XB_SHARED_DIR names another folder that holds them.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace xbtest {

// The folder of the reference files (XB_SHARED_DIR, else ../shared beside the project).
std::string reference_dir();
// reference_dir() + "/" + relative; "" when that file or folder does not exist.
std::string reference_path(const std::string& relative);
// The insurer's KEDU 5.6 schema (kedu/kedu_5_6-offline.xsd); "" when it is not at hand.
std::string kedu_schema();
// The line a test skips with when `relative` is missing.
std::string missing_reference(const std::string& relative);
// xmllint's verdict on a KEDU file against the insurer's schema: "" when valid, else what it
// says.  Without the schema at hand it is "" and the process says once that the files were not
// checked (the callers' other checks still run).
std::string validate_kedu(const std::string& file);

}  // namespace xbtest

// Skips the current test with one line when the reference file or folder is missing.
#define XB_NEED_REFERENCE(relative)                                              \
    do {                                                                         \
        if (::xbtest::reference_path(relative).empty())                          \
            GTEST_SKIP() << ::xbtest::missing_reference(relative);               \
    } while (0)
