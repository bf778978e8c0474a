// The compound index file level: files another xBase engine wrote read in that engine's orders,
// and trees this runtime changes and builds stay valid pages in key order (checked by a walker
// of its own here, not by the reader under test).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "cdx_walk.h"
#include "table_builder.h"
#include "xb/cdx.h"
#include "xb/error.h"
#include "reference.h"

namespace {

namespace fs = std::filesystem;

// tag name -> record numbers, as the fixture's README describes NAME.order.txt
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

std::vector<uint32_t> walk_file(xb::CdxFile& f, int tag, bool descending) {
    std::vector<uint32_t> recs;
    xb::CdxEntry e;
    for (bool ok = f.first(tag, e); ok; ok = f.next(tag, e)) recs.push_back(e.rec);
    if (descending) std::reverse(recs.begin(), recs.end());
    return recs;
}

// An 8-byte key of digits.
std::string key8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08u", v);
    return std::string(b, 8);
}

// Adds the tag `name` of 8-byte keys holding `entries` (key -> record, built in key order).
void add_tag8(xb::CdxFile& f, const std::string& name, const std::map<std::string, uint32_t>& entries) {
    xb::CdxKeys keys;
    keys.key_len = 8;
    for (auto& [k, rec] : entries) {
        keys.keys.insert(keys.keys.end(), k.begin(), k.end());
        keys.recs.push_back(rec);
    }
    f.add_tag({name, name, "", 8, false, false, 0}, true, keys);
}

// Every entry of the file's first tag: key -> record.
std::map<std::string, uint32_t> entries_of(xb::CdxFile& f) {
    std::map<std::string, uint32_t> got;
    xb::CdxEntry e;
    for (bool ok = f.first(0, e); ok; ok = f.next(0, e)) got[e.key] = e.rec;
    return got;
}

TEST(CdxFile, ReadsTheFixturesInTheirEnginesOrder) {
    XB_NEED_REFERENCE("fixtures/cdx");
    // Tags whose keys are numbers or dates (8-byte keys, NUL fill).
    const std::set<std::string> binary = {"VAL", "AMOUNT", "BORN", "DEPTU", "N"};
    for (const char* name : {"small", "people", "deep"}) {
        SCOPED_TRACE(name);
        auto want = fixture_orders(name);
        auto f = xb::CdxFile::open(xbtest::cdx_fixture(std::string(name) + ".cdx"), true, true);
        ASSERT_EQ(f->tags().size(), want.size());
        for (size_t i = 0; i < f->tags().size(); ++i) {
            const xb::CdxTag& t = f->tags()[i];
            SCOPED_TRACE(t.name);
            f->set_character(int(i), !binary.count(t.name));
            ASSERT_TRUE(want.count(t.name));
            EXPECT_EQ(walk_file(*f, int(i), t.descending), want[t.name]);
            EXPECT_EQ(f->count(int(i)), want[t.name].size());
            // backwards gives the same, reversed
            std::vector<uint32_t> back;
            xb::CdxEntry e;
            for (bool ok = f->last(int(i), e); ok; ok = f->prev(int(i), e)) back.push_back(e.rec);
            if (!t.descending) std::reverse(back.begin(), back.end());
            EXPECT_EQ(back, want[t.name]);
        }
    }
    // The test's own walker agrees with the engine on its files.
    xbtest::CdxWalk w = xbtest::walk_cdx(xbtest::cdx_fixture("people.cdx"),
                                         {{"ID", ' '}, {"NAME", ' '}, {"AMOUNT", 0}, {"BORN", 0}, {"ACTV", ' '},
                                          {"NAMED", ' '}, {"DEPTU", 0}, {"DEPTBORN", ' '}});
    EXPECT_EQ(w.problems, "");
    auto people = fixture_orders("people");
    std::vector<uint32_t> named;
    for (auto& [k, r] : w.tags["NAMED"]) named.insert(named.begin(), r);
    EXPECT_EQ(named, people["NAMED"]);
    // What the README says of the tags' definitions.
    auto f = xb::CdxFile::open(xbtest::cdx_fixture("people.cdx"), true, true);
    const auto& tags = f->tags();
    std::vector<std::string> names;
    for (const auto& t : tags) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "NAME", "AMOUNT", "BORN", "ACTV", "NAMED", "DEPTU", "DEPTBORN"}));
    EXPECT_EQ(tags[4].for_cond, "ACTIVE");
    EXPECT_TRUE(tags[5].descending);
    EXPECT_TRUE(tags[6].unique);
    EXPECT_EQ(tags[7].key, "Str( DEPT, 3 ) + DToS( BORN )");
    EXPECT_EQ(tags[7].key_len, 11);
}

