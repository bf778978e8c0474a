// IE_EXPORT: the builder's tree written as a KEDU document through a template of the
// installation.
//
// The writers pass the template "XML\" + form symbol + ".XML"; a relative name is found in the
// installation folder (_path_inst).  A template is an XML file (UTF-8) that maps the tree onto
// the insurer's elements:
//
//   element    attribute     meaning
//   szablon                  the root
//              formularz     the form the template is for (information only)
//   kedu                     the file's root element (at most one; every attribute optional)
//              element       name of the root element                      (default KEDU)
//              przestrzen    namespace of the document        (default
//              http://www.zus.pl/2024/KEDU_5_6) wersja_atr    attribute that takes IE_EXPORT's 4th
//              argument (default wersja_schematu) naglowek      the header element, first in the
//              root        (default naglowek.KEDU) producent, symbol, wersja
//                            the program header: program/producent, program/symbol and
//                            program/wersja, the header's first child   (default Korvina, VIADUR,
//                            1)
//   naglowek                 fields of the header: elements of the tree's root ("DATAKEDU")
//   dokument                 one form: a node of the tree's root becomes a document element
//              wezel         the form node's name (trimmed, exact: "RCA")
//              element       the document element ("ZUSRCA")
//              numer         attribute numbering the documents of the file 1, 2, ...
//              ("id_dokumentu")
//   blok                     (in dokument) a block node of the form node
//              wezel         the block node's name (trimmed, exact: "DDORCA")
//              element       its element, a path below the document element ("III")
//              numer         attribute numbering the block's elements 1, 2, ... within the
//                            document; a numbered block gives one element per node, any other
//                            block shares its element with the blocks of the same element
//   pole                     (in naglowek, dokument or blok) a field
//              id            the element name in the tree (the field id: "830003")
//              element       a path below the block element ("B/p4"); missing or empty: the
//                            field is not written
//              typ           tekst, kwota, liczba, data, miesiac, rok or logiczny (missing: by
//                            the value)
//              dlugosc       a written text is cut to this many characters
//
// What the tree holds is found by name: every element in a block node's subtree (a field that
// is a node of its own included) is one field of the block.  The order of the written elements
// is the template's: for every element the template names, its rank among its siblings is the
// order in which the template first names it; elements of one name keep the tree's order.
//
// Values (texts go from the data's coding to UTF-8, control characters become blanks, blanks
// around are dropped; an empty value writes no element):
//   kwota     a number with two decimals ("1234.50"); a text that is a number alike
//   liczba    a whole number; rok: four digits
//   data      YYYY-MM-DD; a text YYYYMMDD or DD.MM.YYYY alike
//   miesiac   YYYY-MM, of a date, of a month value of the suite or of a text YYYYMM
//   logiczny  true or false: a logical; T, TRUE, TAK, Y, 1 / F, FALSE, NIE, N, 0 in a text
//   tekst     the text; a number as it shows, a date as YYYY-MM-DD, a logical as true/false
//   (none)    by the value: a text as tekst, a number with the decimals it shows, a date as
//             data, a logical as logiczny
//
// Decisions: texts are escaped by the XML writer, so "&", "<" and ">" in the data never break
// the document; problems (no template, a form, block or field the template does not describe,
// items hung outside the document) are gathered and told in one message window, which names the
// file and the template as they are on disk; the file is written beside its target (an owned
// temporary file: a killed process's is removed by the next run) and renamed over it when
// complete and synced, so a failed export leaves no half-written file.  Before it replaces its
// target the file is checked against the insurer's schema in the installation's XML folder
// (xml_schema.cpp): a file the schema rejects is not written (the old one stays), and neither
// is a tree without a form, which makes no declaration; what was found is left for the caller
// in ie_last_check(), which tells the clerk in its run report (a message window would stop a
// run of many forms), with the document each fault lies in, so that the caller can leave out
// the documents at fault (ie_export_staged's leave_out) and export again.  ie_export_staged
// hands the checked file back unrenamed: a run of many forms replaces its files together.
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "months.h"
#include "xb/codepage.h"
#include "xb/durable.h"
#include "xb/error.h"
#include "xb/files.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/workarea.h"
#include "xml_builder.h"
#include "xml_schema.h"
#include "xzovant.h"

namespace suite {

namespace {

// ---- the template -------------------------------------------------------------------------------

enum class Kind { Auto, Text, Amount, Integer, Date, Month, Year, Logical };

// A step of an output path: the element's name (one string per name in the template, so that
// names compare by address) and its rank among its siblings.
struct Seg {
    const std::string* name = nullptr;
    int rank = 0;
};

struct FieldMap {
    std::string path;  // "" : not written
    Kind kind = Kind::Auto;
    size_t max_chars = 0;
    // Worked out once the template is read: the path below the element the field is written
    // into (the header, the block's first element or, for a field of the form node, the first
    // element of its own path, which is then first and first_rank).
    std::vector<Seg> below;
    Seg first;
};

struct BlockMap {
    std::string node;
    std::string element;
    std::string number_attr;
    std::unordered_map<std::string, FieldMap> fields;
    size_t id = 0;  // the block's number in the template (for the export's look-ups)
    Seg first;      // the first element of `element`
};

// Ranks of the element names under each path (the path's segments joined by "/").
using Ranks = std::unordered_map<std::string, std::unordered_map<std::string, int>>;

void add_ranks(Ranks& r, const std::string& path) {
    std::string parent;
    size_t p = 0;
    while (p <= path.size()) {
        size_t q = path.find('/', p);
        std::string seg = path.substr(p, q == std::string::npos ? std::string::npos : q - p);
        auto& m = r[parent];
        if (!m.count(seg)) m.emplace(seg, int(m.size()));
        parent = parent.empty() ? seg : parent + "/" + seg;
        if (q == std::string::npos) break;
        p = q + 1;
    }
}

int rank_of(const Ranks& r, const std::string& parent, const std::string& name) {
    auto it = r.find(parent);
    if (it == r.end()) return 1 << 30;
    auto jt = it->second.find(name);
    return jt == it->second.end() ? 1 << 30 : jt->second;
}

// The element names of a template, one string each.
class Names {
  public:
    const std::string* operator()(const std::string& name) {
        auto it = index_.find(name);
        if (it != index_.end()) return it->second;
        store_.push_back(std::make_unique<std::string>(name));
        index_.emplace(name, store_.back().get());
        return store_.back().get();
    }

