// DBF files: the on-disk table format, its memo file and the locks between processes.
//
// This is the file level under the work areas (workarea.h).  A DbfFile is one open descriptor
// of a table: it reads records through a shared memory map of the file (no system call per
// record read), writes them with pwrite, and takes byte-range locks with open-file-description
// locks (F_OFD_SETLK), so that closing another descriptor of the same file drops none of them.
//
// On-disk layout (dBase III / FoxPro; all integers little-endian unless noted)
//
//   header, 32 bytes
//     0   1  version: 0x03 plain table, 0xF5 table with a FoxPro memo file (.fpt), 0x30
//            Visual FoxPro (written for tables with an I field, which dBase III lacks)
//     1   3  date of the last change: year - 1900, month, day
//     4   4  record count (the file size decides when they disagree, see below)
//     8   2  header length: 32 + 32 * fields + 1 (+ 263 in Visual FoxPro tables)
//    10   2  record length: 1 + sum of field widths
//    12   4  reserved, written 0
//    16   4  change counter: every process of this runtime adds 1 after each write, so that
//            the others' orders notice a change the file's time stamp is too coarse to show
//    20   8  reserved, written 0
//    28   1  table flags: 0x01 when there is a production index, 0x02 when there is a memo field
//    29   1  code-page mark (language driver id) of the texts' coding: 0x69 Mazovia, 0x64
//            code page 852, 0xC8 Windows-1250, 0 unmarked (ISO 8859-2 has no mark); see
//            codepage_mark
//    30   2  reserved, written 0
//   field descriptors, 32 bytes each, ended by 0x0D
//     0  11  name, upper case, padded with 0x00
//    11   1  type: C N F L D I M
//    12   4  offset of the field in the record (written; on reading the field list decides)
//    16   1  width (C up to 254, N/F up to 20, L 1, D 8, I 4, M 10 or 4; 4 in Visual FoxPro)
//    17   1  decimals (N/F)
//    18  14  reserved, written 0
//   records, from the header length on, each record length bytes:
//     0   1  deleted flag: ' ' live, '*' deleted
//     1 ...  the fields in descriptor order:
//            C  text padded with blanks             N/F  number right-aligned, blank = 0
//            L  T/F (also Y/N; blank or ? = .F.)    D    YYYYMMDD, blank = empty date
//            I  signed 32-bit little-endian         M    block number in the memo file,
//                                                        ten ASCII digits (4 bytes binary
//                                                        when the width is 4), blank = none
//   0x1A after the last record.
//
// Memo file (.fpt, beside the table, block numbers big-endian as the format has them)
//   header, 512 bytes: 0 next free block (4, big-endian), 6 block size (2, big-endian; 64 when
//   written here; 1 or 33..65535 on reading)
//   each memo from the start of a block: type (4, big-endian; 1 = text), length (4,
//   big-endian), the text.  A memo rewritten with a text that fits its blocks stays in place,
//   otherwise it moves to the end of the file: the next free block is advanced in the header
//   first, then the memo is written there.
//   dBase III/IV tables with memo fields (versions 0x83, 0x8B, 0xCB) keep them in a .dbt file,
//   which is not read: opening such a table is Error(Unsupported) naming the .dbt.
//
// Damaged files: the record count is taken from the file size whenever the header disagrees
// (whole records only; a short last record is not read).  A header or a field descriptor that
// does not add up (no terminator, a width that does not fit the type, widths that do not make
// the header's record length, a header length other than the descriptors' own, a record longer
// than 65535 bytes, a file shorter than its header) is an Error(Corruption) whose text names the
// file, never a crash; so is a record whose deleted flag is neither ' ' nor '*' (when it is
// read).  Memo files: a block size the format does not allow, a memo block inside the header or
// beyond the file, a next free block inside the header or the written data or far past the end
// are Error(Corruption) naming the memo file, and nothing is written.  Nothing is read past the
// end of a file.  Neither a table nor its memo file may be anything but a regular file.
//
// What a process killed while writing leaves: after an append, the header's count may be one
// short of the records (it is written after the record); after a memo write, unused blocks at
// the end of the memo file (reserved first); records and memos already written are whole;
// PACK and ZAP leave the old table or the new one (rewrite_records).
//
// Lock scheme (byte ranges far beyond any real file, so that they never cover data):
//   LOCK_BASE + 0          open byte: shared users hold a read lock, an exclusive user a
//                          write lock, so an exclusive open fails while anyone has the table
//   LOCK_BASE + 1          header lock: held while appending (and while a memo is placed)
//   LOCK_BASE + 16 + n     record n, write lock
//   LOCK_BASE + 16 ...     the file lock: one write lock over all record bytes, so that it
//                          conflicts with every record lock of another process
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xb/codepage.h"
#include "xb/value.h"

