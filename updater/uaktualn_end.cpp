// The end of an update: the end section "[koniec]", which runs the script's blocks for success or
// failure and its final blocks, and the time stamp "exe\z_n_a_c_z.nik" of the target.
//
// The time stamp is two lines, each ended by CR LF:
//
//     [Parametry]
//     czas=YYYY-MM-DD HH:MM:SS
//
// Decisions taken here:
// - The program writes the stamp only after a script that succeeded (update.cpp): a stamp
//   records the last update that was carried out, not one that failed half way.
// - The file is written whole or not at all (a new file beside it, synced and renamed over the
//   old one, the folder synced), so a full disk or a power cut leaves the previous stamp as it
//   was.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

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

bool ZNACZ_CZAS(std::string_view kat_docel, const std::tm& czas) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "czas=%04d-%02d-%02d %02d:%02d:%02d",
                  czas.tm_year + 1900, czas.tm_mon + 1, czas.tm_mday, czas.tm_hour, czas.tm_min,
                  czas.tm_sec);
    const std::string text = "[Parametry]\r\n" + std::string(stamp) + "\r\n";
    const std::string head = "Plik znacznik czasu uzupel`nienia: z_n_a_c_z.nik";
    std::string exe = engine::with_slash(std::string(kat_docel)) + "exe";
    std::string host = xb::dir_exists(exe) ? xb::host_path(exe + "\\z_n_a_c_z.nik") : "";
    std::string tmp = host + ".~" + std::to_string(::getpid());
    int fd = host.empty() ? -1 : ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        engine::show({head, "Bl`a`d otwarcia pliku!"}, 38);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += size_t(w);
    }
    bool ok = done == text.size() && xb::sync_fd(fd);
    ok = ::close(fd) == 0 && ok;
    ok = ok && xb::durable_rename(tmp, host) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        engine::show({head, "Bl`a`d w trakcie zapisu tablicy linii !"}, 38);
    }
    return ok;
}

}  // namespace patch
