// Helpers of the fiscal-library tests: the libraries loaded by path with their own handles (the
// three builds export the same names, so every call names the library it goes to), arguments
// passed by reference, a scratch folder as the current directory, and the suite's message
// window recorded instead of shown.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "scoped_function.h"
#include "table_builder.h"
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

inline const Library& twrx() { static Library l("fiscal_twrx"); return l; }
inline const Library& df30() { static Library l("fiscal_df30"); return l; }
inline const Library& fp60() { static Library l("fiscal_fp60"); return l; }
inline const Library& posnet() { static Library l("fiscal_posnet"); return l; }
inline const Library& elzab() { static Library l("fiscal_elzab"); return l; }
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
        for (const auto& line : a[0].arr()->items) text += (text.empty() ? "" : " | ") + line.as_text();
    } else {
        text = a[0].as_text();
    }
    g_messages.push_back(text);
    return {};
}

using xbtest::ScopedFunction;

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

    std::string dir_;
    std::filesystem::path old_;
    xb::con::VirtualConsole vc_;
    xb::Frame frame_;
    ScopedFunction kom3_{"KOM3", recorded_kom3};
};

}  // namespace fistest
