#include "saxrowsetserializer.h"

#include "atl/comdef.h"
#include "dmrowset.h"

namespace _sax_util {

void CSAXRowsetSerializer::Write(LPCOLESTR, void* member, MemberKind kind, void*, ITVXmlWriter* writer,
                                 void* writerArgument, const void*) const {
  if (kind != MemberKind::WholeObject || member == nullptr || writer == nullptr) RaiseUnexpected();
  static_cast<CDMRowset*>(member)->StreamRowsetXml(writer, writerArgument);
}

void CSAXRowsetSerializer::StartElement(LPCOLESTR, LPCOLESTR, ITVSAXAttributes*, void*, MemberKind, void*,
                                        LONG*) const {
  _com_issue_error(E_NOTIMPL);
}

void CSAXRowsetSerializer::Value(LPCOLESTR, LPCOLESTR, void*, MemberKind, void*, const void*, LONG,
                                 const void*) const {
  _com_issue_error(E_NOTIMPL);
}

}  // namespace _sax_util
