// Damaged tables and memo files: one row per damage, the operation that meets it, the one error
// it must give (with the file its text names), and that neither file changed.  Then what a
// process killed while writing leaves: the record count, the memo file's reserved blocks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "table_builder.h"
#include "xb/dbf.h"
#include "xb/error.h"
#include "xb/workarea.h"

namespace {

using xb::ErrCode;
using xb::Value;

// Little-endian 32-bit read; the table header keeps its record count at byte 4 in this order.
uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
// Big-endian 32-bit read; the memo file keeps its next free block at byte 0 in this order.
uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}
// Little-endian 16-bit read, used for the table header's header length at byte 8 and record length
// at byte 10.
uint16_t le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }
void put_le16(std::string& s, size_t at, unsigned v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char((v >> 8) & 0xFF);
}
void put_be32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * (3 - i))) & 0xFF);
}
// Big-endian 16-bit write, used for the memo file's block size at byte 6.
void put_be16(std::string& s, size_t at, unsigned v) {
    s[at] = char((v >> 8) & 0xFF);
    s[at + 1] = char(v & 0xFF);
}

// The fixture: three records with memos of 1, 3 and 1 blocks (64 bytes each); the memo file's
// next free block is 13.
const std::vector<xb::FieldSpec> kFields = {
    {"NAZWA", 'C', 10}, {"KWOTA", 'N', 8, 2}, {"DATA", 'D', 8}, {"OPIS", 'M', 10}};
// 38 characters plus 100, so 138 in all, more than two 64-byte blocks; that is why record 2's memo
// takes three.
const std::string kLong = "a second memo, longer than one block: " + std::string(100, 'x');
// The deleted-flag byte plus NAZWA (10), KWOTA (8) and DATA (8) give 27, where OPIS's
// ten-character block number starts.
constexpr size_t kOpis = 1 + 10 + 8 + 8;  // the memo field's offset in a record

struct Files {
    std::string dbf, fpt;
};

Files make_fixture(const std::string& dir) {
    std::string p = xbtest::make_table(
        dir + "/t.dbf", kFields,
        {{Value("alpha"), Value(1.5, 2), xbtest::date(2024, 1, 2), Value("first memo")},
         {Value("beta"), Value(2.0, 2), xbtest::date(2024, 1, 3), Value(kLong)},
         {Value("gamma"), Value(3.0, 2), xbtest::date(2024, 1, 4), Value("third")}});
    // The memo file's path is derived from the directory, since make_table returns only the
    // table's path.
    return {p, dir + "/t.fpt"};
}

enum class Op {
    Open,        // exclusive, writable
    ReadAll,     // shared, read-only: every field of every record
    WriteMemo,   // record 1's memo replaced by a text too long for its block (it moves)
    ShortMemo,   // record 1's memo replaced by a text that fits its block (in place)
    Append,      // a blank record appended
    Pack,        // PACK in a work area (exclusive use)
};

const char* op_name(Op op) {
    switch (op) {
        case Op::Open: return "open";
        case Op::ReadAll: return "read all";
        case Op::WriteMemo: return "write a memo";
        case Op::ShortMemo: return "write a short memo";
        case Op::Append: return "append";
        case Op::Pack: return "pack";
    }
    return "?";
}

// Each Op acts on the files as they are on disk; any xb::Error propagates to the caller's catch.
void run(Op op, const Files& f) {
    if (op == Op::Pack) {
        xb::UseOptions o;
        // PACK needs exclusive use of the table, so the area is opened unshared.
        o.shared = false;
        o.alias = "packed";
        o.orders = std::vector<xb::OrderDef>{};
        ASSERT_TRUE(xb::use_table(f.dbf, o));
        // The area is closed before rethrowing so the files are released before the next case
        // rewrites them.
        try {
            xb::current_area().pack();
        } catch (...) {
            xb::close_area();
            throw;
        }
        xb::close_area();
        return;
    }
    if (op == Op::ReadAll) {
        // Arguments are (shared, read-only): true, true here to match the ReadAll comment, and
        // false, false below to match Open.
        auto t = xb::DbfFile::open(f.dbf, true, true);
        // Reading every field follows each memo reference, which is where the reference and length
        // damages surface.
        for (uint32_t r = 1; r <= t->count(); ++r)
            for (const auto& fi : t->fields()) (void)xb::field_value(*t, fi, t->record(r));
        return;
    }
    auto t = xb::DbfFile::open(f.dbf, false, false);
    ASSERT_TRUE(t);
    if (op == Op::Open) return;
    if (op == Op::Append) {
        t->append_record(t->blank_record().data());
        return;
    }
    // Record 1 is copied so store_field can change its memo reference before write_record puts it
    // back.
    std::vector<uint8_t> rec(t->record(1), t->record(1) + t->record_len());
    // fields()[3] is OPIS; 200 characters cannot fit record 1's single block, so that memo moves
    // to the next free block, while "x" is written in place.
    xb::store_field(*t, t->fields()[3], rec.data(), Value(op == Op::WriteMemo ? std::string(200, 'n') : "x"));
    t->write_record(1, rec.data());
}

