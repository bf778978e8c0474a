// The copy of another branch's payroll-component links (F8 of the link editor WSKAZ_PLAC) as one
// step, and the settling of a copy that stopped half-way, which the editor and the RNA
// components (DAJ_SKLADN) run before they read the links.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xb/value.h"
#include "xb/workarea.h"

namespace viadur {

// The fields of a link that a copy takes from its source.
struct LinkFields {
    xb::Value kod_pl, kod_okr, kod_kedu, czy_kor, rodz_kod;
};

// The copy's journal beside the link table ("KEDUPLAC.KOP" beside "KEDUPLAC.DBF"; a host path).
std::string link_copy_journal(xb::WorkArea& k);

// Replaces the links of the company and branch `przeds` + `zaklad` in the link table open in
// `k` (shared, selected, in an order whose key begins with przeds + zaklad) by copies of
// `source`, under the table's file lock: a copy left half-way settled first, then the journal
// (the branch, the table's record count, the old links by record and contents, the copies), then
// the copies appended and made durable, then the journal's mark that all of them are in, then the
// old links deleted and the journal removed.  A stop at any point leaves the journal, and the
// next settling finishes the copy (marked) or takes the copies out again (not marked).  False
// when nothing was changed (told: the file lock refused, a journal that cannot be written, an
// append that failed).
bool replace_links(xb::WorkArea& k, const std::string& przeds, const std::string& zaklad,
                   const std::vector<LinkFields>& source);

// The same with the links of the company and branch `from_przeds` + `from_zaklad` as the source
// (F8 of the editor): they are read under the file lock the copy holds, after the settling, so
// the copy takes one state of them, never one that another station's copy into them is in the
// middle of.  False when nothing was changed: told as above, or the source has no links (not
// told: nothing to copy).
bool copy_branch_links(xb::WorkArea& k, const std::string& przeds, const std::string& zaklad,
                       const std::string& from_przeds, const std::string& from_zaklad);

// What a settling found of a copy that stopped half-way.
enum class LeftCopy {
    None,       // no journal: nothing to settle
    Finished,   // the copies were all in: the old links are deleted now
    Undone,     // they were not: the copies are deleted now
    SetAside,   // a journal this program cannot read, set aside by the clerk (links unchanged)
    Locked,     // the file lock held by another station, which may be copying now
    Unsettled,  // a journal that cannot be read (kept) or removed
};

// How a settling goes, by who settles.
struct SettleWay {
    // The plans of copies stopped while they wrote them swept also without a journal (a look at
    // the folder per opening of the editor).
    bool sweep_plans = false;
    // The file lock tried as the editors try it (the suite's _FILE_LOCK, which tells of its own
    // refusal); else tried once.
    bool wait_for_lock = false;
    // A journal this program cannot read may be set aside by the clerk after a question.
    bool clerk_may_set_aside = false;
};
// The editor's settling (the clerk at the screen) and a reader's (the RNA components in a
// declaration run, which goes on and tells).
inline constexpr SettleWay kEditorSettles{true, true, true};
inline constexpr SettleWay kReaderSettles{false, false, false};

// Settles a copy of links that stopped half-way, before anything reads the links of `k`: true
// when no journal is there (one look at the folder) or the copy was finished or undone now (or,
// the clerk agreeing, its journal set aside); false when it could not be (the file lock held by
// another station, which may be copying now; a journal that cannot be read or removed), told
// through `tell`.  The table's locks are released afterwards.  *found: what it found.
bool settle_link_copy(xb::WorkArea& k, const SettleWay& way,
                      const std::function<void(const std::string&)>& tell,
                      LeftCopy* found = nullptr);

// What a reader of the links notes before and after it reads them without a lock: whether a
// copy's journal is there, and the link table's header as every process sees it (the record
// count and the change counter that every write of this runtime moves).  Equal looks without a
// journal before and after a reading: no copy began or ended, and nothing else was written,
// meanwhile, so the reading saw the links of one state.
struct LinksLook {
    bool journal = false;
    bool readable = false;
    uint32_t count = 0, counter = 0;
    bool operator==(const LinksLook&) const = default;
};
LinksLook look_at_links(xb::WorkArea& k);

}  // namespace viadur
