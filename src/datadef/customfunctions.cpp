/*
 * Looks up a custom function by name with a linear search through the collection's own getters, so
 * the lowest matching index wins.
 */
#include "datadef/customfunctions.h"

namespace {

// 'A' (65) becomes 'a' (97); characters outside A to Z pass unchanged.
char16_t FoldAsciiLetter(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Two NUL-terminated texts equal with A to Z folded to lower case.
bool EqualFoldingAscii(const OLECHAR* a, const OLECHAR* b) noexcept {
  for (;; ++a, ++b) {
    if (FoldAsciiLetter(*a) != FoldAsciiLetter(*b)) return false;
    // One end test serves both texts, because the characters have just been found equal.
    if (*a == 0) return true;
  }
}

}  // namespace

STDMETHODIMP CCustomFunctions::Find(BSTR CustomFunctionName, LONG* pIndex) {
  if (pIndex == nullptr) return E_POINTER;
  *pIndex = -1;
  if (CustomFunctionName == nullptr) return E_INVALIDARG;
  LONG count = 0;
  // An unreadable count is treated as an empty list, giving S_FALSE and -1.
  if (FAILED(get_Count(&count))) count = 0;
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IVDMCustomFunction> item;
    if (FAILED(get_Item(i, &item)) || !item) continue;
    CComBSTR name;
    if (FAILED(item->get_Name(&name)) || !name) continue;
    if (EqualFoldingAscii(name, CustomFunctionName)) {
      *pIndex = i;
      return S_OK;
    }
  }
  return S_FALSE;
}
