/*
 * Carries a .NET data set through the library as two parts: a counted wrapper object and a bare
 * pointer that is stored but not followed. Deep copies, comparing and saving pass through the
 * wrapper's own calls, while the pointer is copied and compared by value and left out of saved
 * documents. Registration covers the wrapper class besides this one, since PersistDom creates
 * wrappers by class identifier when it loads.
 */
#include "adonetdataset.h"

#include "dmboundary.h"
#include "dmquodex.h"
#include "persistdom.h"
#include "xml_util.h"

namespace {

// Replacements of script 302: the wrapper class for the .NET runtime's COM shim.
constexpr LPCOLESTR kAssemblyFullName =
    u"Orvanti.Kestrune.DataSetConversion, Version=12.0.1100.0, Culture=neutral, PublicKeyToken=3c5e9a01b7d24f68";
constexpr LPCOLESTR kRuntimeVersion = u"v1.0.5000";
constexpr LPCOLESTR kAssemblyFullNameDotNet2 =
    u"Orvanti.Kestrune.DataSetConversion, Version=12.0.2000.0, Culture=neutral, PublicKeyToken=3c5e9a01b7d24f68";
constexpr LPCOLESTR kAssemblyVersionDotNet2 = u"12.0.2000.0";
constexpr LPCOLESTR kRuntimeVersionDotNet2 = u"v2.0.50727";
constexpr int kWrapperScript = 302;
constexpr LPCOLESTR kWrapperElement = u"AdoNetDataSetWrapper";

}  // namespace

HRESULT CAdoNetDataSet::UpdateRegistry(BOOL bRegister) noexcept {
  HRESULT hr = Quodex::UpdateClassRegistry(bRegister, GetObjectCLSID(), ClassNameText(), kRegistryScript);
  if (FAILED(hr)) return hr;
  OLECHAR wrapperText[64];
  // StringFromGUID2 gives the length with the terminator, 39 for a GUID, and 0 if the buffer is
  // too small; 1 would be an empty text.
  if (StringFromGUID2(CLSID_AdoNetDataSetWrapper, wrapperText, 64) <= 1) return E_OUTOFMEMORY;
  const _ATL_REGMAP_ENTRY replacements[] = {
      {u"ClassUUID", wrapperText},
      {u"AssemblyFullName", kAssemblyFullName},
      {u"RuntimeVersion", kRuntimeVersion},
      {u"AssemblyFullName_DOTNET2", kAssemblyFullNameDotNet2},
      {u"AssemblyVersion_DOTNET2", kAssemblyVersionDotNet2},
      {u"RuntimeVersion_DOTNET2", kRuntimeVersionDotNet2},
      {nullptr, nullptr},
  };
  if (_pAtlModule == nullptr) return E_UNEXPECTED;
  return _pAtlModule->UpdateRegistryFromResource(kWrapperScript, bRegister, replacements);
}

HRESULT CAdoNetDataSet::CopyOrCompare(IVDMAdoNetDataSet* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  // Any code but S_OK ends the call here, success codes too. The compare below only lowers *equal
  // to false, so it relies on VARIANT_TRUE being set by now.
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    CComPtr<IVDMAdoNetDataSetWrapper> mine;
    CComPtr<IVDMAdoNetDataSetWrapper> theirs;
    hr = get_AdoNetDataSetWrapper(&mine);
    if (FAILED(hr)) return hr;
    hr = other->get_AdoNetDataSetWrapper(&theirs);
    if (FAILED(hr)) return hr;
    bool sameWrapper;
    if (IsSameObject(mine, theirs)) {
      sameWrapper = true;
    } else if (!mine || !theirs) {
      sameWrapper = false;
    } else {
      VARIANT_BOOL wrappersEqual = VARIANT_FALSE;
      hr = mine->Equals(theirs, &wrappersEqual);
      if (FAILED(hr)) return hr;
      sameWrapper = wrappersEqual != VARIANT_FALSE;
    }
    if (!sameWrapper) {
      *equal = VARIANT_FALSE;
      return S_OK;
    }
    void* theirDelegate = nullptr;
    hr = other->get_DotNetDelegate(&theirDelegate);
    if (FAILED(hr)) return hr;
    if (theirDelegate != m_delegate) *equal = VARIANT_FALSE;
    return S_OK;
  }

  // Only the low 16 bits of the depth count (it travels as a VARIANT_BOOL).
  if ((deep & 0xFFFF) != 0) {
    CComPtr<IVDMAdoNetDataSetWrapper> clone;
    // Without a wrapper the clone stays null, and null is then put into the other data set.
    if (m_wrapper) {
      hr = m_wrapper->Clone(VARIANT_TRUE, &clone);
      if (FAILED(hr)) return hr;
    }
    hr = other->put_AdoNetDataSetWrapper(clone);
  } else {
    // Both data sets are handed the same wrapper in a shallow copy, not one each.
    hr = other->put_AdoNetDataSetWrapper(m_wrapper);
  }
  if (FAILED(hr)) return hr;
  return other->put_DotNetDelegate(m_delegate);
}

