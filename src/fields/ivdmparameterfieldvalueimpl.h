// IVDMParameterFieldValueImpl: what the discrete and the range parameter values share, the
// description of the value. I is the class's interface (derived from
// IVDMParameterFieldValue). It answers Description and the reserved methods, and gives the
// description's share of copy, compare and both XML roads:
//
//   class CVDMThingValue : ...,
//       public Cloneable<CVDMThingValue, IVDMParameterFieldValueImpl<IVDMThingValue>, IVDMValue>
//   {
//     DM_BEGIN_ELEMENT_MAP(CVDMThingValue)
//       DM_ELEMENT_CHAIN(IVDMParameterFieldValueImpl<IVDMThingValue>)
//       ...
//   };
//
// The description takes no part in the value's texts.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "fields/ivdmvalueimpl.h"
#include "foundation/dmbstr_x.h"
#include "foundation/dmproperty.h"
#include "foundation/elementmap.h"
#include "foundation/persistdom.h"
#include "foundation/sax_util.h"
#include "foundation/xml_util.h"
#include "quodex_i.h"

template <class I>
class ATL_NO_VTABLE IVDMParameterFieldValueImpl : public IVDMValueImpl<I> {
 public:
  // NULL for an empty description.
  STDMETHOD(get_Description)(BSTR* pVal) override { return DMGetText(m_description, pVal); }
  STDMETHOD(put_Description)(BSTR newVal) override { return m_description.AssignBSTR(newVal); }

  DM_RESERVED_METHOD(6, S_OK)
  DM_RESERVED_METHOD(7, S_OK)
  DM_RESERVED_METHOD(8, S_OK)
  DM_RESERVED_METHOD(9, S_OK)
  DM_RESERVED_METHOD(10, S_OK)

  // The description's share of CopyOrCompare, which comes before the class's own members:
  // compare reads the other's Description and compares it with case (NULL equal to empty);
  // copy puts this Description into the other. S_OK: the class goes on. S_FALSE: the
  // descriptions differ, *equal is FALSE and the class returns S_OK. A failure is returned.
  HRESULT CopyOrCompareDescription(IUnknown* other, VARIANT_BOOL* equal, int mode) {
    CComPtr<IVDMParameterFieldValue> partner;
    HRESULT hr = other->QueryInterface(IID_IVDMParameterFieldValue, reinterpret_cast<void**>(&partner));
    if (FAILED(hr)) return hr;
    if (!partner) return E_NOINTERFACE;
    if (mode == CloneableUtil::kCopy) return partner->put_Description(m_description);
    CComBSTR theirs;
    hr = partner->get_Description(&theirs);
    if (FAILED(hr)) return hr;
    if (DMBstr::IsEqual(m_description, theirs)) return S_OK;
    *equal = VARIANT_FALSE;
    return S_FALSE;
  }

  // Document road: the string element "Description" (missing: an empty description).
  void PersistDescriptionDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
    if (load) {
      CComBSTR description;
      _xml_util::ReadString(element, u"Description", &description);
      m_description.Attach(description.Detach());
    } else {
      _xml_util::WriteString(element, u"Description", m_description, context);
    }
  }

  DM_BEGIN_ELEMENT_MAP(IVDMParameterFieldValueImpl)
    DM_ELEMENT_ENTRY(u"Description", m_description, _sax_util::g_SAXAtlBSTRSerializer)
  DM_END_ELEMENT_MAP()

 protected:
  CComBSTR m_description;
};