enum class Named { Dbf, Fpt, Dbt };

struct Damage {
    const char* name;
    std::function<void(std::string& dbf, std::string& fpt)> damage;
    Op op;
    ErrCode code;
    Named file;        // the file the error's text names
    const char* text;  // part of the error's text
};

TEST(DamagedFiles, EachDamageGivesItsErrorAndChangesNothing) {
    const Damage cases[] = {
        // ---- the memo file's next free block
        {"next free block zeroed", [](std::string&, std::string& m) { put_be32(m, 0, 0); },
         Op::WriteMemo, ErrCode::Corruption, Named::Fpt, "inside the file's header"},
        {"next free block zeroed, memo fits in place", [](std::string&, std::string& m) { put_be32(m, 0, 0); },
         Op::ShortMemo, ErrCode::Corruption, Named::Fpt, "inside the file's header"},
        {"next free block 8, inside the data", [](std::string&, std::string& m) { put_be32(m, 0, 8); },
         Op::WriteMemo, ErrCode::Corruption, Named::Fpt, "inside the memo data"},
        {"next free block 12, on the last memo", [](std::string&, std::string& m) { put_be32(m, 0, 12); },
         Op::WriteMemo, ErrCode::Corruption, Named::Fpt, "inside the memo data"},
        {"next free block 0xFFFFFFFA", [](std::string&, std::string& m) { put_be32(m, 0, 0xFFFFFFFAu); },
         Op::WriteMemo, ErrCode::Corruption, Named::Fpt, "far past the end"},
        {"next free block 0xFFFFFFFF", [](std::string&, std::string& m) { put_be32(m, 0, 0xFFFFFFFFu); },
         Op::WriteMemo, ErrCode::Corruption, Named::Fpt, "far past the end"},
        // ---- the memo file's block size
        {"block size 0", [](std::string&, std::string& m) { put_be16(m, 6, 0); },
         Op::Open, ErrCode::Corruption, Named::Fpt, "block size 0"},
        {"block size 16", [](std::string&, std::string& m) { put_be16(m, 6, 16); },
         Op::Open, ErrCode::Corruption, Named::Fpt, "block size 16"},
        {"block size 1: memos would lie in the header", [](std::string&, std::string& m) { put_be16(m, 6, 1); },
         Op::ReadAll, ErrCode::Corruption, Named::Fpt, "inside the file's header"},
        {"block size 1, writing", [](std::string&, std::string& m) { put_be16(m, 6, 1); },
         Op::WriteMemo, ErrCode::Corruption, Named::Fpt, "inside the file's header"},
        {"block size 65535", [](std::string&, std::string& m) { put_be16(m, 6, 65535); },
         Op::ReadAll, ErrCode::Corruption, Named::Fpt, "beyond the memo file"},
        {"memo file cut inside its header", [](std::string&, std::string& m) { m.resize(100); },
         Op::Open, ErrCode::Corruption, Named::Fpt, "shorter than its 512-byte header"},
        // ---- memo references and lengths
        {"memo reference into the header",
         [](std::string& d, std::string&) { std::memcpy(&d[le16(d, 8) + kOpis], "         3", 10); },
         Op::ReadAll, ErrCode::Corruption, Named::Fpt, "inside the file's header"},
        {"memo reference beyond the memo file",
         [](std::string& d, std::string&) { std::memcpy(&d[le16(d, 8) + kOpis], "      4000", 10); },
         Op::ReadAll, ErrCode::Corruption, Named::Fpt, "beyond the memo file"},
        {"memo length past the end of the file", [](std::string&, std::string& m) { put_be32(m, 512 + 4, 0x7FFFFFFF); },
         Op::ReadAll, ErrCode::Corruption, Named::Fpt, "runs past the memo file"},
        {"memo reference beyond the file, writing",
         [](std::string& d, std::string&) { std::memcpy(&d[le16(d, 8) + kOpis], "      4000", 10); },
         Op::ShortMemo, ErrCode::Corruption, Named::Fpt, "beyond the memo file"},
        // ---- field widths, record length, header length
        {"a width byte set to 255", [](std::string& d, std::string&) { d[32 + 16] = char(255); },
         Op::Append, ErrCode::Corruption, Named::Dbf, "record length"},
        {"record length one short", [](std::string& d, std::string&) { put_le16(d, 10, le16(d, 10) - 1); },
         Op::Open, ErrCode::Corruption, Named::Dbf, "record length"},
        {"header length one byte too long", [](std::string& d, std::string&) { put_le16(d, 8, le16(d, 8) + 1); },
         Op::ReadAll, ErrCode::Corruption, Named::Dbf, "header length"},
        {"header length two bytes too long", [](std::string& d, std::string&) { put_le16(d, 8, le16(d, 8) + 2); },
         Op::Append, ErrCode::Corruption, Named::Dbf, "header length"},
        {"header length of the header and one record",
         [](std::string& d, std::string&) { put_le16(d, 8, le16(d, 8) + le16(d, 10)); },
         Op::ReadAll, ErrCode::Corruption, Named::Dbf, "header length"},
        {"file shorter than its header", [](std::string& d, std::string&) { d.resize(100); },
         Op::Open, ErrCode::Corruption, Named::Dbf, "file shorter than its header"},
        {"field descriptors not terminated", [](std::string& d, std::string&) { d[32 + 4 * 32] = 'X'; },
         Op::Open, ErrCode::Corruption, Named::Dbf, "not terminated"},
        {"unknown field type", [](std::string& d, std::string&) { d[32 + 11] = 'Q'; },
         Op::Open, ErrCode::Unsupported, Named::Dbf, "type 'Q'"},
        // ---- deleted flags
        {"deleted flag of record 2 is 'X'",
         [](std::string& d, std::string&) { d[le16(d, 8) + le16(d, 10)] = 'X'; },
         Op::ReadAll, ErrCode::Corruption, Named::Dbf, "record 2 has the deleted flag 0x58"},
        {"deleted flag of record 1 is a NUL", [](std::string& d, std::string&) { d[le16(d, 8)] = 0; },
         Op::ReadAll, ErrCode::Corruption, Named::Dbf, "record 1 has the deleted flag 0x00"},
        {"record 1 deleted, record 3's flag is '#'",
         [](std::string& d, std::string&) {
             d[le16(d, 8)] = '*';
             // Record 1 is marked deleted so pack has a record to drop; record 3's bad flag must
             // stop the pack before anything is rewritten.
             d[le16(d, 8) + 2 * le16(d, 10)] = '#';
         },
         Op::Pack, ErrCode::Corruption, Named::Dbf, "record 3 has the deleted flag 0x23"},
        // ---- a dBase III table whose memos are in a .dbt file
        {"dBase III table with a memo field", [](std::string& d, std::string&) { d[0] = char(0x83); },
         Op::Open, ErrCode::Unsupported, Named::Dbt, ".dbt memo files are not read"},
    };
    std::string dir = xbtest::scratch_dir();
    const Files f = make_fixture(dir);
    // Untouched bytes of both files; each case starts from copies of these.
    const std::string dbf0 = xbtest::read_file(f.dbf), fpt0 = xbtest::read_file(f.fpt);
    // The fixture is what the rows assume.
    ASSERT_EQ(be32(fpt0, 0), 13u);
    // The 512-byte header takes eight 64-byte blocks, followed by 1 + 3 + 1 memo blocks, so block
    // 13 is exactly the file's end; the rows using 8 and 12 point inside this data.
    ASSERT_EQ(fpt0.size(), 13u * 64);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + op_name(c.op) + ")");
        // Fresh copies for each case keep one case's damage from carrying into the next.
        std::string d = dbf0, m = fpt0;
        c.damage(d, m);
        xbtest::write_file(f.dbf, d);
        xbtest::write_file(f.fpt, m);
        // t.dbt is never written by the test, yet the error for a table whose header asks for such
        // a memo file must still name it.
        std::string named = c.file == Named::Dbf ? f.dbf : c.file == Named::Fpt ? f.fpt : dir + "/t.dbt";
        try {
            run(c.op, f);
            // Reached only if run returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const xb::Error& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
            EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
            EXPECT_EQ(e.filename(), named);
        }
        // The byte comparisons are the other half of each row: a failed operation must leave both
        // files exactly as damaged, with no partial write.
        EXPECT_TRUE(xbtest::read_file(f.dbf) == d) << "the table changed";
        EXPECT_TRUE(xbtest::read_file(f.fpt) == m) << "the memo file changed";
    }
    // The intact fixture passes every operation.
    for (Op op : {Op::Open, Op::ReadAll, Op::WriteMemo, Op::ShortMemo, Op::Append, Op::Pack}) {
        SCOPED_TRACE(op_name(op));
        // Both files are restored before each operation, because WriteMemo, ShortMemo, Append and
        // Pack change them.
        xbtest::write_file(f.dbf, dbf0);
        xbtest::write_file(f.fpt, fpt0);
        EXPECT_NO_THROW(run(op, f));
    }
}

