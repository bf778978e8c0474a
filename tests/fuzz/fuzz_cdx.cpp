// The index reader takes files that other programs wrote and that may be damaged: any bytes must
// open as an index file or give a clear error, and walking, seeking and changing every tag must
// never crash, loop for ever or read outside the file.
//
// Input: first byte even: the rest is the index file as it stands, beside a small table.  First
// byte odd: a valid index file of three tags (character, numeric, FOR condition) over that
// table, damaged by the rest of the input taken as (offset high, offset low, byte) patches; the
// first patch's byte, when below 16, cuts the file short at its offset times 8 instead.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "scratch_folder.h"
#include "xb/cdx.h"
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

const std::vector<xb::OrderDef> kOrders = {{"KOD", "KOD", ""}, {"ILE", "ILE", "", true}, {"DUZE", "KOD", "ILE > 100"}};

struct Template {
    std::string dbf, cdx;
};

Template make_template(const std::string& dir) {
    std::string p = dir + "/tmpl.dbf";
    xb::DbfFile::create(p, {{"KOD", 'C', 12}, {"ILE", 'N', 8, 2}});
    {
        auto f = xb::DbfFile::open(p, false, false);
        for (int i = 0; i < 400; ++i) {
            std::vector<uint8_t> rec = f->blank_record();
            xb::store_field(*f, f->fields()[0], rec.data(), xb::Value("k" + std::to_string(i * 7919 % 1000)));
            xb::store_field(*f, f->fields()[1], rec.data(), xb::Value::number((i % 37) * 11.5 - 50, 2));
            f->append_record(rec.data());
        }
        f->write_header();
    }
    xb::UseOptions o;
    o.shared = false;
    o.orders = kOrders;
    xb::use_table(p, o);
    xb::close_all_areas();
    return {read_all(p), read_all(dir + "/tmpl.cdx")};
}

void walk(xb::CdxFile& f, int tag) {
    xb::CdxEntry e;
    int steps = 0;
    for (bool ok = f.first(tag, e); ok && steps < 3000; ok = f.next(tag, e)) ++steps;
    for (bool ok = f.last(tag, e); ok && steps < 6000; ok = f.prev(tag, e)) ++steps;
    const uint8_t key[] = {'k', '5'};
    if (f.seek(tag, key, 2, false, e)) (void)f.next(tag, e);
    (void)f.count(tag);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::ScratchFolder scratch("fuzz_cdx");
    const std::string& dir = scratch.path();
    static const Template tmpl = make_template(dir);
    const std::string dbf = dir + "/t.dbf", cdx = dir + "/t.cdx";
    if (size == 0) return 0;
    std::string c;
    if ((data[0] & 1) == 0) {
        c.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        c = tmpl.cdx;
        for (size_t i = 1; i + 2 < size; i += 3) {
            size_t off = (size_t(data[i]) << 8 | data[i + 1]) % (c.size() + 1);
            uint8_t v = data[i + 2];
            if (i == 1 && v < 16) {
                c.resize(std::min(c.size(), off * 8));
                continue;
            }
            if (off < c.size()) c[off] = char(v);
        }
    }
    write_all(dbf, tmpl.dbf.data(), tmpl.dbf.size());
    write_all(cdx, c.data(), c.size());
    try {
        auto f = xb::CdxFile::open(cdx, true, true);
        for (size_t i = 0; i < f->tags().size() && i < 16; ++i) {
            f->set_character(int(i), (data[0] & 2) == 0 || i != 1);
            try {
                walk(*f, int(i));
            } catch (const xb::Error&) {
            }
        }
    } catch (const xb::Error&) {
    }
    // The same file changed: entries added and removed, then walked again.
    try {
        auto f = xb::CdxFile::open(cdx, false, false);
        for (size_t i = 0; i < f->tags().size() && i < 4; ++i) {
            try {
                int klen = f->tags()[i].key_len;
                std::string k(size_t(klen), ' ');
                if (!f->begin_write()) continue;
                for (uint32_t r = 1; r <= 40; ++r) {
                    k[0] = char('a' + r % 26);
                    f->insert(int(i), reinterpret_cast<const uint8_t*>(k.data()), r * 3);
                    if (r % 3 == 0) f->erase(int(i), reinterpret_cast<const uint8_t*>(k.data()), r * 3);
                }
                f->end_write();
                walk(*f, int(i));
            } catch (const xb::Error&) {
                f->end_write();
            }
        }
        f->flush();
    } catch (const xb::Error&) {
    }
    // And through a work area: the table's orders, both directions.
    try {
        xb::UseOptions o;
        o.shared = (data[0] & 4) != 0;
        o.orders = kOrders;
        if (xb::use_table(dbf, o)) {
            xb::WorkArea& a = xb::current_area();
            for (int n = 1; n <= a.order_count() && n <= 4; ++n) {
                try {
                    a.set_order(n);
                    int steps = 0;
                    for (a.go_top(); !a.eof() && steps < 2000; a.skip(1), ++steps) (void)a.record_bytes();
                    for (a.go_bottom(); !a.bof() && steps < 4000; a.skip(-1), ++steps) (void)a.record_bytes();
                    (void)a.key_count();
                    (void)a.seek(xb::Value("k5"), true);
                } catch (const xb::Error&) {
                }
            }
        }
    } catch (const xb::Error&) {
    }
    try {
        xb::close_all_areas();
    } catch (const xb::Error&) {
    }
    return 0;
}