  private:
    std::vector<std::unique_ptr<std::string>> store_;
    std::unordered_map<std::string, const std::string*> index_;
};

struct DocMap {
    std::string node;
    std::string element;
    std::string number_attr;
    std::vector<BlockMap> blocks;
    std::unordered_map<std::string, size_t> by_node;
    BlockMap own;  // fields of the form node itself, paths below the document element
    Ranks ranks;
};

struct Template {
    std::string root = "KEDU";
    std::string ns = "http://www.zus.pl/2024/KEDU_5_6";
    std::string version_attr = "wersja_schematu";
    std::string header = "naglowek.KEDU";
    std::string producer = "Korvina", symbol = "VIADUR", version = "1";
    BlockMap header_fields;
    Ranks header_ranks;
    std::vector<DocMap> docs;
    std::unordered_map<std::string, size_t> by_node;
    Names names;
    size_t blocks = 0;  // the number of BlockMaps (the header's, each document's own and blocks)
    Seg program, producer_name, symbol_name, version_name;  // the program header's elements
};

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

std::optional<std::string> attr(xmlNodePtr n, const char* name) {
    xmlChar* v = xmlGetProp(n, BAD_CAST name);
    if (!v) return std::nullopt;
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return trim(s);
}

std::string node_name(xmlNodePtr n) {
    return reinterpret_cast<const char*>(n->name);
}

bool name_char(char c, bool first) {
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') return true;
    return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-');
}

// A path of element names: segments separated by "/", each a plain XML name.
bool valid_path(const std::string& p) {
    if (p.empty()) return false;
    bool first = true;
    for (char c : p) {
        if (c == '/') {
            if (first) return false;
            first = true;
            continue;
        }
        if (!name_char(c, first)) return false;
        first = false;
    }
    return !first;
}

struct TemplateError {
    std::string text;
};

Kind kind_of(const std::string& typ) {
    static const std::map<std::string, Kind> kinds = {
        {"tekst", Kind::Text},      {"kwota", Kind::Amount},  {"liczba", Kind::Integer},
        {"data", Kind::Date},       {"miesiac", Kind::Month}, {"rok", Kind::Year},
        {"logiczny", Kind::Logical}};
    auto it = kinds.find(typ);
    if (it == kinds.end()) throw TemplateError{"nieznany typ pola \"" + typ + "\""};
    return it->second;
}

// One <pole> of a header, document or block.
void read_field(xmlNodePtr n, BlockMap& b, const std::string& where) {
    auto id = attr(n, "id");
    if (!id || id->empty()) throw TemplateError{"pole bez id w " + where};
    FieldMap f;
    f.path = attr(n, "element").value_or("");
    if (!f.path.empty() && !valid_path(f.path))
        throw TemplateError{"pole " + *id + ": niepoprawna s`ciex`ka \"" + f.path + "\""};
    if (auto t = attr(n, "typ"); t && !t->empty()) f.kind = kind_of(*t);
    if (auto d = attr(n, "dlugosc"); d && !d->empty()) {
        char* end = nullptr;
        long v = std::strtol(d->c_str(), &end, 10);
        if (*end || v <= 0) throw TemplateError{"pole " + *id + ": dlugosc \"" + *d + "\""};
        f.max_chars = size_t(v);
    }
    if (!b.fields.emplace(*id, f).second)
        throw TemplateError{"pole " + *id + " powto`rzone w " + where};
}

bool is_element(xmlNodePtr n) {
    return n->type == XML_ELEMENT_NODE;
}

DocMap read_document(xmlNodePtr n) {
    DocMap d;
    d.node = attr(n, "wezel").value_or("");
    d.element = attr(n, "element").value_or("");
    d.number_attr = attr(n, "numer").value_or("");
    if (d.node.empty() || !valid_path(d.element) || d.element.find('/') != std::string::npos)
        throw TemplateError{"dokument bez atrybutu wezel lub element"};
    std::string where = "dokumencie " + d.node;
    for (xmlNodePtr c = n->children; c; c = c->next) {
        if (!is_element(c)) continue;
        if (node_name(c) == "pole") {
            read_field(c, d.own, where);
            if (auto p = attr(c, "element"); p && !p->empty()) add_ranks(d.ranks, *p);
            continue;
        }
        if (node_name(c) != "blok")
            throw TemplateError{"element <" + node_name(c) + "> w " + where};
        BlockMap b;
        b.node = attr(c, "wezel").value_or("");
        b.element = attr(c, "element").value_or("");
        b.number_attr = attr(c, "numer").value_or("");
        if (b.node.empty() || !valid_path(b.element))
            throw TemplateError{"blok bez atrybutu wezel lub element w " + where};
        add_ranks(d.ranks, b.element);
        for (xmlNodePtr f = c->children; f; f = f->next) {
            if (!is_element(f)) continue;
            if (node_name(f) != "pole")
                throw TemplateError{"element <" + node_name(f) + "> w bloku " + b.node};
            read_field(f, b, "bloku " + b.node);
            if (auto p = attr(f, "element"); p && !p->empty())
                add_ranks(d.ranks, b.element + "/" + *p);
        }
        if (!d.by_node.emplace(b.node, d.blocks.size()).second)
            throw TemplateError{"blok " + b.node + " powto`rzony w " + where};
        d.blocks.push_back(std::move(b));
    }
    return d;
}

std::pair<std::string, std::string> split_first(const std::string& path) {
    size_t q = path.find('/');
    if (q == std::string::npos) return {path, ""};
    return {path.substr(0, q), path.substr(q + 1)};
}

// The steps of a path below the element at base (base: that element's path in the ranks).
std::vector<Seg> steps(Names& names, const Ranks& r, std::string base, const std::string& path) {
    std::vector<Seg> out;
    size_t p = 0;
    while (!path.empty()) {
        size_t q = path.find('/', p);
        std::string seg = path.substr(p, q == std::string::npos ? std::string::npos : q - p);
        out.push_back({names(seg), rank_of(r, base, seg)});
        base = base.empty() ? seg : base + "/" + seg;
        if (q == std::string::npos) break;
        p = q + 1;
    }
    return out;
}

// Works out, once per template, where every field is written and the ranks on its way.
void resolve(Template& t) {
    size_t id = 0;
    t.header_fields.id = id++;
    for (auto& [key, f] : t.header_fields.fields)
        if (!f.path.empty()) f.below = steps(t.names, t.header_ranks, "", f.path);
    t.program = {t.names("program"), rank_of(t.header_ranks, "", "program")};
    t.producer_name = {t.names("producent"), rank_of(t.header_ranks, "program", "producent")};
    t.symbol_name = {t.names("symbol"), rank_of(t.header_ranks, "program", "symbol")};
    t.version_name = {t.names("wersja"), rank_of(t.header_ranks, "program", "wersja")};
    for (DocMap& d : t.docs) {
        d.own.id = id++;
        for (auto& [key, f] : d.own.fields) {
            if (f.path.empty()) continue;
            auto [first, rest] = split_first(f.path);
            f.first = {t.names(first), rank_of(d.ranks, "", first)};
            f.below = steps(t.names, d.ranks, first, rest);
        }
        for (BlockMap& b : d.blocks) {
            b.id = id++;
            auto [first, prefix] = split_first(b.element);
            b.first = {t.names(first), rank_of(d.ranks, "", first)};
            for (auto& [key, f] : b.fields)
                if (!f.path.empty())
                    f.below = steps(t.names, d.ranks, first,
                                    prefix.empty() ? f.path : prefix + "/" + f.path);
        }
    }
    t.blocks = id;
}

// Reads and checks a template; raises TemplateError.
Template read_template(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    if (!in) throw TemplateError{"brak pliku"};
    std::stringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(bytes.data(), int(bytes.size()), nullptr, "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!doc) {
        const xmlError* e = xmlGetLastError();
        std::string m = e && e->message ? trim(e->message) : "niepoprawny XML";
        throw TemplateError{"wiersz " + std::to_string(e ? e->line : 0) + ": " + m};
    }
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    if (!root || node_name(root) != "szablon") throw TemplateError{"brak elementu <szablon>"};
    Template t;
    bool have_kedu = false;
    add_ranks(t.header_ranks, "program");
    for (xmlNodePtr n = root->children; n; n = n->next) {
        if (!is_element(n)) continue;
        std::string name = node_name(n);
        if (name == "kedu") {
            if (have_kedu) throw TemplateError{"drugi element <kedu>"};
            have_kedu = true;
            t.root = attr(n, "element").value_or(t.root);
            t.ns = attr(n, "przestrzen").value_or(t.ns);
            t.version_attr = attr(n, "wersja_atr").value_or(t.version_attr);
            t.header = attr(n, "naglowek").value_or(t.header);
            t.producer = attr(n, "producent").value_or(t.producer);
            t.symbol = attr(n, "symbol").value_or(t.symbol);
            t.version = attr(n, "wersja").value_or(t.version);
            for (const std::string* e : {&t.root, &t.header, &t.version_attr})
                if (!valid_path(*e) || e->find('/') != std::string::npos)
                    throw TemplateError{"niepoprawna nazwa \"" + *e + "\" w <kedu>"};
        } else if (name == "naglowek") {
            for (xmlNodePtr f = n->children; f; f = f->next) {
                if (!is_element(f)) continue;
                if (node_name(f) != "pole")
                    throw TemplateError{"element <" + node_name(f) + "> w <naglowek>"};
                read_field(f, t.header_fields, "<naglowek>");
                if (auto p = attr(f, "element"); p && !p->empty()) add_ranks(t.header_ranks, *p);
            }
        } else if (name == "dokument") {
            DocMap d = read_document(n);
            if (!t.by_node.emplace(d.node, t.docs.size()).second)
                throw TemplateError{"dokument " + d.node + " powto`rzony"};
            t.docs.push_back(std::move(d));
        } else {
            throw TemplateError{"nieznany element <" + name + ">"};
        }
    }
    resolve(t);
    return t;
}

// ---- values
// ---------------------------------------------------------------------------------------

std::string iso_date(int32_t jd, int parts) {
    int y, m, d;
    xb::jd_to_ymd(jd, y, m, d);
    char buf[16];
    if (parts == 3)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    else if (parts == 2)
        std::snprintf(buf, sizeof buf, "%04d-%02d", y, m);
    else
        std::snprintf(buf, sizeof buf, "%04d", y);
    return buf;
}

std::string fixed(double v, int dec) {
    double r = xb::round_dec(v, dec);
    if (r == 0) r = 0;  // no "-0.00"
    char buf[64];
    // Decisions: std::to_chars writes what "%.*f" writes (the exact value rounded the same way),
    // without printf's parsing of the format; what it cannot write goes through printf.
    if (std::isfinite(r) && dec >= 0) {
        const auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, dec);
        if (res.ec == std::errc()) return std::string(buf, res.ptr);
    }
    std::snprintf(buf, sizeof buf, "%.*f", dec, r);
    return buf;
}

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A text that is a number: an optional sign, digits, at most one decimal point or comma.
bool parse_number(const std::string& t, double& out) {
    std::string s;
    bool digit = false, point = false;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if ((c == '-' || c == '+') && i == 0) {
            s += c;
        } else if (c >= '0' && c <= '9') {
            s += c;
            digit = true;
        } else if ((c == '.' || c == ',') && !point) {
            s += '.';
            point = true;
        } else {
            return false;
        }
    }
    if (!digit) return false;
    out = std::strtod(s.c_str(), nullptr);
    return true;
}

