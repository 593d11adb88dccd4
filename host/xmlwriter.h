// The streaming XML writer of the callers' side: an ITVXmlWriter that writes real XML text
// (UTF-8) into memory or onto a stream, as the library's objects serialize themselves.
//
//   CComPtr<ITVXmlSerialize> object = ...;
//   std::string xml;
//   HRESULT hr = quodex::host::SerializeToXml(u"DataSet", object, &xml);
//
// gives
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <DataSet xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
//            xsi:type="TalveroReports.AdoNetDataSet" version="2">...</DataSet>
//
// Each write operation writes one complete element with the given name:
//   WriteString, WriteStringItem   <name>text</name>; a NULL or empty text <name/>
//   WriteLong, WriteULong          decimal digits, a "-" for negative numbers
//   WriteDouble                    the shortest text that reads back to the same double, "."
//                                  as decimal point, no grouping ("0.1", "1e+300"); "NaN", "INF",
//                                  "-INF"
//   WriteBool                      "true" for any non-zero value, else "false"
//   WriteVariant                   the attribute VariantType ("Nothing", "Null", "Integer" for
//                                  the 8-, 16- and 32-bit integers, "Double" for VT_R4/VT_R8,
//                                  "Currency", "String", "Boolean", "Decimal", "Object") and the
//                                  value's text in the fixed locale (English, United Kingdom;
//                                  "-1"/"0" for booleans); a date as
//                                  xsi:type="dateTime" "2024-3-5T9:7:0.005" (milliseconds kept, three digits);
//                                  an object as its own element (below) with VariantType
//                                  "Object". Other types (64-bit integers, arrays, by-reference
//                                  values, errors) are refused with E_UNEXPECTED, as is an
//                                  object that does not offer ITVXmlSerialize.
//   WriteEncryptedString           the password scrambled ("z..." marked form) with the
//                                  attribute EncrAlgo="KP8-EncryptPasswordDB"; a NULL or empty
//                                  password leaves the element without text
//   WriteObject, WriteObjectItem   NULL: <name/>. Otherwise the element carries the object's
//                                  type (xsi:type, its GetTypeName) and version (its
//                                  GetVersion), and its content is whatever the object's own
//                                  Serialize writes through this writer (the argument passed on)
//   StartElement, EndElement       a container element; the attribute list (NULL for none) gives
//                                  the start tag's attributes in its order. EndElement must name
//                                  the element open at that moment.
// Text is escaped ("&", "<", ">", and a carriage return as "&#13;" so that it survives
// parsing); attribute values also escape quotes, tabs and line ends. Names must be XML names.
//
// A write that cannot be done returns a failure and writes nothing of its element: E_INVALIDARG
// for a missing or invalid name, XMLDOM_E_UNREPRESENTABLE_CHAR for a character XML 1.0 cannot
// carry (U+0001, U+FFFE, a lone surrogate ...), E_UNEXPECTED for an EndElement that does not
// close the open element or a second top-level element, QUODEX_E_OBJECT_CONTAINS_ITSELF for an
// object that holds an object enclosing it, QUODEX_E_NESTING_TOO_DEEP for more than
// kMaxObjectDepth objects inside one another, the object's
// own failure from its Serialize, and the stream's failure when it cannot take the bytes. Once
// the stream has failed, every later write returns that failure.
//
// The XML declaration is written before the first element; the first (root) element declares
// the xsi prefix. One writer writes one document; it is not meant for several threads at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "internal_i.h"

namespace quodex::host {

// More objects than this written (or read) inside one another, the outermost one included, are
// refused with QUODEX_E_NESTING_TOO_DEEP; the limit and both codes are those of the document
// road (kMaxObjectNesting, PERSIST_E_NESTING_TOO_DEEP and PERSIST_E_OBJECT_CONTAINS_ITSELF in
// foundation/persistdom.h, which documents them).
inline constexpr int kMaxObjectDepth = 256;
inline constexpr HRESULT QUODEX_E_NESTING_TOO_DEEP = MAKE_HRESULT(1, FACILITY_ITF, 0xD820);
inline constexpr HRESULT QUODEX_E_OBJECT_CONTAINS_ITSELF = MAKE_HRESULT(1, FACILITY_ITF, 0xD821);

// The namespace that "xsi:type" belongs to.
inline constexpr const OLECHAR* kXsiNamespace = u"http://www.w3.org/2001/XMLSchema-instance";

class ATL_NO_VTABLE CXmlWriter : public CComObjectRootEx<CComMultiThreadModel>, public ITVXmlWriter {
 public:
  BEGIN_COM_MAP(CXmlWriter)
    COM_INTERFACE_ENTRY(ITVXmlWriter)
  END_COM_MAP()

