// The document: creating nodes, loading from files, streams, text and other documents,
// saving, the parse error object, and the class objects of the document classes.
#include "xmldom/domdocument.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <iterator>
#include <vector>

#include <unicode/ucnv.h>

namespace qx_xml {

// ---------------------------------------------------------------------------------------------
// The parse error of one load; never changes once made.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class ParseError final : public SimpleObject<ParseError, IXMLDOMParseError> {
 public:
  ParseError(const ParseFailure& f, std::u16string url) : f_(f), url_(std::move(url)) {}

  STDMETHODIMP get_errorCode(LONG* errorCode) override { return Number(errorCode, f_.code); }
  STDMETHODIMP get_url(BSTR* urlString) override { return Text(urlString, url_); }
  STDMETHODIMP get_reason(BSTR* reasonString) override { return Text(reasonString, f_.reason); }
  STDMETHODIMP get_srcText(BSTR* sourceString) override { return Text(sourceString, f_.srcText); }
  STDMETHODIMP get_line(LONG* lineNumber) override { return Number(lineNumber, f_.line); }
  STDMETHODIMP get_linepos(LONG* linePosition) override { return Number(linePosition, f_.linepos); }
  STDMETHODIMP get_filepos(LONG* filePosition) override { return Number(filePosition, f_.filepos); }

 private:
  // With no error recorded the value is 0 and the result S_FALSE, a success code, so a caller that
  // tests only for failure still reads a defined number.
  HRESULT Number(LONG* out, LONG value) const {
    if (!out) return E_INVALIDARG;
    *out = f_.code == S_OK ? 0 : value;
    return f_.code == S_OK ? S_FALSE : S_OK;
  }
  // The caller receives a new BSTR and has to free it. With no error recorded it gets NULL and
  // S_FALSE, which tells that case apart from an error whose text is merely empty.
  HRESULT Text(BSTR* out, const std::u16string& value) const {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (f_.code == S_OK) return S_FALSE;
    *out = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  // Both fields are const because get_parseError gives the same object to any number of callers,
  // who read it without a lock. A later load puts a new object in the document, so one that a
  // caller kept still describes the load it came from.
  const ParseFailure f_;
  const std::u16string url_;
};
#pragma GCC diagnostic pop

namespace {

// ---------------------------------------------------------------------------------------------
// Locations: file names and file: URLs. Every other URL is refused.
struct Location {
  std::string path;
  // S_OK means that path can be opened. With any other value path stays empty, and load or save
  // reports this code together with reason.
  HRESULT refused = S_OK;
  std::u16string reason;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes what it can and copies the rest: "a%20b" becomes "a b", while "100%" and "%zz" stay as
// they are. HexValue returns -1 for a character that is no hex digit, so both digits are tested
// before either is used.
std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

Location Resolve(BSTR source) {
  Location loc;
  std::string text = ToInternal(source);
  // A URL scheme: a letter, then letters, digits, "+", "-" or ".", then ":". One letter before
  // the colon is taken as a drive-style file name, not a scheme.
  size_t colon = text.find(':');
  bool scheme = colon != std::string::npos && colon >= 2 &&
                ((text[0] | 0x20) >= 'a' && (text[0] | 0x20) <= 'z');
  // One character outside the scheme alphabet makes the whole text a file name. In "dir/a:b.xml"
  // the colon is at 5, but the "/" at 3 ends the test, so the text is opened as a path.
  for (size_t i = 1; scheme && i < colon; ++i) {
    char c = text[i];
    scheme = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
             c == '.';
  }
  if (!scheme) {
    loc.path = text;
    return loc;
  }
  std::string name = text.substr(0, colon);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view rest = std::string_view(text).substr(colon + 1);
  if (name == "file") {
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      size_t slash = rest.find('/');
      std::string_view host = rest.substr(0, slash);
      if (!host.empty() && host != "localhost") {
        loc.refused = XMLDOM_E_URL_REFUSED;
        loc.reason = u"The file URL '" + std::u16string(source) +
                     u"' names another host; only local files can be read (no network access).";
        return loc;
      }
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // Percent signs are decoded only in URLs. A plain file name returned earlier, so "a%20b.xml"
    // given as a name opens a file that really has the percent sign in it.
    loc.path = PercentDecoded(rest);
    return loc;
  }
  loc.refused = XMLDOM_E_URL_REFUSED;
  loc.reason = u"The URL '" + std::u16string(source) + u"' was refused: documents are read only from local files, " +
               u"file: URLs, streams and text; nothing is fetched over a network.";
  return loc;
}

// Maps the errno of a failed open to the HRESULT that a load puts in its parse error and that save
// returns.
HRESULT FileError(int err) {
  switch (err) {
    case ENOENT: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EISDIR: return E_ACCESSDENIED;
    case ENOSPC: return STG_E_MEDIUMFULL;
    case ENOMEM: return E_OUTOFMEMORY;
    default: return STG_E_READFAULT;
  }
}

std::u16string ErrnoText(int err) { return ToUtf16(std::strerror(err)); }

// Reads the whole file into text, sized from the file's length so it is read without copying.
HRESULT ReadFile(const std::string& path, OwnedText& text, ParseFailure& f, const std::u16string& url) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    // errno is copied at once because building the message below makes further calls that may
    // change it.
    int err = errno;
    f.code = FileError(err);
    f.reason = u"The file '" + url + u"' cannot be opened: " + ErrnoText(err) + u".";
    // S_FALSE says that f describes the failure. The load then ends with this in the document's
    // parse error rather than with a failing HRESULT.
    return S_FALSE;
  }
  struct stat info {};
  // Only a regular file has a length worth using. For a pipe or a device the capacity starts at 1
  // after the next line and doubles in the loop: 1, 2, 4 and so on.
  size_t capacity = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0;
  // A file of 100 bytes gets 101. The first read takes 100, the second asks for the one byte left,
  // gets 0 and ends the loop. With exactly 100 the buffer would be full, and it would be doubled
  // and copied just to find the end.
  capacity += 1;  // room for the read that meets the end
  HRESULT hr = text.Allocate(capacity) ? S_OK : E_OUTOFMEMORY;
  size_t used = 0;
  while (hr == S_OK) {
    if (used == capacity) {  // a file that grew, or one whose size was unknown
      OwnedText bigger;
      if (!bigger.Allocate(capacity * 2)) {
        hr = E_OUTOFMEMORY;
        break;
      }
      std::memcpy(bigger.data, text.data, used);
      text = std::move(bigger);
      capacity *= 2;
    }
    size_t n = std::fread(text.data + used, 1, capacity - used, file);
    used += n;
    if (n == 0) break;
  }
  // Both the error flag and errno are taken before fclose, which ends the stream's life and may
  // itself change errno.
  bool failed = std::ferror(file) != 0;
  int err = failed ? errno : 0;
  std::fclose(file);
  text.size = used;
  if (hr != S_OK) return hr;
  if (failed) {
    // Opening a directory for reading can succeed, with EISDIR coming only from the read. It gets
    // the same code that FileError gives when the open itself fails that way.
    f.code = err == EISDIR ? E_ACCESSDENIED : STG_E_READFAULT;
    f.reason = u"The file '" + url + u"' cannot be read: " + ErrnoText(err) + u".";
    return S_FALSE;
  }
  return S_OK;
}

// Reads a stream to its end, sized from Stat when the stream tells its size.
HRESULT ReadStream(ISequentialStream* stream, OwnedText& text, ParseFailure& f) {
  // Stays 0 when the stream has no IStream, when Stat or Seek fails, or when the position lies
  // past the end. Otherwise it covers only what is left to read: a stream of 10000 bytes standing
  // at 4000 gives 6001.
  size_t capacity = 0;
  Ptr<IStream> full;
  stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(full.put()));
  if (full) {
    STATSTG stat{};
    LARGE_INTEGER zero{};
    ULARGE_INTEGER position{};
    if (SUCCEEDED(full->Stat(&stat, STATFLAG_NONAME)) && SUCCEEDED(full->Seek(zero, STREAM_SEEK_CUR, &position)) &&
        stat.cbSize.QuadPart >= position.QuadPart)
      capacity = static_cast<size_t>(stat.cbSize.QuadPart - position.QuadPart) + 1;  // +1: the read that meets the end
  }
  // Covers the unknown size and also small ones, for which Stat may have said little: anything
  // under 4096 starts with 64 KiB, so a stream that turns out longer does not begin with a string
  // of tiny reads and copies.
  if (capacity < 4096) capacity = 65536;
  if (!text.Allocate(capacity)) return E_OUTOFMEMORY;
  size_t used = 0;
  while (true) {
    if (used == capacity) {
      OwnedText bigger;
      if (!bigger.Allocate(capacity * 2)) return E_OUTOFMEMORY;
      std::memcpy(bigger.data, text.data, used);
      text = std::move(bigger);
      capacity *= 2;
    }
    // Read counts in a 32-bit ULONG, so a request is held to 2^30 bytes. A larger remainder is
    // read over several rounds.
    ULONG want = static_cast<ULONG>(std::min<size_t>(capacity - used, 1u << 30));
    ULONG got = 0;
    HRESULT hr = stream->Read(text.data + used, want, &got);
    if (FAILED(hr)) {
      f.code = hr;
      f.reason = u"The stream cannot be read.";
      return S_FALSE;
    }
    // A stream that claims more than it was asked for would push used past capacity, and capacity
    // - used would then wrap to a huge number.
    if (got > want) got = want;
    used += got;
    text.size = used;
    // The bytes are counted before this test because a stream may deliver its last ones together
    // with S_FALSE. A short read with S_OK does not end the loop; the next round asks again.
    if (got == 0 || hr == S_FALSE) return S_OK;
  }
}

