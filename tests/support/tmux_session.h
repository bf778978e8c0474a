// A program under tmux for tests of the real terminal: one tmux server on a private socket,
// keys in with send-keys, the screen back with capture-pane; the server is killed in every case,
// and its socket (which tmux leaves in its folder under /tmp) removed.
#pragma once

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace xbtest {

inline std::string run_command(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

inline bool have_tmux() {
    int rc = -1;
    run_command("command -v tmux", &rc);
    return rc == 0;
}

class TmuxSession {
public:
    explicit TmuxSession(const std::string& command, const std::string& name = "xbtest")
        : base_("tmux -u -f /dev/null -L " + name + "_" + std::to_string(getpid())) {
        started_ = true;
        run_command(base_ + " new-session -d -s t -x 80 -y 25 '" + command + "'", &rc_);
        socket_ = run_command(base_ + " display-message -p '#{socket_path}'");
        while (!socket_.empty() && (socket_.back() == '\n' || socket_.back() == '\r'))
            socket_.pop_back();
        if (socket_.empty() || socket_[0] != '/') socket_.clear();  // no server: no socket
    }
    ~TmuxSession() { stop(); }
    // Ends the server and with it the program (SIGHUP); the program may still be removing its
    // work files for a moment after.
    void stop() {
        if (started_) run_command(base_ + " kill-server");
        started_ = false;
        if (!socket_.empty()) ::unlink(socket_.c_str());
        socket_.clear();
    }
    int start_status() const { return rc_; }
    std::string capture() { return run_command(base_ + " capture-pane -p -t t"); }
    // The screen with its colours (the terminal's SGR sequences, carried from line to line).
    std::string capture_colours() { return run_command(base_ + " capture-pane -p -e -t t"); }
    void keys(const std::string& k) { run_command(base_ + " send-keys -t t " + k); }
    // Types a text as it is (UTF-8 letters included); it must hold no single quote.
    void literal(const std::string& text) { run_command(base_ + " send-keys -t t -l '" + text + "'"); }
    // The process of the pane (the program, when the command execs it).
    long pane_pid() { return std::atol(run_command(base_ + " display-message -p -t t '#{pane_pid}'").c_str()); }
    // Resizes the terminal the program runs in.
    void resize(int cols, int rows) {
        run_command(base_ + " resize-window -t t -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    }
    // The terminal window's title as the program left it.
    std::string title() { return run_command(base_ + " display-message -p -t t '#{pane_title}'"); }
    // Polls the pane until the text shows (a bounded number of looks).
    bool wait_for(const std::string& text, std::string* last = nullptr, int looks = 400) {
        std::string screen;
        for (int i = 0; i < looks; ++i) {
            screen = capture();
            if (screen.find(text) != std::string::npos) {
                // A program draws a screen in several writes: let it settle (two looks alike)
                // so that what the caller checks next is the whole screen.
                for (int j = 0; j < 40; ++j) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    std::string again = capture();
                    if (again == screen) break;
                    screen = again;
                }
                if (last) *last = screen;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (last) *last = screen;
        return false;
    }
    // Polls the pane until the text is gone from it (a bounded number of looks).
    bool wait_gone(const std::string& text, std::string* last = nullptr, int looks = 200) {
        for (int i = 0; i < looks; ++i) {
            std::string screen = capture();
            if (last) *last = screen;
            if (screen.find(text) == std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    bool session_alive() {
        int rc = -1;
        run_command(base_ + " has-session -t t", &rc);
        return rc == 0;
    }
    // Waits (boundedly) for the program to end.
    bool wait_end(int looks = 200) {
        for (int i = 0; i < looks; ++i) {
            if (!session_alive()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

private:
    std::string base_;
    std::string socket_;  // the server's socket
    bool started_ = false;
    int rc_ = -1;
};

// Removes a test's folder after its program: a program that is still ending may remove its own
// work files at the same time, so a file gone under the walk is tried again (boundedly).
inline void remove_tree(const std::filesystem::path& dir) {
    for (int i = 0; i < 100; ++i) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        if (!ec && !std::filesystem::exists(dir, ec)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace xbtest
