// The fiscal libraries import each other by name, in cycles, and three builds export the same
// names.  With all five loaded into one process, every import must land in the library it was
// linked against: fiscal_posnet's in fiscal_df30, fiscal_elzab's in fiscal_fp60, the builds' in
// the two drivers and fiscal_kl, and a library's references to its own names in itself.
//
// The test reads each library's relocations against named symbols from its file and looks at
// where the loaded process has bound each of them (the address in its slot), so it sees the
// loader's actual choice, not what a fresh lookup would find.
#include <elf.h>
#include <link.h>

#include <fstream>
#include <map>
#include <set>

#include "fiskal_support.h"

namespace fistest {
namespace {

std::set<std::string> exports_of(const std::string& relative) {
    std::ifstream in(std::string(XB_SOURCE_DIR) + "/" + relative);
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        line.erase(0, line.find_first_not_of(" \t"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (!line.empty()) names.insert(line);
    }
    return names;
}

struct Relocation {
    std::string symbol;
    uint64_t offset;
};

// The relocations of a shared object that fill a slot with the address of a named symbol.
std::vector<Relocation> slot_relocations(const std::string& file) {
#if defined(__x86_64__)
    const std::set<uint32_t> slot_types{R_X86_64_JUMP_SLOT, R_X86_64_GLOB_DAT, R_X86_64_64};
#elif defined(__aarch64__)
    const std::set<uint32_t> slot_types{R_AARCH64_JUMP_SLOT, R_AARCH64_GLOB_DAT, R_AARCH64_ABS64};
#else
    const std::set<uint32_t> slot_types;
#endif
    std::string bytes = xbtest::read_file(file);
    const char* base = bytes.data();
    auto eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    auto sh = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
    std::vector<Relocation> out;
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_RELA) continue;
        const Elf64_Shdr& symtab = sh[sh[i].sh_link];
        const Elf64_Shdr& strtab = sh[symtab.sh_link];
        auto syms = reinterpret_cast<const Elf64_Sym*>(base + symtab.sh_offset);
        auto relas = reinterpret_cast<const Elf64_Rela*>(base + sh[i].sh_offset);
        for (size_t r = 0; r < sh[i].sh_size / sizeof(Elf64_Rela); ++r) {
            uint32_t sym = ELF64_R_SYM(relas[r].r_info);
            if (sym == 0 || !slot_types.count(ELF64_R_TYPE(relas[r].r_info))) continue;
            out.push_back({base + strtab.sh_offset + syms[sym].st_name, relas[r].r_offset});
        }
    }
    return out;
}

// The load address of a loaded object, by its file.
uintptr_t load_address(const std::string& file) {
    struct Search {
        std::string path;
        uintptr_t address = 0;
        bool found = false;
    } s{std::filesystem::canonical(file).string()};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            std::error_code ec;
            if (info->dlpi_name && *info->dlpi_name &&
                std::filesystem::canonical(info->dlpi_name, ec).string() == s->path) {
                s->address = info->dlpi_addr;
                s->found = true;
                return 1;
            }
            return 0;
        },
        &s);
    if (!s.found) throw std::runtime_error(file + " is not loaded");
    return s.address;
}

std::string file_of(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return "?";
    return std::filesystem::path(info.dli_fname).filename().string();
}

