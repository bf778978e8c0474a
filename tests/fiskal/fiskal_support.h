// Helpers of the fiscal-library tests: the libraries loaded by path with their own handles (the
// three builds export the same names, so every call names the library it goes to), arguments
// passed by reference, a scratch folder as the current directory, and the suite's message
// window recorded instead of shown.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "scoped_function.h"
#include "table_builder.h"
#include "xb/codepage.h"
#include "xb/con/virtual.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/value.h"
#include "xb/workarea.h"

namespace fistest {

// A fiscal library of the build folder (lib<name>.so), loaded once per process and kept.
class Library {
  public:
    explicit Library(const std::string& name, int flags = RTLD_NOW | RTLD_LOCAL)
        : name_(name), path_(std::string(XB_LIB_DIR) + "/lib" + name + ".so") {
        handle_ = ::dlopen(path_.c_str(), flags);
        if (!handle_) throw std::runtime_error("cannot load " + path_ + ": " + ::dlerror());
    }
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    void* handle() const { return handle_; }
    // The export of this library (nullptr when it has none of that name).
    xb::NativeFn find(const char* export_name) const {
        return reinterpret_cast<xb::NativeFn>(::dlsym(handle_, export_name));
    }
    xb::Value call(const char* export_name, xb::Args& a) const {
        xb::NativeFn fn = find(export_name);
        if (!fn) throw std::runtime_error(name_ + " does not export " + export_name);
        return fn(a);
    }
    xb::Value call(const char* export_name, std::initializer_list<xb::Value> args = {}) const {
        xb::Args a(args);
        return call(export_name, a);
    }

  private:
    std::string name_, path_;
    void* handle_;
};

inline const Library& twrx() {
    static Library l("fiscal_twrx");
    return l;
}
inline const Library& df30() {
    static Library l("fiscal_df30");
    return l;
}
inline const Library& fp60() {
    static Library l("fiscal_fp60");
    return l;
}
inline const Library& posnet() {
    static Library l("fiscal_posnet");
    return l;
}
inline const Library& elzab() {
    static Library l("fiscal_elzab");
    return l;
}
inline const std::vector<const Library*>& builds() {
    static const std::vector<const Library*> all{&twrx(), &df30(), &fp60()};
    return all;
}

// Arguments of which some are variables passed by reference; the variables are read back after
// the call with var(i).
class Vars {
  public:
    Vars(std::initializer_list<xb::Value> values, std::initializer_list<size_t> by_ref) {
        for (const auto& v : values) cells_.push_back(std::make_shared<xb::Value>(v));
        args_ = xb::Args(std::vector<xb::Value>(values));
        for (size_t i : by_ref) {
            xb::Ref r;
            r.cell = cells_.at(i);
            args_.set_ref_target(i, r);
        }
    }
    xb::Args& args() { return args_; }
    const xb::Value& var(size_t i) const { return *cells_.at(i); }

  private:
    std::vector<xb::Cell> cells_;
    xb::Args args_;
};

// The suite's message window, recorded: each call's lines joined by " | ".
inline std::vector<std::string> g_messages;
inline xb::Value recorded_kom3(xb::Args& a) {
    std::string text;
    if (a[0].is_array()) {
        for (const auto& line : a[0].arr()->items)
            text += (text.empty() ? "" : " | ") + line.as_text();
    } else {
        text = a[0].as_text();
    }
    g_messages.push_back(text);
    return {};
}

using xbtest::ScopedFunction;

// A text written here in UTF-8, in code page 852 (the libraries' error texts are stored so).
inline std::string cp852(const char* utf8) {
    return xb::cp::from_utf8(utf8, xb::cp::CodePage::CP852);
}

// A suite table of the catalogue, with its catalogue fields, at dir/NAME.DBF.
inline void make_catalog_table(const std::string& dir, const char* table,
                               const std::vector<xbtest::Row>& rows) {
    std::vector<xb::FieldSpec> fields;
    for (const auto& f : suite::find_table(table)->fields)
        fields.push_back({f.name, f.type, f.len, f.dec});
    xbtest::make_table(dir + "/" + table + ".DBF", fields, rows);
}

// The driver error array of a driver library (prefix DW or CW): {code, group, detail}.
inline std::vector<std::string> driver_error(const Library& driver, const std::string& prefix) {
    Vars v({xb::Value(), xb::Value("?"), xb::Value("?")}, {1, 2});
    std::string code = xb::canonical(driver.call((prefix + "ERROR").c_str()));
    driver.call((prefix + "PARMESSA").c_str(), v.args());
    return {code, v.var(1).as_text(), v.var(2).as_text()};
}

// Compares bytes with the golden file tests/fiskal/golden/<name>; with XB_UPDATE_GOLDEN set in
// the environment the file is written instead.
inline void expect_golden(const std::string& name, const std::string& actual) {
    std::string file = std::string(XB_TEST_DATA) + "/golden/" + name;
    if (std::getenv("XB_UPDATE_GOLDEN")) {
        xbtest::write_file(file, actual);
        return;
    }
    EXPECT_TRUE(std::filesystem::exists(file)) << "no golden file " << file;
    EXPECT_EQ(actual, xbtest::read_file(file)) << "differs from " << file;
}

// The process name (NAZWA_PROCESU) replaced by "<proc>" in a text.
inline std::string without_process_name(std::string text) {
    std::string name = xb::call("NAZWA_PROCESU").as_text();
    for (size_t at; !name.empty() && (at = text.find(name)) != std::string::npos;)
        text.replace(at, name.size(), "<proc>");
    return text;
}

// A test in a scratch folder that is the current directory, with a virtual console and the
// message window recorded.  The libraries are loaded before the first test.
class FiscalTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        (void)builds();
        (void)posnet();
        (void)elzab();
    }
    void SetUp() override {
        dir_ = xbtest::scratch_dir();
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        g_messages.clear();
    }
    void TearDown() override {
        xb::close_all_areas();
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    std::string path(const std::string& relative) const { return dir_ + "/" + relative; }
    // Puts the simulator (tools/commsim) into a folder of the scratch folder under a program's
    // name, with its scenario.
    void install(const std::string& folder, const std::string& name,
                 const std::string& scenario = "") {
        std::filesystem::create_directories(path(folder));
        std::filesystem::copy_file(std::string(XB_BIN_DIR) + "/commsim", path(folder + "/" + name),
                                   std::filesystem::copy_options::overwrite_existing);
        if (!scenario.empty()) xbtest::write_file(path(folder + "/COMMSIM.SCN"), scenario);
    }
    // The command lines the simulator received in a folder, one vector of words per run.
    std::vector<std::vector<std::string>> runs(const std::string& folder) const {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(path(folder + "/COMMSIM.LOG"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("run\t", 0) != 0) continue;
            std::vector<std::string> words;
            std::stringstream ss(line);
            std::string w;
            while (std::getline(ss, w, '\t')) words.push_back(w);
            out.push_back(std::vector<std::string>(words.begin() + 2, words.end()));
        }
        return out;
    }
    std::string journal() const { return xbtest::read_file(path("DZIENNIK.TXT")); }

    std::string dir_;
    std::filesystem::path old_;
    xb::con::VirtualConsole vc_;
    xb::Frame frame_;
    ScopedFunction kom3_{"KOM3", recorded_kom3};
};

}  // namespace fistest
