/*
 * Holds the field a group is formed by together with its options, and carries both through
 * copying, comparing and DOM storage. In this code put_ConditionField is the one step that makes
 * options; put_Options and a DOM load write what they are given and trigger no default. Copying
 * therefore has a fixed order, field before options. Copy and compare work on the other group
 * through its IVDMGroup getters and setters.
 */
#include "datadef/dmgroup.h"

#include "foundation/dm_error_x.h"
#include "foundation/dmboundary.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

constexpr LPCOLESTR kConditionFieldElement = u"ConditionField";
constexpr LPCOLESTR kOptionsElement = u"Options";

bool IsDateType(TvFieldValueTypeEnum type) noexcept {
  return type == tvFieldValueTypeDateField || type == tvFieldValueTypeTimeField ||
         type == tvFieldValueTypeDateTimeField;
}

// The child read from the element's child of that name as interface I, or NULL.
template <class I>
void ReadMember(IXMLDOMElement* element, LPCOLESTR name, CComPtr<I>& member, ISPersistXmlContext* context) {
  // Emptied before the read so that an earlier object cannot survive a failed one, and because
  // QueryInterface writes straight into the pointer: a reference still held there would be
  // overwritten without its Release.
  member.Release();
  CComPtr<IUnknown> object;
  _xml_util::ReadObject(element, name, &object, nullptr, context);
  if (object) object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&member));
}

}  // namespace

HRESULT CDMGroup::CopyOrCompare(IVDMGroup* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  // Only S_OK goes on. When comparing, *equal is already TRUE by then, which is why the code below
  // writes nothing but FALSE to it.
  if (hr != S_OK) return hr;
  if (mode == kCompare) {
    CComPtr<IVDMField> myField;
    CComPtr<IVDMField> theirField;
    hr = get_ConditionField(&myField);
    if (FAILED(hr)) return hr;
    hr = other->get_ConditionField(&theirField);
    if (FAILED(hr)) return hr;
    if (!ObjectsEqual<IVDMField>(myField, theirField)) {
      *equal = VARIANT_FALSE;
      return S_OK;
    }
    CComPtr<IVDMGroupOptions> myOptions;
    CComPtr<IVDMGroupOptions> theirOptions;
    hr = get_Options(&myOptions);
    if (FAILED(hr)) return hr;
    hr = other->get_Options(&theirOptions);
    if (FAILED(hr)) return hr;
    if (!ObjectsEqual<IVDMGroupOptions>(myOptions, theirOptions)) *equal = VARIANT_FALSE;
    return S_OK;
  }

  CComPtr<IVDMField> field = m_conditionField;
  if (deep && m_conditionField) {
    // Clone writes its new reference into this same variable, so the shared one must be given up
    // first. A NULL field skips the clone and is passed on as NULL.
    field.Release();
    hr = m_conditionField->Clone(VARIANT_TRUE, &field);
    if (FAILED(hr)) return hr;
  }
  // A failure here ends the copy before the options are sent, so the target's options are not put.
  hr = other->put_ConditionField(field);
  if (FAILED(hr)) return hr;
  CComPtr<IVDMGroupOptions> options = m_options;
  if (deep && m_options) {
    options.Release();
    hr = m_options->Clone(VARIANT_TRUE, &options);
    if (FAILED(hr)) return hr;
  }
  return other->put_Options(options);
}

HRESULT CDMGroup::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    ReadMember(element, kConditionFieldElement, m_conditionField, context);
    ReadMember(element, kOptionsElement, m_options, context);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteObject(element, kConditionFieldElement, static_cast<IUnknown*>(m_conditionField), context);
  WriteObject(element, kOptionsElement, static_cast<IUnknown*>(m_options), context);
  return S_OK;
}

STDMETHODIMP CDMGroup::get_ConditionField(IVDMField** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  return m_conditionField.CopyTo(ppVal);
}

STDMETHODIMP CDMGroup::put_ConditionField(IVDMField* newVal) {
  return DMComBoundary([&]() -> HRESULT {
    m_conditionField = newVal;
    if (newVal == nullptr || m_options) return S_OK;

    // A failing Type read counts as an unknown type: plain options.
    TvFieldValueTypeEnum type = tvFieldValueTypeUnknownField;
    if (FAILED(newVal->get_Type(&type))) type = tvFieldValueTypeUnknownField;
    const bool date = IsDateType(type);
    IVDMGroupOptions* created = nullptr;
    const HRESULT hr = ::CoCreateInstance(date ? CLSID_DateGroupOptions : CLSID_GroupOptions, nullptr, CLSCTX_ALL,
                                          IID_IVDMGroupOptions, reinterpret_cast<void**>(&created));
    // A failed creation that still filled the pointer would leak its object, since DM_CHECK_HR
    // leaves the function on failure.
    if (FAILED(hr) && created != nullptr) {
      created->Release();
      created = nullptr;
    }
    DM_CHECK_HR(hr, date ? u"DateGroupOptions" : u"GroupOptions");
    CComPtr<IVDMGroupOptions> options;
    // Attach takes over the reference that CoCreateInstance returned, without adding a second one.
    options.Attach(created);
    // Date and date-time fields keep the condition that new date options start with.
    if (type == tvFieldValueTypeTimeField) {
      CComPtr<IVDMDateGroupOptions> dateOptions;
      options.QueryInterface(&dateOptions);
      if (dateOptions) dateOptions->put_DateCondition(tvDateConditionHour);
    }
    // Stored last, so the member never shows options whose hour condition is still to be set.
    m_options = options;
    return S_OK;
  });
}

STDMETHODIMP CDMGroup::get_Options(IVDMGroupOptions** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  return m_options.CopyTo(ppVal);
}

STDMETHODIMP CDMGroup::put_Options(IVDMGroupOptions* newVal) {
  // NULL is accepted. With no options held, the next put_ConditionField that brings a field makes
  // default ones again.
  m_options = newVal;
  return S_OK;
}
