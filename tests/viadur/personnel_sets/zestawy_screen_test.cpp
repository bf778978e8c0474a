// The personnel data sets (ZESTAW_D) on the virtual console over the demo's two sets:
// "Zgłoszenie do ubezpieczeń" (code 1, level 1, items G01..G04) and "Wyrejestrowanie i
// rozwiązanie umowy" (code 2, level 2, items G05..G12).  In name order the second comes first.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "processes.h"
#include "screens_fixture.h"
#include "personnel_sets/zestawy.h"
#include "xb/cdx.h"
#include "xb/dbf.h"
#include "xb/durable.h"

namespace {

using scrtest::ScreenTest;

const char* const kSet1 = "Zgłoszenie do ubezpieczeń";
const char* const kSet2 = "Wyrejestrowanie i rozwiązanie umowy";

class Zestawy : public ScreenTest {
protected:
    void TearDown() override {
        ::unsetenv("VIADUR_RIGHTS");
        ScreenTest::TearDown();
    }
    // Runs ZESTAW_D with a key script; a script that runs out stops it where it stands.
    xb::Value run(int mode, const char* keys) {
        vc.keys(keys);
        stopped_ = false;
        try {
            return xb::call("ZESTAW_D", {mode});
        } catch (const xb::con::KeysExhausted&) {
            stopped_ = true;
            xb::close_all_areas();
            return xb::Value("stopped");
        }
    }
    // Rows with numbers written plainly ("N:2" as "2").
    std::vector<std::string> plain(std::vector<std::string> rows) {
        for (auto& r : rows)
            for (size_t p; (p = r.find("N:")) != std::string::npos;) r.erase(p, 2);
        return rows;
    }
    std::vector<std::string> sets() { return plain(rows_of("ZESTAWY.DBF", {"kod_zs", "nazwa", "poziom_up"})); }
    // The screen row a text stands on (-1 when it is not shown).
    int row_of(const char* utf8) { return vc.find(data(utf8)).first; }
    // The live items of a set by position: "np:kod_dk".
    std::vector<std::string> items(int set) {
        std::vector<std::string> out;
        for (int np = 1; np < 20; ++np)
            for (const auto& r : plain(rows_of("ZEST_DK.DBF", {"kod_zs", "np", "kod_dk"})))
                if (r[0] != '*' && r.rfind(std::to_string(set) + "|" + std::to_string(np) + "|", 0) == 0)
                    out.push_back(std::to_string(np) + ":" + r.substr(r.rfind('|') + 1));
        return out;
    }
    void set_codes(const std::vector<int>& codes) {
        with_table("ZESTAWY.DBF", [&](xb::WorkArea& w) {
            w.set_order(0);
            for (w.go_top(); !w.eof(); w.skip(1)) {
                ASSERT_TRUE(w.rlock());
                w.delete_record();
            }
            int i = 0;
            for (int c : codes) {
                ASSERT_TRUE(w.append_blank());
                w.put("kod_zs", xb::Value(c));
                w.put("nazwa", xb::Value("Zestaw " + std::to_string(++i)));
                w.put("poziom_up", xb::Value(1));
            }
        });
    }
    // Whether the installation's semaphore is free (another process could take it).
    bool semaphore_free() {
        int fd = ::open((inst() + "SEMAFOR.LCK").c_str(), O_RDWR | O_CREAT, 0666);
        if (fd < 0) return false;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        bool free = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
        ::close(fd);
        return free;
    }
    bool stopped_ = false;
};

TEST_F(Zestawy, MaintenanceListShowsVisibilityAndEscReturnsFalse) {
    run(1, "");
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen(data("Wybierz zestaw")));
    EXPECT_GT(row_of(kSet2), 0) << vc.text();
    EXPECT_EQ(row_of(kSet1), row_of(kSet2) + 1);
    // The second column is reached by moving right.
    run(1, "{Right}");
    EXPECT_NE(vc.text().find("TORVA         "), std::string::npos);
    EXPECT_NE(vc.text().find("TORVA i TORNAK"), std::string::npos);
    xb::Value r = run(1, "{Esc}");
    EXPECT_FALSE(stopped_);
    EXPECT_TRUE(r.is_logical() && !r.logical());
}

