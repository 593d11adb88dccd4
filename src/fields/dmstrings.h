// Strings: an ordered, 0-based list of texts (the field names of a table link, the texts of an
// alert, the copy of a property bag's names). Items may be NULL; a NULL text equals an empty
// one. Texts are compared as the user's default locale compares them, case-sensitively
// (VarBstrCmp with LOCALE_USER_DEFAULT and no flags).
#pragma once

#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmimplementation.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/elementmap.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/sax_util.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMStrings
    : public CDMObjectRoot<CDMStrings>,
      public CComCoClass<CDMStrings, &CLSID_Strings>,
      public Cloneable<CDMStrings, IDispatchImpl<IVDMStrings, &IID_IVDMStrings, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMStrings>,
      public ITVSAXEventHandlerImpl<CDMStrings>,
      public ITVXmlSerializeImpl<CDMStrings>,
      public ISXmlSerializableImpl<CDMStrings>,
      public IVDMObjectImpl<CDMStrings, IVDMStrings> {
 public:
  DM_DECLARE_CLASS_NAME(Strings)
  DM_DECLARE_REGISTRY(Strings, 301)
  DECLARE_AGGREGATABLE(CDMStrings)

  BEGIN_COM_MAP(CDMStrings)
    COM_INTERFACE_ENTRY(IVDMStrings)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
    DM_COM_INTERFACE_ENTRY_IMPLEMENTATION()
  END_COM_MAP()

  // Works on the other list through IVDMStrings only, so the other may be any implementation.
  // Compare: equal counts and every pair equal in order. Copy (always of the texts, whatever
  // the depth): the other's RemoveAll, EnsureCapacity and one Add per item. Every item keeps
  // its place: a NULL item is added as NULL to a list of this library and as an empty text to
  // another implementation (whose Add may refuse NULL); the first failure is returned.
  HRESULT CopyOrCompare(IVDMStrings* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: version "2", then one "Name" element per item (a NULL item written nil).
  // Loading empties the list and appends the text of every "Name" child.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  // Streaming road: every item as a string element "Name"; reading the list's own element
  // empties it and every "Name" string is appended.
  DM_BEGIN_ELEMENT_MAP(CDMStrings)
    DM_ELEMENT_ENTRY(u"Name", m_items, _sax_util::g_SAXAtlBSTRVectorSerializer)
  DM_END_ELEMENT_MAP()

  // Inserts a copy of the text (up to its first NUL) before the item at index: E_POINTER for a
  // NULL text, E_INVALIDARG unless 0 <= index < Count (Add appends).
  HRESULT InsertAt(LONG index, BSTR text) noexcept;

  // Whether two texts are equal by the list's comparison.
  static bool TextsEqual(BSTR a, BSTR b) noexcept;

  // IVDMStrings
  STDMETHOD(get_Count)(LONG* pVal) override;
  STDMETHOD(get_Item)(LONG Index, BSTR* pVal) override;
  STDMETHOD(put_Item)(LONG Index, BSTR newVal) override;
  STDMETHOD(get__NewEnum)(IUnknown** pVal) override;
  STDMETHOD(Add)(BSTR NewString) override;
  STDMETHOD(Remove)(LONG Index) override;
  STDMETHOD(EnsureCapacity)(LONG MaxCapacity) override;
  STDMETHOD(FindIndexOf)(BSTR String, LONG* pVal) override;
  STDMETHOD(RemoveAll)() override;

 protected:
  bool IsIndex(LONG index) const noexcept { return index >= 0 && static_cast<size_t>(index) < m_items.size(); }

  std::vector<CComBSTR> m_items;

  friend class CDMStringsCursor;
};
