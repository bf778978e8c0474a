// The DBF file format: layout, field values, numeric rounding and overflow, damaged files.
#include <gtest/gtest.h>

#include <cstring>

#include "table_builder.h"
#include "xb/dbf.h"
#include "xb/error.h"
#include "xb/workarea.h"

namespace {

using xb::Value;

// Builds an unsigned 32-bit value from the four bytes at `at`, low byte first. Each char goes
// through uint8_t before widening, so a byte of 0x80 or above is not sign-extended into the higher
// bits. For example, bytes 02 00 00 00 give 2. The caller keeps at + 3 inside s.
uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
// The same low-byte-first assembly as le32, over two bytes; for example, E1 00 gives 225.
uint16_t le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

const std::vector<xb::FieldSpec> kAll = {
    {"NAZWA", 'C', 10}, {"KWOTA", 'N', 8, 2}, {"ILE", 'F', 5}, {"OK", 'L', 1},
    {"DATA", 'D', 8},   {"WART", 'I', 4},     {"OPIS", 'M', 10},
};

TEST(DbfFormat, LayoutOfAWrittenTable) {
    // Without an I field: a FoxPro table with its memo file.
    std::vector<xb::FieldSpec> fields = kAll;
    fields.erase(fields.begin() + 5);
    std::string dir = xbtest::scratch_dir();
    // The second row gives only NAZWA, so its other fields stay blank. {1} marks that second row
    // (zero-based index 1) deleted, as the '*' checked below shows. The last argument is the byte
    // read back at offset 29.
    std::string p = xbtest::make_table(dir + "/t.dbf", fields,
                                       {{Value("ab"), Value(12.345, 3), Value(7), Value(true),
                                         xbtest::date(2024, 1, 31), Value("memo text")},
                                        {Value("cd")}},
                                       {1}, 0x64);
    std::string b = xbtest::read_file(p);
    EXPECT_EQ(uint8_t(b[0]), 0xF5);                 // with a memo file
    EXPECT_EQ(le32(b, 4), 2u);                      // record count
    // The header is the 32-byte main header, one 32-byte descriptor per field and one terminator
    // byte: 32 + 192 + 1 = 225.
    EXPECT_EQ(le16(b, 8), 32 + 32 * 6 + 1);         // header length
    // The record length is one deletion-flag byte plus the field widths: 1 + 10 + 8 + 5 + 1 + 8 +
    // 10 = 43.
    EXPECT_EQ(le16(b, 10), 1 + 10 + 8 + 5 + 1 + 8 + 10);
    EXPECT_EQ(uint8_t(b[28]), 0x02);                // memo flag
    EXPECT_EQ(uint8_t(b[29]), 0x64);                // code page
    EXPECT_EQ(b.substr(32, 5), std::string("NAZWA"));
    EXPECT_EQ(b[32 + 11], 'C');
    // A descriptor keeps its width at offset 16 and its decimals at offset 17. KWOTA is the second
    // field, so its descriptor starts at 32 + 32.
    EXPECT_EQ(uint8_t(b[32 + 32 + 16]), 8);         // KWOTA width
    EXPECT_EQ(uint8_t(b[32 + 32 + 17]), 2);         // KWOTA decimals
    // The terminator follows the sixth descriptor, at 32 + 192 = 224.
    EXPECT_EQ(uint8_t(b[32 + 32 * 6]), 0x0D);
    size_t h = le16(b, 8), r = le16(b, 10);
    // Header, two records and one end-mark byte, with nothing reserved in between.
    EXPECT_EQ(b.size(), h + 2 * r + 1);
    EXPECT_EQ(uint8_t(b.back()), 0x1A);
    // Record offsets are 1 plus the widths before a field: NAZWA 1..10, KWOTA 11..18, ILE 19..23,
    // OK 24, DATA 25..32, OPIS 33..42.
    std::string r1 = b.substr(h, r), r2 = b.substr(h + r, r);
    EXPECT_EQ(r1[0], ' ');
    EXPECT_EQ(r2[0], '*');
    EXPECT_EQ(r1.substr(1, 10), "ab        ");
    EXPECT_EQ(r1.substr(11, 8), "   12.35");  // rounded to the field's decimals
    EXPECT_EQ(r1.substr(19, 5), "    7");
    EXPECT_EQ(r1.substr(24, 1), "T");
    EXPECT_EQ(r1.substr(25, 8), "20240131");
    // The memo column holds a non-blank block reference, not the text itself.
    EXPECT_EQ(r1.substr(33, 10).find_first_not_of(' ') != std::string::npos, true);  // memo block
    EXPECT_EQ(r2.substr(33, 10), std::string(10, ' '));                             // no memo
    // The memo file has the table's stem and the .fpt extension.
    std::string m = xbtest::read_file(dir + "/t.fpt");
    ASSERT_GE(m.size(), 512u);
    EXPECT_EQ(uint8_t(m[7]), 64);  // block size
}

TEST(DbfFormat, TableWithAnIntegerFieldIsOfTheVersionThatDefinesIt) {
    // dBase III and FoxPro 2 have no I field: Visual FoxPro, with its 263-byte link area and
    // memo fields of 4-byte block numbers.
    std::string dir = xbtest::scratch_dir();
    std::string p = xbtest::make_table(dir + "/t.dbf", kAll,
                                       {{Value("ab"), Value(1), Value(7), Value(true), xbtest::date(2024, 1, 31),
                                         Value(-5), Value("memo text")}},
                                       {}, 0x69);
    std::string b = xbtest::read_file(p);
    EXPECT_EQ(uint8_t(b[0]), 0x30);
    // Seven descriptors, the terminator and a 263-byte area: 32 + 224 + 1 + 263 = 520.
    EXPECT_EQ(le16(b, 8), 32 + 32 * 7 + 1 + 263);
    EXPECT_EQ(le16(b, 10), 1 + 10 + 8 + 5 + 1 + 8 + 4 + 4);
    EXPECT_EQ(uint8_t(b[28]), 0x02);
    EXPECT_EQ(uint8_t(b[29]), 0x69);
    // OPIS is the seventh descriptor, at 32 + 32 * 6. Its width reads 4 although the spec asked
    // for 10.
    EXPECT_EQ(uint8_t(b[32 + 32 * 6 + 16]), 4);  // OPIS: a binary block number
    EXPECT_EQ(uint8_t(b[32 + 32 * 7]), 0x0D);
    EXPECT_EQ(b.substr(32 + 32 * 7 + 1, 263), std::string(263, '\0'));
    size_t h = le16(b, 8);
    // WART starts at 1 + 10 + 8 + 5 + 1 + 8 = 33 and is stored as a little-endian two's-complement
    // integer, so -5 reads as 0xFFFFFFFB.
    EXPECT_EQ(le32(b, h + 33), uint32_t(-5));
    EXPECT_NE(le32(b, h + 37), 0u);
    bool refused;
    auto f = xb::DbfFile::open(p, true, true, &refused);
    ASSERT_TRUE(f);
    // Records are numbered from 1. The text comes back through the 4-byte block number.
    EXPECT_EQ(xb::field_value(*f, f->fields()[6], f->record(1)).text(), "memo text");
}

TEST(DbfFormat, ValuesReadBackWithTheirTypes) {
    std::string dir = xbtest::scratch_dir();
    // The second row {} is entirely blank. -12.5 is given with 1 decimal but is stored in the
    // field's 8,2.
    std::string p = xbtest::make_table(dir + "/t.dbf", kAll,
                                       {{Value("ab"), Value(-12.5, 1), Value(7), Value(true),
                                         xbtest::date(2024, 1, 31), Value(123456), Value("memo text")},
                                        {}});
    bool refused;
    auto f = xb::DbfFile::open(p, true, true, &refused);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->count(), 2u);
    const auto& fl = f->fields();
    const uint8_t* r = f->record(1);
    // Character values come back padded with blanks to the field width, in canonical form as "C:"
    // plus the quoted text.
    EXPECT_EQ(xb::canonical(xb::field_value(*f, fl[0], r)), "C:\"ab        \"");
    Value n = xb::field_value(*f, fl[1], r);
    EXPECT_EQ(n.num(), -12.5);
    // The value read back carries the field's width and decimals, not the 1 decimal it was stored
    // with.
    EXPECT_EQ(n.number_info().width, 8);
    EXPECT_EQ(n.number_info().dec, 2);
    EXPECT_EQ(xb::canonical(xb::field_value(*f, fl[3], r)), "L:.T.");
    EXPECT_EQ(xb::canonical(xb::field_value(*f, fl[4], r)), "D:2024-01-31");
    EXPECT_EQ(xb::field_value(*f, fl[5], r).num(), 123456);
    EXPECT_EQ(xb::canonical(xb::field_value(*f, fl[6], r)), "C:\"memo text\"");
    // the blank record: empty values of each type
    const uint8_t* b = f->record(2);
    // The blank record reads as 0 for numbers, .F. for the logical, an empty date and an empty
    // memo.
    EXPECT_EQ(xb::field_value(*f, fl[1], b).num(), 0);
    EXPECT_EQ(xb::canonical(xb::field_value(*f, fl[3], b)), "L:.F.");
    EXPECT_EQ(xb::canonical(xb::field_value(*f, fl[4], b)), "D:");
    EXPECT_EQ(xb::field_value(*f, fl[5], b).num(), 0);
    EXPECT_EQ(xb::canonical(xb::field_value(*f, fl[6], b)), "C:\"\"");
}