TEST_F(Zestawy, NewSetTakesTheLowestFreeCode) {
    struct Case {
        std::vector<int> codes;
        int expected;
    } cases[] = {{{1, 2, 4}, 3}, {{}, 1}, {{1, 2, 3, 4, 5}, 6}, {{2, 3}, 1}};
    for (const auto& c : cases) {
        set_codes(c.codes);
        ASSERT_TRUE(xb::call("_OPEN_SET", {xb::Value("ZESTAWY"), xb::Value("S")}).as_logical(false));
        EXPECT_EQ(viadur::nowy_kod_zs(), c.expected);
        xb::call("_CLOSE_SET", {xb::Value("ZESTAWY")});
    }
}

TEST_F(Zestawy, HundredthSetIsRefused) {
    std::vector<int> all;
    for (int i = 1; i <= 99; ++i) all.push_back(i);
    set_codes(all);
    run(1, "{Ins}");
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen(data("wykorzystano wszystkie kody (1 - 99) !"))) << vc.text();
    size_t live = 0;
    for (const auto& r : sets()) live += r[0] != '*';
    EXPECT_EQ(live, 99u);
}

TEST_F(Zestawy, NewSetNameIsCheckedByItsKeyForm) {
    // Esc on the header adds nothing.
    run(1, "{Ins}{Esc}{Esc}");
    EXPECT_FALSE(stopped_) << vc.text();
    run(1, "{Ins}Nowy{Esc}{Esc}");
    EXPECT_FALSE(stopped_) << vc.text();
    EXPECT_EQ(sets().size(), 2u);
    run(1, std::string("{Ins}" + data("ZGŁOSZENIE DO UBEZPIECZEŃ") + "{Enter}{Enter}").c_str());
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen(data("Zestaw o podanej nazwie już istnieje !"))) << vc.text();
}

TEST_F(Zestawy, NewSetGoesThroughTheChooser) {
    // Header accepted, the chooser opens on the empty set: Enter takes the first item (by
    // name), Esc leaves the chooser, Esc the item screen and Esc the list.
    run(1, "{Ins}Nowy zestaw{Enter}{Enter}{Enter}{Esc}{Esc}{Esc}");
    ASSERT_FALSE(stopped_) << vc.text();
    auto s = sets();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[2], "3|Nowy zestaw|2");  // without exe\tornak.exe the level is 2
    EXPECT_EQ(items(3).size(), 1u);
}

TEST_F(Zestawy, HeaderEditKeepsItsOwnNameAndRefusesAnother) {
    // F4 on the first set in name order (code 2), its own name accepted.
    run(1, "{F4}{Enter}{Enter}{Esc}");
    EXPECT_FALSE(stopped_);
    EXPECT_TRUE(semaphore_free());
    // Another set's exact name is refused.
    run(1, std::string("{F4}{Ctrl+Y}" + data(kSet1) + "{Enter}{Enter}").c_str());
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen(data("Zestaw o podanej nazwie już istnieje !")));
    // Esc writes nothing and leaves no semaphore.
    run(1, "{F4}{Ctrl+Y}Inna nazwa{Esc}{Esc}");
    EXPECT_FALSE(stopped_);
    EXPECT_TRUE(semaphore_free());
    EXPECT_EQ(sets()[1], "2|" + std::string(kSet2) + "|2");
    // Enter accepts a new name.
    run(1, "{F4}{Ctrl+Y}Inna nazwa{Enter}{Enter}{Esc}");
    EXPECT_EQ(sets()[1], "2|Inna nazwa|2");
    EXPECT_TRUE(semaphore_free());
}

TEST_F(Zestawy, DeletingTheLastSetByNameMovesToThePreviousOne) {
    // The default answer is no.
    run(1, "{Ctrl+PgDn}{Del}{Enter}{Esc}");
    EXPECT_EQ(sets().size(), 2u);
    run(1, "{Ctrl+PgDn}{Del}{Left}{Enter}");
    ASSERT_TRUE(stopped_);
    EXPECT_GT(row_of(kSet2), 0) << vc.text();
    EXPECT_EQ(row_of(kSet1), -1);
    run(1, "{Esc}");  // leaving mode 1 packs the set table
    EXPECT_EQ(sets(), (std::vector<std::string>{"2|" + std::string(kSet2) + "|2"}));
    EXPECT_TRUE(items(1).empty());
    EXPECT_EQ(items(2).size(), 8u);
    // The only set deleted: an empty list without a message; Del then shows the message.
    run(1, "{Del}{Left}{Enter}{Del}");
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen(data("Nie zdefiniowano zestawów danych kadrowych !")));
}

