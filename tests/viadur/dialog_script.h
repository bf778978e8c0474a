// A script in place of the export runs' dialogs: every question, message, month pick, menu,
// entry, file-name dialog and closing notice takes the next answer and is written down, and
// helpers to read the files the runs write.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "xb/codepage.h"
#include "xb/con/console.h"
#include "xb/function.h"
#include "xb/stdfn.h"
#include "xzovant/months.h"

namespace ppk_test {

inline std::deque<std::string> g_answers;
inline std::vector<std::string> g_log;
inline std::string g_name_given;  // what the file-name dialog proposed
inline std::string g_folder_given;
inline std::string g_name_returned;  // what it gave back ("" when cancelled)

inline std::string next_answer(const std::string& what) {
    if (g_answers.empty()) throw std::runtime_error("no answer left for " + what);
    std::string a = g_answers.front();
    g_answers.pop_front();
    return a;
}
inline std::string first_line(const xb::Value& v) {
    if (v.is_array()) return v.arr()->items.empty() ? std::string() : v.arr()->items[0].as_text();
    return v.as_text();
}

// "y"/"n"/"esc" to a question.
inline xb::Value fake_decyzja(xb::Args& a) {
    g_log.push_back("Q:" + a[1].as_text());
    std::string ans = next_answer(a[1].as_text());
    xb::con::set_last_key(ans == "esc" ? 27 : 13);
    return xb::Value(ans == "y");
}
// Messages need no answer.
inline xb::Value fake_kom3(xb::Args& a) {
    g_log.push_back("M:" + first_line(a[0]));
    xb::con::set_last_key(13);
    return {};
}
// A month "mm.yyyy" or "esc".
inline xb::Value fake_wyb_okresu(xb::Args& a) {
    std::string ans = next_answer("month");
    g_log.push_back("P:" + ans);
    if (ans == "esc") return xb::Value(false);
    a.set_ref(2, xb::Value(suite::month_value(std::stoi(ans.substr(3)), std::stoi(ans.substr(0, 2)))));
    return xb::Value(true);
}
// The number of the line chosen ("0" for Esc).
inline xb::Value fake_menu(xb::Args&) {
    int n = std::stoi(next_answer("menu"));
    xb::con::set_last_key(n == 0 ? 27 : 13);
    return xb::Value(n);
}
// An entry: "ok" keeps the value, "esc" leaves, anything else is typed (a digit, or a date).
inline xb::Value fake_read_par(xb::Args& a) {
    std::string ans = next_answer("entry");
    g_log.push_back("E:" + ans);
    if (ans == "esc") {
        xb::con::set_last_key(27);
        return xb::Value(false);
    }
    xb::con::set_last_key(13);
    if (ans == "ok") return xb::Value(false);
    if (ans.size() == 1) a.set_ref(2, xb::Value(std::stoi(ans)));
    else a.set_ref(2, xb::Value::date(xb::ctod(ans)));
    return xb::Value(true);
}
// "ok" confirms the proposed name (with the extension), "esc" cancels, another text is the name.
inline xb::Value fake_zbior_o(xb::Args& a) {
    g_name_given = a[3].as_text();
    g_folder_given = a[5].as_text();
    std::string ans = next_answer("file name");
    g_log.push_back("F:" + g_folder_given + g_name_given);
    g_name_returned.clear();
    if (ans == "esc") return xb::Value(false);
    g_name_returned = ans == "ok" ? g_name_given + a[4].as_text() : ans;
    a.set_ref(3, xb::Value(g_name_returned));
    return xb::Value(true);
}
inline xb::Value fake_skonczylem(xb::Args& a) {
    g_log.push_back("S:" + a[0].as_text());
    return {};
}
inline xb::Value fake_nothing(xb::Args&) { return {}; }
// The lines of the last file shown in the viewer (the run report), CR LF removed.
inline std::vector<std::string> g_viewed;
inline xb::Value fake_viewer(xb::Args& a) {
    g_viewed.clear();
    FILE* f = std::fopen(a[0].as_text().c_str(), "rb");
    if (!f) return {};
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            g_viewed.push_back(line);
            line.clear();
        } else {
            line += char(c);
        }
    }
    if (!line.empty()) g_viewed.push_back(line);
    std::fclose(f);
    return {};
}
inline bool viewed(const std::string& part) {
    for (const auto& l : g_viewed)
        if (l.find(part) != std::string::npos) return true;
    return false;
}
// The user breaks at the n-th test (0: never).
inline int g_break_at = 0, g_break_tests = 0;
inline xb::Value fake_przerwanie(xb::Args&) { return xb::Value(g_break_at > 0 && ++g_break_tests == g_break_at); }


// Installs the fakes for its lifetime and starts an empty script.
class DialogScript {
  public:
    DialogScript() {
        for (auto& [name, f] : std::vector<std::pair<const char*, xb::NativeFn>>{
                 {"DECYZJA", fake_decyzja}, {"KOM3", fake_kom3}, {"WYB_OKRESU", fake_wyb_okresu},
                 {"MENU", fake_menu}, {"READ_PAR", fake_read_par}, {"ZBIOR_O", fake_zbior_o},
                 {"SKONCZYLEM", fake_skonczylem}, {"MK_VIEWER", fake_viewer},
                 {"PRZERWANIE", fake_przerwanie}}) {
            saved_.emplace_back(name, xb::find_function(name));
            xb::register_function(name, f);
        }
        g_answers.clear();
        g_log.clear();
        g_viewed.clear();
        g_break_at = g_break_tests = 0;
    }
    ~DialogScript() {
        for (auto& [name, f] : saved_) xb::register_function(name, f);
    }
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;
    // The function a fake stands in for, to let the real one run in a test.
    void use_real(const std::string& name) {
        for (auto& [n, f] : saved_)
            if (n == name) xb::register_function(n, f);
    }

  private:
    std::vector<std::pair<std::string, xb::NativeFn>> saved_;
};

// The file as UTF-8 with LF, the group line's time stamp masked; every line must end in CR LF.
inline std::string readable(const std::string& bytes) {
    std::string out;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out += xb::cp::to_utf8(line, xb::cp::CodePage::CP1250) + "\n";
    }
    size_t at = out.find("\"GRUPA_PPK 1.00\";\"");
    if (at != std::string::npos) out.replace(at + 18, 19, "RRRR-MM-DD GG:MM:SS");
    return out;
}

// The number of fields of each line as Python's csv module reads the file.
inline std::vector<int> csv_columns(const std::string& file) {
    std::string cmd = "python3 -c \"import csv,sys\n"
                      "with open(sys.argv[1], encoding='cp1250', newline='') as f:\n"
                      "    for r in csv.reader(f, delimiter=';'): print(len(r))\" '" +
                      file + "'";
    std::vector<int> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    int n;
    while (std::fscanf(p, "%d", &n) == 1) out.push_back(n);
    pclose(p);
    return out;
}


}  // namespace ppk_test
