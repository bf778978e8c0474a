// The insurer's KEDU schema, read from the installation's XML folder, and the check of a written
// file against it (see xml_builder.h, IeCheck).
//
// Decisions:
//  - The schema is the insurer's file as published.  It imports the XML-signature schema from the
//    network for one optional element (a signature the program never writes); the program does
//    not go to the network, so that import and the element referring to it are taken out of the
//    schema in memory before it is compiled.  The same schema without them (an "offline" copy)
//    is read alike.
//  - The compiled schema is kept while its file stays the same (name, size and time), so a run
//    of many forms reads it once.
//  - A schema that cannot be read or compiled checks nothing: the caller says so, and the file
//    is written as without a schema.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlversion.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "xb/memvar.h"
#include "xb/path.h"
#include "xml_schema.h"

namespace suite {

namespace {

#if LIBXML_VERSION >= 21200
using ErrorPtr = const xmlError*;
#else
using ErrorPtr = xmlErrorPtr;
#endif

constexpr const char* kXsd = "http://www.w3.org/2001/XMLSchema";
constexpr const char* kSignature = "http://www.w3.org/2000/09/xmldsig#";
constexpr size_t kMaxFaults = 20;

std::string one_line(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    // The namespace of the names ("{http://...}III") says nothing to the clerk.
    for (size_t b = s.find('{'); b != std::string::npos; b = s.find('{', b)) {
        size_t e = s.find('}', b);
        if (e == std::string::npos) break;
        s.erase(b, e - b + 1);
    }
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool in_xsd(xmlNodePtr n, const char* name) {
    return n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
           xmlStrEqual(n->ns->href, BAD_CAST kXsd) && xmlStrEqual(n->name, BAD_CAST name);
}

std::string prop(xmlNodePtr n, const char* name) {
    xmlChar* v = xmlGetProp(n, BAD_CAST name);
    std::string s = v ? reinterpret_cast<const char*>(v) : "";
    if (v) xmlFree(v);
    return s;
}

// Whether an element refers (ref="ds:Signature") to the signature namespace.
bool refers_to_signature(xmlDocPtr doc, xmlNodePtr n) {
    std::string ref = prop(n, "ref");
    size_t colon = ref.find(':');
    if (colon == std::string::npos) return false;
    xmlNsPtr ns = xmlSearchNs(doc, n, BAD_CAST ref.substr(0, colon).c_str());
    return ns && ns->href && xmlStrEqual(ns->href, BAD_CAST kSignature);
}

void drop_signature(xmlDocPtr doc, xmlNodePtr n) {
    for (xmlNodePtr c = n->children; c;) {
        xmlNodePtr next = c->next;
        if ((in_xsd(c, "import") && prop(c, "namespace") == kSignature) ||
            (in_xsd(c, "element") && refers_to_signature(doc, c))) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        } else if (c->type == XML_ELEMENT_NODE) {
            drop_signature(doc, c);
        }
        c = next;
    }
}

// The document (a child of the root element after the header, from 1) that holds a node; 0
// for a node outside every document.
int document_of(xmlNodePtr n) {
    if (!n || !n->doc) return 0;
    xmlNodePtr root = xmlDocGetRootElement(n->doc);
    if (!root || n == root) return 0;
    while (n->parent && n->parent != root) {
        if (n->parent->type == XML_DOCUMENT_NODE) return 0;
        n = n->parent;
    }
    if (n->parent != root) return 0;
    int position = 0;
    for (xmlNodePtr c = root->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) ++position;
        if (c == n) break;
    }
    return position > 1 ? position - 1 : 0;  // the first element is the header
}

void collect(void* ctx, ErrorPtr e) {
    auto* faults = static_cast<std::vector<IeSchemaFault>*>(ctx);
    if (!e || e->level < XML_ERR_ERROR || faults->size() >= kMaxFaults) return;
    IeSchemaFault f;
    if (auto* node = static_cast<xmlNodePtr>(e->node); node && node->name) {
        f.element = reinterpret_cast<const char*>(node->name);
        f.document = document_of(node);
    }
    f.message = one_line(e->message);
    faults->push_back(std::move(f));
}

struct Loaded {
    std::string path;
    off_t size = -1;
    time_t mtime = 0;
    xmlDocPtr doc = nullptr;
    xmlSchemaPtr schema = nullptr;
    std::string problem;

    void clear() {
        if (schema) xmlSchemaFree(schema);
        if (doc) xmlFreeDoc(doc);
        schema = nullptr;
        doc = nullptr;
        problem.clear();
        path.clear();
    }
    ~Loaded() { clear(); }
};

Loaded& loaded() {
    static Loaded l;
    return l;
}

void load(Loaded& l, const std::string& path, const struct stat& st) {
    l.clear();
    l.path = path;
    l.size = st.st_size;
    l.mtime = st.st_mtime;
    l.doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!l.doc) {
        const xmlError* e = xmlGetLastError();
        l.problem = "plik nie jest poprawnym XML" +
                    (e && e->message ? ": " + one_line(e->message) : std::string());
        return;
    }
    if (xmlNodePtr root = xmlDocGetRootElement(l.doc)) drop_signature(l.doc, root);
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewDocParserCtxt(l.doc);
    if (!pc) {
        l.problem = "nie mox`na odczytac` schematu";
        return;
    }
    std::vector<IeSchemaFault> faults;
    xmlSchemaSetParserStructuredErrors(pc, collect, &faults);
    l.schema = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
    if (!l.schema)
        l.problem = "schemat niepoprawny" +
                    (faults.empty() ? std::string() : ": " + faults.front().message);
}

}  // namespace

std::string kedu_schema_path() {
    const xb::Value* inst = xb::find_var("_path_inst");
    std::string dir = inst && inst->is_text() ? inst->text() : std::string();
    while (!dir.empty() && dir.back() == ' ') dir.pop_back();
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return xb::host_path(dir + kKeduSchema);
}

void check_against_schema(const std::string& file, IeCheck& check) {
    check.faults.clear();
    check.schema_problem.clear();
    const std::string path = kedu_schema_path();
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        check.schema = IeCheck::Schema::Absent;
        loaded().clear();
        return;
    }
    Loaded& l = loaded();
    if (l.path != path || l.size != st.st_size || l.mtime != st.st_mtime) load(l, path, st);
    if (!l.schema) {
        check.schema = IeCheck::Schema::Unusable;
        check.schema_problem = l.problem;
        return;
    }
    check.schema = IeCheck::Schema::Checked;
    xmlDocPtr doc =
        xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        const xmlError* e = xmlGetLastError();
        check.faults.push_back(
            {"", "plik nie jest poprawnym XML" +
                     (e && e->message ? ": " + one_line(e->message) : std::string())});
        return;
    }
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(l.schema);
    if (!vc) {
        xmlFreeDoc(doc);
        check.faults.push_back({"", "nie mox`na sprawdzic` pliku ze schematem"});
        return;
    }
    xmlSchemaSetValidStructuredErrors(vc, collect, &check.faults);
    int rc = xmlSchemaValidateDoc(vc, doc);
    xmlSchemaFreeValidCtxt(vc);
    xmlFreeDoc(doc);
    if (rc != 0 && check.faults.empty())
        check.faults.push_back({"", "plik niezgodny ze schematem (kod " + std::to_string(rc) + ")"});
}

}  // namespace suite