// A table written by another program may pad its header by one NUL, and the FoxPro family
// writes the 263-byte link after the descriptors: both read as the table they are.
TEST(DamagedFiles, HeaderLengthsOtherWritersUse) {
    std::string dir = xbtest::scratch_dir();
    std::string p = xbtest::make_table(dir + "/h.dbf", {{"KOD", 'C', 5}}, {{Value("alpha")}, {Value("beta")}});
    std::string b = xbtest::read_file(p);
    // h is the header length stored at byte 8.
    size_t h = le16(b, 8);
    // Padding of 1, 263 and 264 bytes, the last being the two combined.
    for (size_t extra : {size_t(1), size_t(263), size_t(264)}) {
        SCOPED_TRACE(extra);
        // The NULs go between the header and the first record and the stored header length grows
        // to match, so records still start where the header says.
        std::string w = b.substr(0, h) + std::string(extra, '\0') + b.substr(h);
        put_le16(w, 8, unsigned(h + extra));
        xbtest::write_file(p, w);
        auto f = xb::DbfFile::open(p, true, true);
        ASSERT_EQ(f->count(), 2u);
        EXPECT_EQ(xb::field_value(*f, f->fields()[0], f->record(1)).text(), "alpha");
        // Character fields are padded with spaces to their width of 5.
        EXPECT_EQ(xb::field_value(*f, f->fields()[0], f->record(2)).text(), "beta ");
    }
}

