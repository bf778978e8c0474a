// Index files through work areas: another engine's files read in its orders and kept valid by
// every change (checked by the tests' own walker against keys computed from the table), orders
// of the data model built into files or kept in memory, INDEX ON / ORDLISTADD / ORDLISTCLEAR /
// REINDEX on files, damaged and foreign files, and two processes sharing an index file.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "cdx_walk.h"
#include "processes.h"
#include "table_builder.h"
#include "xb/cdx.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/order.h"
#include "xb/workarea.h"
#include "reference.h"

namespace {

namespace fs = std::filesystem;
using xb::Value;
using Entries = std::vector<std::pair<std::string, uint32_t>>;

std::map<std::string, std::vector<uint32_t>> fixture_orders(const std::string& name) {
    std::ifstream in(xbtest::cdx_fixture(name + ".order.txt"));
    std::map<std::string, std::vector<uint32_t>> out;
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream recs(line.substr(colon + 1));
        uint32_t r;
        while (recs >> r) out[line.substr(0, colon)].push_back(r);
    }
    return out;
}

// The fixture's table and index, copied where the test may change them.
std::string copy_fixture(const std::string& dir, const std::string& name) {
    for (const char* ext : {".dbf", ".cdx"}) {
        fs::copy_file(xbtest::cdx_fixture(name + ext), dir + "/" + name + ext, fs::copy_options::overwrite_existing);
        fs::permissions(dir + "/" + name + ext, fs::perms::owner_read | fs::perms::owner_write);
    }
    return dir + "/" + name + ".dbf";
}

std::string num8(double v) {
    std::string s(8, '\0');
    xb::number_key(v, reinterpret_cast<uint8_t*>(s.data()));
    return s;
}

// What each tag of people.cdx must hold for the table as it stands, computed here from the
// records (not by the runtime's index code): the tag's key of every record passing its FOR
// condition, sorted; a unique tag keeps the lowest record of each key.
struct TagRule {
    char fill;
    bool unique;
    std::function<bool(xb::DbfFile&, const uint8_t*)> in;
    std::function<std::string(xb::DbfFile&, const uint8_t*)> key;
};

std::map<std::string, TagRule> people_rules() {
    auto field = [](const char* name) {
        return [name](xb::DbfFile& f, const uint8_t* r) { return xb::field_value(f, f.fields()[size_t(f.field_index(name))], r); };
    };
    auto all = [](xb::DbfFile&, const uint8_t*) { return true; };
    auto text = [field](const char* name) {
        auto get = field(name);
        return [get](xb::DbfFile& f, const uint8_t* r) { return get(f, r).text(); };
    };
    auto born = field("BORN");
    auto dept = field("DEPT");
    auto amount = field("AMOUNT");
    auto active = field("ACTIVE");
    std::map<std::string, TagRule> m;
    m["ID"] = {' ', false, all, text("ID")};
    m["NAME"] = {' ', false, all, text("NAME")};
    m["NAMED"] = m["NAME"];
    m["ACTV"] = {' ', false, [active](xb::DbfFile& f, const uint8_t* r) { return active(f, r).logical(); }, text("ID")};
    m["AMOUNT"] = {0, false, all, [amount](xb::DbfFile& f, const uint8_t* r) { return num8(amount(f, r).num()); }};
    m["BORN"] = {0, false, all, [born](xb::DbfFile& f, const uint8_t* r) { return num8(double(born(f, r).jd())); }};
    m["DEPTU"] = {0, true, all, [dept](xb::DbfFile& f, const uint8_t* r) { return num8(dept(f, r).num()); }};
    m["DEPTBORN"] = {' ', false, all, [dept, born](xb::DbfFile& f, const uint8_t* r) {
                         char buf[8];
                         std::snprintf(buf, sizeof buf, "%3d", int(dept(f, r).num()));
                         int32_t jd = born(f, r).jd();
                         std::string d(8, ' ');
                         if (jd) {
                             int y, mo, da;
                             xb::jd_to_ymd(jd, y, mo, da);
                             char b2[16];
                             std::snprintf(b2, sizeof b2, "%04d%02d%02d", y, mo, da);
                             d = b2;
                         }
                         return std::string(buf) + d;
                     }};
    return m;
}

