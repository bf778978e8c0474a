// The monthly declaration export: the menu entry PISZKEDU, the XML export driver PISZXML, its
// form choice (WYB_XML_FR with the menu's key function WYB_FR_XML) and the payroll-list steps
// (DLA_GEN_XML, ZAP_XML) that the payroll library's generation loop runs.
//
// The driver is split in two so that the writing can run without a screen (the benchmark of the
// whole run does that):
//
//     xb::Frame frame;
//     viadur::declare_xml_run();                  // the run context, as privates of this frame
//     if (!viadur::open_xml_tables()) return;      // the declaration and personnel table sets
//     xb::set_var("_wybor", ...); xb::set_var("kedu_mies", ...); ...   // what the dialogs set
//     viadur::write_xml_documents();              // every chosen form over the range, report
//     viadur::close_xml_tables();
//
// PISZXML runs the dialogs between the opening and the writing.
#pragma once

#include <string>

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// The run context of one XML export, declared as privates of the innermost frame with their
// initial values (zakr 1, _wybor 0, kedu_mies 0, kedu_ident 1, ...) and the output paths.
void declare_xml_run();
// Opens the tables of the run as the driver does; false (after the suite's message) when a set
// cannot be opened: the declaration set is closed again unless it was the one that failed.
bool open_xml_tables();
// Writes the chosen forms (_wybor) for the chosen range (zakr, tabl, indeks) into kdu_dir and
// ends the run report; ranges 1 to 3 walk the employees here, range 4 hands the walk to
// GEN_PLACE.  After a user break it tells which documents were and were not written.
void write_xml_documents();
// Closes the declaration set and the RSA work table.
void close_xml_tables();

// The output file of a form: the trimmed kdu_dir, a backslash unless it is empty, the form and
// ".XML".
std::string xml_output_path(const std::string& form);

// PISZXML(): the XML export from its dialogs to the files and the run report.
void piszxml();
// PISZKEDU(): the menu entry: the XML export when kdu_xml is true (a kdu_xml that is no logical
// becomes true), else the text-file export PISZKD when it is there.
void piszkedu();

// WYB_XML_FR(@_wybor, @zakr, @tabl, @indeks): the kind of forms, the forms and the employee
// range; true when forms and a range were chosen.
xb::Value WYB_XML_FR(xb::Args& a);
// WYB_FR_XML(tryb, element): the form menu's key function (0 end, 1 choose, 2 go on); works on
// the caller's private arrays forms and pre.
xb::Value WYB_FR_XML(xb::Args& a);
// DLA_GEN_XML(): every chosen form for the employee on which the generation loop stands.
xb::Value DLA_GEN_XML(xb::Args& a);
// ZAP_XML(): the payer statement, the document file and the run report after the last employee.
xb::Value ZAP_XML(xb::Args& a);

}  // namespace viadur