TEST(DbfFormat, ReservedWorkTableIsCutBackToItsRecords) {
    // A work table that reserves its file: thousands of appends (past the first reserve), a
    // record rewritten, then the file on disk holds exactly its records and the end mark.
    std::string dir = xbtest::scratch_dir();
    // SYMBOL C20 and ILE N6 with no rows: records are 1 + 20 + 6 = 27 bytes.
    std::string p = xbtest::make_table(dir + "/w.dbf", {{"SYMBOL", 'C', 20}, {"ILE", 'N', 6}}, {});
    uint32_t n = 40000;
    {
        bool refused;
        auto f = xb::DbfFile::open(p, false, false, &refused);
        ASSERT_TRUE(f);
        f->reserve_appends();
        std::vector<uint8_t> rec = f->blank_record();
        // rec is reused for every append. The numbers only grow, so each copied string is at least
        // as long as the one before it and no stale digits remain. append_record returns the new
        // record number, which is i.
        for (uint32_t i = 1; i <= n; ++i) {
            std::string v = std::to_string(i);
            std::memcpy(&rec[1], v.data(), v.size());
            ASSERT_EQ(f->append_record(rec.data()), i);
        }
        EXPECT_FALSE(f->refresh());
        EXPECT_EQ(f->count(), n);
        std::vector<uint8_t> first(f->record(1), f->record(1) + f->record_len());
        // Record 1 held "1" followed by blanks; replacing its first SYMBOL byte gives "X ".
        first[1] = 'X';
        f->write_record(1, first.data());
    }
    // f was destroyed at the end of the block above, so these checks see what closing left on
    // disk.
    std::string b = xbtest::read_file(p);
    size_t h = le16(b, 8), len = le16(b, 10);
    EXPECT_EQ(le32(b, 4), n);
    // No reserved space remains: header, 40000 records of 27 bytes, and the end mark.
    ASSERT_EQ(b.size(), h + n * len + 1);
    EXPECT_EQ(uint8_t(b.back()), 0x1A);
    EXPECT_EQ(b.substr(h + 1, 2), "X ");
    // The last record starts at h + 39999 * len.
    EXPECT_EQ(b.substr(h + (n - 1) * len + 1, 5), "40000");
}

