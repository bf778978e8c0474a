// The KEDU XML writer: the document tree's size, the field writer of one block row, and the
// block rules and data checks of the insured-person and title blocks.
//
// The writers build each document in the suite's XML builder (xzovant/xml_builder.h): a root
// "ZUSXML", the date element "DATAKEDU", a form node per document and per insured person of a
// registration form, block nodes, and one element (or a node holding one element) per field.
//
//     viadur::PoleXml end = viadur::pisz_pole_xml();   // the current kedubxml row of the block
//     if (viadur::czy_rob_bl()) ...                    // is the block written for this employee
#pragma once

#include <string>

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// ---- the document tree -------------------------------------------------------------------------
// SPR_IE_TMP: the number of records of the builder's node table (0 without a tree).
int spr_ie_tmp();

// ---- the field writer --------------------------------------------------------------------------
// How the field writer ended a row.
enum class PoleXml {
    Done,     // the row is done (written, or not defined in KEDUDANE)
    Break,    // the user broke the run: ___przerwanie, ANULUJ_BLOK and KEDU_BREAK are true
    EndCall,  // ZCNA: the family members are exhausted; kedubxml's scope is cleared and the
              // block writer's call ends with an empty text (the block's node stays open)
};
// Writes the current row of kedubxml (block zn_blok, field id_pola, blok_xml) into the tree at
// the builder's current level: finds its definition in kedudane, positions the source table,
// takes the value (a field function by name, a payroll datum, a table field, a dictionary text),
// forms it and adds the element or the field's node.  Runs in the block writer's frame: it
// assigns m_bazy, m_pola, ___przerwanie, ANULUJ_BLOK, KEDU_BREAK and koniec_prac there.  Leaves
// kedudane or the source table selected.
PoleXml pisz_pole_xml();

// ---- block rules and data checks ---------------------------------------------------------------
// CZY_ROB_BL: whether the block is written for the current employee (registration forms and
// the report blocks); writes the report lines of the rule that refuses it.
bool czy_rob_bl();
// SPRKODTYTUB: the title code of the contract's title group is complete (or not checked).
bool sprkodtytub();
// JEST_NAST: the employee on which the run's walk now stands (main, or the row of slow_tmp in a
// group range) exists and is written by the run.
bool jest_nast();
// CZY_PODST: the block has contribution bases to report; reports missing title-code parts.
bool czy_podst();
// ZEROWE_DEK: the zero-declaration indicator designates this title block and its title code is
// archived; reports a contradicting or useless indicator.
bool zerowe_dek(const xb::Value& zm_tmp);
// SPR_ALL_TYT_UB: the first RCA title block that is complete and has bases, or "".
std::string spr_all_tyt_ub();

xb::Value SPR_IE_TMP(xb::Args& a);
xb::Value SPRKODTYTUB(xb::Args& a);
xb::Value JEST_NAST(xb::Args& a);
xb::Value SPR_ALL_TYT_UB(xb::Args& a);

}  // namespace viadur
