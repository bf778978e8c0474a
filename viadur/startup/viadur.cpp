// MAIN and TOTAL_VIA: the program-wide variables, the memory files "tarvel" and "kedupar", the
// suite's context, and the hand-over to the suite's main screen.
//
// Calls into the suite's libraries go by name, as the program is bound to them.
//
// Decisions:
// - Parameters are saved key by key (save_parameter_keys): under a lock of the store it is read
//   again and only the parameters a screen changed take this run's values, so that two
//   workstations saving different options keep both (a whole-set save lost the other's change
//   without a word).  The lock is a file of its own beside the store ("kedupar.lck"), because a
//   save replaces the store's file.
// - A screen that saves every parameter (the program parameters) names, for those its clerk did
//   not change, the values it read when it opened: such a parameter that the store holds with
//   another value by the save was saved by another station meanwhile and keeps that value, and
//   this station's variable takes it as well, so that after the save the station's parameters
//   are the store's (its runs and its next screen use what the store holds).
// - A damaged store is not written over: it is copied beside itself first, and the entries that
//   can still be read (those before the damage) are kept in the store written anew.
#include "startup/viadur.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/ekrany.h"
#include "common/tabele.h"
#include "demo/demo.h"
#include "xzovant/xzovant.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/files.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/stdfn.h"

namespace viadur {

namespace {

std::string memory_ext() {
    xb::Value e = xb::call("MEMORXPF");
    return e.is_text() ? e.text() : std::string(".mem");
}

// Restores a memory file additively.  A file that cannot be read or is damaged changes
// nothing: the user is told, the values in memory stay in force and the program goes on (the
// parameter store is shared by every workstation, so a damaged one must not stop them all).
// Without `tell` the error goes to the caller (tools without a screen report it themselves).
void restore_additive(const std::string& file, bool tell = true) {
    try {
        xb::restore_memory(file, true);
    } catch (const xb::Error&) {
        if (!tell) throw;
        suite::FileInMessage f = suite::file_in_message(file);
        xb::call("KOM3", {xb::Value("Nie mox`na odczytac` pliku " + f.name +
                                    " - obowia`zuja` dotychczasowe wartos`ci" + f.folder_note() + ".")});
    }
}

std::string text_var(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_text() ? v->text() : std::string();
}

}  // namespace

void declare_program_variables() {
    // Suite settings, declared empty here and given their values by TOTAL_VIA.
    for (const char* n : {"poz", "p_numer", "qyr_pic_na", "qyr_pic_n2", "qyr_pic_im", "qyr_numer",
                          "pustykod", "qyr_zestaw", "main_menu", "ky_zakres", "ky_tab",
                          "ky_index"})
        xb::declare_private(n);
    // The program parameters with their defaults.
    const std::string blanks10(10, ' '), blanks3(3, ' '), blanks20(20, ' ');
    xb::declare_private("kdu_dok1", blanks10);
    xb::declare_private("kdu_kod1", blanks3);
    xb::declare_private("kdu_dok2", blanks10);
    xb::declare_private("kdu_kod2", blanks3);
    xb::declare_private("kdu_dok3", blanks10);
    xb::declare_private("kdu_kod3", blanks3);
    xb::declare_private("kdu_dok4", blanks10);
    xb::declare_private("kdu_kod4", blanks3);
    xb::declare_private("kdu_dat1", blanks20);
    xb::declare_private("kdu_kdat1", blanks3);
    xb::declare_private("kdu_dat2", blanks20);
    xb::declare_private("kdu_kdat2", blanks3);
    xb::declare_private("KDU_BANKI", false);
    xb::declare_private("KDU_ADR", false);
    xb::declare_private("KDU_REJ", false);
    xb::declare_private("KDU_KASA", "");
    xb::declare_private("kdu_file", "kedu.kdu");
    xb::declare_private("kdu_xml", true);
    xb::declare_private("kdu_dir", "");
    xb::declare_private("kdu_s_data", true);
    xb::declare_private("kdu_meld", true);
    xb::declare_private("kdu_dni", 1);
    xb::declare_private("kdu_empty", "!`");
    xb::declare_private("kdu_rzaempty", "!l");
    xb::declare_private("kdu_kod140", false);
    xb::declare_private("kdu_zuadok", true);
    xb::declare_private("kdu_emptykod", true);
    xb::declare_private("kdu_lszczwar", 0);
    xb::declare_private("kdu_zuanip", false);
    xb::declare_private("kdu_dirppk", "");
    xb::declare_private("kdu_at", 1);
    xb::declare_private("kdu_nrpppk", true);
}

bool enter_installation(const std::string& dir, std::string* why) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(dir, ec).lexically_normal();
    if (!ec) std::filesystem::current_path(abs, ec);
    if (ec) {
        if (why) *why = ec.message();
        return false;
    }
    suite::set_installation_paths(abs.string());
    return true;
}

