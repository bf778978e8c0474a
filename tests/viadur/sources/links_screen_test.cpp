// The link editors on the virtual console over the demo installation: the form-field link
// editor (KOJARZ) with its personnel, dictionary and payroll pickers, the special links
// (LACZ_DOKI), and the payroll-component link editor (WSKAZ_PLAC) with the copy of another
// branch's links.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "processes.h"
#include "run_report.h"
#include "scoped_function.h"
#include "screens_fixture.h"
#include "sources/dane_ub_rna.h"
#include "sources/kopia_pol.h"
#include "xb/cdx.h"
#include "xb/expr.h"
#include "xb/stdfn.h"
#include "xzovant/months.h"
#include "xzovant/xzovant.h"

namespace {

using scrtest::ScreenTest;

class Links : public ScreenTest {
protected:
    // Runs a registered function with a key script; true when it ended by itself before the
    // script ran out.
    bool run(const char* fn, const char* keys, std::initializer_list<xb::Value> args = {}) {
        vc.keys(keys);
        try {
            xb::call(fn, args);
        } catch (const xb::con::KeysExhausted&) {
            xb::close_all_areas();
            return false;
        }
        return true;
    }
    // The link fields of a KEDUDANE row: kod_danej|kod_sl|n_bazy|n_pola|slownik.
    std::string link_of(const std::string& id) {
        for (const auto& r : rows_of("KEDUDANE.DBF", {"id_pola", "kod_danej", "kod_sl", "n_bazy", "n_pola", "slownik"}))
            if (r.rfind(id + "|", 0) == 0) return r.substr(id.size() + 1);
        return "?";
    }
    // DAJ of a field for employee 1, as a declaration run positions the tables.
    std::string daj(const std::string& expr) {
        xb::AreaGuard guard;
        EXPECT_TRUE(xb::call("_OPEN_SET", {xb::Value("KEDUDANE | MAIN | MAIN_2 | SLOWNIK | ARCHIW"), xb::Value("SSSSS")})
                        .as_logical(false));
        for (const char* a : {"main", "main_2"}) xb::find_area(a)->seek(xb::Value("    1"));
        std::string out = xb::canonical(xb::eval_text(expr));
        xb::call("_CLOSE_SET", {xb::Value("KEDUDANE")});
        return out;
    }
    std::vector<std::string> keduplac() {
        return rows_of("KEDUPLAC.DBF", {"przeds", "zaklad", "kod_pl", "kod_okr", "kod_kedu", "czy_kor", "rodz_kod"});
    }
    // The RNA components of employee 1 for the current branch in May 2026 (of both kinds of code,
    // each of them read by itself), as a declaration run gets them.
    std::vector<std::string> rna(std::initializer_list<int> kinds = {1, 2}) {
        std::vector<std::string> out;
        with_rna_tables([&](const auto& read) {
            for (int kind : kinds)
                for (auto& c : read(kind)) out.push_back(std::move(c));
        });
        return out;
    }
    // Runs f(read) with the tables of a declaration run open on employee 1, where read(kind)
    // gives the RNA components of that kind of code.
    template <class F>
    void with_rna_tables(F&& f) {
        xb::Frame frame;
        EXPECT_TRUE(suite::open_set("MAIN | NIEOBEC | SLOWNIK | KODY_NO | CZAS_P | KEDUDANE | ARCHIW | KEDUPLAC | "
                                    "KEDU_OKR | PRZEDS | ZAKLAD | KEDUZAKL",
                                    "SSSSSSSSSSSS"));
        const int month = suite::month_value(2026, 5);
        xb::declare_private("kedu_mies", xb::Value(month));
        xb::declare_private("kedu_m_arch", xb::Value(month));
        xb::declare_private("RNA_LISTA", xb::Value(0));
        xb::declare_private("_suma_sklad", xb::Value(0));
        EXPECT_TRUE(xb::find_area("main")->seek(xb::Value("    1")));
        xb::select_area("main");
        auto read = [](int kind) {
            std::vector<std::string> out;
            xb::set_var("RNA_LISTA", xb::Value(0));
            for (std::string k; !(k = xb::call("RNA_KOD", {xb::Value(kind)}).as_text()).empty();)
                out.push_back(k + " " + xb::dtos(xb::call("RNA_OKR_OD").jd()) + "-" +
                              xb::dtos(xb::call("RNA_OKR_DO").jd()) + " " +
                              xb::str_number(xb::call("RNA_KWOTA"), 12, 2));
            return out;
        };
        f(read);
        xb::call("WYWAL_SKL");
        suite::close_set("MAIN");
    }
    // A branch's live links, sorted.
    std::vector<std::string> links_of(const std::string& branch) {
        std::vector<std::string> out;
        for (const auto& r : keduplac())
            if (r.rfind("    1|" + branch + "|", 0) == 0) out.push_back(r);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string journal() const { return inst() + "KEDUPLAC.KOP"; }
    // The live links of a branch of company 1 as a copy takes them.
    std::vector<viadur::LinkFields> sources_of(const std::string& branch) {
        std::vector<viadur::LinkFields> out;
        with_table("KEDUPLAC.DBF", [&](xb::WorkArea& w) {
            w.set_order(0);
            for (w.go_top(); !w.eof(); w.skip(1))
                if (!w.deleted() && w.get("przeds").as_text() == "    1" &&
                    w.get("zaklad").as_text() == branch)
                    out.push_back({w.get("kod_pl"), w.get("kod_okr"), w.get("kod_kedu"),
                                   w.get("czy_kor"), w.get("rodz_kod")});
        });
        return out;
    }
    // The links of company 1's branch replaced by copies of `source`, as F8 replaces them.
    bool copy_links(const std::string& branch, const std::vector<viadur::LinkFields>& source) {
        EXPECT_TRUE(suite::open_set("KEDUPLAC", "S"));
        xb::WorkArea& k = *xb::find_area("keduplac");
        xb::select_area(k.number());
        k.set_order(1);
        const bool ok = viadur::replace_links(k, "    1", branch, source);
        suite::close_set("KEDUPLAC");
        return ok;
    }
    // The files beside the link table that no step leaves behind: its copy journal and the
    // temporary files of the journal's plan.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(inst()))
            if (e.path().filename().string().rfind("KEDUPLAC.KOP", 0) == 0)
                out.push_back(e.path().filename().string());
        return out;
    }
    static size_t live(const std::vector<std::string>& rows, const std::string& branch) {
        size_t n = 0;
        for (const auto& r : rows)
            if (r.rfind("    1|  " + branch + "|", 0) == 0) ++n;
        return n;
    }
};

TEST_F(Links, FieldsAreLinkedRelinkedAndUnlinkedAndDajReadsTheLink) {
    // A personnel item of a table with one row per employee.
    EXPECT_TRUE(run("KOJARZ", "Drugie{Enter}{Enter}{F10}Drugie{Enter}{Esc}"));
    EXPECT_EQ(link_of("11-001"), "K03||MAIN_2|imie2|");
    EXPECT_EQ(daj("DAJ('11-001') == MAIN_2->IMIE2"), "L:.T.");

    // A dictionary-coded personnel item takes the column kind chosen ("Nazwa sl`owa").
    EXPECT_TRUE(run("KOJARZ", "Dzia{Enter}{Enter}{F10}Dzia{Enter}{Down}{Down}{Enter}{Esc}"));
    EXPECT_EQ(link_of("11-002"), "K04|D|MAIN|sl_dzial|SN");
    EXPECT_EQ(daj("TRIM(DAJ('11-002'))"), "C:\"Administracja\"");  // employee 1's department "D01"

    // Re-linked to the dictionary of an employee-record field: the personnel code goes; Esc in
    // the kind menu leaves the kind empty.
    EXPECT_TRUE(run("KOJARZ", "Dzia{Enter}{Down}{Enter}{Enter}{Esc}{Esc}"));
    EXPECT_EQ(link_of("11-002"), "|D|MAIN|SL_DZIAL|");

    // A payroll item: the first one of the payroll library's list, by code.
    EXPECT_TRUE(run("KOJARZ", "Wynagrodzenie zas{Enter}{Enter}{Esc}"));
    std::string first;
    with_table("FIRMA01/DANEPLAC.DBF", [&](xb::WorkArea& w) {
        w.set_order(2);
        w.go_top();
        first = w.get("kod").as_text();
    });
    EXPECT_EQ(link_of("11-003"), first + "||||");
    EXPECT_EQ(daj("VALTYPE(DAJ('11-003'))"), "C:\"N\"");  // the archived payroll datum

    // Del unlinks after the question; Esc at the question keeps the link.
    EXPECT_TRUE(run("KOJARZ", "Drugie{Del}{Esc}{Esc}"));
    EXPECT_EQ(link_of("11-001"), "K03||MAIN_2|imie2|");
    EXPECT_TRUE(run("KOJARZ", "Drugie{Del}{Enter}{Esc}"));
    EXPECT_EQ(link_of("11-001"), "||||");
    EXPECT_EQ(daj("DAJ('11-001')"), "C:\"\"");

    // The rows are not left locked by the editor.
    OtherUser other(inst() + "KEDUDANE.DBF", [](xb::WorkArea& w) {
        w.set_order(0);
        for (w.go_top(); !w.eof() && w.get("id_pola").as_text() != "11-002"; w.skip(1)) {
        }
    });
}

TEST_F(Links, DocumentLinksRefuseTablesWithSeveralRowsPerEmployee) {
    // Kind 1 on a family member's surname (several rows per employee): nothing is stored.
    EXPECT_TRUE(run("LACZ_DOKI", "{Enter}Nazwisko{Enter}{Esc}", {1}));
    EXPECT_EQ(xb::get_var("kdu_dok1").as_text(), std::string(10, ' '));
    EXPECT_EQ(xb::get_var("kdu_kod1").as_text(), "   ");
    // On the identity card's field of MAIN_2 it is stored and saved.
    EXPECT_TRUE(run("LACZ_DOKI", "{Enter}Seria i numer d{Enter}{Esc}", {1}));
    EXPECT_EQ(xb::alltrim(xb::get_var("kdu_dok1").as_text()), "dowod");
    EXPECT_EQ(xb::get_var("kdu_kod1").as_text(), "K01");
    // Another person's passport (kind 2, czyj_dok 2) goes to kdu_dok4.
    EXPECT_TRUE(run("LACZ_DOKI", "{Down}{Enter}Seria i numer p{Enter}{Esc}", {2}));
    EXPECT_EQ(xb::alltrim(xb::get_var("kdu_dok4").as_text()), "paszport");
    std::map<std::string, std::string> saved;
    for (const auto& e : xb::read_memory_file(store())) saved[e.name] = e.value.as_text();
    EXPECT_EQ(xb::alltrim(saved["KDU_DOK1"]), "dowod");
    EXPECT_EQ(saved["KDU_KOD4"], "K02");
}

TEST_F(Links, DelOnTheIdentityCardRowEmptiesItsParameterAndKeepsOtherSavedValues) {
    xb::set_var("kdu_dok1", xb::Value("dowod     "));
    xb::set_var("kdu_dok2", xb::Value("paszport  "));
    // What another running copy saved meanwhile.
    xb::write_memory_file(store(), {{"KDU_DOK1", xb::Value("dowod     ")}, {"KDU_FILE", xb::Value("inny.kdu")}});
    EXPECT_TRUE(run("KOJARZ", "Seria i numer dowodu{Del}{Enter}{Esc}"));
    EXPECT_EQ(xb::get_var("kdu_dok1").as_text(), std::string(10, ' '));
    EXPECT_EQ(xb::get_var("kdu_dok2").as_text(), "paszport  ");
    std::map<std::string, std::string> saved;
    for (const auto& e : xb::read_memory_file(store())) saved[e.name] = e.value.as_text();
    EXPECT_EQ(saved["KDU_DOK1"], std::string(10, ' '));
    EXPECT_EQ(saved["KDU_FILE"], "inny.kdu");
    EXPECT_EQ(saved.count("KDU_DOK2"), 0u);
}

TEST_F(Links, InsertWithoutAnItemOrWithALinkedItemLeavesNoRow) {
    auto before = keduplac();
    // Esc in the payroll-item picker.
    EXPECT_TRUE(run("WSKAZ_PLAC", "{Ins}{Esc}{Esc}"));
    EXPECT_EQ(live(keduplac(), "1"), live(before, "1"));
    // A1 is linked in branch 1 already: the message (left with Enter), and no new row.
    EXPECT_TRUE(run("WSKAZ_PLAC", "{Ins}A{Enter}{Enter}{Esc}"));
    EXPECT_EQ(live(keduplac(), "1"), live(before, "1"));
}

// The copy of another branch's links stopped at each of its writes in turn (the process killed
// just before its k-th write to a table or index file): after the next opening of the editor,
// or of the RNA components, the target branch holds its old links or all the copies, never
// both, and the RNA components of a demo employee are those of the old links or of the new ones.
TEST_F(Links, ACopyStoppedAtAnyWriteLeavesTheOldLinksOrAllTheCopies) {
    namespace fs = std::filesystem;
    const KeptFiles link_files(inst(), {"KEDUPLAC."});
    // The branch list of company 1 holds branch 1, then branch 2.
    const struct {
        const char* what;
        const char* target;
        const char* keys;
        size_t old_links, new_links;
    } cases[] = {
        {"branch 2's link into branch 1", "  1", "{F8}{Enter}{Enter}{Down}{Enter}{Esc}", 7, 1},
        {"branch 1's links into branch 2", "  2", "{F8}{Enter}{Enter}{Enter}{Esc}", 1, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        link_files.restore();
        xb::set_var("p_zkld", xb::Value(c.target));
        const auto old_links = links_of(c.target);
        const auto old_rna = rna();
        ASSERT_EQ(old_links.size(), c.old_links);
        ASSERT_TRUE(run("WSKAZ_PLAC", c.keys)) << vc.text();
        const auto new_links = links_of(c.target);
        const auto new_rna = rna();
        ASSERT_EQ(new_links.size(), c.new_links);
        ASSERT_NE(new_rna, old_rna);
        int mixed = 0, copied = 0;
        long k = 1;
        for (;; ++k) {
            SCOPED_TRACE("killed at write " + std::to_string(k));
            link_files.restore();
            pid_t pid = xbtest::spawn([&] {
                xb::exit_at_write(k);
                run("WSKAZ_PLAC", c.keys);
                return 0;
            });
            int rc = xbtest::join(pid);
            if (rc == 0) break;  // the whole copy wrote less than k times
            ASSERT_EQ(rc, 77);
            const auto left = links_of(c.target);
            mixed += left != old_links && left != new_links;
            // The next opening settles the copy: by turns the editor's and the RNA components'.
            std::vector<std::string> components;
            if (k % 2) {
                components = rna();
            } else {
                EXPECT_TRUE(run("WSKAZ_PLAC", "{Esc}"));
            }
            EXPECT_FALSE(fs::exists(journal()));
            const auto links = links_of(c.target);
            EXPECT_TRUE(links == old_links || links == new_links) << ::testing::PrintToString(links);
            copied += links == new_links;
            if (k % 2 == 0) components = rna();
            EXPECT_EQ(components, links == new_links ? new_rna : old_rna);
            if (HasFailure()) return;
        }
        EXPECT_GT(k, 10) << "the copy wrote too little to stop it anywhere";
        EXPECT_GT(mixed, 0);       // stops that left both the old links and copies until the settling
        EXPECT_GT(copied, 0);      // stops after the copies were all in: finished
        EXPECT_LT(copied, k - 1);  // and before: undone
    }
}

// A copy left half-way is settled only under the link table's file lock: while another station
// holds a link, the editor tells it and does not open, and the RNA components of the employee
// are not given (told); once the link is let go, the next opening settles it.
TEST_F(Links, ACopyLeftHalfWayWaitsForTheLinkTablesFileLock) {
    namespace fs = std::filesystem;
    const auto old_links = links_of("  1");
    const auto old_rna = rna();
    pid_t pid = xbtest::spawn([&] {
        xb::exit_at_write(3);  // the copy's first link is appended, the old links are all there
        run("WSKAZ_PLAC", "{F8}{Enter}{Enter}{Down}{Enter}{Esc}");
        return 0;
    });
    ASSERT_EQ(xbtest::join(pid), 77);
    ASSERT_TRUE(fs::exists(journal()));
    const auto left = links_of("  1");
    ASSERT_EQ(left.size(), old_links.size() + 1);
    {  // (the script that runs out closes every table, the other user's too)
        OtherUser other(inst() + "KEDUPLAC.DBF", [](xb::WorkArea& w) { w.go_top(); });
        // The library's own message of the lock, then the copy's.
        EXPECT_FALSE(run("WSKAZ_PLAC", "{Enter}"));
        EXPECT_TRUE(on_screen("kopiuje teraz inne stanowisko")) << vc.text();
        EXPECT_FALSE(on_screen(data("Połączenie danych płacowych")));
    }
    {
        OtherUser other(inst() + "KEDUPLAC.DBF", [](xb::WorkArea& w) { w.go_top(); });
        vc.keys("{Enter}");
        EXPECT_TRUE(rna().empty());
        EXPECT_EQ(vc.pending(), 0u);  // the message was shown
        // and the run report tells it (the report of this process, in the current folder).
        const auto report = viadurtest::run_report_lines();
        viadurtest::new_run_report();
        fs::remove(xb::call("NAZWA_PROCESU").text() + ".rap");
        ASSERT_EQ(report.size(), 1u);
        EXPECT_NE(report[0].find("kopiuje teraz inne stanowisko"), std::string::npos) << report[0];
        EXPECT_TRUE(fs::exists(journal()));
        EXPECT_EQ(links_of("  1"), left);
    }
    EXPECT_EQ(rna(), old_rna);  // undone: the copies were not all in
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(links_of("  1"), old_links);
}

// What a copy's journal holds after its plan decides alone: a mark cut short (a power cut while
// it was written) is no mark, and the copy is undone; a plan damaged from outside refuses the
// links (the RNA components tell it, the editor does not open on "Nie") until the clerk at the
// editor sets it aside, confirmed, under a name of its own: the links stay as they are then.
TEST_F(Links, AJournalsMarkCutShortUndoesTheCopyAndADamagedOneIsSetAsideByTheClerk) {
    namespace fs = std::filesystem;
    const auto old_links = links_of("  1");
    pid_t pid = xbtest::spawn([&] {
        xb::exit_at_write(3);  // the copy's first link is appended, the old links are all there
        run("WSKAZ_PLAC", "{F8}{Enter}{Enter}{Down}{Enter}{Esc}");
        return 0;
    });
    ASSERT_EQ(xbtest::join(pid), 77);
    const auto left = links_of("  1");
    ASSERT_EQ(left.size(), old_links.size() + 1);
    {
        std::ofstream(journal(), std::ios::binary | std::ios::app) << "DOPIS";
    }
    EXPECT_TRUE(run("WSKAZ_PLAC", "{Esc}")) << vc.text();
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(links_of("  1"), old_links);

    {
        std::ofstream(journal(), std::ios::binary) << "kopia-pol 1\nZ\tXYZ\n";
    }
    vc.keys("{Enter}");
    EXPECT_TRUE(rna().empty());
    EXPECT_EQ(vc.pending(), 0u);  // the message was shown
    const auto report = viadurtest::run_report_lines();
    viadurtest::new_run_report();
    fs::remove(xb::call("NAZWA_PROCESU").text() + ".rap");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_NE(report[0].find("Nie mox`na odczytac` dziennika kopiowania pozycji"), std::string::npos) << report[0];
    // "Nie" (the default) keeps it: the editor does not open.
    EXPECT_TRUE(run("WSKAZ_PLAC", "{Enter}{Enter}"));
    EXPECT_TRUE(fs::exists(journal()));
    EXPECT_FALSE(on_screen(data("Połączenie danych płacowych")));
    // "Tak": kept as KEDUPLAC-1.KOP, and the editor opens on the links as they are.
    EXPECT_TRUE(run("WSKAZ_PLAC", "{Enter}{Left}{Enter}{Esc}")) << vc.text();
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_TRUE(fs::exists(inst() + "KEDUPLAC-1.KOP"));
    EXPECT_EQ(links_of("  1"), old_links);
    EXPECT_FALSE(rna().empty());
}

// Messages of the copy and of the settling, taken without a key (the processes of these tests
// read no keys).
int g_messages = 0;
std::vector<std::string> g_told;
xb::Value counted_kom3(xb::Args& a) {
    ++g_messages;
    g_told.push_back(a[0].is_text() ? a[0].text() : std::string());
    return {};
}

// One process copies links into branch 1 again and again (branch 2's links and the branch's own
// by turns) while this one reads the RNA components of employee 1 in a loop: every reading (the
// components of one kind of code) gives those of the old links or of the new ones, never of
// both, and nothing is left beside the link table.
TEST_F(Links, RnaComponentsReadDuringRepeatedCopiesAreThoseOfOneState) {
    xbtest::ScopedFunction kom3("KOM3", counted_kom3);
    const auto old_links = sources_of("  1"), new_links = sources_of("  2");
    const auto old_rna = rna({1});
    ASSERT_TRUE(copy_links("  1", new_links));
    const auto new_rna = rna({1});
    ASSERT_TRUE(copy_links("  1", old_links));
    ASSERT_EQ(rna({1}), old_rna);
    ASSERT_NE(new_rna, old_rna);
    const pid_t pid = xbtest::spawn([&] {
        for (int i = 0; i < 200; ++i)
            if (!copy_links("  1", i % 2 ? old_links : new_links)) return 1;
        return 0;
    });
    int readings = 0, st = 0;
    with_rna_tables([&](const auto& read) {  // as a declaration run reads employee after employee
        while (::waitpid(pid, &st, WNOHANG) == 0) {
            const auto got = read(1);
            if (got.empty()) continue;  // told: the links kept changing
            ++readings;
            EXPECT_TRUE(got == old_rna || got == new_rna) << ::testing::PrintToString(got);
        }
    });
    // Readings that kept meeting a copy were told (in the run report of this process too).
    viadurtest::new_run_report();
    std::filesystem::remove(xb::call("NAZWA_PROCESU").text() + ".rap");
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_GT(readings, 0);
    EXPECT_EQ(rna({1}), old_rna);  // the last copy put the old links back
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Station A copies into branch 2 the links of branch 3 and those of branch 4 by turns, again and
// again, while station B (this process) copies branch 2 into branch 1 with F8 of its editor:
// after each of B's copies branch 1 holds the links of branch 3 or those of branch 4, one state
// of branch 2, never a mix of both nor a part of one.  A copy whose lock the other station kept
// is refused (told) and leaves branch 1 as it was.
TEST_F(Links, F8CopiesOneStateOfItsSourceWhileAnotherStationCopiesIntoIt) {
    namespace fs = std::filesystem;
    xbtest::ScopedFunction kom3("KOM3", counted_kom3);  // told without a key
    const auto one = sources_of("  1"), two = sources_of("  2");
    ASSERT_EQ(one.size(), 7u);
    ASSERT_TRUE(copy_links("  3", one));
    ASSERT_TRUE(copy_links("  4", {two[0], one[0], one[1]}));
    const auto three = sources_of("  3"), four = sources_of("  4");
    ASSERT_TRUE(copy_links("  2", three));
    // The states of branch 2 as branch 1 holds them after a copy.
    auto as_branch_1 = [](std::vector<std::string> rows) {
        for (auto& r : rows) r.replace(6, 3, "  1");  // "    1|  3|..."
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const auto state3 = as_branch_1(links_of("  3")), state4 = as_branch_1(links_of("  4"));
    ASSERT_NE(state3, state4);
    const std::string stop = inst() + "stop";
    const pid_t a = xbtest::spawn([&] {
        for (int i = 0; !fs::exists(stop); ++i) copy_links("  2", i % 2 ? three : four);
        return 0;
    });
    int copies = 0, saw3 = 0, saw4 = 0;
    for (int i = 0; i < 120; ++i) {
        SCOPED_TRACE("copy " + std::to_string(i));
        vc.clear_keys();
        const int told = g_messages;
        run("WSKAZ_PLAC", "{F8}{Enter}{Enter}{Down}{Enter}{Esc}");
        const auto links = links_of("  1");
        EXPECT_TRUE(links == state3 || links == state4) << ::testing::PrintToString(links);
        copies += g_messages == told;
        saw3 += links == state3;
        saw4 += links == state4;
        if (HasFailure()) break;
    }
    std::ofstream(stop) << "";
    EXPECT_EQ(xbtest::join(a), 0);
    fs::remove(stop);
    EXPECT_GT(copies, 0);
    EXPECT_GT(saw3, 0);  // both states of branch 2 were copied: A copied meanwhile
    EXPECT_GT(saw4, 0);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Another station's write made to fall between the two looks of a reader of the links at them
// (by the reader's test hook): the reading is made again, and the components are those of the
// links after the write.  A copy into the branch moves the table's record count; links changed
// in place move only its change counter.
TEST_F(Links, AWriteBetweenTheRnaReadersLooksIsReadAgain) {
    const KeptFiles link_files(inst(), {"KEDUPLAC."});
    const auto old_rna = rna({1});
    const struct {
        const char* what;
        std::function<void()> write;
    } cases[] = {
        {"a copy into the branch", [&] { EXPECT_TRUE(copy_links("  1", sources_of("  2"))); }},
        {"links changed in place",
         [&] {
             with_table("KEDUPLAC.DBF", [](xb::WorkArea& w) {
                 w.set_order(0);
                 for (w.go_top(); !w.eof(); w.skip(1))
                     if (w.get("zaklad").as_text() == "  1" && w.rlock())
                         w.put("kod_kedu", xb::Value("50"));
             });
         }},
    };
    struct NoHook {
        ~NoHook() { viadur::test_hooks().between_looks = nullptr; }
    } no_hook;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        link_files.restore();
        xbtest::Channel ch;
        const pid_t pid = xbtest::spawn([&] {
            ch.wait_parent();
            c.write();
            return 0;
        });
        int looks = 0;
        viadur::test_hooks().between_looks = [&] {
            if (looks++ == 0) {
                ch.tell_child();
                EXPECT_EQ(xbtest::join(pid), 0);
            }
        };
        const auto got = rna({1});
        viadur::test_hooks().between_looks = nullptr;
        EXPECT_EQ(looks, 2);  // read again
        const auto now = rna({1});
        EXPECT_NE(now, old_rna);
        EXPECT_EQ(got, now);
        if (HasFailure()) return;
    }
}

// A copy of another station that stops (leaving its journal) between the settling of an editor's
// change and the row the change holds: Ins after its append, Enter after its row lock (the
// stop made to fall there by the library's function).  The change is not made, the copy is
// undone and the clerk told; the branch keeps its old links.
struct StopBefore {
    xbtest::Channel* ch = nullptr;
    pid_t pid = 0;
    int rc = -1;
} g_before;
xb::NativeFn g_appe_blan = nullptr, g_rec_lock = nullptr;
void stop_the_copy() {
    if (!g_before.pid) return;
    g_before.ch->tell_child();
    g_before.rc = xbtest::join(g_before.pid);
    g_before.pid = 0;
}
xb::Value stop_then_appe_blan(xb::Args& a) {
    stop_the_copy();
    return g_appe_blan(a);
}
xb::Value stop_then_rec_lock(xb::Args& a) {
    stop_the_copy();
    return g_rec_lock(a);
}

TEST_F(Links, AChangeWhoseRowACopyStoppedBeforeIsNotMade) {
    namespace fs = std::filesystem;
    const KeptFiles link_files(inst(), {"KEDUPLAC."});
    const auto old_links = links_of("  1");
    const struct {
        const char* what;
        const char* keys;
    } cases[] = {
        {"Ins", "{Ins}{Esc}"},
        {"Enter on Korekta", "{Right*3}{Enter}{Esc}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        link_files.restore();
        vc.clear_keys();
        xbtest::Channel ch;
        g_before = {&ch, 0, -1};
        g_before.pid = xbtest::spawn([&] {
            ch.wait_parent();
            xb::exit_at_write(3);  // the copy's first link is appended, the old links are all there
            run("WSKAZ_PLAC", "{F8}{Enter}{Enter}{Down}{Enter}{Esc}");
            return 0;
        });
        g_messages = 0;
        g_told.clear();
        {
            xbtest::ScopedFunction kom3("KOM3", counted_kom3);
            g_appe_blan = xb::find_function("_APPE_BLAN");
            g_rec_lock = xb::find_function("_REC_LOCK");
            xbtest::ScopedFunction appe("_APPE_BLAN", stop_then_appe_blan);
            xbtest::ScopedFunction lock("_REC_LOCK", stop_then_rec_lock);
            EXPECT_TRUE(run("WSKAZ_PLAC", c.keys)) << vc.text();
        }
        stop_the_copy();
        EXPECT_EQ(g_before.rc, 77);
        ASSERT_EQ(g_told.size(), 1u);
        EXPECT_NE(g_told[0].find("wycofane"), std::string::npos) << g_told[0];
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_EQ(links_of("  1"), old_links);
        if (HasFailure()) return;
    }
}

// A copy of another station into the source branch that stopped after the editor opened (made
// to stop there by the question of F8): F8 settles it before it reads the source, and copies the
// source's old link alone (the copy is undone), not the old link beside the first copy.
xb::NativeFn g_decyzja = nullptr;
xb::Value stop_then_decyzja(xb::Args& a) {
    stop_the_copy();
    return g_decyzja(a);
}

TEST_F(Links, F8SettlesACopyIntoItsSourceThatStoppedBeforeIt) {
    namespace fs = std::filesystem;
    xbtest::ScopedFunction kom3("KOM3", counted_kom3);
    auto source = links_of("  2");
    ASSERT_EQ(source.size(), 1u);
    source[0].replace(6, 3, "  1");
    xbtest::Channel ch;
    g_before = {&ch, 0, -1};
    g_before.pid = xbtest::spawn([&] {
        ch.wait_parent();
        xb::set_var("p_zkld", xb::Value("  2"));
        xb::exit_at_write(3);  // the first of branch 1's links appended to branch 2
        run("WSKAZ_PLAC", "{F8}{Enter}{Enter}{Enter}{Esc}");
        return 0;
    });
    g_decyzja = xb::find_function("DECYZJA");
    {
        xbtest::ScopedFunction decyzja("DECYZJA", stop_then_decyzja);
        EXPECT_TRUE(run("WSKAZ_PLAC", "{F8}{Enter}{Enter}{Down}{Enter}{Esc}")) << vc.text();
    }
    stop_the_copy();
    EXPECT_EQ(g_before.rc, 77);
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(links_of("  1"), source);
    EXPECT_EQ(links_of("  2").size(), 1u);
}

// The RNA components that cannot be read (a copy's journal this program cannot read) in a
// declaration run: the message window once, and every employee concerned named in the run
// report, with the reason and that the run's files are not to be sent as they are.
TEST_F(Links, EveryEmployeeWhoseComponentsCannotBeReadIsNamedInTheRunReport) {
    namespace fs = std::filesystem;
    xbtest::ScopedFunction kom3("KOM3", counted_kom3);
    g_messages = 0;
    { std::ofstream(journal(), std::ios::binary) << "kopia-pol 1\nZ\tXYZ\n"; }
    std::vector<std::string> employees;
    with_rna_tables([&](const auto& read) {
        xb::WorkArea& m = *xb::find_area("main");
        for (m.go_top(); !m.eof(); m.skip(1)) {  // employee after employee, as a run goes
            EXPECT_TRUE(read(1).empty());
            EXPECT_TRUE(read(2).empty());
            employees.push_back("Prac.nr: " + xb::alltrim(m.get("nr_prac").as_text()) + " ");
        }
    });
    const auto report = viadurtest::run_report_lines();
    viadurtest::new_run_report();
    fs::remove(xb::call("NAZWA_PROCESU").text() + ".rap");
    fs::remove(journal());
    ASSERT_GT(employees.size(), 2u);
    EXPECT_EQ(g_messages, 1);
    ASSERT_EQ(report.size(), employees.size());
    for (size_t i = 0; i < report.size(); ++i) {
        EXPECT_EQ(report[i].rfind(employees[i], 0), 0u) << report[i];
        EXPECT_NE(report[i].find("Nie mox`na odczytac` dziennika kopiowania pozycji"),
                  std::string::npos)
            << report[i];
        EXPECT_NE(report[i].find("nie nadaja` sie` do wysl`ania"), std::string::npos) << report[i];
    }
}

// The stopped copy of the next test: started by the editor's first look at its rows.
struct StopInEditor {
    xbtest::Channel* ch = nullptr;
    pid_t pid = 0;
    int rc = -1;
    xb::NativeFn daj_kkedu = nullptr;
} g_stop;
xb::Value stop_then_daj_kkedu(xb::Args& a) {
    if (g_stop.pid) {
        g_stop.ch->tell_child();
        g_stop.rc = xbtest::join(g_stop.pid);
        g_stop.pid = 0;
    }
    return g_stop.daj_kkedu(a);
}

// Station B's editor is open on branch 2 when station A's copy of branch 1's links into it stops
// after its last append, before its mark: B sees the old link beside all the copies.  A change
// of a copy, or the deletion of the old link, settles the copy first and is not made (told):
// the branch ends with its old links, not with the old link and a changed copy, nor empty.
TEST_F(Links, AnEditorOpenBeforeACopyStoppedSettlesItBeforeAChange) {
    namespace fs = std::filesystem;
    // Branch 1's links are not corrected, so that "Tak" at Korekta changes a copy.
    with_table("KEDUPLAC.DBF", [](xb::WorkArea& w) {
        for (w.go_top(); !w.eof(); w.skip(1))
            if (w.get("zaklad").as_text() == "  1" && w.rlock()) w.put("czy_kor", xb::Value(false));
    });
    const KeptFiles link_files(inst(), {"KEDUPLAC."});
    xb::set_var("p_zkld", xb::Value("  2"));
    const auto old_links = links_of("  2");
    ASSERT_EQ(old_links.size(), 1u);
    const char* copy_keys = "{F8}{Enter}{Enter}{Enter}{Esc}";
    // The last write of the copy before its mark: the journal is still unmarked there.
    long last_unmarked = 0;
    for (long k = 1; k < 200; ++k) {
        link_files.restore();
        const pid_t pid = xbtest::spawn([&] {
            xb::exit_at_write(k);
            run("WSKAZ_PLAC", copy_keys);
            return 0;
        });
        if (xbtest::join(pid) != 77) break;
        if (!fs::exists(journal()) || file_bytes(journal()).find("DOPISANE") != std::string::npos)
            break;
        last_unmarked = k;
    }
    ASSERT_GT(last_unmarked, 0);
    // Where the old link stands among the copies in the editor's list (order 1 of the table).
    link_files.restore();
    const pid_t stopped = xbtest::spawn([&] {
        xb::exit_at_write(last_unmarked);
        run("WSKAZ_PLAC", copy_keys);
        return 0;
    });
    ASSERT_EQ(xbtest::join(stopped), 77);
    const size_t copies = sources_of("  1").size();
    std::vector<bool> is_old;  // the rows of branch 2 in the list's order
    with_table("KEDUPLAC.DBF", [&](xb::WorkArea& w) {
        const uint32_t before = w.reccount() - uint32_t(copies);
        for (w.seek(xb::Value("    1  2")); !w.eof() && w.get("zaklad").as_text() == "  2";
             w.skip(1))
            is_old.push_back(w.recno() <= before);
    });
    ASSERT_EQ(is_old.size(), 8u);
    const int old_at = int(std::find(is_old.begin(), is_old.end(), true) - is_old.begin());
    ASSERT_EQ(std::count(is_old.begin(), is_old.end(), true), 1);
    // The editor opens on the old link alone; from there, the row of a copy is the next one.
    const std::string to_copy = old_at + 1 < int(is_old.size()) ? "{Down}" : "{Up}";
    const struct {
        const char* what;
        std::string keys;  // from the old link: the row, the change, the message's key, Esc
    } cases[] = {
        {"Korekta of a copy changed", to_copy + "{Right*3}{Enter}{Enter}{Esc}"},
        {"the old link deleted", "{Del}{Enter}{Esc}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        link_files.restore();
        xbtest::Channel ch;
        g_stop.ch = &ch;
        g_stop.rc = -1;
        g_stop.pid = xbtest::spawn([&] {
            ch.wait_parent();
            xb::exit_at_write(last_unmarked);
            run("WSKAZ_PLAC", copy_keys);
            return 0;
        });
        g_stop.daj_kkedu = xb::find_function("DAJ_KKEDU");
        {
            // The editor's first look at its rows stops the copy.
            xbtest::ScopedFunction hook("DAJ_KKEDU", stop_then_daj_kkedu);
            EXPECT_TRUE(run("WSKAZ_PLAC", ("{Wait}" + c.keys).c_str())) << vc.text();
        }
        EXPECT_EQ(vc.pending(), 0u);
        EXPECT_EQ(g_stop.rc, 77);
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_TRUE(run("WSKAZ_PLAC", "{Esc}"));  // station C's opening
        EXPECT_EQ(links_of("  2"), old_links);
        if (HasFailure()) return;
    }
}

// A disk that fills up during a copy, at each size in turn (the process may not write past it):
// the copy is undone at once, by the copy itself, and the branch keeps its old links, unless the
// whole copy went in; its journal and temporary files are gone either way.
TEST_F(Links, ACopyThatRunsOutOfDiskLeavesTheOldLinks) {
    namespace fs = std::filesystem;
    xbtest::ScopedFunction kom3("KOM3", counted_kom3);
    // The link table is made the largest file the copy writes (rows of another company), so that
    // the disk fills up while the copies are appended.
    with_table("KEDUPLAC.DBF", [](xb::WorkArea& w) {
        ASSERT_TRUE(w.flock());
        for (int i = 0; i < 3000; ++i)
            w.append_blank({{"przeds", xb::Value("    9")}, {"zaklad", xb::Value("  9")}});
    });
    const std::string table = inst() + "KEDUPLAC.DBF";
    const auto table_size = fs::file_size(table);
    ASSERT_GT(table_size, fs::file_size(inst() + "KEDUPLAC.CDX"));
    const auto old_links = links_of("  2");
    const auto source = sources_of("  1");
    const KeptFiles link_files(inst(), {"KEDUPLAC."});
    bool whole = false;
    int cut_after_copies = 0;
    for (rlim_t limit = table_size; !whole && limit < table_size + 4096; limit += 8) {
        SCOPED_TRACE("file size limit " + std::to_string(limit));
        const pid_t pid = xbtest::spawn([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            EXPECT_TRUE(suite::open_set("KEDUPLAC", "S"));
            xb::WorkArea& k = *xb::find_area("keduplac");
            xb::select_area(k.number());
            k.set_order(1);
            const struct rlimit rl { limit, RLIM_INFINITY };
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 2;
            const bool ok = viadur::replace_links(k, "    1", "  2", source);
            const struct rlimit free_again { RLIM_INFINITY, RLIM_INFINITY };
            ::setrlimit(RLIMIT_FSIZE, &free_again);
            suite::close_set("KEDUPLAC");
            return ok ? 0 : g_messages > 0 ? 1 : 3;  // a copy that cannot be made is told
        });
        const int rc = xbtest::join(pid);
        ASSERT_TRUE(rc == 0 || rc == 1) << rc;
        whole = rc == 0;
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        const auto links = links_of("  2");
        if (whole) {
            EXPECT_EQ(links.size(), source.size());
        } else {
            EXPECT_EQ(links, old_links);
            cut_after_copies +=
                fs::file_size(table) > table_size;  // copies went in, and were undone
        }
        if (HasFailure()) return;
        link_files.restore();
    }
    EXPECT_TRUE(whole);
    EXPECT_GT(cut_after_copies, 0);
}

// The temporary file of a copy's plan that a stop left ("KEDUPLAC.KOP.<pid>.tmp" of a process
// that is gone) is removed by the settling: the editor's opening, and the RNA components'
// settling of a copy that stopped.
TEST_F(Links, TheSettlingRemovesAStoppedCopysTemporaryPlan) {
    namespace fs = std::filesystem;
    const pid_t gone = xbtest::spawn([] { return 0; });
    ASSERT_EQ(xbtest::join(gone), 0);
    const std::string plan = journal() + "." + std::to_string(gone) + ".tmp";
    const auto old_rna = rna();
    for (const bool editor : {true, false}) {
        SCOPED_TRACE(editor ? "the editor's opening" : "the RNA components");
        if (!editor) {  // a copy stopped with its first link appended
            const pid_t pid = xbtest::spawn([&] {
                xb::exit_at_write(3);
                run("WSKAZ_PLAC", "{F8}{Enter}{Enter}{Down}{Enter}{Esc}");
                return 0;
            });
            ASSERT_EQ(xbtest::join(pid), 77);
            ASSERT_TRUE(fs::exists(journal()));
        }
        std::ofstream(plan, std::ios::binary) << "kopia-pol 1\n";
        if (editor)
            EXPECT_TRUE(run("WSKAZ_PLAC", "{Esc}"));
        else
            EXPECT_EQ(rna(), old_rna);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

TEST_F(Links, CopyReplacesTheBranchLinksOrLeavesThemWhenAnotherUserHoldsOne) {
    xb::set_var("p_zkld", xb::Value("  2"));
    auto before = keduplac();
    ASSERT_EQ(live(before, "2"), 1u);
    {
        // Another user holds branch 2's link: the copy changes nothing.
        OtherUser other(inst() + "KEDUPLAC.DBF", [](xb::WorkArea& w) {
            w.set_order(0);
            for (w.go_top(); !w.eof() && w.get("zaklad").as_text() != "  2"; w.skip(1)) {
            }
        });
        EXPECT_FALSE(run("WSKAZ_PLAC", "{F8}{Enter}{Enter}{Enter}{Wait}"));
        EXPECT_EQ(keduplac(), before);
    }
    // The branch list holds the company's branches; the first is branch 1.
    EXPECT_TRUE(run("WSKAZ_PLAC", "{F8}{Enter}{Enter}{Enter}{Esc}"));
    auto after = keduplac();
    EXPECT_EQ(live(after, "2"), live(before, "1"));
    size_t kod2 = 0;
    for (const auto& r : after)
        if (r.rfind("    1|  2|", 0) == 0 && r.back() == '1') ++kod2;
    EXPECT_EQ(kod2, 2u);  // P1 and P2 are "umowa-kod2" in branch 1
    EXPECT_EQ(live(after, "1"), live(before, "1"));
}

}  // namespace

namespace {

TEST(LinkTexts, KindsTypesColumnKindsAndComponentCodes) {
    struct Case {
        const char* fn;
        const char* arg;
        const char* expected;  // UTF-8, the displayed form
    } cases[] = {
        {"O_RODZ", "KS", "Torva/słownik "}, {"O_RODZ", "PL", "Płace-nieokr. "}, {"O_RODZ", "KS ", "              "},
        {"O_TYP", "N", "Numeryczny"},       {"O_TYP", "X", "          "},       {"O_SL", "SS", "skrót   "},
        {"O_SL", "", "        "},           {"O_SL", "sk", "        "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xb::cp::to_utf8(xb::call(c.fn, {xb::Value(c.arg)}).as_text(), xb::cp::CodePage::Mazovia), c.expected)
            << c.fn << "(" << c.arg << ")";
    EXPECT_EQ(xb::call("DAJ_KKEDU", {xb::Value("  ")}).as_text(), "   - " + std::string(45, ' '));
    EXPECT_EQ(xb::call("DAJ_KKEDU", {xb::Value("21")}).as_text(), "21 - Premia miesie`czna" + std::string(27, ' '));
    EXPECT_EQ(xb::call("DAJ_KKEDU", {xb::Value("99")}).as_text(), "99 - " + std::string(45, ' '));
    // The employee table's order names from the catalogue (the table is not open).
    EXPECT_EQ(xb::call("_INDEX_NAME", {xb::Value("MAIN"), 1}).as_text(), "NR_PRAC");
    EXPECT_EQ(xb::call("_INDEX_NAME", {xb::Value("MAIN"), 6}).as_text(), "SL_DZIAL");
    EXPECT_EQ(xb::call("_INDEX_NAME", {xb::Value("MAIN"), 99}).as_text(), "");
}

}  // namespace
