// IVDMFieldImpl: what every kind of field shares. A kind's class derives from it with its own
// dual interface I (derived from IVDMField) and its kind number:
//
//   class ATL_NO_VTABLE CDMThingField
//       : public CDMObjectRoot<CDMThingField>,
//         public CComCoClass<CDMThingField, &CLSID_ThingField>,
//         public IVDMFieldImpl<CDMThingField, IVDMThingField, &IID_IVDMThingField, tvFieldKindThingField>,
//         public ITVSAXEventHandlerImpl<CDMThingField>, ... {
//     DM_BEGIN_FIELD_COM_MAP(CDMThingField, IVDMThingField)
//     DM_END_FIELD_COM_MAP()
//     HRESULT CopyOrCompare(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
//       CComPtr<IVDMThingField> thing;
//       HRESULT hr = CopyOrCompareField(other, deep, equal, mode, thing);
//       if (!thing) return hr;          // failed, found a difference, or another kind
//       ... the kind's own members ...
//     }
//     HRESULT PersistDom(IXMLDOMElement* e, BOOL load, ISPersistXmlContext* c) {
//       PersistFieldDom(e, load, c);    // the version attribute and the shared children
//       ... the kind's own children ...
//     }
//     DM_BEGIN_ELEMENT_MAP(CDMThingField)
//       DM_ELEMENT_CHAIN(FieldBase)
//       ... the kind's own entries ...
//     DM_END_ELEMENT_MAP()
//     STDMETHOD(get_IsRecurring)(VARIANT_BOOL* pVal) override;   // every kind answers it
//   };
//
// The template holds Name, Description, Type, Length, HeadingText and Attributes (in that order
// on both roads), answers Kind, DisplayName and the default name forms: ShortName is the Name,
// LongName the ShortName, FormulaForm "{" LongName "}". A kind overrides whichever of
// ShortName, LongName, FormulaForm and DisplayName it builds otherwise; every call between them
// goes through the field's own interface, so the overrides apply.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmbstr_x.h"
#include "foundation/dmproperty.h"
#include "foundation/elementmap.h"
#include "foundation/enumxmltag.h"
#include "foundation/persistdom.h"
#include "foundation/sax_util.h"
#include "foundation/xml_util.h"
#include "quodex_i.h"
#include "xmldom/xmldom.h"

// The document-road form of enumerations and flag sets, as the field kinds write them: the
// value's text in the tag map as a string child; reading a text the map does not know keeps
// the current value (a flag set without a known word reads as the map's default, or 0).
namespace dm_field_xml {

inline void WriteEnum(IXMLDOMElement* element, const OLECHAR* name, LONG value, const _xml_util::CEnumXmlTag& map,
                      ISPersistXmlContext* context) {
  CComBSTR text;
  DM_CHECK_HRESULT(_xml_util::ValueToText(map, value, &text));
  _xml_util::WriteString(element, name, text, context);
}

inline void WriteFlags(IXMLDOMElement* element, const OLECHAR* name, LONG flags, const _xml_util::CEnumXmlTag& map,
                       ISPersistXmlContext* context) {
  CComBSTR text;
  DM_CHECK_HRESULT(_xml_util::FlagsToText(map, flags, &text));
  _xml_util::WriteString(element, name, text, context);
}

template <class E>
void ReadEnum(IXMLDOMElement* element, const OLECHAR* name, E& value, const _xml_util::CEnumXmlTag& map) {
  CComBSTR text;
  _xml_util::ReadString(element, name, &text);
  value = static_cast<E>(_xml_util::TextToValue(map, text, static_cast<LONG>(value)));
}

inline void ReadFlags(IXMLDOMElement* element, const OLECHAR* name, LONG& flags, const _xml_util::CEnumXmlTag& map) {
  CComBSTR text;
  _xml_util::ReadString(element, name, &text);
  flags = _xml_util::TextToFlags(map, text, flags);
}

}  // namespace dm_field_xml

