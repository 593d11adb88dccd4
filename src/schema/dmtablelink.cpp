/*
 * Compares, copies and persists a directed link between two table aliases, and serves its join
 * type and field name lists. The aliases and the join type are plain values, while the lists are
 * child objects that their getters create when needed. Comparing reads the lists through those
 * getters; copying and saving use the held pointers, so a list nobody has read stays NULL in this
 * link.
 */
#include "schema/dmtablelink.h"

#include "foundation/copyorcomparesteps.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

HRESULT CDMTableLink::CopyOrCompare(IVDMTableLink* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  // The steps below run only after a plain S_OK; any other code goes straight back to the caller.
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    // Source is matched with source and target with target. A list never read equals an empty one,
    // because both getters run first.
    DMCompareSteps compare(equal);
    compare.Text(m_sourceAlias, other, &IVDMTableLink::get_SourceTableAlias, DMBstr::caseInsensitive)
        .Text(m_targetAlias, other, &IVDMTableLink::get_TargetTableAlias, DMBstr::caseInsensitive)
        .Value(m_joinType, other, &IVDMTableLink::get_JoinType)
        .Children(this, &CDMTableLink::get_SourceFieldNames, other, &IVDMTableLink::get_SourceFieldNames)
        .Children(this, &CDMTableLink::get_TargetFieldNames, other, &IVDMTableLink::get_TargetFieldNames);
    return compare.Result();
  }

  DMCopySteps copy(deep);
  copy.Put(other, &IVDMTableLink::put_SourceTableAlias, m_sourceAlias.m_str)
      .Put(other, &IVDMTableLink::put_TargetTableAlias, m_targetAlias.m_str)
      .Put(other, &IVDMTableLink::put_JoinType, m_joinType)
      .Child(other, &IVDMTableLink::put_SourceFieldNames, m_sourceFieldNames.p)
      .Child(other, &IVDMTableLink::put_TargetFieldNames, m_targetFieldNames.p);
  return copy.Result();
}

HRESULT CDMTableLink::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    ReadString(element, u"SourceTableAlias", &m_sourceAlias);
    ReadString(element, u"TargetTableAlias", &m_targetAlias);
    ReadEnumText(element, u"JoinType", m_joinType, g_TableJoinTypeEnumTagMap);
    ReadObjectMember(element, u"SourceFieldNames", m_sourceFieldNames, context);
    ReadObjectMember(element, u"TargetFieldNames", m_targetFieldNames, context);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteString(element, u"SourceTableAlias", m_sourceAlias, context);
  WriteString(element, u"TargetTableAlias", m_targetAlias, context);
  // put_JoinType accepts values outside the tag map. Such a value is saved without text, so a
  // fresh link loaded from it keeps its initial tvTableJoinTypeEqualJoin.
  WriteEnumText(element, u"JoinType", m_joinType, g_TableJoinTypeEnumTagMap, context);
  WriteObject(element, u"SourceFieldNames", static_cast<IUnknown*>(m_sourceFieldNames.p), context);
  WriteObject(element, u"TargetFieldNames", static_cast<IUnknown*>(m_targetFieldNames.p), context);
  return S_OK;
}

// The first read changes the link by storing the new list in the member, so names added to the
// returned list belong to this link.
STDMETHODIMP CDMTableLink::get_SourceFieldNames(IVDMStrings** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_sourceFieldNames, CLSID_Strings, u"Strings", ppVal);
}

STDMETHODIMP CDMTableLink::put_SourceFieldNames(IVDMStrings* newVal) {
  // Holds a reference to the caller's own list, not a clone, so later changes to that list show
  // here too.
  m_sourceFieldNames = newVal;
  return S_OK;
}

STDMETHODIMP CDMTableLink::get_TargetFieldNames(IVDMStrings** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_targetFieldNames, CLSID_Strings, u"Strings", ppVal);
}

STDMETHODIMP CDMTableLink::put_TargetFieldNames(IVDMStrings* newVal) {
  m_targetFieldNames = newVal;
  return S_OK;
}

STDMETHODIMP CDMTableLink::get_JoinType(TvTableJoinTypeEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_joinType;
  return S_OK;
}

STDMETHODIMP CDMTableLink::put_JoinType(TvTableJoinTypeEnum newVal) {
  m_joinType = newVal;
  return S_OK;
}
