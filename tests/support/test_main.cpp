// The main of the test programs: GoogleTest's, with the guards of test_guards.h.
#include <gtest/gtest.h>

#include "test_guards.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    xbtest::install_test_guards();
    return RUN_ALL_TESTS();
}
