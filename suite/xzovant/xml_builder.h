// The common library's XML builder: the declaration documents are built as a tree of nodes and
// elements in the work table ie_tmp and written as a KEDU file through a template of the
// installation.
//
//     suite::ie_init();                       // IE_INIT(): a new tree, ie_tmp open
//     suite::ie_addnode("ZUSXML");            // record 1, number 0
//     suite::ie_childnode();
//     suite::ie_addelem("DATAKEDU", xb::Value::date(xb::today_jd()));
//     suite::ie_addnode("RCA ");              // record 3, number 2
//     ...
//     suite::ie_export("XML\\RCA.XML", "RCA.XML", true, "1");
//     suite::ie_destroy();
//
// The node table (alias ie_tmp, a DBF work table of the process, opened exclusively) holds one
// record per node and per element in the order they are added; an item's number is its record
// number less one.  `rodzic` is the parent's number (right-aligned; blank for an item at the top
// level).  The writers read the current record and may re-hang a node by
// writing its `rodzic`: every operation that climbs the tree reads the parent from the table,
// and the export takes the tree's shape (names, parents, kinds) from the table.
//
// Fields of ie_tmp (see docs/data-model.md):
//
//     symbol   C20  name of the node or element
//     rodzic   C6   number of the parent, right-aligned; blank at the top level; from 1,000,000
//                   on "~" and five base-36 digits of the number less 1,000,000
//     typ      C1   "W" node; element values: "C" text, "N" number, "D" date, "L" logical,
//                   "U" no value
//
// The elements' values are the builder's own: it keeps them in memory beside the table, one per
// item in record order, with their type (a text with its bytes, trailing blanks kept; a number
// with the decimals it shows, at most 99; a date; a logical), and cuts them back with the table.
//
// The template format and the export are described in docs/suite.md ("KEDU XML
// builder") and in xml_export.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xb/durable.h"
#include "xb/value.h"
#include "xb/workarea.h"

namespace suite {

inline constexpr const char* kIeAlias = "ie_tmp";

// IE_INIT: frees a tree left by an earlier call and starts a new, empty one.  The selected work
// area stays selected.  False (with a message) when the node table cannot be made.
bool ie_init();
// IE_ADDNODE: a node at the current level; its record becomes current.
bool ie_addnode(const std::string& name);
// IE_CHILDNODE: the node added last becomes the current level.
void ie_childnode();
// IE_PARENTNODE: the node of the current level becomes the current record and its parent (as
// the table has it) the current level.
void ie_parentnode();
// IE_ADDELEM: an element holding the value at the current level; its record becomes current.
bool ie_addelem(const std::string& name, const xb::Value& value);
// IE_EXPORT: writes the tree through the template (a DOS-style path, relative to _path_inst when
// it is not absolute) to the file.  replace false keeps an existing file (and writes nothing).
// version is the value of the document's schema-version attribute.  False when nothing was
// written; the problems are told in one message window.
bool ie_export(const std::string& tmpl, const std::string& file, bool replace,
               const std::string& version);
// IE_DESTROY: closes and erases the node table.
void ie_destroy();

// A point of the tree's growth: the items added so far and the builder's level.  The node table
// is appended in order, so cutting it back to a mark takes out everything added after it (a
// person whose blocks could not be completed) and leaves the tree as it stood.
struct IeMark {
    int count = 0;
    int level = -1;
    int last_node = -1;
};
IeMark ie_mark();
// Takes out the items added after the mark and puts the level back; nothing without a tree or
// when the tree holds no more than the mark's items.
void ie_cut(const IeMark& mark);

// What the last IE_EXPORT found when it checked the file against the insurer's schema, which it
// reads from the installation's XML folder (kKeduSchema).  The file is written only when the
// schema accepts it or when there is no schema to check it with.
inline constexpr const char* kKeduSchema = "XML\\KEDU_5_6.XSD";
struct IeSchemaFault {
    std::string element;  // the element the schema names (its local name), "" when none
    std::string message;  // the schema's message, one line
    int document = 0;     // the document (form) of the file it lies in, from 1; 0: outside one
};
struct IeCheck {
    // NotChecked: the file was not made (nothing to check it against was looked for).
    enum class Schema { NotChecked, Absent, Checked, Unusable };
    Schema schema = Schema::NotChecked;
    std::string schema_problem;  // Unusable: why the schema could not be read
    std::vector<IeSchemaFault> faults;  // Checked: what the schema rejects (empty: valid)
    bool no_document = false;           // the tree holds no form: nothing was written
    std::string template_problem;       // the template could not be read: why ("brak pliku")
    bool written = false;
    int write_error = 0;      // the errno value of a file that could not be written
    std::vector<int> documents;  // the tree's form nodes written as the file's documents
};
const IeCheck& ie_last_check();

// The export in two steps: the tree written and checked as IE_EXPORT does it, into a temporary
// file beside the target ("<file>.<pid>.tmp", owner-locked), which is handed back unrenamed for
// the caller to commit (rename over the target) or drop; nullptr when no file was made whole
// (ie_last_check tells why; a problem of the template or the writing is also told in a message
// window).  The form nodes numbered in leave_out (with their subtrees) are not written.
std::unique_ptr<xb::OwnedTempFile> ie_export_staged(const std::string& tmpl,
                                                    const std::string& file,
                                                    const std::string& version,
                                                    const std::vector<int>& leave_out = {});

// Whether a tree exists (the node table is open).
bool ie_exists();
// The current level: the number of its node, -1 at the top.
int ie_level();

// One item of the tree as the table holds it.
struct IeItem {
    std::string symbol;  // trailing blanks removed
    int parent = -1;     // -1: top level, or a rodzic that names no item
    bool node = false;
    xb::Value value;  // elements: the value as added
};
// The item of a number (record number less one); nothing when there is none.
std::optional<IeItem> ie_item(int number);
// The number of records of the node table (0 without a tree).
int ie_count();
// The number a rodzic holds (-1 for a blank or damaged one).
int ie_parent_number(std::string_view rodzic);
// The open node table (nullptr without a tree).
xb::WorkArea* ie_table();
// The value of the element of a number (NIL for a node, an element without a value, or a number
// the builder did not add).
xb::Value ie_value(int number);

}  // namespace suite