TEST(CdxFile, SeeksByPrefixAndFindsEntries) {
    XB_NEED_REFERENCE("fixtures/cdx");
    auto f = xb::CdxFile::open(xbtest::cdx_fixture("small.cdx"), true, true);
    int code = f->tag_index("code");
    ASSERT_GE(code, 0);
    std::vector<std::string> keys;
    xb::CdxEntry e;
    for (bool ok = f->first(code, e); ok; ok = f->next(code, e)) keys.push_back(e.key);
    ASSERT_EQ(keys.size(), 12u);
    // every key is found at its place, by prefix and exactly
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(f->seek(code, reinterpret_cast<const uint8_t*>(keys[i].data()), keys[i].size(), false, e));
        EXPECT_EQ(e.key, keys[i]);
        xb::CdxEntry g;
        EXPECT_TRUE(f->find(code, reinterpret_cast<const uint8_t*>(e.key.data()), e.rec, g));
        EXPECT_EQ(g.rec, e.rec);
    }
    const uint8_t past[] = {0xFF};
    EXPECT_FALSE(f->seek(code, past, 1, false, e));
    const uint8_t none[] = {0};
    ASSERT_TRUE(f->seek(code, none, 0, false, e));  // an empty key: the first entry
    EXPECT_EQ(e.key, keys[0]);
}

// A table of random keys changed entry by entry against a model of what it must hold.
TEST(CdxFile, InsertsAndErasesKeepAValidTree) {
    std::string dir = xbtest::scratch_dir();
    std::string path = dir + "/t.cdx";
    std::mt19937 rng(11);
    for (int klen : {4, 20, 120}) {
        SCOPED_TRACE(klen);
        auto f = xb::CdxFile::create(path, false);
        xb::CdxTag def;
        def.name = "K";
        def.key = "K";
        def.key_len = klen;
        xb::CdxKeys none;
        none.key_len = klen;
        int tag = f->add_tag(def, true, none);
        std::multimap<std::string, uint32_t> model;
        auto key = [&](uint32_t v) {
            std::string k = std::to_string(v % 997);  // many duplicates
            k.resize(size_t(klen), v % 3 ? ' ' : 'x');
            return k;
        };
        uint32_t next = 1;
        for (int round = 0; round < 4000; ++round) {
            ASSERT_TRUE(f->begin_write());
            if (model.empty() || rng() % 3) {
                std::string k = key(rng());
                ASSERT_TRUE(f->insert(tag, reinterpret_cast<const uint8_t*>(k.data()), next));
                model.emplace(k, next++);
            } else {
                auto it = model.begin();
                std::advance(it, long(rng() % model.size()));
                ASSERT_TRUE(f->erase(tag, reinterpret_cast<const uint8_t*>(it->first.data()), it->second));
                model.erase(it);
            }
            f->end_write();
        }
        f->flush();
        std::vector<std::pair<std::string, uint32_t>> want(model.begin(), model.end());
        std::sort(want.begin(), want.end());
        std::vector<std::pair<std::string, uint32_t>> got;
        xb::CdxEntry e;
        for (bool ok = f->first(tag, e); ok; ok = f->next(tag, e)) got.emplace_back(e.key, e.rec);
        EXPECT_EQ(got, want);
        // and as another reader sees the file
        xbtest::CdxWalk w = xbtest::walk_cdx(path, {{"K", ' '}});
        ASSERT_EQ(w.problems, "");
        std::vector<std::pair<std::string, uint32_t>> walked;
        for (auto& [k, r] : w.tags["K"]) walked.emplace_back(k, r);
        EXPECT_EQ(walked, want);
        f.reset();
    }
}

