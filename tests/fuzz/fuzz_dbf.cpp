// The table reader and writer take files that other programs wrote and that may be damaged: any
// bytes must open as a table or give a clear error; reading every field of every record must
// never crash or read past the end; writing a memo and appending a record must either fail
// before anything is written or keep every other record's memo and leave the header's count
// equal to the records.
//
// Input: first byte even: the rest is the table file as it stands; when it holds the marker
// "\0XBMEMO\0", what follows the marker is the memo file.  First byte odd: a valid small table
// with every field type and a memo file, damaged by the rest of the input taken as (offset high,
// offset low, byte) patches (offsets past the table's end fall into the memo file), the first
// patch's byte also cutting the table short when it is below 64.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "scratch_folder.h"
#include "xb/dbf.h"
#include "xb/error.h"
#include "xb/workarea.h"

namespace {

constexpr std::string_view kMemoMarker("\0XBMEMO\0", 8);

void write_all(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Template {
    std::string dbf, fpt;
};

Template make_template(const std::string& dir) {
    std::string p = dir + "/tmpl.dbf";
    xb::DbfFile::create(p, {{"NAZWA", 'C', 10}, {"KWOTA", 'N', 8, 2}, {"ILE", 'I', 4}, {"OK", 'L', 1},
                            {"DATA", 'D', 8}, {"OPIS", 'M', 10}, {"F", 'F', 6, 1}});
    {
        auto f = xb::DbfFile::open(p, false, false);
        const char* texts[] = {"first memo", "", "a longer memo text that takes more than one block of the memo file"};
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> rec = f->blank_record();
            const auto& fl = f->fields();
            xb::store_field(*f, fl[0], rec.data(), xb::Value("name" + std::to_string(i)));
            xb::store_field(*f, fl[1], rec.data(), xb::Value::number(i * 12.5, 2));
            xb::store_field(*f, fl[2], rec.data(), xb::Value(i - 1));
            xb::store_field(*f, fl[3], rec.data(), xb::Value(i % 2 == 0));
            xb::store_field(*f, fl[4], rec.data(), xb::Value::date(xb::ymd_to_jd(2024, 1, 1 + i)));
            xb::store_field(*f, fl[5], rec.data(), xb::Value(texts[i]));
            if (i == 1) rec[0] = '*';
            f->append_record(rec.data());
        }
        f->write_header();
    }
    return {read_all(p), read_all(dir + "/tmpl.fpt")};
}

uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

// A memo reference as the writer stores it: ten digits right-aligned, or 4 bytes binary.
uint32_t block_of(const uint8_t* p, int len) {
    if (len == 4) return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    uint64_t v = 0;
    for (int i = 0; i < len; ++i)
        if (p[i] >= '0' && p[i] <= '9') v = v * 10 + uint64_t(p[i] - '0');
    return uint32_t(v);
}

void read_everything(const std::string& dbf, const uint8_t* data) {
    auto f = xb::DbfFile::open(dbf, true, true);
    if (!f) return;
    uint32_t n = f->count() < 2000 ? f->count() : 2000;
    for (uint32_t r = 1; r <= n; ++r) {
        const uint8_t* rec;
        try {
            rec = f->record(r);
        } catch (const xb::Error&) {
            continue;  // a damaged deleted flag
        }
        if (!rec) __builtin_trap();
        for (const auto& fi : f->fields()) {
            try {
                (void)xb::field_value(*f, fi, rec);
            } catch (const xb::Error&) {
            }
        }
    }
    if (f->record(f->count() + 1) != nullptr) __builtin_trap();
    // The same through a work area: an order on the first field, both directions.
    std::string first = f->fields().empty() ? std::string() : f->fields()[0].name;
    f.reset();
    xb::UseOptions o;
    o.shared = false;
    o.readonly = true;
    o.orders = std::vector<xb::OrderDef>{{"T", first, "", (data[0] & 2) != 0, (data[0] & 4) != 0}};
    if (xb::use_table(dbf, o)) {
        xb::WorkArea& a = xb::current_area();
        a.set_order(1);
        int steps = 0;
        for (a.go_top(); !a.eof() && steps < 3000; a.skip(1), ++steps) (void)a.record_bytes();
        for (a.go_bottom(); !a.bof() && steps < 6000; a.skip(-1), ++steps) (void)a.record_bytes();
        (void)a.key_count();
    }
}

// A memo written to record 1 that moves to the next free block leaves every other memo as it
// was; an appended record leaves the header's count equal to the records.
void write_some(const std::string& dbf) {
    auto f = xb::DbfFile::open(dbf, false, false);
    if (!f || f->count() == 0) return;
    int memo = -1;
    for (size_t i = 0; i < f->fields().size(); ++i)
        if (f->fields()[i].type == 'M') memo = int(i);
    if (memo >= 0) {
        const xb::FieldInfo& fi = f->fields()[size_t(memo)];
        uint32_t n = f->count() < 50 ? f->count() : 50;
        std::vector<std::optional<std::string>> before(n + 1);
        for (uint32_t r = 2; r <= n; ++r) {
            try {
                before[r] = xb::field_value(*f, fi, f->record(r)).text();
            } catch (const xb::Error&) {
            }
        }
        try {
            std::string header = read_all(f->memo_path()).substr(0, 4);
            uint32_t next = header.size() == 4 ? be32(header, 0) : 0;
            const uint8_t* r1 = f->record(1);
            std::vector<uint8_t> rec(r1, r1 + f->record_len());
            xb::store_field(*f, fi, rec.data(), xb::Value(std::string(300, 'w')));
            f->write_record(1, rec.data());
            if (block_of(&rec[size_t(fi.offset)], fi.len) == next) {  // moved: past every memo there was
                for (uint32_t r = 2; r <= n; ++r)
                    if (before[r] && xb::field_value(*f, fi, f->record(r)).text() != *before[r]) __builtin_trap();
                if (xb::field_value(*f, fi, f->record(1)).text() != std::string(300, 'w')) __builtin_trap();
            }
        } catch (const xb::Error&) {
        }
    }
    uint32_t n = f->count();
    f->append_record(f->blank_record().data());
    f.reset();
    std::string b = read_all(dbf);
    if (b.size() < 8 || le32(b, 4) != n + 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::ScratchFolder scratch("fuzz_dbf");
    static const Template tmpl = make_template(scratch.path());
    const std::string dbf = scratch.path() + "/t.dbf", fpt = scratch.path() + "/t.fpt";
    if (size == 0) return 0;
    if ((data[0] & 1) == 0) {
        std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
        size_t mark = all.find(kMemoMarker);
        std::string_view d = all.substr(0, mark);
        std::string_view m = mark == std::string_view::npos ? std::string_view() : all.substr(mark + kMemoMarker.size());
        write_all(dbf, d.data(), d.size());
        write_all(fpt, m.data(), m.size());
    } else {
        std::string d = tmpl.dbf, m = tmpl.fpt;
        for (size_t i = 1; i + 2 < size; i += 3) {
            size_t off = (size_t(data[i]) << 8 | data[i + 1]);
            uint8_t v = data[i + 2];
            if (i == 1 && v < 64) {
                if (off < d.size()) d.resize(off);
                continue;
            }
            if (off < d.size()) d[off] = char(v);
            else if (off - d.size() < m.size()) m[off - d.size()] = char(v);
        }
        write_all(dbf, d.data(), d.size());
        write_all(fpt, m.data(), m.size());
    }
    try {
        read_everything(dbf, data);
    } catch (const xb::Error&) {
    }
    xb::close_all_areas();
    try {
        write_some(dbf);
    } catch (const xb::Error&) {
    }
    return 0;
}
