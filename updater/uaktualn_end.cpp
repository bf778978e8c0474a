// The end of an update: the end section "[koniec]", which runs the script's blocks for success or
// failure and its final blocks, and the time stamp "exe\z_n_a_c_z.nik" of the target.
//
// The time stamp is two lines, each ended by CR LF:
//
//     [Parametry]
//     czas=YYYY-MM-DD HH:MM:SS
//
// Decisions taken here:
// - The program writes the stamp only for a script that succeeded, as soon as its work is done
//   and before the end sections show the closing messages (update.cpp): a stamp records the
//   last update that was carried out, not one that failed half way, and a program stopped at
//   a closing message has written it.
// - The file is written whole or not at all (a new file beside it, "z_n_a_c_z.nik.<pid>.tmp"
//   under its writer's owner lock, synced and renamed over the old one), so a full disk or a
//   power cut leaves the previous stamp as it was.
// - Every update run first removes the temporary files of stamps whose writer is gone: those
//   nobody holds, and "z_n_a_c_z.nik.~<pid>", the name under which stamps were written before
//   they had an owner's lock.
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <system_error>

#include "updkit/kolor.h"
#include "uaktualn.h"
#include "uaktualn_int.h"
#include "xb/durable.h"
#include "xb/files.h"
#include "xb/path.h"
#include "updkit/xpatch.h"

namespace patch {

void KOMUNIKAT(const ScriptLines& dane, bool czy_ok) {
    std::optional<ScriptCode> ok, blad;
    CodeList blocks;
    for (const auto& line : dane) {
        std::string t = trim(line.text);
        auto code = [&](size_t key) -> std::optional<ScriptCode> {
            std::string text = trim(t.substr(key));
            if (text.empty()) return std::nullopt;  // does nothing and yields true
            return engine::compile(text, line);
        };
        if (t.rfind("ok=", 0) == 0) {
            ok = code(3);
        } else if (t.rfind("blad=", 0) == 0) {
            blad = code(5);
        } else if (t.rfind("blok=", 0) == 0) {
            if (auto c = code(5)) blocks.push_back(std::move(*c));
        }
    }
    const std::optional<ScriptCode>& chosen = czy_ok ? ok : blad;
    if (chosen) engine::run(*chosen);
    for (const auto& b : blocks) engine::run(b);
}

namespace {

std::function<std::tm()>& clock_fn() {
    static std::function<std::tm()> f;
    return f;
}

std::tm now() {
    if (clock_fn()) return clock_fn()();
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

void set_update_clock(std::function<std::tm()> clock) { clock_fn() = std::move(clock); }

bool ZNACZ_CZAS(std::string_view kat_docel) { return ZNACZ_CZAS(kat_docel, now()); }

namespace {

constexpr std::string_view kStampName = "z_n_a_c_z.nik";

// The target's "exe" directory (a DOS or host path), "" when there is none.
std::string exe_dir(std::string_view kat_docel) {
    std::string exe = engine::with_slash(std::string(kat_docel)) + "exe";
    return xb::dir_exists(exe) ? exe : "";
}

// "z_n_a_c_z.nik.~<digits>" in any letter case.
bool unlocked_stamp_name(std::string_view name) {
    const std::string_view head = ".~";
    if (name.size() <= kStampName.size() + head.size()) return false;
    for (size_t i = 0; i < kStampName.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != kStampName[i]) return false;
    if (name.substr(kStampName.size(), head.size()) != head) return false;
    for (char c : name.substr(kStampName.size() + head.size()))
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

bool ZNACZ_CZAS(std::string_view kat_docel, const std::tm& czas) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "czas=%04d-%02d-%02d %02d:%02d:%02d",
                  czas.tm_year + 1900, czas.tm_mon + 1, czas.tm_mday, czas.tm_hour, czas.tm_min,
                  czas.tm_sec);
    const std::string text = "[Parametry]\r\n" + std::string(stamp) + "\r\n";
    const std::string head = "Plik znacznik czasu uzupel`nienia: " + std::string(kStampName);
    std::string exe = exe_dir(kat_docel);
    std::unique_ptr<xb::OwnedTempFile> file;
    if (!exe.empty()) {
        try {
            file = std::make_unique<xb::OwnedTempFile>(
                xb::host_path(exe + "\\" + std::string(kStampName)));
        } catch (const std::system_error&) {
        }
    }
    if (!file) {
        engine::show({head, "Bl`a`d otwarcia pliku!"}, 38);
        return false;
    }
    bool ok = file->write(text) && file->commit() == 0;
    if (!ok) {
        file.reset();  // the temporary file goes with it
        engine::show({head, "Bl`a`d w trakcie zapisu tablicy linii !"}, 38);
    }
    return ok;
}

namespace engine {

void remove_stamp_leftovers(const std::string& dst_path) {
    std::string exe = exe_dir(dst_path);
    if (exe.empty()) return;
    xb::remove_orphans(xb::host_path(exe), [](std::string_view name) {
        return xb::OwnedTempFile::is_temp_name(name, kStampName) || unlocked_stamp_name(name);
    });
}

}  // namespace engine

}  // namespace patch
