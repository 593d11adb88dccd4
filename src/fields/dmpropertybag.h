// PropertyBag: an open set of named values, a map from names to VARIANTs in which names are
// compared without regard to case (only A to Z fold: "_x" sorts before "A"). The attributes of
// fields, tables, connection infos and documents are property bags. Besides IVDMPropertyBag it
// answers the OLE IPropertyBag; it turns itself into a one-line text of name="value" pairs and
// back; it hands out a live view of its names (PropertyIDs, CVDMStringsInPropertyBag).
//
// Rules of the entries:
// - at most one entry per name; a name keeps the spelling it was first stored with; a NULL name
//   is the empty name;
// - values are owned copies; a value a caller puts (Item, Add, the typed puts,
//   IPropertyBag::Write, FromString, the key view) is normalised first: a reference to a
//   VARIANT is followed once, references to the kept types become their plain types, and every
//   type but VT_EMPTY, VT_I1/I2/I4, VT_UI1/UI2/UI4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR,
//   VT_DISPATCH, VT_BOOL, VT_UNKNOWN and VT_DECIMAL is refused with E_INVALIDARG (VT_NULL,
//   VT_ERROR, 64-bit integers, arrays ...);
// - values read from XML, and values copied from another bag of this library, are stored as
//   held (a VT_NULL read from a nil element, for instance).
// No operation takes a lock: callers that share a bag between threads serialise their use.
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
#include "foundation/ispersistxmlcontentreferenceimpl.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/sax_util.h"
#include "internal_i.h"
#include "quodex_i.h"

class CVDMStringsInPropertyBag;