std::map<std::string, Entries> expected(const std::string& table, const std::map<std::string, TagRule>& rules) {
    auto f = xb::DbfFile::open(table, true, true);
    std::map<std::string, Entries> out;
    for (auto& [tag, rule] : rules) {
        Entries e;
        for (uint32_t r = 1; r <= f->count(); ++r) {
            const uint8_t* rec = f->record(r);
            if (rule.in(*f, rec)) e.emplace_back(rule.key(*f, rec), r);
        }
        std::sort(e.begin(), e.end());
        if (rule.unique) {
            Entries u;
            for (auto& x : e)
                if (u.empty() || u.back().first != x.first) u.push_back(x);
            e.swap(u);
        }
        out[tag] = e;
    }
    return out;
}

std::map<std::string, char> fills_of(const std::map<std::string, TagRule>& rules) {
    std::map<std::string, char> f;
    for (auto& [tag, rule] : rules) f[tag] = rule.fill;
    return f;
}

// The index file holds exactly what the table says, in valid pages.
void check_people(const std::string& table) {
    auto rules = people_rules();
    std::string cdx = table.substr(0, table.size() - 4) + ".cdx";
    xbtest::CdxWalk w = xbtest::walk_cdx(cdx, fills_of(rules));
    EXPECT_EQ(w.problems, "");
    auto want = expected(table, rules);
    for (auto& [tag, e] : want) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(w.tags[tag].size(), e.size());
        EXPECT_TRUE(w.tags[tag] == e);
    }
}

std::vector<uint32_t> walk_area(xb::WorkArea& a, bool backwards = false) {
    std::vector<uint32_t> recs;
    if (backwards) {
        for (a.go_bottom(); !a.bof(); a.skip(-1)) recs.insert(recs.begin(), a.recno());
    } else {
        for (a.go_top(); !a.eof(); a.skip(1)) recs.push_back(a.recno());
    }
    return recs;
}

class CdxArea : public ::testing::Test {
protected:
    void SetUp() override {
        dir = xbtest::scratch_dir();
        xb::set_order_provider(nullptr);
    }
    void TearDown() override {
        xb::close_all_areas();
        xb::set_deleted(false);
    }
    bool use(const std::string& path, bool shared, std::optional<std::vector<xb::OrderDef>> orders = std::nullopt,
             bool index = true) {
        xb::UseOptions o;
        o.shared = shared;
        o.new_area = true;
        o.orders = std::move(orders);
        o.index = index;
        return xb::use_table(path, o);
    }
    std::string dir;
};

TEST_F(CdxArea, TheEnginesFilesGiveItsOrdersThroughAWorkArea) {
    XB_NEED_REFERENCE("fixtures/cdx");
    // The key form of numbers, dates and joined keys is the engine's: the file as it wrote it
    // holds exactly the keys computed here.
    check_people(xbtest::cdx_fixture("people.dbf"));
    for (const char* name : {"small", "people", "deep"}) {
        SCOPED_TRACE(name);
        std::string t = copy_fixture(dir, name);
        auto want = fixture_orders(name);
        ASSERT_TRUE(use(t, false));
        xb::WorkArea& a = xb::current_area();
        ASSERT_EQ(size_t(a.order_count()), want.size());
        for (int n = 1; n <= a.order_count(); ++n) {
            std::string tag = a.order_def(n)->tag;
            SCOPED_TRACE(tag);
            EXPECT_NE(a.order_bag(n), "");
            a.set_order(n);
            EXPECT_EQ(walk_area(a), want[tag]);
            EXPECT_EQ(walk_area(a, true), want[tag]);
            EXPECT_EQ(a.key_count(), long(want[tag].size()));
        }
        xb::close_area();
    }
    ASSERT_TRUE(use(copy_fixture(dir, "people"), true));
    xb::WorkArea& a = xb::current_area();
    auto people = fixture_orders("people");
    // Seeks by each key type find the engine's first record of the key.
    a.set_order("NAME");
    ASSERT_TRUE(a.seek(Value("WIŚNIEWSKA ZOFIA")));
    uint32_t first = a.recno();
    EXPECT_EQ(a.get("NAME").text().substr(0, 17), "WIŚNIEWSKA ZOFIA");
    a.set_order("AMOUNT");
    ASSERT_TRUE(a.seek(Value(-7905.42, 2)));
    EXPECT_EQ(a.recno(), 2u);
    EXPECT_EQ(xb::canonical(xb::eval_text("ORDKEYVAL()")), "N:-7905.42");
    a.set_order("BORN");
    ASSERT_TRUE(a.seek(xbtest::date(1981, 7, 19)));
    EXPECT_EQ(a.recno(), 2u);
    EXPECT_TRUE(a.seek(Value::date(0)));  // the empty dates come first
    EXPECT_EQ(a.recno(), people["BORN"][0]);
    a.set_order("DEPTBORN");
    EXPECT_TRUE(a.seek(Value("  5")));  // a partial key
    EXPECT_EQ(a.get("DEPT").num(), 5.0);
    a.set_order("NAMED");  // descending: equal names in falling record numbers
    ASSERT_TRUE(a.seek(Value("WIŚNIEWSKA ZOFIA")));
    EXPECT_GT(a.recno(), first);
    EXPECT_TRUE(a.seek(Value("WIŚNIEWSKA ZOFIA"), false, true));
    EXPECT_EQ(a.recno(), first);
    a.set_order("DEPTU");
    EXPECT_EQ(a.key_count(), 7);
    a.set_order("ACTV");
    a.set_scope(0, Value("1"));
    a.set_scope(1, Value("2"));
    for (a.go_top(); !a.eof(); a.skip(1)) {
        EXPECT_TRUE(a.get("ACTIVE").logical());
        EXPECT_TRUE(a.get("ID").text() >= "1" && a.get("ID").text() < "3");
    }
}

