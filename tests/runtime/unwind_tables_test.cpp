// The unwind tables of the project's own libraries: an exception must unwind through every part
// of every function, the cold parts the compiler splits off included, whatever the build type and
// however the linker lays the code out.  The unwinder finds a function's frame description by a
// binary search of the table in the library's PT_GNU_EH_FRAME segment; a description of no
// length at the same address as a real one (an empty cold part) can hide the real one, and an
// exception met there ends the program (the linker may even keep only the empty one in the
// table).  So every range that .eh_frame describes must be found, by the search the unwinder
// itself makes (_Unwind_Find_FDE), to its own description.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unwind.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>


extern "C" const void* _Unwind_Find_FDE(void* pc, void* bases);

namespace {


struct Reader {
    const uint8_t* p;
    uint64_t uleb() {
        uint64_t v = 0;
        int shift = 0;
        uint8_t b;
        do {
            b = *p++;
            v |= uint64_t(b & 0x7f) << shift;
            shift += 7;
        } while (b & 0x80);
        return v;
    }
    int64_t sleb() {
        int64_t v = 0;
        int shift = 0;
        uint8_t b;
        do {
            b = *p++;
            v |= int64_t(b & 0x7f) << shift;
            shift += 7;
        } while (b & 0x80);
        if (shift < 64 && (b & 0x40)) v |= -(int64_t(1) << shift);
        return v;
    }
    // A value in a DWARF pointer encoding; data_base for DW_EH_PE_datarel.  Without apply,
    // only the value's format counts (a range is a plain number).
    uint64_t encoded(uint8_t enc, uintptr_t data_base, bool apply = true) {
        const uint8_t* at = p;
        uint64_t v = 0;
        switch (enc & 0x0f) {
            case 0x00: std::memcpy(&v, p, 8); p += 8; break;                 // absptr
            case 0x01: v = uleb(); break;                                    // uleb128
            case 0x02: { uint16_t x; std::memcpy(&x, p, 2); p += 2; v = x; break; }
            case 0x03: { uint32_t x; std::memcpy(&x, p, 4); p += 4; v = x; break; }
            case 0x04: std::memcpy(&v, p, 8); p += 8; break;
            case 0x09: v = uint64_t(sleb()); break;
            case 0x0a: { int16_t x; std::memcpy(&x, p, 2); p += 2; v = uint64_t(int64_t(x)); break; }
            case 0x0b: { int32_t x; std::memcpy(&x, p, 4); p += 4; v = uint64_t(int64_t(x)); break; }
            case 0x0c: std::memcpy(&v, p, 8); p += 8; break;
            default: ADD_FAILURE() << "pointer encoding " << int(enc); return 0;
        }
        if (!apply) return v;
        switch (enc & 0x70) {
            case 0x00: break;
            case 0x10: v += uintptr_t(at); break;  // pcrel
            case 0x30: v += data_base; break;      // datarel
            default: ADD_FAILURE() << "pointer application " << int(enc); break;
        }
        return v;
    }
};

// The pointer encoding of the FDEs that a CIE heads ('R' of its augmentation).
uint8_t fde_encoding(const uint8_t* cie) {
    Reader r{cie + 4 + 4};  // length, CIE id
    ++r.p;                  // version
    const char* aug = reinterpret_cast<const char*>(r.p);
    r.p += std::strlen(aug) + 1;
    r.uleb();  // code alignment
    r.sleb();  // data alignment
    r.uleb();  // return address register (version 3) / one byte (version 1): small either way
    if (aug[0] != 'z') return 0x00;
    r.uleb();  // augmentation length
    for (const char* a = aug + 1; *a; ++a) {
        if (*a == 'R') return *r.p;
        if (*a == 'L') ++r.p;
        else if (*a == 'P') r.encoded(*r.p++, 0, false);
    }
    return 0x00;
}

struct Range {
    uintptr_t begin, length;
    const void* fde;
};

// Every FDE of a loaded object's .eh_frame (whose start the PT_GNU_EH_FRAME header gives), up to
// its terminator or the end of the segment that holds it.
std::vector<Range> described_ranges(const uint8_t* hdr, uintptr_t segment_end) {
    std::vector<Range> out;
    if (hdr[0] != 1) return out;
    Reader r{hdr + 4};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(r.encoded(hdr[1], uintptr_t(hdr)));
    while (uintptr_t(p) + 8 <= segment_end) {
        uint32_t length;
        std::memcpy(&length, p, 4);
        if (length == 0 || length == 0xffffffff) break;  // the terminator (no 64-bit records here)
        uint32_t cie_off;
        std::memcpy(&cie_off, p + 4, 4);
        if (cie_off != 0) {  // an FDE
            const uint8_t* cie = p + 4 - cie_off;
            uint8_t enc = fde_encoding(cie);
            Reader f{p + 8};
            uintptr_t begin = f.encoded(enc, uintptr_t(hdr));
            uintptr_t len = f.encoded(enc & 0x0f, uintptr_t(hdr), false);
            out.push_back({begin, len, p});
        }
        p += 4 + length;
    }
    return out;
}

struct Library {
    std::string name;
    const uint8_t* hdr = nullptr;
    uintptr_t segment_end = 0;  // the end of the loaded segment that holds the hdr
};

// The loaded objects beside the runtime library (the project's own libraries).
int collect(dl_phdr_info* info, size_t, void* data) {
    auto* libs = static_cast<std::vector<Library>*>(data);
    std::string name = info->dlpi_name ? info->dlpi_name : "";
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_GNU_EH_FRAME) continue;
        uintptr_t at = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr, end = 0;
        for (int j = 0; j < info->dlpi_phnum; ++j) {
            const auto& ph = info->dlpi_phdr[j];
            uintptr_t b = info->dlpi_addr + ph.p_vaddr;
            if (ph.p_type == PT_LOAD && at >= b && at < b + ph.p_memsz) end = b + ph.p_filesz;
        }
        libs->push_back({name, reinterpret_cast<const uint8_t*>(at), end});
    }
    return 0;
}

