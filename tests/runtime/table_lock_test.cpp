// Locks between processes: exclusive opens, record and file locks, appends and replaces of two
// processes at once, orders catching up with another process's changes.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "processes.h"
#include "table_builder.h"
#include "xb/error.h"
#include "xb/workarea.h"

namespace {

using xb::Value;

using xbtest::Channel;
using xbtest::join;
using xbtest::spawn;

bool open_in_new_area(const std::string& path, const std::string& alias, bool shared,
                      std::vector<xb::OrderDef> orders = {}) {
    xb::UseOptions o;
    o.alias = alias;
    o.shared = shared;
    o.new_area = true;
    o.orders = std::move(orders);
    return xb::use_table(path, o);
}

class Locks : public ::testing::Test {
protected:
    void SetUp() override {
        dir = xbtest::scratch_dir();
        path = xbtest::make_table(dir + "/t.dbf", {{"ID", 'N', 3}, {"SEQ", 'N', 6}, {"LICZ", 'N', 8}},
                                  {{Value(0), Value(0), Value(0)}, {Value(0), Value(1), Value(0)}, {Value(0), Value(2), Value(0)}});
    }
    void TearDown() override { xb::close_all_areas(); }
    std::string dir, path;
};

// Children are started before this process opens the table, so that they inherit no
// descriptor of it.
TEST_F(Locks, ExclusiveOpenIsRefusedWhileAnotherProcessHasTheTable) {
    Channel ch;
    pid_t pid = spawn([&] {
        ch.wait_parent();  // the parent has the table open shared
        if (open_in_new_area(path, "b", false)) return 1;  // exclusive: refused
        if (!xb::neterr()) return 2;
        if (!open_in_new_area(path, "c", true)) return 3;  // shared: fine
        xb::close_area();
        ch.tell_parent();
        ch.wait_parent();  // the parent now holds it exclusively
        if (open_in_new_area(path, "d", true)) return 4;
        if (!xb::neterr()) return 5;
        return 0;
    });
    ASSERT_TRUE(open_in_new_area(path, "a", true));
    ch.tell_child();
    ch.wait_child();
    xb::close_area();
    ASSERT_TRUE(open_in_new_area(path, "a", false));
    ch.tell_child();
    EXPECT_EQ(join(pid), 0);
}

TEST_F(Locks, RecordAndFileLocksHoldBetweenProcesses) {
    Channel ch;
    pid_t pid = spawn([&] {
        ch.wait_parent();
        if (!open_in_new_area(path, "b", true)) return 1;
        xb::WorkArea& b = xb::current_area();
        if (b.rlock_add(2)) return 2;      // held by the parent
        if (!b.rlock_add(3)) return 3;
        if (b.flock()) return 4;           // a record of the parent is locked
        b.go_to(2);
        try {
            b.put("LICZ", Value(5));       // not locked here: refused
            return 5;
        } catch (const xb::Error& e) {
            if (e.code() != xb::ErrCode::Unlocked) return 6;
        }
        ch.tell_parent();
        ch.wait_parent();                  // the parent has released record 2
        if (!b.rlock_add(2)) return 7;
        b.unlock_all();
        ch.tell_parent();
        ch.wait_parent();                  // the parent holds the file lock
        if (b.rlock_add(1)) return 8;
        if (b.append_blank()) return 9;    // an append needs a record lock too
        if (!xb::neterr()) return 10;
        ch.tell_parent();
        return 0;
    });
    ASSERT_TRUE(open_in_new_area(path, "a", true));
    xb::WorkArea& a = xb::current_area();
    a.go_to(2);
    ASSERT_TRUE(a.rlock());
    // A second descriptor of the same table in this process, opened and closed: with
    // open-file-description locks this does not drop the lock of the first.
    ASSERT_TRUE(open_in_new_area(path, "second", true));
    xb::close_area();
    xb::select_area("a");
    ch.tell_child();
    ch.wait_child();
    EXPECT_FALSE(a.flock());  // the child holds record 3
    a.unlock_all();
    ch.tell_child();
    ch.wait_child();
    EXPECT_TRUE(a.flock());
    ch.tell_child();
    ch.wait_child();
    EXPECT_EQ(join(pid), 0);
    a.unlock_all();
    EXPECT_EQ(a.reccount(), 3u);
}

TEST_F(Locks, TwoProcessesAppendingAndReplacingLoseNothing) {
    constexpr int kAppends = 300, kBumps = 200;
    auto worker = [&](int id) {
        if (!open_in_new_area(path, "w", true, {{"KEY", "ID * 1000000 + SEQ"}, {"ID", "ID"}})) return 1;
        xb::WorkArea& w = xb::current_area();
        w.set_order(1);
        for (int i = 0; i < kAppends; ++i) {
            int tries = 0;
            while (!w.append_blank())
                if (++tries > 1000) return 2;
            w.put("ID", Value(id));
            w.put("SEQ", Value(i));
            w.unlock_all();
            if (i % 3 == 0) {
                // read-modify-write of a shared counter under a record lock
                for (int k = 0; k < kBumps / (kAppends / 3); ++k) {
                    w.go_to(1);
                    int tries2 = 0;
                    while (!w.rlock())
                        if (++tries2 > 100000) return 3;
                    w.put("LICZ", Value::number(w.get("LICZ").num() + 1));
                    w.unlock_all();
                }
            }
            if (!w.seek(Value(id * 1000000 + i))) return 4;
        }
        return 0;
    };
    pid_t p1 = spawn([&] { return worker(1); });
    pid_t p2 = spawn([&] { return worker(2); });
    EXPECT_EQ(join(p1), 0);
    EXPECT_EQ(join(p2), 0);
    ASSERT_TRUE(open_in_new_area(path, "t", false, {{"ID", "ID"}}));
    xb::WorkArea& t = xb::current_area();
    EXPECT_EQ(t.reccount(), 3u + 2 * kAppends);
    std::set<std::pair<int, int>> seen;
    for (t.go_top(); !t.eof(); t.skip(1))
        seen.insert({int(t.get("ID").num()), int(t.get("SEQ").num())});
    EXPECT_EQ(seen.size(), 3u + 2 * kAppends);
    for (int id = 1; id <= 2; ++id)
        for (int i = 0; i < kAppends; ++i) EXPECT_TRUE(seen.count({id, i})) << id << "/" << i;
    t.go_to(1);
    EXPECT_EQ(t.get("LICZ").num(), 2.0 * (kAppends / 3) * (kBumps / (kAppends / 3)));
    // the file is a well-formed table: header count and the end marker
    std::string b = xbtest::read_file(path);
    uint32_t hdr_count = uint8_t(b[4]) | uint8_t(b[5]) << 8 | uint8_t(b[6]) << 16 | uint32_t(uint8_t(b[7])) << 24;
    EXPECT_EQ(hdr_count, 3u + 2 * kAppends);
    EXPECT_EQ(uint8_t(b.back()), 0x1A);
}

TEST_F(Locks, OrdersCatchUpWithAnotherProcess) {
    Channel ch;
    pid_t pid = spawn([&] {
        if (!open_in_new_area(path, "b", true)) return 1;
        xb::WorkArea& b = xb::current_area();
        for (int round = 0; round < 20; ++round) {
            ch.wait_parent();
            // a replace of a key, then an append, at once and again (within one time-stamp tick)
            b.go_to(2);
            if (!b.rlock()) return 2;
            b.put("SEQ", Value(1000 + round));
            b.unlock_all();
            if (!b.append_blank()) return 3;
            b.put("SEQ", Value(5000 + round));
            b.unlock_all();
            ch.tell_parent();
        }
        return 0;
    });
    ASSERT_TRUE(open_in_new_area(path, "a", true, {{"SEQ", "SEQ"}}));
    xb::WorkArea& a = xb::current_area();
    a.set_order(1);
    EXPECT_EQ(a.key_count(), 3);
    for (int round = 0; round < 20; ++round) {
        ch.tell_child();
        ch.wait_child();
        SCOPED_TRACE(round);
        EXPECT_TRUE(a.seek(Value(1000 + round)));
        EXPECT_EQ(a.recno(), 2u);
        EXPECT_TRUE(a.seek(Value(5000 + round)));
        EXPECT_EQ(a.recno(), 4u + uint32_t(round));
        if (round > 0) {
            EXPECT_FALSE(a.seek(Value(1000 + round - 1)));
        }
        EXPECT_EQ(a.key_count(), 4 + round);
    }
    EXPECT_EQ(join(pid), 0);
}

}  // namespace