std::string utf8_clean(const std::string& bytes) {
    std::string u = xb::cp::convert(bytes, coding(data_coding_number()), xb::cp::CodePage::UTF8);
    for (char& c : u)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return trim(u);
}

std::string cut_chars(const std::string& u, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < u.size(); ++i)
        if ((static_cast<unsigned char>(u[i]) & 0xC0) != 0x80 && count++ == n)
            return trim(u.substr(0, i));
    return u;
}

std::optional<std::string> text_as(const std::string& t, Kind k) {
    if (t.empty()) return std::nullopt;
    double v;
    switch (k) {
        case Kind::Amount:
            if (parse_number(t, v)) return fixed(v, 2);
            break;
        case Kind::Integer:
            if (parse_number(t, v)) return fixed(v, 0);
            break;
        case Kind::Date:
            if (t.size() == 8 && all_digits(t))
                return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2);
            if (t.size() == 10 && t[2] == '.' && t[5] == '.')
                return t.substr(6, 4) + "-" + t.substr(3, 2) + "-" + t.substr(0, 2);
            break;
        case Kind::Month:
            if (t.size() == 6 && all_digits(t)) return t.substr(0, 4) + "-" + t.substr(4, 2);
            if (t.size() == 7 && (t[2] == '.' || t[2] == '/') && all_digits(t.substr(3)))
                return t.substr(3, 4) + "-" + t.substr(0, 2);
            break;
        case Kind::Logical: {
            std::string u;
            for (char c : t) u += char(std::toupper(static_cast<unsigned char>(c)));
            if (u == "T" || u == "TRUE" || u == "TAK" || u == "Y" || u == "1") return "true";
            if (u == "F" || u == "FALSE" || u == "NIE" || u == "N" || u == "0") return "false";
            break;
        }
        default:
            break;
    }
    return t;
}

