// DANE_PLT: the payer's data for the payer forms (identity document, registration kind,
// sheltered-employer status, bank accounts and branch addresses block by block) and the switch
// of the program-wide taxpayer to the company's owner of the year.
#pragma once

#include "xb/function.h"

namespace viadur {

xb::Value DAJ_FALSE(xb::Args& a);
xb::Value DAJ_TRUE(xb::Args& a);
xb::Value INNE_RACH_B(xb::Args& a);
xb::Value CZY_ZPCHR(xb::Args& a);
xb::Value JAKI_DOK(xb::Args& a);
xb::Value NUMER_DOK(xb::Args& a);
xb::Value NUMER_O_DOK(xb::Args& a);
xb::Value WYREJ_P_F(xb::Args& a);
xb::Value WYREJ_FIZ(xb::Args& a);
xb::Value ZGLOSZ_PLATN(xb::Args& a);
xb::Value ZMIANA_PLATN(xb::Args& a);
xb::Value KOR_WYREJ_PL(xb::Args& a);
xb::Value ADRESY_DZIAL(xb::Args& a);
xb::Value ILE_ZBA(xb::Args& a);
xb::Value ILE_ZAA(xb::Args& a);
xb::Value RACH_NEW_OLD(xb::Args& a);
xb::Value NUMER_KONTA(xb::Args& a);
xb::Value ADR_NEW_OLD(xb::Args& a);

xb::Value USTAW_PODATNIKA(xb::Args& a);
xb::Value ODTWORZ_PODATNIKA(xb::Args& a);

// Typed forms.
int rach_new_old();
int adr_new_old();
bool adresy_dzial();
// The account index of the iteration (0 before the first account, 1 to 5 on an account).
int account_index();
// Starts the account and address iterations afresh (as a new run does).
void reset_payer_iterators();

}  // namespace viadur