namespace {

TEST_F(Locks, ClosingAfterAnotherProcessAppendedKeepsTheHeaderCount) {
    Channel ch;
    pid_t pid = spawn([&] {
        ch.wait_parent();
        if (!open_in_new_area(path, "b", true)) return 1;
        for (int i = 0; i < 5; ++i) {
            if (!xb::current_area().append_blank()) return 2;
        }
        xb::close_area();
        ch.tell_parent();
        return 0;
    });
    ASSERT_TRUE(open_in_new_area(path, "a", true));
    xb::WorkArea& a = xb::current_area();
    a.go_to(1);
    ASSERT_TRUE(a.rlock());
    a.put("LICZ", Value(1));
    a.commit();
    ch.tell_child();
    ch.wait_child();
    a.put("LICZ", Value(2));
    xb::close_all_areas();  // writes the header: the count must not go back to 3
    EXPECT_EQ(join(pid), 0);
    std::string b = xbtest::read_file(path);
    EXPECT_EQ(uint8_t(b[4]), 8);
    EXPECT_EQ(b.size(), size_t(uint8_t(b[8]) | uint8_t(b[9]) << 8) + 8 * 18 + 1);
}

}  // namespace

namespace {

TEST(LocksMemo, TwoProcessesWritingMemosLoseNothing) {
    std::string dir = xbtest::scratch_dir();
    std::string path = xbtest::make_table(dir + "/m.dbf", {{"ID", 'N', 3}, {"SEQ", 'N', 6}, {"OPIS", 'M', 10}}, {});
    auto text = [](int id, int i) { return std::to_string(id) + "/" + std::to_string(i) + std::string(size_t(i % 7) * 40, 'x'); };
    auto worker = [&](int id) {
        if (!open_in_new_area(path, "w", true)) return 1;
        xb::WorkArea& w = xb::current_area();
        for (int i = 0; i < 150; ++i) {
            if (!w.append_blank()) return 2;
            w.put("ID", Value(id));
            w.put("SEQ", Value(i));
            w.put("OPIS", Value(text(id, i)));
            if (i % 5 == 0) w.put("OPIS", Value(text(id, i + 1)));  // rewritten: in place or moved
            w.unlock_all();
        }
        return 0;
    };
    pid_t p1 = spawn([&] { return worker(1); });
    pid_t p2 = spawn([&] { return worker(2); });
    EXPECT_EQ(join(p1), 0);
    EXPECT_EQ(join(p2), 0);
    ASSERT_TRUE(open_in_new_area(path, "t", false));
    xb::WorkArea& t = xb::current_area();
    EXPECT_EQ(t.reccount(), 300u);
    for (t.go_top(); !t.eof(); t.skip(1)) {
        int id = int(t.get("ID").num()), i = int(t.get("SEQ").num());
        EXPECT_EQ(t.get("OPIS").text(), text(id, i % 5 == 0 ? i + 1 : i)) << id << "/" << i;
    }
    xb::close_all_areas();
}

}  // namespace