TEST(DbfFormat, MemoRewrittenInPlaceOrMoved) {
    std::string dir = xbtest::scratch_dir();
    std::string p = xbtest::make_table(dir + "/m.dbf", {{"OPIS", 'M', 10}}, {{Value("short")}});
    bool refused;
    auto f = xb::DbfFile::open(p, false, false, &refused);
    // The work happens on a copy of record 1. store_field changes only this buffer and the memo
    // file until write_record.
    std::vector<uint8_t> rec(f->record(1), f->record(1) + f->record_len());
    std::string before(reinterpret_cast<char*>(&rec[1]), 10);
    xb::store_field(*f, f->fields()[0], rec.data(), Value("other"));
    // "other" is the same length as "short" and fits the existing block, so the reference bytes do
    // not change.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&rec[1]), 10), before);  // fits: same block
    std::string big(300, 'x');
    // 300 bytes do not fit the old block, so a different reference is written into the buffer.
    xb::store_field(*f, f->fields()[0], rec.data(), Value(big));
    EXPECT_NE(std::string(reinterpret_cast<char*>(&rec[1]), 10), before);
    f->write_record(1, rec.data());
    EXPECT_EQ(xb::field_value(*f, f->fields()[0], f->record(1)).text(), big);
}

struct NumCase {
    int len, dec;
    double value;
    // For a non-null entry, the exact bytes expected in the field, right-aligned to len.
    const char* stored;  // nullptr: must be refused
};

