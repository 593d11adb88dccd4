/*
 * Describes how two tables are joined: their aliases, the field pairs linking them, a join
 * operator and an enforcement setting. The tables are known by alias only, and no table object is
 * held. The list of pairs is made on demand by get_FieldLinks. Copying and saving look at the
 * member itself and so leave an unmade list unmade, whereas a comparison goes through the getter
 * and may create it.
 */
#include "schema/vdmtablejoin.h"

#include "foundation/copyorcomparesteps.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

HRESULT CVDMTableJoin::CopyOrCompare(IVDMTableJoin* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    DMCompareSteps compare(equal);
    // Case is ignored, so "Orders" matches "ORDERS", but source is compared with source and target
    // with target, so a join with its two different aliases swapped is unequal. Using this
    // object's getter for the links lets an unmade list match an empty one.
    compare.Text(m_sourceAlias, other, &IVDMTableJoin::get_SourceTableAlias, DMBstr::caseInsensitive)
        .Text(m_targetAlias, other, &IVDMTableJoin::get_TargetTableAlias, DMBstr::caseInsensitive)
        .Children(this, &CVDMTableJoin::get_FieldLinks, other, &IVDMTableJoin::get_FieldLinks)
        .Value(m_joinOperator, other, &IVDMTableJoin::get_JoinOperator)
        .Value(m_enforceJoin, other, &IVDMTableJoin::get_EnforceJoin);
    return compare.Result();
  }

  DMCopySteps copy(deep);
  copy.Put(other, &IVDMTableJoin::put_SourceTableAlias, m_sourceAlias.m_str)
      .Put(other, &IVDMTableJoin::put_TargetTableAlias, m_targetAlias.m_str)
      .Child(other, &IVDMTableJoin::put_FieldLinks, m_fieldLinks.p)
      .Put(other, &IVDMTableJoin::put_JoinOperator, m_joinOperator)
      .Put(other, &IVDMTableJoin::put_EnforceJoin, m_enforceJoin);
  return copy.Result();
}

HRESULT CVDMTableJoin::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    ReadString(element, u"SourceTableAlias", &m_sourceAlias);
    ReadString(element, u"TargetTableAlias", &m_targetAlias);
    ReadObjectMember(element, u"FieldLinks", m_fieldLinks, context);
    ReadEnumText(element, u"JoinOperator", m_joinOperator, g_TableJoinOperatorEnumTagMap);
    ReadEnumText(element, u"EnforceJoin", m_enforceJoin, g_TableJoinEnforcedEnumTagMap);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteString(element, u"SourceTableAlias", m_sourceAlias, context);
  WriteString(element, u"TargetTableAlias", m_targetAlias, context);
  // Passes the member, not the getter's result, so that saving does not create a list.
  WriteObject(element, u"FieldLinks", static_cast<IUnknown*>(m_fieldLinks.p), context);
  WriteEnumText(element, u"JoinOperator", m_joinOperator, g_TableJoinOperatorEnumTagMap, context);
  WriteEnumText(element, u"EnforceJoin", m_enforceJoin, g_TableJoinEnforcedEnumTagMap, context);
  return S_OK;
}

STDMETHODIMP CVDMTableJoin::get_FieldLinks(IVDMFieldLinks** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_fieldLinks, CLSID_FieldLinks, u"FieldLinks", ppVal);
}

STDMETHODIMP CVDMTableJoin::put_FieldLinks(IVDMFieldLinks* newVal) {
  // The list is shared with the caller, so later changes to it show in this join; after NULL the
  // next read makes an empty one.
  m_fieldLinks = newVal;
  return S_OK;
}

STDMETHODIMP CVDMTableJoin::get_JoinOperator(TvTableJoinOperatorEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_joinOperator;
  return S_OK;
}

STDMETHODIMP CVDMTableJoin::put_JoinOperator(TvTableJoinOperatorEnum newVal) {
  // Any value is accepted, including one without a tag text for saving.
  m_joinOperator = newVal;
  return S_OK;
}

STDMETHODIMP CVDMTableJoin::get_EnforceJoin(TvTableJoinEnforcedEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_enforceJoin;
  return S_OK;
}

STDMETHODIMP CVDMTableJoin::put_EnforceJoin(TvTableJoinEnforcedEnum newVal) {
  m_enforceJoin = newVal;
  return S_OK;
}
