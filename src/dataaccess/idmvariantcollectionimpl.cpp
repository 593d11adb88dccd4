#include "idmvariantcollectionimpl.h"

bool DMAreValuesEqual(const VARIANT& searched, const VARIANT& held) noexcept {
  if (searched.vt == VT_NULL && held.vt == VT_NULL) return true;
  if (searched.vt != held.vt) return false;
  // VarCmp takes non-const pointers but changes neither value.
  return ::VarCmp(const_cast<VARIANT*>(&searched), const_cast<VARIANT*>(&held), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}
