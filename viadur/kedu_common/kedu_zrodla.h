// What the two KEDU writers (the fixed text form and the XML form) share: the positioning of a
// field's source table before its value is read, the once-per-run message windows about the
// payer's data, and the steps of a document that both build alike (the tree's start and export,
// the start of the ZCNA member walk, the payer's taxpayer set for a document and given back).
//
// The two writers differ in a few places, kept as settings of ZrodloPola:
//  - KEDUZAKL: the text writer takes the payer row by the form (ZPA and the deadline fields of ZFA
//    by company, other ZFA fields by taxpayer, other forms by SPOLKA) and warns of a missing
//    deadline only for the other forms; the XML writer takes it by SPOLKA for every form and
//    always warns;
//  - a company or taxpayer not found: the XML writer also writes the message to the run report;
//  - a table or field without a name: the text writer reads it as empty without a report line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kedu_common/kedu_pliki.h"
#include "xb/value.h"
#include "xb/workarea.h"

namespace viadur {

// A message window once per export run; key names the message (and the writer).
void window_once_in_run(const std::string& key, std::vector<xb::Value> lines);

// Selects an open source table; nullptr (after the resolver's run-report line) when it is not.
xb::WorkArea* select_source(const std::string& id, const std::string& baza,
                            const std::string& pole);

// SPOLKA for the run's company and the year of kedu_mies.
bool kedu_spolka();

// One field's row of kedudane as the block writer reads it.
struct ZrodloPola {
    std::string id;
    std::string m_bazy;     // n_bazy, trimmed, upper case
    std::string m_pola;     // n_pola, trimmed, upper case
    std::string n_pola_up;  // n_pola as stored, upper case
    std::string procedura;  // trimmed
    bool dictionary = false;
    std::string nr_prac;
    std::string symb_form;
    std::string run_key;               // prefix of the writer's once-per-run keys
    bool zakl_by_form = false;         // text writer: KEDUZAKL row chosen by the form
    bool not_found_reported = false;   // XML writer: a missing payer row in the run report
    bool unnamed_reads_empty = false;  // text writer: no table or field name reads "" silently

    // Reads the row's fields from kedudane (standing on the field's row) and sets m_bazy, m_pola.
    static ZrodloPola read(const std::string& id, xb::WorkArea& kd);
};

// What positioning a source did.
enum class Zrodlo {
    Other,    // not a payer, employee or archive table: the writer goes on with its own rules
    ToRead,   // the table stands where the value is to be read
    Settled,  // the value is settled (taken, or left empty)
};

// Positions PRZEDS, PODATNIK, KEDUZAKL, MAIN_2/KEDUMAIN or ARCHIW for the field (the archive
// gives its value at once, into wartosc), with the message windows about the payer's data.
Zrodlo position_source(const ZrodloPola& p, xb::WorkArea& kd, xb::Value& wartosc);

// The field m_pola of m_bazy where the table stands, through the dictionary when asked; "" when
// it cannot be read.
xb::Value source_value(const ZrodloPola& p, xb::WorkArea& kd);

// The field from a personnel table t: from the employee's latest row (the table's scope set for
// the employee and put back as it was), or from the row it stands on in the ZCNA member walk.
xb::Value personnel_value(const ZrodloPola& p, xb::WorkArea& t, xb::WorkArea& kd, bool zcna);

// Adds a field's value to the XML tree: as an element, or (as_node) as a node of its own holding
// the element, left out when the value is an empty text.
void add_field_to_tree(const std::string& id, const xb::Value& wartosc, bool as_node);

// ---- documents ----------------------------------------------------------------------------------

// The privates of a document call: drukuj_puste, ANULUJ_BLOK and the family-member phase.
void declare_document_privates();
// The document tree: root ZUSXML, the date and the node of keduform's form, the builder standing
// in the form node.
void start_form_tree();
// Closes the form and root nodes and exports the tree to the output folder as <symb_form>.XML.
void export_form_tree(const std::string& symb_form);
// Exports the tree through the form's template to the file (IE_EXPORT's steps) and tells what
// kept the file from being made: a tree without a form, a file that could not be written, the
// insurer's schema rejecting it (in the run report the form, element and the schema's message;
// tell_not_written); once per run, that the files were not checked because the installation has
// no schema.  On a registration form (ZUA, ZZA, ZWUA, ZIUA) a person whose document the schema
// rejects is left out, named once in the run report with the schema's message, and the file is
// made again without him (no file when nobody is left).  Within a declaration run
// (current_output_run) the file is staged for the run's end, a file that could not be made
// whole (its template, the writing) fails the run, and a refused one or one without a form ends
// its form only; else it replaces the target at once and is added to written_files().  True
// when the file was made.
bool export_kedu_file(const std::string& symb_form, const std::string& file);
// The persons of the registration document being built: the form node (its number in the
// builder's tree) that holds a person's blocks and the words that name him ("Prac.nr: 8
// Zielin`ski"); the nodes from a number on forgotten (after a cut); all forgotten (a new tree).
void note_person_node(int node, const std::string& who);
void forget_person_nodes(int from);
void clear_person_nodes();
// The start of the ZCNA member walk (phase 0, the first member); false when there is none.
bool first_family_member(const std::string& symb_form);
// The ZCNA member walk: the block written while the phase is 0 or 1, until a pass leaves the phase
// at 0; stop_on_cancel also ends it when a pass leaves the phase unchanged with the block stopped
// (ANULUJ_BLOK), and on a user break (KEDU_BREAK).
void family_member_walk(const std::function<void()>& write_block, bool stop_on_cancel);

// The taxpayer of the run's company set for a document, and the one before given back.
class PodatnikDokumentu {
  public:
    PodatnikDokumentu();
    void give_back() const;

  private:
    xb::Value old_;
};

}  // namespace viadur