std::vector<Library> project_libraries() {
    std::vector<Library> all, mine;
    dl_iterate_phdr(collect, &all);
    std::string dir;
    for (const auto& l : all)
        if (auto at = l.name.rfind("/libxbrt.so"); at != std::string::npos) dir = l.name.substr(0, at + 1);
    for (const auto& l : all)
        if (!dir.empty() && l.name.compare(0, dir.size(), dir) == 0) mine.push_back(l);
    return mine;
}

TEST(UnwindTables, EveryDescribedRangeIsFoundByTheUnwinder) {
    std::vector<Library> libs = project_libraries();
    ASSERT_FALSE(libs.empty()) << "the runtime library is not loaded";
    for (const auto& lib : libs) {
        auto ranges = described_ranges(lib.hdr, lib.segment_end);
        EXPECT_FALSE(ranges.empty()) << lib.name;
        size_t lost = 0;
        std::string first;
        for (const auto& r : ranges) {
            if (r.length == 0) continue;
            char bases[64];
            const void* found = _Unwind_Find_FDE(reinterpret_cast<void*>(r.begin + r.length / 2), bases);
            if (found != r.fde && !lost++) {
                Dl_info di{};
                uintptr_t base = dladdr(reinterpret_cast<void*>(r.begin), &di) ? uintptr_t(di.dli_fbase) : 0;
                char at[32];
                std::snprintf(at, sizeof at, "0x%zx", size_t(r.begin - base));
                first = at;
            }
        }
        EXPECT_EQ(lost, 0u) << lib.name << ": " << lost << " of " << ranges.size()
                            << " code ranges cannot be unwound through, the first at " << first << " in the file";
    }
}

}  // namespace
