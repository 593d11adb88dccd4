/*
 * A stateless bridge between the SAX element calls and a CDMRowset: writing hands the rowset the
 * caller's writer, reading passes it element starts and, separately, the embedded metadata object.
 * StartElement chooses between the two by path and reports its choice as a code, and Value accepts
 * only the code that announces an object. Arguments are checked through RaiseUnexpected before the
 * untyped member is cast.
 */
#include "saxrowsetserializer.h"

#include <string_view>

#include "atl/comdef.h"
#include "dmrowset.h"

namespace _sax_util {

void CSAXRowsetSerializer::Write(LPCOLESTR, void* member, MemberKind kind, void*, ITVXmlWriter* writer,
                                 void* writerArgument, const void*) const {
  if (kind != MemberKind::WholeObject || member == nullptr || writer == nullptr) RaiseUnexpected();
  static_cast<CDMRowset*>(member)->StreamRowsetXml(writer, writerArgument);
}

namespace {

// Whether the entry is "xml", the name walked once (this runs at every element of the rowset).
bool IsXmlEntry(LPCOLESTR entryName) {
  if (entryName == nullptr) return false;
  for (const char16_t c : std::u16string_view(u"xml")) {
    // A shorter name stops here at its terminator: for "xm" the third character is 0, not 'l', so
    // nothing beyond it is read.
    if (*entryName++ != c) return false;
  }
  // Rejects longer names such as "xml2", which pass the loop.
  return *entryName == 0;
}

}  // namespace

void CSAXRowsetSerializer::StartElement(LPCOLESTR entryName, LPCOLESTR path, ITVSAXAttributes* attributes,
                                        void* member, MemberKind kind, void*, LONG* code) const {
  if (!IsXmlEntry(entryName) || attributes == nullptr || member == nullptr || kind != MemberKind::WholeObject)
    RaiseUnexpected();
  const std::u16string_view p = path ? std::u16string_view(path) : u"";
  const CComBSTR& metaData = RowsetXmlFormat::GetNames().metaDataPath;
  // A null path has become an empty view by now, so it is compared without being dereferenced.
  if (p.starts_with(std::u16string_view(metaData.m_str, metaData.Length()))) {  // its length kept, not measured
    if (code != nullptr) *code = SaxValueCode::kObject;
    return;
  }
  if (code != nullptr) *code = SaxValueCode::kHandled;
  static_cast<CDMRowset*>(member)->OnRowsetElement(path, attributes);
}

void CSAXRowsetSerializer::Value(LPCOLESTR entryName, LPCOLESTR, void* member, MemberKind kind, void*,
                                 const void* value, LONG code, const void*) const {
  if (!IsXmlEntry(entryName) || member == nullptr || kind != MemberKind::WholeObject || code != SaxValueCode::kObject)
    RaiseUnexpected();
  static_cast<CDMRowset*>(member)->OnStreamedMetaData(static_cast<IUnknown*>(const_cast<void*>(value)));
}

}  // namespace _sax_util
