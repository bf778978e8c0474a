// A replacement of a table's files that an update left unfinished: the next open of the table
// settles it first (undone before its last move, complete after it), so that the program reads
// the table wholly old or wholly new with its memo and production index; a replacement whose
// updater is still at work makes the open "in use".
#include "xb/replace_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "table_builder.h"
#include "xb/cdx.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace {

using xb::Value;
namespace fs = std::filesystem;

const std::vector<xb::FieldSpec> kFields = {{"NAZWA", 'C', 12}, {"UWAGI", 'M', 10}};

// A table with a memo file and a production index on UPPER(nazwa), its names prefixed.
void make(const std::string& path, const std::string& prefix, int n) {
    std::vector<xbtest::Row> rows;
    for (int i = 1; i <= n; ++i)
        rows.push_back(
            {Value(prefix + std::to_string(i)), Value(std::string(size_t(40 * i), 'u'))});
    xbtest::make_table(path, kFields, rows);
    xb::UseOptions o;
    o.new_area = true;
    o.shared = false;
    ASSERT_TRUE(xb::use_table(path, o));
    xb::OrderDef d;
    d.tag = "NAZWA";
    d.key = "UPPER(nazwa)";
    xb::current_area().order_create(d);
    xb::close_area();
}

struct Journal : ::testing::Test {
    void SetUp() override {
        root = xbtest::scratch_dir();
        dir = root + "/inst";
        fs::create_directories(dir);
        fs::create_directories(root + "/new");
        make(root + "/new/T.DBF", "NOWY", 5);
        make(dir + "/T.DBF", "STARY", 3);
        for (const auto& e : fs::directory_iterator(dir))
            old_files[e.path().filename()] = xbtest::read_file(e.path());
    }
    void TearDown() override { xb::close_all_areas(); }

    // The replacement of T's three files as the updater writes it, its work folder filled.
    xb::ReplaceJournal replacement() {
        std::string work = dir + "/.~aktual999_1";
        fs::create_directories(work);
        xb::ReplaceJournal j;
        j.tables = {dir + "/T.DBF"};
        for (const char* n : {"T.CDX", "T.DBF", "T.FPT"}) {
            fs::copy_file(root + "/new/" + n, work + "/" + n);
            j.moves.push_back({work + "/" + n, dir + "/" + n, work + "/" + n + ".~old"});
        }
        return j;
    }
    // The table as a program reads it: "prefix records keys-found".
    std::string read() {
        xb::UseOptions o;
        o.new_area = true;
        o.alias = "t";
        o.order = "NAZWA";
        if (!xb::use_table(dir + "/T.DBF", o)) return "refused";
        std::string first = xb::rtrim(xb::eval_text("t->nazwa").as_text());
        std::string prefix = first.substr(0, first.size() - 1);
        int n = int(xb::eval_text("RECCOUNT()").num()), found = 0;
        for (int i = 1; i <= n; ++i) {
            std::string name = prefix + std::to_string(i);
            if (xb::eval_text("DBSEEK('" + name + "')").logical() &&
                xb::rtrim(xb::eval_text("t->nazwa").as_text()) == name &&
                xb::eval_text("LEN(t->uwagi)").num() == 40 * i)
                ++found;
        }
        xb::close_area();
        return prefix + " " + std::to_string(n) + " " + std::to_string(found);
    }
    std::string root, dir;
    std::map<std::string, std::string> old_files;
};

// Stopped after each step of the moves in turn (the updater gone): the open finishes a
// replacement whose moves were all made and undoes any other; nothing of it is left.
TEST_F(Journal, AnOpenSettlesAReplacementStoppedAtAnyStep) {
    for (int steps = 0; steps <= 6; ++steps) {
        for (const auto& [name, bytes] : old_files) xbtest::write_file(dir + "/" + name, bytes);
        xb::ReplaceJournal j = replacement();
        {
            xb::JournalCopies copies;
            ASSERT_TRUE(copies.write(j));
        }  // the updater stops: its lock goes, the journal stays
        ASSERT_TRUE(fs::is_directory(dir + "/" + std::string(xb::kJournalFolder)));
        int done = 0;
        for (const auto& m : j.moves) {
            if (done < steps && xb::set_aside(m)) ++done;
            if (done < steps && xb::move_in(m)) ++done;
        }
        EXPECT_EQ(read(), steps == 6 ? "NOWY 5 5" : "STARY 3 3") << "stopped after step " << steps;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(".~", 0) == 0) left.push_back(e.path());
        EXPECT_EQ(left, std::vector<std::string>{}) << steps;
    }
}

// While the journal's owner is at work, an open is refused as for a table another program
// holds; once it has gone, the next open settles.
TEST_F(Journal, AReplacementAtWorkMakesTheTableInUse) {
    xb::ReplaceJournal j = replacement();
    auto copies = std::make_unique<xb::JournalCopies>();
    ASSERT_TRUE(copies->write(j));
    ASSERT_TRUE(xb::set_aside(j.moves[0]));
    ASSERT_TRUE(xb::move_in(j.moves[0]));  // the new index beside the old table
    EXPECT_EQ(read(), "refused");
    EXPECT_TRUE(xb::neterr());
    copies.reset();
    EXPECT_EQ(read(), "STARY 3 3");
}

}  // namespace