TEST_F(Zestawy, ViewModeListsOnlyTheLevelsOfTheOperator) {
    ::setenv("VIADUR_RIGHTS", "1", 1);
    run(2, "");
    ASSERT_TRUE(stopped_);
    EXPECT_GT(row_of(kSet1), 0);
    EXPECT_EQ(row_of(kSet2), -1);
    // Only level-2 sets: nothing to list.
    with_table("ZESTAWY.DBF", [](xb::WorkArea& w) {
        for (w.go_top(); !w.eof(); w.skip(1)) {
            ASSERT_TRUE(w.rlock());
            w.put("poziom_up", xb::Value(2));
        }
    });
    xb::Value r = run(2, "{Enter}");
    EXPECT_FALSE(stopped_);
    EXPECT_TRUE(r.is_logical() && !r.logical());
}

TEST_F(Zestawy, ViewModeShowsItemsWithoutChanges) {
    run(2, "{Down}{Enter}{Del}{Ins}");
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen(data("Edycja zestawu danych")));
    EXPECT_EQ(items(1).size(), 4u);
    EXPECT_TRUE(on_screen(data("Oddział NFZ"))) << vc.text();
}

// Mode 3 leaves the caller's set table in order 1 on the chosen set, with the rights filter
// still set: the caller sees only the sets of the operator's level.
TEST_F(Zestawy, ChoosingSetsTheCallersCodeAndLeavesTheRightsFilterSet) {
    ASSERT_TRUE(xb::call("_OPEN", {xb::Value("BAZY_KD | DANE_KD | ZESTAWY | ZEST_DK"), xb::Value("SSSS")}).as_logical(false));
    ::setenv("VIADUR_RIGHTS", "1", 1);
    xb::declare_private("kod_zestawu", xb::Value(7));  // no such set: starts on the first one
    xb::Value r = run(3, "{Enter}");
    EXPECT_TRUE(r.is_logical() && r.logical());
    EXPECT_EQ(xb::get_var("kod_zestawu").as_int(), 1);
    xb::WorkArea* z = xb::find_area("zestawy");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->filter_text(), "poziom_up <= QYRUPRAWN()");
    EXPECT_EQ(z->order_index(), 1);
    EXPECT_EQ(z->get("kod_zs").as_int(), 1);
    std::vector<int> seen;
    for (z->go_top(); !z->eof(); z->skip(1)) seen.push_back(int(z->get("kod_zs").as_int()));
    EXPECT_EQ(seen, std::vector<int>{1});  // the level-2 set stays hidden
    z->go_top();
    // Esc leaves the code as it was.
    xb::set_var("kod_zestawu", xb::Value(5));
    r = run(3, "{Esc}");
    EXPECT_TRUE(r.is_logical() && !r.logical());
    EXPECT_EQ(xb::get_var("kod_zestawu").as_int(), 5);
    xb::call("_CLOSE_SET", {xb::Value("BAZY_KD")});
}

