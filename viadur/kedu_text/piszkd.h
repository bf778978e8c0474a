// The KEDU text writer: the export of the payer's registration forms and of the family-member
// form ZCNA into one KEDU transfer file in the fixed text form ("kedu.kdu" by default).
//
//     PISZKD()                      the driver: month, form choice, output directory, then one
//       WYBIERZ_FORM(...)           document per payer form, or per employee of the range
//       PISZ_FORM(symbol, ...)      one document: head line, block lines, closing
//         PISZ_BLOK(symbol)         one block line: <N>fields</N>
//           FORMATUJ_KEDU(v, t, w)  one field in its fixed width, in ISO 8859-2
//       ZAPISZ(@buffer, @handle)    the buffered writer of the file
//
// The layout of the file:
//     header (290 characters)                         kNaglowekKedu
//     CR LF, document                                 once per document call
//     footer (34 characters), directly after the last document, without a line end
// A document: head_line(F) CR LF, one block line + CR LF per block written (an empty line for a
// dropped block), closing(F).  A form whose KEDUFORM row has zn_xml > 0 is built as an XML
// document of its own (F + ".XML" in kdu_dir) and adds nothing to the transfer file.
//
// The driver declares the run context as privates (write_file, _wybor, zakr, tabl, indeks,
// kedu_mies, kedu_m_arch, kedu_ident, tekst_kedu, handle, KEDU_BREAK, czy_zwolnionych,
// kod_skl_wyp, ktory_zua, ktory_zwua, _form_xml, ...); the writers and the field functions read
// them by name.
#pragma once

#include <string>

#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/value.h"

namespace viadur {

// ---- the transfer file's envelope ---------------------------------------------------------------
extern const std::string kNaglowekKedu;  // the file header, 290 characters
extern const std::string kStopkaKedu;    // the file footer, 34 characters
// The document head line of form F (without blanks) and its closing, without line ends.
std::string kedu_head_line(const std::string& form);
std::string kedu_closing(const std::string& form);

// ---- field formatting and the output buffer -----------------------------------------------------
// FORMATUJ_KEDU: the field's text in its fixed width, Polish letters in ISO 8859-2.  kedudane,
// kedublok and keduform stand on the field, its template row and its form (read for the field-id
// tests and for the run-report line of a value that cannot be formatted; such a value is written
// as blanks of the width).
std::string formatuj_kedu(const xb::Value& wartosc, const std::string& typ, int dl);
// KONWERSJA: the bytes 129 and 154 become 220; the length is kept.
std::string konwersja(std::string tekst);
// ZAPISZ: the buffered writer.  While _form_xml is true it does nothing.  Otherwise it creates
// write_file when hdl is negative and writes the whole buffer when it holds more than 8192
// characters, or when wymus is true and it is not empty; the buffer is then emptied.  False
// (after a message window naming the file) when the file cannot be created or not every byte
// was written; the buffer then keeps its text.
bool zapisz(std::string& txt, int& hdl, bool wymus = false);

// ---- the writers --------------------------------------------------------------------------------
// PISZ_BLOK: the block on which keduform stands, as one line without a line end; "" when the
// block is stopped (or is built in the XML builder).
std::string pisz_blok(const std::string& symb_form);
// PISZ_FORM: one document of the form; "" when it is dropped.
std::string pisz_form(const std::string& symb_form);
// WYBIERZ_FORM: the form choice; fills the four variables and says whether there is anything to
// write.
bool wybierz_form(const xb::Cell& wybor, const xb::Cell& zakr, const xb::Cell& tabl,
                  const xb::Cell& indeks);
// PISZKD: one export run into the transfer file.  False when a transfer file was due and could
// not be written whole (it is then not left behind), true otherwise.
bool piszkd();
// DLA_GEN: the per-employee step of a payroll-list run (main stands on the employee).
void dla_gen();

xb::Value FORMATUJ_KEDU(xb::Args& a);
xb::Value KONWERSJA(xb::Args& a);
xb::Value ZAPISZ(xb::Args& a);
xb::Value PISZ_BLOK(xb::Args& a);
xb::Value PISZ_FORM(xb::Args& a);
xb::Value WYBIERZ_FORM(xb::Args& a);
xb::Value WYB_FORM(xb::Args& a);
xb::Value PISZKD(xb::Args& a);
xb::Value DLA_GEN(xb::Args& a);

}  // namespace viadur
