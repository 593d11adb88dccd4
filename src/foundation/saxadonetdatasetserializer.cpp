/*
 * Carries a data set wrapper through the streaming writer and reader as a single string value.
 * Both directions raise at once unless the member is non-null and of kind Word, and both turn a
 * failed COM call into a _com_error. A read builds and fills its new wrapper in a local pointer,
 * so a failure at any step leaves the caller's member as it was.
 */
#include "saxadonetdatasetserializer.h"

#include "internal_i.h"

namespace _sax_util {

void CSAXAdoNetDataSetSerializer::Write(LPCOLESTR name, void* member, MemberKind kind, void*, ITVXmlWriter* writer,
                                        void* writerArgument, const void*) const {
  if (kind != MemberKind::Word || member == nullptr || writer == nullptr) RaiseUnexpected();
  IVDMAdoNetDataSetWrapper* wrapper = static_cast<CComPtr<IVDMAdoNetDataSetWrapper>*>(member)->p;
  if (wrapper == nullptr) return;
  CComBSTR xml;
  const HRESULT hr = wrapper->get_Xml(&xml);
  if (FAILED(hr)) _com_issue_error(hr);
  CheckWriter(writer->WriteString(name, xml.m_str, writerArgument, 0));
}

void CSAXAdoNetDataSetSerializer::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void*,
                                        const void* value, LONG code, const void*) const {
  if (kind != MemberKind::Word || member == nullptr || code != SaxValueCode::kString) RaiseUnexpected();
  CComPtr<IVDMAdoNetDataSetWrapper> wrapper;
  HRESULT hr = ::CoCreateInstance(CLSID_AdoNetDataSetWrapper, nullptr, CLSCTX_ALL, IID_IVDMAdoNetDataSetWrapper,
                                  reinterpret_cast<void**>(&wrapper));
  if (FAILED(hr)) _com_issue_error(hr);
  if (!wrapper) _com_issue_error(E_NOINTERFACE);
  // CComBSTR allocates a real BSTR, with its length prefix, from the plain zero-ended text that
  // arrives here.
  CComBSTR xml(static_cast<LPCOLESTR>(value));
  hr = wrapper->put_Xml(xml);
  if (FAILED(hr)) _com_issue_error(hr);
  *static_cast<CComPtr<IVDMAdoNetDataSetWrapper>*>(member) = std::move(wrapper);
}

}  // namespace _sax_util