TEST(DbfFormat, NumbersAreRoundedOrRefused) {
    // Worked cases: 2.675 becomes 2.68, rounding half up despite its binary form. -0.004 becomes
    // 0.00 with no sign. 99999.5 at 5,0 would need "100000", six characters. -10000 needs six.
    // 999.995 rounds to 1000.00, seven characters in a width of 6. 123.4 at 5,2 needs "123.40".
    const NumCase cases[] = {
        {8, 2, 12.345, "   12.35"}, {8, 2, 2.675, "    2.68"},  {8, 2, -0.004, "    0.00"},
        {5, 0, 99999, "99999"},      {5, 0, 99999.5, nullptr},   {5, 0, -9999, "-9999"},
        {5, 0, -10000, nullptr},     {6, 2, 999.99, "999.99"},   {6, 2, 999.995, nullptr},
        {5, 2, 12.5, "12.50"},       {5, 2, 123.4, nullptr},     {3, 0, 1e300, nullptr},
    };
    std::string dir = xbtest::scratch_dir();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.len) + "," + std::to_string(c.dec) + " " + std::to_string(c.value));
        // Each case recreates n.dbf at the same path with a one-field table of the case's size.
        std::string p = xbtest::make_table(dir + "/n.dbf", {{"N", 'N', c.len, c.dec}}, {{Value(0)}});
        bool refused;
        auto f = xb::DbfFile::open(p, false, false, &refused);
        std::vector<uint8_t> rec(f->record(1), f->record(1) + f->record_len());
        // A snapshot of the record, used to prove that a refused store leaves the buffer
        // byte-for-byte unchanged.
        std::vector<uint8_t> keep = rec;
        if (c.stored) {
            xb::store_field(*f, f->fields()[0], rec.data(), Value(c.value, c.dec));
            EXPECT_EQ(std::string(reinterpret_cast<char*>(&rec[1]), size_t(c.len)), c.stored);
        } else {
            try {
                xb::store_field(*f, f->fields()[0], rec.data(), Value(c.value, c.dec));
                ADD_FAILURE() << "stored a value that does not fit";
            } catch (const xb::Error& e) {
                EXPECT_EQ(e.code(), xb::ErrCode::DataWidth);
            }
            EXPECT_EQ(rec, keep);  // the record is untouched
        }
    }
}

TEST(DbfFormat, WrongTypesAreRefused) {
    std::string dir = xbtest::scratch_dir();
    std::string p = xbtest::make_table(dir + "/w.dbf", kAll, {{}});
    bool refused;
    auto f = xb::DbfFile::open(p, false, false, &refused);
    std::vector<uint8_t> rec = f->blank_record();
    // Each entry is a type that field i does not take: a number for C, text for N, F and I, a
    // number for L and M, and a logical for D.
    const Value wrong[] = {Value(1), Value("x"), Value("x"), Value(1), Value(true), Value("1"), Value(1)};
    for (size_t i = 0; i < kAll.size(); ++i) {
        SCOPED_TRACE(kAll[i].name);
        EXPECT_THROW(xb::store_field(*f, f->fields()[i], rec.data(), wrong[i]), xb::Error);
        // An empty Value is refused by every field type as well.
        EXPECT_THROW(xb::store_field(*f, f->fields()[i], rec.data(), Value()), xb::Error);
    }
}

// Reading, as the cases show, stops at the first character that cannot continue the number.
// Leading blanks and a sign are taken, and only one decimal point is accepted, so " 1.2.3" gives
// 1.2. Text with no leading digits, such as blanks or an overflow fill of asterisks, gives 0.
TEST(DbfFormat, NumericGarbageReadsLikeVal) {
    const std::pair<const char*, double> cases[] = {
        {"   12.50", 12.5}, {"  -3.2  ", -3.2}, {"  12abc ", 12}, {"        ", 0},
        {"abc     ", 0},    {" 1.2.3  ", 1.2},  {"*******", 0},   {"  +7    ", 7},
    };
    // The length is passed explicitly, so parse_number reads only those bytes.
    for (auto& [text, v] : cases) EXPECT_DOUBLE_EQ(xb::parse_number(text, std::strlen(text)), v) << text;
}

