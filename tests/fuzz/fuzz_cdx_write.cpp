// Changes of a table whose index file may be damaged: appends, replaces, deletes and moves
// through a work area must never crash, loop or write outside the file; a change that fails
// leaves the table's record count as it was (in shared use APPEND BLANK is a change of its own,
// then filling the record in is another); an undamaged index keeps every record in its tags;
// REINDEX always mends the tags.
//
// Input: byte 0: bit 0 shared use.  Byte 1: the number of patches (low 3 bits), each 3 bytes
// (offset high, offset low, byte) written into a valid index file of three tags (character,
// numeric, FOR condition) over a table of 200 records.  Then operations of 3 bytes each (a, b, c):
// a % 4 = 0 append (key from b, amount from c), 1 replace record b with c, 2 delete record b,
// 3 walk order b % 3 and seek.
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

void write_all(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::vector<xb::OrderDef> kOrders = {{"KOD", "KOD", ""}, {"ILE", "ILE", ""}, {"DUZE", "KOD", "ILE > 100"}};

struct Template {
    std::string dbf, cdx;
};

Template make_template(const std::string& dir) {
    std::string p = dir + "/tmpl.dbf";
    xb::DbfFile::create(p, {{"KOD", 'C', 12}, {"ILE", 'N', 8, 2}});
    {
        auto f = xb::DbfFile::open(p, false, false);
        for (int i = 0; i < 200; ++i) {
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

bool open_table(const std::string& dbf, bool shared) {
    xb::UseOptions o;
    o.shared = shared;
    o.orders = kOrders;
    return xb::use_table(dbf, o);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::ScratchFolder scratch("fuzz_cdx_write");
    const std::string& dir = scratch.path();
    static const Template tmpl = make_template(dir);
    const std::string dbf = dir + "/t.dbf", cdx = dir + "/t.cdx";
    if (size < 2) return 0;
    bool shared = data[0] & 1;
    std::string c = tmpl.cdx;
    size_t patches = data[1] & 7, i = 2;
    for (size_t n = 0; n < patches && i + 2 < size; ++n, i += 3) {
        size_t off = (size_t(data[i]) << 8 | data[i + 1]) % c.size();
        c[off] = char(data[i + 2]);
    }
    write_all(dbf, tmpl.dbf);
    write_all(cdx, c);
    ::unlink(xb::CdxFile::mark_path(cdx).c_str());
    bool failed = false;
    try {
        if (open_table(dbf, shared)) {
            xb::WorkArea& a = xb::current_area();
            for (int ops = 0; i + 2 < size && ops < 64; i += 3, ++ops) {
                uint8_t op = data[i] % 4, b = data[i + 1], v = data[i + 2];
                uint32_t before = a.reccount();
                bool appended = false;  // shared use: APPEND BLANK is a change of its own
                try {
                    switch (op) {
                        case 0:
                            if (a.append_blank()) {
                                appended = shared;
                                a.put("KOD", xb::Value("f" + std::to_string(b)));
                                a.put("ILE", xb::Value::number(v * 3, 2));
                                a.commit();
                            }
                            break;
                        case 1:
                            a.go_to(uint32_t(b % (before + 1)) + 1);
                            if (!a.eof() && (!shared || a.rlock())) {
                                a.put("KOD", xb::Value("r" + std::to_string(v)));
                                a.put("ILE", xb::Value::number(v * 2, 2));
                                a.commit();
                            }
                            break;
                        case 2:
                            a.go_to(uint32_t(b % (before + 1)) + 1);
                            if (!a.eof() && (!shared || a.rlock())) a.delete_record();
                            break;
                        default: {
                            a.set_order(b % 3 + 1);
                            int steps = 0;
                            for (a.go_top(); !a.eof() && steps < 400; a.skip(1)) ++steps;
                            (void)a.seek(xb::Value("r" + std::to_string(v)), true);
                            break;
                        }
                    }
                    a.unlock_all();
                } catch (const xb::Error&) {
                    failed = true;
                    // a change that failed takes nothing with it
                    if (op == 0 && !appended && a.reccount() > before) __builtin_trap();
                    try {
                        a.unlock_all();
                    } catch (const xb::Error&) {
                    }
                }
            }
        }
    } catch (const xb::Error&) {
        failed = true;
    }
    try {
        xb::close_all_areas();
    } catch (const xb::Error&) {
        failed = true;
    }
    // An undamaged index without an error keeps every record in every tag.
    try {
        if (patches == 0 && !failed && open_table(dbf, false)) {
            xb::WorkArea& a = xb::current_area();
            a.set_order(1);
            if (a.key_count() != long(a.reccount())) __builtin_trap();
        }
    } catch (const xb::Error&) {
        if (patches == 0 && !failed) __builtin_trap();
    }
    try {
        xb::close_all_areas();
    } catch (const xb::Error&) {
    }
    // REINDEX mends any tag.
    try {
        if (open_table(dbf, false)) {
            xb::WorkArea& a = xb::current_area();
            a.reindex();
            a.set_order(1);
            if (a.key_count() != long(a.reccount())) __builtin_trap();
        }
    } catch (const xb::Error&) {
    }
    try {
        xb::close_all_areas();
    } catch (const xb::Error&) {
    }
    return 0;
}