TEST(Binding, EveryImportLandsInTheLibraryItNames) {
    // Load the builds first and into the global scope, so that a lookup by name alone would
    // find fiscal_twrx's entries before those of the build a driver belongs to.
    Library first("fiscal_twrx", RTLD_NOW | RTLD_GLOBAL);
    Library elzab_build("fiscal_fp60", RTLD_NOW | RTLD_GLOBAL);
    std::vector<const Library*> all{&first, &elzab_build, &df30(), &posnet(), &elzab()};
    Library kl("fiscal_kl");

    const std::set<std::string> win = exports_of("fiskal/win/exports.txt"),
                                psn = exports_of("fiskal/psn/exports.txt"),
                                elz = exports_of("fiskal/elz/exports.txt"),
                                kls = exports_of("suite/fiscal_kl/exports.txt");
    // The same names really are in three libraries at once.
    EXPECT_NE(first.find("L2M"), df30().find("L2M"));
    EXPECT_NE(df30().find("L2M"), elzab_build.find("L2M"));

    auto owner = [&](const Library& lib, const std::string& name) -> std::string {
        const std::set<std::string>& own = lib.name() == "fiscal_posnet"  ? psn
                                           : lib.name() == "fiscal_elzab" ? elz
                                                                          : win;
        if (own.count(name)) return "lib" + lib.name() + ".so";
        if (psn.count(name)) return "libfiscal_posnet.so";
        if (elz.count(name)) return "libfiscal_elzab.so";
        if (kls.count(name)) return "libfiscal_kl.so";
        if (lib.name() == "fiscal_posnet") return "libfiscal_df30.so";
        if (lib.name() == "fiscal_elzab") return "libfiscal_fp60.so";
        return "(nothing: " + lib.name() + " does not import " + name + ")";
    };
    std::map<std::string, std::set<std::string>> imported;
    for (const Library* lib : all) {
        uintptr_t base = load_address(lib->path());
        for (const Relocation& r : slot_relocations(lib->path())) {
            if (!win.count(r.symbol) && !psn.count(r.symbol) && !elz.count(r.symbol) && !kls.count(r.symbol))
                continue;
            const void* bound = *reinterpret_cast<void* const*>(base + r.offset);
            EXPECT_EQ(file_of(bound), owner(*lib, r.symbol)) << lib->name() << " -> " << r.symbol;
            imported[lib->name()].insert(r.symbol);
        }
    }
    // What each library is known to import (the device commands add more to the drivers).
    for (const char* name : {"L2M"}) {
        EXPECT_TRUE(imported["fiscal_posnet"].count(name)) << name;
        EXPECT_TRUE(imported["fiscal_elzab"].count(name)) << name;
    }
    for (const char* build : {"fiscal_twrx", "fiscal_df30", "fiscal_fp60"})
        for (const char* name : {"DWSTART", "CWSTART", "DW_FOOTLINE", "CW_FOOTLINE", "DW_CHAR", "CW_CHAR",
                                 "DW_PISZERR", "CW_PISZERR", "DW_ERRWPR", "CW_ERRWPR", "KL_SLODAN", "KL_PISZERR",
                                 "KL_ERRWPR"})
            EXPECT_TRUE(imported[build].count(name)) << build << " -> " << name;

    // And in use: each build reaches its own family's driver.
    EXPECT_EQ(df30().call("WD_CHAR").as_text().substr(111, 1), "\xC0");
    EXPECT_EQ(elzab_build.call("WD_CHAR").as_text().substr(111, 1), " ");
    EXPECT_EQ(xb::canonical(first.call("WD_CHAR")), "N:-3");
}

TEST(Binding, EachLibraryExportsExactlyItsList) {
    struct Row {
        const char* library;
        const char* list;
    } rows[] = {{"fiscal_twrx", "fiskal/win/exports.txt"},   {"fiscal_df30", "fiskal/win/exports.txt"},
                {"fiscal_fp60", "fiskal/win/exports.txt"},   {"fiscal_posnet", "fiskal/psn/exports.txt"},
                {"fiscal_elzab", "fiskal/elz/exports.txt"}, {"suite/fiscal_kl", "suite/fiscal_kl/exports.txt"}};
    for (const auto& r : rows) {
        std::string name = std::filesystem::path(r.library).filename().string();
        Library lib(name);
        std::set<std::string> listed = exports_of(r.list);
        for (const std::string& n : listed) {
            void* fn = ::dlsym(lib.handle(), n.c_str());
            ASSERT_NE(fn, nullptr) << name << " does not export " << n;
            EXPECT_EQ(file_of(fn), "lib" + name + ".so") << n;
        }
        // Nothing else: the library's own C++ names stay inside it.
        std::set<std::string> defined;
        std::string bytes = xbtest::read_file(lib.path());
        auto eh = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
        auto sh = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + eh->e_shoff);
        for (int i = 0; i < eh->e_shnum; ++i) {
            if (sh[i].sh_type != SHT_DYNSYM) continue;
            auto syms = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sh[i].sh_offset);
            const char* strings = bytes.data() + sh[sh[i].sh_link].sh_offset;
            for (size_t s = 1; s < sh[i].sh_size / sizeof(Elf64_Sym); ++s)
                if (syms[s].st_shndx != SHN_UNDEF && ELF64_ST_TYPE(syms[s].st_info) == STT_FUNC)
                    defined.insert(strings + syms[s].st_name);
        }
        EXPECT_EQ(defined, listed) << name;
    }
}

}  // namespace
}  // namespace fistest
