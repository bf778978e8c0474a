// The table reader takes files that other programs wrote and that may be damaged: any bytes
// must open as a table or give a clear error, and reading every field of every record must
// never crash or read past the end.
//
// Input: first byte even: the rest is the table file as it stands (and its memo file too).
// First byte odd: a valid small table with every field type and a memo file, damaged by the
// rest of the input taken as (offset, byte) patches, the first patch's byte also cutting the
// file short when it is below 64.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "xb/dbf.h"
#include "xb/error.h"
#include "xb/workarea.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        std::string d = "/tmp/fuzz_dbf_" + std::to_string(::getpid());
        ::mkdir(d.c_str(), 0700);
        return d;
    }();
    static const Template tmpl = make_template(dir);
    const std::string dbf = dir + "/t.dbf", fpt = dir + "/t.fpt";
    if (size == 0) return 0;
    if ((data[0] & 1) == 0) {
        write_all(dbf, data + 1, size - 1);
        write_all(fpt, data + 1, size - 1);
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
        auto f = xb::DbfFile::open(dbf, true, true);
        if (!f) return 0;
        uint32_t n = f->count() < 2000 ? f->count() : 2000;
        for (uint32_t r = 1; r <= n; ++r) {
            const uint8_t* rec = f->record(r);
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
    } catch (const xb::Error&) {
    }
    xb::close_all_areas();
    return 0;
}
