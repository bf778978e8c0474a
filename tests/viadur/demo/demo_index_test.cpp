// The demo installation's suite tables carry their index files: every order of the catalogue is
// a tag of the table's production index, the files are valid pages that hold every record once.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "catalog/catalog.h"
#include "cdx_walk.h"
#include "demo/demo.h"
#include "table_builder.h"
#include "xb/workarea.h"

namespace {

namespace fs = std::filesystem;

TEST(DemoIndexes, SuiteTablesCarryTheirIndexFiles) {
    fs::path dir = fs::path(xbtest::scratch_dir()) / "demo_cdx";
    fs::remove_all(dir);
    suite::DemoOptions opt;
    opt.today = xb::ymd_to_jd(2026, 12, 13);
    suite::create_demo_installation(dir.string(), opt);
    int tables = 0;
    for (const auto& t : suite::tables()) {
        if (t.work_table || t.orders.empty()) continue;
        // Tables whose catalogue folder is "_path_inst" lie in the installation folder itself;
        // every other one lies under FIRMA01.
        fs::path base = dir / (std::string(t.dir) == "_path_inst" ? "" : "FIRMA01") / t.name;
        fs::path dbf = base.string() + ".DBF", cdx = base.string() + ".CDX";
        // A catalogue table the demo did not make is skipped and left out of the count.
        if (!fs::exists(dbf)) continue;
        SCOPED_TRACE(t.name);
        ++tables;
        ASSERT_TRUE(fs::exists(cdx));
        xb::UseOptions o;
        o.alias = "demo_chk";
        o.shared = true;
        o.new_area = true;
        o.orders = std::vector<xb::OrderDef>{};  // the file's tags alone
        ASSERT_TRUE(xb::use_table(dbf.string(), o));
        xb::WorkArea& w = xb::current_area();
        std::map<std::string, char> fills;
        for (const auto& d : t.orders) {
            // A tag missing from the production index gives 0 here and stops this table's check.
            int n = w.order_by_tag(d.tag);
            ASSERT_GT(n, 0) << d.tag;
            w.set_order(n);
            w.go_top();
            xb::Value k = w.current_key_value();
            // The fill byte walk_cdx gets for the tag is judged from the first key: '\0' for a
            // number or date key, a space otherwise.
            fills[d.tag] = k.is_number() || k.is_date() ? '\0' : ' ';
            // Only an order with no condition that is not unique must hold exactly one key for
            // each record.
            if (!d.cond && !d.unique) {
                EXPECT_EQ(uint32_t(w.key_count()), w.reccount()) << d.tag;
            }
        }
        xb::close_area();
        std::map<std::string, char> upper;
        // walk_cdx gets the same fills keyed by upper-cased tag names.
        for (auto& [tag, fill] : fills) {
            std::string u = tag;
            for (auto& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
            upper[u] = fill;
        }
        EXPECT_EQ(xbtest::walk_cdx(cdx.string(), upper).problems, "");
    }
    // A demo that left most tables without their files would skip them above, so the count must
    // pass ten.
    EXPECT_GT(tables, 10);
    fs::remove_all(dir);
}

}  // namespace
