// Field functions of the RSA report (benefits and breaks of one insured person in the month) and
// of the RGA report (periods of mining work): the row values of the RSA work table tmp_rsa
// (CZYT_RSA), the running RNA sum (SUMA_RNA), the first and last day of the RGA period
// (OKR_PR_GOR), whether tmp_rsa holds RSA or RGA rows (CZY_WCHODZI) and the check that the suite's
// personnel and benefits programs are installed (SPRAWDZ_MODY).  The form data names the first
// three in KEDUDANE's `procedura`; the writers call the other two directly.
#pragma once

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// ---- C++ entries -------------------------------------------------------------------------------
// CZY_WCHODZI(czy_rsa): with true whether tmp_rsa holds no RGA row, with false whether it holds
// one.  tmp_rsa stands on its first row afterwards.
bool czy_wchodzi(bool czy_rsa);
// SPRAWDZ_MODY(): whether the personnel and benefits programs are installed; false after the
// message.
bool sprawdz_mody();

// ---- by name -----------------------------------------------------------------------------------
xb::Value CZYT_RSA(xb::Args& a);
xb::Value SUMA_RNA(xb::Args& a);
xb::Value OKR_PR_GOR(xb::Args& a);
xb::Value CZY_WCHODZI(xb::Args& a);
xb::Value SPRAWDZ_MODY(xb::Args& a);

}  // namespace viadur