std::string parameter_store() { return text_var("_path_inst") + "kedupar" + memory_ext(); }

void map_short_parameter_names() {
    // The memory file keeps 10 characters of a name: three parameters come back short.
    static const struct {
        const char* full;
        const char* shortname;
    } kShort[] = {{"kdu_emptykod", "kdu_emptyk"},
                  {"kdu_lszczwar", "kdu_lszczw"},
                  {"kdu_rzaempty", "kdu_rzaemp"}};
    for (const auto& s : kShort) {
        const xb::Value* v = xb::find_var(s.shortname);
        if (!v || v->is_nil()) continue;
        xb::set_var(s.full, *v);
        xb::release_var(s.shortname);
    }
}

void restore_parameter_store(bool tell_damaged) {
    std::string file = parameter_store();
    if (xb::file_exists(file)) restore_additive(file, tell_damaged);
}

void restore_parameters(bool tell_damaged) {
    restore_parameter_store(tell_damaged);
    map_short_parameter_names();
}

namespace {

// The lock of the parameter store, held while it is read and rewritten: a lock file
// "kedupar.lck" beside it (the store itself is replaced by a new file on each save, so a lock
// of the store's own file would not outlive the save).
using StoreLock = LockFile;

std::string file_bytes(const std::string& path) {
    std::ifstream in(xb::host_path(path), std::ios::binary);
    if (!in) throw xb::Error(xb::ErrCode::Open, "open error", path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A name beside the store for the copy of a damaged one that is not taken yet: "kedupar.bad",
// then "kedupar.b01" to "kedupar.b99"; "" when every one is taken.
std::string free_copy_name(const std::string& store) {
    std::string base = store;
    size_t slash = base.find_last_of("/\\");
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
    for (int n = 0; n < 100; ++n) {
        char ext[8];
        std::snprintf(ext, sizeof ext, n == 0 ? ".bad" : ".b%02d", n);
        if (!xb::file_exists(base + ext)) return base + ext;
    }
    return {};
}

}  // namespace

std::vector<xb::MemEntry> readable_parameter_entries(std::string_view bytes) {
    // An entry is a 32-byte header (type at 11, payload length at 16 and 17) and its payload;
    // the file has no marks to find an entry again after a damaged one, so what can still be
    // read is the run of whole, sound entries from the start.  Each entry is checked alone by
    // the runtime's reader.
    constexpr size_t kHeader = 32;
    std::vector<xb::MemEntry> out;
    size_t at = 0;
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) != 0x1A && bytes.size() - at > kHeader) {
        auto type = static_cast<unsigned char>(bytes[at + 11]);
        size_t lo = static_cast<unsigned char>(bytes[at + 16]), hi = static_cast<unsigned char>(bytes[at + 17]);
        size_t payload = type == ('C' | 0x80)                               ? lo | (hi << 8)
                         : type == ('N' | 0x80) || type == ('D' | 0x80)     ? 8
                         : type == ('L' | 0x80)                             ? 1
                                                                            : 0;
        if (payload == 0 || bytes.size() - at - kHeader < payload) break;
        std::string one(bytes.substr(at, kHeader + payload));
        one += '\x1A';
        try {
            std::vector<xb::MemEntry> e = xb::decode_memory_file(one);
            if (e.size() != 1) break;
            out.push_back(std::move(e[0]));
        } catch (const xb::Error&) {
            break;
        }
        at += kHeader + payload;
    }
    return out;
}