// Neither a table nor its memo file may be a FIFO: the open is refused at once, not held up.
TEST(DamagedFiles, FifosAreRefusedWithoutWaiting) {
    std::string dir = xbtest::scratch_dir();
    ASSERT_EQ(::mkfifo((dir + "/f.dbf").c_str(), 0600), 0);
    try {
        // If the library opened the path before checking its type, this call would wait for a
        // writer and the test would hang.
        xb::DbfFile::open(dir + "/f.dbf", true, true);
        FAIL() << "opened a FIFO";
    } catch (const xb::Error& e) {
        EXPECT_EQ(e.code(), ErrCode::Corruption);
        EXPECT_NE(std::string(e.what()).find(dir + "/f.dbf: not a regular file"), std::string::npos) << e.what();
    }
    std::string p = xbtest::make_table(dir + "/m.dbf", {{"OPIS", 'M', 10}}, {{Value("x")}});
    // The memo file make_table wrote is removed so the FIFO can take its name.
    std::remove((dir + "/m.fpt").c_str());
    ASSERT_EQ(::mkfifo((dir + "/m.fpt").c_str(), 0600), 0);
    // Both the read-only and the writable open must refuse the FIFO memo file.
    for (bool readonly : {true, false}) {
        try {
            xb::DbfFile::open(p, true, readonly);
            FAIL() << "opened a FIFO as the memo file";
        } catch (const xb::Error& e) {
            EXPECT_EQ(e.code(), ErrCode::Corruption) << e.what();
            EXPECT_NE(std::string(e.what()).find(dir + "/m.fpt: not a regular file"), std::string::npos) << e.what();
        }
    }
}