TEST(CdxFile, BuildsTagsAndReplacesThem) {
    std::string dir = xbtest::scratch_dir();
    std::string path = dir + "/b.cdx";
    auto f = xb::CdxFile::create(path, false);
    auto make = [](int n, int klen, uint32_t step) {
        xb::CdxKeys k;
        k.key_len = klen;
        std::vector<std::pair<std::string, uint32_t>> v;
        for (int i = 1; i <= n; ++i) {
            std::string s = std::to_string((uint32_t(i) * step) % 100003);
            s.resize(size_t(klen), ' ');
            v.emplace_back(s, uint32_t(i));
        }
        std::sort(v.begin(), v.end());
        for (auto& [s, r] : v) {
            k.keys.insert(k.keys.end(), s.begin(), s.end());
            k.recs.push_back(r);
        }
        return k;
    };
    xb::CdxTag a{"ALPHA", "A", "", 8, false, false, 0};
    xb::CdxTag b{"BETA", "B", "B > 0", 30, false, true, 0};
    EXPECT_EQ(f->add_tag(a, true, make(50000, 8, 7)), 0);
    EXPECT_EQ(f->add_tag(b, true, make(3000, 30, 13)), 1);
    EXPECT_EQ(f->add_tag(a, true, make(20, 8, 3)), 0);  // replaced: stays first
    f.reset();
    f = xb::CdxFile::open(path, false, false);
    ASSERT_EQ(f->tags().size(), 2u);
    EXPECT_EQ(f->tags()[1].for_cond, "B > 0");
    EXPECT_TRUE(f->tags()[1].descending);
    EXPECT_EQ(f->count(0), 20u);
    EXPECT_EQ(f->count(1), 3000u);
    xbtest::CdxWalk w = xbtest::walk_cdx(path, {{"ALPHA", ' '}, {"BETA", ' '}});
    EXPECT_EQ(w.problems, "");
    EXPECT_EQ(w.tags["BETA"].size(), 3000u);
    // The pages of the replaced tag were freed and are used again before the file grows.
    uint64_t size = fs::file_size(path);
    ASSERT_TRUE(f->begin_write());
    for (uint32_t r = 1; r <= 2000; ++r) {
        std::string k = "n" + std::to_string(r);
        k.resize(8, ' ');
        f->insert(0, reinterpret_cast<const uint8_t*>(k.data()), 100000 + r);
    }
    f->end_write();
    f->flush();
    EXPECT_EQ(fs::file_size(path), size);
    EXPECT_EQ(xbtest::walk_cdx(path, {{"ALPHA", ' '}, {"BETA", ' '}}).problems, "");
}

TEST(CdxFile, UniqueTagsKeepTheLowestRecordOfAKey) {
    std::string dir = xbtest::scratch_dir();
    auto f = xb::CdxFile::create(dir + "/u.cdx", false);
    xb::CdxTag u{"U", "K", "", 2, true, false, 0};
    xb::CdxKeys none;
    none.key_len = 2;
    int t = f->add_tag(u, true, none);
    ASSERT_TRUE(f->begin_write());
    auto k = [](const char* s) { return reinterpret_cast<const uint8_t*>(s); };
    EXPECT_TRUE(f->insert(t, k("AA"), 5));
    EXPECT_FALSE(f->insert(t, k("AA"), 7));  // a higher record: the key is held
    EXPECT_TRUE(f->insert(t, k("AA"), 2));   // a lower one takes the key over
    EXPECT_TRUE(f->holds_key(t, k("AA")));
    f->end_write();
    xb::CdxEntry e;
    ASSERT_TRUE(f->first(t, e));
    EXPECT_EQ(e.rec, 2u);
    EXPECT_FALSE(f->next(t, e));
}

