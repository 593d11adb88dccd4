// The attribute list of the streaming writer (ITVXmlAttributeList, class TVXmlAttributeList):
// an ordered list of attribute names and values that a caller fills and hands to
// ITVXmlWriter::StartElement. The library's streaming rowset writer creates it through the COM
// runtime by its class identifier, so the host registers the class in the process class table
// before it serializes (RegisterAttributeListClass, or an AttributeListClassRegistration for a
// scope):
//
//   quodex::host::AttributeListClassRegistration registration;   // while serializing
//   CComPtr<ITVXmlAttributeList> list;
//   list.CoCreateInstance(CLSID_TVXmlAttributeList, nullptr, CLSCTX_INPROC_SERVER);
//   list->Add(u"name", u"row", 0);
//   writer->StartElement(u"s:ElementType", argument, list);
//
// Add takes a qualified name ("rs:name"), a value (NULL is the empty value) and flags 0; a name
// already in the list, a NULL or empty name, or other flags give E_INVALIDARG (a duplicate
// attribute would make the element malformed). The writer checks that names are XML names.
// Indexes of GetName and GetValue count from 0; a bad index gives E_INVALIDARG.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "internal_i.h"

namespace quodex::host {

class ATL_NO_VTABLE CXmlAttributeList : public CComObjectRootEx<CComMultiThreadModel>,
                                        public CComCoClass<CXmlAttributeList, &CLSID_TVXmlAttributeList>,
                                        public ITVXmlAttributeList {
 public:
  DECLARE_NOT_AGGREGATABLE(CXmlAttributeList)

  BEGIN_COM_MAP(CXmlAttributeList)
    COM_INTERFACE_ENTRY(ITVXmlAttributeList)
  END_COM_MAP()

  // A new, empty list.
  static HRESULT Create(ITVXmlAttributeList** ppList);

  STDMETHOD(Add)(LPCOLESTR name, LPCOLESTR value, LONG flags) override;
  STDMETHOD(Clear)() override;
  STDMETHOD(GetCount)(LONG* pCount) override;
  STDMETHOD(GetName)(LONG index, BSTR* pbsName) override;
  STDMETHOD(GetValue)(LONG index, BSTR* pbsValue) override;

  // The names and values in order, for the host's writer to read without copies.
  const std::vector<std::pair<std::u16string, std::u16string>>& Items() const noexcept { return m_attributes; }

 private:
  std::vector<std::pair<std::u16string, std::u16string>> m_attributes;
};

// Puts the attribute-list class into the process class table under CLSID_TVXmlAttributeList.
// *cookie is what RevokeAttributeListClass takes back.
HRESULT RegisterAttributeListClass(DWORD* cookie);
HRESULT RevokeAttributeListClass(DWORD cookie);

// The class registered for as long as this object lives.
class AttributeListClassRegistration {
 public:
  AttributeListClassRegistration() { m_result = RegisterAttributeListClass(&m_cookie); }
  ~AttributeListClassRegistration() {
    if (SUCCEEDED(m_result)) RevokeAttributeListClass(m_cookie);
  }
  AttributeListClassRegistration(const AttributeListClassRegistration&) = delete;
  AttributeListClassRegistration& operator=(const AttributeListClassRegistration&) = delete;

  HRESULT result() const { return m_result; }

 private:
  DWORD m_cookie = 0;
  HRESULT m_result = E_FAIL;
};

}  // namespace quodex::host