// The bytes of a VT_ARRAY|VT_UI1 (one dimension), as a document's bytes.
HRESULT ReadByteArray(SAFEARRAY* array, OwnedText& text) {
  if (!array || SafeArrayGetDim(array) != 1) return E_INVALIDARG;
  // The preset bounds describe an empty array, so n is 0 if the bounds cannot be read. Both bounds
  // are inclusive: 1 to 5 makes 5 bytes.
  LONG lower = 0;
  LONG upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  size_t n = upper >= lower ? static_cast<size_t>(upper - lower) + 1 : 0;
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(array, &data);
  if (FAILED(hr)) return hr;
  if (text.Allocate(n)) {
    if (n) std::memcpy(text.data, data, n);
  } else {
    // Only noted here, not returned, because the array is locked by SafeArrayAccessData and has to
    // reach SafeArrayUnaccessData on this path too.
    hr = E_OUTOFMEMORY;
  }
  SafeArrayUnaccessData(array);
  return hr;
}

// The VARIANT a load or save is given, with one level of reference removed.
const VARIANT* Deref(const VARIANT& v, VARIANT& scratch) {
  if (v.vt == (VT_BYREF | VT_VARIANT)) return v.pvarVal ? v.pvarVal : &v;
  // scratch borrows the string or interface pointer without copying it or adding a reference. It
  // must therefore never be cleared with VariantClear, and it is good only while v is. Types not
  // handled below come back as v itself, among them a byte array by reference, which load unwraps
  // on its own.
  VariantInit(&scratch);
  if (v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal) {
    scratch.vt = VT_BSTR;
    scratch.bstrVal = *v.pbstrVal;
    return &scratch;
  }
  if (v.vt == (VT_BYREF | VT_UNKNOWN) && v.ppunkVal) {
    scratch.vt = VT_UNKNOWN;
    scratch.punkVal = *v.ppunkVal;
    return &scratch;
  }
  if (v.vt == (VT_BYREF | VT_DISPATCH) && v.ppdispVal) {
    scratch.vt = VT_DISPATCH;
    scratch.pdispVal = *v.ppdispVal;
    return &scratch;
  }
  return &v;
}

// Text as UTF-8 for parsing, keeping U+0000 as a 0 byte and a lone surrogate in its three-byte
// form, so that the well-formedness check reports either where it is. NULs after the text (a
// BSTR longer than the string it holds) are left out, as the platform reads the string only.
HRESULT ToParseText(BSTR s, OwnedText& out) {
  size_t n = s ? SysStringLen(s) : 0;
  while (n > 0 && s[n - 1] == 0) --n;
  if (!out.Allocate(InternalLengthBound(s, n))) return E_OUTOFMEMORY;
  // The buffer was sized by an upper bound, so the size is set to what the encoder really wrote.
  out.size = EncodeInternal(s, n, out.data, true);
  return S_OK;
}

