// The KEDU XML document writer (PISZ_FORM_XML), its block rules, the block writer
// (PISZ_BLOK_XML), and the payroll-list steps (DLA_GEN_XML, ZAP_XML).
//
// The document writer builds one form's document in the suite's XML builder; it hands every
// block that is not repeated to the block rules, which write it (through the block writer),
// pass it over or stop the document.  The writers run inside the XML export driver's run: its
// run variables (zakr, czy_zwolnionych, licz_prac, gen_start, gen_0_prac, symb_f_gen,
// KEDU_BREAK, kdu_dir, t_dan_wiel, p_przds, p_pdtnk, ...) are reached by name.
#pragma once

#include <functional>
#include <string>

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// What the block rules did with a block.
enum class RegulaBloku {
    Written,  // handed to the block writer
    Passed,   // passed over
    Stopped,  // the document stops: ANULUJ_BLOK is true, and the scopes (and kedudane's record)
              // are released where the rule says so; the document writer returns at once
};

// The block rules of the block on which keduform stands (kedubxml on its first template row,
// main on the employee).  `write` writes the block (the block writer) and gathers its text.
RegulaBloku regula_bloku(const std::function<void()>& write);

// PISZ_BLOK_XML(symb_form): writes the block on which keduform stands (and, for the insured-
// person groups, the group over the employees of the run); returns an empty text.
std::string pisz_blok_xml(const std::string& symb_form);

// PISZ_FORM_XML(symb_form, month, condition): builds the form's document; for the ranges 1 to 3
// exports it to kdu_dir.  Returns the gathered text ("" on an early return).
std::string pisz_form_xml(const std::string& symb_form);

xb::Value PISZ_BLOK_XML(xb::Args& a);
xb::Value PISZ_FORM_XML(xb::Args& a);

}  // namespace viadur
