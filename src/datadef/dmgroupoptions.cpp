/*
 * Gives group options their condition formulas: made on demand, copied, compared and stored in the
 * DOM. Plain options add the argument checks and leave the rest to the base functions. The map
 * pointer may be NULL until a getter, a put or a load fills it, so code that must not create a map
 * uses the member and not the getter.
 */
#include "datadef/dmgroupoptions.h"

#include "datadef/ivdmdataconditionformulasimpl.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

constexpr LPCOLESTR kConditionFormulasElement = u"ConditionFormulas";

}  // namespace

HRESULT CDMGroupOptionsData::GetConditionFormulas(IVDMGroupOptionsConditionFormulas** ppVal) noexcept {
  // Creation comes before the pointer check, so even a call with a NULL ppVal leaves a map behind.
  if (!m_conditionFormulas) {
    IVDMGroupOptionsConditionFormulas* created = nullptr;
    const HRESULT hr = ::CoCreateInstance(CLSID_GroupOptionsConditionFormulas, nullptr, CLSCTX_ALL,
                                          IID_IVDMGroupOptionsConditionFormulas, reinterpret_cast<void**>(&created));
    if (FAILED(hr)) {
      // The member is still NULL on this path, so the next call tries the creation again.
      if (created != nullptr) created->Release();
      return hr;
    }
    m_conditionFormulas.Attach(created);
  }
  if (ppVal == nullptr) return E_POINTER;
  return m_conditionFormulas.CopyTo(ppVal);
}

HRESULT CDMGroupOptionsData::CopyOrCompareBase(IVDMGroupOptions* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr;
  if (mode == CloneableUtil::kCompare) {
    CComPtr<IVDMGroupOptionsConditionFormulas> mine;
    CComPtr<IVDMGroupOptionsConditionFormulas> theirs;
    hr = GetConditionFormulas(&mine);
    if (FAILED(hr)) return hr;
    hr = other->get_ConditionFormulas(&theirs);
    if (FAILED(hr)) return hr;
    // Equal maps leave *equal as it was, so a result of FALSE found earlier by the caller is kept.
    if (!CloneableUtil::ObjectsEqual<IVDMGroupOptionsConditionFormulas>(mine, theirs)) *equal = VARIANT_FALSE;
    return S_OK;
  }
  CComPtr<IVDMGroupOptionsConditionFormulas> formulas;
  hr = CloneableUtil::ForCopy(m_conditionFormulas.p, deep, formulas);
  if (FAILED(hr)) return hr;
  // A NULL map is passed on too; a target built on IVDMGroupOptionsImpl then drops the formulas it
  // held.
  return other->put_ConditionFormulas(formulas);
}

void CDMGroupOptionsData::PersistDomBase(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  if (load) {
    DMReadConditionFormulas(element, kConditionFormulasElement, m_conditionFormulas, context);
    return;
  }
  _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
  DMWriteConditionFormulas(element, kConditionFormulasElement, m_conditionFormulas, context);
}

// ---------------------------------------------------------------------------------------------

HRESULT CDMGroupOptions::CopyOrCompare(IVDMGroupOptions* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  // CopyOrCompareBase uses other and *equal unchecked, so anything but S_OK must stop here.
  if (hr != S_OK) return hr;
  return CopyOrCompareBase(other, deep, equal, mode);
}

HRESULT CDMGroupOptions::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  PersistDomBase(element, load, context);
  return S_OK;
}
