/*
 * Compares, copies, persists and serves a catalogue of SQL functions. The work uses two views of
 * the same members: the list getters, which create a list that is missing, and the held pointers,
 * which may be NULL. Comparing goes through the getters, while copying and saving take this
 * object's pointers as they stand and so create nothing in it.
 */
#include "schema/dmsqlfunctioncatalog.h"

#include <memory>
#include <utility>

#include "foundation/copyorcomparesteps.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

HRESULT CDMSQLFunctionCatalog::CopyOrCompare(IVDMSQLFunctionCatalog* other, BOOL deep, VARIANT_BOOL* equal,
                                             int mode) {
  // Any result but S_OK ends the call here, success codes included, which is why the test is not
  // FAILED.
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  using Self = CDMSQLFunctionCatalog;
  using I = IVDMSQLFunctionCatalog;
  if (mode == kCompare) {
    // Since the getters fill in missing lists, a list never read equals an empty one, and
    // comparing can add lists to this object.
    DMCompareSteps compare(equal);
    compare.Text(m_quoteChar, other, &I::get_QuoteChar, DMBstr::caseSensitive)
        .Children(this, &Self::get_ConversionFunctions, other, &I::get_ConversionFunctions)
        .Children(this, &Self::get_NumericFunctions, other, &I::get_NumericFunctions)
        .Children(this, &Self::get_SystemFunctions, other, &I::get_SystemFunctions)
        .Children(this, &Self::get_StringFunctions, other, &I::get_StringFunctions)
        .Children(this, &Self::get_DateTimeFunctions, other, &I::get_DateTimeFunctions)
        .Children(this, &Self::get_AggregateFunctions, other, &I::get_AggregateFunctions)
        .Object(m_genericFunctions.p, other, &I::get_GenericFunctions);
    return compare.Result();
  }
  DMCopySteps copy(deep);
  copy.Put(other, &I::put_QuoteChar, m_quoteChar.m_str)
      .Child(other, &I::put_ConversionFunctions, m_conversionFunctions.p)
      .Child(other, &I::put_NumericFunctions, m_numericFunctions.p)
      .Child(other, &I::put_SystemFunctions, m_systemFunctions.p)
      .Child(other, &I::put_StringFunctions, m_stringFunctions.p)
      .Child(other, &I::put_DateTimeFunctions, m_dateTimeFunctions.p)
      .Child(other, &I::put_AggregateFunctions, m_aggregateFunctions.p)
      .Child(other, &I::put_GenericFunctions, m_genericFunctions.p);
  return copy.Result();
}

HRESULT CDMSQLFunctionCatalog::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  // Loading and saving walk this one table, so names and order stay the same in both.
  // std::addressof is needed because CComPtr overloads operator& to give the address of the raw
  // pointer inside it, not of the smart pointer.
  const std::pair<const OLECHAR*, CComPtr<IVDMSQLFunctions>*> lists[] = {
      {u"ConversionFunctions", std::addressof(m_conversionFunctions)},
      {u"NumericFunctions", std::addressof(m_numericFunctions)},
      {u"SystemFunctions", std::addressof(m_systemFunctions)},
      {u"StringFunctions", std::addressof(m_stringFunctions)},
      {u"DateTimeFunctions", std::addressof(m_dateTimeFunctions)},
      {u"AggregateFunctions", std::addressof(m_aggregateFunctions)},
  };
  if (load) {
    ReadString(element, u"QuoteChar", &m_quoteChar);
    for (const auto& [name, list] : lists) ReadObjectMember(element, name, *list, context);
    ReadObjectMember(element, u"GenericFunctions", m_genericFunctions, context);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteString(element, u"QuoteChar", m_quoteChar, context);
  for (const auto& [name, list] : lists) WriteObject(element, name, static_cast<IUnknown*>(list->p), context);
  WriteObject(element, u"GenericFunctions", static_cast<IUnknown*>(m_genericFunctions.p), context);
  return S_OK;
}

// The list is taken by reference so that the one created is stored in the caller's member and
// later reads return the same object.
HRESULT CDMSQLFunctionCatalog::GetList(CComPtr<IVDMSQLFunctions>& list, IVDMSQLFunctions** ppVal) noexcept {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(list, CLSID_SQLFunctions, u"SQLFunctions", ppVal);
}

STDMETHODIMP CDMSQLFunctionCatalog::get_GenericFunctions(IVDMFormulaSyntax** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  // CopyTo adds a reference for the caller. For a NULL member it stores NULL and still returns
  // S_OK, so callers must test the pointer.
  return m_genericFunctions.CopyTo(ppVal);
}

STDMETHODIMP CDMSQLFunctionCatalog::put_GenericFunctions(IVDMFormulaSyntax* newVal) {
  m_genericFunctions = newVal;
  return S_OK;
}
