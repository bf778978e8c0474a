// Navigation as scripts: each step with the expected {recno, bof, eof, found}.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <sstream>

#include "table_builder.h"
#include "xb/error.h"
#include "xb/workarea.h"

namespace {

using xb::Value;

struct Step {
    const char* op;  // top | bottom | skip n | goto n | seek k | soft k | last k | deleted on/off
                     // | order n | scope top k | scope bottom k | scope clear | filter expr
                     // | keycount (recno holds the count) | keyno (recno holds the number)
    long recno;
    bool bof, eof, found;
};

class Nav : public ::testing::Test {
protected:
    void SetUp() override { dir = xbtest::scratch_dir(); }
    void TearDown() override {
        xb::close_all_areas();
        xb::set_deleted(false);
    }
    void open(const std::string& path, std::vector<xb::OrderDef> orders) {
        xb::UseOptions o;
        o.shared = false;
        o.orders = std::move(orders);
        ASSERT_TRUE(xb::use_table(path, o));
    }
    void run(const std::vector<Step>& steps) {
        xb::WorkArea& a = xb::current_area();
        int n = 0;
        for (const auto& s : steps) {
            ++n;
            std::string op = s.op, arg;
            size_t sp = op.find(' ');
            if (sp != std::string::npos) {
                arg = op.substr(sp + 1);
                op = op.substr(0, sp);
            }
            SCOPED_TRACE("step " + std::to_string(n) + ": " + s.op);
            if (op == "top") a.go_top();
            else if (op == "bottom") a.go_bottom();
            else if (op == "skip") a.skip(std::stol(arg));
            else if (op == "goto") a.go_to(uint32_t(std::stol(arg)));
            else if (op == "seek") a.seek(Value(arg), false);
            else if (op == "soft") a.seek(Value(arg), true);
            else if (op == "last") a.seek(Value(arg), false, true);
            else if (op == "deleted") xb::set_deleted(arg == "on");
            else if (op == "order") a.set_order(std::stoi(arg));
            else if (op == "filter") {
                if (arg.empty()) a.clear_filter();
                else a.set_filter(xb::Condition::from(Value(arg)));
            } else if (op == "scope") {
                if (arg == "clear") a.clear_scopes();
                else if (arg.rfind("top ", 0) == 0) a.set_scope(0, Value(arg.substr(4)));
                else a.set_scope(1, Value(arg.substr(7)));
            } else if (op == "keycount") {
                EXPECT_EQ(a.key_count(), s.recno);
                continue;
            } else if (op == "keyno") {
                EXPECT_EQ(a.key_no(), s.recno);
                continue;
            } else {
                FAIL() << "unknown step";
            }
            if (op == "deleted" || op == "order" || op == "scope" || op == "filter") continue;
            EXPECT_EQ(long(a.recno()), s.recno);
            EXPECT_EQ(a.bof(), s.bof);
            EXPECT_EQ(a.eof(), s.eof);
            EXPECT_EQ(a.found(), s.found);
        }
    }
    std::string dir;
};

const std::vector<xb::FieldSpec> kFields = {{"NR", 'C', 3}, {"KWOTA", 'N', 5}};

TEST_F(Nav, EmptyTable) {
    open(xbtest::make_table(dir + "/e.dbf", kFields, {}), {{"NR", "NR"}});
    run({
        {"top", 1, true, true, false},
        {"bottom", 1, true, true, false},
        {"skip 1", 1, false, true, false},
        {"skip -1", 1, true, true, false},
        {"goto 1", 1, true, true, false},
        {"goto 0", 1, true, true, false},
        {"keycount", 0},
        {"keyno", 0},
        {"order 1"},
        {"top", 1, true, true, false},
        {"seek A", 1, false, true, false},
        {"soft A", 1, false, true, false},
        {"last A", 1, false, true, false},
        {"skip -1", 1, true, true, false},
        {"deleted on"},
        {"bottom", 1, true, true, false},
        {"keycount", 0},
    });
    EXPECT_EQ(xb::current_area().get("NR").text(), "   ");  // the phantom record
}

TEST_F(Nav, AllDeletedTable) {
    open(xbtest::make_table(dir + "/d.dbf", kFields, {{Value("A"), Value(1)}, {Value("B"), Value(2)}, {Value("C"), Value(3)}},
                            {0, 1, 2}),
         {{"NR", "NR"}});
    run({
        {"top", 1, false, false, false},
        {"skip 1", 2, false, false, false},
        {"skip 2", 4, false, true, false},
        {"skip -1", 3, false, false, false},
        {"deleted on"},
        {"top", 4, true, true, false},
        {"bottom", 4, true, true, false},
        {"skip -1", 4, true, true, false},
        {"goto 2", 2, false, false, false},  // GOTO ignores SET DELETED
        {"skip 1", 4, false, true, false},
        {"goto 2", 2, false, false, false},
        {"skip -1", 4, true, true, false},
        {"keycount", 0},
        {"order 1"},
        {"seek B", 4, false, true, false},
        {"soft A", 4, false, true, false},
        {"top", 4, true, true, false},
        {"keycount", 0},
        {"deleted off"},
        {"seek B", 2, false, false, true},
        {"keycount", 3},
        {"keyno", 2},
    });
}

class NavMixed : public Nav {
protected:
    void SetUp() override {
        Nav::SetUp();
        // recno: 1 C10/10, 2 A20/20, 3 B30/30 (deleted), 4 A21/21, 5 D40/40
        path = xbtest::make_table(dir + "/m.dbf", {{"NR", 'C', 3}, {"KWOTA", 'N', 5}, {"KAT", 'C', 1}},
                                  {{Value("C10"), Value(10), Value("C")},
                                   {Value("A20"), Value(20), Value("A")},
                                   {Value("B30"), Value(30), Value("B")},
                                   {Value("A21"), Value(21), Value("A")},
                                   {Value("D40"), Value(40), Value("D")}},
                                  {2});
        open(path, {{"NR", "NR"},
                    {"NRD", "NR", "", true},
                    {"KAT", "KAT", "", false, true},
                    {"DUZE", "NR", "KWOTA > 20"},
                    {"KW", "KWOTA"},
                    {"KW2", "KWOTA * 2"}});
    }
    std::string path;
};

TEST_F(NavMixed, NaturalOrder) {
    run({
        {"top", 1, false, false, false},
        {"skip 1", 2, false, false, false},
        {"skip 3", 5, false, false, false},
        {"skip 1", 6, false, true, false},
        {"skip 1", 6, false, true, false},
        {"skip -1", 5, false, false, false},
        {"skip -10", 1, true, false, false},
        {"skip -1", 1, true, false, false},
        {"skip 0", 1, false, false, false},
        {"goto 3", 3, false, false, false},
        {"goto 9", 6, true, true, false},
        {"keycount", 5},
        {"deleted on"},
        {"goto 2", 2, false, false, false},
        {"skip 1", 4, false, false, false},
        {"skip -1", 2, false, false, false},
        {"keyno", 2},
        {"goto 4", 4, false, false, false},
        {"keyno", 3},
        {"keycount", 4},
        {"filter KWOTA >= 21"},
        {"top", 4, false, false, false},
        {"skip 1", 5, false, false, false},
        {"skip -1", 4, false, false, false},
        {"skip -1", 4, true, false, false},
        {"keycount", 2},
        {"deleted off"},
        {"top", 3, false, false, false},
        {"keycount", 3},
        {"filter KWOTA > 100"},
        {"top", 6, true, true, false},
        {"keycount", 0},
        {"filter"},
        {"bottom", 5, false, false, false},
    });
}

TEST_F(NavMixed, SeeksInAnOrder) {
    run({
        {"order 1"},
        {"top", 2, false, false, false},
        {"skip 1", 4, false, false, false},
        {"skip 1", 3, false, false, false},
        {"skip 1", 1, false, false, false},
        {"skip 1", 5, false, false, false},
        {"skip 1", 6, false, true, false},
        {"skip -1", 5, false, false, false},
        {"skip -2", 3, false, false, false},
        {"keyno", 3},
        {"skip -5", 2, true, false, false},
        {"bottom", 5, false, false, false},
        {"seek A2", 2, false, false, true},
        {"seek A21", 4, false, false, true},
        {"last A2", 4, false, false, true},
        {"seek B30", 3, false, false, true},
        {"seek A3", 6, false, true, false},
        {"soft A3", 3, false, false, false},
        {"seek Z", 6, false, true, false},
        {"soft Z", 6, false, true, false},
        {"soft ", 2, false, false, true},
        {"seek C10XYZ", 1, false, false, true},  // longer than the key: cut to the key width
        {"deleted on"},
        {"seek B", 6, false, true, false},
        {"soft B", 1, false, false, false},
        {"soft A3", 1, false, false, false},
        {"goto 4", 4, false, false, false},
        {"skip 1", 1, false, false, false},
        {"skip -1", 4, false, false, false},
        {"keycount", 4},
    });
}

TEST_F(NavMixed, ScopesCountKeysWithinScopeAndFilter) {
    run({
        {"order 1"},
        {"scope top B"},
        {"scope bottom C"},
        {"top", 3, false, false, false},
        {"bottom", 1, false, false, false},
        {"skip 1", 6, false, true, false},
        {"skip -1", 1, false, false, false},
        {"skip -1", 3, false, false, false},
        {"skip -1", 3, true, false, false},
        {"keycount", 2},
        {"seek A20", 6, false, true, false},  // outside the scope
        {"soft A", 3, false, false, false},
        {"seek C", 1, false, false, true},
        {"keyno", 2},
        {"deleted on"},
        {"top", 1, false, false, false},
        {"keycount", 1},
        {"keyno", 1},
        {"skip -1", 1, true, false, false},
        {"filter KWOTA < 5"},
        {"top", 6, true, true, false},
        {"keycount", 0},
        {"filter"},
        {"deleted off"},
        {"scope top A21"},
        {"scope bottom A21"},
        {"top", 4, false, false, false},
        {"skip 1", 6, false, true, false},
        {"keycount", 1},
        {"scope clear"},
        {"keycount", 5},
        {"scope top E"},
        {"top", 6, true, true, false},
        {"keycount", 0},
    });
}

TEST_F(NavMixed, DescendingUniqueForAndNumericOrders) {
    run({
        {"order 2"},  // NR descending: D40 C10 B30 A21 A20
        {"top", 5, false, false, false},
        {"skip 1", 1, false, false, false},
        {"bottom", 2, false, false, false},
        {"soft B", 3, false, false, true},
        {"soft BZ", 3, false, false, false},
        {"seek A", 4, false, false, true},
        {"last A", 2, false, false, true},
        {"order 3"},  // KAT unique: A(2) B(3) C(1) D(5)
        {"top", 2, false, false, false},
        {"skip 1", 3, false, false, false},
        {"skip 1", 1, false, false, false},
        {"keycount", 4},
        {"seek A", 2, false, false, true},
        {"goto 4", 4, false, false, false},
        {"keyno", 0},  // a record whose key another shows
        {"order 4"},  // NR FOR KWOTA > 20: A21(4) B30(3) D40(5)
        {"top", 4, false, false, false},
        {"skip 1", 3, false, false, false},
        {"keycount", 3},
        {"seek A20", 6, false, true, false},
        {"order 5"},  // KWOTA: a numeric key, sought by number below
        {"top", 1, false, false, false},
        {"bottom", 5, false, false, false},
    });
    xb::WorkArea& a = xb::current_area();
    EXPECT_TRUE(a.seek(Value(30)));
    EXPECT_EQ(a.recno(), 3u);
    EXPECT_FALSE(a.seek(Value(31)));
    EXPECT_TRUE(a.seek(Value(31), true) || a.recno() == 5u);
    EXPECT_EQ(a.recno(), 5u);
    a.set_order(6);  // an expression key: KWOTA * 2
    a.go_bottom();
    EXPECT_EQ(a.recno(), 5u);
    EXPECT_TRUE(a.seek(Value(42)));
    EXPECT_EQ(a.recno(), 4u);
}

}  // namespace