class ATL_NO_VTABLE CDMPropertyBag
    : public CDMObjectRoot<CDMPropertyBag>,
      public CComCoClass<CDMPropertyBag, &CLSID_PropertyBag>,
      public Cloneable<CDMPropertyBag,
                       IDispatchImpl<IVDMPropertyBag, &IID_IVDMPropertyBag, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMPropertyBag>,
      public IPropertyBag,
      public ITVSAXEventHandlerImpl<CDMPropertyBag>,
      public ITVXmlSerializeImpl<CDMPropertyBag>,
      public ISXmlSerializableImpl<CDMPropertyBag>,
      public ISPersistXmlContentReferenceImpl<CDMPropertyBag, IVDMPropertyBag>,
      public IVDMObjectImpl<CDMPropertyBag, IVDMPropertyBag> {
 public:
  using Entries = _sax_util::BSTR2VariantNoCaseMap;

  DM_DECLARE_CLASS_NAME(PropertyBag)
  DM_DECLARE_REGISTRY(PropertyBag, 301)
  DECLARE_AGGREGATABLE(CDMPropertyBag)

  BEGIN_COM_MAP(CDMPropertyBag)
    COM_INTERFACE_ENTRY(IVDMPropertyBag)
    COM_INTERFACE_ENTRY(IPropertyBag)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    COM_INTERFACE_ENTRY(ISPersistXmlContentReference)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
    DM_COM_INTERFACE_ENTRY_IMPLEMENTATION()
  END_COM_MAP()

  // The view of the names is told that the bag is gone.
  void FinalRelease() noexcept;

  // Compare: equal when both hold the same number of entries and every name of this bag is
  // also in the other with an equal value (VariantUtil::AreEqual; objects by their own Equals,
  // whose failure is returned). Names are looked up in the other case-insensitively; a name
  // the other lacks makes the bags unequal.
  // Copy: the other's RemoveAll, then one put per entry in map order: an object value that
  // answers IVDMObject is cloned with the same depth for a deep copy (shared otherwise). A
  // bag of this library takes the values as held; another implementation through its
  // put_Item. The first failure is returned; entries copied before it stay.
  HRESULT CopyOrCompare(IVDMPropertyBag* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: version "2", then one "Property" element per entry in map order holding
  // "Name" (the name as text) and "Value" (a VARIANT element). Loading empties the bag and
  // reads every "Property"; one without "Name" or "Value" fails with E_UNEXPECTED; of two
  // entries of the same name the first stays.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  // Streaming road: the same "Property" elements. Reading the bag's own element empties it and
  // clears the pending name; a "Name" becomes the pending name and the following "Value" (or
  // object) is stored under it, replacing a held value: of two entries of the same name the
  // last stays.
  DM_BEGIN_ELEMENT_MAP(CDMPropertyBag)
    DM_ELEMENT_MAP_ENTRY(u"Property/[Name,Value]", m_entries, m_pendingName,
                         _sax_util::g_SAXAtlBSTR2VariantNoCaseMapSerializer)
  DM_END_ELEMENT_MAP()

  // ITVSAXEventHandler: the bag's own element also clears the pending name.
  STDMETHOD(StartElement)(LPCOLESTR path, ITVSAXAttributes* pAttributes, LONG* pCode) override;

  // The entries, for the key view and for copies between bags of this library.
  Entries& GetEntries() noexcept { return m_entries; }
  // The names in map order, copied in one pass: a walk over them stays sound whatever the
  // calls made on each name do to the bag. Raises on an allocation failure.
  std::vector<CComBSTR> CopyNames() const;
  // Stores the value exactly as given (a copy) under the name, keeping the spelling of a held
  // name. Raises on an allocation failure.
  void StoreAsHeld(BSTR name, const VARIANT& value);

  // IVDMPropertyBag
  STDMETHOD(get_Count)(LONG* pVal) override;
  STDMETHOD(get_Item)(BSTR PropertyID, VARIANT* pVal) override;
  STDMETHOD(put_Item)(BSTR PropertyID, VARIANT newVal) override;
  STDMETHOD(Remove)(BSTR PropertyID) override;
  STDMETHOD(RemoveAll)() override;
  STDMETHOD(EnsureCapacity)(LONG MaxCapacity) override;
  STDMETHOD(ToString)(BSTR* pVal) override;
  STDMETHOD(FromString)(BSTR StringValue) override;
  STDMETHOD(get_PropertyIDs)(IVDMStrings** pVal) override;
  STDMETHOD(put_BoolValue)(BSTR PropertyID, VARIANT_BOOL newVal) override;
  STDMETHOD(get_BoolValue)(BSTR PropertyID, VARIANT_BOOL* pVal) override;
  STDMETHOD(put_LongValue)(BSTR PropertyID, LONG newVal) override;
  STDMETHOD(get_LongValue)(BSTR PropertyID, LONG* pVal) override;
  STDMETHOD(put_DoubleValue)(BSTR PropertyID, DOUBLE newVal) override;
  STDMETHOD(get_DoubleValue)(BSTR PropertyID, DOUBLE* pVal) override;
  STDMETHOD(put_StringValue)(BSTR PropertyID, BSTR newVal) override;
  STDMETHOD(get_StringValue)(BSTR PropertyID, BSTR* pVal) override;
  STDMETHOD(put_ObjectValue)(BSTR PropertyID, IDispatch* newVal) override;
  STDMETHOD(get_ObjectValue)(BSTR PropertyID, IDispatch** pVal) override;
  STDMETHOD(Add)(BSTR PropertyID, VARIANT vVal) override;
  STDMETHOD(Contains)(BSTR PropertyID, VARIANT_BOOL* pVal) override;

  // IPropertyBag
  STDMETHOD(Read)(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override;
  STDMETHOD(Write)(LPCOLESTR pszPropName, VARIANT* pVar) override;

 protected:
  // The held value of a name, or NULL.
  const CComVariant* Find(BSTR name) const;
  // The entries compared with another bag's (see CopyOrCompare).
  bool CompareWith(IVDMPropertyBag* other);
  // The entries copied into another bag (see CopyOrCompare).
  void CopyInto(IVDMPropertyBag* other, BOOL deep);

  Entries m_entries;
  CComPtr<IVDMStrings> m_keyView;                // made on the first read of PropertyIDs
  CVDMStringsInPropertyBag* m_keyViewImpl = nullptr;  // the same object, told when the bag goes
  CComBSTR m_pendingName;                        // the name last read on the streaming road
};