// The text an element of a kind gets for a value; nothing for an empty value.
std::optional<std::string> xml_value(const xb::Value& v, const FieldMap& f) {
    std::optional<std::string> out;
    switch (v.type()) {
        case xb::Type::Text:
            out = text_as(utf8_clean(v.text()), f.kind);
            break;
        case xb::Type::Number: {
            double n = v.num();
            int mv = 0;
            switch (f.kind) {
                case Kind::Amount:
                    out = fixed(n, 2);
                    break;
                case Kind::Integer:
                case Kind::Date:
                    out = fixed(n, 0);
                    break;
                case Kind::Year: {
                    std::string s = fixed(n, 0);
                    out = s.size() < 4 && s[0] != '-' ? std::string(4 - s.size(), '0') + s : s;
                    break;
                }
                case Kind::Month:
                    if (month_value_from(n, mv)) {
                        out = iso_date(month_first_day(mv), 2);
                    } else {
                        out = fixed(n, 0);
                    }
                    break;
                case Kind::Logical:
                    out = n != 0 ? "true" : "false";
                    break;
                default:
                    out = fixed(n, std::max(0, int(v.number_info().dec)));
                    break;
            }
            break;
        }
        case xb::Type::Date:
            if (v.jd() == 0) return std::nullopt;
            out = iso_date(v.jd(), f.kind == Kind::Month ? 2 : f.kind == Kind::Year ? 1 : 3);
            break;
        case xb::Type::Logical:
            out = v.logical() ? "true" : "false";
            break;
        default:
            return std::nullopt;
    }
    if (out && f.max_chars) out = cut_chars(*out, f.max_chars);
    if (out && out->empty()) return std::nullopt;
    return out;
}

// ---- the document
// ---------------------------------------------------------------------------------

// An element to write: built for the header and for each element below a document element,
// ordered by the ranks, then written.
struct Out {
    const std::string* name = nullptr;
    int rank = 0;
    bool leaf = false;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<Out> kids;
};