// Turns the UTF-8 markup into out in the encoding a declaration names: UTF-16 with its
// byte-order mark, or any encoding ICU knows, characters it cannot hold written as character
// references. S_FALSE for UTF-8: the markup is written as it is.
HRESULT EncodeOutput(std::string_view markup, const std::string& encoding, std::string& out) {
  std::string lower = encoding;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower.empty() || lower == "utf-8" || lower == "utf8") return S_FALSE;
  std::u16string wide = ToUtf16(markup);
  if (lower == "utf-16" || lower == "unicode" || lower == "ucs-2" || lower == "iso-10646-ucs-2") {
    std::string bytes;
    // Two bytes for the byte-order mark and two for each UTF-16 unit, low byte first: "A" becomes
    // FF FE 41 00. Shifting the units apart gives this order on any host, and a surrogate pair is
    // simply written as its two units.
    bytes.resize(2 + wide.size() * 2);
    bytes[0] = '\xFF';
    bytes[1] = '\xFE';
    for (size_t i = 0; i < wide.size(); ++i) {
      bytes[2 + 2 * i] = static_cast<char>(wide[i] & 0xFF);
      bytes[3 + 2 * i] = static_cast<char>(wide[i] >> 8);
    }
    out.swap(bytes);
    return S_OK;
  }
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(encoding.c_str(), &status);
  if (U_FAILURE(status) || !conv) {
    if (conv) ucnv_close(conv);
    return ReportError(XMLDOM_E_UNSUPPORTED_ENCODING,
                       u"The document declares the encoding '" + ToUtf16(encoding) + u"', which cannot be written.");
  }
  status = U_ZERO_ERROR;
  // Makes ICU write a character that the encoding lacks as a decimal reference. The euro sign
  // U+20AC in ISO-8859-1 comes out as "&#8364;", which an XML parser reads back as the same
  // character.
  ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr, &status);
  std::string bytes;
  // A first guess that spares a measuring pass. If it is too small, ICU reports an overflow and
  // returns the full length needed, so the second round has room. The converter is reset in
  // between because the cut-off attempt may have left state in it.
  bytes.resize(wide.size() * 2 + 16);
  while (true) {
    status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(conv, bytes.data(), static_cast<int32_t>(bytes.size()),
                                reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      bytes.resize(static_cast<size_t>(n) + 16);
      ucnv_reset(conv);
      continue;
    }
    if (U_FAILURE(status)) {
      ucnv_close(conv);
      return ReportError(E_FAIL, u"The document cannot be written in the encoding '" + ToUtf16(encoding) + u"'.");
    }
    bytes.resize(static_cast<size_t>(n));
    break;
  }
  ucnv_close(conv);
  out.swap(bytes);
  return S_OK;
}

// Copies the visible top-level nodes of one tree into another (pugixml copies without recursion).
bool CopyTree(const Tree& from, Tree& to) {
  // Goes through the tree's own FirstChild and Next, so only nodes that count as children of the
  // document are copied. When append_copy fails the target is left half filled, and the caller has
  // to throw it away.
  for (pugi::xml_node c = from.FirstChild(from.doc); c; c = from.Next(c))
    if (!to.doc.append_copy(c)) return false;
  return true;
}


}  // namespace

// ---------------------------------------------------------------------------------------------
// Document
Document::Document() = default;

Document::~Document() {
  // The pointer is tested because Create can fail before it has set a parse error.
  if (parseError_) parseError_->Release();
}

HRESULT Document::Create(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return Guarded([&] {
    // The Ptr owns the document until the lambda ends, while QueryInterface adds the reference the
    // caller receives. If the interface is not supported, no reference is added and the document
    // goes away with the Ptr.
    Ptr<Document> d(new Document(), false);
    auto tree = std::make_shared<Tree>();
    d->SetTree(tree);
    // A new document starts with an error object that records no error, so get_parseError can add
    // a reference without testing for NULL.
    d->parseError_ = new ParseError(ParseFailure(), std::u16string());
    return d->QueryInterface(riid, ppv);
  });
}

STDMETHODIMP Document::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  // The two interface bases of a document have different addresses. IUnknown is answered with the
  // IXMLDOMDocument one each time, since COM compares IUnknown pointers to tell whether two
  // objects are the same. IQxDomNode is how load, save and putref_documentElement recognise the
  // nodes of this implementation.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode || riid == IID_IXMLDOMDocument) {
    *ppv = static_cast<IXMLDOMDocument*>(this);
  } else if (riid == IID_IQxDomNode) {
    *ppv = static_cast<IQxDomNode*>(this);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) Document::AddRef() { return refs_.fetch_add(1) + 1; }

STDMETHODIMP_(ULONG) Document::Release() {
  // The count is kept in a local because refs_ is gone after the delete. The atomic subtraction
  // lets exactly one thread see 0.
  ULONG n = refs_.fetch_sub(1) - 1;
  if (n == 0) delete this;
  return n;
}

// Swaps instead of assigning, so the caller's variable ends up with the old tree and can drop it
// after the lock is released. self_ has to be renewed at the same time, as it names the document
// node of the tree in use. Once the document is shared, call this with the lock held.
void Document::SetTree(std::shared_ptr<Tree>& tree) {
  tree_.swap(tree);
  self_ = NodeRef{this, tree_, tree_->doc, {}};
}