TEST_F(Zestawy, HeaderEditorAtTheCursorWritesTheNameOrTheLevel) {
    ASSERT_TRUE(xb::call("_OPEN", {xb::Value("BAZY_KD | DANE_KD | ZESTAWY | ZEST_DK"), xb::Value("SSSS")}).as_logical(false));
    xb::WorkArea& z = *xb::find_area("zestawy");
    z.set_order(2);
    ASSERT_TRUE(z.seek(xb::Value(1)));
    auto edit = [&](int what, const char* keys) {
        vc.keys(keys);
        xb::con::set_pos(12, 10);
        try {
            xb::call("MODYFIKACJA", {xb::Value(what)});
            return true;
        } catch (const xb::con::KeysExhausted&) {
            return false;
        }
    };
    const std::string set1 = "1|" + std::string(kSet1) + "|1", set2 = "2|" + std::string(kSet2) + "|2";
    // Esc writes nothing.
    EXPECT_TRUE(edit(1, "{Ctrl+Y}Inna nazwa{Esc}"));
    EXPECT_EQ(sets(), (std::vector<std::string>{set1, set2}));
    // Another set's name is refused, the user stays in the entry (at the cursor's place).
    EXPECT_FALSE(edit(1, (std::string("{Ctrl+Y}") + data(kSet2) + "{Enter}").c_str()));
    EXPECT_TRUE(on_screen(data("Zestaw o podanej nazwie już istnieje !")));
    EXPECT_EQ(sets(), (std::vector<std::string>{set1, set2}));
    vc.clear_keys();
    // A new name, then the level; the level takes 0 to 2 only.
    EXPECT_TRUE(edit(1, "{Ctrl+Y}Nowa nazwa{Enter}"));
    EXPECT_EQ(row(12).substr(10, 10), "Nowa nazwa");
    EXPECT_EQ(sets(), (std::vector<std::string>{"1|Nowa nazwa|1", set2}));
    // (one digit fills the field: the entry ends with it)
    EXPECT_FALSE(edit(2, "3"));
    vc.clear_keys();
    EXPECT_EQ(sets()[0], "1|Nowa nazwa|1");
    EXPECT_TRUE(edit(2, "2"));
    EXPECT_EQ(sets(), (std::vector<std::string>{"1|Nowa nazwa|2", set2}));
    // Its own name stays its own.
    EXPECT_TRUE(edit(1, "{Enter}"));
    EXPECT_EQ(vc.pending(), 0u);
    EXPECT_EQ(sets()[0], "1|Nowa nazwa|2");
    // Another station's lock on the set's record (record 1): nothing written, and told.
    {
        int fd = ::open((inst() + "ZESTAWY.DBF").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = xb::LOCK_BASE + 16 + 1;
        fl.l_len = 1;
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
        EXPECT_FALSE(edit(1, "{Ctrl+Y}Zablokowana{Enter}"));
        EXPECT_TRUE(on_screen(data("Rekord jest zablokowany przez innego użytkownika")));
        vc.clear_keys();
        ::close(fd);
    }
    EXPECT_EQ(sets()[0], "1|Nowa nazwa|2");
    xb::call("_CLOSE_SET", {xb::Value("BAZY_KD")});
}

TEST_F(Zestawy, ColourBlockDecidesOnceWhereTheSetItemTableStands) {
    ASSERT_TRUE(xb::call("_OPEN", {xb::Value("BAZY_KD | DANE_KD | ZESTAWY | ZEST_DK"), xb::Value("SSSS")}).as_logical(false));
    xb::WorkArea& zd = *xb::find_area("zest_dk");
    auto pair = [](const xb::Value& block) { return xb::canonical(xb::eval_block(block)); };
    zd.go_top();
    xb::Value on_item = xb::call("BDAJKKK");
    ASSERT_TRUE(on_item.is_block());
    EXPECT_EQ(pair(on_item), "A:{N:3, N:4}");
    zd.go_bottom();
    zd.skip(1);
    ASSERT_TRUE(zd.eof());
    EXPECT_EQ(pair(on_item), "A:{N:3, N:4}");  // decided when it was made
    xb::Value at_end = xb::call("BDAJKKK");
    EXPECT_EQ(pair(at_end), "A:{N:1, N:2}");
    zd.go_top();
    EXPECT_EQ(pair(at_end), "A:{N:1, N:2}");
    xb::call("_CLOSE_SET", {xb::Value("BAZY_KD")});
    EXPECT_EQ(pair(xb::call("BDAJKKK")), "A:{N:1, N:2}");  // no table: not in the set
}

TEST_F(Zestawy, ItemScreenRemovesAndMovesItems) {
    // Set 1 (second by name): remove its second item, then move the last item to position 1.
    run(1, "{Down}{Enter}{Down}{Del}{Esc}{Esc}");
    ASSERT_FALSE(stopped_) << vc.text();
    EXPECT_EQ(items(1), (std::vector<std::string>{"1:G01", "2:G03", "3:G04"}));
    run(1, "{Down}{Enter}{Ctrl+PgDn}{Enter}{Ctrl+Y}1{Enter}{Esc}{Esc}");
    EXPECT_EQ(items(1), (std::vector<std::string>{"1:G04", "2:G01", "3:G03"}));
    run(1, "{Down}{Enter}{Enter}{Ctrl+Y}3{Enter}{Esc}{Esc}");
    EXPECT_EQ(items(1), (std::vector<std::string>{"1:G01", "2:G03", "3:G04"}));
    // The item's own position, or 0 (refused; Esc leaves the entry), change nothing.
    run(1, "{Down}{Enter}{Enter}{Enter}{Enter}{Ctrl+Y}0{Enter}{Esc}{Esc}{Esc}");
    EXPECT_FALSE(stopped_) << vc.text();
    EXPECT_EQ(items(1), (std::vector<std::string>{"1:G01", "2:G03", "3:G04"}));
}

TEST_F(Zestawy, ChooserTogglesItemsAndAnEmptiedSetCanBeDeleted) {
    // Ins opens the chooser on set 1; Enter on the first item by name takes it out or adds it.
    run(1, "{Down}{Enter}{Ins}");
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen(data("Wskaż dane do zestawu")));
    // G01..G12 by name: "Data rozwiązania..." (G09) first; it is not in set 1: appended as 5.
    run(1, "{Down}{Enter}{Ins}{Enter}{Esc}{Esc}{Esc}");
    EXPECT_EQ(items(1), (std::vector<std::string>{"1:G01", "2:G02", "3:G03", "4:G04", "5:G09"}));
    run(1, "{Down}{Enter}{Ins}{Enter}{Esc}{Esc}{Esc}");
    EXPECT_EQ(items(1).size(), 4u);
    // Removing every item of set 2 with Del: the question comes with the last one; yes deletes
    // the set.
    std::string keys = "{Enter}";
    for (int i = 0; i < 7; ++i) keys += "{Del}";
    keys += "{Del}{Enter}{Esc}";
    run(1, keys.c_str());
    ASSERT_FALSE(stopped_) << vc.text();
    EXPECT_EQ(sets().size(), 1u);
    EXPECT_TRUE(items(2).empty());
}

