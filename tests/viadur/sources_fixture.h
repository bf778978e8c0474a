// Shared pieces of the declaration-data-source tests: a scratch folder as the current
// directory, small tables opened under their aliases, and functions of other modules replaced
// for the time of one test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "scoped_function.h"
#include "table_builder.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"

namespace srctest {

using xbtest::ScopedFunction;

// The message window of the suite, counted.
inline int g_messages = 0;
inline std::vector<std::string> g_message_texts;
inline xb::Value fake_kom3(xb::Args& a) {
    ++g_messages;
    g_message_texts.push_back(a[0].is_text() ? a[0].text() : std::string("<lines>"));
    return {};
}

class SourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = xbtest::scratch_dir();
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        g_messages = 0;
        g_message_texts.clear();
    }
    void TearDown() override {
        // A run report left open by the test is closed (its file goes with the folder).
        if (const xb::Value* h = xb::find_var("rap_uchwyt"); h && !h->is_nil()) {
            if (h->is_number() && h->num() >= 0) xb::call("FCLOSE", {*h});
            xb::release_var("rap_uchwyt");
        }
        xb::close_all_areas();
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    // Creates dir_/<file>.dbf with the fields and rows and opens it (exclusive) under alias in
    // a new area with the orders given (order 1 set when there is one).
    void table(const std::string& alias, const std::vector<xb::FieldSpec>& fields,
               const std::vector<xbtest::Row>& rows, const std::vector<xb::OrderDef>& orders = {},
               bool shared = false) {
        if (xb::find_area(alias)) {  // a table of the same alias is replaced
            xb::select_area(alias);
            xb::close_area();
        }
        std::string path = xbtest::make_table(dir_ + "/" + alias + "_t.dbf", fields, rows);
        xb::UseOptions o;
        o.alias = alias;
        o.shared = shared;
        o.new_area = true;
        o.orders = orders;
        ASSERT_TRUE(xb::use_table(path, o));
        if (!orders.empty()) xb::current_area().set_order(1);
    }
    std::string dir_;
    std::filesystem::path old_;
    xb::Frame frame_;
    ScopedFunction kom3_{"KOM3", fake_kom3};
};

inline xb::OrderDef ord(const char* tag, const char* key) { return xb::OrderDef{tag, key, "", false, false}; }
inline xb::Value d(int y, int m, int dd) { return xbtest::date(y, m, dd); }
inline xb::Value n(double v, int dec = 0) { return xb::Value(v, dec); }
inline xb::Value t(const char* s) { return xb::Value(s); }

}  // namespace srctest