// The document passes itself to the operations in ops for its general node methods, down to
// get_baseName. Only get_parentNode is answered here, because a document has no parent.
STDMETHODIMP Document::get_nodeName(BSTR* name) { return ops::NodeName(this, name); }
STDMETHODIMP Document::get_nodeValue(VARIANT* value) { return ops::NodeValue(this, value); }
STDMETHODIMP Document::put_nodeValue(VARIANT value) { return ops::PutNodeValue(this, value); }
STDMETHODIMP Document::get_nodeType(DOMNodeType* type) { return ops::NodeType(this, type); }
STDMETHODIMP Document::get_parentNode(IXMLDOMNode** parent) {
  if (!parent) return E_INVALIDARG;
  *parent = nullptr;
  return S_FALSE;
}
STDMETHODIMP Document::get_childNodes(IXMLDOMNodeList** children) { return ops::ChildNodes(this, children); }
STDMETHODIMP Document::get_firstChild(IXMLDOMNode** child) { return ops::FirstChild(this, child); }
STDMETHODIMP Document::get_lastChild(IXMLDOMNode** child) { return ops::LastChild(this, child); }
STDMETHODIMP Document::get_previousSibling(IXMLDOMNode** sibling) { return ops::Previous(this, sibling); }
STDMETHODIMP Document::get_nextSibling(IXMLDOMNode** sibling) { return ops::Next(this, sibling); }
STDMETHODIMP Document::get_attributes(IXMLDOMNamedNodeMap** attributeMap) { return ops::Attributes(this, attributeMap); }
STDMETHODIMP Document::insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) {
  return ops::InsertBefore(this, newChild, refChild, outNewChild);
}
STDMETHODIMP Document::replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) {
  return ops::ReplaceChild(this, newChild, oldChild, outOldChild);
}
STDMETHODIMP Document::removeChild(IXMLDOMNode* childNode, IXMLDOMNode** oldChild) {
  return ops::RemoveChild(this, childNode, oldChild);
}
STDMETHODIMP Document::appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) {
  return ops::AppendChild(this, newChild, outNewChild);
}
STDMETHODIMP Document::hasChildNodes(VARIANT_BOOL* hasChild) { return ops::HasChildNodes(this, hasChild); }
STDMETHODIMP Document::get_ownerDocument(IXMLDOMDocument** document) { return ops::OwnerDocumentOf(this, document); }
STDMETHODIMP Document::get_text(BSTR* text) { return ops::Text(this, text); }
STDMETHODIMP Document::put_text(BSTR text) { return ops::PutText(this, text); }
STDMETHODIMP Document::get_xml(BSTR* xmlString) { return ops::Xml(this, xmlString); }
STDMETHODIMP Document::get_namespaceURI(BSTR* namespaceURI) { return ops::NamespaceURI(this, namespaceURI); }
STDMETHODIMP Document::get_prefix(BSTR* prefixString) { return ops::Prefix(this, prefixString); }
STDMETHODIMP Document::get_baseName(BSTR* nameString) { return ops::BaseName(this, nameString); }

STDMETHODIMP Document::get_documentElement(IXMLDOMElement** element) {
  if (!element) return E_INVALIDARG;
  *element = nullptr;
  return Guarded([&] {
    std::lock_guard<std::mutex> lock(mu_);
    // The root element need not be the first child: a declaration, comments or processing
    // instructions may come before it. A document without an element gives NULL and S_FALSE.
    for (pugi::xml_node c = tree_->FirstChild(tree_->doc); c; c = tree_->Next(c))
      if (c.type() == pugi::node_element) return WrapOut(this, tree_, c, element);
    return S_FALSE;
  });
}

STDMETHODIMP Document::putref_documentElement(IXMLDOMElement* element) {
  if (!element) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    // An element of another DOM implementation does not answer this interface. It is turned away
    // here, before its internals are touched.
    Ptr<IQxDomNode> child;
    element->QueryInterface(IID_IQxDomNode, reinterpret_cast<void**>(child.put()));
    if (!child)
      return ReportError(E_INVALIDARG, u"The node does not belong to this document object model.");
    Document* other = child->OwnerDocument();
    // Holds the document that the moved node used to belong to. Its last reference may go with the
    // Release below, which would destroy the document and its mutex, so that has to wait until the
    // locks are gone.
    Document* released = nullptr;
    auto body = [&]() -> HRESULT {
      const NodeRef c = child->Ref();
      if (c.attr || c.node.type() != pugi::node_element) return E_INVALIDARG;
      NodeRef existing{this, tree_, {}, {}};
      for (pugi::xml_node n = tree_->FirstChild(tree_->doc); n; n = tree_->Next(n))
        if (n.type() == pugi::node_element) existing.node = n;
      pugi::xml_node result;
      HRESULT hr = ops::InsertLocked(self_, c, existing.node ? &existing : nullptr, static_cast<bool>(existing.node),
                                     result);
      // The wrapper the caller holds must follow its element. If the insertion gave a different
      // node or the element came from another tree, it is rebound to this document; otherwise it
      // already points to the right place.
      if (SUCCEEDED(hr) && (result != c.node || c.tree != tree_))
        released = child->Rebind(NodeRef{this, tree_, result, {}});
      return hr;
    };
    HRESULT hr;
    // Locking the same std::mutex twice is undefined, so an element of this very document takes
    // one lock. For two documents scoped_lock takes both without deadlock, even while another
    // thread moves an element the opposite way.
    if (other == this) {
      std::lock_guard<std::mutex> lock(mu_);
      hr = body();
    } else {
      std::scoped_lock lock(mu_, other->Mutex());
      hr = body();
    }
    if (released) released->Release();
    return hr;
  });
}

// The text becomes the name of an element but the value of any other kind.
HRESULT Document::MakeNode(pugi::xml_node_type type, std::string_view text, REFIID riid, void** ppv) {
  return type == pugi::node_element ? MakeNamedNode(type, text, {}, {}, {}, riid, ppv)
                                    : MakeNamedNode(type, {}, text, {}, {}, riid, ppv);
}

