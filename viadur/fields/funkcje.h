// Field functions of the declarations: the dictionary lookup and numeric field value, the
// field-link tests and logical texts, the payroll-archive values, and the identity-document
// and personal-data fields.  The form data names them in KEDUDANE's `procedura`; the resolver
// evaluates that text by name with kedudane standing on the field's row, which is the "current
// field row" these functions read.
#pragma once

#include <string>

#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/value.h"
#include "xb/workarea.h"

namespace viadur {

// ---- C++ entries -------------------------------------------------------------------------------
// DAJ_SLOWO: one column of the dictionary entry of a code ("K", "N", "M", "S", "F"; a kind of
// two characters counts by its second).
xb::Value daj_slowo(const xb::Value& kod, std::string rodzaj);
// CZY_POLACZ: whether a field id is in KEDUDANE and linked to a source.
bool czy_polacz(const std::string& id);
// O_DOK: the insured's identity document (rodz 1 kind, 2 number).
xb::Value o_dok(bool czy_akt, const xb::Value& rodz);
// WYRZUC_SEPY: a text without blanks and hyphens, "" where the NIP may not be sent.
xb::Value wyrzuc_sepy(const xb::Value& tekst, const xb::Value& czy_nip);
// CZY_JEST: whether a field id has a value.
bool czy_jest(const xb::Value& id);
// The value of a payer-level datum for a month value, from the archive record `archiw` stands
// on: mies_biez from the first month that is not closed on, the packed history before it, 0
// for months older than the history.  Without the payroll's "closed" file no month is closed.
double payer_value(xb::WorkArea& archiw, const xb::Value& month);

// ---- by name -----------------------------------------------------------------------------------
xb::Value DAJ_SLOWO(xb::Args& a);
xb::Value A_DAJ(xb::Args& a);
xb::Value CZY_POLACZ(xb::Args& a);
xb::Value DANE_ZUA(xb::Args& a);
xb::Value SPR_DZ(xb::Args& a);
xb::Value TRUE_FALSE(xb::Args& a);
xb::Value KOD_550(xb::Args& a);
xb::Value DAJ_Z_ARCH(xb::Args& a);
// What DAJ_Z_ARCH gives for the employee main stands on, for a kedudane row (its id_pola) and a
// payroll link code, kedudane left where it is.  A value found is kept for the rest of the
// person's document (see kept_archive_value in sources/dane_ub.h) unless keep_for_person is
// false (a walk over all employees reads each person's value once).
xb::Value archive_datum(const std::string& row_id, const std::string& kod, bool keep_for_person = true);
// archive_datum for a walk over the employees, each read once: the private closed_dat that the
// archive values are read under is declared for the whole walk (in the frame the walk runs in)
// instead of for each value; the values are archive_datum's.
class ArchiveWalk {
  public:
    ArchiveWalk();
    xb::Value datum(const std::string& row_id, const std::string& kod);

  private:
    xb::Frame frame_;
};
xb::Value ZWROC_Z_ARCH(xb::Args& a);
xb::Value UST_PR_ST(xb::Args& a);
xb::Value ROB_DUZE(xb::Args& a);
xb::Value ROB_ARCH(xb::Args& a);
xb::Value DAJ_ZERO(xb::Args& a);
xb::Value O_DOK(xb::Args& a);
xb::Value CZ_DOK(xb::Args& a);
xb::Value DATA_POW(xb::Args& a);
xb::Value CZY_JEST(xb::Args& a);
xb::Value CZY_JEST_TF(xb::Args& a);
xb::Value NIE_MA(xb::Args& a);
xb::Value WYRZUC_SEPY(xb::Args& a);

}  // namespace viadur
