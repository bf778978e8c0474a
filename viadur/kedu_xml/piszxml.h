// The KEDU XML writer: the document tree's size, the field writer of one block row, and the
// block rules and data checks of the insured-person and title blocks.
//
// The writers build each document in the suite's XML builder (xzovant/xml_builder.h): a root
// "ZUSXML", the date element "DATAKEDU", a form node per document and per insured person of a
// registration form, block nodes, and one element (or a node holding one element) per field.
//
// How the block and document writers use this module:
//
//     // block writer, for one block instance (its own xb::Frame declares m_bazy, m_pola,
//     // koniec_prac, RNA_LISTA, _suma_sklad; the driver and document writer declared the run
//     // variables: symb_form, drukuj_puste, ANULUJ_BLOK, KEDU_BREAK, ___przerwanie, FAZA_ZC_A,
//     // p_przds, p_pdtnk, kedu_mies, kedu_m_arch, nauczyciel, karta_nauczyciela)
//     // a title block of RCA or RZA with a zero-declaration indicator zm > 0 of the month:
//     // viadur::zerowe_dek(zm) true prints the first two titles' blocks with empty values
//     // whether the block is written: the block writer's own sequence of czy_rob_bl() and
//     // czy_podst() (neither is asked for DRA or RSA blocks of the report forms)
//     if (write_block) {
//         suite::ie_addnode(blok_nazw);  suite::ie_childnode();
//         for (each kedubxml row of the block) {           // kedubxml stands on the row
//             viadur::PoleXml r = viadur::pisz_pole_xml();
//             if (r == viadur::PoleXml::EndCall) return "";  // ZCNA: members exhausted
//             if (r == viadur::PoleXml::Break) break;        // the user broke the run
//             select kedubxml again;
//         }
//         if (!koniec_prac) suite::ie_parentnode();        // the field writer may have closed it
//     }
//
//     // document writer of a registration form, after moving main (and slow_tmp in a group
//     // range) on to the next person:
//     if (ie_tmp's current record > 25 && its symbol == "OPL1" && viadur::jest_nast()) ...
//
// What each function reads: the current rows of kedubxml (zn_blok, id_pola, blok_xml),
// keduform (zn_form, zn_blok), ie_tmp (symbol) and main; field values through the resolver
// (DAJ).  The rules and checks move no table; the field writer leaves kedudane or the source
// table selected.  Report lines go to the run report (RAP_ADD); message windows through KOM3.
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
// group range) exists and is written by the run.  The document writer asks it after it has moved
// the walk on itself, so it looks at the current record, not one further; in a group range the
// end of slow_tmp is the end of the walk.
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