namespace xb {

class Symbol;

struct FieldInfo {
    std::string name;  // upper case
    char type = 'C';   // C N F L D I M
    int len = 0;
    int dec = 0;
    int offset = 0;    // in the record, after the deleted flag (so >= 1)
    Symbol* sym = nullptr;
};

// A field of a structure to create: DBCREATE's {name, type, len, dec}.
struct FieldSpec {
    std::string name;
    char type = 'C';
    int len = 0;
    int dec = 0;
};

inline constexpr int64_t LOCK_BASE = int64_t(1) << 40;

enum class OpenResult { Ok, Shared /* refused: another process holds the table */ };

class DbfFile {
public:
    ~DbfFile();
    DbfFile(const DbfFile&) = delete;
    DbfFile& operator=(const DbfFile&) = delete;

    // Opens an existing table.  Raises Error(Open) for a missing or unreadable file and
    // Error(Corruption) for a damaged header.  When another process holds the table in a way
    // that excludes this open, returns nullptr and sets *refused.
    static std::unique_ptr<DbfFile> open(const std::string& path, bool shared, bool readonly,
                                         bool* refused = nullptr);
    // Creates (replaces) a table with the structure; raises Error(Create) or Error(Arg) for a
    // bad structure.  codepage is the code-page mark written at offset 29.
    static void create(const std::string& path, const std::vector<FieldSpec>& fields,
                       uint8_t codepage = 0);
    // Checks a structure (names, types, widths); raises Error(Arg) naming the fault.
    static std::vector<FieldSpec> normalise(const std::vector<FieldSpec>& fields);

    const std::string& path() const { return path_; }
    const std::string& memo_path() const { return memo_path_; }  // "" without a memo file
    bool shared() const { return shared_; }
    bool readonly() const { return readonly_; }
    const std::vector<FieldInfo>& fields() const { return fields_; }
    // 0-based, -1 when none.  A name asked for again from the same place (the same characters
    // at the same address, as a name written in the program is) or a symbol asked for again is
    // found through a small cache, checked against the field before it is trusted.
    int field_index(std::string_view name) const;
    int field_index(const Symbol* sym) const;
    int record_len() const { return reclen_; }
    int header_len() const { return hdrlen_; }
    uint8_t codepage() const { return codepage_; }
    // The table flags (header byte 28): 0x01 the table has a production index (compound index
    // file of its own name), 0x02 it has a memo file.  set_table_flags writes the byte.
    uint8_t table_flags() const { return flags_; }
    void set_table_flags(uint8_t flags);
    uint8_t version() const { return version_; }
    bool has_memo() const { return has_memo_; }

    // Record count as last known; refresh() re-reads it from the file (shared mode).
    uint32_t count() const { return count_; }
    // Re-reads size and change marks; returns true when the table changed since the last call
    // (another process wrote to it).  Without ask_fs it first looks at the mapped header only
    // (the change counter and the record count, no system call) and asks the file system
    // (fstat) only when one of them moved; with ask_fs (the caller has just taken a lock) it
    // always asks, so that a change of a program that moves neither mark is seen then.
    bool refresh(bool ask_fs = false);
    // Marks the present state as seen (after this process's own writes).
    void mark_seen();

    // Pointer to the bytes of record n (1-based, n <= count()); valid until the next append,
    // refresh or write of the structure.  Raises Error(Corruption) for a record whose deleted
    // flag is neither ' ' nor '*'.
    const uint8_t* record(uint32_t n);
    // Copies records from .. from + n - 1 (1-based, within count()) into out (n * record_len()
    // bytes) with one read of the file, not through the map: a pass over every record (building
    // an order) then neither takes a page fault per page of the table nor keeps it resident.
    // Raises Error(Corruption) for a record whose deleted flag is neither ' ' nor '*' and for
    // records the file does not hold.
    void read_records(uint32_t from, uint32_t n, uint8_t* out);
    // Writes a record (n <= count()).
    void write_record(uint32_t n, const uint8_t* data);
    // Appends a record in exclusive mode or under the header lock; returns its number.
    uint32_t append_record(const uint8_t* data);
    // Takes back the record just appended (n == count()): the count and the file's length are
    // again as before it (an append whose index keys could not be written).  In shared mode the
    // caller still holds the header lock.
    void take_back_append(uint32_t n);
    // Writes the header's count and date (COMMIT, close).
    void write_header();
    // COMMIT and the close of a changed table: the header written, a reserve cut back, and what
    // this descriptor wrote made durable (sync).  Raises Error(Write) when it cannot be.
    void flush();
    // Makes what this descriptor wrote to the table and its memo file durable (fdatasync);
    // nothing when it wrote nothing since the last sync.
    void sync();
    bool changed_since_sync() const { return unsynced_; }
    // Keeps the first n records (in place); exclusive use only.  A process killed in between
    // leaves the header's count too high (the file size decides).
    void truncate_records(uint32_t n);
    // Keeps the records for which keep(n, record) is true, in their order (PACK; ZAP keeps
    // none); returns how many.  Exclusive use only.  They are written into a file beside the
    // table (<table>.<pid>.tmp, holding the exclusive user's lock), made durable and renamed over
    // the table in one step, which this descriptor then holds: a process killed at any moment
    // leaves the old table or the new one whole.  A work table that reserves its file
    // (reserve_appends) is packed in place.
    uint32_t rewrite_records(const std::function<bool(uint32_t n, const uint8_t* rec)>& keep);

