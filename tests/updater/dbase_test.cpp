// The "[dbase]" section's reader (which key lines fill which values of a block, when a block
// runs), PRZETWARZAC, and the index orders a block opens again (OPEN_INDEKS).
#include "engine_fixture.h"
#include "updkit/rekord.h"

namespace {

using xb::Value;
namespace fs = std::filesystem;

patch::ScriptLines lines(const std::string& text) {
    patch::ScriptLines out;
    int n = 0;
    size_t from = 0;
    while (from < text.size()) {
        size_t nl = text.find('\n', from);
        out.push_back({text.substr(from, nl - from), ++n});
        from = nl + 1;
    }
    return out;
}

std::string codes(const patch::CodeList& l) {
    std::string out;
    for (const auto& c : l) out += xb::canonical(c.block) + ";";
    return out;
}

// A block as one line of text: its tables, indexes, code and copies.
std::string describe(const patch::ConversionBlock& b) {
    std::string s;
    for (const auto& t : b.baza_src) s += "src " + t.file + "|" + t.alias + "; ";
    for (const auto& t : b.baza_dst)
        s += "dst " + t.file + "|" + t.alias + (t.in_company ? "|PRZEDS" : "") + "; ";
    for (const auto& i : b.indexy) s += "index " + i.alias + "|" + i.file + "|" + i.key + "; ";
    if (b.war_we) s += "war_we " + xb::canonical(b.war_we->block) + "; ";
    s += codes(b.base_blok) + codes(b.rek_pocz) + codes(b.rek_war) + codes(b.rek_blok) +
         codes(b.rek_przetw) + codes(b.rek_mov) + codes(b.rek_kon);
    for (const auto& c : b.kon_copy)
        s += "copy " + c.source + "|" + c.target + "|" + xb::canonical(c.condition.block) + "; ";
    if (b.czy_przeds) s += "PRZEDS; ";
    s += "end " + std::to_string(b.end.number);
    return s;
}

struct Reader : engine_test::Engine {
    std::vector<std::string> blocks;
    int fail_at = 0;  // the runner returns false for this block (1-based)
    bool read(const std::string& text) {
        blocks.clear();
        return patch::PRZETW_BAZY(lines(text), [&](patch::ConversionBlock& b) {
            blocks.push_back(describe(b));
            return int(blocks.size()) != fail_at;
        });
    }
};

TEST_F(Reader, KeyLinesFillTheBlockAndTheDashRunsIt) {
    EXPECT_TRUE(read(
        "src_base=ZAKLAD.DBF|nowy\n"
        "src_base=BEZKRESKI\n"
        "src_base= |alias\n"
        "dst_base=A.DBF| a |przeds\n"
        "dst_base=B.DBF|b|INNE\n"
        "dst_base=C.DBF|c\n"
        "index=a|X1|klucz\n"
        "index=a|X2\n"
        "index=|X3|k\n"
        "INDEX=a|X4|k\n"
        "war_we={|| 1}\n"
        "war_we={|| 2}\n"
        "base_blok=\n"
        "rek_pocz={|| 3}\n"
        "rek_war={|| 4}\n"
        "rek_blok={|| 5}\n"
        "rek_przetw={|| 6}\n"
        "rek_mov={|| 7}\n"
        "rek_kon={|| 8}\n"
        "kon_copy=S.TXT|T.TXT\n"
        "kon_copy=NOBAR\n"
        "kon_copy=U.TXT|V.TXT|{|| .F.}\n"
        "   -\n"
        "rek_blok={|| 9}\n"
        "status=+przeds\n"
        "---\n"
        "rek_blok={|| 10}\n"));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0],
              "src ZAKLAD.DBF|nowy; dst A.DBF|a|PRZEDS; dst B.DBF|b; dst C.DBF|c; "
              "index a|X1|klucz; war_we B:{|| 2}; B:{|| 3};B:{|| 4};B:{|| 5};B:{|| 6};B:{|| 7};"
              "B:{|| 8};copy S.TXT|T.TXT|B:{||.t.}; copy U.TXT|V.TXT|B:{|| .F.}; end 23");
    // The second block starts from the defaults; the per-company line holds from its place on.
    EXPECT_EQ(blocks[1], "B:{|| 9};PRZEDS; end 26");
}

