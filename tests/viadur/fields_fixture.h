// The company of the resolver tests with form-field rows whose values a test sets: a row made by
// `valued(id)` evaluates T_VAL(id), which gives what `set(id, value)` put there (the empty text,
// as for an unlinked id, when nothing was set) and counts the reads, so that a test can tell
// which ids a field function resolved and in what order.  KEDUFORM and KEDUBXML hold a row for
// every block the field functions look at; `in_block(b)` stands both on it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "resolver_fixture.h"

namespace resolver_test {

inline std::map<std::string, xb::Value> g_values;
inline std::vector<std::string> g_reads;
inline std::vector<std::string> g_message_texts;

inline xb::Value T_VAL(xb::Args& a) {
    std::string id = a[0].as_text();
    g_reads.push_back(id);
    auto it = g_values.find(id);
    return it == g_values.end() ? xb::Value("") : it->second;
}

inline xb::Value RECORDING_KOM3(xb::Args& a) {
    ++g_messages;
    g_message_texts.push_back(a[0].as_text());
    return {};
}

class FieldsTest : public ResolverTest {
  protected:
    // The rows of a test group (valued ids and others).
    virtual void field_rows() {}

    FieldRow& valued(const std::string& id) {
        return field(id.c_str()).proc(("T_VAL('" + id + "')").c_str());
    }
    void set(const std::string& id, xb::Value v) { g_values[id] = std::move(v); }
    void set(const std::string& id, double v) { g_values[id] = xb::Value(v, 2); }
    // How often an id was resolved since the last call of reads_reset().
    int reads(const std::string& id) const {
        return int(std::count(g_reads.begin(), g_reads.end(), id));
    }
    void reads_reset() { g_reads.clear(); }

    void rows() override {
        field_rows();
        std::vector<Row> forms, bxml;
        int n = 10;
        for (const char* b : kBlocks) {
            forms.push_back({{"zn_form", xb::Value(form_of(b))},
                             {"kolej_blok", xb::Value(++n)},
                             {"zn_blok", xb::Value(b)}});
            bxml.push_back({{"zn_blok", xb::Value(b)}});
        }
        // A block symbol stored in lower case between blanks.
        bxml.push_back({{"zn_blok", xb::Value(" ddorca2")}});
        forms.push_back({{"zn_form", xb::Value("RCA ")},
                         {"kolej_blok", xb::Value(99)},
                         {"zn_blok", xb::Value(" DDORZA3")}});
        ctx().append("KEDUFORM", forms);
        ctx().append("KEDUBXML", bxml);
    }

    void SetUp() override {
        g_values.clear();
        g_reads.clear();
        g_message_texts.clear();
        fns_.replace("T_VAL", T_VAL);
        ResolverTest::SetUp();
        fns_.replace("KOM3", RECORDING_KOM3);
    }

    // Stands keduform and kedubxml on the rows of a block (as stored, trailing blanks aside).
    void in_block(const std::string& block) {
        stand_on("keduform", "zn_blok", block);
        stand_on("kedubxml", "zn_blok", block);
    }

    static constexpr const char* kBlocks[] = {"DDORCA",  "DDORCA2", "DDORCA3", "DDORCA4", "DDORCA5",
                                              "DDORZA",  "DDORZA2", "DDORZA3", "DDORZA4", "DDORPA",
                                              "DDORPA2", "DDORSA",  "DDORNA2", "WUBD",    "TYUBZ",
                                              "TYUB",    "DOZWUA",  "DOCRA"};

    static const char* form_of(const std::string& b) {
        if (b.rfind("DDORCA", 0) == 0) return "RCA ";
        if (b.rfind("DDORZA", 0) == 0) return "RZA ";
        if (b.rfind("DDORPA", 0) == 0) return "RPA ";
        if (b.rfind("DDORSA", 0) == 0) return "RSA ";
        if (b.rfind("DDORNA", 0) == 0) return "RNA ";
        if (b == "WUBD" || b == "DOZWUA") return "ZWUA";
        if (b == "TYUBZ") return "ZZA ";
        if (b == "DOCRA") return "ZCNA";
        return "ZUA ";
    }
};

}  // namespace resolver_test
