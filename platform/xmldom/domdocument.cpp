// The document: creating nodes, loading from files, streams, text and other documents,
// saving, the parse error object, and the class objects of the document classes.
#include "xmldom/domdocument.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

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
  HRESULT Number(LONG* out, LONG value) const {
    if (!out) return E_INVALIDARG;
    *out = f_.code == S_OK ? 0 : value;
    return f_.code == S_OK ? S_FALSE : S_OK;
  }
  HRESULT Text(BSTR* out, const std::u16string& value) const {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (f_.code == S_OK) return S_FALSE;
    *out = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  const ParseFailure f_;
  const std::u16string url_;
};
#pragma GCC diagnostic pop

namespace {

// ---------------------------------------------------------------------------------------------
// Locations: file names and file: URLs. Every other URL is refused.
struct Location {
  std::string path;
  HRESULT refused = S_OK;
  std::u16string reason;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
    loc.path = PercentDecoded(rest);
    return loc;
  }
  loc.refused = XMLDOM_E_URL_REFUSED;
  loc.reason = u"The URL '" + std::u16string(source) + u"' was refused: documents are read only from local files, " +
               u"file: URLs, streams and text; nothing is fetched over a network.";
  return loc;
}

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

HRESULT ReadFile(const std::string& path, std::vector<char>& data, ParseFailure& f, const std::u16string& url) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    int err = errno;
    f.code = FileError(err);
    f.reason = u"The file '" + url + u"' cannot be opened: " + ErrnoText(err) + u".";
    return S_FALSE;
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.insert(data.end(), buffer, buffer + n);
  bool failed = std::ferror(file) != 0;
  int err = errno;
  std::fclose(file);
  if (failed) {
    f.code = err == EISDIR ? E_ACCESSDENIED : STG_E_READFAULT;
    f.reason = u"The file '" + url + u"' cannot be read: " + ErrnoText(err) + u".";
    return S_FALSE;
  }
  return S_OK;
}

HRESULT ReadStream(ISequentialStream* stream, std::vector<char>& data, ParseFailure& f) {
  char buffer[65536];
  while (true) {
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr)) {
      f.code = hr;
      f.reason = u"The stream cannot be read.";
      return S_FALSE;
    }
    if (got > sizeof buffer) got = sizeof buffer;
    data.insert(data.end(), buffer, buffer + got);
    if (got == 0 || hr == S_FALSE) return S_OK;
  }
}

// The VARIANT a load or save is given, with one level of reference removed.
const VARIANT* Deref(const VARIANT& v, VARIANT& scratch) {
  if (v.vt == (VT_BYREF | VT_VARIANT)) return v.pvarVal ? v.pvarVal : &v;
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
// form, so that the well-formedness check reports either where it is.
std::string ToParseText(BSTR s) {
  std::string out;
  UINT n = s ? SysStringLen(s) : 0;
  out.reserve(n);
  for (UINT i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Copies the visible top-level nodes of one tree into another (pugixml copies without recursion).
bool CopyTree(const Tree& from, Tree& to) {
  for (pugi::xml_node c = from.FirstChild(from.doc); c; c = from.Next(c))
    if (!to.doc.append_copy(c)) return false;
  return true;
}

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Document
Document::Document() = default;

Document::~Document() {
  if (parseError_) parseError_->Release();
}

HRESULT Document::Create(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return Guarded([&] {
    Ptr<Document> d(new Document(), false);
    d->tree_ = std::make_shared<Tree>();
    d->parseError_ = new ParseError(ParseFailure(), std::u16string());
    return d->QueryInterface(riid, ppv);
  });
}

STDMETHODIMP Document::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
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
  ULONG n = refs_.fetch_sub(1) - 1;
  if (n == 0) delete this;
  return n;
}

NodeRef Document::Ref() { return NodeRef{this, tree_, tree_->doc}; }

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
STDMETHODIMP Document::get_prefix(BSTR* prefixString) { return ops::Prefix(this, prefixString); }
STDMETHODIMP Document::get_baseName(BSTR* nameString) { return ops::BaseName(this, nameString); }

STDMETHODIMP Document::get_documentElement(IXMLDOMElement** element) {
  if (!element) return E_INVALIDARG;
  *element = nullptr;
  return Guarded([&] {
    std::lock_guard<std::mutex> lock(mu_);
    for (pugi::xml_node c = tree_->FirstChild(tree_->doc); c; c = tree_->Next(c))
      if (c.type() == pugi::node_element) return WrapOut(this, tree_, c, element);
    return S_FALSE;
  });
}

STDMETHODIMP Document::putref_documentElement(IXMLDOMElement* element) {
  if (!element) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    Ptr<IQxDomNode> child;
    element->QueryInterface(IID_IQxDomNode, reinterpret_cast<void**>(child.put()));
    if (!child)
      return ReportError(E_INVALIDARG, u"The node does not belong to this document object model.");
    Document* other = child->OwnerDocument();
    auto body = [&]() -> HRESULT {
      NodeRef self = Ref();
      NodeRef c = child->Ref();
      if (c.node.type() != pugi::node_element) return E_INVALIDARG;
      NodeRef existing{this, tree_, {}};
      for (pugi::xml_node n = tree_->FirstChild(tree_->doc); n; n = tree_->Next(n))
        if (n.type() == pugi::node_element) existing.node = n;
      pugi::xml_node result;
      return ops::InsertLocked(self, c, existing.node ? &existing : nullptr, static_cast<bool>(existing.node),
                               result);
    };
    if (other == this) {
      std::lock_guard<std::mutex> lock(mu_);
      return body();
    }
    std::scoped_lock lock(mu_, other->Mutex());
    return body();
  });
}