HRESULT Document::MakeNamedNode(pugi::xml_node_type type, std::string_view name, std::string_view value,
                                std::string_view declName, std::string_view declUri, REFIID riid, void** ppv) {
  // Takes the lock itself, so a caller must not hold it. The new node hangs under orphans until it
  // is inserted somewhere, as a pugixml node has to live inside a document.
  std::lock_guard<std::mutex> lock(mu_);
  tree_->CollectOrphans();
  pugi::xml_node n = tree_->orphans.append_child(type);
  if (!n) return E_OUTOFMEMORY;
  bool ok = true;
  if (type == pugi::node_pi && name == "xml") {
    // A declaration waits as a processing instruction "xml" (only a document can hold a
    // declaration node) and becomes one when it is inserted into the document.
    pugi::xml_document scratch;
    // The data is tried out on a declaration in a scratch document, so bad data is reported when
    // the node is created and not later when it is inserted.
    if (!SetDeclarationData(scratch.append_child(pugi::node_declaration), value)) {
      tree_->orphans.remove_child(n);
      return ReportError(E_FAIL, u"The data of an XML declaration must be 'version=\"1.0\"', optionally followed by "
                                 u"an encoding and standalone.");
    }
  }
  {
    // The copies into std::string supply the terminating zero that pugixml needs and a string_view
    // does not promise.
    if (!name.empty()) ok = n.set_name(std::string(name).c_str());
    if (ok && !value.empty()) ok = n.set_value(std::string(value).c_str());
    if (ok && !declName.empty())
      ok = n.append_attribute(std::string(declName).c_str()).set_value(std::string(declUri).c_str());
  }
  if (!ok) {
    // Takes the half-made node out again, so that it does not stay behind among the orphans.
    tree_->orphans.remove_child(n);
    return E_OUTOFMEMORY;
  }
  return WrapNode(this, tree_, n, riid, ppv);
}

HRESULT Document::MakeAttribute(std::string_view name, std::string_view declName, std::string_view declUri,
                                REFIID riid, void** ppv) {
  // Like MakeNamedNode this takes the lock itself and must be called without it.
  std::lock_guard<std::mutex> lock(mu_);
  tree_->CollectOrphans();
  // The attribute waits on a holder element of its own, which also carries the declaration of
  // its prefix, until setNamedItem gives it to an element.
  pugi::xml_node holder = tree_->orphans.append_child(pugi::node_element);
  if (!holder || !holder.set_name("attribute-holder")) return E_OUTOFMEMORY;
  if (!declName.empty() &&
      !holder.append_attribute(std::string(declName).c_str()).set_value(std::string(declUri).c_str()))
    return E_OUTOFMEMORY;
  pugi::xml_attribute a = holder.append_attribute(std::string(name).c_str());
  if (!a) return E_OUTOFMEMORY;
  return WrapAttribute(this, tree_, holder, a, riid, ppv);
}

namespace {
// Returns a view into s, so the text behind s has to outlive the result.
std::string_view TrimmedSpace(std::string_view s) {
  while (!s.empty() && IsXmlSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && IsXmlSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The name check of createElement and createNode: E_INVALIDARG for NULL, E_FAIL (with error
// information) for an empty name or one that is not a qualified XML name.
HRESULT CheckName(BSTR name, std::string& text, const char16_t* what) {
  if (!name) return E_INVALIDARG;
  text = ToInternal(name);
  if (text.empty()) return ReportError(E_FAIL, std::u16string(u"The name of ") + what + u" may not be empty.");
  if (!IsQualifiedName(text))
    return ReportError(E_FAIL, u"'" + ToUtf16(text) + u"' is not a valid name for " + what + u".");
  return S_OK;
}

// The kind createNode is asked for: a number, or the name nodeTypeString gives it; -1 for none.
LONG KindOf(const VARIANT& type) {
  // Names must match exactly: "element" gives NODE_ELEMENT, "Element" gives -1, and so does the
  // string "1", because a string is never tried as a number. Other types go through
  // VariantChangeType, so a 16-bit 1 or a double 1.0 also means an element. The result needs no
  // VariantClear, since a VT_I4 owns nothing.
  const VARIANT* v = &type;
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (v->vt == VT_BSTR) {
    static constexpr std::pair<std::u16string_view, LONG> kKinds[] = {
        {u"element", NODE_ELEMENT},       {u"attribute", NODE_ATTRIBUTE},
        {u"text", NODE_TEXT},             {u"cdatasection", NODE_CDATA_SECTION},
        {u"comment", NODE_COMMENT},       {u"processinginstruction", NODE_PROCESSING_INSTRUCTION}};
    std::u16string_view text(v->bstrVal ? v->bstrVal : u"", v->bstrVal ? SysStringLen(v->bstrVal) : 0);
    for (const auto& [n, k] : kKinds)
      if (n == text) return k;
    return -1;
  }
  VARIANT number;
  VariantInit(&number);
  if (FAILED(VariantChangeType(&number, v, 0, VT_I4))) return -1;
  return number.lVal;
}
}  // namespace

// As in the other create methods, the output is set to NULL before any work is done, so the caller
// finds NULL after a failure. The lock is taken further down, in MakeNamedNode.
STDMETHODIMP Document::createElement(BSTR tagName, IXMLDOMElement** element) {
  if (!element) return E_INVALIDARG;
  *element = nullptr;
  return Guarded([&] {
    std::string name;
    HRESULT hr = CheckName(tagName, name, u"an element");
    if (FAILED(hr)) return hr;
    return MakeNode(pugi::node_element, name, IID_IXMLDOMElement, reinterpret_cast<void**>(element));
  });
}

STDMETHODIMP Document::createComment(BSTR data, IXMLDOMComment** comment) {
  if (!comment) return E_INVALIDARG;
  *comment = nullptr;
  return Guarded([&] {
    return MakeNode(pugi::node_comment, NormalizeLineEnds(ToInternal(data)), IID_IXMLDOMComment,
                    reinterpret_cast<void**>(comment));
  });
}

STDMETHODIMP Document::createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) {
  if (!pi) return E_INVALIDARG;
  *pi = nullptr;
  return Guarded([&]() -> HRESULT {
    std::string name;
    HRESULT hr = CheckName(target, name, u"a processing instruction");
    if (FAILED(hr)) return hr;
    std::string value = NormalizeLineEnds(ToInternal(data));
    const bool declaration = name == "xml";
    // XML reserves the target "xml" in any mix of case. Exactly "xml" is let through as a
    // declaration, while "XML" or "Xml" is refused.
    if (!declaration && name.size() == 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' &&
        (name[2] | 0x20) == 'l')
      return ReportError(E_FAIL, u"The target of a processing instruction may not be '" + ToUtf16(name) + u"'.");
    // The trimmed view points into value, so it is copied to a string of its own before value is
    // overwritten.
    if (declaration) value = std::string(TrimmedSpace(value));
    return MakeNamedNode(pugi::node_pi, name, value, {}, {}, IID_IXMLDOMProcessingInstruction,
                         reinterpret_cast<void**>(pi));
  });
}

STDMETHODIMP Document::createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) {
  if (!node) return E_INVALIDARG;
  *node = nullptr;
  return Guarded([&]() -> HRESULT {
    const LONG kind = KindOf(type);
    void** out = reinterpret_cast<void**>(node);
    switch (kind) {
      // Text, CDATA sections and comments have no name, so name and namespaceURI are ignored, and
      // the node starts empty.
      case NODE_TEXT: return MakeNode(pugi::node_pcdata, {}, IID_IXMLDOMNode, out);
      case NODE_CDATA_SECTION: return MakeNode(pugi::node_cdata, {}, IID_IXMLDOMNode, out);
      case NODE_COMMENT: return MakeNode(pugi::node_comment, {}, IID_IXMLDOMNode, out);
      case NODE_PROCESSING_INSTRUCTION: {
        Ptr<IXMLDOMProcessingInstruction> pi;
        HRESULT hr = createProcessingInstruction(name, nullptr, pi.put());
        if (FAILED(hr)) return hr;
        // Adds a reference for the caller, while the Ptr drops the one it got from
        // createProcessingInstruction.
        return pi->QueryInterface(IID_IXMLDOMNode, out);
      }
      case NODE_ELEMENT:
      case NODE_ATTRIBUTE: {
        const bool element = kind == NODE_ELEMENT;
        std::string qname;
        HRESULT hr = CheckName(name, qname, element ? u"an element" : u"an attribute");
        if (FAILED(hr)) return hr;
        std::string uri = ToInternal(namespaceURI);
        size_t colon = qname.find(':');
        std::string prefix = colon == std::string::npos ? std::string() : qname.substr(0, colon);
        if (prefix == "xmlns" || qname == "xmlns")
          return ReportError(E_FAIL, u"'xmlns' is reserved for namespace declarations and cannot name a node.");
        if (prefix == "xml" && !uri.empty() && uri != kXmlNamespace)
          return ReportError(E_FAIL, u"The prefix 'xml' is bound to its own namespace.");
        // The namespace is declared on the node itself (for an attribute: on its holder), so it
        // is in scope wherever the node goes. An unprefixed attribute is in no namespace.
        std::string declName;
        // Element "x:a" with "urn:u" gets xmlns:x="urn:u", and element "a" gets xmlns="urn:u". For
        // an attribute "a" declName stays empty, and the URI is then ignored because the makers
        // declare nothing without a name. The prefix "xml" is bound by the standard and needs no
        // declaration.
        if (!uri.empty() && prefix != "xml") {
          if (!prefix.empty()) declName = "xmlns:" + prefix;
          else if (element) declName = "xmlns";
        }
        if (element) return MakeNamedNode(pugi::node_element, qname, {}, declName, uri, IID_IXMLDOMNode, out);
        return MakeAttribute(qname, declName, uri, IID_IXMLDOMNode, out);
      }
      default:
        return ReportError(E_INVALIDARG, u"createNode makes elements, attributes, text, CDATA sections, comments "
                                         u"and processing instructions only.");
    }
  });
}

STDMETHODIMP Document::createTextNode(BSTR data, IXMLDOMText** text) {
  if (!text) return E_INVALIDARG;
  *text = nullptr;
  return Guarded([&] {
    return MakeNode(pugi::node_pcdata, ToInternal(data), IID_IXMLDOMText, reinterpret_cast<void**>(text));
  });
}

STDMETHODIMP Document::createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) {
  if (!cdata) return E_INVALIDARG;
  *cdata = nullptr;
  return Guarded([&] {
    return MakeNode(pugi::node_cdata, ToInternal(data), IID_IXMLDOMCDATASection, reinterpret_cast<void**>(cdata));
  });
}

