// A step's journal beside the files it changes: a plan written whole under a temporary name of
// its own and renamed into place, then marks appended one synced line at a time, and the journal
// removed when the step is done.  A journal this program cannot read may be set aside under the
// first free numbered name.  The PPK registration's journal and the copy of payroll-component
// links keep theirs this way.
//
//     if (!viadur::write_journal_plan(path, plan)) ...          // nothing of the step done yet
//     ... the step's first part ...
//     if (!viadur::mark_journal(path, "DOPISANE")) ...
//     ... the rest ...
//     viadur::remove_journal_file(path);
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace viadur {

// Removes the temporary files that writers of the journal's plan left when they stopped
// ("<journal>.<pid>.tmp" whose owner is gone: the one rule of every sweep, xb/durable.h).
void sweep_journal_plans(const std::string& journal_host);
// The plan written whole: under a temporary name, synced and renamed over `journal_host` (the
// plans of writers that stopped swept first).  False when it cannot be (`error`, when given,
// receives the errno value of why); nothing is left then.
bool write_journal_plan(const std::string& journal_host, std::string_view plan,
                        int* error = nullptr);
// One line appended and synced; a line that does not go in whole leaves nothing of itself, so
// the next one starts on a line of its own.  False when it cannot be written.
bool mark_journal(const std::string& journal_host, std::string_view line);
// The journal removed (none there is no error) and its folder synced; false when it is still
// there or the removal may not outlive a power cut.
bool remove_journal_file(const std::string& journal_host);
// Sets a journal this program cannot read aside under the first free name of "<name>-<n>.<ext>"
// (numbered_name, n from 1 to 99), once the clerk agrees to the question (DECYZJA, default
// "Nie") whose comment names the name it is to get ("Dziennik zostanie zachowany jako ...;")
// followed by `consequences`, the lines that say what follows.  The name it lies under now (the
// next free one when that name was taken meanwhile); "" when it stays (not agreed, no free name,
// or a rename that failed, told through `tell`).
std::string set_journal_aside(const std::string& journal_host, const std::string& question,
                              const std::vector<std::string>& consequences,
                              const std::function<void(const std::string&)>& tell);

}  // namespace viadur