  // A writer that keeps the text in memory (Text) or, with a stream, writes it onto the stream
  // whenever its buffer fills and at Flush. *ppWriter holds one reference.
  static HRESULT Create(IStream* stream, CXmlWriter** ppWriter);

  // A whole document: the XML declaration, the root element rootName with the object's type
  // and version, the object's members (its Serialize), the end tag; then Flush.
  HRESULT WriteDocument(LPCOLESTR rootName, ITVXmlSerialize* object, void* argument = nullptr);
  // Writes the buffered text onto the stream (nothing without a stream).
  HRESULT Flush();
  // The text written so far that has not gone to a stream.
  const std::string& Text() const noexcept { return m_buffer; }
  // True when every element that was opened has been closed again.
  bool Complete() const noexcept { return m_open.empty() && m_rootWritten; }

  STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved5)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved6)() override { return E_NOTIMPL; }
  STDMETHOD(StartElement)(LPCOLESTR name, void* pArgument, ITVXmlAttributeList* pAttributes) override;
  STDMETHOD(EndElement)(LPCOLESTR name, void* pArgument) override;
  STDMETHOD(WriteObject)(LPCOLESTR name, ITVXmlSerialize* pObject, void* pArgument, LONG reserved) override;
  STDMETHOD(WriteString)(LPCOLESTR name, LPCOLESTR value, void* pArgument, LONG reserved) override;
  STDMETHOD(WriteLong)(LPCOLESTR name, LONG value, void* pArgument, LONG reserved) override;
  STDMETHOD(WriteULong)(LPCOLESTR name, ULONG value, void* pArgument, LONG reserved) override;
  STDMETHOD(WriteDouble)(LPCOLESTR name, DOUBLE value, void* pArgument, LONG reserved) override;
  STDMETHOD(WriteBool)(LPCOLESTR name, VARIANT_BOOL value, void* pArgument, LONG reserved) override;
  STDMETHOD(WriteVariant)(LPCOLESTR name, VARIANT value, void* pArgument, LONG reserved) override;
  STDMETHOD(WriteEncryptedString)(LPCOLESTR name, LPCOLESTR value, void* pArgument, LONG reserved) override;
  STDMETHOD(WriteStringItem)(LPCOLESTR name, LPCOLESTR value, LONG index, void* pArgument, LONG reserved) override;
  STDMETHOD(WriteObjectItem)(LPCOLESTR name, ITVXmlSerialize* pObject, LONG index, void* pArgument,
                             LONG reserved) override;

 private:
  struct Attribute {
    std::u16string_view name;
    std::u16string_view value;
  };
  // Hashes names by their UTF-16 text, so a view finds its entry without a copy.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const noexcept { return std::hash<std::u16string_view>()(s); }
  };

  // The element as a whole, built in a scratch text first so that a refused element leaves
  // nothing behind.
  HRESULT WriteTextElement(LPCOLESTR name, const std::vector<Attribute>& attributes, std::u16string_view text);
  HRESULT WriteObjectElement(LPCOLESTR name, ITVXmlSerialize* object, std::vector<Attribute> attributes,
                             void* argument);
  HRESULT OpenTag(LPCOLESTR name, const std::vector<Attribute>& attributes, bool empty, std::string& out);
  // Writes the start tag of an element whose content follows, and keeps it open.
  HRESULT OpenElement(LPCOLESTR name, const std::vector<Attribute>& attributes);
  HRESULT BeginElement(LPCOLESTR name);
  HRESULT Append(const std::string& bytes);
  // The checked UTF-8 form of a name (NULL for one that is not an XML name), cached.
  const std::string* NameOf(std::u16string_view name);
  // Ends a write into the buffer that began at start: cuts it off again on failure, or passes
  // a full buffer on to the stream.
  HRESULT Written(size_t start, HRESULT hr);

  CComPtr<IStream> m_stream;
  std::string m_buffer;
  std::vector<std::u16string> m_open;  // the names of the open elements
  int m_objectDepth = 0;
  std::vector<IUnknown*> m_objects;  // the identities of the objects being written, outermost first
  std::unordered_map<std::u16string, std::string, NameHash, std::equal_to<>> m_names;
  std::vector<Attribute> m_scratch;  // StartElement's attributes
  bool m_rootWritten = false;
  HRESULT m_streamFailure = S_OK;
};

// The document of an object as UTF-8 text (see WriteDocument).
HRESULT SerializeToXml(LPCOLESTR rootName, ITVXmlSerialize* object, std::string* xml, void* argument = nullptr);
// The same onto a stream.
HRESULT SerializeToStream(LPCOLESTR rootName, ITVXmlSerialize* object, IStream* stream, void* argument = nullptr);

}  // namespace quodex::host
