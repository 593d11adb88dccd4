// Internals of the document object model: text conversion, the parser and writer over
// pugixml, and the shared pieces of the node and document objects.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>

#include <pugixml.hpp>

#include "com/com.h"
#include "com/guarded.h"
#include "com/utf.h"
#include "xmldom/xmldom.h"

namespace qx_xml {

// ---------------------------------------------------------------------------------------------
// Text. The tree stores UTF-8 with two extensions so that every BSTR survives unchanged: U+0000
// is stored as the two bytes C0 80 and a lone surrogate as its three-byte form. Neither can be
// written as XML; the writer refuses them.
std::string ToInternal(const OLECHAR* s, size_t n);
inline std::string ToInternal(BSTR s) { return ToInternal(s, s ? SysStringLen(s) : 0); }
// The bytes ToInternal makes of n units, and the conversion into out (which has room for them).
// nulAsZero: U+0000 becomes a 0 byte (text for the parser, which then refuses it).
size_t InternalLength(const OLECHAR* s, size_t n, bool nulAsZero);
// At least the bytes of InternalLength, found faster (for a buffer that may have slack).
size_t InternalLengthBound(const OLECHAR* s, size_t n);
size_t EncodeInternal(const OLECHAR* s, size_t n, char* out, bool nulAsZero);
std::u16string ToUtf16(std::string_view s);
// A new BSTR (never NULL for an empty text); NULL only when out of memory.
BSTR ToBstr(std::string_view s);
// The units of a BSTR that is not NULL, read from the byte count held in the four bytes before
// its text (the paths that run once per value read it without a call).
inline size_t BstrUnits(BSTR b) {
  DWORD bytes;
  std::memcpy(&bytes, reinterpret_cast<const char*>(b) - sizeof(DWORD), sizeof bytes);
  return bytes / sizeof(OLECHAR);
}
// Gives the BSTR b the length of its first units units (no more than it was allocated with).
inline void ShortenBstr(BSTR b, size_t units) {
  const DWORD bytes = static_cast<DWORD>(units * sizeof(OLECHAR));
  std::memcpy(reinterpret_cast<char*>(b) - sizeof(DWORD), &bytes, sizeof bytes);
  b[units] = 0;
}
// Decodes stored text into out (room for s.size() units); returns the units written.
size_t DecodeInternal(std::string_view s, OLECHAR* out);
// Decodes one character of stored text at p (advancing it); U+FFFD for a broken sequence.
char32_t NextChar(const char*& p, const char* end);
// Appends c as UTF-8.
using qx::AppendUtf8;
// CR LF and lone CR become LF, as XML's line-end rule makes them.
std::string NormalizeLineEnds(std::string s);

inline bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}
inline bool IsXmlSpace(char32_t c) { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }
bool IsNameStartChar(char32_t c);
bool IsNameChar(char32_t c);
// True when s (stored text) is an XML name; a qualified name also has at most one colon with
// a name on each side.
bool IsXmlName(std::string_view s);
bool IsQualifiedName(std::string_view s);

// ---------------------------------------------------------------------------------------------
// Parsing
struct ParseFailure {
  HRESULT code = S_OK;
  std::u16string reason;
  std::u16string srcText;
  LONG line = 0;
  LONG linepos = 0;
  LONG filepos = 0;
};

// Text in a buffer of pugixml's allocation, which pugixml takes over when it parses in place.
struct OwnedText {
  char* data = nullptr;
  size_t size = 0;
  OwnedText() = default;
  OwnedText(const OwnedText&) = delete;
  OwnedText(OwnedText&& o) noexcept : data(o.data), size(o.size) { o.data = nullptr, o.size = 0; }
  OwnedText& operator=(OwnedText&& o) noexcept {
    if (this != &o) {
      Reset();
      data = o.data, size = o.size;
      o.data = nullptr, o.size = 0;
    }
    return *this;
  }
  ~OwnedText() { Reset(); }
  bool Allocate(size_t n);
  void Reset();
  char* Release() {
    char* p = data;
    data = nullptr;
    size = 0;
    return p;
  }
  std::string_view View() const { return {data, size}; }
};

// Parses a whole document from bytes in any supported encoding into doc (which is reset).
// isUnicodeText: the bytes are UTF-8 made from a string, whatever the declaration says.
// S_OK; S_FALSE with failure filled for input that is not a well-formed document;
// E_OUTOFMEMORY.
HRESULT ParseDocument(OwnedText text, bool preserveWhiteSpace, bool isUnicodeText, pugi::xml_document& doc,
                      ParseFailure& failure);