HRESULT Document::MakeNode(pugi::xml_node_type type, std::string_view text, REFIID riid, void** ppv) {
  std::lock_guard<std::mutex> lock(mu_);
  tree_->CollectOrphans();
  pugi::xml_node n = tree_->orphans.append_child(type);
  if (!n) return E_OUTOFMEMORY;
  std::string value(text);
  if (!(type == pugi::node_element ? n.set_name(value.c_str()) : n.set_value(value.c_str()))) {
    tree_->orphans.remove_child(n);
    return E_OUTOFMEMORY;
  }
  return WrapNode(this, tree_, n, riid, ppv);
}

STDMETHODIMP Document::createElement(BSTR tagName, IXMLDOMElement** element) {
  if (!element) return E_INVALIDARG;
  *element = nullptr;
  return Guarded([&] {
    std::string name = ToInternal(tagName);
    if (!IsXmlName(name))
      return ReportError(XMLDOM_E_INVALID_NAME,
                         u"'" + ToUtf16(name) + u"' is not a valid element name.");
    return MakeNode(pugi::node_element, name, IID_IXMLDOMElement, reinterpret_cast<void**>(element));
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
  ParseError* error = new ParseError(failure, ok ? std::u16string() : url);
  {
    std::lock_guard<std::mutex> lock(mu_);
    tree_.swap(tree);
    std::swap(parseError_, error);
    ++version_;
  }
  // The old tree and parse error are released outside the lock.
  error->Release();
  if (isSuccessful) *isSuccessful = ok ? VARIANT_TRUE : VARIANT_FALSE;
  return ok ? S_OK : S_FALSE;
}

HRESULT Document::LoadBytes(const void* data, size_t size, bool isUnicodeText, const std::u16string& url,
                            VARIANT_BOOL* isSuccessful) {
  bool preserve;
  {
    std::lock_guard<std::mutex> lock(mu_);
    preserve = preserveWhiteSpace_;
  }
  auto tree = std::make_shared<Tree>();
  ParseFailure failure;
  HRESULT hr = ParseDocument(data, size, preserve, isUnicodeText, tree->doc, failure);
  if (FAILED(hr)) return hr;
  tree->RestoreOrphanage();
  if (!tree->orphans) return E_OUTOFMEMORY;
  return FinishLoad(hr == S_OK ? tree : nullptr, failure, url, isSuccessful);
}

HRESULT Document::LoadFromDocument(Document* source, VARIANT_BOOL* isSuccessful) {
  if (source == this) {
    if (isSuccessful) *isSuccessful = VARIANT_TRUE;
    return S_OK;
  }
  auto tree = std::make_shared<Tree>();
  {
    std::lock_guard<std::mutex> lock(source->Mutex());
    if (!CopyTree(*source->CurrentTree(), *tree)) return E_OUTOFMEMORY;
  }
  return FinishLoad(tree, ParseFailure(), std::u16string(), isSuccessful);
}

STDMETHODIMP Document::load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) {
  if (isSuccessful) *isSuccessful = VARIANT_FALSE;
  return Guarded([&]() -> HRESULT {
    VARIANT scratch;
    const VARIANT* src = Deref(xmlSource, scratch);
    std::vector<char> data;
    ParseFailure failure;
    if (src->vt == VT_BSTR) {
      std::u16string url(src->bstrVal ? src->bstrVal : u"", src->bstrVal ? SysStringLen(src->bstrVal) : 0);
      Location loc = Resolve(src->bstrVal);
      if (loc.refused != S_OK) {
        failure.code = loc.refused;
        failure.reason = loc.reason;
        return FinishLoad(nullptr, failure, url, isSuccessful);
      }
      if (ReadFile(loc.path, data, failure, url) != S_OK) return FinishLoad(nullptr, failure, url, isSuccessful);
      return LoadBytes(data.data(), data.size(), false, url, isSuccessful);
    }
    if (src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) {
      IUnknown* unk = src->vt == VT_UNKNOWN ? src->punkVal : src->pdispVal;
      if (!unk) return E_INVALIDARG;
      Ptr<IQxDomNode> node;
      unk->QueryInterface(IID_IQxDomNode, reinterpret_cast<void**>(node.put()));
      if (node) {
        Document* source = node->OwnerDocument();
        if (static_cast<IQxDomNode*>(source) != node.get())
          return ReportError(E_INVALIDARG, u"Only a whole document can be loaded, not one of its nodes.");
        return LoadFromDocument(source, isSuccessful);
      }
      Ptr<ISequentialStream> stream;
      unk->QueryInterface(IID_IStream, reinterpret_cast<void**>(stream.put()));
      if (!stream) unk->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(stream.put()));
      if (!stream) return ReportError(E_INVALIDARG, u"The source is neither a stream nor a document.");
      if (ReadStream(stream.get(), data, failure) != S_OK)
        return FinishLoad(nullptr, failure, std::u16string(), isSuccessful);
      return LoadBytes(data.data(), data.size(), false, std::u16string(), isSuccessful);
    }
    return ReportError(E_INVALIDARG, u"The source must be a file name, a file: URL, a stream or a document.");
  });
}