HRESULT Document::FinishLoad(std::shared_ptr<Tree> tree, const ParseFailure& failure, const std::u16string& url,
                             VARIANT_BOOL* isSuccessful) {
  const bool ok = failure.code == S_OK;
  if (!ok || !tree) tree = std::make_shared<Tree>();  // a failed load leaves the document empty
  // The new tree and the error object are both built before the lock is taken, so if an allocation
  // throws, the document still has its old content. The URL is kept only for a failed load.
  ParseError* error = new ParseError(failure, ok ? std::u16string() : url);
  {
    std::lock_guard<std::mutex> lock(mu_);
    SetTree(tree);
    // From here error points to the previous object, which is the one released below. Tree, parse
    // error and version change under one lock, so another thread cannot see the new tree with the
    // old error.
    std::swap(parseError_, error);
    ++version_;
  }
  // The old tree and parse error are released outside the lock.
  error->Release();
  if (isSuccessful) *isSuccessful = ok ? VARIANT_TRUE : VARIANT_FALSE;
  // A document that could not be read or parsed is S_FALSE and not an error code. Callers have to
  // look at isSuccessful or at the parse error.
  return ok ? S_OK : S_FALSE;
}

HRESULT Document::LoadBytes(OwnedText text, bool isUnicodeText, const std::u16string& url,
                            VARIANT_BOOL* isSuccessful) {
  bool preserve;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Copied under the lock so that the parse itself can run without it. A change made by another
    // thread during the parse counts from the next load on.
    preserve = preserveWhiteSpace_;
  }
  auto tree = std::make_shared<Tree>();
  // Has to come before the text is moved into the parser. save uses the size to reserve its output
  // buffer.
  tree->textSize = text.size;
  ParseFailure failure;
  HRESULT hr = ParseDocument(std::move(text), preserve, isUnicodeText, tree->doc, failure);
  // Parsing works on a tree of its own, so returning here leaves the document as it was. A parse
  // that stops on bad markup does not fail in this sense: it goes on to FinishLoad, which empties
  // the document.
  if (FAILED(hr)) return hr;
  tree->RestoreOrphanage();
  // MakeNamedNode and MakeAttribute append to this node, so a tree without it is not put into use.
  if (!tree->orphans) return E_OUTOFMEMORY;
  return FinishLoad(hr == S_OK ? tree : nullptr, failure, url, isSuccessful);
}

