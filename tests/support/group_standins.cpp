/*
 * Implements minimal COM group and group-options classes for the test program, and the object that
 * registers them. GroupStandInClasses gives each class a factory holding its creator, puts it in
 * the process class table and keeps the cookie until destruction. In each class CopyOrCompare
 * copies into or compares with another object according to mode, and PersistDom loads or writes
 * the DOM form. A group passes both jobs on to its condition field and options.
 */
#include "support/group_standins.h"

#include <gtest/gtest.h>

#include "fields/ivdmfieldimpl.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace quodex::test {

namespace {

// What a copy hands the target: the member itself, or its clone when deep.
template <class I>
HRESULT CopyOf(I* member, BOOL deep, CComPtr<I>& copy) {
  // A shallow copy ends with a second reference to the same object, which source and target then
  // share. A null member gives null and S_OK at either depth.
  copy = member;
  if (!deep || member == nullptr) return S_OK;
  // Clone writes straight into the pointer through &copy, so the reference taken above has to be
  // dropped first or it would be lost.
  copy.Release();
  return member->Clone(VARIANT_TRUE, &copy);
}

// The member ends up null when the element yields no object or the object does not offer interface
// I, so a value from before the load does not survive.
template <class I>
void ReadMember(IXMLDOMElement* element, const OLECHAR* name, CComPtr<I>& member, ISPersistXmlContext* context) {
  member.Release();
  CComPtr<IUnknown> object;
  _xml_util::ReadObject(element, name, &object, nullptr, context);
  if (object) object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&member));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

HRESULT StandInGroup::CopyOrCompare(IVDMGroup* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  // The compare steps below write only VARIANT_FALSE, so a true answer must already be in *equal
  // when the macro returns S_OK.
  if (hr != S_OK) return hr;
  if (mode == kCopy) {
    CComPtr<IVDMField> field;
    if (FAILED(hr = CopyOf<IVDMField>(m_conditionField, deep, field))) return hr;
    if (FAILED(hr = other->put_ConditionField(field))) return hr;
    CComPtr<IVDMGroupOptions> options;
    if (FAILED(hr = CopyOf<IVDMGroupOptions>(m_options, deep, options))) return hr;
    return other->put_Options(options);
  }
  // Any mode other than kCopy is a comparison. Differing condition fields settle it before the
  // options are fetched.
  CComPtr<IVDMField> field;
  if (FAILED(hr = other->get_ConditionField(&field))) return hr;
  if (!ObjectsEqual<IVDMField>(m_conditionField, field)) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  CComPtr<IVDMGroupOptions> options;
  if (FAILED(hr = other->get_Options(&options))) return hr;
  if (!ObjectsEqual<IVDMGroupOptions>(m_options, options)) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT StandInGroup::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    // These names and the ones written below must stay the same as in the header's element map, so
    // that both XML roads use the same elements.
    ReadMember(element, u"ConditionField", m_conditionField, context);
    ReadMember(element, u"Options", m_options, context);
  } else {
    WriteVersion(element, kPersistVersion, context);
    WriteObject(element, u"ConditionField", static_cast<IUnknown*>(m_conditionField.p), context);
    WriteObject(element, u"Options", static_cast<IUnknown*>(m_options.p), context);
  }
  return S_OK;
}

STDMETHODIMP StandInGroup::get_ConditionField(IVDMField** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  return m_conditionField.CopyTo(ppVal);
}

STDMETHODIMP StandInGroup::put_ConditionField(IVDMField* newVal) {
  // The smart pointer takes its own reference and releases the old one, so putting null clears the
  // member.
  m_conditionField = newVal;
  return S_OK;
}

STDMETHODIMP StandInGroup::get_Options(IVDMGroupOptions** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  return m_options.CopyTo(ppVal);
}

STDMETHODIMP StandInGroup::put_Options(IVDMGroupOptions* newVal) {
  m_options = newVal;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------

HRESULT StandInGroupOptions::CopyOrCompare(IVDMGroupOptions* other, BOOL, VARIANT_BOOL* equal, int mode) {
  return DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
}

HRESULT StandInGroupOptions::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  if (!load) _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
  return S_OK;
}

// ---------------------------------------------------------------------------------------------

HRESULT StandInDateGroupOptions::CopyOrCompare(IVDMGroupOptions* other, BOOL, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;
  // The other object arrives as plain group options, so its date interface must be queried.
  // StandInGroupOptions does not offer it and ends in the branch below.
  CComQIPtr<IVDMDateGroupOptions> date(other);
  if (!date) {
    if (mode == kCopy) return E_NOINTERFACE;
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  if (mode == kCopy) return date->put_DateCondition(m_condition);
  TvDateConditionEnum theirs = tvDateConditionDaily;
  if (FAILED(hr = date->get_DateCondition(&theirs))) return hr;
  // If this object holds tvDateConditionDaily and the other any different value, *equal turns
  // false; otherwise the macro's answer stands.
  if (theirs != m_condition) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT StandInDateGroupOptions::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  if (load) {
    dm_field_xml::ReadEnum(element, u"DateCondition", m_condition, _xml_util::g_DateConditionEnumTagMap);
  } else {
    _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
    dm_field_xml::WriteEnum(element, u"DateCondition", m_condition, _xml_util::g_DateConditionEnumTagMap, context);
  }
  return S_OK;
}

STDMETHODIMP StandInDateGroupOptions::get_DateCondition(TvDateConditionEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_condition;
  return S_OK;
}

STDMETHODIMP StandInDateGroupOptions::put_DateCondition(TvDateConditionEnum newVal) {
  m_condition = newVal;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------

GroupStandInClasses::GroupStandInClasses()
    : m_registrations{Register(CLSID_Group, &StandInGroup::Creator::CreateInstance),
                      Register(CLSID_GroupOptions, &StandInGroupOptions::Creator::CreateInstance),
                      Register(CLSID_DateGroupOptions, &StandInDateGroupOptions::Creator::CreateInstance)} {}

GroupStandInClasses::~GroupStandInClasses() {
  // Each entry is revoked before its factory is released, so the table stops offering the factory
  // first. A cookie of 0 means registration failed, yet the factory reference must still be
  // released.
  for (Registration& r : m_registrations) {
    if (r.cookie != 0) CoRevokeClassObject(r.cookie);
    if (r.factory != nullptr) r.factory->Release();
  }
}

// Runs while m_registrations is still being initialised, so it must not use that array.
GroupStandInClasses::Registration GroupStandInClasses::Register(REFCLSID clsid, _ATL_CREATORFUNC* creator) {
  Registration r;
  auto* factory = new CComObjectNoLock<CComClassFactory>();
  factory->SetVoid(reinterpret_cast<void*>(creator));
  // A new ATL object starts with a count of zero. This reference belongs to the Registration and
  // is given up in the destructor.
  factory->AddRef();
  r.factory = factory;
  EXPECT_EQ(CoRegisterClassObject(clsid, r.factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &r.cookie), S_OK);
  return r;
}

}  // namespace quodex::test
