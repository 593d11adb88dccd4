/*
 * Searches the links for one between two aliases, walking them by index through the collection's
 * own getters.
 */
#include "schema/dmtablelinks.h"

#include "foundation/dmbstr_x.h"

STDMETHODIMP CDMTableLinks::Find(BSTR SourceTableAlias, BSTR TargetTableAlias, VARIANT_BOOL AnyDirection, LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = -1;
  return DMComBoundary([&]() -> HRESULT {
    auto same = [](BSTR a, BSTR b) { return DMBstr::IsEqual(a, b, DMBstr::caseInsensitive); };
    LONG count = 0;
    if (FAILED(get_Count(&count))) count = 0;
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IVDMTableLink> link;
      if (FAILED(get_Item(i, &link)) || !link) continue;
      CComBSTR source;
      CComBSTR target;
      // The link stays in the search: an emptied alias still equals a NULL or empty name.
      if (FAILED(link->get_SourceTableAlias(&source))) source.Empty();
      if (FAILED(link->get_TargetTableAlias(&target))) target.Empty();
      const bool forward = same(source, SourceTableAlias) && same(target, TargetTableAlias);
      const bool backward =
          AnyDirection != VARIANT_FALSE && same(source, TargetTableAlias) && same(target, SourceTableAlias);
      // Index order decides, not direction: with AnyDirection set, a backward match at 0 wins over
      // a forward match at 3.
      if (forward || backward) {
        *pVal = i;
        return S_OK;
      }
    }
    return S_FALSE;
  });
}
