// A fixture of the update engine's tests: a release directory (the source, made current as the
// updater is started in it) and an installation (the target), the updater's evaluation, the
// sandbox of a script run, and a virtual console that answers every message window with Enter.
//
//     struct T : engine_test::Engine {};
//     TEST_F(T, Example) {
//         EXPECT_TRUE(run_script("[copy]\nA.TXT|B.TXT\n"));   // lines end with CR LF on disk
//         EXPECT_EQ(messages(), std::vector<std::string>{});
//     }
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "updkit/szyfruj.h"
#include "table_builder.h"
#include "uaktualn.h"
#include "update.h"
#include "xb/con/virtual.h"
#include "xb/expr.h"
#include "xb/stdfn.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/workarea.h"

namespace engine_test {

namespace fs = std::filesystem;

inline void register_once() {
    static const bool done = (patch::register_updater_functions(), true);
    (void)done;
}

// The plain script with every "\n" written as CR LF.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

inline void write_file(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True when dir holds a file of that name in any letter case.
inline bool file_in(const std::string& dir, const std::string& name) {
    for (const auto& e : fs::directory_iterator(dir))
        if (xb::upper_ascii(e.path().filename().string()) == xb::upper_ascii(name)) return true;
    return false;
}

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        register_once();
        root = xbtest::scratch_dir();
        src = root + "/release/";
        dst = root + "/inst/";
        fs::create_directories(src);
        fs::create_directories(dst + "exe");
        old_cwd = fs::current_path();
        fs::current_path(src);
        xb::set_deleted(true);
        vc.keys("{Enter*60}");
        patch::clear_update_messages();
    }
    void TearDown() override {
        xb::close_all_areas();
        fs::current_path(old_cwd);
        patch::set_update_clock({});
        std::error_code ec;
        fs::remove_all(root, ec);  // nothing of the test stays in the temporary folder
    }

    // Runs a script (plain text, "\n" line ends written as CR LF) from a file in the release,
    // stored scrambled (mode 1) or plain (mode 2).
    bool run_script(const std::string& text, int mode = 1, bool as_crlf = true) {
        std::string bytes = as_crlf ? crlf(text) : text;
        if (mode == 1) {
            std::string stored;
            for (size_t i = 0; i < bytes.size(); i += patch::kScriptBlock)
                stored += patch::A_KODUJ(bytes.substr(i, patch::kScriptBlock), 2);
            bytes = stored;
        }
        write_file(src + "script.bin", bytes);
        int h = xb::f_open(src + "script.bin", xb::FO_READ);
        EXPECT_GE(h, 0);
        bool ok = patch::UAKTUALNIENIE(h, src, dst, mode);
        xb::f_close(h);
        return ok;
    }

    // The significant lines a script gives, as "number:text".
    static std::vector<std::string> lines_of(const std::string& path, int mode) {
        std::vector<std::string> out;
        int h = xb::f_open(path, xb::FO_READ);
        patch::ScriptReader r(h, mode);
        while (auto l = r.next()) out.push_back(std::to_string(l->number) + ":" + l->text);
        if (r.failed()) out.push_back("(failed)");
        xb::f_close(h);
        return out;
    }

    const std::vector<std::string>& messages() const { return patch::update_messages(); }

    // Runs f in a child process (whatever it sets up there, a file-size limit or a filter of
    // calls, stays there), the messages it shows one a line in *said.  The child's exit
    // status: 0 when f gave true, 1 when false, 98 when it threw (a child never returns into
    // the test runner), its own when it ended itself, or 128 + the signal that ended it.
    int in_child(const std::function<bool()>& f, std::string* said = nullptr) {
        const std::string file = root + "/said.txt";
        fs::remove(file);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            bool done = false;
            try {
                patch::clear_update_messages();
                done = f();
            } catch (...) {
                ::_exit(98);
            }
            struct rlimit free_again = {RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &free_again);
            std::string all;
            for (const auto& m : messages()) all += m + "\n";
            write_file(file, all);
            ::_exit(done ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (said) *said = fs::exists(file) ? read_file(file) : std::string();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    static std::string var(const char* name) {
        xb::Value* v = xb::find_var(name);
        return v ? xb::canonical(*v) : "(none)";
    }

    xb::con::VirtualConsole vc;
    std::string root, src, dst;
    fs::path old_cwd;
};

}  // namespace engine_test
