// Helpers shared by the tests of the document object model.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "atl/ccombstr.h"
#include "atl/ccomptr.h"
#include "atl/ccomvariant.h"
#include "com/com.h"
#include "xmldom/xmldom.h"

namespace domtest {

// The raw pointer is written straight into the empty smart pointer, which then owns that one
// reference. A failure is only recorded, so the caller carries on with a null pointer.
inline CComPtr<IXMLDOMDocument> NewDocument(REFCLSID clsid = CLSID_FreeThreadedDOMDocument40) {
  CComPtr<IXMLDOMDocument> doc;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument, reinterpret_cast<void**>(&doc.p));
  EXPECT_EQ(hr, S_OK);
  return doc;
}

inline std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Takes the length from the BSTR, not from a terminator, so embedded NULs survive. A null BSTR and
// an empty one both come back empty.
inline std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

inline std::u16string Xml(IXMLDOMNode* node) {
  CComBSTR s;
  EXPECT_EQ(node->get_xml(&s), S_OK);
  return Str(s);
}

inline std::u16string Text(IXMLDOMNode* node) {
  CComBSTR s;
  EXPECT_EQ(node->get_text(&s), S_OK);
  return Str(s);
}

inline std::u16string Name(IXMLDOMNode* node) {
  CComBSTR s;
  EXPECT_EQ(node->get_nodeName(&s), S_OK);
  return Str(s);
}


inline CComPtr<IXMLDOMElement> Root(IXMLDOMDocument* doc) {
  CComPtr<IXMLDOMElement> root;
  EXPECT_EQ(doc->get_documentElement(&root), S_OK);
  return root;
}

inline CComPtr<IXMLDOMElement> NewElement(IXMLDOMDocument* doc, const char16_t* name) {
  CComPtr<IXMLDOMElement> e;
  EXPECT_EQ(doc->createElement(CComBSTR(name), &e), S_OK);
  return e;
}

// ASSERT returns from this helper only; the calling test runs on after a failure here.
inline void Append(IXMLDOMNode* parent, IXMLDOMNode* child) {
  CComPtr<IXMLDOMNode> out;
  ASSERT_EQ(parent->appendChild(child, &out), S_OK);
}

// The attribute's value; "<null>" when getAttribute answers VT_NULL.
inline std::u16string Attr(IXMLDOMElement* e, const char16_t* name) {
  CComVariant v;
  HRESULT hr = e->getAttribute(CComBSTR(name), &v);
  // The return code and the variant type must agree: S_FALSE goes with VT_NULL, S_OK with a
  // string.
  if (v.vt == VT_NULL) {
    EXPECT_EQ(hr, S_FALSE);
    return u"<null>";
  }
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  return v.vt == VT_BSTR ? Str(v.bstrVal) : u"<wrong type>";
}

inline void SetAttr(IXMLDOMElement* e, const char16_t* name, const char16_t* value) {
  ASSERT_EQ(e->setAttribute(CComBSTR(name), CComVariant(value)), S_OK);
}

// loadXML that must succeed.
inline void LoadXml(IXMLDOMDocument* doc, const char16_t* text) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(doc->loadXML(CComBSTR(text), &ok), S_OK) << Narrow(text);
  ASSERT_EQ(ok, VARIANT_TRUE);
}

struct ParseResult {
  LONG code = 0;
  LONG line = 0;
  LONG linepos = 0;
  std::u16string reason;
  std::u16string url;
};

inline ParseResult ParseErrorOf(IXMLDOMDocument* doc) {
  ParseResult r;
  CComPtr<IXMLDOMParseError> pe;
  EXPECT_EQ(doc->get_parseError(&pe), S_OK);
  if (!pe) return r;
  // The getters' results are not checked, since get_errorCode answers S_FALSE when there is no
  // error. The code then reads 0.
  pe->get_errorCode(&r.code);
  pe->get_line(&r.line);
  pe->get_linepos(&r.linepos);
  CComBSTR reason, url;
  pe->get_reason(&reason);
  pe->get_url(&url);
  r.reason = Str(reason);
  r.url = Str(url);
  return r;
}

// The description of the thread's error information (empty without one).
inline std::u16string ErrorDescription() {
  CComPtr<IErrorInfo> info;
  // GetErrorInfo hands the error object over and clears it from the thread, so a second call for
  // the same failure gives an empty string.
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  CComBSTR d;
  info->GetDescription(&d);
  return Str(d);
}

inline CComPtr<IStream> StreamOf(const std::string& bytes) {
  CComPtr<IStream> s;
  // SHCreateMemStream copies the bytes, so the string may be a temporary. Attach takes over the
  // returned reference without adding another.
  s.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
  return s;
}

inline std::string StreamBytes(IStream* s) {
  // Rewinds first, because a save leaves the position after its last byte. Reading then leaves it
  // at the end, so a caller must rewind again before loading from the stream.
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::string out;
  char buf[4096];
  ULONG got = 0;
  // A memory stream answers S_FALSE for a read that reaches its end, with the bytes it had.
  while (SUCCEEDED(s->Read(buf, sizeof buf, &got)) && got > 0) out.append(buf, got);
  return out;
}

// The bytes save writes to a stream.
inline std::string Saved(IXMLDOMDocument* doc) {
  CComPtr<IStream> out = StreamOf("");
  EXPECT_EQ(doc->save(CComVariant(static_cast<IUnknown*>(out.p))), S_OK);
  return StreamBytes(out);
}

}  // namespace domtest
