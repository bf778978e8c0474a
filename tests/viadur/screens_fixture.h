// The program's screens over a fresh demo installation on the virtual console: the program
// variables as MAIN declares them, the company and payroll context as start-up makes it, and
// helpers to read and change the installation's tables.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "updkit/kolor.h"
#include "table_builder.h"
#include "startup/viadur.h"
#include "xb/codepage.h"
#include "xb/con/console.h"
#include "xb/con/virtual.h"
#include "xb/function.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xb/workarea.h"

namespace scrtest {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = xbtest::scratch_dir();
        suite::DemoOptions o;
        o.today = xb::ymd_to_jd(2026, 6, 15);
        suite::create_demo_installation(dir_, o);
        // A test starting over calls SetUp again: its frame ends before the next one opens, or
        // the frames would end out of order and leave this one's privates behind.
        frame_.reset();
        frame_ = std::make_unique<xb::Frame>();
        suite::set_installation_paths(dir_);
        viadur::declare_program_variables();
        patch::K_ZMIEN_PALETE("KOLOR0");
        xb::call("INI_FIRM");
        xb::call("INICJUJ", {true});
        xb::call("E_POLZNAK", {false});
        xb::set_var("qyr_data", xb::Value::date(o.today));
    }
    void TearDown() override {
        xb::call("SEMAF_F");
        xb::close_all_areas();
        frame_.reset();
        xb::set_deleted(false);
        std::filesystem::remove_all(dir_);
    }

    std::string inst() const { return dir_ + "/"; }
    std::string store() const { return inst() + "kedupar.xpf"; }
    bool on_screen(std::string_view text) const { return vc.find(text).first >= 0; }
    // A row of the screen in UTF-8, right-trimmed.
    std::string row(int r) const { return vc.row_utf8(r); }

    // Opens a table of the installation by itself (shared, its catalogue orders) under an
    // alias of the test's own, runs f in it and closes it.
    template <class F>
    void with_table(const std::string& file, F&& f) {
        xb::AreaGuard guard;
        xb::UseOptions o;
        o.alias = "t_check";
        o.new_area = true;
        o.shared = true;
        ASSERT_TRUE(xb::use_table(inst() + file, o));
        xb::WorkArea& w = xb::current_area();
        if (w.order_count()) w.set_order(1);
        f(w);
        w.commit();
        w.unlock_all();
        xb::close_area();
    }
    // Every row of a table: the values of the fields asked for, texts in UTF-8 without trailing
    // blanks, others in the canonical form, joined by "|" ("*" first marks a deleted row).
    std::vector<std::string> rows_of(const std::string& file, const std::vector<const char*>& fields) {
        std::vector<std::string> out;
        with_table(file, [&](xb::WorkArea& w) {
            w.set_order(0);
            bool hidden = xb::set_deleted(false);
            for (w.go_top(); !w.eof(); w.skip(1)) {
                std::string line;
                for (const char* f : fields) {
                    xb::Value v = w.get(f);
                    if (!line.empty()) line += "|";
                    std::string t = v.is_text() ? xb::cp::to_utf8(v.text(), xb::cp::CodePage::Mazovia) : xb::canonical(v);
                    while (v.is_text() && !t.empty() && t.back() == ' ') t.pop_back();
                    line += t;
                }
                out.push_back((w.deleted() ? "*" : "") + line);
            }
            xb::set_deleted(hidden);
        });
        return out;
    }
    // Another user's lock on a record: the table opened in an area of its own (the test's),
    // standing on the record that `position` chooses, locked until the object goes.
    class OtherUser {
    public:
        OtherUser(const std::string& path, const std::function<void(xb::WorkArea&)>& position) {
            xb::AreaGuard guard;
            xb::UseOptions o;
            o.alias = "t_other";
            o.new_area = true;
            if (!xb::use_table(path, o)) throw std::runtime_error("cannot open " + path);
            area_ = xb::current_area_number();
            xb::WorkArea& w = xb::current_area();
            position(w);
            if (!w.rlock()) throw std::runtime_error("cannot lock a record of " + path);
        }
        ~OtherUser() { release(); }
        void release() {
            if (!area_) return;
            xb::AreaGuard guard;
            xb::select_area(area_);
            xb::close_area();
            area_ = 0;
        }

    private:
        int area_ = 0;
    };

    // The installation's files whose names begin with one of the prefixes (without regard to
    // case), as they are now: restore() puts them back as they were and removes the other
    // files of those names (what a stopped writer left beside them).
    class KeptFiles {
    public:
        KeptFiles(std::string dir, std::vector<std::string> prefixes) : dir_(std::move(dir)), prefixes_(std::move(prefixes)) {
            for (const auto& e : std::filesystem::directory_iterator(dir_))
                if (kept(e.path())) {
                    std::ifstream in(e.path(), std::ios::binary);
                    files_[e.path().string()] =
                        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                }
        }
        void restore() const {
            for (const auto& e : std::filesystem::directory_iterator(dir_))
                if (kept(e.path()) && !files_.count(e.path().string())) std::filesystem::remove(e.path());
            for (const auto& [path, bytes] : files_) std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        }

    private:
        bool kept(const std::filesystem::path& p) const {
            std::string n = p.filename().string();
            for (auto& c : n) c = char(std::toupper(static_cast<unsigned char>(c)));
            for (const auto& pre : prefixes_)
                if (n.rfind(pre, 0) == 0) return true;
            return false;
        }
        std::string dir_;
        std::vector<std::string> prefixes_;
        std::map<std::string, std::string> files_;
    };

    std::string file_bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // A text in the data's coding from UTF-8.
    static std::string data(std::string_view utf8) { return xb::cp::from_utf8(utf8, xb::cp::CodePage::Mazovia); }

    xb::con::VirtualConsole vc;
    std::string dir_;
    std::unique_ptr<xb::Frame> frame_;
};

}  // namespace scrtest