// ---------------------------------------------------------------------------------------------
// Writing. Appends the markup of node (for a document: of its children, leaving out skip, each
// followed by CR LF) to out. On failure returns the code and sets message; out is then
// incomplete.
struct WriteOptions {
  bool crlf = false;                // line feeds in text are written as CR LF (the xml property)
  bool declarationEncoding = true;  // the declaration keeps its encoding (save)
};
// Markup as the writer makes it, in a buffer that grows without being filled first: UTF-8 in a
// block of malloc's, UTF-16 in a BSTR, which the xml property hands on as it is.
char* GrowBuffer(char* data, size_t used, size_t capacity);  // throws std::bad_alloc
OLECHAR* GrowBuffer(OLECHAR* data, size_t used, size_t capacity);
void FreeBuffer(char* data);
void FreeBuffer(OLECHAR* data);
template <class Char>
class Markup {
 public:
  Markup() = default;
  Markup(const Markup&) = delete;
  Markup& operator=(const Markup&) = delete;
  ~Markup() { FreeBuffer(data_); }
  // Room for capacity units in all.
  void Reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    data_ = GrowBuffer(data_, size_, capacity);
    capacity_ = capacity;
  }
  Char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  void SetSize(size_t n) { size_ = n; }
  std::basic_string_view<Char> View() const { return {data_, size_}; }
  // Hands the buffer to the caller.
  Char* Release() {
    Char* p = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return p;
  }

 private:
  Char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
// The written UTF-16 markup as a BSTR of its length (NULL when out of memory); m is then empty.
BSTR TakeBstr(Markup<OLECHAR>& m);

HRESULT WriteMarkup(pugi::xml_node node, pugi::xml_node skip, Markup<char>& out, std::u16string& message,
                    const WriteOptions& options);
// The same markup as UTF-16 (the xml property).
HRESULT WriteMarkup(pugi::xml_node node, pugi::xml_node skip, Markup<OLECHAR>& out, std::u16string& message,
                    const WriteOptions& options);

// pugixml's handles hold nothing but a pointer, and each of their members is a call into the
// library: the loops that run per node or attribute test and compare handles by that pointer.
static_assert(sizeof(pugi::xml_attribute) == sizeof(void*) && std::is_trivially_copyable_v<pugi::xml_attribute>);
static_assert(sizeof(pugi::xml_node) == sizeof(void*) && std::is_trivially_copyable_v<pugi::xml_node>);
template <class Handle>
inline const void* HandleOf(const Handle& h) {
  const void* p;
  std::memcpy(&p, &h, sizeof p);
  return p;
}
template <class Handle>
inline bool IsNull(const Handle& h) {
  return HandleOf(h) == nullptr;
}
template <class Handle>
inline bool SameHandle(const Handle& a, const Handle& b) {
  return HandleOf(a) == HandleOf(b);
}

// ---------------------------------------------------------------------------------------------
// Errors: sets the thread's error information (source "xmldom") and returns hr.
HRESULT ReportError(HRESULT hr, std::u16string_view description, REFIID iid = IID_IXMLDOMDocument);

// Runs body, turning exceptions into result codes: no exception leaves a COM method.
using qx::Guarded;