HRESULT Document::LoadFromDocument(Document* source, VARIANT_BOOL* isSuccessful) {
  // Loading a document from itself changes nothing, so its nodes, version and parse error all
  // stay.
  if (source == this) {
    if (isSuccessful) *isSuccessful = VARIANT_TRUE;
    return S_OK;
  }
  auto tree = std::make_shared<Tree>();
  {
    // Only the source is locked during the copy, and FinishLoad locks this document after that
    // lock is gone. The two are never held together here, so two documents loading from each other
    // on two threads cannot deadlock.
    std::lock_guard<std::mutex> lock(source->Mutex());
    if (!CopyTree(*source->CurrentTree(), *tree)) return E_OUTOFMEMORY;
  }
  return FinishLoad(tree, ParseFailure(), std::u16string(), isSuccessful);
}

STDMETHODIMP Document::load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) {
  // Set before anything can go wrong, so each early return below already reports failure.
  if (isSuccessful) *isSuccessful = VARIANT_FALSE;
  return Guarded([&]() -> HRESULT {
    VARIANT scratch;
    const VARIANT* src = Deref(xmlSource, scratch);
    OwnedText data;
    ParseFailure failure;
    if (src->vt == (VT_ARRAY | VT_UI1) || src->vt == (VT_BYREF | VT_ARRAY | VT_UI1)) {
      // A by-reference array without a pointer becomes NULL here, which ReadByteArray refuses with
      // E_INVALIDARG.
      SAFEARRAY* array = src->vt & VT_BYREF ? (src->pparray ? *src->pparray : nullptr) : src->parray;
      HRESULT hr = ReadByteArray(array, data);
      if (FAILED(hr)) return ReportError(hr, u"The byte array cannot be read.");
      return LoadBytes(std::move(data), false, std::u16string(), isSuccessful);
    }
    if (src->vt == VT_BSTR) {
      std::u16string url(src->bstrVal ? src->bstrVal : u"", src->bstrVal ? SysStringLen(src->bstrVal) : 0);
      Location loc = Resolve(src->bstrVal);
      // A refused location counts as a failed load, not a failed call: the document becomes empty,
      // and the parse error carries the code, the reason and the URL as it was given.
      if (loc.refused != S_OK) {
        failure.code = loc.refused;
        failure.reason = loc.reason;
        return FinishLoad(nullptr, failure, url, isSuccessful);
      }
      if (ReadFile(loc.path, data, failure, url) != S_OK) return FinishLoad(nullptr, failure, url, isSuccessful);
      return LoadBytes(std::move(data), false, url, isSuccessful);
    }
    if (src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) {
      IUnknown* unk = src->vt == VT_UNKNOWN ? src->punkVal : src->pdispVal;
      if (!unk) return E_INVALIDARG;
      Ptr<IQxDomNode> node;
      unk->QueryInterface(IID_IQxDomNode, reinterpret_cast<void**>(node.put()));
      if (node) {
        Document* source = node->OwnerDocument();
        // Each node leads to its owner, but only the document itself is its own owner. The cast is
        // needed for a fair comparison, because a Document has another address for each of its
        // interface bases.
        if (static_cast<IQxDomNode*>(source) != node.get())
          return ReportError(E_INVALIDARG, u"Only a whole document can be loaded, not one of its nodes.");
        return LoadFromDocument(source, isSuccessful);
      }
      Ptr<ISequentialStream> stream;
      // IStream derives from ISequentialStream, so its pointer can be held as one. It is asked for
      // first, and the smaller interface is tried for objects that answer only that.
      unk->QueryInterface(IID_IStream, reinterpret_cast<void**>(stream.put()));
      if (!stream) unk->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(stream.put()));
      if (!stream) return ReportError(E_INVALIDARG, u"The source is neither a stream nor a document.");
      if (ReadStream(stream.get(), data, failure) != S_OK)
        return FinishLoad(nullptr, failure, std::u16string(), isSuccessful);
      return LoadBytes(std::move(data), false, std::u16string(), isSuccessful);
    }
    return ReportError(E_INVALIDARG,
                       u"The source must be a file name, a file: URL, a stream, a byte array or a document.");
  });
}

STDMETHODIMP Document::loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) {
  if (isSuccessful) *isSuccessful = VARIANT_FALSE;
  return Guarded([&] {
    OwnedText text;
    HRESULT hr = ToParseText(bstrXML, text);
    if (FAILED(hr)) return hr;
    // true tells the parser that the bytes were made from UTF-16 text just now. They are UTF-8
    // whatever encoding the declaration in the text names.
    return LoadBytes(std::move(text), true, std::u16string(), isSuccessful);
  });
}

STDMETHODIMP Document::get_parseError(IXMLDOMParseError** errorObj) {
  if (!errorObj) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mu_);
  *errorObj = parseError_;
  // The reference is added while the lock is held. Otherwise a load on another thread could swap
  // the object out and release it between the read and the AddRef.
  parseError_->AddRef();
  return S_OK;
}

