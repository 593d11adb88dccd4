/*
 * Carries a group path through the string element of the SAX serializers. Both methods get the
 * path's interface from PathOf, leave the conversion to the path itself and raise a failed HRESULT
 * as an error.
 */
#include "saxgrouppathserializer.h"

#include "dmgrouppath.h"

namespace _sax_util {

namespace {

IVDMGroupPath* PathOf(void* member, MemberKind kind) {
  if (kind != MemberKind::WholeObject || member == nullptr) RaiseUnexpected();
  // The cast from void* must name the concrete class; the return then converts to the interface
  // base with the right pointer adjustment.
  return static_cast<CDMGroupPath*>(member);
}

}  // namespace

void CSAXGroupPathSerializer::Write(LPCOLESTR name, void* member, MemberKind kind, void*, ITVXmlWriter* writer,
                                    void* writerArgument, const void*) const {
  IVDMGroupPath* path = PathOf(member, kind);
  if (writer == nullptr) RaiseUnexpected();
  CComBSTR text;
  const HRESULT hr = path->ToString(&text);
  if (FAILED(hr)) _com_issue_error(hr);
  CheckWriter(writer->WriteString(name, text.m_str, writerArgument, 0));
}

void CSAXGroupPathSerializer::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void*, const void* value,
                                    LONG code, const void*) const {
  IVDMGroupPath* path = PathOf(member, kind);
  if (code != SaxValueCode::kString) RaiseUnexpected();
  CComBSTR text(static_cast<LPCOLESTR>(value));
  // A null value also gives a null text, so only a null text from a non-null value means a failed
  // allocation.
  if (value != nullptr && !text) _com_issue_error(E_OUTOFMEMORY);
  const HRESULT hr = path->FromString(text);
  if (FAILED(hr)) _com_issue_error(hr);
}

}  // namespace _sax_util