// ---------------------------------------------------------------------------------------------
// A counted pointer for the internals.
template <class T>
class Ptr {
 public:
  Ptr() = default;
  explicit Ptr(T* p, bool addRef = true) : p_(p) {
    if (p_ && addRef) p_->AddRef();
  }
  Ptr(const Ptr& o) : Ptr(o.p_) {}
  Ptr(Ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~Ptr() { reset(); }
  Ptr& operator=(Ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  void reset() {
    if (p_) {
      T* p = p_;
      p_ = nullptr;
      p->Release();
    }
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    reset();
    return &p_;
  }
  T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// IDispatch of the DOM's objects: no type information is offered, so nothing is named or
// invoked through it; callers use the interfaces directly.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Itf>
class NoTypeInfo : public Itf {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_INVALIDARG;
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
};

// A reference-counted object that answers IUnknown, IDispatch and Itf.
template <class Derived, class Itf>
class SimpleObject : public NoTypeInfo<Itf> {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(Itf)) {
      *ppv = static_cast<Itf*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.fetch_add(1) + 1; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = refs_.fetch_sub(1) - 1;
    if (n == 0) delete static_cast<Derived*>(this);
    return n;
  }

 private:
  std::atomic<ULONG> refs_{1};
};
#pragma GCC diagnostic pop

struct IQxDomNode;

// ---------------------------------------------------------------------------------------------
// The tree of one document. A document replaces its tree on every load; wrappers of the old
// tree keep it alive. Nodes are never freed while a wrapper could still reach them: a node
// that leaves the tree (removed, replaced, or created and not yet inserted) is kept under the
// hidden node `orphans`, the first child of the pugixml document, which nothing shows. The
// orphans are freed when no wrapper of the tree is left.
struct Tree {
  pugi::xml_document doc;
  pugi::xml_node orphans;
  // Wrappers (nodes and node lists) of this tree that exist.
  std::atomic<long> wrappers{0};
  // The length of the text the tree was read from: the writer reserves about that much.
  size_t textSize = 0;
  // Counts the attributes removed from the tree (their handles are freed). Under the lock.
  unsigned long long attributeRemovals = 0;
  // Counts the attributes added to and removed from elements that objects can reach (a node
  // being made, or a removed attribute's holder, gets its first ones uncounted): an attribute
  // map keeps the place of its walk and the length it counted while this stands still. Under
  // the lock.
  unsigned long long attributeChanges = 0;
  // The attribute objects of this tree, so that removing an attribute can move the objects
  // that stand for it to a copy instead of leaving them a freed handle. Guarded by
  // attributeObjectsMutex, which is taken inside the document's lock and never around it.
  std::mutex attributeObjectsMutex;
  std::unordered_set<IQxDomNode*> attributeObjects;

  Tree();
  // Adds the orphanage again after doc was loaded (which empties it).
  void RestoreOrphanage();
  // The parent as the document shows it: none for a node whose parent is the orphanage.
  pugi::xml_node VisibleParent(pugi::xml_node n) const;
  pugi::xml_node FirstChild(pugi::xml_node n) const;
  pugi::xml_node LastChild(pugi::xml_node n) const;
  pugi::xml_node Next(pugi::xml_node n) const;
  pugi::xml_node Previous(pugi::xml_node n) const;
  // Frees the orphans when no wrapper exists. Called with the document's lock held.
  void CollectOrphans();
  // Removes n from its parent and frees it with everything below it, leaf by leaf: pugixml
  // frees a subtree by recursion, which a deep subtree (from a hostile document) would take
  // past the end of the stack. No wrapper may stand for what is freed.
  static void Free(pugi::xml_node n);
  // Takes n out of the tree (into the orphanage).
  void Detach(pugi::xml_node n);
  // Removes attribute a of element e. The objects that stand for it go on standing for a copy
  // of it (same name and value, no element) under a holder in the orphanage, as a removed
  // attribute object lives on. Called with the document's lock held.
  void RemoveAttribute(pugi::xml_node e, pugi::xml_attribute a);
  // Adds an attribute named name at the end of element e's attributes; none when out of
  // memory. Called with the document's lock held.
  pugi::xml_attribute AppendAttribute(pugi::xml_node e, const char* name);
};

class Document;

// What every node object answers through IID_IQxDomNode: its document, tree and node. An
// attribute is the pair of its element (for an attribute made by createNode and not yet given
// to an element: a holder element in the orphanage) and itself.
struct NodeRef {
  Document* document = nullptr;
  std::shared_ptr<Tree> tree;
  pugi::xml_node node;  // the pugixml document node for a document
  pugi::xml_attribute attr;
};

// {4C7B2A51-19E3-4C0F-9E0B-8E2A6D35F1A7}
inline constexpr IID IID_IQxDomNode = {0x4C7B2A51, 0x19E3, 0x4C0F, {0x9E, 0x0B, 0x8E, 0x2A, 0x6D, 0x35, 0xF1, 0xA7}};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
QX_INTERFACE IQxDomNode : IUnknown {
  // The node this object stands for. Called with its document's lock held.
  virtual const NodeRef& Ref() = 0;
  virtual Document* OwnerDocument() = 0;
  // Makes the object stand for the node `to` (which took its node's place in another tree),
  // with the locks of both documents held. Returns the old document, whose reference the caller
  // releases once the locks are given up. A document cannot be rebound (it returns NULL).
  virtual Document* Rebind(const NodeRef& to) = 0;
};
#pragma GCC diagnostic pop

// Makes the object for node n of tree (AddRef'd), answering riid. Called with the document's
// lock held. The pugixml document node of the document's current tree gives the document.
HRESULT WrapNode(Document* document, const std::shared_ptr<Tree>& tree, pugi::xml_node n, REFIID riid, void** ppv);
// The object of attribute a of element e.
HRESULT WrapAttribute(Document* document, const std::shared_ptr<Tree>& tree, pugi::xml_node e, pugi::xml_attribute a,
                      REFIID riid, void** ppv);
// Like WrapNode for an out pointer that may be NULL on purpose: S_FALSE and NULL for no node.
template <class I>
HRESULT WrapOut(Document* document, const std::shared_ptr<Tree>& tree, pugi::xml_node n, I** out) {
  *out = nullptr;
  if (IsNull(n)) return S_FALSE;
  return WrapNode(document, tree, n, __uuidof(I), reinterpret_cast<void**>(out));
}

// The node list of a node's children.
HRESULT MakeChildList(Document* document, const std::shared_ptr<Tree>& tree, pugi::xml_node parent,
                      IXMLDOMNodeList** out);

// The DOM node type of a pugixml node (the declaration is a processing instruction).
DOMNodeType NodeTypeOf(pugi::xml_node n);

// The text of a declaration's attributes ("version=\"1.0\" encoding=\"UTF-8\""), and the
// declaration made again from such a text: false when it is not a declaration's.
std::string DeclarationData(pugi::xml_node declaration);
bool SetDeclarationData(pugi::xml_node declaration, std::string_view data);

// The namespace bound to prefix ("" for the default namespace) where element e stands; false
// when none is. "xml" and "xmlns" are bound by XML itself.
bool LookupNamespace(pugi::xml_node e, std::string_view prefix, std::string_view& uri);

inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

}  // namespace qx_xml