STDMETHODIMP Document::save(VARIANT destination) {
  return Guarded([&]() -> HRESULT {
    VARIANT scratch;
    const VARIANT* dest = Deref(destination, scratch);
    if (dest->vt == VT_UNKNOWN || dest->vt == VT_DISPATCH) {
      IUnknown* unk = dest->vt == VT_UNKNOWN ? dest->punkVal : dest->pdispVal;
      if (!unk) return E_INVALIDARG;
      Ptr<IQxDomNode> node;
      unk->QueryInterface(IID_IQxDomNode, reinterpret_cast<void**>(node.put()));
      if (node) {
        Document* target = node->OwnerDocument();
        if (static_cast<IQxDomNode*>(target) != node.get())
          return ReportError(E_INVALIDARG, u"A document can be saved into a document only, not into one of its nodes.");
        // Saving into a document is the same as loading it from this one. It gets copies of the
        // nodes, and neither document shares a node with the other afterwards.
        HRESULT hr = target->LoadFromDocument(this, nullptr);
        return FAILED(hr) ? hr : S_OK;
      }
    } else if (dest->vt != VT_BSTR) {
      return ReportError(E_INVALIDARG, u"The destination must be a file name, a file: URL, a stream or a document.");
    }
    Markup<char> markup;
    std::u16string message;
    std::string encoding;
    HRESULT hr;
    {
      // The markup is built in memory under the lock, and encoding and writing come after it. A
      // slow disk or stream therefore does not block other users of the document, and what is
      // written is one consistent state.
      std::lock_guard<std::mutex> lock(mu_);
      pugi::xml_node first = tree_->FirstChild(tree_->doc);
      // A document without a declaration leaves encoding empty, and EncodeOutput then keeps the
      // UTF-8 markup.
      if (first.type() == pugi::node_declaration) encoding = first.attribute("encoding").value();
      // Reserves the loaded size plus a sixteenth and 64 bytes: 1600 bytes of source reserve 1764.
      // That leaves room for modest edits without growing the buffer; a document not loaded from
      // text has size 0 and skips this.
      if (tree_->textSize > 0) markup.Reserve(tree_->textSize + tree_->textSize / 16 + 64);
      hr = WriteMarkup(tree_->doc, tree_->orphans, markup, message, WriteOptions());
    }
    if (FAILED(hr)) return ReportError(hr, message);
    std::string converted;
    hr = EncodeOutput(markup.View(), encoding, converted);
    if (FAILED(hr)) return hr;
    // S_FALSE from EncodeOutput means the markup is written unchanged. out is only a view, so
    // markup and converted must both live until the writing is done.
    const std::string_view out = hr == S_OK ? std::string_view(converted) : markup.View();
    if (dest->vt == VT_BSTR) {
      std::u16string url(dest->bstrVal ? dest->bstrVal : u"", dest->bstrVal ? SysStringLen(dest->bstrVal) : 0);
      Location loc = Resolve(dest->bstrVal);
      if (loc.refused != S_OK) return ReportError(loc.refused, loc.reason);
      // Opening with "wb" empties an existing file. It happens only after markup and encoding have
      // succeeded, so a document that cannot be encoded leaves the old file alone.
      std::FILE* file = std::fopen(loc.path.c_str(), "wb");
      if (!file) {
        int err = errno;
        return ReportError(FileError(err), u"The file '" + url + u"' cannot be written: " + ErrnoText(err) + u".");
      }
      bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
      int err = errno;
      // fclose writes out what is still buffered, so a full disk may show only here. It stands
      // first in the condition so that the file is closed even when fwrite has failed.
      ok = std::fclose(file) == 0 && ok;
      if (!ok) {
        if (!err) err = errno;
        return ReportError(err == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT,
                           u"The file '" + url + u"' cannot be written: " + ErrnoText(err) + u".");
      }
      return S_OK;
    }
    // Cannot be NULL here: file names have returned, other types were refused, and a NULL object
    // was turned away at the top.
    IUnknown* unk = dest->vt == VT_UNKNOWN ? dest->punkVal : dest->pdispVal;
    Ptr<ISequentialStream> stream;
    unk->QueryInterface(IID_IStream, reinterpret_cast<void**>(stream.put()));
    if (!stream) unk->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(stream.put()));
    if (!stream) return ReportError(E_INVALIDARG, u"The destination is neither a stream nor a document.");
    size_t done = 0;
    while (done < out.size()) {
      ULONG chunk = static_cast<ULONG>(std::min<size_t>(out.size() - done, 1u << 30));
      ULONG written = 0;
      hr = stream->Write(out.data() + done, chunk, &written);
      if (FAILED(hr)) return hr;
      // Write may take less than it was offered, and the loop then goes on with the rest. A stream
      // that succeeds but takes nothing would keep it running forever.
      if (written == 0) return ReportError(STG_E_WRITEFAULT, u"The stream accepted no more data.");
      done += written;
    }
    return S_OK;
  });
}

STDMETHODIMP Document::get_validateOnParse(VARIANT_BOOL* isValidating) {
  if (!isValidating) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mu_);
  *isValidating = validateOnParse_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
STDMETHODIMP Document::put_validateOnParse(VARIANT_BOOL isValidating) {
  std::lock_guard<std::mutex> lock(mu_);
  validateOnParse_ = isValidating != VARIANT_FALSE;
  return S_OK;
}
STDMETHODIMP Document::get_preserveWhiteSpace(VARIANT_BOOL* isPreserving) {
  if (!isPreserving) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mu_);
  *isPreserving = preserveWhiteSpace_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
STDMETHODIMP Document::put_preserveWhiteSpace(VARIANT_BOOL isPreserving) {
  std::lock_guard<std::mutex> lock(mu_);
  // Any value other than VARIANT_FALSE counts as true, so 1 works as well as -1. The setting
  // affects later loads only; the tree already in the document is not touched.
  preserveWhiteSpace_ = isPreserving != VARIANT_FALSE;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Class objects, registered in the process class table when the library loads.
namespace {

class DocumentFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // A static object: counted for form's sake, never deleted.
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.fetch_add(1) + 1; }
  STDMETHODIMP_(ULONG) Release() override { return refs_.fetch_sub(1) - 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    // A document cannot become part of an outer object, so aggregation is refused with the code
    // COM has for it.
    if (outer) return CLASS_E_NOAGGREGATION;
    return Document::Create(riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  // Starts at 1 for the static owner, so balanced calls by clients never bring it to 0.
  std::atomic<ULONG> refs_{1};
};

// One factory serves all of these class ids, so a client gets the same kind of document whichever
// version or threading variant it asks for.
constexpr const CLSID* kDocumentClasses[] = {
    &CLSID_DOMDocument40,           &CLSID_DOMDocument30,           &CLSID_DOMDocument26,
    &CLSID_FreeThreadedDOMDocument40, &CLSID_FreeThreadedDOMDocument30, &CLSID_FreeThreadedDOMDocument,
};

struct Registration {
  DocumentFactory factory;
  // Zeroed so that a registration that yields no cookie is passed over by the destructor.
  DWORD cookies[std::size(kDocumentClasses)] = {};
  Registration() {
    for (size_t i = 0; i < std::size(kDocumentClasses); ++i)
      CoRegisterClassObject(*kDocumentClasses[i], &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookies[i]);
  }
  // The class ids are revoked in the destructor's body, and members are destroyed only after it.
  // The table therefore never refers to a factory that is already gone.
  ~Registration() {
    for (DWORD cookie : cookies)
      if (cookie) CoRevokeClassObject(cookie);
  }
};

// Its constructor runs during static initialisation, which makes the classes available without a
// call from the program.
Registration g_registration;

}  // namespace
}  // namespace qx_xml
