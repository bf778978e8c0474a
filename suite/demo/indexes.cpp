// The demo's suite tables carry their index files, as an installation's tables do: after every
// part of the demo has written its tables, each table of the catalogue that has orders is opened
// exclusively with them, which builds them into its production index (the ".CDX" beside it).
// An index file an earlier part left (a part opening a table with an order of its own) is made
// again, so that the demo's files hold the catalogue's tags alone.
#include <filesystem>
#include <string>

#include "catalog/catalog.h"
#include "demo/demo.h"
#include "xb/cdx.h"
#include "xb/error.h"
#include "xb/workarea.h"

namespace suite {

namespace {

void write_indexes(const DemoContext& ctx) {
    for (const auto& t : tables()) {
        if (t.work_table || t.orders.empty()) continue;
        std::string dir = std::string(t.dir) == "_path_inst" ? ctx.inst : ctx.firma;
        std::string path = dir + t.name + ".DBF";
        if (!std::filesystem::exists(path)) continue;
        std::error_code ec;
        std::filesystem::remove(xb::production_index_path(path), ec);
        std::vector<xb::OrderDef> defs;
        for (const auto& o : t.orders) defs.push_back({o.tag, o.key, o.cond ? o.cond : "", o.descending, o.unique});
        xb::AreaGuard guard;
        xb::UseOptions o;
        o.alias = "demo_idx";
        o.shared = false;
        o.new_area = true;
        o.orders = defs;
        if (!xb::use_table(path, o)) throw xb::Error(xb::ErrCode::Open, "cannot open", path);
        xb::WorkArea& w = xb::current_area();
        for (int n = 1; n <= int(defs.size()); ++n) {
            if (w.order_bag(n).empty()) {
                // an order that could not go into the file: say which and why
                std::string tag = defs[size_t(n - 1)].tag;
                try {
                    w.set_order(n);
                } catch (const xb::Error& e) {
                    xb::close_area();
                    throw xb::Error(xb::ErrCode::Create, "cannot index the demo", std::string(t.name) + " " + tag + ": " + e.what());
                }
                xb::close_area();
                throw xb::Error(xb::ErrCode::Create, "cannot index the demo", std::string(t.name) + " " + tag);
            }
        }
        xb::close_area();
    }
}

const DemoPart part(1000, write_indexes);  // after every part that writes tables

}  // namespace

}  // namespace suite