// Puts a text at a path below an element; false when the place is taken.
bool insert(Out& at, const std::vector<Seg>& path, std::string&& text) {
    Out* cur = &at;
    for (size_t i = 0; i < path.size(); ++i) {
        const Seg& seg = path[i];
        Out* found = nullptr;
        for (auto& k : cur->kids)
            if (k.name == seg.name) {
                found = &k;
                break;
            }
        if (i + 1 == path.size()) {
            if (found) return false;
            cur->kids.push_back(Out{seg.name, seg.rank, true, std::move(text), {}, {}});
            return true;
        }
        if (found && found->leaf) return false;
        if (!found) {
            cur->kids.push_back(Out{seg.name, seg.rank, false, {}, {}, {}});
            found = &cur->kids.back();
        }
        cur = found;
    }
    return false;
}

// Every element's children in the ranks' order; elements of one rank keep their order.
void sort_out(Out& o) {
    auto by_rank = [](const Out& a, const Out& b) { return a.rank < b.rank; };
    if (!std::is_sorted(o.kids.begin(), o.kids.end(), by_rank))
        std::stable_sort(o.kids.begin(), o.kids.end(), by_rank);
    for (auto& k : o.kids) sort_out(k);
}

// The output file: written through a descriptor so that every failed write is seen.
struct Sink {
    int fd = -1;
    bool failed = false;
    int error = 0;
};

bool sink_write(Sink& s, const char* buf, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t r = ::write(s.fd, buf + done, len - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            s.failed = true;
            s.error = errno;
            return false;
        }
        done += size_t(r);
    }
    return true;
}

// The document's text, gathered in a buffer and written in large pieces.  The form is that of
// libxml2's text writer with an indent of two blanks, which the files have always had: the
// declaration line; every element on a line of its own, indented by its depth; a text in the
// line of its element; an element with nothing in it closed as "<a/>".  Texts escape "<", ">",
// "&", the quotation mark and CR, attribute values also LF and tab; other bytes go as they
// are (the texts are UTF-8).
class Writer {
  public:
    explicit Writer(Sink& s) : sink_(s) {
        buf_.reserve(kChunk + 4096);
        buf_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    }
    void start(const std::string& name) {
        if (!open_.empty() && open_.back().tag_open) {
            buf_ += ">\n";
            open_.back().tag_open = false;
        }
        open_.push_back({name, true});
        indent(open_.size() - 1);
        buf_ += '<';
        buf_ += name;
    }
    void attribute(const std::string& name, const std::string& v) {
        buf_ += ' ';
        buf_ += name;
        buf_ += "=\"";
        escape(v, true);
        buf_ += '"';
    }
    void text(const std::string& t) {
        if (!open_.empty() && open_.back().tag_open) {
            buf_ += '>';
            open_.back().tag_open = false;
        }
        escape(t, false);
        indent_end_ = false;
    }
    void end() {
        if (open_.empty()) {
            ok_ = false;
            return;
        }
        if (open_.back().tag_open) {
            buf_ += "/>";
        } else {
            if (indent_end_) indent(open_.size() - 1);
            buf_ += "</";
            buf_ += open_.back().name;
            buf_ += '>';
        }
        indent_end_ = true;
        buf_ += '\n';
        open_.pop_back();
        if (buf_.size() >= kChunk) flush();
    }
    void out(const Out& o) {
        start(*o.name);
        for (const auto& a : o.attrs) attribute(a.first, a.second);
        if (o.leaf) text(o.text);
        for (const auto& k : o.kids) out(k);
        end();
    }
    bool finish() {
        while (!open_.empty()) end();
        flush();
        return ok_;
    }
    bool ok() const { return ok_; }

  private:
    static constexpr size_t kChunk = 1 << 16;
    struct Open {
        std::string name;
        bool tag_open;  // the start tag is not closed yet
    };
    void indent(size_t depth) { buf_.append(2 * depth, ' '); }
    void escape(const std::string& t, bool attribute) {
        for (size_t i = 0; i < t.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(t[i]);
            switch (c) {
                case '<': buf_ += "&lt;"; continue;
                case '>': buf_ += "&gt;"; continue;
                case '&': buf_ += "&amp;"; continue;
                case '"': buf_ += "&quot;"; continue;
                case '\r': buf_ += "&#13;"; continue;
                default: break;
            }
            if (attribute && c == '\n') {
                buf_ += "&#10;";
            } else if (attribute && c == '\t') {
                buf_ += "&#9;";
            } else {
                buf_ += char(c);
            }
        }
    }
    void flush() {
        if (ok_ && !buf_.empty() && !sink_write(sink_, buf_.data(), buf_.size())) ok_ = false;
        buf_.clear();
    }

    Sink& sink_;
    std::string buf_;
    std::vector<Open> open_;
    bool indent_end_ = true;  // the next end tag goes on a line of its own
    bool ok_ = true;
};

// The tree as the node table holds it: parents, names and kinds of every item, with the
// children of each node in record order.
struct Shape {
    std::vector<int32_t> parent;
    std::vector<uint32_t> name;
    std::vector<char> typ;
    std::deque<std::string> names;      // every name once (a deque: the index points into it)
    std::vector<uint32_t> first, kids;  // the children of item i: kids[first[i] .. first[i+1])

    size_t size() const { return parent.size(); }
    const std::string& name_of(size_t i) const { return names[name[i]]; }
    bool node(size_t i) const { return typ[i] == 'W'; }
};