// ---- what a killed writer leaves --------------------------------------------------------------

size_t records_on_disk(const std::string& b) { return (b.size() - le16(b, 8)) / le16(b, 10); }

TEST(KilledWriter, TheCountIsWrittenBeforeTheRecord) {
    // The file as another reader sees it while the writer is still open (a kill at this point
    // keeps it so): the header's count is never below the records.
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        std::string dir = xbtest::scratch_dir();
        std::string p = xbtest::make_table(dir + "/c.dbf", {{"KOD", 'C', 5}}, {{Value("a")}});
        auto f = xb::DbfFile::open(p, shared, false);
        for (int i = 0; i < 3; ++i) {
            if (shared) {
                // In shared mode each append runs under the header lock, as a writer sharing the
                // file would.
                ASSERT_TRUE(f->lock_header());
            }
            f->append_record(f->blank_record().data());
            if (shared) f->unlock_header();
            // The file is read afresh while f is still open, as another process would see it.
            std::string b = xbtest::read_file(p);
            EXPECT_EQ(le32(b, 4), records_on_disk(b));
            // The fixture has one record, so the count after append i is 2 + i.
            EXPECT_EQ(le32(b, 4), 2u + unsigned(i));
        }
    }
}

TEST(KilledWriter, ACountOneAheadIsSetRightByTheNextAppend) {
    std::string dir = xbtest::scratch_dir();
    std::string p = xbtest::make_table(dir + "/c.dbf", {{"KOD", 'C', 5}}, {{Value("a")}, {Value("b")}});
    // Killed after the count of record 3, before the record.
    std::string b = xbtest::read_file(p);
    // Only the low byte of the little-endian count changes: 3 while the file holds two records.
    b[4] = 3;
    xbtest::write_file(p, b);
    {
        auto f = xb::DbfFile::open(p, false, false);
        EXPECT_EQ(f->count(), 2u);  // the file size decides
        std::vector<uint8_t> rec = f->blank_record();
        xb::store_field(*f, f->fields()[0], rec.data(), Value("c"));
        // The new record lands at the file's end as record 3, not after the stored count as record
        // 4.
        EXPECT_EQ(f->append_record(rec.data()), 3u);
    }
    b = xbtest::read_file(p);
    EXPECT_EQ(le32(b, 4), 3u);
    EXPECT_EQ(records_on_disk(b), 3u);
    auto f = xb::DbfFile::open(p, true, true);
    EXPECT_EQ(xb::field_value(*f, f->fields()[0], f->record(3)).text(), "c    ");
}

TEST(KilledWriter, MemoBlocksReservedBeforeAKillAreSkipped) {
    std::string dir = xbtest::scratch_dir();
    const Files f = make_fixture(dir);
    // Killed after reserving blocks 13 to 15, before writing them: the header says 16, the file
    // holds 13 blocks.
    std::string m = xbtest::read_file(f.fpt);
    // Next free block 16, while the file ends at block 13.
    put_be32(m, 0, 16);
    xbtest::write_file(f.fpt, m);
    {
        auto t = xb::DbfFile::open(f.dbf, false, false);
        std::vector<uint8_t> rec(t->record(3), t->record(3) + t->record_len());
        // 100 characters do not fit record 3's single block, so the memo must go to a newly
        // reserved place.
        xb::store_field(*t, t->fields()[3], rec.data(), Value(std::string(100, 'z')));
        t->write_record(3, rec.data());
    }
    auto t = xb::DbfFile::open(f.dbf, true, true);
    // The memos of records 1 and 2 must be untouched by the write that skipped the reserved
    // blocks.
    EXPECT_EQ(xb::field_value(*t, t->fields()[3], t->record(1)).text(), "first memo");
    EXPECT_EQ(xb::field_value(*t, t->fields()[3], t->record(2)).text(), kLong);
    EXPECT_EQ(xb::field_value(*t, t->fields()[3], t->record(3)).text(), std::string(100, 'z'));
    std::string now = xbtest::read_file(f.fpt);
    EXPECT_EQ(now.size(), 18u * 64);  // written at 16, two blocks
    EXPECT_EQ(be32(now, 0), 18u);
}

}  // namespace