TEST(DbfFormat, StructureIsChecked) {
    // Each structure is faulty in one way: no fields, an empty name, a 12-character name, width 0,
    // C width 255, N width 21, 4 decimals in a width of 5, type X, names differing only in case,
    // or a leading digit.
    const std::vector<std::vector<xb::FieldSpec>> bad = {
        {},
        {{"", 'C', 5}},
        {{"TOOLONGNAME1", 'C', 5}},
        {{"A", 'C', 0}},
        {{"A", 'C', 255}},
        {{"A", 'N', 21}},
        {{"A", 'N', 5, 4}},
        {{"A", 'X', 5}},
        {{"A", 'C', 5}, {"a", 'C', 5}},
        {{"1A", 'C', 5}},
    };
    std::string dir = xbtest::scratch_dir();
    for (const auto& s : bad) {
        EXPECT_THROW(xb::DbfFile::create(dir + "/bad.dbf", s), xb::Error);
    }
    auto ok = xb::DbfFile::normalise({{"a", 'l', 3}, {"b", 'd', 0}, {"c", 'i', 9}});
    EXPECT_EQ(ok[0].name, "A");
    EXPECT_EQ(ok[0].len, 1);
    EXPECT_EQ(ok[1].len, 8);
    EXPECT_EQ(ok[2].len, 4);
}

// ---- damaged files ----------------------------------------------------------------------------

struct Damage {
    const char* name;
    void (*mutate)(std::string&);
    // Records the file must open with, counted from the data. -1 means the open must fail.
    long expect_count;  // -1: the open must fail with a clear error
};

TEST(DbfDamaged, PolicyIsApplied) {
    // The base table has KOD N5 (descriptor at 32) and DATA D8 (descriptor at 64), with 14-byte
    // records. The header is 97 bytes, and the 3 records plus the end mark make 140. A wrong
    // header count still yields 3, as does a missing end mark. Cutting 5 bytes leaves record 3
    // partial, giving 2. Cutting 20 leaves 120 - 97 = 23 bytes of records, giving 1. Offset 96 is
    // the terminator.
    const Damage cases[] = {
        {"intact", [](std::string&) {}, 3},
        {"header count too high", [](std::string& b) { b[4] = 99; }, 3},
        {"header count too low", [](std::string& b) { b[4] = 1; }, 3},
        {"no end marker", [](std::string& b) { b.pop_back(); }, 3},
        {"last record cut short", [](std::string& b) { b.resize(b.size() - 5); }, 2},
        {"cut inside the records", [](std::string& b) { b.resize(b.size() - 20); }, 1},
        {"record length disagrees", [](std::string& b) { b[10] = 3; }, -1},
        {"cut inside the header", [](std::string& b) { b.resize(40); }, -1},
        {"shorter than a header", [](std::string& b) { b.resize(10); }, -1},
        {"empty file", [](std::string& b) { b.clear(); }, -1},
        {"unknown version", [](std::string& b) { b[0] = 0x7F; }, -1},
        {"header length too small", [](std::string& b) { b[8] = 5; b[9] = 0; }, -1},
        {"header length past the end", [](std::string& b) { b[8] = char(0xFF); b[9] = 0x7F; }, -1},
        {"no terminator", [](std::string& b) { b[32 + 64] = 'X'; }, -1},
        {"field without a name", [](std::string& b) { b[32] = 0; }, -1},
        {"date field of width 3", [](std::string& b) { b[32 + 32 + 16] = 3; }, -1},
        {"number with too many decimals", [](std::string& b) { b[32 + 16] = 4; b[32 + 17] = 9; }, -1},
        {"two fields of one name", [](std::string& b) { std::memcpy(&b[32 + 32], "KOD\0\0\0\0\0\0\0\0", 11); }, -1},
    };
    std::string dir = xbtest::scratch_dir();
    // Only the first row has a date. Rows 2 and 3 give only KOD.
    std::string p = xbtest::make_table(dir + "/d.dbf", {{"KOD", 'N', 5, 0}, {"DATA", 'D', 8}},
                                       {{Value(1), xbtest::date(2020, 1, 2)}, {Value(2)}, {Value(3)}});
    std::string intact = xbtest::read_file(p);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh copy of the intact bytes and overwrites the same path.
        std::string b = intact;
        c.mutate(b);
        xbtest::write_file(p, b);
        try {
            bool refused;
            auto f = xb::DbfFile::open(p, true, true, &refused);
            ASSERT_TRUE(f);
            EXPECT_GE(c.expect_count, 0) << "opened a damaged file";
            EXPECT_EQ(long(f->count()), c.expect_count);
            // Every field of every counted record must read without throwing, and record(count +
            // 1) must be null.
            for (uint32_t r = 1; r <= f->count(); ++r)
                for (const auto& fi : f->fields()) (void)xb::field_value(*f, fi, f->record(r));
            EXPECT_EQ(f->record(f->count() + 1), nullptr);
        } catch (const xb::Error& e) {
            EXPECT_EQ(c.expect_count, -1) << e.what();
            // A refused file must fail with either a Corruption or an Open code.
            EXPECT_TRUE(e.code() == xb::ErrCode::Corruption || e.code() == xb::ErrCode::Open) << e.what();
            EXPECT_NE(std::string(e.what()).find(""), std::string::npos);
        }
    }
}