TEST_F(CdxArea, EveryChangeKeepsTheEnginesFileValid) {
    XB_NEED_REFERENCE("fixtures/cdx");
    std::string t = copy_fixture(dir, "people");
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        ASSERT_TRUE(use(t, shared));
        xb::WorkArea& a = xb::current_area();
        a.set_order("NAME");
        // appends: new names and departments, negative amounts, empty dates
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(a.append_blank());
            if (i % 5) a.put("ID", Value("N" + std::to_string(shared) + std::to_string(100 + i)));
            if (i % 3) a.put("NAME", Value(i % 2 ? "ŻAK NOWY" : "AAA PIERWSZY"));
            a.put("AMOUNT", Value(i * 37.5 - 700, 2));
            if (i % 4) a.put("BORN", xbtest::date(1950 + i, 1 + i % 12, 1 + i % 28));
            a.put("ACTIVE", Value(i % 2 == 0));
            a.put("DEPT", Value(double(i % 9), 0));
            a.unlock_all();
        }
        // replaces of every key field, FOR membership both ways
        for (uint32_t r = 1; r <= 300; r += 7) {
            a.go_to(r);
            ASSERT_TRUE(a.rlock());
            a.put("NAME", Value("ZMIENIONY " + std::to_string(r % 5)));
            a.put("AMOUNT", Value(-double(r), 2));
            a.put("DEPT", Value(double(r % 11), 0));
            a.put("BORN", r % 2 ? Value::date(0) : xbtest::date(2000, 2, 29));
            a.put("ACTIVE", Value(!a.get("ACTIVE").logical()));
            a.unlock_all();
        }
        // the record that held a unique key gives it to the next one with it
        a.set_order("DEPTU");
        a.go_top();
        uint32_t holder = a.recno();
        double dept = a.get("DEPT").num();
        ASSERT_TRUE(a.rlock());
        a.put("DEPT", Value(99.0, 0));
        a.unlock_all();
        EXPECT_TRUE(a.seek(Value(dept, 0)));
        EXPECT_NE(a.recno(), holder);
        // deletes and recalls change no key here (no FOR condition on DELETED())
        for (uint32_t r = 3; r <= 900; r += 97) {
            a.go_to(r);
            ASSERT_TRUE(a.rlock());
            a.delete_record();
            if (r % 2) a.recall();
            a.unlock_all();
        }
        xb::close_area();
        check_people(t);
    }
    // PACK writes the file anew, without the deleted records.
    ASSERT_TRUE(use(t, false));
    xb::WorkArea& a = xb::current_area();
    uint32_t before = a.reccount();
    a.pack();
    EXPECT_LT(a.reccount(), before);
    a.set_order("ID");
    a.set_order(0);
    xb::close_area();
    check_people(t);
    // ... and what the work area shows follows the file.
    ASSERT_TRUE(use(t, true));
    xb::WorkArea& b = xb::current_area();
    auto want = expected(t, people_rules());
    for (const char* tag : {"ID", "NAMED", "DEPTU", "ACTV"}) {
        SCOPED_TRACE(tag);
        b.set_order(tag);
        std::vector<uint32_t> recs;
        for (auto& e : want[tag]) recs.push_back(e.second);
        if (std::string(tag) == "NAMED") std::reverse(recs.begin(), recs.end());
        EXPECT_EQ(walk_area(b), recs);
    }
}