// The table's records are read where they lie (the current record as the work area has it,
// a pending change included), without moving the work area record by record.
Shape read_shape(xb::WorkArea& w) {
    Shape s;
    uint32_t n = w.reccount();
    const auto& fields = w.fields();
    const xb::FieldInfo& fsym = fields[size_t(w.field_pos("symbol") - 1)];
    const xb::FieldInfo& frod = fields[size_t(w.field_pos("rodzic") - 1)];
    const xb::FieldInfo& ftyp = fields[size_t(w.field_pos("typ") - 1)];
    std::unordered_map<std::string_view, uint32_t> ids;
    s.parent.resize(n);
    s.name.resize(n);
    s.typ.resize(n);
    const uint32_t current = w.eof() ? 0 : w.recno();
    auto field = [](const uint8_t* rec, const xb::FieldInfo& f) {
        return std::string_view(reinterpret_cast<const char*>(rec) + f.offset, size_t(f.len));
    };
    for (uint32_t r = 1; r <= n; ++r) {
        const uint8_t* rec = r == current ? w.record_bytes() : w.file().record(r);
        if (!rec) throw xb::Error(xb::ErrCode::Read, "read error", w.alias());
        std::string_view sym = field(rec, fsym);
        size_t b = sym.find_first_not_of(" \t\r\n");
        sym = b == std::string_view::npos
                  ? std::string_view()
                  : sym.substr(b, sym.find_last_not_of(" \t\r\n") - b + 1);
        auto it = ids.find(sym);
        if (it == ids.end()) {
            s.names.emplace_back(sym);
            it = ids.emplace(std::string_view(s.names.back()), uint32_t(s.names.size() - 1)).first;
        }
        s.name[r - 1] = it->second;
        s.typ[r - 1] = ftyp.len > 0 ? char(rec[ftyp.offset]) : ' ';
        int p = ie_parent_number(field(rec, frod));
        s.parent[r - 1] = p >= 0 && uint32_t(p) < n ? int32_t(p) : -1;
    }
    // Only a node can be a parent, and the root is nobody's child.
    for (uint32_t i = 0; i < n; ++i) {
        int32_t p = s.parent[i];
        if (i == 0 || p < 0 || uint32_t(p) == i || !s.node(size_t(p))) s.parent[i] = -1;
    }
    s.first.assign(n + 1, 0);
    for (uint32_t i = 0; i < n; ++i)
        if (s.parent[i] >= 0) ++s.first[size_t(s.parent[i]) + 1];
    for (uint32_t i = 0; i < n; ++i) s.first[i + 1] += s.first[i];
    s.kids.resize(s.first[n]);
    std::vector<uint32_t> fill(s.first.begin(), s.first.end() - 1);
    for (uint32_t i = 0; i < n; ++i)
        if (s.parent[i] >= 0) s.kids[fill[size_t(s.parent[i])]++] = i;
    return s;
}

class Export {
  public:
    Export(const Shape& s, const Template& t, std::vector<std::string>& problems)
        : s_(s), t_(t), problems_(problems), fields_(t.blocks) {}

    void write(Writer& out, const std::string& version) {
        out.start(t_.root);
        out.attribute("xmlns", t_.ns);
        out.attribute(t_.version_attr, version);
        Out header{&t_.header, 0, false, {}, {}, {}};
        Out program{t_.program.name, t_.program.rank, false, {}, {}, {}};
        for (const auto& [n, v] : {std::pair<const Seg*, const std::string*>{&t_.producer_name,
                                                                             &t_.producer},
                                   {&t_.symbol_name, &t_.symbol},
                                   {&t_.version_name, &t_.version}})
            program.kids.push_back(Out{n->name, n->rank, true, *v, {}, {}});
        header.kids.push_back(std::move(program));
        std::vector<std::pair<uint32_t, const DocMap*>> docs;
        for (uint32_t i = s_.first[0]; i < s_.first[1]; ++i) {
            uint32_t c = s_.kids[i];
            const std::string& name = s_.name_of(c);
            if (!s_.node(c)) {
                put_field(header, t_.header_fields, c, "<naglowek>");
                continue;
            }
            auto it = t_.by_node.find(name);
            if (it == t_.by_node.end()) {
                tell("formularz \"" + name + "\" nie jest opisany w szablonie");
                continue;
            }
            docs.emplace_back(c, &t_.docs[it->second]);
        }
        documents_ = docs.size();
        for (const auto& d : docs) document_nodes_.push_back(int(d.first));
        sort_out(header);
        out.out(header);
        int number = 0;
        for (const auto& [node, doc] : docs) write_document(out, node, *doc, ++number);
        out.end();
    }

  private:
    void tell(const std::string& line) {
        if (told_.insert(line).second) problems_.push_back(line);
    }

    // The field of a block that an item's name names (nullptr: the template lacks it), found
    // once per block and name.
    const FieldMap* field_of(const BlockMap& b, uint32_t item) {
        static const FieldMap unknown;
        std::vector<const FieldMap*>& known = fields_[b.id];
        uint32_t id = s_.name[item];
        if (known.size() <= id) known.resize(s_.names.size(), &unknown);
        if (known[id] == &unknown) {
            auto it = b.fields.find(s_.name_of(item));
            known[id] = it == b.fields.end() ? nullptr : &it->second;
        }
        return known[id];
    }