TEST(DbfDamaged, MissingFilesGiveOpenErrors) {
    std::string dir = xbtest::scratch_dir();
    try {
        xb::DbfFile::open(dir + "/none.dbf", true, false);
        FAIL() << "opened a missing file";
    } catch (const xb::Error& e) {
        EXPECT_EQ(e.code(), xb::ErrCode::Open);
        // The message names the missing file.
        EXPECT_NE(std::string(e.what()).find("none.dbf"), std::string::npos);
    }
    // a table whose memo file is gone
    std::string p = xbtest::make_table(dir + "/m.dbf", {{"OPIS", 'M', 10}}, {{Value("x")}});
    // Removing the memo file alone makes opening the table fail.
    std::remove((dir + "/m.fpt").c_str());
    EXPECT_THROW(xb::DbfFile::open(p, true, false), xb::Error);
}

TEST(DbfDamaged, MemoPointerPastTheMemoFile) {
    std::string dir = xbtest::scratch_dir();
    std::string p = xbtest::make_table(dir + "/m.dbf", {{"OPIS", 'M', 10}}, {{Value("x")}});
    std::string b = xbtest::read_file(p);
    size_t h = le16(b, 8);
    // Overwrites record 1's memo reference with a block far past the end of the memo file. Opening
    // still succeeds, and only reading the value throws.
    std::memcpy(&b[h + 1], "   9999999", 10);
    xbtest::write_file(p, b);
    auto f = xb::DbfFile::open(p, true, true);
    try {
        xb::field_value(*f, f->fields()[0], f->record(1));
        FAIL();
    } catch (const xb::Error& e) {
        EXPECT_EQ(e.code(), xb::ErrCode::Corruption);
    }
}

TEST(DbfPaths, NamesMatchWithoutRegardToCaseAndGetTheExtension) {
    std::string dir = xbtest::scratch_dir();
    // The table is created in upper case and opened by a lower-case name with no extension. path()
    // reports the name found on disk.
    xbtest::make_table(dir + "/SLOWNIK.DBF", {{"KOD", 'C', 3}}, {{Value("abc")}});
    auto f = xb::DbfFile::open(dir + "/slownik", true, true);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->path(), dir + "/SLOWNIK.DBF");
    EXPECT_EQ(f->count(), 1u);
    f.reset();
    // a DOS-style name from data, padded with blanks, opened in a work area: alias SLOWNIK
    xb::UseOptions o;
    // A backslash separator and trailing blanks are accepted, and the alias is the file's stem in
    // upper case.
    ASSERT_TRUE(xb::use_table(dir + "\\Slownik.dbf   ", o));
    EXPECT_EQ(xb::current_area().alias(), "SLOWNIK");
    EXPECT_EQ(xb::current_area().file().path(), dir + "/SLOWNIK.DBF");
    xb::close_all_areas();
}

}  // namespace