// Damaged files are errors naming the file, never a crash or a read outside the file.
TEST(CdxFile, DamagedFilesAreClearErrors) {
    XB_NEED_REFERENCE("fixtures/cdx");
    std::string dir = xbtest::scratch_dir();
    std::string good = xbtest::read_file(xbtest::cdx_fixture("people.cdx"));
    struct Case {
        const char* what;
        size_t off;
        std::string bytes;
        size_t cut = 0;
    };
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const uint32_t id_header = 1536;
    std::vector<Case> cases = {
        {"cut short", 0, "", 700},
        {"directory root outside", 0, le32(10u << 20)},
        {"directory root off the grid", 0, le32(1000)},
        {"tag root outside", id_header, le32(1u << 30)},
        {"tag root at the header", id_header, le32(0)},
        {"key length zero", id_header + 12, std::string("\0\0", 2)},
        {"key too long", id_header + 12, std::string("\xF1\x01", 2)},
        {"expression overruns the pool", id_header + 510, std::string("\x00\x03", 2)},
        {"leaf entries overrun", 3584 + 2, std::string("\xFF\x00", 2)},
        {"a loop through the leaves", 2560 + 8, le32(2560)},
        {"a node of unknown type", 3584, std::string("\x09\x00", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        if (c.cut) bytes.resize(c.cut);
        else bytes.replace(c.off, c.bytes.size(), c.bytes);
        std::string path = dir + "/d.cdx";
        xbtest::write_file(path, bytes);
        try {
            auto f = xb::CdxFile::open(path, true, true);
            for (size_t i = 0; i < f->tags().size(); ++i) {
                xb::CdxEntry e;
                int steps = 0;
                for (bool ok = f->first(int(i), e); ok && steps < 5000; ok = f->next(int(i), e)) ++steps;
                for (bool ok = f->last(int(i), e); ok && steps < 10000; ok = f->prev(int(i), e)) ++steps;
                EXPECT_LT(steps, 10000);
            }
            // Some damage shows only when the damaged part is reached; this one must show.
            ADD_FAILURE() << "no error";
        } catch (const xb::Error& e) {
            EXPECT_EQ(e.code(), xb::ErrCode::Corruption) << e.what();
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

// The sorter hands out every key in (key, record) order whether the keys fit one run or go to
// a temporary file in several (unique: the lowest record of each key only), leaves no file
// behind, and a tag built from it is the same file as one built from the keys sorted whole.
// Trees built from 0 to 160 long keys: every count of leaves and every fill of the last page
// of a level (four keys to an interior page of 100-byte keys), up to four levels, each walked.
TEST(CdxFile, BuiltTreesAreWholeAtEveryCount) {
    std::string dir = xbtest::scratch_dir();
    for (int n = 0; n <= 160; ++n) {
        SCOPED_TRACE(n);
        std::string path = dir + "/t.cdx";
        fs::remove(path);
        xb::CdxKeys k;
        k.key_len = 100;
        for (int i = 0; i < n; ++i) {
            char head[16];
            std::snprintf(head, sizeof head, "%05d", i * 7);
            std::string s = head + std::string(95, char('a' + i % 26));
            k.keys.insert(k.keys.end(), s.begin(), s.end());
            k.recs.push_back(uint32_t(n - i));
        }
        auto f = xb::CdxFile::create(path, false);
        f->add_tag({"LONG", "L", "", 100, false, false, 0}, true, k);
        EXPECT_EQ(f->count(0), uint32_t(n));
        f.reset();
        xbtest::CdxWalk w = xbtest::walk_cdx(path, {{"LONG", ' '}});
        EXPECT_EQ(w.problems, "");
        ASSERT_EQ(w.tags["LONG"].size(), size_t(n));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(w.tags["LONG"][size_t(i)].first, std::string(k.keys.begin() + i * 100, k.keys.begin() + i * 100 + 100));
            EXPECT_EQ(w.tags["LONG"][size_t(i)].second, uint32_t(n - i));
        }
    }
}

TEST(CdxFile, SorterSortsInBoundedMemory) {
    struct Case {
        const char* what;
        int n, klen, distinct;
        bool unique;
        size_t mem;
        bool spills;
    };
    const Case cases[] = {
        {"one run", 3000, 11, 1000000, false, size_t(8) << 20, false},
        {"runs, character keys", 40000, 11, 5000, false, 64 << 10, true},
        {"runs, long keys, unique", 30000, 50, 3000, true, 64 << 10, true},
        {"runs, short keys, unique", 30000, 4, 300, true, 64 << 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = xbtest::scratch_dir();
        std::mt19937 rng(5);
        std::vector<std::pair<std::string, uint32_t>> all;
        xb::CdxSorter s(c.klen, c.unique, dir + "/k.cdx", c.mem);
        for (int r = 1; r <= c.n; ++r) {
            std::string k = std::to_string(rng() % uint32_t(c.distinct));
            k.resize(size_t(c.klen), ' ');
            if (r % 7 == 0) continue;  // not every record is in the tag
            all.emplace_back(k, uint32_t(r));
            s.add(reinterpret_cast<const uint8_t*>(k.data()), uint32_t(r));
        }
        s.finish();
        EXPECT_EQ(s.runs() > 1, c.spills);
        std::sort(all.begin(), all.end());
        std::vector<std::pair<std::string, uint32_t>> want;
        for (auto& e : all)
            if (!c.unique || want.empty() || want.back().first != e.first) want.push_back(e);
        std::vector<std::pair<std::string, uint32_t>> got;
        const uint8_t* k;
        uint32_t r;
        while (s.next(k, r)) got.emplace_back(std::string(reinterpret_cast<const char*>(k), size_t(c.klen)), r);
        EXPECT_EQ(got, want);
        EXPECT_TRUE(fs::is_empty(dir)) << "a temporary file was left";
        // the same tag from keys sorted whole
        xb::CdxKeys keys;
        keys.key_len = c.klen;
        for (auto& [key, rec] : want) {
            keys.keys.insert(keys.keys.end(), key.begin(), key.end());
            keys.recs.push_back(rec);
        }
        xb::CdxTag def{"K", "K", "", c.klen, c.unique, false, 0};
        {
            auto f = xb::CdxFile::create(dir + "/a.cdx", false);
            f->add_tag(def, true, keys);
        }
        {
            auto f = xb::CdxFile::create(dir + "/b.cdx", false);
            xb::CdxSorter again(c.klen, c.unique, dir + "/b.cdx", c.mem);
            for (auto& [key, rec] : all) again.add(reinterpret_cast<const uint8_t*>(key.data()), rec);
            again.finish();
            f->add_tag(def, true, again);
        }
        EXPECT_EQ(xbtest::read_file(dir + "/a.cdx"), xbtest::read_file(dir + "/b.cdx"));
        EXPECT_EQ(xbtest::walk_cdx(dir + "/b.cdx", {{"K", ' '}}).problems, "");
    }
}

// A reader with every page cached sees another descriptor's changes (splits, new pages, pages
// emptied) at its next look-up, the pages it kept being checked against the file.
TEST(CdxFile, ReadersCatchUpWithAnotherWritersChanges) {
    std::string dir = xbtest::scratch_dir();
    std::string path = dir + "/s.cdx";
    {
        auto f = xb::CdxFile::create(path, false);
        std::map<std::string, uint32_t> entries;
        for (uint32_t r = 1; r <= 5000; ++r) entries[key8(r * 2)] = r;
        add_tag8(*f, "K", entries);
    }
    auto reader = xb::CdxFile::open(path, true, false);
    auto writer = xb::CdxFile::open(path, true, false);
    std::map<std::string, uint32_t> want;
    for (uint32_t r = 1; r <= 5000; ++r) {
        char b[16];
        std::snprintf(b, sizeof b, "%08u", r * 2);
        want[b] = r;
    }
    auto walk = [&] { return entries_of(*reader); };
    ASSERT_EQ(walk(), want);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(writer->begin_write());
        for (uint32_t r = 1; r <= 5000; r += 3) {
            char b[16];
            std::snprintf(b, sizeof b, "%08u", r * 2 + 1 + uint32_t(round) * 100000);
            ASSERT_TRUE(writer->insert(0, reinterpret_cast<const uint8_t*>(b), 10000 + r));
            want[b] = 10000 + r;
            std::snprintf(b, sizeof b, "%08u", r * 2);
            if (want.erase(b)) {
                EXPECT_TRUE(writer->erase(0, reinterpret_cast<const uint8_t*>(b), r));
            }
        }
        writer->end_write();
        EXPECT_EQ(walk(), want);
        char b[16];
        std::snprintf(b, sizeof b, "%08u", 3u + uint32_t(round) * 100000);
        xb::CdxEntry e;
        ASSERT_TRUE(reader->seek(0, reinterpret_cast<const uint8_t*>(b), 8, false, e));
        EXPECT_EQ(e.rec, 10001u);
    }
}


// Small changes of another descriptor (one key each, splitting leaves and the root as the tag
// grows from one key) are caught up by a reader that keeps its pages: by the pages the header
// lists when the reader looks after every change or every few, by checking every page when it
// looks after more changes than the list holds.  Between changes the header carries its record
// with no mark; during one, the mark and an odd counter.
TEST(CdxFile, ReadersCatchUpWithSmallChangesByTheListedPages) {
    auto key = key8;
    for (int every : {1, 7, 400}) {
        SCOPED_TRACE("reader looks after every " + std::to_string(every) + " changes");
        std::string dir = xbtest::scratch_dir();
        std::string path = dir + "/j.cdx";
        std::map<std::string, uint32_t> want;
        {
            auto f = xb::CdxFile::create(path, false);
            want[key(500000)] = 1;
            add_tag8(*f, "K", want);
        }
        auto reader = xb::CdxFile::open(path, true, false);
        auto writer = xb::CdxFile::open(path, true, false);
        auto walk = [&] { return entries_of(*reader); };
        ASSERT_EQ(walk(), want);
        for (uint32_t i = 1; i <= 1200; ++i) {
            uint32_t v = i * 7919 % 1000000;
            std::string k = key(v);
            ASSERT_TRUE(writer->begin_write());
            if (i == 1) {
                std::string h = xbtest::read_file(path).substr(0, 40);
                EXPECT_EQ(h.substr(20, 4), "XBJ1");
                EXPECT_EQ(h[24], 1) << "no mark during the change";
                EXPECT_EQ(h[8] & 1, 1) << "an even counter during the change";
            }
            if (want.count(k)) {
                EXPECT_TRUE(writer->erase(0, reinterpret_cast<const uint8_t*>(k.data()), want[k]));
                want.erase(k);
            } else {
                ASSERT_TRUE(writer->insert(0, reinterpret_cast<const uint8_t*>(k.data()), i + 1));
                want[k] = i + 1;
            }
            writer->end_write();
            if (i % uint32_t(every) == 0) {
                ASSERT_EQ(walk(), want) << "after change " << i;
                xb::CdxEntry e;
                ASSERT_TRUE(reader->seek(0, reinterpret_cast<const uint8_t*>(k.data()), 8, false, e));
                if (want.count(k)) {
                    EXPECT_EQ(e.rec, want[k]);
                }
            }
        }
        std::string h = xbtest::read_file(path).substr(0, 40);
        EXPECT_EQ(h.substr(20, 4), "XBJ1");
        EXPECT_EQ(h[24], 0) << "the mark stayed after the change";
        EXPECT_EQ(h.substr(8, 4), h.substr(32, 4)) << "the record does not end at the counter";
        EXPECT_EQ(walk(), want);
    }
}

// A reader that looks after every change checks only the pages of the changes it has not seen,
// not every page the header's record lists since it began: a walk over the whole tag after one
// small change reads a few pages again, however many changes the record holds.
TEST(CdxFile, AReaderChecksOnlyThePagesOfChangesItHasNotSeen) {
    auto key = key8;
    std::string dir = xbtest::scratch_dir();
    std::string path = dir + "/r.cdx";
    std::map<std::string, uint32_t> want;
    {
        auto f = xb::CdxFile::create(path, false);
        for (uint32_t i = 0; i < 20000; ++i) want[key(i * 50)] = i + 1;
        add_tag8(*f, "K", want);
    }
    auto reader = xb::CdxFile::open(path, true, false);
    auto writer = xb::CdxFile::open(path, true, false);
    ASSERT_EQ(entries_of(*reader), want);
    // change i: one key inserted, odd (between the keys built)
    auto change = [&](uint32_t i) {
        std::string k = key(i * 12347 % 1000000 | 1);
        if (!writer->begin_write()) return false;
        bool ok = writer->insert(0, reinterpret_cast<const uint8_t*>(k.data()), 20000 + i);
        writer->end_write();
        want[k] = 20000 + i;
        return ok;
    };
    uint64_t most = 0;
    for (uint32_t i = 1; i <= 80; ++i) {
        ASSERT_TRUE(change(i));
        uint64_t before = reader->pages_read();
        ASSERT_EQ(entries_of(*reader), want) << "after change " << i;
        most = std::max(most, reader->pages_read() - before);
    }
    EXPECT_LE(most, 6u) << "pages read again by a walk after one change";
    // A reader that has not looked for many changes still sees them all.
    auto late = xb::CdxFile::open(path, true, false);
    ASSERT_EQ(entries_of(*late), want);
    for (uint32_t i = 81; i <= 100; ++i) ASSERT_TRUE(change(i));
    EXPECT_EQ(entries_of(*late), want);
    // A record as a runtime without the change marks wrote it (each page listed once, no mark)
    // is taken as the list of every page since its start; the next writer starts a record anew.
    for (uint32_t i = 101; i <= 103; ++i) {
        ASSERT_TRUE(change(i));
        if (i == 102) {
            std::string h = xbtest::read_file(path).substr(0, 500);
            size_t n = uint8_t(h[36]) | uint8_t(h[37]) << 8;
            ASSERT_GT(n, 0u);
            for (size_t e = 0; e < n; ++e) h[40 + 4 * e] = char(h[40 + 4 * e] & ~1);
            FILE* out = std::fopen(path.c_str(), "r+b");
            ASSERT_NE(out, nullptr);
            std::fseek(out, 40, SEEK_SET);
            std::fwrite(h.data() + 40, 1, 4 * n, out);
            std::fclose(out);
        }
        EXPECT_EQ(entries_of(*reader), want) << "after change " << i;
    }
}

// A writer that catches up with another's changes checks the pages it takes against every tree
// as the file holds it now: a tag whose root the other writer split (a root this writer has not
// read again yet) is changed, not taken for damage.
TEST(CdxFile, WritersTakeTheRootsAnotherWriterSplit) {
    std::string dir = xbtest::scratch_dir();
    std::string path = dir + "/w.cdx";
    auto key = key8;
    {
        auto f = xb::CdxFile::create(path, false);
        for (const char* name : {"K", "L"}) add_tag8(*f, name, {{key(1), 1}});
    }
    auto a = xb::CdxFile::open(path, true, false);
    auto b = xb::CdxFile::open(path, true, false);
    xb::CdxEntry e;
    ASSERT_TRUE(a->first(1, e));  // a has read both roots
    ASSERT_TRUE(a->first(0, e));
    std::set<std::string> want{key(1)};
    // b splits tag L's root (a leaf becomes an interior node over new leaves)
    ASSERT_TRUE(b->begin_write());
    for (uint32_t v = 1000; v < 1400; ++v) {
        ASSERT_TRUE(b->insert(1, reinterpret_cast<const uint8_t*>(key(v).data()), v));
        want.insert(key(v));
    }
    b->end_write();
    // a changes tag K, then L in the same change
    ASSERT_TRUE(a->begin_write());
    EXPECT_NO_THROW(a->insert(0, reinterpret_cast<const uint8_t*>(key(8000).data()), 8000));
    EXPECT_NO_THROW(a->insert(1, reinterpret_cast<const uint8_t*>(key(8001).data()), 8001));
    a->end_write();
    want.insert(key(8001));
    std::set<std::string> got;
    for (bool ok = b->first(1, e); ok; ok = b->next(1, e)) got.insert(e.key);
    EXPECT_EQ(got, want);
}

// Seeks remembered between look-ups (the same text again, a text near the last one) answer what
// the tag holds now: every seek, and the step after it, checked against a model while entries
// come and go near the texts sought, by this descriptor (exclusive and shared use) and by
// another one.  Keys of 8 bytes and of 40 (too long for the memo of seeks).
TEST(CdxFile, RepeatedAndNearbySeeksFollowEveryChange) {
    std::string dir = xbtest::scratch_dir();
    std::mt19937 rng(5);
    for (int klen : {8, 40}) {
        for (int mode : {0, 1, 2}) {  // 0 exclusive, 1 shared, 2 shared and changed by another descriptor
            SCOPED_TRACE("klen " + std::to_string(klen) + ", mode " + std::to_string(mode));
            std::string path = dir + "/m" + std::to_string(klen) + "_" + std::to_string(mode) + ".cdx";
            auto key = [&](int v) {
                char b[16];
                std::snprintf(b, sizeof b, "%04d", v);
                std::string k = b;
                k.resize(size_t(klen), ' ');
                return k;
            };
            std::set<std::pair<std::string, uint32_t>> model;
            uint32_t next_rec = 1;
            {
                auto f = xb::CdxFile::create(path, false);
                xb::CdxKeys keys;
                keys.key_len = klen;
                for (int v = 0; v < 4000; v += 2) {
                    std::string k = key(v);
                    keys.keys.insert(keys.keys.end(), k.begin(), k.end());
                    keys.recs.push_back(next_rec);
                    model.emplace(k, next_rec++);
                }
                f->add_tag({"K", "K", "", klen, false, false, 0}, true, keys);
            }
            auto reader = xb::CdxFile::open(path, mode > 0, false);
            std::unique_ptr<xb::CdxFile> other = mode == 2 ? xb::CdxFile::open(path, true, false) : nullptr;
            xb::CdxFile& writer = other ? *other : *reader;
            // the texts sought: whole keys and prefixes around 1000..1060, where the changes go
            std::vector<std::string> texts;
            for (int v = 1000; v <= 1060; v += 3) texts.push_back(key(v));
            for (int v = 100; v <= 106; ++v) texts.push_back(std::to_string(v));
            auto expect = [&](const std::string& s, bool after) {
                size_t m = std::min(s.size(), size_t(klen));
                for (auto it = model.begin(); it != model.end(); ++it) {
                    int c = std::memcmp(it->first.data(), s.data(), m);
                    if (after ? c > 0 : c >= 0) return it;
                }
                return model.end();
            };
            int changes = 0;
            for (int round = 0; round < 3000; ++round) {
                if (rng() % 4 == 0) {
                    ASSERT_TRUE(writer.begin_write());
                    int v = 990 + int(rng() % 80);
                    std::string k = key(v);
                    auto it = model.lower_bound({k, 0});
                    if (it != model.end() && it->first == k && rng() % 2) {
                        ASSERT_TRUE(writer.erase(0, reinterpret_cast<const uint8_t*>(k.data()), it->second));
                        model.erase(it);
                    } else {
                        // now and then a record lower than the key's others
                        uint32_t r = rng() % 5 == 0 ? next_rec % 7 + 1 : 100000 + next_rec;
                        ++next_rec;
                        if (model.count({k, r})) r = 200000 + next_rec;
                        ASSERT_TRUE(writer.insert(0, reinterpret_cast<const uint8_t*>(k.data()), r));
                        model.emplace(k, r);
                    }
                    writer.end_write();
                    ++changes;
                    continue;
                }
                const std::string& s = texts[rng() % texts.size()];
                bool after = rng() % 3 == 0;
                SCOPED_TRACE("round " + std::to_string(round) + ", seek \"" + s + "\"" + (after ? " after" : ""));
                auto want = expect(s, after);
                xb::CdxEntry e;
                bool ok = reader->seek(0, reinterpret_cast<const uint8_t*>(s.data()), s.size(), after, e);
                ASSERT_EQ(ok, want != model.end());
                if (!ok) continue;
                ASSERT_EQ(e.key, want->first);
                ASSERT_EQ(e.rec, want->second);
                // the place found serves the step after it
                ++want;
                ok = reader->next(0, e);
                ASSERT_EQ(ok, want != model.end());
                if (ok) {
                    EXPECT_EQ(e.key, want->first);
                    EXPECT_EQ(e.rec, want->second);
                }
            }
            EXPECT_GT(changes, 500);
        }
    }
}

// A seek near the last one after the leaf the last one ended in was emptied (its page freed):
// the entry after the emptied range, in exclusive and in shared use.
TEST(CdxFile, ASeekNearTheLastOneAfterItsLeafWentFindsTheEntryAfter) {
    std::string dir = xbtest::scratch_dir();
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        std::string path = dir + (shared ? "/s.cdx" : "/x.cdx");
        auto key = [](int v) {
            char b[16];
            std::snprintf(b, sizeof b, "%08d", v);
            return std::string(b);
        };
        {
            auto f = xb::CdxFile::create(path, false);
            std::map<std::string, uint32_t> entries;
            for (int v = 0; v < 2000; ++v) entries[key(v)] = uint32_t(v + 1);
            add_tag8(*f, "K", entries);
        }
        auto f = xb::CdxFile::open(path, shared, false);
        auto seek = [&](const std::string& k, xb::CdxEntry& e) {
            return f->seek(0, reinterpret_cast<const uint8_t*>(k.data()), k.size(), false, e);
        };
        xb::CdxEntry e;
        ASSERT_TRUE(seek(key(1000), e));
        ASSERT_EQ(e.rec, 1001u);
        // the entries of the leaf that holds key 1000
        std::vector<std::pair<std::string, uint32_t>> leaf;
        xb::CdxEntry w;
        for (bool ok = f->first(0, w); ok; ok = f->next(0, w))
            if (w.page == e.page) leaf.emplace_back(w.key, w.rec);
        ASSERT_GT(leaf.size(), 3u);
        ASSERT_NE(leaf.front().second, 1001u);
        ASSERT_TRUE(seek(key(1000), e));  // the last seek ends in that leaf
        ASSERT_TRUE(f->begin_write());
        for (auto& [k, r] : leaf) ASSERT_TRUE(f->erase(0, reinterpret_cast<const uint8_t*>(k.data()), r));
        f->end_write();
        uint32_t after = leaf.back().second + 1;  // the record of the key after the leaf's last
        for (int v : {1001, 1000}) {
            ASSERT_TRUE(seek(key(v), e));
            EXPECT_EQ(e.rec, after);
            EXPECT_EQ(e.key, key(int(after) - 1));
        }
    }
}

}  // namespace