STDMETHODIMP Document::loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) {
  if (isSuccessful) *isSuccessful = VARIANT_FALSE;
  return Guarded([&] {
    std::string text = ToParseText(bstrXML);
    return LoadBytes(text.data(), text.size(), true, std::u16string(), isSuccessful);
  });
}

STDMETHODIMP Document::get_parseError(IXMLDOMParseError** errorObj) {
  if (!errorObj) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mu_);
  *errorObj = parseError_;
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
        HRESULT hr = target->LoadFromDocument(this, nullptr);
        return FAILED(hr) ? hr : S_OK;
      }
    } else if (dest->vt != VT_BSTR) {
      return ReportError(E_INVALIDARG, u"The destination must be a file name, a file: URL, a stream or a document.");
    }
    std::string out = kDeclaration;
    std::u16string message;
    HRESULT hr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      hr = WriteMarkup(tree_->doc, tree_->orphans, out, message);
    }
    if (FAILED(hr)) return ReportError(hr, message);
    out += '\n';
    if (dest->vt == VT_BSTR) {
      std::u16string url(dest->bstrVal ? dest->bstrVal : u"", dest->bstrVal ? SysStringLen(dest->bstrVal) : 0);
      Location loc = Resolve(dest->bstrVal);
      if (loc.refused != S_OK) return ReportError(loc.refused, loc.reason);
      std::FILE* file = std::fopen(loc.path.c_str(), "wb");
      if (!file) {
        int err = errno;
        return ReportError(FileError(err), u"The file '" + url + u"' cannot be written: " + ErrnoText(err) + u".");
      }
      bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
      int err = errno;
      ok = std::fclose(file) == 0 && ok;
      if (!ok) {
        if (!err) err = errno;
        return ReportError(err == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT,
                           u"The file '" + url + u"' cannot be written: " + ErrnoText(err) + u".");
      }
      return S_OK;
    }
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
    if (outer) return CLASS_E_NOAGGREGATION;
    return Document::Create(riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  std::atomic<ULONG> refs_{1};
};

constexpr const CLSID* kDocumentClasses[] = {
    &CLSID_DOMDocument40,           &CLSID_DOMDocument30,           &CLSID_DOMDocument26,
    &CLSID_FreeThreadedDOMDocument40, &CLSID_FreeThreadedDOMDocument30, &CLSID_FreeThreadedDOMDocument,
};

struct Registration {
  DocumentFactory factory;
  DWORD cookies[std::size(kDocumentClasses)] = {};
  Registration() {
    for (size_t i = 0; i < std::size(kDocumentClasses); ++i)
      CoRegisterClassObject(*kDocumentClasses[i], &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookies[i]);
  }
  ~Registration() {
    for (DWORD cookie : cookies)
      if (cookie) CoRevokeClassObject(cookie);
  }
};

Registration g_registration;

}  // namespace
}  // namespace qx_xml