namespace {

// Whether a stored value is the one a screen read: numbers by their value, the rest by type and
// contents.
bool same_parameter_value(const xb::Value& a, const xb::Value& b) {
    if (a.is_number() && b.is_number()) return a.num() == b.num();
    return xb::canonical(a) == xb::canonical(b);
}

}  // namespace

bool save_parameter_keys(const std::vector<std::string>& names,
                         const std::vector<xb::MemEntry>& as_read) {
    const std::string file = parameter_store();
    const suite::FileInMessage f = suite::file_in_message(file);
    StoreLock lock(text_var("_path_inst") + "kedupar.lck");
    if (!lock.held()) {
        message({"Plik " + f.name + " zapisuje teraz inne stanowisko - parametro`w nie zapisano.",
              "Spro`buj ponownie za chwile`" + f.folder_note() + "."});
        return false;
    }
    try {
        if (!xb::file_exists(file)) {
            // The first save makes the store: every parameter of this run goes into it.
            xb::save_memory(file, "kdu*");
            return true;
        }
        std::vector<xb::MemEntry> entries;
        std::string copy;
        try {
            entries = xb::read_memory_file(file);
        } catch (const xb::Error& e) {
            if (e.code() != xb::ErrCode::Corruption) {
                message({"Nie mox`na odczytac` pliku " + f.name + " - parametro`w nie zapisano" + f.folder_note() + "."});
                return false;
            }
            // A damaged store: a copy of it stays beside it, what can still be read is kept.
            std::string bytes = file_bytes(file);
            entries = readable_parameter_entries(bytes);
            copy = free_copy_name(file);
            std::error_code ec;
            if (copy.empty() ||
                !std::filesystem::copy_file(xb::host_path(file), xb::host_path(copy), ec) || ec) {
                message({"Plik " + f.name + " jest uszkodzony, a jego kopii nie da sie` zapisac`" + f.folder_note() + ".",
                      "Parametro`w nie zapisano."});
                return false;
            }
        }
        for (const std::string& n : names) {
            const std::string stored = xb::upper_ascii(n.substr(0, 10));
            // A name the screen left as it read it, which the store now holds with another value:
            // another station saved it meanwhile, and its value stays.
            // This station takes that value too, so that it works with what the store holds.
            auto read = std::find_if(as_read.begin(), as_read.end(), [&](const xb::MemEntry& e) {
                return xb::upper_ascii(e.name.substr(0, 10)) == stored;
            });
            if (read != as_read.end()) {
                auto kept =
                    std::find_if(entries.begin(), entries.end(), [&](const xb::MemEntry& e) {
                        return xb::upper_ascii(e.name) == stored &&
                               !same_parameter_value(e.value, read->value);
                    });
                if (kept != entries.end()) {
                    xb::set_var(n, kept->value);
                    continue;
                }
            }
            const xb::Value* v = xb::find_var(n);
            bool keep = v && (v->is_text() || v->is_number() || v->is_logical() || v->is_date());
            bool placed = false;
            for (auto it = entries.begin(); it != entries.end();) {
                if (xb::upper_ascii(it->name) != stored) {
                    ++it;
                } else if (keep && !placed) {
                    it->value = *v;  // in its place, so that the file keeps its order
                    placed = true;
                    ++it;
                } else {
                    it = entries.erase(it);  // a second entry of the name, or a value not kept
                }
            }
            if (keep && !placed) entries.push_back({stored, *v});
        }
        xb::write_memory_file(file, entries);
        if (!copy.empty()) {
            message({"Plik " + f.name + " byl` uszkodzony - jego kopia to " + suite::file_in_message(copy).name + ".",
                  "Zachowano wartos`ci, kto`re dal`o sie` z niego odczytac`" + f.folder_note() + "."});
        }
        return true;
    } catch (const xb::Error& e) {
        message({"Nie mox`na zapisac` parametro`w do pliku " + file, std::string(e.what())});
        return false;
    }
}