    // One element of the tree into an output element, by the fields of a block: at the field's
    // path below the output element.
    void put_field(Out& into, const BlockMap& b, uint32_t item, const std::string& where) {
        const FieldMap* f = field_of(b, item);
        if (!f) {
            tell("pole \"" + s_.name_of(item) + "\" " + where + " nie jest opisane w szablonie");
            return;
        }
        if (f->path.empty()) return;
        std::optional<std::string> text = xml_value(ie_value(int(item)), *f);
        if (!text) return;
        bool ok;
        if (f->below.empty()) {
            ok = !into.leaf && into.kids.empty();
            if (ok) {
                into.leaf = true;
                into.text = std::move(*text);
            }
        } else {
            ok = !into.leaf && insert(into, f->below, std::move(*text));
        }
        if (!ok) tell("pole \"" + s_.name_of(item) + "\" " + where + " zapisane dwa razy");
    }

    // Every element of a block node's subtree, in record order.
    void elements_of(uint32_t node, std::vector<uint32_t>& out) const {
        for (uint32_t i = s_.first[node]; i < s_.first[node + 1]; ++i) {
            uint32_t c = s_.kids[i];
            if (s_.node(c))
                elements_of(c, out);
            else
                out.push_back(c);
        }
    }

    struct Group {
        Seg first;  // the element below the document element
        const std::string* number_attr = nullptr;
        std::vector<std::pair<const BlockMap*, uint32_t>> parts;  // block (or own fields), item
    };

    void write_document(Writer& out, uint32_t form, const DocMap& d, int number) {
        std::vector<Group> groups;
        std::unordered_map<const std::string*, size_t> shared;
        auto group_for = [&](const Seg& first, const std::string* number_attr) -> Group& {
            if (number_attr->empty()) {
                auto it = shared.find(first.name);
                if (it != shared.end()) return groups[it->second];
                shared.emplace(first.name, groups.size());
            }
            groups.push_back(Group{first, number_attr, {}});
            return groups.back();
        };
        static const std::string none;
        for (uint32_t i = s_.first[form]; i < s_.first[form + 1]; ++i) {
            uint32_t c = s_.kids[i];
            const std::string& name = s_.name_of(c);
            if (s_.node(c)) {
                auto it = d.by_node.find(name);
                if (it == d.by_node.end()) {
                    tell("blok \"" + name + "\" formularza " + d.node +
                         " nie jest opisany w szablonie");
                    continue;
                }
                const BlockMap& b = d.blocks[it->second];
                group_for(b.first, &b.number_attr).parts.emplace_back(&b, c);
            } else {
                const FieldMap* f = field_of(d.own, c);
                if (!f) {
                    tell("pole \"" + name + "\" formularza " + d.node +
                         " nie jest opisane w szablonie");
                    continue;
                }
                if (f->path.empty()) continue;
                group_for(f->first, &none).parts.emplace_back(&d.own, c);
            }
        }
        std::stable_sort(groups.begin(), groups.end(),
                         [](const Group& a, const Group& b) { return a.first.rank < b.first.rank; });
        out.start(d.element);
        if (!d.number_attr.empty()) out.attribute(d.number_attr, std::to_string(number));
        std::unordered_map<const std::string*, int> counters;
        const std::string own_where = "formularza " + d.node;
        for (const Group& g : groups) {
            Out o{g.first.name, g.first.rank, false, {}, {}, {}};
            if (!g.number_attr->empty())
                o.attrs.emplace_back(*g.number_attr, std::to_string(++counters[g.first.name]));
            for (const auto& [b, item] : g.parts) {
                if (b == &d.own) {
                    put_field(o, d.own, item, own_where);
                    continue;
                }
                items_.clear();
                elements_of(item, items_);
                if (items_.empty()) continue;
                const std::string where = "bloku " + b->node;
                for (uint32_t e : items_) put_field(o, *b, e, where);
            }
            sort_out(o);
            out.out(o);
        }
        out.end();
    }

  public:
    // The documents the file holds (after write), and the form nodes they came from.
    size_t documents() const { return documents_; }
    const std::vector<int>& document_nodes() const { return document_nodes_; }

  private:
    const Shape& s_;
    const Template& t_;
    std::vector<std::string>& problems_;
    std::set<std::string> told_;
    size_t documents_ = 0;
    std::vector<int> document_nodes_;
    std::vector<std::vector<const FieldMap*>> fields_;  // per block: its field of each name
    std::vector<uint32_t> items_;
};

std::string template_path(const std::string& tmpl) {
    std::string t = trim(tmpl);
    bool absolute = !t.empty() && (t[0] == '\\' || t[0] == '/' || (t.size() > 1 && t[1] == ':'));
    if (absolute) return t;
    const xb::Value* inst = xb::find_var("_path_inst");
    std::string dir = inst && inst->is_text() ? trim(inst->text()) : std::string();
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir + t;
}

void tell_user(const std::string& file, const std::string& tmpl,
               const std::vector<std::string>& problems) {
    if (problems.empty() || !xb::function_exists("KOM3")) return;
    constexpr size_t kMaxLines = 12;
    std::vector<xb::Value> lines;
    lines.reserve(kMaxLines + 2);
    // Names as they are on disk: the file's path, the template's within the installation.
    std::string shown_tmpl = trim(tmpl);
    for (char& c : shown_tmpl)
        if (c == '\\') c = '/';
    lines.emplace_back("Plik " + xb::shown_path(xb::host_path(trim(file))) + ", szablon " +
                       shown_tmpl + ":");
    for (size_t i = 0; i < problems.size() && i < kMaxLines; ++i) lines.emplace_back(problems[i]);
    if (problems.size() > kMaxLines)
        lines.emplace_back("... i " + std::to_string(problems.size() - kMaxLines) + " innych");
    xb::call("KOM3", {xb::Value::array(std::move(lines))});
}