// A removal and a move stopped at each of their writes in turn (the process killed just before
// its k-th write to a table or index file): the item screen opens the set numbered 1..n in the
// order the items stand in, the next item added takes n + 1, and the temporary file of a pack
// that was stopped is gone once the sets are opened again.
TEST_F(Zestawy, ARemovalOrAMoveStoppedAtAnyWriteOpensNumberedInOrder) {
    namespace fs = std::filesystem;
    const KeptFiles sets_files(inst(), {"ZESTAWY.", "ZEST_DK."});
    auto pack_leftovers = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(inst()))
            n += xb::OwnedTempFile::is_temp_name(e.path().filename().string(), "ZEST_DK.DBF");
        return n;
    };
    // Set 2 (first by name) holds G05..G12 at 1..8; "Oddział NFZ" is an item of set 1 only.
    const struct {
        const char* what;
        const char* keys;
    } cases[] = {
        {"Del on the first item", "{Enter}{Del}{Esc}{Esc}"},
        {"the last item moved to 2", "{Enter}{Ctrl+PgDn}{Enter}{Ctrl+Y}2{Enter}{Esc}{Esc}"},
    };
    for (const auto& c : cases) {
        int gaps = 0, parked = 0, leftovers = 0;
        long k = 1;
        for (;; ++k) {
            SCOPED_TRACE(std::string(c.what) + ", killed at write " + std::to_string(k));
            sets_files.restore();
            pid_t pid = xbtest::spawn([&] {
                xb::exit_at_write(k);
                run(1, c.keys);
                return 0;
            });
            int rc = xbtest::join(pid);
            if (rc == 0) break;  // the whole operation wrote less than k times
            ASSERT_EQ(rc, 77);
            leftovers += pack_leftovers() > 0;
            // The set's items as the stop left them, in their order (by position, equal
            // positions by record).
            std::vector<std::pair<int, std::string>> left;
            for (const auto& r : plain(rows_of("ZEST_DK.DBF", {"kod_zs", "np", "kod_dk"})))
                if (r[0] != '*' && r.rfind("2|", 0) == 0)
                    left.emplace_back(std::stoi(r.substr(2)), r.substr(r.rfind('|') + 1));
            std::stable_sort(left.begin(), left.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<std::string> expected;
            bool whole = true;
            for (size_t i = 0; i < left.size(); ++i) {
                whole = whole && left[i].first == int(i + 1);
                parked += left[i].first == 0;
                expected.push_back(std::to_string(i + 1) + ":" + left[i].second);
            }
            gaps += !whole;
            run(1, "{Enter}{Esc}{Esc}");
            ASSERT_FALSE(stopped_) << vc.text();
            EXPECT_EQ(items(2), expected);
            EXPECT_EQ(pack_leftovers(), 0);
            run(1, "{Enter}{Ins}Oddzia{Enter}{Esc}{Esc}{Esc}");
            ASSERT_FALSE(stopped_) << vc.text();
            expected.push_back(std::to_string(left.size() + 1) + ":G04");
            EXPECT_EQ(items(2), expected);
            if (HasFailure()) return;
        }
        SCOPED_TRACE(c.what);
        EXPECT_GT(k, 5) << "the operation wrote too little to stop it anywhere";
        EXPECT_GT(gaps, 0);  // stopped between the removal (or the parking) and the renumbering
        EXPECT_GT(leftovers, 0);  // stopped within the pack
        if (std::string(c.what).find("moved") != std::string::npos) {
            EXPECT_GT(parked, 0);  // stopped with the moved item parked at 0
        }
    }
}

