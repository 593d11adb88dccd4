// GroupPath: the place of one node in a totaller tree, an ordered list of items (VARIANTs,
// meant to be strings such as "Region[North]" or integers) and a ByValue flag. Its text form
// (ToString / FromString) is also all that it persists, on both roads.
//
// Text form: string items are written "/item" each, preceded once by "byval:" when the first
// item is a string and ByValue is set; other items as their neutral text followed by "-"
// (except the last): "/Region[North]/City[Oslo]", "byval:/Region[North]", "0-3-12". Reading
// splits at "/" after a leading "/" or "byval:" (whose seventh character is skipped unread),
// else at "-" with each item read as a 32-bit integer where it reads as one. A separator
// before the first "]" of the remaining text does not split (so "/A[x/y]" is one item, and so
// is "/A/B[x]"). The form is lossy: negative integers, empty strings and an item without
// brackets before one with them do not read back.
#pragma once

#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "saxgrouppathserializer.h"

class ATL_NO_VTABLE CDMGroupPath
    : public CDMObjectRoot<CDMGroupPath>,
      public CComCoClass<CDMGroupPath, &CLSID_GroupPath>,
      public Cloneable<CDMGroupPath,
                       IDispatchImpl<IVDMGroupPath, &IID_IVDMGroupPath, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMGroupPath>,
      public ITVSAXEventHandlerImpl<CDMGroupPath>,
      public ITVXmlSerializeImpl<CDMGroupPath>,
      public ISXmlSerializableImpl<CDMGroupPath>,
      public IVDMObjectImpl<CDMGroupPath, IVDMGroupPath> {
 public:
  DM_DECLARE_CLASS_NAME(GroupPath)
  DM_DECLARE_REGISTRY(GroupPath, 301)
  DECLARE_AGGREGATABLE(CDMGroupPath)

  BEGIN_COM_MAP(CDMGroupPath)
    COM_INTERFACE_ENTRY(IVDMGroupPath)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Copy (deep and shallow alike): the other's RemoveAll, EnsureCapacity and one Add per item,
  // then its ByValue. Compare: the counts, the items pairwise by VariantUtil::AreEqual (a 16-bit
  // 5 equals a 32-bit 5), then ByValue. Everything goes through the other's interface.
  HRESULT CopyOrCompare(IVDMGroupPath* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the child "Path" holding the text form; no version. A text that does not
  // read loads an empty path (S_OK).
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  // Streaming road: the text form as "Path"; a text that does not read fails its value event.
  DM_BEGIN_ELEMENT_MAP(CDMGroupPath)
    DM_ELEMENT_WHOLE_OBJECT(u"Path", _sax_util::g_SAXGroupPathSerializer)
  DM_END_ELEMENT_MAP()

  // IVDMGroupPath
  STDMETHOD(get_Count)(LONG* pVal) override;
  // Index outside 0 .. Count-1: E_INVALIDARG (in Item, Remove and the two part getters).
  STDMETHOD(get_Item)(LONG Index, VARIANT* pVal) override;
  STDMETHOD(Add)(VARIANT Item) override;
  STDMETHOD(ToString)(BSTR* pVal) override;
  // A malformed text gives E_INVALIDARG and leaves no items (ByValue as the prefix set it).
  STDMETHOD(FromString)(BSTR Path) override;
  STDMETHOD(Remove)(LONG Index) override;
  // ByValue is kept.
  STDMETHOD(RemoveAll)() override;
  STDMETHOD(EnsureCapacity)(LONG MaxCapacity) override;
  // A string item's text before its first "[" (NULL when "[" comes first; the whole text
  // without one); VT_EMPTY for any other item.
  STDMETHOD(GetQualifierItem)(LONG Index, VARIANT* pVal) override;
  // A string item's text between its first "[" and its first "]" (NULL when nothing lies
  // between; E_INVALIDARG when it has "[" but no "]"; the whole text without "["); any other
  // item as it is.
  STDMETHOD(GetValueItem)(LONG Index, VARIANT* pVal) override;
  STDMETHOD(put_ByValue)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_ByValue)(VARIANT_BOOL* pVal) override;
  DM_RESERVED_METHODS_NOTIMPL(10)

 protected:
  // The item at a valid index, or E_INVALIDARG.
  HRESULT CheckIndex(LONG index) const noexcept;

  std::vector<CComVariant> m_items;
  VARIANT_BOOL m_byValue = VARIANT_FALSE;
};