IeCheck& last_check() {
    static IeCheck c;
    return c;
}

const bool libxml_ready = [] {
    xmlInitParser();
    return true;
}();

}  // namespace

const IeCheck& ie_last_check() {
    return last_check();
}

std::unique_ptr<xb::OwnedTempFile> ie_export_staged(const std::string& tmpl,
                                                    const std::string& file,
                                                    const std::string& version,
                                                    const std::vector<int>& leave_out) {
    (void)libxml_ready;
    IeCheck& check = last_check();
    check = IeCheck{};
    xb::WorkArea* w = ie_table();
    if (!w || w->reccount() == 0) return nullptr;
    std::vector<std::string> problems;
    Template t;
    try {
        t = read_template(xb::host_path(template_path(tmpl)));
    } catch (const TemplateError& e) {
        check.template_problem = e.text;
        problems.push_back("szablon " + xb::shown_path(xb::host_path(template_path(tmpl))) + ": " +
                           e.text);
        tell_user(file, tmpl, problems);
        return nullptr;
    }
    std::string target = xb::host_path(trim(file));
    if (target.empty()) return nullptr;

    uint32_t keep = w->recno();
    Shape shape = read_shape(*w);
    // Items that the root does not reach (hung under an element or nowhere) are not written; the
    // form nodes left out are reached, and dropped with what they hold.
    std::vector<char> dropped(shape.size(), 0);
    for (int n : leave_out)
        if (n > 0 && size_t(n) < shape.size() && shape.parent[size_t(n)] == 0) dropped[size_t(n)] = 1;
    {
        std::vector<uint32_t> stack{0};
        size_t reached = 0;
        while (!stack.empty()) {
            uint32_t i = stack.back();
            stack.pop_back();
            ++reached;
            for (uint32_t k = shape.first[i]; k < shape.first[i + 1]; ++k)
                stack.push_back(shape.kids[k]);
        }
        if (reached < shape.size())
            problems.push_back("pozycje drzewa poza dokumentem: " +
                               std::to_string(shape.size() - reached));
    }
    if (!leave_out.empty()) {
        // The root's children without the nodes left out.
        std::vector<uint32_t> kids;
        kids.reserve(shape.kids.size());
        std::vector<uint32_t> first(shape.first.size(), 0);
        for (size_t i = 0; i + 1 < shape.first.size(); ++i) {
            first[i] = uint32_t(kids.size());
            for (uint32_t k = shape.first[i]; k < shape.first[i + 1]; ++k)
                if (!(i == 0 && dropped[shape.kids[k]])) kids.push_back(shape.kids[k]);
        }
        first.back() = uint32_t(kids.size());
        shape.kids = std::move(kids);
        shape.first = std::move(first);
    }

    std::unique_ptr<xb::OwnedTempFile> temp;
    try {
        temp = std::make_unique<xb::OwnedTempFile>(target);
    } catch (const std::system_error& e) {
        check.write_error = e.code().value();
        problems.push_back("nie mox`na zapisac` pliku: " + std::string(std::strerror(check.write_error)));
        w->go_to(keep);
        tell_user(file, tmpl, problems);
        return nullptr;
    }
    Sink sink;
    sink.fd = temp->fd();
    bool ok = true;
    bool refused = false;
    {
        Writer out(sink);
        Export ex(shape, t, problems);
        if (out.ok()) ex.write(out, version);
        ok = out.finish() && !sink.failed;
        // A file without a document is no declaration (the schema wants one at least).
        if (ok && ex.documents() == 0) check.no_document = refused = true;
        check.documents = ex.document_nodes();
    }
    sink.fd = -1;  // the descriptor stays the temporary file's
    int error = ok ? 0 : sink.error;
    if (ok && !refused && !xb::sync_fd(temp->fd())) ok = false, error = errno;
    // The file counts only when the insurer's schema accepts it.
    if (ok && !refused) {
        check_against_schema(temp->path(), check);
        refused = !check.faults.empty();
    }
    if (!ok) {
        check.write_error = error ? error : EIO;
        problems.push_back("nie mox`na zapisac` pliku" +
                           (error ? ": " + std::string(std::strerror(error)) : std::string()));
    }
    w->go_to(keep);
    tell_user(file, tmpl, problems);
    if (!ok || refused) return nullptr;  // the temporary file goes with its owner
    check.written = true;
    return temp;
}

bool ie_export(const std::string& tmpl, const std::string& file, bool replace,
               const std::string& version) {
    const std::string target = xb::host_path(trim(file));
    if (!replace && !target.empty() && ::access(target.c_str(), F_OK) == 0) {
        last_check() = IeCheck{};
        return false;
    }
    std::unique_ptr<xb::OwnedTempFile> temp = ie_export_staged(tmpl, file, version);
    if (!temp) return false;
    if (int error = temp->commit()) {
        IeCheck& check = last_check();
        check.written = false;
        check.write_error = error;
        tell_user(file, tmpl, {"nie mox`na zapisac` pliku: " + std::string(std::strerror(error))});
        return false;
    }
    return true;
}

}  // namespace suite