// A move stopped at each of its writes in turn, on a set whose record order differs from its
// positions (G12, its last record, moved to 2 before): once the set is opened again, the items
// the clerk did not move stand in their order, and the moved one where it was, where it went,
// or first (parked).
TEST_F(Zestawy, AMoveStoppedAtAnyWriteKeepsTheOrderOfTheOtherItems) {
    run(1, "{Enter}{Ctrl+PgDn}{Enter}{Ctrl+Y}2{Enter}{Esc}{Esc}");
    ASSERT_FALSE(stopped_) << vc.text();
    const std::vector<std::string> before = {"G05", "G12", "G06", "G07",
                                             "G08", "G09", "G10", "G11"};
    auto numbered = [](const std::vector<std::string>& codes) {
        std::vector<std::string> out;
        for (size_t i = 0; i < codes.size(); ++i)
            out.push_back(std::to_string(i + 1) + ":" + codes[i]);
        return out;
    };
    ASSERT_EQ(items(2), numbered(before));
    const KeptFiles sets_files(inst(), {"ZESTAWY.", "ZEST_DK."});
    const struct {
        const char* keys;
        int from, to;  // positions
    } cases[] = {
        {"{Enter}{Enter}{Ctrl+Y}8{Enter}{Esc}{Esc}", 1, 8},
        {"{Enter}{Ctrl+PgDn}{Enter}{Ctrl+Y}1{Enter}{Esc}{Esc}", 8, 1},
        {"{Enter}{Down}{Enter}{Ctrl+Y}6{Enter}{Esc}{Esc}", 2, 6},
        {"{Enter}{Down}{Down}{Down}{Down}{Down}{Enter}{Ctrl+Y}2{Enter}{Esc}{Esc}", 6, 2},
    };
    for (const auto& c : cases) {
        const std::string moved = before[size_t(c.from - 1)];
        std::vector<std::string> others = before, after, parked;
        others.erase(others.begin() + (c.from - 1));
        after = others;
        after.insert(after.begin() + (c.to - 1), moved);
        parked = others;
        parked.insert(parked.begin(), moved);
        bool stopped_parked = false;
        long k = 1;
        for (;; ++k) {
            SCOPED_TRACE(std::string(c.keys) + ", killed at write " + std::to_string(k));
            sets_files.restore();
            pid_t pid = xbtest::spawn([&] {
                xb::exit_at_write(k);
                run(1, c.keys);
                return 0;
            });
            const int rc = xbtest::join(pid);
            run(1, "{Enter}{Esc}{Esc}");
            ASSERT_FALSE(stopped_) << vc.text();
            const std::vector<std::string> now = items(2);
            if (rc == 0) {  // the whole move wrote less than k times
                EXPECT_EQ(now, numbered(after));
                break;
            }
            ASSERT_EQ(rc, 77);
            stopped_parked = stopped_parked || now == numbered(parked);
            EXPECT_TRUE(now == numbered(before) || now == numbered(after) ||
                        now == numbered(parked))
                << ::testing::PrintToString(now);
            if (HasFailure()) return;
        }
        EXPECT_GT(k, 4) << "the move wrote too little to stop it anywhere";
        EXPECT_TRUE(stopped_parked);
    }
    sets_files.restore();
}

}  // namespace