namespace {

// Another program writes the table without this runtime's change counter.  A record rewritten in
// place is read at once (through the shared map); the memory orders learn of it at the next lock,
// where the file system is asked.  An append that writes the header's record count is seen at
// the next move, with no lock.
TEST_F(Locks, ChangesOfAProgramWithoutTheCounterAreSeen) {
    ASSERT_TRUE(open_in_new_area(path, "a", true, {{"SEQ", "SEQ"}}));
    xb::WorkArea& a = xb::current_area();
    a.set_order(1);
    ASSERT_TRUE(a.seek(Value(1)));
    const std::string before = xbtest::read_file(path);
    const size_t hdr = size_t(uint8_t(before[8]) | uint8_t(before[9]) << 8);
    const size_t rec = size_t(uint8_t(before[10]) | uint8_t(before[11]) << 8);
    ASSERT_EQ(rec, 18u);
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The time stamp is set apart from the file's own, as another program's write would move it
    // (a write within one tick of the clock may leave it where it was).
    auto stamp = [&](time_t sec) {
        struct timespec t[2] = {{sec, 0}, {sec, 0}};
        ASSERT_EQ(::futimens(fd, t), 0);
    };
    // record 2: SEQ 1 becomes 777 (ID 3 bytes after the deleted flag, then SEQ 6)
    ASSERT_EQ(::pwrite(fd, "   777", 6, off_t(hdr + rec + 4)), 6);
    stamp(1000000000);
    a.set_order(0);
    a.go_to(2);
    EXPECT_EQ(a.get("SEQ").num(), 777.0);
    a.set_order(1);
    ASSERT_TRUE(a.rlock());
    EXPECT_TRUE(a.seek(Value(777)));
    EXPECT_EQ(a.recno(), 2u);
    EXPECT_FALSE(a.seek(Value(1)));
    a.unlock_all();
    // record 4 appended, the header's count written after it
    std::string r4 = std::string(" ") + "  0" + "   888" + "       0" + "\x1A";
    ASSERT_EQ(::pwrite(fd, r4.data(), r4.size(), off_t(hdr + 3 * rec)), ssize_t(r4.size()));
    const uint8_t four[4] = {4, 0, 0, 0};
    ASSERT_EQ(::pwrite(fd, four, 4, 4), 4);
    stamp(1000000100);
    EXPECT_TRUE(a.seek(Value(888)));
    EXPECT_EQ(a.recno(), 4u);
    EXPECT_EQ(a.reccount(), 4u);
    ::close(fd);
}

}  // namespace