// A tag whose FOR condition reads the deleted flag follows DELETE and RECALL; ZAP leaves every
// tag of the engine's file empty and valid, and appends after it go into them.
TEST_F(CdxArea, DeleteRecallMoveForKeysAndZapEmptiesTheFile) {
    XB_NEED_REFERENCE("fixtures/cdx");
    std::string t = copy_fixture(dir, "people");
    std::string cdx = dir + "/people.cdx";
    auto rules = people_rules();
    rules["LIVE"] = {' ', false, [](xb::DbfFile&, const uint8_t* r) { return r[0] != '*'; },
                     rules["ID"].key};
    auto check = [&](const std::string& when) {
        SCOPED_TRACE(when);
        xbtest::CdxWalk w = xbtest::walk_cdx(cdx, fills_of(rules));
        EXPECT_EQ(w.problems, "");
        for (auto& [tag, e] : expected(t, rules)) EXPECT_TRUE(w.tags[tag] == e) << tag;
    };
    ASSERT_TRUE(use(t, false));
    xb::current_area().order_create({"LIVE", "ID", "!DELETED()"});
    xb::close_area();
    for (bool shared : {false, true}) {
        ASSERT_TRUE(use(t, shared));
        xb::WorkArea& a = xb::current_area();
        for (uint32_t r = 2; r <= 1000; r += 61) {
            a.go_to(r);
            ASSERT_TRUE(a.rlock());
            if (a.deleted()) a.recall();
            else a.delete_record();
            a.unlock_all();
        }
        a.set_order("LIVE");
        uint32_t live = 0;
        for (uint32_t r = 1; r <= a.reccount(); ++r) {
            a.go_to(r);
            live += !a.deleted();
        }
        EXPECT_EQ(uint32_t(a.key_count()), live);
        xb::close_area();
        check(shared ? "shared" : "exclusive");
    }
    ASSERT_TRUE(use(t, false));
    xb::WorkArea& a = xb::current_area();
    a.zap();
    EXPECT_EQ(a.reccount(), 0u);
    xb::close_area();
    check("zap");
    ASSERT_TRUE(use(t, false));
    xb::WorkArea& b = xb::current_area();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(b.append_blank());
        b.put("ID", Value("Z" + std::to_string(3 - i)));
        b.put("AMOUNT", Value(-1.5 * i, 2));
    }
    b.set_order("ID");
    EXPECT_EQ(walk_area(b), (std::vector<uint32_t>{3, 2, 1}));
    xb::close_area();
    check("appends after zap");
}

