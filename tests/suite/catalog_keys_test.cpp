// Every key and condition of the catalogue is an expression the runtime compiles, and, once the
// functions a key calls are there, gives a key of one type and one length for every record, as
// an index needs.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "suite/catalog/catalog.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/value.h"

namespace {

using suite::TableDef;

TEST(CatalogKeys, EveryKeyAndConditionCompiles) {
    int compiled = 0;
    for (const auto& t : suite::tables())
        for (const auto& o : t.orders)
            for (const char* e : {o.key, o.cond}) {
                if (!e) continue;
                SCOPED_TRACE(std::string(t.name) + " " + o.tag + ": " + e);
                xb::ExprRef x;
                EXPECT_NO_THROW(x = xb::Expr::compile(e));
                if (x) {
                    EXPECT_EQ(x->text(), e);
                    ++compiled;
                }
            }
    EXPECT_GT(compiled, 0);
}

TEST(CatalogKeys, ABrokenKeyDoesNotCompile) {
    // The compile check above is only worth something when the compiler refuses bad keys.
    EXPECT_THROW(xb::Expr::compile("nr_prac + + "), xb::Error);
    EXPECT_THROW(xb::Expr::compile("STR(kod_zs,2"), xb::Error);
}

// One record of a table, served to the evaluator through the work-area hooks: every field blank
// (as a new record) or filled.
class OneRecord : public xb::WorkAreaHooks {
public:
    OneRecord(const TableDef& t, bool filled) : t_(t) {
        for (const auto& f : t.fields) {
            std::string name(f.name);
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            switch (f.type) {
                case 'C': values_[name] = std::string(static_cast<size_t>(f.len), filled ? 'x' : ' '); break;
                case 'N':
                case 'F':
                case 'I':
                    values_[name] = xb::Value::number(filled ? 7 : 0, f.dec, f.len);
                    break;
                case 'D': values_[name] = xb::Value::date(filled ? xb::ymd_to_jd(2024, 3, 15) : 0); break;
                case 'L': values_[name] = xb::Value(filled); break;
                default: values_[name] = std::string(); break;
            }
        }
    }
    bool get_field(const xb::Symbol* alias, const xb::Symbol* field, xb::Value& out) override {
        if (alias) {
            std::string a(t_.alias);
            for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (alias->name() != a) return false;
        }
        auto it = values_.find(field->name());
        if (it == values_.end()) return false;
        out = it->second;
        return true;
    }
    bool put_field(const xb::Symbol*, const xb::Symbol*, const xb::Value&) override { return false; }
    int select_for_eval(const xb::Value&) override { return 0; }
    void restore_area(int) override {}

private:
    const TableDef& t_;
    std::map<std::string, xb::Value> values_;
};

struct HooksGuard {
    explicit HooksGuard(xb::WorkAreaHooks* h) : old(xb::workarea_hooks()) { xb::set_workarea_hooks(h); }
    ~HooksGuard() { xb::set_workarea_hooks(old); }
    xb::WorkAreaHooks* old;
};

// A key's length, for text keys; the type letter otherwise.
std::string key_shape(const xb::Value& v) {
    if (v.is_text()) return "C" + std::to_string(v.text().size());
    return std::string(1, v.type_letter());
}

TEST(CatalogKeys, KeysHaveOneShapeForEveryRecord) {
    // The runtime's string and date functions and the suite's _PL come from other layers; the
    // check runs once they are registered in the process.
    for (const char* f : {"STR", "DTOS", "LEFT", "UPPER", "SUBSTR", "_PL"})
        if (!xb::function_exists(f)) GTEST_SKIP() << f << " is not registered in this program";
    for (const auto& t : suite::tables())
        for (const auto& o : t.orders) {
            SCOPED_TRACE(std::string(t.name) + " " + o.tag + ": " + o.key);
            auto key = xb::Expr::compile(o.key);
            std::string shape[2];
            for (int filled = 0; filled < 2; ++filled) {
                OneRecord rec(t, filled != 0);
                HooksGuard g(&rec);
                xb::Value v;
                ASSERT_NO_THROW(v = key->eval());
                shape[filled] = key_shape(v);
                EXPECT_TRUE(v.is_text() || v.is_number() || v.is_date()) << shape[filled];
                if (o.cond) {
                    xb::Value c;
                    ASSERT_NO_THROW(c = xb::Expr::compile(o.cond)->eval());
                    EXPECT_TRUE(c.is_logical());
                }
            }
            EXPECT_EQ(shape[0], shape[1]);
        }
}

}  // namespace