xb::Value TOTAL_VIA(xb::Args&) {
    xb::Frame frame;  // names it assigns without declaring them are its own
    xb::set_var("p_numer", 1);
    xb::set_var("qyr_pic_na", std::string(20, '!'));
    xb::set_var("qyr_pic_n2", text_var("qyr_pic_na").substr(1, 15));
    xb::set_var("qyr_pic_im", std::string(12, '!'));
    xb::set_var("qyr_numer", 1);
    xb::set_var("ky_zakres", 1);
    xb::set_var("ky_tab", false);
    xb::set_var("ky_index", "");
    xb::call("CLS");
    xb::set_var("getList", xb::Value::array());
    xb::call("MAIN_SCR", {xb::Value(true)});
    xb::Value okno = xb::call("LAD_SCR");
    xb::call("INI_FIRM");
    xb::Value siec = xb::call("FILE_SIEC");
    xb::call("INICJUJ", {xb::Value(!(siec.is_logical() && siec.logical()))});
    xb::set_var("qyr_zestaw", 0);
    xb::set_var("pustykod", std::string(3, char(255)));
    const xb::Value* on = xb::find_var("dev_b_on");
    const xb::Value* off = xb::find_var("dev_b_off");
    xb::set_var("wyr_on", on ? *on : xb::Value());
    xb::set_var("wyr_off", off ? *off : xb::Value());
    xb::call("ZWIN", {okno});
    // The company directory is the suite's variable: when there is none it is made public, so
    // that it outlives this function (an assignment would make it a private of this frame).
    const xb::Value* firma = xb::find_var("_path_firma");
    if (!firma)
        xb::declare_public("_path_firma", xb::Value(""));
    else if (!firma->is_text() || firma->text() == "\\")
        xb::set_var("_path_firma", "");
    restore_parameters();
    xb::set_var("kdu_kod140", false);
    return xb::Value(true);
}

xb::Value MAIN(xb::Args&) {
    declare_program_variables();
    xb::call("K_ZMIEN_PALETE");
    xb::call("E_POLZNAK", {xb::Value(false)});
    xb::declare_private("tar_vel", false);
    std::string tarvel = "tarvel" + memory_ext();
    if (xb::file_exists(tarvel)) {
        restore_additive(tarvel);
    } else {
        xb::set_var("kdu_empty", "");
        xb::set_var("kdu_rzaempty", "");
    }
    xb::declare_private("czy_jest_mem", true);
    xb::Args none;
    if (TOTAL_VIA(none).as_logical()) {
        xb::call("E_CRC_TBL");
        xb::call("FEKRAN", {xb::Value("viadur"), xb::Value(xb::compile_block("{|| FORMATKA()}"))});
    }
    xb::call("MFKONIEC");
    return xb::Value(0);
}

namespace {
const xb::Registrar reg{{{"MAIN", MAIN}, {"TOTAL_VIA", TOTAL_VIA}}};
}  // namespace

}  // namespace viadur

// For tools that evaluate stored expressions by hand (xbeval --inst): opens the installation
// in dir (making the demo installation there when asked and missing), declares the program
// parameters with the stored ones, and sets up the company and payroll context as start-up
// does, without the screens.  Returns 0, or 1 when dir is not an installation.
extern "C" int viadur_open_installation(const char* dir, int create_demo) {
    std::string d = dir ? dir : "";
    if (!suite::is_installation(d)) {
        if (!create_demo) return 1;
        suite::create_demo_installation(d);
    }
    suite::set_installation_paths(d);
    viadur::declare_program_variables();
    xb::call("INI_FIRM");
    xb::call("INICJUJ", {xb::Value(true)});
    xb::call("E_POLZNAK", {xb::Value(false)});
    viadur::restore_parameters(false);  // a damaged store is reported by the tool
    xb::set_var("kdu_kod140", false);
    return 0;
}