TEST_F(CdxArea, DataModelOrdersGoIntoTheFileInExclusiveUseAndIntoMemoryShared) {
    std::string t = xbtest::make_table(dir + "/dm.dbf", {{"KOD", 'C', 4}, {"ILE", 'N', 6, 1}},
                                       {{Value("b"), Value(2.5, 1)}, {Value("a"), Value(-1.0, 1)}, {Value("c"), Value(0.0, 1)}});
    std::string cdx = dir + "/dm.cdx";
    ASSERT_TRUE(use(t, false, std::vector<xb::OrderDef>{{"KOD", "KOD"}, {"ILE", "ILE", "ILE > -5", true}}));
    xb::WorkArea& a = xb::current_area();
    EXPECT_EQ(a.order_bag(1), cdx);
    EXPECT_EQ(a.order_bag(2), cdx);
    xb::close_area();
    EXPECT_EQ(uint8_t(xbtest::read_file(t)[28]) & 1, 1);  // the table says it has a production index
    xbtest::CdxWalk w = xbtest::walk_cdx(cdx, {{"KOD", ' '}, {"ILE", 0}});
    EXPECT_EQ(w.problems, "");
    EXPECT_TRUE(w.descending["ILE"]);
    // Shared: an order the file lacks is kept in memory; the file's tags come after the model's.
    ASSERT_TRUE(use(t, true, std::vector<xb::OrderDef>{{"NEW", "ILE"}, {"KOD", "KOD"}}));
    xb::WorkArea& s = xb::current_area();
    ASSERT_EQ(s.order_count(), 3);
    EXPECT_EQ(s.order_bag(1), "");
    EXPECT_EQ(s.order_def(3)->tag, "ILE");
    s.set_order(1);
    EXPECT_EQ(walk_area(s), (std::vector<uint32_t>{2, 3, 1}));
    // INDEX ON a tag of the production index needs exclusive use; another tag goes to memory.
    EXPECT_THROW(s.order_create({"KOD", "UPPER(KOD)"}), xb::Error);
    s.order_create({"UP", "UPPER(KOD)"});
    EXPECT_EQ(s.order_bag(s.order_index()), "");
    xb::close_area();
    // Exclusive again: the missing one is built into the file.
    ASSERT_TRUE(use(t, false, std::vector<xb::OrderDef>{{"NEW", "ILE"}, {"KOD", "KOD"}}));
    EXPECT_EQ(xb::current_area().order_bag(1), cdx);
    xb::close_area();
    EXPECT_EQ(xbtest::walk_cdx(cdx, {{"KOD", ' '}, {"ILE", 0}, {"NEW", 0}}).problems, "");
    // A table created anew has none of the old index file.
    xbtest::make_table(t, {{"KOD", 'C', 4}}, {});
    EXPECT_FALSE(fs::exists(cdx));
}