// The interface map of a kind's class: its own interface first, then IVDMField, IDispatch, the
// interfaces of both XML roads, the free-threaded marshaler and IVDMObject. A kind that answers
// more interfaces lists their entries between the two.
#define DM_BEGIN_FIELD_COM_MAP(Class, Own) \
  BEGIN_COM_MAP(Class)                     \
    COM_INTERFACE_ENTRY(Own)               \
    COM_INTERFACE_ENTRY(IVDMField)         \
    COM_INTERFACE_ENTRY(IDispatch)         \
    COM_INTERFACE_ENTRY(ITVSAXEventHandler) \
    COM_INTERFACE_ENTRY(ITVXmlSerialize)   \
    COM_INTERFACE_ENTRY(ISPersistXml)
#define DM_END_FIELD_COM_MAP()        \
    DM_COM_INTERFACE_ENTRY_MARSHALER() \
    COM_INTERFACE_ENTRY(IVDMObject)    \
  END_COM_MAP()

template <class T, class I, const IID* piid, TvFieldKindEnum kKind>
class ATL_NO_VTABLE IVDMFieldImpl
    : public Cloneable<T, IDispatchImpl<I, piid, &LIBID_TalveroReportsQuodexLib, 12, 0>, IVDMField> {
 public:
  using FieldBase = IVDMFieldImpl;

  // The shared members on the streaming road; each kind's map chains to it first.
  DM_BEGIN_ELEMENT_MAP(IVDMFieldImpl)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Description", m_description, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENUM(u"Type", m_type, _xml_util::g_FieldValueTypeEnumTagMap)
    DM_ELEMENT_ENTRY(u"Length", m_length, _sax_util::g_SAXIntSerializer)
    DM_ELEMENT_ENTRY(u"HeadingText", m_headingText, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_OBJECT(u"Attributes", m_attributes)
  DM_END_ELEMENT_MAP()

  // IVDMField: the shared members
  STDMETHOD(get_Name)(BSTR* pVal) override { return DMGetText(m_name, pVal); }
  STDMETHOD(put_Name)(BSTR newVal) override { return m_name.AssignBSTR(newVal); }
  STDMETHOD(get_Description)(BSTR* pVal) override { return DMGetText(m_description, pVal); }
  STDMETHOD(put_Description)(BSTR newVal) override { return m_description.AssignBSTR(newVal); }
  STDMETHOD(get_HeadingText)(BSTR* pVal) override { return DMGetText(m_headingText, pVal); }
  STDMETHOD(put_HeadingText)(BSTR newVal) override { return m_headingText.AssignBSTR(newVal); }

  STDMETHOD(get_Type)(TvFieldValueTypeEnum* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = m_type;
    return S_OK;
  }
  STDMETHOD(put_Type)(TvFieldValueTypeEnum newVal) override {
    m_type = newVal;
    return S_OK;
  }
  STDMETHOD(get_Length)(LONG* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = m_length;
    return S_OK;
  }
  STDMETHOD(put_Length)(LONG newVal) override {
    m_length = newVal;
    return S_OK;
  }

  // An empty bag is made on first read; a failure to make it is handed back unchanged, without
  // error information, and nothing is held.
  STDMETHOD(get_Attributes)(IVDMPropertyBag** ppVal) override {
    if (ppVal == nullptr) return E_POINTER;
    *ppVal = nullptr;
    if (!m_attributes) {
      CComPtr<IVDMPropertyBag> bag;
      const HRESULT hr = ::CoCreateInstance(CLSID_PropertyBag, nullptr, CLSCTX_ALL, IID_IVDMPropertyBag,
                                            reinterpret_cast<void**>(&bag));
      if (FAILED(hr)) return hr;
      if (!bag) return E_NOINTERFACE;
      m_attributes = bag;
    }
    return m_attributes.CopyTo(ppVal);
  }
  // NULL drops the bag: the next read makes a fresh one.
  STDMETHOD(put_Attributes)(IVDMPropertyBag* newVal) override {
    m_attributes = newVal;
    return S_OK;
  }

  STDMETHOD(get_Kind)(TvFieldKindEnum* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = kKind;
    return S_OK;
  }

  // The default name forms (the locale is not used by them).
  STDMETHOD(get_ShortName)(KpLocale /*Locale*/, BSTR* pVal) override { return Self()->get_Name(pVal); }
  STDMETHOD(get_LongName)(KpLocale Locale, BSTR* pVal) override { return Self()->get_ShortName(Locale, pVal); }
  // "{" LongName "}" with the neutral long name; a failing LongName is handed back.
  STDMETHOD(get_FormulaForm)(BSTR* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = nullptr;
    return DMComBoundary([&]() -> HRESULT {
      CComBSTR longName;
      const HRESULT hr = Self()->get_LongName(kpLocaleNeutral, &longName);
      if (FAILED(hr)) return hr;
      *pVal = DMBstr::Concat(u"{", longName, u"}");
      return S_OK;
    });
  }

  // Types 3 and 5 fall back to DisplayNameFallback when the description or heading is empty.
  STDMETHOD(get_DisplayName)(TvFieldDisplayNameTypeEnum DisplayNameType, KpLocale Locale, BSTR* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = nullptr;
    I* self = Self();
    const auto orFallback = [&](HRESULT hr) -> HRESULT {
      if (FAILED(hr) || SysStringLen(*pVal) != 0) return hr;
      SysFreeString(*pVal);
      *pVal = nullptr;
      return static_cast<T*>(this)->DisplayNameFallback(DisplayNameType, Locale, pVal);
    };
    switch (DisplayNameType) {
      case tvFieldDisplayNameName:
        return self->get_Name(pVal);
      case tvFieldDisplayNameShort:
        return self->get_ShortName(Locale, pVal);
      case tvFieldDisplayNameLong:
        return self->get_LongName(Locale, pVal);
      case tvFieldDisplayNameDescription:
        return orFallback(self->get_Description(pVal));
      case tvFieldDisplayNameFormula:
        return self->get_FormulaForm(pVal);
      case tvFieldDisplayNameHeadingText:
        return orFallback(self->get_HeadingText(pVal));
      default:
        return E_INVALIDARG;
    }
  }

  // The name of form 3 (description) or 5 (heading) when the field's own text is empty: the
  // short name (for 5 through get_DisplayName). A kind that names itself otherwise hides it.
  HRESULT DisplayNameFallback(TvFieldDisplayNameTypeEnum form, KpLocale Locale, BSTR* pVal) {
    I* self = Self();
    if (form == tvFieldDisplayNameHeadingText) return self->get_DisplayName(tvFieldDisplayNameShort, Locale, pVal);
    return self->get_ShortName(Locale, pVal);
  }

  DM_RESERVED_METHOD(12, S_OK)
  DM_RESERVED_METHOD(11, S_OK)
  DM_RESERVED_METHOD(10, S_OK)
  DM_RESERVED_METHOD(9, S_OK)
  DM_RESERVED_METHODS(6)

 protected:
  // The shape of every kind's CopyOrCompare and its shared first step. typed receives the
  // other field as the kind's interface K only when the kind goes on with its own members; it
  // stays NULL when the arguments are refused, the other field is of another kind (a copy then
  // gives E_NOINTERFACE, a comparison false), a step failed or a difference was found.
  template <class K>
  HRESULT CopyOrCompareField(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode, CComPtr<K>& typed) {
    typed.Release();
    HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
    if (hr != S_OK) return hr;
    CComPtr<K> kind;
    if (FAILED(other->QueryInterface(__uuidof(K), reinterpret_cast<void**>(&kind))) || !kind) {
      if (mode == CloneableUtil::kCopy) return E_NOINTERFACE;
      *equal = VARIANT_FALSE;
      return S_OK;
    }
    hr = mode == CloneableUtil::kCopy ? CopyShared(kind, deep) : CompareShared(kind, equal);
    if (hr == S_OK && (mode == CloneableUtil::kCopy || *equal != VARIANT_FALSE)) typed = kind;
    return hr;
  }

  // The document road: saving writes the version attribute "2" and the shared children
  // "Name", "Description", "Type", "Length", "HeadingText", "Attributes"; loading reads the
  // same children (the version is not consulted). An unknown Type text keeps the Type; the
  // bag is released first and held again only when the element gives one.
  void PersistFieldDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
    using namespace _xml_util;
    if (load) {
      ReadString(element, u"Name", &m_name);
      ReadString(element, u"Description", &m_description);
      dm_field_xml::ReadEnum(element, u"Type", m_type, g_FieldValueTypeEnumTagMap);
      ReadLong(element, u"Length", &m_length);
      ReadString(element, u"HeadingText", &m_headingText);
      m_attributes.Release();
      CComPtr<IUnknown> bag;
      ReadObject(element, u"Attributes", &bag, nullptr, context);
      if (bag) bag->QueryInterface(IID_IVDMPropertyBag, reinterpret_cast<void**>(&m_attributes));
      return;
    }
    WriteVersion(element, kPersistVersion, context);
    WriteString(element, u"Name", m_name, context);
    WriteString(element, u"Description", m_description, context);
    dm_field_xml::WriteEnum(element, u"Type", m_type, g_FieldValueTypeEnumTagMap, context);
    WriteLong(element, u"Length", m_length);
    WriteString(element, u"HeadingText", m_headingText, context);
    WriteObject(element, u"Attributes", static_cast<IUnknown*>(m_attributes.p), context);
  }

  I* Self() noexcept { return static_cast<I*>(static_cast<T*>(this)); }

  CComBSTR m_name;
  CComBSTR m_description;
  TvFieldValueTypeEnum m_type = tvFieldValueTypeUnknownField;
  LONG m_length = 0;
  CComBSTR m_headingText;
  CComPtr<IVDMPropertyBag> m_attributes;  // made on first read

 private:
  // Onto the target's setters in member order; the bag is shared by a shallow copy and cloned
  // by a deep one (a source without bag leaves the target without one).
  HRESULT CopyShared(IVDMField* target, BOOL deep) {
    HRESULT hr;
    if (FAILED(hr = target->put_Name(m_name))) return hr;
    if (FAILED(hr = target->put_Description(m_description))) return hr;
    if (FAILED(hr = target->put_Type(m_type))) return hr;
    if (FAILED(hr = target->put_Length(m_length))) return hr;
    if (FAILED(hr = target->put_HeadingText(m_headingText))) return hr;
    CComPtr<IVDMPropertyBag> bag(m_attributes);
    if (deep && m_attributes) {
      bag.Release();
      if (FAILED(hr = m_attributes->Clone(VARIANT_TRUE, &bag))) return hr;
    }
    return target->put_Attributes(bag);
  }

  // Through both fields' getters: Name without case, Description and HeadingText with case,
  // the bags by content (reading them makes a missing one on either side).
  HRESULT CompareShared(IVDMField* other, VARIANT_BOOL* equal) {
    I* self = Self();
    HRESULT hr;
    const auto texts = [&](auto getter, int options) -> bool {
      CComBSTR mine;
      CComBSTR theirs;
      if (FAILED(hr = (self->*getter)(&mine)) || FAILED(hr = (other->*getter)(&theirs))) return false;
      return DMBstr::IsEqual(mine, theirs, options);
    };
    bool same = texts(&IVDMField::get_Name, DMBstr::caseInsensitive);
    if (SUCCEEDED(hr) && same) same = texts(&IVDMField::get_Description, DMBstr::caseSensitive);
    if (SUCCEEDED(hr) && same) {
      TvFieldValueTypeEnum a = tvFieldValueTypeUnknownField;
      TvFieldValueTypeEnum b = tvFieldValueTypeUnknownField;
      if (SUCCEEDED(hr = self->get_Type(&a)) && SUCCEEDED(hr = other->get_Type(&b))) same = a == b;
    }
    if (SUCCEEDED(hr) && same) {
      LONG a = 0;
      LONG b = 0;
      if (SUCCEEDED(hr = self->get_Length(&a)) && SUCCEEDED(hr = other->get_Length(&b))) same = a == b;
    }
    if (SUCCEEDED(hr) && same) same = texts(&IVDMField::get_HeadingText, DMBstr::caseSensitive);
    if (SUCCEEDED(hr) && same) {
      CComPtr<IVDMPropertyBag> a;
      CComPtr<IVDMPropertyBag> b;
      if (SUCCEEDED(hr = self->get_Attributes(&a)) && SUCCEEDED(hr = other->get_Attributes(&b))) {
        same = CloneableUtil::ObjectsEqual<IVDMPropertyBag>(a, b) != FALSE;
      }
    }
    if (FAILED(hr)) return hr;
    if (!same) *equal = VARIANT_FALSE;
    return S_OK;
  }
};
