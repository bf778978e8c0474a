// What the test runner watches in every test program (installed by the programs' main, see
// test_main.cpp; a program with a main of its own calls install_test_guards itself):
//
// - A process forked by a test never returns into the runner: a fatal failure in a forked child
//   (a failed ASSERT, an exception that reaches the test) ends the child at once with exit status
//   98, and a child that reaches the end of a test ends there with 97, each with a line on
//   standard error.  The parent sees the status and fails the test; the child runs no other test,
//   no TearDown of the parent's folders and no summary.
// - The public memory variables are given back as the test found them when it ends (values
//   restored, publics it declared removed: kept_publics.h), so that no later test meets the
//   installation folders of this one, which are gone.
// - The scratch folders (scratch_dir) a test made are removed when the test ends, those made
//   outside a test (a suite's SetUpTestSuite) when their test suite ends, the rest when the
//   program ends or exits (a death test's own process); only the process that made a folder
//   removes it.  A current folder that lies in
//   one of them, or that no longer exists, is taken back to the folder the program started in.
#pragma once

#include <string>

namespace xbtest {

// Installs the guards once (later calls do nothing).
void install_test_guards();

// Puts a folder in the care of the guards: removed with everything in it when the test that
// made it ends (see above).  scratch_dir() does this for the folders it makes.
void remove_when_done(const std::string& dir);

// The number of failed checks of the current test so far (in a forked child: its parent's
// before the fork and its own after).
int failures_so_far();

}  // namespace xbtest
