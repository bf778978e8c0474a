// Orders on numeric keys sort by value, negative numbers included, and seek by value.
#include <gtest/gtest.h>

#include <cstring>

#include "table_builder.h"
#include "xb/order.h"
#include "xb/workarea.h"

namespace {

TEST(NumericKeys, SortByValueAndSeek) {
    std::string dir = xbtest::scratch_dir();
    std::vector<xbtest::Row> rows;
    for (double v : {3.0, -2.5, 0.0, -12.5, 12.5, -0.01})
        rows.push_back({xb::Value(v, 2)});
    std::string path = xbtest::make_table(dir + "/num.dbf", {{"KWOTA", 'N', 8, 2}}, rows);
    xb::UseOptions o;
    o.alias = "num";
    o.shared = false;
    o.new_area = true;
    o.orders = std::vector<xb::OrderDef>{{"KWOTA", "kwota", ""}, {"EXPR", "kwota * 2", ""}};
    ASSERT_TRUE(xb::use_table(path, o));
    xb::WorkArea& w = xb::current_area();
    for (int order : {1, 2}) {
        SCOPED_TRACE(order);
        w.set_order(order);
        std::vector<double> seen;
        for (w.go_top(); !w.eof(); w.skip(1)) seen.push_back(w.get("kwota").num());
        EXPECT_EQ(seen, (std::vector<double>{-12.5, -2.5, -0.01, 0.0, 3.0, 12.5}));
    }
    w.set_order(1);
    EXPECT_TRUE(w.seek(xb::Value(-2.5, 2)));
    EXPECT_EQ(w.recno(), 2u);
    EXPECT_FALSE(w.seek(xb::Value(-3.0, 2), true));  // soft: stands on the next greater
    EXPECT_EQ(w.get("kwota").num(), -2.5);
    xb::close_area();
    // The 8-byte key form sorts bytewise by value, and reads back.
    const double values[] = {-1e300, -12.5, -2.5, -0.01, 0.0, 1e-9, 3.0, 12.5, 1e300};
    std::string prev;
    for (double v : values) {
        uint8_t k[8];
        xb::number_key(v, k);
        std::string s(reinterpret_cast<char*>(k), 8);
        if (!prev.empty()) {
            EXPECT_LT(prev, s) << v;
        }
        EXPECT_EQ(xb::key_number(k), v);
        prev = s;
    }
    uint8_t z[8], mz[8];
    xb::number_key(0.0, z);
    xb::number_key(-0.0, mz);
    EXPECT_EQ(std::memcmp(z, mz, 8), 0);
}

}  // namespace