STDMETHODIMP CAdoNetDataSet::get_AdoNetDataSetWrapper(IVDMAdoNetDataSetWrapper** ppVal) {
  // CComPtr::CopyTo adds a reference for the caller and refuses a null ppVal with E_POINTER;
  // without a wrapper it gives null and S_OK.
  return m_wrapper.CopyTo(ppVal);
}

STDMETHODIMP CAdoNetDataSet::put_AdoNetDataSetWrapper(IVDMAdoNetDataSetWrapper* newVal) {
  // The assignment counts the new wrapper and releases the old one; null leaves the data set
  // without any.
  m_wrapper = newVal;
  return S_OK;
}

STDMETHODIMP CAdoNetDataSet::get_DotNetDelegate(void** ppVal) {
  return DMComBoundary([&]() -> HRESULT {
    if (ppVal == nullptr) DM_THROW_ERROR(E_POINTER, nullptr);
    *ppVal = m_delegate;
    return S_OK;
  });
}

STDMETHODIMP CAdoNetDataSet::put_DotNetDelegate(void* newVal) {
  // Nothing here frees or counts the pointer, so its lifetime stays with the caller.
  m_delegate = newVal;
  return S_OK;
}

HRESULT CAdoNetDataSet::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  if (load) {
    CComBSTR xml;
    _xml_util::ReadCDataChild(element, kWrapperElement, &xml);
    // Null text has two causes, an absent element or an empty one. Only the absent one ends here;
    // an empty element still gets a new wrapper, which is handed the null text.
    if (!xml) {
      // Saved without a wrapper: the data set holds none after the load either.
      CComPtr<IXMLDOMElement> wrapperElement;
      _xml_util::FindChildElement(element, kWrapperElement, &wrapperElement);
      if (!wrapperElement) {
        m_wrapper.Release();
        return S_OK;
      }
    }
    CComPtr<IVDMAdoNetDataSetWrapper> wrapper;
    DM_CHECK_HRESULT(::CoCreateInstance(CLSID_AdoNetDataSetWrapper, nullptr, CLSCTX_ALL, IID_IVDMAdoNetDataSetWrapper,
                                        reinterpret_cast<void**>(&wrapper)));
    // The held wrapper is replaced only by one that took the text.
    DM_CHECK_HRESULT(wrapper->put_Xml(xml));
    m_wrapper = wrapper;
    return S_OK;
  }
  // Written before the wrapper test, so a data set without a wrapper still carries its version.
  _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
  // A data set without a wrapper writes no wrapper element.
  if (!m_wrapper) return S_OK;
  CComBSTR xml;
  DM_CHECK_HRESULT(m_wrapper->get_Xml(&xml));
  if (!xml) {
    // A wrapper without text (one loaded from an empty wrapper element) still writes its
    // element, as the streaming road does, so the data set reloads with a wrapper.
    _xml_util::AppendChild(element, _xml_util::CreateElement(element, kWrapperElement));
    return S_OK;
  }
  _xml_util::WriteCDataChild(element, kWrapperElement, xml);
  return S_OK;
}
