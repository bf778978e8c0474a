// Index files stay true to their table: damaged index files as a table of cases (the damage, the
// operation, the one error, and nothing changed), writers killed at every write of a change
// (the next open mends the tags), tags added to an existing file, RECNO() in keys.  Every check
// of the tags is the tests' own walk of the pages (tests/support/cdx_walk.h) against keys
// computed here from the records.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "cdx_walk.h"
#include "processes.h"
#include "table_builder.h"
#include "xb/cdx.h"
#include "xb/durable.h"
#include "xb/error.h"
#include "xb/order.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace {

namespace fs = std::filesystem;
using xb::Value;
using Entries = std::vector<std::pair<std::string, uint32_t>>;

const std::vector<xb::OrderDef> kOrders = {{"KOD", "KOD"}, {"ILE", "ILE"}, {"DUZE", "KOD", "ILE > 100"}};

uint32_t le16(const std::string& d, size_t at) { return uint8_t(d[at]) | uint32_t(uint8_t(d[at + 1])) << 8; }
uint32_t le32(const std::string& d, size_t at) { return le16(d, at) | le16(d, at + 2) << 16; }
uint32_t be32(const std::string& d, size_t at) {
    return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
           uint8_t(d[at + 3]);
}
void put32(std::string& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
}
void putbe32(std::string& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + size_t(3 - i)] = char(uint8_t(v >> (8 * i)));
}

std::string num8(double v) {
    std::string s(8, '\0');
    xb::number_key(v, reinterpret_cast<uint8_t*>(s.data()));
    return s;
}

// What each tag must hold for the table as it stands, computed from the records (KOD C12 at 1,
// ILE N8.2 at 13), read from the file's bytes: the table may be open in exclusive use.
std::map<std::string, Entries> expected(const std::string& table) {
    std::string d = xbtest::read_file(table);
    size_t hdr = le16(d, 8), len = le16(d, 10);
    std::map<std::string, Entries> out;
    for (uint32_t r = 1; hdr + size_t(r) * len <= d.size(); ++r) {
        const char* rec = d.data() + hdr + size_t(r - 1) * len;
        std::string kod(rec + 1, 12);
        double ile = xb::parse_number(rec + 13, 8);
        out["KOD"].emplace_back(kod, r);
        out["ILE"].emplace_back(num8(ile), r);
        if (ile > 100) out["DUZE"].emplace_back(kod, r);
    }
    for (auto& [tag, e] : out) std::sort(e.begin(), e.end());
    out["DUZE"];
    return out;
}

// The index holds exactly what the table says, in pages another reader walks without a fault.
// A tag NOWY (INDEX ON ILE), when the file names it, holds what ILE holds.
void check_tags(const std::string& table) {
    std::string cdx = table.substr(0, table.size() - 4) + ".cdx";
    std::map<std::string, char> fills{{"KOD", ' '}, {"ILE", '\0'}, {"DUZE", ' '}};
    auto want = expected(table);
    if (xb::CdxFile::open(cdx, false, true)->tag_index("NOWY") >= 0) {
        fills["NOWY"] = '\0';
        want["NOWY"] = want["ILE"];
    }
    xbtest::CdxWalk w = xbtest::walk_cdx(cdx, fills);
    EXPECT_EQ(w.problems, "");
    for (auto& [tag, e] : want) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(w.tags[tag].size(), e.size());
        EXPECT_TRUE(w.tags[tag] == e);
    }
}