    // A work table of one process (exclusive use) that grows by many records: the file is
    // lengthened in large steps and appended records are written through the map, without a
    // system call each.  The file is cut back to its records when it is flushed or closed.
    // Ignored in shared use.
    void reserve_appends();

    // Memo texts.
    std::string read_memo(const uint8_t* field_bytes, int len);
    // Stores a text, returns the new block reference to write into the field (len bytes).
    void write_memo(uint8_t* field_bytes, int len, std::string_view text);

    // ---- locks (all return false when another process holds a conflicting lock) ----
    bool lock_record(uint32_t n);
    void unlock_record(uint32_t n);
    bool lock_file();
    void unlock_file();
    bool lock_header(int tries = 200);  // retries for about two seconds
    void unlock_header();
    // Adds one to the change counter in the header (shared mode).
    void bump_counter();

    // A blank record: deleted flag and all fields blank.
    std::vector<uint8_t> blank_record() const;

private:
    DbfFile() = default;
    void parse_header(uint64_t size);
    void map(uint64_t size);
    void populate_write(uint64_t from, uint64_t to);
    void unmap();
    bool setlk(short type, int64_t start, int64_t len, bool wait = false);
    void open_memo();
    [[noreturn]] void bad_flag(uint32_t n, uint8_t flag) const;
    uint64_t memo_size() const;
    // The offset of a memo block, checked against the header and the file's size.
    uint64_t memo_offset(uint32_t block, uint64_t size) const;
    void write_header_locked();
    void trim_reserve();

    std::string path_;
    std::string memo_path_;
    int fd_ = -1;
    int memo_fd_ = -1;
    bool shared_ = true;
    bool readonly_ = false;
    bool writable_fd_ = false;
    uint8_t version_ = 3;
    uint8_t codepage_ = 0;
    uint8_t flags_ = 0;
    bool has_memo_ = false;
    int hdrlen_ = 0;
    int reclen_ = 0;
    uint32_t count_ = 0;
    uint64_t size_ = 0;
    uint64_t reserved_ = 0;  // with reserve_appends: the file's length on disk (>= size_)
    bool reserve_ = false;
    std::vector<FieldInfo> fields_;
    uint8_t* map_ = nullptr;
    size_t map_len_ = 0;   // mapped length (may exceed the file size)
    // change marks seen last
    uint32_t seen_counter_ = 0;
    uint32_t seen_header_count_ = 0;  // the header's record count (offset 4)
    int64_t seen_mtime_ns_ = 0;
    uint64_t seen_size_ = 0;
    bool header_dirty_ = false;
    bool unsynced_ = false;  // written since the last sync()
    uint32_t memo_block_ = 64;
    struct NameSlot {
        const void* key = nullptr;
        size_t len = 0;
        int index = -1;
    };
    mutable NameSlot name_slots_[32];
    mutable NameSlot symbol_slots_[32];
};

// ---- code-page marks -------------------------------------------------------------------------
// The mark (language driver id) of a coding in the format's table: Mazovia 0x69 (code page 620),
// CP852 0x64, Windows-1250 0xC8; ISO 8859-2 and UTF-8 have none (0).
uint8_t codepage_mark(cp::CodePage coding);

// ---- field values --------------------------------------------------------------------------
// Reads a field of a record as a value (numbers carry the field's width and decimals; a number
// field holding garbage reads as VAL reads it).
Value field_value(DbfFile& f, const FieldInfo& fi, const uint8_t* rec);
// Stores a value into a record buffer.  Raises Error(DataType) for a value of the wrong type and
// Error(DataWidth) for a number that does not fit N(w,d) after rounding to d decimals.
void store_field(DbfFile& f, const FieldInfo& fi, uint8_t* rec, const Value& v);
// The empty value of a field's type (the fields of the record at EOF).
Value empty_field_value(const FieldInfo& fi);
// VAL of a byte range (leading blanks, sign, digits, one point; stops at anything else).
double parse_number(const char* p, size_t n);

// A path resolver for table names from data (DOS-style paths, case-insensitive names).  The
// default adds ".dbf" when there is no extension and matches the file name without regard to
// case when the exact name does not exist.
using PathResolver = std::string (*)(std::string_view path, std::string_view default_ext);
void set_path_resolver(PathResolver r);
std::string resolve_table_path(std::string_view path, std::string_view default_ext = ".dbf");

}  // namespace xb