TEST_F(CdxArea, IndexOnTagAndToOrderListAndReindexByName) {
    std::string t = xbtest::make_table(dir + "/ix.dbf", {{"KOD", 'C', 4}, {"NR", 'N', 4}},
                                       {{Value("b"), Value(2)}, {Value("a"), Value(3)}, {Value("c"), Value(1)}});
    ASSERT_TRUE(use(t, false, std::vector<xb::OrderDef>{}));
    xb::Frame frame;
    auto ev = [](const std::string& e) {
        try {
            return xb::canonical(xb::eval_text(e));
        } catch (const xb::Error& err) {
            return std::string("E:") + err.what();
        }
    };
    for (const char* name : {"nrx", "nrx2", "nrx3", "nosuch"}) xb::declare_private(std::string("P_") + name, Value(dir + "/" + name));
    xb::declare_private("P_UPPER", Value(dir + "/NRX"));
    EXPECT_EQ(ev("ORDCREATE(, 'KOD', 'KOD')"), "U:NIL");           // INDEX ON KOD TAG KOD
    EXPECT_EQ(ev("DBCREATEINDEX(P_nrx, 'NR')"), "U:NIL");          // INDEX ON NR TO nrx
    EXPECT_TRUE(fs::exists(dir + "/ix.cdx"));
    EXPECT_TRUE(fs::exists(dir + "/nrx.cdx"));
    EXPECT_EQ(ev("ORDCOUNT()"), "N:2");
    EXPECT_EQ(ev("ORDNAME()"), "C:\"NRX\"");
    EXPECT_EQ(ev("RECNO()"), "N:3");                                // the new order is controlling, at its top
    EXPECT_EQ(ev("ORDCONDSET(, , , , , , , , , , , .T.)"), "L:.T.");  // additive
    EXPECT_EQ(ev("ORDCREATE(P_nrx2, 'DESC', 'NR', , .F.)"), "U:NIL");
    EXPECT_EQ(ev("ORDCOUNT()"), "N:3");
    EXPECT_EQ(ev("ORDCREATE(P_nrx3, , 'KOD+STR(NR,4)')"), "U:NIL");  // not additive: closes nrx, nrx2
    EXPECT_EQ(ev("ORDCOUNT()"), "N:2");
    EXPECT_EQ(ev("ORDLISTCLEAR()"), "U:NIL");                        // the production index stays
    EXPECT_EQ(ev("ORDCOUNT()"), "N:1");
    EXPECT_EQ(ev("INDEXORD()"), "N:0");
    EXPECT_EQ(ev("ORDLISTADD(P_UPPER)"), "U:NIL");                   // any case, no extension
    EXPECT_EQ(ev("ORDCOUNT()"), "N:2");
    EXPECT_EQ(ev("INDEXORD()"), "N:2");                              // the first added takes focus
    EXPECT_EQ(ev("ORDLISTADD(P_nrx)"), "U:NIL");                     // already open: nothing
    EXPECT_EQ(ev("ORDCOUNT()"), "N:2");
    EXPECT_EQ(ev("DBSETINDEX(P_nrx3)"), "U:NIL");
    EXPECT_EQ(ev("ORDCOUNT()"), "N:3");
    EXPECT_EQ(ev("ORDLISTADD(P_nosuch)").substr(0, 2), "E:");
    EXPECT_EQ(ev("ORDSETFOCUS('KOD')"), "C:\"NRX\"");
    EXPECT_EQ(ev("DBGOTOP()"), "U:NIL");
    EXPECT_EQ(ev("RECNO()"), "N:2");
    EXPECT_EQ(ev("ORDLISTREBUILD()"), "U:NIL");                      // REINDEX
    EXPECT_EQ(ev("DBSEEK('c')"), "L:.T.");
    EXPECT_EQ(ev("RECNO()"), "N:3");
    EXPECT_EQ(ev("DBCLEARINDEX()"), "U:NIL");
    EXPECT_EQ(ev("ORDCOUNT()"), "N:1");
    xb::close_area();
    EXPECT_EQ(xbtest::walk_cdx(dir + "/ix.cdx", {{"KOD", ' '}}).problems, "");
    EXPECT_EQ(xbtest::walk_cdx(dir + "/nrx.cdx", {{"NRX", 0}}).problems, "");
    EXPECT_EQ(xbtest::walk_cdx(dir + "/nrx3.cdx", {{"NRX3", ' '}}).problems, "");
    // INDEX ON ... TO the table's own name is its production index (a work table's index).
    ASSERT_TRUE(use(t, false, std::vector<xb::OrderDef>{}));
    xb::declare_private("P_IX", Value(dir + "/ix"));
    EXPECT_EQ(ev("DBCREATEINDEX(P_IX, 'NR')"), "U:NIL");
    EXPECT_EQ(ev("ORDCOUNT()"), "N:2");
    xb::close_area();
    ASSERT_TRUE(use(t, false));
    EXPECT_EQ(xb::current_area().order_count(), 2);
}

TEST_F(CdxArea, DamagedAndForeignIndexFilesAreClearErrors) {
    XB_NEED_REFERENCE("fixtures/cdx");
    std::string t = copy_fixture(dir, "people");
    std::string cdx = dir + "/people.cdx";
    std::string good = xbtest::read_file(cdx);
    std::string bad = good;
    bad[0] = 0x7F;  // the directory's root far outside the file
    bad[3] = 0x7F;
    xbtest::write_file(cdx, bad);
    try {
        use(t, false);
        ADD_FAILURE() << "opened";
    } catch (const xb::Error& e) {
        EXPECT_EQ(e.code(), xb::ErrCode::Corruption);
        EXPECT_NE(std::string(e.what()).find(cdx), std::string::npos) << e.what();
    }
    EXPECT_FALSE(xb::current_area().used());
    // Without its index the table opens; INDEX ON writes a new production index in its place.
    ASSERT_TRUE(use(t, false, std::nullopt, false));
    xb::current_area().order_create({"ID", "ID"});
    xb::close_area();
    ASSERT_TRUE(use(t, false));
    EXPECT_EQ(xb::current_area().order_count(), 1);
    xb::current_area().set_order(1);
    EXPECT_TRUE(xb::current_area().seek(Value("007919")));
    xb::close_area();

    // A key this runtime cannot evaluate: the table opens and reads, the tag says why it cannot
    // be used, and no change is made that would leave the tag behind.
    std::string t2 = xbtest::make_table(dir + "/f.dbf", {{"KOD", 'C', 4}}, {{Value("a")}});
    {
        auto f = xb::CdxFile::create(dir + "/f.cdx", false);
        xb::CdxKeys k;
        k.key_len = 4;
        k.keys = {'a', ' ', ' ', ' '};
        k.recs = {1};
        f->add_tag({"ODD", "NOSUCHFUNC(KOD)", "", 4, false, false, 0}, true, k);
    }
    ASSERT_TRUE(use(t2, false));
    xb::WorkArea& a = xb::current_area();
    EXPECT_EQ(a.get("KOD").text(), "a   ");
    try {
        a.set_order("ODD");
        ADD_FAILURE() << "used";
    } catch (const xb::Error& e) {
        EXPECT_NE(std::string(e.what()).find(dir + "/f.cdx"), std::string::npos) << e.what();
    }
    a.put("KOD", Value("b"));
    EXPECT_THROW(a.commit(), xb::Error);
    EXPECT_THROW(a.append_blank(), xb::Error);
    EXPECT_THROW(xb::close_area(), xb::Error);  // the change that could not be written is told
    EXPECT_FALSE(xb::current_area().used());
    auto f = xb::DbfFile::open(t2, true, true);
    EXPECT_EQ(f->count(), 1u);
    EXPECT_EQ(xb::field_value(*f, f->fields()[0], f->record(1)).text(), "a   ");
}