// The undeleted records of a table, sorted (a record twice shows twice).
std::vector<std::string> live_records(const std::string& table) {
    auto f = xb::DbfFile::open(table, true, true);
    std::vector<std::string> out;
    for (uint32_t r = 1; r <= f->count(); ++r) {
        const uint8_t* rec = f->record(r);
        if (rec[0] != '*') out.emplace_back(reinterpret_cast<const char*>(rec), size_t(f->record_len()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The names in a folder, sorted.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Where the pages of a tag lie, read from the file's bytes.
struct Layout {
    std::string cdx;
    std::map<std::string, uint32_t> header;
    std::map<std::string, int> klen;
    uint32_t root(const std::string& tag) const { return le32(cdx, header.at(tag)); }
    // Child i of an interior page.
    uint32_t kid(const std::string& tag, uint32_t page, int i) const {
        return be32(cdx, page + 12 + size_t(i) * size_t(klen.at(tag) + 8) + size_t(klen.at(tag)) + 4);
    }
    // The leaves of a tag, left to right.
    std::vector<uint32_t> leaves(const std::string& tag) const {
        uint32_t p = root(tag);
        while (!(le16(cdx, p) & 2)) p = kid(tag, p, 0);
        std::vector<uint32_t> out;
        for (; p != 0xFFFFFFFFu; p = le32(cdx, p + 8)) out.push_back(p);
        return out;
    }
};

Layout layout_of(const std::string& cdx) {
    Layout l;
    l.cdx = xbtest::read_file(cdx);
    auto f = xb::CdxFile::open(cdx, false, true);
    for (auto& t : f->tags()) {
        l.header[t.name] = t.header;
        l.klen[t.name] = t.key_len;
    }
    return l;
}

class CdxWrite : public ::testing::Test {
protected:
    void SetUp() override {
        dir = xbtest::scratch_dir();
        std::vector<xbtest::Row> rows;
        for (int i = 0; i < 600; ++i)
            rows.push_back({Value("k" + std::to_string(i * 7919 % 1000)), Value::number((i % 37) * 11.5 - 50, 2)});
        table = xbtest::make_table(dir + "/d.dbf", {{"KOD", 'C', 12}, {"ILE", 'N', 8, 2}}, rows);
        cdx = dir + "/d.cdx";
        EXPECT_TRUE(use(false));  // builds the production index
        xb::close_all_areas();
        good_dbf = xbtest::read_file(table);
        good_cdx = xbtest::read_file(cdx);
    }
    void TearDown() override { xb::close_all_areas(); }
    bool use(bool shared) {
        xb::UseOptions o;
        o.shared = shared;
        o.orders = kOrders;
        return xb::use_table(table, o);
    }
    // A child that waits for the parent's word, opens the table in shared use and changes
    // records 10 to 29 (KOD and ILE), killed just before its k-th write.
    pid_t killed_changer(xbtest::Channel& ch, long k) {
        return xbtest::spawn([&] {
            ch.wait_parent();
            if (!use(true)) return 1;
            xb::exit_at_write(k);
            for (int i = 0; i < 20; ++i) {
                xb::WorkArea& a = xb::current_area();
                a.go_to(uint32_t(10 + i));
                if (!a.rlock()) return 2;
                a.put("KOD", Value("zz" + std::to_string(i)));
                a.put("ILE", Value::number(300 + i, 2));
                a.commit();
                a.unlock_all();
            }
            return 0;
        });
    }
    void restore() {
        for (auto& e : fs::directory_iterator(dir))
            if (e.path() != table && e.path() != cdx) fs::remove(e.path());
        xbtest::write_file(table, good_dbf);
        xbtest::write_file(cdx, good_cdx);
    }
    std::string dir, table, cdx, good_dbf, good_cdx;
};

enum class Op { Open, Walk, Append, Replace };

struct Case {
    const char* name;
    std::function<void(Layout&)> damage;  // on l.cdx
    Op op;
    bool exclusive_too;
    const char* error;  // a part of the one error
};

// One appended record (shared use).
void append_one(xb::WorkArea& a, int i) {
    if (!a.append_blank()) throw std::runtime_error("append refused");
    a.put("KOD", Value("new" + std::to_string(i)));
    a.put("ILE", Value::number(i * 7 % 500, 2));
    a.commit();
    a.unlock_all();
}

TEST_F(CdxWrite, DamagedIndexFilesGiveOneErrorAndChangeNothing) {
    const std::vector<Case> cases = {
        {"free list head is a live leaf of KOD", [](Layout& l) { put32(l.cdx, 4, l.leaves("KOD")[1]); }, Op::Append,
         false, "is in use by tag KOD"},
        {"free list head beyond the end", [](Layout& l) { put32(l.cdx, 4, uint32_t(l.cdx.size() + 4096)); },
         Op::Append, false, "lies beyond the end of the file"},
        {"last page cut off", [](Layout& l) { l.cdx.resize(l.cdx.size() - 512); }, Op::Append, false,
         "lies beyond the end of the file"},
        {"a leaf of ILE is also one of KOD",
         [](Layout& l) { putbe32(l.cdx, l.root("ILE") + 12 + size_t(l.klen["ILE"]) + 4, l.leaves("KOD")[2]); },
         Op::Append, false, "belongs to two tags"},
        {"leaf of KOD with key count 0", [](Layout& l) { l.cdx[l.leaves("KOD")[1] + 2] = l.cdx[l.leaves("KOD")[1] + 3] = 0; },
         Op::Walk, true, "does not agree with its free space"},
        {"tag directory with key count 0", [](Layout& l) { l.cdx[1024 + 2] = l.cdx[1024 + 3] = 0; }, Op::Open, true,
         "does not agree with its free space"},
        {"a leaf of KOD skips its neighbour",
         [](Layout& l) {
             auto lv = l.leaves("KOD");
             put32(l.cdx, lv[1] + 8, lv[3]);
         },
         Op::Walk, true, "do not link back"},
        // KOD's keys and ILE's old key are changed in the pages before ILE's new key meets the
        // damaged last leaf: all of it is put back.
        {"last leaf of ILE with key count 0, replace",
         [](Layout& l) {
             uint32_t last = l.leaves("ILE").back();
             l.cdx[last + 2] = l.cdx[last + 3] = 0;
         },
         Op::Replace, true, "does not agree with its free space"},
        {"interior page of ILE points beyond the end, replace",
         [](Layout& l) { putbe32(l.cdx, l.root("ILE") + 12 + size_t(l.klen["ILE"]) + 4, uint32_t(l.cdx.size() + 512)); },
         Op::Replace, true, "lies beyond the end of the file"},
    };
    for (const Case& c : cases)
        for (bool shared : {true, false}) {
            if (!shared && !c.exclusive_too) continue;
            SCOPED_TRACE(std::string(c.name) + (shared ? ", shared" : ", exclusive"));
            restore();
            Layout l = layout_of(cdx);
            c.damage(l);
            xbtest::write_file(cdx, l.cdx);
            std::string dbf_before = xbtest::read_file(table), cdx_before = l.cdx;
            uint32_t count_before = 600;
            std::string message;
            int errors = 0;
            try {
                if (!use(shared)) throw std::runtime_error("not opened");
                xb::WorkArea& a = xb::current_area();
                switch (c.op) {
                    case Op::Open: break;
                    case Op::Walk:
                        for (int n = 1; n <= 3; ++n) {
                            a.set_order(n);
                            for (a.go_top(); !a.eof(); a.skip(1)) {
                            }
                            (void)a.key_count();
                        }
                        break;
                    case Op::Append:
                        for (int i = 0; i < 300; ++i) {
                            dbf_before = xbtest::read_file(table);
                            cdx_before = xbtest::read_file(cdx);
                            count_before = uint32_t(600 + i);
                            append_one(a, i);
                        }
                        break;
                    case Op::Replace:
                        a.go_to(5);
                        if (shared) {
                            ASSERT_TRUE(a.rlock());
                        }
                        a.put("KOD", Value("zmieniony"));
                        a.put("ILE", Value::number(9999, 2));
                        a.commit();
                        break;
                }
            } catch (const xb::Error& e) {
                ++errors;
                message = e.what();
                EXPECT_EQ(e.code(), xb::ErrCode::Corruption) << message;
            }
            EXPECT_EQ(errors, 1);
            EXPECT_NE(message.find(cdx), std::string::npos) << message;
            EXPECT_NE(message.find(c.error), std::string::npos) << message;
            if (c.op == Op::Replace && xb::current_area().used()) {
                // This process's own view was put back too.
                xb::WorkArea& a = xb::current_area();
                a.go_to(5);
                EXPECT_EQ(a.get("KOD").text(), "k676        ");
                a.set_order(1);
                EXPECT_TRUE(a.seek(Value("k676")));
                EXPECT_FALSE(a.seek(Value("zmieniony")));
            }
            if (xb::current_area().used()) {
                EXPECT_EQ(xb::current_area().reccount(), count_before);
            }
            xb::close_all_areas();
            EXPECT_TRUE(xbtest::read_file(table) == dbf_before) << "the table changed";
            EXPECT_TRUE(xbtest::read_file(cdx) == cdx_before) << "the index changed";
            EXPECT_NE(::access(xb::CdxFile::mark_path(cdx).c_str(), F_OK), 0);
            // REINDEX mends the tags (a tag directory that fails the open needs INDEX ON).
            if (c.op != Op::Open) {
                ASSERT_TRUE(use(false));
                xb::current_area().reindex();
                xb::close_all_areas();
                check_tags(table);
            }
        }
}

// A writer killed just before each of its writes in turn (appends and replaces in shared and
// exclusive use, PACK): the next open finds the mark, builds the tags anew and says so, and every
// tag then holds every record once, in key order.
TEST_F(CdxWrite, AWriterKilledAtAnyWriteLeavesTagsTheNextOpenMends) {
    int mended = 0;
    for (bool shared : {true, false}) {
        long k = 1;
        for (;; ++k) {
            SCOPED_TRACE(std::string(shared ? "shared" : "exclusive") + ", killed at write " + std::to_string(k));
            restore();
            pid_t pid = xbtest::spawn([&] {
                xb::exit_at_write(k);
                if (!use(shared)) return 1;
                xb::WorkArea& a = xb::current_area();
                for (int i = 0; i < 2; ++i) {
                    a.go_to(uint32_t(10 + 50 * i));
                    if (shared && !a.rlock()) return 2;
                    a.put("KOD", Value("zz" + std::to_string(i)));
                    a.put("ILE", Value::number(150 + i, 2));
                    a.commit();
                    a.unlock_all();
                    append_one(a, i);
                }
                if (!shared) {
                    a.go_to(598);  // few records move
                    a.delete_record();
                    a.pack();
                }
                xb::close_all_areas();
                return 0;
            });
            int rc = xbtest::join(pid);
            if (rc == 0) break;  // the whole run wrote less than k times
            ASSERT_EQ(rc, 77);
            size_t notes = xb::index_notices().size();
            ASSERT_TRUE(use(shared));
            if (xb::index_notices().size() > notes) {
                ++mended;
                EXPECT_NE(xb::index_notices().back().find(cdx), std::string::npos);
            }
            xb::close_all_areas();
            EXPECT_NE(::access(xb::CdxFile::mark_path(cdx).c_str(), F_OK), 0);
            check_tags(table);
            if (HasFailure()) return;
        }
        EXPECT_GT(k, 20) << "the run wrote too little to kill it anywhere";
    }
    EXPECT_GT(mended, 10);
}

// Index pages that cannot be written after the record (the file may not grow: a full disk)
// take the record back; the pages half written are mended by the next open.
TEST_F(CdxWrite, PagesThatCannotBeWrittenTakeTheRecordBack) {
    restore();
    off_t limit = off_t(good_cdx.size());
    ASSERT_LT(good_dbf.size() + 20 * 21, good_cdx.size());  // the table may grow by some records
    pid_t pid = xbtest::spawn([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl{rlim_t(limit), rlim_t(limit)};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 1;
        if (!use(true)) return 2;
        xb::WorkArea& a = xb::current_area();
        for (int i = 0; i < 20; ++i) {  // the first appends split full leaves
            uint32_t before = a.reccount();
            try {
                append_one(a, i);
            } catch (const xb::Error& e) {
                if (a.reccount() != before) return 3;
                if (std::string(e.what()).find(cdx) == std::string::npos) return 4;
                auto f = xb::DbfFile::open(table, true, true);
                if (f->count() != before) return 5;
                return 10;
            }
        }
        return 6;  // never failed
    });
    ASSERT_EQ(xbtest::join(pid), 10);
    size_t notes = xb::index_notices().size();
    ASSERT_TRUE(use(false));
    EXPECT_GT(xb::index_notices().size(), notes);  // the pages half written were mended
    xb::close_all_areas();
    check_tags(table);
}

// A process that has the index open in shared use when another's writer dies in the middle of
// a change mends the tags before its next look-up reads them.
TEST_F(CdxWrite, AReaderMendsTheTagsBeforeItReadsAfterAWriterDied) {
    int mended = 0;
    for (long k : {3L, 5L, 8L}) {
        SCOPED_TRACE("killed at write " + std::to_string(k));
        restore();
        xbtest::Channel ch;
        pid_t pid = killed_changer(ch, k);
        ASSERT_TRUE(use(true));
        xb::WorkArea& a = xb::current_area();
        a.set_order(1);
        EXPECT_EQ(a.key_count(), 600);
        ch.tell_child();
        ASSERT_EQ(xbtest::join(pid), 77);
        size_t notes = xb::index_notices().size();
        std::vector<uint32_t> recs;
        for (a.go_top(); !a.eof(); a.skip(1)) recs.push_back(a.recno());
        if (xb::index_notices().size() > notes) ++mended;
        std::sort(recs.begin(), recs.end());
        ASSERT_EQ(recs.size(), 600u);
        for (size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(recs[i], i + 1);
        xb::close_all_areas();
        check_tags(table);
    }
    EXPECT_GT(mended, 0);
}

// Tags built into an existing production index leave no page in neither a tree nor the free
// list; RECNO() in a key or FOR condition is the record whose key is built.
TEST_F(CdxWrite, TagsAddedToAnIndexLeaveNoPageAsideAndRecnoIsTheRecords) {
    std::vector<xb::OrderDef> more = kOrders;
    more.push_back({"RN", "STR(RECNO(), 6)", "RECNO() % 3 = 0"});
    more.push_back({"KOD2", "KOD + STR(RECNO(), 4)"});
    xb::UseOptions o;
    o.shared = false;
    o.orders = more;
    ASSERT_TRUE(xb::use_table(table, o));
    xb::WorkArea& a = xb::current_area();
    a.go_to(7);
    a.order_create({"ILE", "ILE"}, "", false);  // replaced in place
    a.order_create({"KOD2", "KOD + STR(RECNO(), 4)"}, "", false);
    xb::close_all_areas();
    xbtest::CdxWalk w =
        xbtest::walk_cdx(cdx, {{"KOD", ' '}, {"ILE", '\0'}, {"DUZE", ' '}, {"RN", ' '}, {"KOD2", ' '}});
    EXPECT_EQ(w.problems, "");
    ASSERT_EQ(w.tags["RN"].size(), 200u);
    for (auto& [key, rec] : w.tags["RN"]) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%6u", rec);
        EXPECT_EQ(key, buf);
        EXPECT_EQ(rec % 3, 0u);
    }
    ASSERT_EQ(w.tags["KOD2"].size(), 600u);
    for (auto& [key, rec] : w.tags["KOD2"]) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%4u", rec);
        EXPECT_EQ(key.substr(12), buf);
    }
}

// PACK, ZAP, INDEX ON and REINDEX killed just before each of their writes in turn: the table is
// the old one or the new one (never a record twice), and the next open mends the tags, puts
// the pages of a half-built tag on the free list and removes the temporary files.
TEST_F(CdxWrite, PackIndexOnAndReindexKilledAtAnyWriteLeaveTheOldStateOrTheNew) {
    ASSERT_TRUE(use(false));
    for (uint32_t r = 1; r <= 600; r += 3) {  // PACK moves nearly every record
        xb::current_area().go_to(r);
        xb::current_area().delete_record();
    }
    xb::close_all_areas();
    good_dbf = xbtest::read_file(table);
    good_cdx = xbtest::read_file(cdx);
    const std::vector<std::string> before = live_records(table);
    ASSERT_EQ(before.size(), 400u);
    struct Run {
        const char* name;
        std::function<void(xb::WorkArea&)> op;
        bool empties;  // ZAP: the new state has no record
    };
    const std::vector<Run> runs = {
        {"PACK", [](xb::WorkArea& a) { a.pack(); }, false},
        {"ZAP", [](xb::WorkArea& a) { a.zap(); }, true},
        {"INDEX ON a new tag", [](xb::WorkArea& a) { a.order_create({"NOWY", "ILE"}); }, false},
        {"INDEX ON over a tag", [](xb::WorkArea& a) { a.order_create({"ILE", "ILE"}); }, false},
        {"REINDEX", [](xb::WorkArea& a) { a.reindex(); }, false},
    };
    for (const Run& run : runs) {
        long k = 1;
        for (;; ++k) {
            SCOPED_TRACE(std::string(run.name) + ", killed at write " + std::to_string(k));
            restore();
            pid_t pid = xbtest::spawn([&] {
                xb::exit_at_write(k);
                if (!use(false)) return 1;
                run.op(xb::current_area());
                xb::close_all_areas();
                return 0;
            });
            int rc = xbtest::join(pid);
            if (rc == 0) break;
            ASSERT_EQ(rc, 77);
            std::vector<std::string> now = live_records(table);
            if (run.empties && now.empty()) {
                EXPECT_EQ(xb::DbfFile::open(table, true, true)->count(), 0u);
            } else {
                ASSERT_TRUE(now == before) << now.size() << " live records";
                uint32_t n = xb::DbfFile::open(table, true, true)->count();
                EXPECT_TRUE(n == 600 || n == 400) << n;
            }
            ASSERT_TRUE(use(false));
            xb::close_all_areas();
            EXPECT_EQ(files_in(dir), (std::vector<std::string>{"d.cdx", "d.dbf"}));
            check_tags(table);
            if (HasFailure()) return;
        }
        EXPECT_GT(k, 4) << run.name << " wrote too little to kill it anywhere";
    }
}

// A full disk (the files may not grow past a size), in exclusive and shared use: an append that
// fails leaves the table whole (its records, its end mark after them, its count), the errors
// name the file, and the tags are whole after the next open.  In exclusive use pages that
// could not be written keep the mark (COMMIT and close say so) and the next open mends them.
// "the table fills": a table of wide records whose index stays small, cut in its 4th new record.
TEST_F(CdxWrite, AFullDiskLeavesAWholeTableAndTagsTheNextOpenMends) {
    struct Case {
        const char* name;
        bool shared;
        bool table_fills;
    };
    const std::vector<Case> cases = {
        {"exclusive, the index cannot grow", false, false},
        {"exclusive, the table fills", false, true},
        {"shared, the index cannot grow", true, false},
        {"shared, the table fills", true, true},
    };
    const int kWide = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restore();
        std::string t = table, x = cdx;
        std::vector<xb::OrderDef> orders = kOrders;
        off_t limit = off_t(good_cdx.size());
        if (c.table_fills) {
            std::vector<xbtest::Row> rows;
            for (int i = 0; i < 60; ++i) rows.push_back({Value("w" + std::to_string(i)), Value::number(i, 2)});
            t = xbtest::make_table(dir + "/w.dbf", {{"KOD", 'C', 12}, {"ILE", 'N', 8, 2}, {"OPIS", 'C', kWide}}, rows);
            x = dir + "/w.cdx";
            orders = {{"KOD", "KOD"}};
            xb::UseOptions o;
            o.shared = false;
            o.orders = orders;
            ASSERT_TRUE(xb::use_table(t, o));
            xb::close_all_areas();
            limit = off_t(xbtest::read_file(t).size()) + 3 * (21 + kWide) + 10;
            ASSERT_LT(xbtest::read_file(x).size() + 4096, size_t(limit));
        }
        auto open = [&](bool shared) {
            xb::UseOptions o;
            o.shared = shared;
            o.orders = orders;
            return xb::use_table(t, o);
        };
        pid_t pid = xbtest::spawn([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl{rlim_t(limit), rlim_t(limit)};
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 1;
            if (!open(c.shared)) return 2;
            int failed = 0;
            auto named = [&](const xb::Error& e) {
                std::string m = e.what();
                return m.find(t) != std::string::npos || m.find(x) != std::string::npos;
            };
            for (int i = 0; i < 900; ++i) {
                try {
                    append_one(xb::current_area(), i);
                } catch (const xb::Error& e) {
                    if (!named(e)) return 3;
                    ++failed;
                    xb::current_area().unlock_all();
                }
            }
            try {
                xb::close_all_areas();
            } catch (const xb::Error& e) {
                if (!named(e)) return 4;
                ++failed;
            }
            return failed ? 10 : 5;
        });
        ASSERT_EQ(xbtest::join(pid), 10);
        std::string d = xbtest::read_file(t);
        size_t hdr = le16(d, 8), len = le16(d, 10), n = (d.size() - hdr - 1) / len;
        EXPECT_EQ(d.size(), hdr + n * len + 1) << "a part of a record after the last one";
        EXPECT_EQ(d.back(), '\x1A');
        EXPECT_EQ(le32(d, 4), n);
        if (c.table_fills) {
            EXPECT_EQ(n, 63u);
        } else if (!c.shared) {
            EXPECT_GT(n, 600u);  // the records went in; their pages could not
            EXPECT_EQ(::access(xb::CdxFile::mark_path(x).c_str(), F_OK), 0) << "the mark went with pages unwritten";
        }
        ASSERT_TRUE(open(false));
        xb::WorkArea& a = xb::current_area();
        a.set_order(1);
        EXPECT_EQ(a.key_count(), long(n));
        for (uint32_t r = 1; r <= n; ++r) {
            a.set_order(0);
            a.go_to(r);
            Value kod = a.get("KOD");
            a.set_order(1);
            EXPECT_TRUE(a.seek(kod) && a.recno() == r) << "record " << r;
        }
        xb::close_all_areas();
        EXPECT_NE(::access(xb::CdxFile::mark_path(x).c_str(), F_OK), 0);
        if (!c.table_fills) check_tags(table);
    }
}

// A process that has the index open read-only when a shared writer dies in the middle of a
// change never answers from the half-changed tags: each look-up finds the right record or gives
// an error naming the index, until a process that may write mends the tags.
TEST_F(CdxWrite, AReadOnlyReaderNeverAnswersFromTagsAKilledWriterLeftHalfChanged) {
    int refused = 0;
    for (long k : {3L, 4L, 6L, 9L}) {
        SCOPED_TRACE("killed at write " + std::to_string(k));
        restore();
        xbtest::Channel ch;
        pid_t pid = killed_changer(ch, k);
        xb::UseOptions o;
        o.shared = true;
        o.readonly = true;
        o.orders = kOrders;
        ASSERT_TRUE(xb::use_table(table, o));
        xb::WorkArea& a = xb::current_area();
        a.set_order(1);
        ASSERT_EQ(a.key_count(), 600);
        ch.tell_child();
        ASSERT_EQ(xbtest::join(pid), 77);
        // Every changed record sought by its key as the table holds it now, in KOD and in ILE.
        auto look = [&](int& errors) {
            int right = 0;
            for (uint32_t r = 10; r < 30; ++r) {
                a.set_order(0);
                a.go_to(r);
                Value kod = a.get("KOD"), ile = a.get("ILE");
                for (int order : {1, 2}) {
                    try {
                        a.set_order(order);
                        if (a.seek(order == 1 ? kod : ile) && (order == 2 || a.recno() == r)) ++right;
                        else ADD_FAILURE() << "record " << r << " not found under its key in order " << order;
                    } catch (const xb::Error& e) {
                        ++errors;
                        EXPECT_NE(std::string(e.what()).find(cdx), std::string::npos) << e.what();
                    }
                }
            }
            return right;
        };
        int errors = 0;
        int right = look(errors);
        EXPECT_EQ(right + errors, 40);
        if (errors) ++refused;
        // A process that may write mends the tags; the reader then finds every record.
        ASSERT_EQ(xbtest::join(xbtest::spawn([&] {
                      xb::close_all_areas();
                      return use(true) ? 0 : 1;
                  })),
                  0);
        errors = 0;
        EXPECT_EQ(look(errors), 40);
        EXPECT_EQ(errors, 0);
        xb::close_all_areas();
        check_tags(table);
    }
    EXPECT_GT(refused, 0);
}

// COMMIT in exclusive use writes the changed index pages and takes the mark away, as close does.
TEST_F(CdxWrite, CommitInExclusiveUseWritesThePagesAndTakesTheMarkAway) {
    restore();
    ASSERT_TRUE(use(false));
    xb::WorkArea& a = xb::current_area();
    for (int i = 0; i < 3; ++i) {
        a.go_to(uint32_t(20 + i));
        a.put("KOD", Value("commit" + std::to_string(i)));
        a.go_to(1);  // the change is written, its pages kept
        EXPECT_EQ(::access(xb::CdxFile::mark_path(cdx).c_str(), F_OK), 0);
        a.commit();
        EXPECT_NE(::access(xb::CdxFile::mark_path(cdx).c_str(), F_OK), 0);
        check_tags(table);  // read from the file by another reader, the table still open
    }
    xb::close_all_areas();
}

// The notice of a rebuild reaches the program's hook with the index's path, once the index
// lock is free again (a program may show it and wait for a key).
TEST_F(CdxWrite, TheNoticeOfARebuildReachesTheHookWithTheLockFree) {
    restore();
    ASSERT_EQ(xbtest::join(xbtest::spawn([&] {
                  if (!use(true)) return 1;
                  xb::exit_at_write(4);
                  xb::WorkArea& a = xb::current_area();
                  a.go_to(7);
                  if (!a.rlock()) return 2;
                  a.put("KOD", Value("przerwany"));
                  a.commit();
                  return 0;
              })),
              77);
    std::vector<std::string> paths;
    bool lock_free = true;
    xb::NoticeHook before = xb::set_notice_hook([&](const std::string& path, const std::string& text) {
        paths.push_back(path);
        EXPECT_NE(text.find(cdx), std::string::npos);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock fl{};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = xb::LOCK_BASE + 1;
        fl.l_len = 1;
        if (::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK) lock_free = false;
        ::close(fd);
    });
    bool opened = use(true);
    xb::set_notice_hook(before);
    ASSERT_TRUE(opened);
    xb::close_all_areas();
    EXPECT_EQ(paths, std::vector<std::string>{cdx});
    EXPECT_TRUE(lock_free);
    check_tags(table);
}

// Temporary files carry their writer's lock: an exclusive open removes those whose writer is
// gone (also a placement's side name) and leaves one whose writer is alive, and every name that
// only looks like a writer's (the clerk's: capital letters, a number no process can have).
TEST_F(CdxWrite, AnExclusiveOpenRemovesTemporaryFilesWhoseWriterIsGone) {
    restore();
    xbtest::write_file(table + ".4242.tmp", "left by a killed PACK");
    xbtest::write_file(cdx + ".4243.tmp", "left by a killed REINDEX");
    xbtest::write_file(table + ".04245.tmp", "set aside by a killed placement");
    xbtest::write_file(dir + "/e.dbf.4244.tmp", "another table's");
    const std::vector<std::string> clerks = {"d.dbf.123.TMP", "d.dbf.20240315.tmp",
                                             "d.dbf.9999999999.tmp", "d.cdx.1.TMP",
                                             "d.dbf.00123.tmp", "d.dbf.4242.tmp.bak"};
    for (const auto& n : clerks) xbtest::write_file(dir + "/" + n, "the clerk's");
    xbtest::Channel ch;
    pid_t pid = xbtest::spawn([&] {
        std::string mine = cdx + "." + std::to_string(::getpid()) + ".tmp";
        int fd = ::open(mine.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || !xb::take_owner_lock(fd)) return 1;
        ch.tell_parent();
        ch.wait_parent();
        ::unlink(mine.c_str());
        return 0;
    });
    ch.wait_child();
    ASSERT_TRUE(use(false));
    xb::close_all_areas();
    std::vector<std::string> left = files_in(dir);
    std::vector<std::string> want = {"d.cdx", "d.cdx." + std::to_string(pid) + ".tmp", "d.dbf",
                                     "e.dbf.4244.tmp"};
    want.insert(want.end(), clerks.begin(), clerks.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
    ch.tell_child();
    EXPECT_EQ(xbtest::join(pid), 0);
}

}  // namespace

namespace {

// A PACK whose rebuild of one index file fails (a key that cannot be evaluated on a record):
// the packed table is in place, and no index file that was not written anew answers from its
// old tags, in this process or the next.  Every one keeps its mark, and the next open builds
// its tags from the packed table.
TEST(CdxPack, ARebuildThatFailsLeavesNoIndexFileAnsweringFromItsOldTags) {
    std::string dir = xbtest::scratch_dir();
    std::string table = dir + "/t.dbf";
    xbtest::make_table(table, {{"K", 'C', 5}},
                       {{Value("one")}, {Value("two")}, {Value("three")}, {Value("bad")}});
    // Exclusive use, with or without the production index.
    auto use = [&](bool index) {
        xb::UseOptions o;
        o.shared = false;
        o.index = index;
        return xb::use_table(table, o);
    };
    {
        ASSERT_TRUE(use(false));
        xb::WorkArea& a = xb::current_area();
        // The production index's key fails on "bad" (text plus number): it is made before that
        // record holds "bad".
        a.go_to(4);
        a.put("K", Value("four"));
        a.order_create({"ZLE", "IIF(K = 'bad', K + 1, K)", "", false, false});
        a.order_create({"K", "K", "", false, false}, dir + "/x.cdx");
        xb::close_all_areas();
    }
    {
        ASSERT_TRUE(use(false));
        xb::WorkArea& a = xb::current_area();
        a.go_to(4);
        a.put("K", Value("bad"));  // no index open: no key is computed
        a.go_to(1);
        a.delete_record();
        xb::close_all_areas();
    }
    ASSERT_TRUE(use(true));
    xb::WorkArea& a = xb::current_area();
    a.order_list_add(dir + "/x.cdx");
    EXPECT_THROW(a.pack(), xb::Error);
    ASSERT_TRUE(a.set_order("K"));
    EXPECT_THROW(a.seek(Value("two")), xb::Error);  // never the record the old tag names
    xb::close_all_areas();
    EXPECT_EQ(::access(xb::CdxFile::mark_path(dir + "/x.cdx").c_str(), F_OK), 0);

    // The next open: x.cdx built anew from the packed table (three records).
    ASSERT_TRUE(use(false));
    xb::WorkArea& b = xb::current_area();
    EXPECT_EQ(b.reccount(), 3u);
    b.order_list_add(dir + "/x.cdx");
    ASSERT_TRUE(b.set_order("K"));
    for (const char* k : {"two", "three", "bad"}) {
        ASSERT_TRUE(b.seek(Value(k))) << k;
        EXPECT_EQ(xb::rtrim(b.get("K").text()), k);
    }
    EXPECT_FALSE(b.seek(Value("one")));
    xb::close_all_areas();
}

}  // namespace

namespace {

// COMMIT of a table that nothing changed writes nothing (and so syncs nothing): the file is not
// touched.  A change and its COMMIT write it.
TEST(CdxPack, CommitOfAnUnchangedTableWritesNothing) {
    std::string dir = xbtest::scratch_dir();
    std::string table = dir + "/t.dbf";
    xbtest::make_table(table, {{"K", 'C', 5}}, {{Value("one")}, {Value("two")}});
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        xb::UseOptions o;
        o.shared = shared;
        ASSERT_TRUE(xb::use_table(table, o));
        xb::WorkArea& a = xb::current_area();
        a.commit();  // the header brought up to today once
        struct stat before{}, after{};
        ASSERT_EQ(::stat(table.c_str(), &before), 0);
        ::usleep(20000);
        a.commit();
        a.commit();
        ASSERT_EQ(::stat(table.c_str(), &after), 0);
        EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
        EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
        a.go_to(1);
        if (shared) {
            ASSERT_TRUE(a.rlock());
        }
        a.put("K", Value(shared ? "jeden" : "raz"));
        a.commit();
        ASSERT_EQ(::stat(table.c_str(), &after), 0);
        EXPECT_TRUE(after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
        xb::close_all_areas();
    }
}

}  // namespace
