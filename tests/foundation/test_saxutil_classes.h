// Test classes of the streaming road: an object with a member of every kind the serializers
// know (and a chained template level), and a writer that records what it is told.
//
// CSaxTestObject's element map, in order:
//   "Byte" char, "Short" short, "Long" int, "UByte" BYTE, "UShort" USHORT, "ULong" ULONG,
//   "Double" double, chain to CSaxTestLevel (its "LevelName" text), "Bool" bool, "Bool4" BOOL,
//   "VBool" VARIANT_BOOL, "Variant" CComVariant, "Child" CComPtr<IUnknown>, "Name" text,
//   "Password" scrambled text, "Direction" enum (sort directions), "Options" flag set (formula
//   field options), "Numbers/Number" int vector, "Children/Child" object vector, "Texts/Text"
//   text vector, "Values" VARIANT vector (no container), "Map/Pair/[Key,Value]" text-to-VARIANT,
//   "Property/[Name,Value]" case-insensitive text-to-VARIANT, "Labels/Label/[Id,Text]"
//   text-to-text, "Objects/Entry/[Key,Object]" text-to-object.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "foundation/dmobjectroot.h"
#include "foundation/elementmap.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/sax_util.h"
#include "internal_i.h"
#include "quodex_i.h"

namespace saxtest {

inline std::string Narrow(const OLECHAR* text) {
  std::string out;
  if (text == nullptr) return "(null)";
  for (; *text != 0; ++text) {
    const char16_t c = *text;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // The escape needs 7 bytes: the backslash, the u, four hex digits and the terminator. A
      // 16-bit unit cannot take more than four digits.
      char buffer[12];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

// A template level with its own map, chained into the object's.
template <class T>
class CSaxTestLevel {
 public:
  CComBSTR m_levelName;

  DM_BEGIN_ELEMENT_MAP(CSaxTestLevel<T>)
    DM_ELEMENT_ENTRY(u"LevelName", m_levelName, _sax_util::g_SAXAtlBSTRSerializer)
  DM_END_ELEMENT_MAP()
};

// Instances are built through CComObject, which supplies the IUnknown methods. ATL_NO_VTABLE may
// leave out the vtable setup for this class, so a constructor added here must not call virtual
// methods.
class ATL_NO_VTABLE CSaxTestObject : public CComObjectRootEx<CComMultiThreadModel>,
                                     public CSaxTestLevel<CSaxTestObject>,
                                     public ITVXmlSerializeImpl<CSaxTestObject>,
                                     public ITVSAXEventHandlerImpl<CSaxTestObject> {
 public:
  DM_DECLARE_CLASS_NAME(SaxTestObject)

  BEGIN_COM_MAP(CSaxTestObject)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
  END_COM_MAP()

  // A new object with one reference, held by the returned pointer.
  static CComPtr<IUnknown> Make(CSaxTestObject** object = nullptr) {
    // CreateInstance gives an object with a reference count of zero, and held adds the first
    // reference. The raw pointer stored in *object adds none, so it is good only while the caller
    // keeps the returned pointer or another reference. When creation fails, the result is null and
    // *object keeps its old value.
    CComObject<CSaxTestObject>* created = nullptr;
    if (FAILED(CComObject<CSaxTestObject>::CreateInstance(&created))) return nullptr;
    // Both interface bases bring an IUnknown of their own, so the cast has to choose one; a direct
    // conversion to IUnknown would be ambiguous.
    CComPtr<IUnknown> held(static_cast<ITVXmlSerialize*>(created));
    if (object != nullptr) *object = created;
    return held;
  }
  // Goes back from an interface pointer to the class, so that a test can look at the members.
  // QueryInterface proves the interface but not the class, so the caller must pass an object
  // created as CSaxTestObject. The result carries no reference: the one taken here is released on
  // return, and the caller's own must keep the object alive.
  static CSaxTestObject* From(IUnknown* unknown) {
    CComPtr<ITVXmlSerialize> serializable;
    if (unknown == nullptr ||
        FAILED(unknown->QueryInterface(IID_ITVXmlSerialize, reinterpret_cast<void**>(&serializable)))) {
      return nullptr;
    }
    return static_cast<CSaxTestObject*>(serializable.p);
  }

  char m_byte = 0;
  short m_short = 0;
  int m_long = 0;
  unsigned char m_ubyte = 0;
  unsigned short m_ushort = 0;
  unsigned int m_ulong = 0;
  double m_double = 0;
  // bool and BOOL differ in size, one byte against four, yet both of their entries name
  // g_SAXBoolSerializer. VARIANT_BOOL has a serializer of its own; its true is -1, not 1.
  bool m_bool = false;
  BOOL m_bool4 = FALSE;
  VARIANT_BOOL m_vbool = VARIANT_FALSE;
  CComVariant m_variant;
  CComPtr<IUnknown> m_child;
  CComBSTR m_name;
  CComBSTR m_password;
  TvSortDirectionEnum m_direction = tvSortDirectionAscendingOrder;
  LONG m_options = 0;
  std::vector<int> m_numbers;
  // Each element owns a reference to its child, so clearing the vector releases the children.
  std::vector<CComPtr<IUnknown>> m_children;
  std::vector<CComBSTR> m_texts;
  std::vector<CComVariant> m_values;
  _sax_util::BSTR2VariantMap m_map;
  // The map entries below pair each container with a key member of its own, so the four containers
  // share no key state.
  CComBSTR m_mapKey;
  _sax_util::BSTR2VariantNoCaseMap m_bag;
  CComBSTR m_bagKey;
  _sax_util::BSTR2BSTRMap m_labels;
  CComBSTR m_labelKey;
  _sax_util::BSTR2ObjectMap<IUnknown> m_objects;
  CComBSTR m_objectKey;

  DM_BEGIN_ELEMENT_MAP(CSaxTestObject)
    DM_ELEMENT_ENTRY(u"Byte", m_byte, _sax_util::g_SAXCharSerializer)
    DM_ELEMENT_ENTRY(u"Short", m_short, _sax_util::g_SAXShortSerializer)
    DM_ELEMENT_ENTRY(u"Long", m_long, _sax_util::g_SAXIntSerializer)
    DM_ELEMENT_ENTRY(u"UByte", m_ubyte, _sax_util::g_SAXUCharSerializer)
    DM_ELEMENT_ENTRY(u"UShort", m_ushort, _sax_util::g_SAXUShortSerializer)
    DM_ELEMENT_ENTRY(u"ULong", m_ulong, _sax_util::g_SAXUIntSerializer)
    DM_ELEMENT_ENTRY(u"Double", m_double, _sax_util::g_SAXDoubleSerializer)
    DM_ELEMENT_CHAIN(CSaxTestLevel<CSaxTestObject>)
    DM_ELEMENT_ENTRY(u"Bool", m_bool, _sax_util::g_SAXBoolSerializer)
    DM_ELEMENT_ENTRY(u"Bool4", m_bool4, _sax_util::g_SAXBoolSerializer)
    DM_ELEMENT_ENTRY(u"VBool", m_vbool, _sax_util::g_SAXVBoolSerializer)
    DM_ELEMENT_ENTRY(u"Variant", m_variant, _sax_util::g_SAXVariantSerializer)
    DM_ELEMENT_OBJECT(u"Child", m_child)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Password", m_password, _sax_util::g_SAXAtlEncryptedBSTRSerializer)
    DM_ELEMENT_ENUM(u"Direction", m_direction, _xml_util::g_SortDirectionEnumTagMap)
    DM_ELEMENT_FLAGS(u"Options", m_options, _xml_util::g_FormulaFieldOptionsEnumTagMap)
    DM_ELEMENT_ENTRY(u"Numbers/Number", m_numbers, _sax_util::g_SAXIntegerVectorSerializer)
    DM_ELEMENT_OBJECT_VECTOR(u"Children/Child", m_children)
    DM_ELEMENT_ENTRY(u"Texts/Text", m_texts, _sax_util::g_SAXAtlBSTRVectorSerializer)
    DM_ELEMENT_ENTRY(u"Values", m_values, _sax_util::g_SAXAtlVariantVectorSerializer)
    DM_ELEMENT_MAP_ENTRY(u"Map/Pair/[Key,Value]", m_map, m_mapKey, _sax_util::g_SAXAtlBSTR2VariantMapSerializer)
    DM_ELEMENT_MAP_ENTRY(u"Property/[Name,Value]", m_bag, m_bagKey, _sax_util::g_SAXAtlBSTR2VariantNoCaseMapSerializer)
    DM_ELEMENT_MAP_ENTRY(u"Labels/Label/[Id,Text]", m_labels, m_labelKey, _sax_util::g_SAXAtlBSTR2BSTRMapSerializer)
    DM_ELEMENT_MAP_ENTRY(u"Objects/Entry/[Key,Object]", m_objects, m_objectKey,
                         _sax_util::g_SAXAtlBSTR2ObjectMapSerializer<IUnknown>)
  DM_END_ELEMENT_MAP()
};

// An ITVXmlWriter that records each call as one line ("WriteLong Long -5") and can be told to
// fail. WriteObject and WriteObjectItem record "{" and "}" around the child's own Serialize.
class ATL_NO_VTABLE RecordingWriter : public CComObjectRootEx<CComMultiThreadModel>, public ITVXmlWriter {
 public:
  BEGIN_COM_MAP(RecordingWriter)
    COM_INTERFACE_ENTRY(ITVXmlWriter)
  END_COM_MAP()

  static CComPtr<ITVXmlWriter> Make(RecordingWriter** writer) {
    // As in CSaxTestObject::Make, held takes the first reference and *writer is a borrowed
    // pointer. A test must keep the returned pointer for as long as it reads calls or sets failAt.
    CComObject<RecordingWriter>* created = nullptr;
    CComObject<RecordingWriter>::CreateInstance(&created);
    CComPtr<ITVXmlWriter> held(created);
    *writer = created;
    return held;
  }

  // Grows in step with arguments, so that arguments[i] belongs to calls[i]. The "{" and "}" lines
  // have an entry in both as well.
  std::vector<std::string> calls;
  std::vector<void*> arguments;  // the argument of every call
  int failAt = -1;               // the index of the call that fails
  // Has to be a failing HRESULT for a failed object call to stop before its child, since
  // RecordObject tests it with FAILED.
  HRESULT failure = E_FAIL;

  STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved5)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved6)() override { return E_NOTIMPL; }
  // Notes that an attribute list was passed, but not what it holds.
  STDMETHOD(StartElement)(LPCOLESTR name, void* argument, ITVXmlAttributeList* attributes) override {
    return Record("StartElement " + Narrow(name) + (attributes ? " +attributes" : ""), argument);
  }
  STDMETHOD(EndElement)(LPCOLESTR name, void* argument) override { return Record("EndElement " + Narrow(name), argument); }
  STDMETHOD(WriteObject)(LPCOLESTR name, ITVXmlSerialize* object, void* argument, LONG reserved) override {
    return RecordObject("WriteObject " + Narrow(name), object, argument, reserved);
  }
  STDMETHOD(WriteString)(LPCOLESTR name, LPCOLESTR value, void* argument, LONG reserved) override {
    return Record("WriteString " + Narrow(name) + " " + Narrow(value) + Reserved(reserved), argument);
  }
  STDMETHOD(WriteLong)(LPCOLESTR name, LONG value, void* argument, LONG reserved) override {
    return Record("WriteLong " + Narrow(name) + " " + std::to_string(value) + Reserved(reserved), argument);
  }
  STDMETHOD(WriteULong)(LPCOLESTR name, ULONG value, void* argument, LONG reserved) override {
    return Record("WriteULong " + Narrow(name) + " " + std::to_string(value) + Reserved(reserved), argument);
  }
  STDMETHOD(WriteDouble)(LPCOLESTR name, DOUBLE value, void* argument, LONG reserved) override {
    char text[40];
    // 17 significant digits tell any two different doubles apart: 0.5 stays "0.5", while 0.1 reads
    // "0.10000000000000001". The longest result has 24 characters.
    std::snprintf(text, sizeof text, "%.17g", value);
    return Record("WriteDouble " + Narrow(name) + " " + text + Reserved(reserved), argument);
  }
  // The number is recorded as it came, so VARIANT_TRUE reads -1 and a plain 1 passed by mistake
  // stays visible.
  STDMETHOD(WriteBool)(LPCOLESTR name, VARIANT_BOOL value, void* argument, LONG reserved) override {
    return Record("WriteBool " + Narrow(name) + " " + std::to_string(value) + Reserved(reserved), argument);
  }
  STDMETHOD(WriteVariant)(LPCOLESTR name, VARIANT value, void* argument, LONG reserved) override {
    // The type number is written for each variant, the value just for VT_I4 and VT_BSTR: a long 5
    // gives "vt3 5". Two variants of another type with different values leave the same line.
    std::string text = "vt" + std::to_string(value.vt);
    if (value.vt == VT_I4) text += " " + std::to_string(value.lVal);
    if (value.vt == VT_BSTR) text += " " + Narrow(value.bstrVal);
    return Record("WriteVariant " + Narrow(name) + " " + text + Reserved(reserved), argument);
  }
  STDMETHOD(WriteEncryptedString)(LPCOLESTR name, LPCOLESTR value, void* argument, LONG reserved) override {
    return Record("WriteEncryptedString " + Narrow(name) + " " + Narrow(value) + Reserved(reserved), argument);
  }
  // The index follows the value here, whereas WriteObjectItem puts it before the child's type
  // name.
  STDMETHOD(WriteStringItem)(LPCOLESTR name, LPCOLESTR value, LONG index, void* argument, LONG reserved) override {
    return Record("WriteStringItem " + Narrow(name) + " " + Narrow(value) + " " + std::to_string(index) +
                      Reserved(reserved),
                  argument);
  }
  STDMETHOD(WriteObjectItem)(LPCOLESTR name, ITVXmlSerialize* object, LONG index, void* argument,
                             LONG reserved) override {
    return RecordObject("WriteObjectItem " + Narrow(name) + " " + std::to_string(index), object, argument, reserved);
  }

 private:
  // Adds nothing for 0, so expected lines mention the reserved argument only when a caller sets
  // it.
  static std::string Reserved(LONG reserved) { return reserved == 0 ? "" : " reserved=" + std::to_string(reserved); }

  HRESULT Record(std::string call, void* argument) {
    // Taken before the push, so the first call has index 0. A failing call is still recorded
    // before its error is returned.
    const int index = static_cast<int>(calls.size());
    calls.push_back(std::move(call));
    arguments.push_back(argument);
    return index == failAt ? failure : S_OK;
  }

  // A null object leaves one line ending in "null" and no braces. Otherwise the child's type name
  // is recorded first, then the child serializes itself into this same writer, with the same
  // argument, so its calls land between the braces.
  HRESULT RecordObject(std::string call, ITVXmlSerialize* object, void* argument, LONG reserved) {
    if (object == nullptr) return Record(call + " null" + Reserved(reserved), argument);
    CComBSTR type;
    object->GetTypeName(&type);
    HRESULT hr = Record(call + " " + Narrow(type) + Reserved(reserved), argument);
    // When the object call itself fails, the child is not serialized and no brace is written.
    if (FAILED(hr)) return hr;
    calls.push_back("{");
    arguments.push_back(argument);
    hr = object->Serialize(this, argument);
    // Written even when the child's Serialize failed, so the braces stay balanced; the child's
    // result is returned afterwards.
    calls.push_back("}");
    arguments.push_back(argument);
    return hr;
  }
};

}  // namespace saxtest