// Another process's changes are seen through the index file, and two processes appending at
// once leave every record in it once.
TEST_F(CdxArea, TwoProcessesShareTheIndexFile) {
    std::string t = xbtest::make_table(dir + "/sh.dbf", {{"SEQ", 'N', 8}, {"KOD", 'C', 10}},
                                       {{Value(0), Value("a")}, {Value(1), Value("b")}, {Value(2), Value("c")}});
    std::vector<xb::OrderDef> defs{{"SEQ", "SEQ"}, {"KOD", "KOD"}};
    ASSERT_TRUE(use(t, false, defs));  // builds the production index
    xb::close_area();
    constexpr int kRounds = 20, kAppends = 150;
    xbtest::Channel ch;
    pid_t pid = xbtest::spawn([&] {
        if (!use(t, true, defs)) return 1;
        xb::WorkArea& b = xb::current_area();
        if (b.order_bag(1).empty()) return 2;
        for (int round = 0; round < kRounds; ++round) {
            ch.wait_parent();
            b.go_to(2);
            if (!b.rlock()) return 3;
            b.put("SEQ", Value(1000 + round));
            b.unlock_all();
            if (!b.append_blank()) return 4;
            b.put("SEQ", Value(5000 + round));
            b.unlock_all();
            ch.tell_parent();
        }
        ch.wait_parent();
        for (int i = 0; i < kAppends; ++i) {
            if (!b.append_blank()) return 5;
            b.put("KOD", Value("child" + std::to_string(i)));
            b.unlock_all();
        }
        return 0;
    });
    ASSERT_TRUE(use(t, true, defs));
    xb::WorkArea& a = xb::current_area();
    a.set_order(1);
    EXPECT_EQ(a.key_count(), 3);
    for (int round = 0; round < kRounds; ++round) {
        ch.tell_child();
        ch.wait_child();
        SCOPED_TRACE(round);
        EXPECT_TRUE(a.seek(Value(1000 + round)));
        EXPECT_EQ(a.recno(), 2u);
        EXPECT_TRUE(a.seek(Value(5000 + round)));
        EXPECT_EQ(a.recno(), 4u + uint32_t(round));
        if (round > 0) {
            EXPECT_FALSE(a.seek(Value(1000 + round - 1)));
        }
        EXPECT_EQ(a.key_count(), 4 + round);
    }
    ch.tell_child();
    for (int i = 0; i < kAppends; ++i) {
        ASSERT_TRUE(a.append_blank());
        a.put("KOD", Value("parent" + std::to_string(i)));
        a.unlock_all();
    }
    EXPECT_EQ(xbtest::join(pid), 0);
    a.set_order(2);
    EXPECT_EQ(a.key_count(), 3 + kRounds + 2 * kAppends);
    EXPECT_TRUE(a.seek(Value("child149")));
    EXPECT_TRUE(a.seek(Value("parent149")));
    xb::close_area();
    xbtest::CdxWalk w = xbtest::walk_cdx(dir + "/sh.cdx", {{"SEQ", 0}, {"KOD", ' '}});
    EXPECT_EQ(w.problems, "");
    std::vector<uint32_t> recs;
    for (auto& e : w.tags["KOD"]) recs.push_back(e.second);
    std::sort(recs.begin(), recs.end());
    ASSERT_EQ(recs.size(), size_t(3 + kRounds + 2 * kAppends));
    for (size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(recs[i], i + 1);
}

// The same seek again after each kind of change between the two finds what the change left:
// this area's writes, another area's on the same table (its own descriptor of the index), SET
// DELETED, DELETE and RECALL, a filter, SOFTSEEK, another order; in exclusive and shared use.
TEST_F(CdxArea, TheSameSeekAgainFollowsEveryChangeBetween) {
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        std::string t = xbtest::make_table(dir + (shared ? "/rs.dbf" : "/rx.dbf"), {{"KOD", 'C', 6}, {"NAZ", 'C', 10}},
                                           {{Value("A1"), Value("z")},
                                            {Value("A2"), Value("y")},
                                            {Value("B1"), Value("x")},
                                            {Value("A1"), Value("w")}});
        std::vector<xb::OrderDef> defs{{"KOD", "KOD"}, {"NAZ", "NAZ"}};
        ASSERT_TRUE(use(t, false, defs));  // builds the production index
        xb::close_area();
        ASSERT_TRUE(use(t, shared, defs));
        xb::WorkArea& a = xb::current_area();
        ASSERT_FALSE(a.order_bag(1).empty());
        a.set_order(1);
        // found: the record; not found at EOF: 0; not found on a record (soft): 1000 + record
        auto seek = [&](const char* k, bool soft = false) -> uint32_t {
            bool f = a.seek(Value(k), soft);
            return f ? a.recno() : a.eof() ? 0 : 1000 + a.recno();
        };
        auto change = [&](xb::WorkArea& w, uint32_t r, const std::function<void()>& f) {
            w.go_to(r);
            if (shared) {
                ASSERT_TRUE(w.rlock());
            }
            f();
            w.commit();
            w.unlock_all();
        };
        // A tag remembers its seeks only after its first few: these make it start.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(seek("A1"), 1u);
        change(a, 1, [&] { a.put("KOD", Value("C1")); });  // this area's write
        EXPECT_EQ(seek("A1"), 4u);
        EXPECT_EQ(seek("A"), 4u);
        xb::set_deleted(true);
        change(a, 4, [&] { a.delete_record(); });
        EXPECT_EQ(seek("A1"), 0u);
        EXPECT_EQ(seek("A"), 2u);
        xb::set_deleted(false);
        EXPECT_EQ(seek("A1"), 4u);
        change(a, 4, [&] { a.recall(); });
        a.set_filter(xb::Condition::from(Value("NAZ <> 'w'")));
        EXPECT_EQ(seek("A1"), 0u);
        EXPECT_EQ(seek("A1", true), 1002u);
        a.clear_filter();
        EXPECT_EQ(seek("A1"), 4u);
        EXPECT_EQ(seek("A3", true), 1003u);
        EXPECT_EQ(seek("A3"), 0u);
        EXPECT_EQ(seek("A3", true), 1003u);
        a.set_order(2);
        EXPECT_EQ(seek("A1"), 0u);
        EXPECT_EQ(seek("w"), 4u);
        a.set_order(1);
        EXPECT_EQ(seek("A1"), 4u);
        if (shared) {
            // another area's write, through its own descriptor of the index file
            int here = xb::current_area_number();
            xb::UseOptions o;
            o.shared = true;
            o.new_area = true;
            o.alias = "other";
            o.orders = defs;
            ASSERT_TRUE(xb::use_table(t, o));
            xb::WorkArea& b = xb::current_area();
            ASSERT_NE(&b, &a);
            change(b, 2, [&] { b.put("KOD", Value("A1")); });
            change(b, 3, [&] { b.put("KOD", Value("A0")); });
            xb::select_area(here);
            EXPECT_EQ(seek("A1"), 2u);
            EXPECT_EQ(seek("A0"), 3u);
            EXPECT_EQ(seek("A2"), 0u);
        }
        xb::close_all_areas();
    }
}

}  // namespace