TEST_F(Reader, PerCompanyLineAfterTheFirstBlockAndAFailingBlock) {
    EXPECT_TRUE(read("base_blok={|| 1}\n-\nSTATUS=+PRZEDS\nbase_blok={|| 2}\n-\n"));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], "B:{|| 1};end 2");
    EXPECT_EQ(blocks[1], "B:{|| 2};PRZEDS; end 5");
    // The second of three blocks fails: the third is not read (its code would not compile).
    fail_at = 2;
    EXPECT_FALSE(read("-\n-\nwar_we={|| (}\n-\n"));
    EXPECT_EQ(blocks.size(), 2u);
    // No "-": nothing runs.
    fail_at = 0;
    EXPECT_TRUE(read("base_blok={|| 1}\n"));
    EXPECT_TRUE(blocks.empty());
}

TEST_F(Reader, PrzetwarzacGivesTheLastValue) {
    EXPECT_EQ(xb::canonical(xb::eval_text("PRZETWARZAC({})")), "L:.T.");
    EXPECT_EQ(xb::canonical(xb::eval_text("PRZETWARZAC({{|| .T.}, {|| .F.}})")), "L:.F.");
    EXPECT_EQ(xb::canonical(xb::eval_text("PRZETWARZAC({{|| .F.}, {|| 7}})")), "N:7");
}

// ---- index orders -------------------------------------------------------------------------------

struct Orders : engine_test::Engine {
    void SetUp() override {
        Engine::SetUp();
        for (const char* t : {"A", "B"}) {
            xbtest::make_table(dst + t + ".DBF", {{"K", 'C', 3}, {"N", 'N', 3}},
                               {{Value("c"), Value(1)}, {Value("a"), Value(3)},
                                {Value("b"), Value(2)}});
            patch::DBOPEN(dst + t + ".DBF", t);
        }
    }
    // Builds index files for an alias, the last one staying controlling as INDEX ON leaves it.
    void build(const char* alias, std::initializer_list<const char*> files) {
        xb::select_area(std::string_view(alias));
        for (const char* f : files) patch::DBINDEX(dst + f, std::string("K+STR(N)") + "+'" + f + "'");
    }
    std::string controlling(const char* alias) {
        xb::select_area(std::string_view(alias));
        return xb::canonical(xb::call("ORDNAME"));
    }
    std::vector<patch::ConversionBlock::Index> defs(
        std::initializer_list<std::pair<const char*, const char*>> items) {
        std::vector<patch::ConversionBlock::Index> out;
        for (const auto& [alias, file] : items) out.push_back({alias, dst + file, "K", {}});
        return out;
    }
};

TEST_F(Orders, TablesWithSeveralFilesGetThemBackInLineOrder) {
    build("A", {"A1", "A2", "A3"});
    build("B", {"B1"});
    xb::select_area(std::string_view("B"));
    patch::OPEN_INDEKS(defs({{"A", "A1"}, {"B", "B1"}, {"A", "A2"}, {"A", "A3"}}));
    EXPECT_EQ(controlling("A"), "C:\"A1\"");
    EXPECT_EQ(controlling("B"), "C:\"B1\"");
    // The first file controls: the records come in its key order.
    xb::select_area(std::string_view("A"));
    std::string keys;
    xb::WorkArea& w = xb::current_area();
    for (w.go_top(); !w.eof(); w.skip(1)) keys += xb::rtrim(w.get("K").as_text());
    EXPECT_EQ(keys, "abc");
}

TEST_F(Orders, SingleFilesAndAliasesOfOtherCaseAreLeftAlone) {
    build("A", {"A1", "A2"});
    patch::OPEN_INDEKS(defs({{"A", "A1"}, {"a", "A2"}}));
    EXPECT_EQ(controlling("A"), "C:\"A2\"");
    // The selected area stays when nothing is opened again; an empty list does nothing.
    xb::select_area(std::string_view("B"));
    patch::OPEN_INDEKS({});
    EXPECT_EQ(xb::current_area().alias(), "B");
    // More than ten files of one table are all opened again.
    std::vector<patch::ConversionBlock::Index> many;
    xb::select_area(std::string_view("B"));
    for (int i = 1; i <= 12; ++i) {
        std::string f = "M" + std::to_string(i);
        patch::DBINDEX(dst + f, "K");
        many.push_back({"B", dst + f, "K", {}});
    }
    patch::OPEN_INDEKS(many);
    EXPECT_EQ(controlling("B"), "C:\"M1\"");
}

}  // namespace
