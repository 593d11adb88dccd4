/*
 * Holds the parts of a query definition together and copies, compares and persists them as one.
 * CopyOrCompare and PersistDom each serve both of their directions, picked by mode and load, and
 * walk the members in the same order. Object getters may create a child, so a read can change the
 * object. Comparison goes through those getters, while copying and saving use the members directly
 * and leave absent children absent.
 */
#include "datadef/querydefinition.h"

#include "foundation/copyorcomparesteps.h"
#include "foundation/dmbstr_x.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

// The element map in the header spells these same names as literals, so a rename has to be made in
// both places for the two roads to agree on one document.
constexpr LPCOLESTR kConnectionInfo = u"ConnectionInfo";
constexpr LPCOLESTR kTables = u"Tables";
constexpr LPCOLESTR kTableJoins = u"TableJoins";
constexpr LPCOLESTR kDataDefinition = u"DataDefinition";
constexpr LPCOLESTR kSQL = u"SQL";
constexpr LPCOLESTR kAttributes = u"Attributes";
constexpr LPCOLESTR kSavedResultSet = u"SavedResultSet";
constexpr LPCOLESTR kOptions = u"Options";

}  // namespace

void CQueryDefinition::FinalRelease() noexcept {
  m_options.Release();
  m_savedResultSet.Empty();
  m_attributes.Release();
  m_sql.Empty();
  m_dataDefinition.Release();
  m_tableJoins.Release();
  m_tables.Release();
  m_connectionInfo.Release();
  // The class name is needed because this method hides the base's; an unqualified call would
  // recurse.
  CDMObjectRoot<CQueryDefinition>::FinalRelease();
}

HRESULT CQueryDefinition::CopyOrCompare(IVDMQueryDefinition* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  // Tested against S_OK, not with FAILED, so a success code other than S_OK also ends the method
  // here.
  if (hr != S_OK) return hr;

  using Q = IVDMQueryDefinition;
  if (mode == kCompare) {
    Q* self = this;
    DMCompareSteps compare(equal);
    // This side is read through its getters too, so a Tables child that was never made is compared
    // as an empty object with the other's, not as NULL against an object.
    compare.Children(self, &Q::get_ConnectionInfo, other, &Q::get_ConnectionInfo)
        .Children(self, &Q::get_Tables, other, &Q::get_Tables)
        .Children(self, &Q::get_TableJoins, other, &Q::get_TableJoins)
        .Children(self, &Q::get_DataDefinition, other, &Q::get_DataDefinition)
        .Text(m_sql, other, &Q::get_SQL, DMBstr::caseSensitive)
        .Children(self, &Q::get_Attributes, other, &Q::get_Attributes)
        .Text(m_savedResultSet, other, &Q::get_SavedResultSet, DMBstr::caseSensitive)
        .Children(self, &Q::get_Options, other, &Q::get_Options);
    return compare.Result();
  }
  DMCopySteps copy(deep);
  // Puts already made are not undone: if put_SQL fails, the other has its four new children but
  // still its old SQL, Attributes, SavedResultSet and Options. After a shallow copy both
  // definitions share their children, so a change made through one shows in the other.
  copy.Child(other, &Q::put_ConnectionInfo, m_connectionInfo.p)
      .Child(other, &Q::put_Tables, m_tables.p)
      .Child(other, &Q::put_TableJoins, m_tableJoins.p)
      .Child(other, &Q::put_DataDefinition, m_dataDefinition.p)
      .Put(other, &Q::put_SQL, m_sql.m_str)
      .Child(other, &Q::put_Attributes, m_attributes.p)
      .Put(other, &Q::put_SavedResultSet, m_savedResultSet.m_str)
      .Child(other, &Q::put_Options, m_options.p);
  return copy.Result();
}

HRESULT CQueryDefinition::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  // Only saving handles the version here; a load goes straight to the members.
  if (!load) WriteVersion(element, kPersistVersion, context);
  PersistObjectMember(element, load, kConnectionInfo, m_connectionInfo, context);
  PersistObjectMember(element, load, kTables, m_tables, context);
  PersistObjectMember(element, load, kTableJoins, m_tableJoins, context);
  PersistObjectMember(element, load, kDataDefinition, m_dataDefinition, context);
  PersistStringMember(element, load, kSQL, m_sql, context);
  PersistObjectMember(element, load, kAttributes, m_attributes, context);
  PersistStringMember(element, load, kSavedResultSet, m_savedResultSet, context);
  PersistObjectMember(element, load, kOptions, m_options, context);
  return S_OK;
}

STDMETHODIMP CQueryDefinition::get_ConnectionInfo(IVDMConnectionInfo** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_connectionInfo, CLSID_ConnectionInfo, u"ConnectionInfo", ppVal);
}

STDMETHODIMP CQueryDefinition::put_ConnectionInfo(IVDMConnectionInfo* newVal) {
  // The smart pointer takes its own reference and releases the child held before. After a NULL,
  // the next get_ConnectionInfo makes a new empty child.
  m_connectionInfo = newVal;
  return S_OK;
}

STDMETHODIMP CQueryDefinition::get_Tables(IVDMTables** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_tables, CLSID_Tables, u"Tables", ppVal);
}

STDMETHODIMP CQueryDefinition::put_Tables(IVDMTables* newVal) {
  // Replaces this member alone; the joins and the data definition stay as they were, even if they
  // were built for the former tables.
  m_tables = newVal;
  return S_OK;
}

STDMETHODIMP CQueryDefinition::get_TableJoins(IVDMTableJoins** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_tableJoins, CLSID_TableJoins, u"TableJoins", ppVal);
}

STDMETHODIMP CQueryDefinition::put_TableJoins(IVDMTableJoins* newVal) {
  m_tableJoins = newVal;
  return S_OK;
}

STDMETHODIMP CQueryDefinition::get_DataDefinition(IVDMDataDefinition** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_dataDefinition, CLSID_DataDefinition, u"DataDefinition", ppVal);
}

STDMETHODIMP CQueryDefinition::put_DataDefinition(IVDMDataDefinition* newVal) {
  m_dataDefinition = newVal;
  return S_OK;
}

STDMETHODIMP CQueryDefinition::get_Attributes(IVDMPropertyBag** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_attributes, CLSID_PropertyBag, u"PropertyBag", ppVal);
}

STDMETHODIMP CQueryDefinition::put_Attributes(IVDMPropertyBag* newVal) {
  m_attributes = newVal;
  return S_OK;
}

STDMETHODIMP CQueryDefinition::get_Options(IVDMQueryDefinitionOptions** ppVal) {
  // A child made here starts with both switches false, as CQueryDefinitionOptions sets them.
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_options, CLSID_QueryDefinitionOptions, u"QueryDefinitionOptions", ppVal);
}

STDMETHODIMP CQueryDefinition::put_Options(IVDMQueryDefinitionOptions* newVal) {
  m_options = newVal;
  return S_OK;
}
