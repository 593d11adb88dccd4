// The streaming XML reader of the callers' side: it parses XML text with expat (never holding
// the whole document) and sends the events of one object's element to that object's
// ITVSAXEventHandler, the way the library's objects read themselves back.
//
//   quodex::host::SaxReader reader;                      // nested objects: the host's factory
//   HRESULT hr = reader.Read(xml, handler);             // into an existing object
//   CComPtr<IVDMAdoNetDataSet> data;
//   hr = reader.ReadObject(xml, IID_IVDMAdoNetDataSet, reinterpret_cast<void**>(&data));
//
// The document element is the object's own element (path ""): its start resets the object.
// Every element below it is announced with its path relative to the object's element, the
// local names (prefixes dropped) joined by "/" ("Formula/ID"), and the code the start event
// answers decides what follows:
//   S_FALSE (an element the object does not know): the element and everything in it are skipped.
//   0 or 1: no value; its child elements are announced in turn, then its end.
//   2 (or 7 for an element whose VariantType is "Object"): a nested object. With an
//     "xsi:type" the object is created through the factory (type and "version" attribute), it
//     receives its own element's events with paths relative to that element, and is then
//     delivered with ObjectValue; without one (a NULL object was written) ObjectValue gets NULL.
//   3 to 9: at the element's end its text is converted and delivered with the value event of
//     the code: 3 the text as it stands; 4 and 5 decimal integers (32-bit, signed or unsigned);
//     6 a double ("." as decimal point, exponents, "NaN", "INF", "-INF"); 8 "true"/"false" (any
//     case) or "1"/"0"; 7 a VARIANT by its VariantType attribute (the writer's names, compared
//     without case; xsi:type="dateTime" for dates; without either, the text as VT_BSTR, or
//     VT_EMPTY when there is none); 9 a scrambled password, unscrambled and delivered with
//     StringValue (code 3), NULL when the element has no text.
// Then the element's end is announced. Leading and trailing white space is ignored for numbers
// and booleans; texts keep theirs.
//
// Each start event gets an ITVSAXAttributes over the element's attributes: GetValue by
// qualified name ("rs:name") gives a copy of the value, or NULL and S_FALSE when the element
// has no such attribute.
//
// A read stops at the first failure and returns it: a parse error (the platform's XMLDOM_E_...
// codes; a document type declaration is refused with XMLDOM_E_DTD_PROHIBITED, no entity is
// ever expanded but the five predefined ones and character references), a handler's failing
// event (for example E_UNEXPECTED for a value a member cannot take), a text that does not read
// as its code asks (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW), an object that cannot be created
// (the factory's code), that has no ITVSAXEventHandler or that the factory did not hand out
// (E_NOINTERFACE), more than kMaxReadObjectDepth objects inside one another (QUODEX_E_NESTING_TOO_DEEP, the
// code and limit of xmlwriter.h). ErrorLine, ErrorColumn and
// ErrorDescription tell where and why. What was delivered before the failure stays delivered.
//
// Memory: the reader keeps the open elements' names, the text of the element being read and one
// parse buffer; nothing grows with the number of elements in a document.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "atl/atlbase.h"
#include "com/com.h"
#include "internal_i.h"
#include "xmlwriter.h"

namespace quodex::host {

// Objects read inside one another, the document element's included: the writer's limit.
inline constexpr int kMaxReadObjectDepth = kMaxObjectDepth;

class SaxReader {
 public:
  // factory creates nested objects; NULL: the host's object factory (objectfactory.h).
  explicit SaxReader(ISPersistXmlObjectFactory* factory = nullptr) noexcept;
  ~SaxReader();
  SaxReader(const SaxReader&) = delete;
  SaxReader& operator=(const SaxReader&) = delete;

  // Sends the events of the document element to the handler.
  HRESULT Read(std::string_view xml, ITVSAXEventHandler* handler);
  HRESULT Read(IStream* stream, ITVSAXEventHandler* handler);

  // Creates the object of the document element's xsi:type through the factory, reads it and
  // hands it out asked for riid.
  HRESULT ReadObject(std::string_view xml, REFIID riid, void** ppObject);
  HRESULT ReadObject(IStream* stream, REFIID riid, void** ppObject);

  // Where and why the last read failed (line and column from 1; 0 when unknown).
  unsigned long ErrorLine() const noexcept { return m_errorLine; }
  unsigned long ErrorColumn() const noexcept { return m_errorColumn; }
  const std::string& ErrorDescription() const noexcept { return m_errorDescription; }

  // The bytes handed to the parser at a time when reading a stream.
  static constexpr size_t kChunkSize = 64 * 1024;

 private:
  class Session;
  struct Source {
    std::string_view text;
    IStream* stream = nullptr;
  };
  HRESULT Run(const Source& source, ITVSAXEventHandler* handler, IUnknown** created);

  CComPtr<ISPersistXmlObjectFactory> m_factory;
  unsigned long m_errorLine = 0;
  unsigned long m_errorColumn = 0;
  std::string m_errorDescription;
};

}  // namespace quodex::host
