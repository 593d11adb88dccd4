// Node objects (elements, attributes, text, CDATA sections, comments, processing
// instructions), the child-node list, the attribute map, and the node operations shared with
// the document.
#include <cstring>
#include <vector>

#include "xmldom/domdocument.h"

namespace qx_xml {

// ---------------------------------------------------------------------------------------------
// Tree
Tree::Tree() { orphans = doc.append_child(pugi::node_element); }

void Tree::RestoreOrphanage() {
  // The orphanage is the first child, so that documents read in keep their own order after it.
  orphans = doc.prepend_child(pugi::node_element);
}

pugi::xml_node Tree::VisibleParent(pugi::xml_node n) const {
  pugi::xml_node p = n.parent();
  return SameHandle(p, orphans) ? pugi::xml_node() : p;
}

pugi::xml_node Tree::FirstChild(pugi::xml_node n) const {
  if (SameHandle(n, orphans)) return {};
  pugi::xml_node c = n.first_child();
  return SameHandle(c, orphans) ? c.next_sibling() : c;
}

pugi::xml_node Tree::LastChild(pugi::xml_node n) const {
  if (SameHandle(n, orphans)) return {};
  pugi::xml_node c = n.last_child();
  return SameHandle(c, orphans) ? c.previous_sibling() : c;
}

pugi::xml_node Tree::Next(pugi::xml_node n) const {
  if (SameHandle(n.parent(), orphans)) return {};
  pugi::xml_node c = n.next_sibling();
  return SameHandle(c, orphans) ? c.next_sibling() : c;
}

pugi::xml_node Tree::Previous(pugi::xml_node n) const {
  if (SameHandle(n.parent(), orphans)) return {};
  pugi::xml_node c = n.previous_sibling();
  return SameHandle(c, orphans) ? c.previous_sibling() : c;
}

void Tree::CollectOrphans() {
  if (wrappers.load() != 0) return;
  while (pugi::xml_node c = orphans.first_child()) Free(c);
}

void Tree::Free(pugi::xml_node n) {
  pugi::xml_node top = n;
  while (true) {
    if (pugi::xml_node c = n.first_child()) {
      n = c;
      continue;
    }
    pugi::xml_node parent = n.parent();
    parent.remove_child(n);
    if (n == top) return;
    n = parent;
  }
}

void Tree::Detach(pugi::xml_node n) {
  if (n.parent() != orphans) orphans.append_move(n);
}

void Tree::RemoveAttribute(pugi::xml_node e, pugi::xml_attribute a) {
  std::lock_guard<std::mutex> objects(attributeObjectsMutex);
  pugi::xml_node holder;
  pugi::xml_attribute kept;
  for (IQxDomNode* object : attributeObjects) {
    if (object->Ref().attr != a) continue;
    if (!kept) {
      holder = orphans.append_child(pugi::node_element);
      kept = holder.append_attribute(a.name());
      if (!kept || !kept.set_value(a.value())) throw std::bad_alloc();
    }
    NodeRef to = object->Ref();
    to.node = holder;
    to.attr = kept;
    // The same document and tree: the released reference is never the document's last.
    if (Document* old = object->Rebind(to)) old->Release();
  }
  e.remove_attribute(a);
  ++attributeRemovals;
  ++attributeChanges;
}

pugi::xml_attribute Tree::AppendAttribute(pugi::xml_node e, const char* name) {
  ++attributeChanges;
  return e.append_attribute(name);
}

DOMNodeType NodeTypeOf(pugi::xml_node n) {
  switch (n.type()) {
    case pugi::node_element: return NODE_ELEMENT;
    case pugi::node_pcdata: return NODE_TEXT;
    case pugi::node_cdata: return NODE_CDATA_SECTION;
    case pugi::node_comment: return NODE_COMMENT;
    case pugi::node_pi:
    case pugi::node_declaration: return NODE_PROCESSING_INSTRUCTION;
    case pugi::node_document: return NODE_DOCUMENT;
    default: return NODE_INVALID;
  }
}

std::string DeclarationData(pugi::xml_node declaration) {
  std::string out;
  for (pugi::xml_attribute a = declaration.first_attribute(); a; a = a.next_attribute()) {
    if (!out.empty()) out += ' ';
    out += a.name();
    out += "=\"";
    out += a.value();
    out += '"';
  }
  return out;
}

bool SetDeclarationData(pugi::xml_node declaration, std::string_view data) {
  // version, then optionally encoding and standalone, in this order, each name="value" or
  // name='value', as in a declaration read from a document.
  static constexpr const char* kNames[] = {"version", "encoding", "standalone"};
  std::vector<std::pair<std::string, std::string>> items;
  size_t p = 0;
  size_t next = 0;
  auto space = [&] {
    size_t start = p;
    while (p < data.size() && IsXmlSpace(static_cast<unsigned char>(data[p]))) ++p;
    return p > start;
  };
  space();
  while (p < data.size()) {
    if (!items.empty() && !IsXmlSpace(static_cast<unsigned char>(data[p - 1]))) return false;
    size_t nameEnd = data.find('=', p);
    if (nameEnd == std::string_view::npos) return false;
    std::string_view name = data.substr(p, nameEnd - p);
    while (!name.empty() && IsXmlSpace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    while (next < 3 && name != kNames[next]) ++next;
    if (next == 3 || (items.empty() && next != 0)) return false;
    p = nameEnd + 1;
    space();
    if (p >= data.size() || (data[p] != '"' && data[p] != '\'')) return false;
    size_t close = data.find(data[p], p + 1);
    if (close == std::string_view::npos) return false;
    std::string value(data.substr(p + 1, close - p - 1));
    bool ok = !value.empty();
    for (char c : value)
      ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-');
    if (!ok || (next == 2 && value != "yes" && value != "no")) return false;
    items.emplace_back(kNames[next++], std::move(value));
    p = close + 1;
    space();
  }
  if (items.empty()) return false;
  while (declaration.first_attribute()) declaration.remove_attribute(declaration.first_attribute());
  for (const auto& [name, value] : items)
    if (!declaration.append_attribute(name.c_str()).set_value(value.c_str())) throw std::bad_alloc();
  return true;
}

bool LookupNamespace(pugi::xml_node e, std::string_view prefix, std::string_view& uri) {
  if (prefix == "xml") {
    uri = kXmlNamespace;
    return true;
  }
  if (prefix == "xmlns") {
    uri = kXmlnsNamespace;
    return true;
  }
  for (; e && e.type() == pugi::node_element; e = e.parent()) {
    for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
      const char* name = a.name();
      if (std::strncmp(name, "xmlns", 5) != 0) continue;
      if (prefix.empty() ? name[5] == 0 : (name[5] == ':' && prefix == name + 6)) {
        uri = a.value();
        return !uri.empty();  // xmlns="" leaves no default namespace
      }
    }
  }
  return false;
}

namespace {

HRESULT SetBstr(BSTR* out, std::string_view s) {
  *out = ToBstr(s);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// S_FALSE and NULL for a node that has no such name.
HRESULT SetBstrOrNone(BSTR* out, std::string_view s, bool has) {
  if (!has) return S_FALSE;
  return SetBstr(out, s);
}

// Locks the document of self and gives the node it stands for.
class Locked {
 public:
  explicit Locked(IQxDomNode* self) : doc_(self->OwnerDocument()), lock_(doc_->Mutex()), ref_(self->Ref()) {}
  const NodeRef& ref() const { return ref_; }
  Document* doc() const { return doc_; }
  Tree& tree() const { return *ref_.tree; }
  pugi::xml_node node() const { return ref_.node; }
  pugi::xml_attribute attr() const { return ref_.attr; }

 private:
  Document* doc_;
  std::lock_guard<std::mutex> lock_;
  const NodeRef& ref_;
};

// The node object behind an IXMLDOMNode of this implementation, or NULL.
Ptr<IQxDomNode> Internal(IUnknown* p) {
  Ptr<IQxDomNode> q;
  if (p) p->QueryInterface(IID_IQxDomNode, reinterpret_cast<void**>(q.put()));
  return q;
}

HRESULT Fails(std::u16string_view why, REFIID iid = IID_IXMLDOMNode) { return ReportError(E_FAIL, why, iid); }

// The prefix of a qualified name ("" without one) and its local part.
std::string_view PrefixOf(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}
std::string_view LocalOf(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace of an element's or attribute's name; false for none. An unprefixed attribute
// is in no namespace; the declarations are in the xmlns namespace.
bool NamespaceOf(const NodeRef& r, std::string_view& uri) {
  if (r.attr) {
    std::string_view name = r.attr.name();
    if (name == "xmlns" || name.starts_with("xmlns:")) {
      uri = kXmlnsNamespace;
      return true;
    }
    std::string_view prefix = PrefixOf(name);
    return !prefix.empty() && LookupNamespace(r.node, prefix, uri);
  }
  if (r.node.type() != pugi::node_element) return false;
  return LookupNamespace(r.node, PrefixOf(r.node.name()), uri);
}

// ---------------------------------------------------------------------------------------------
// The node objects. A node answers IXMLDOMNode, its own interface Itf and the interfaces Also
// between the two (Itf derives from each of them).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Itf, class... Also>
class NodeObject : public NoTypeInfo<Itf>, public IQxDomNode {
 public:
  explicit NodeObject(NodeRef ref) : ref_(std::move(ref)) {
    ref_.document->AddRef();
    ref_.tree->wrappers.fetch_add(1);
  }
  virtual ~NodeObject() {
    ref_.tree->wrappers.fetch_sub(1);
    ref_.document->Release();
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode) {
      *ppv = static_cast<IXMLDOMNode*>(static_cast<Itf*>(this));
    } else if (riid == IID_IQxDomNode) {
      *ppv = static_cast<IQxDomNode*>(this);
    } else if (void* p = Own(riid)) {
      *ppv = p;
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.fetch_add(1) + 1; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = refs_.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
  }
  // IXMLDOMNode
  STDMETHODIMP get_nodeName(BSTR* name) override { return ops::NodeName(this, name); }
  STDMETHODIMP get_nodeValue(VARIANT* value) override { return ops::NodeValue(this, value); }
  STDMETHODIMP put_nodeValue(VARIANT value) override { return ops::PutNodeValue(this, value); }
  STDMETHODIMP get_nodeType(DOMNodeType* type) override { return ops::NodeType(this, type); }
  STDMETHODIMP get_parentNode(IXMLDOMNode** parent) override { return ops::Parent(this, parent); }
  STDMETHODIMP get_childNodes(IXMLDOMNodeList** children) override { return ops::ChildNodes(this, children); }
  STDMETHODIMP get_firstChild(IXMLDOMNode** child) override { return ops::FirstChild(this, child); }
  STDMETHODIMP get_lastChild(IXMLDOMNode** child) override { return ops::LastChild(this, child); }
  STDMETHODIMP get_previousSibling(IXMLDOMNode** sibling) override { return ops::Previous(this, sibling); }
  STDMETHODIMP get_nextSibling(IXMLDOMNode** sibling) override { return ops::Next(this, sibling); }
  STDMETHODIMP get_attributes(IXMLDOMNamedNodeMap** map) override { return ops::Attributes(this, map); }
  STDMETHODIMP insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) override {
    return ops::InsertBefore(this, newChild, refChild, outNewChild);
  }
  STDMETHODIMP replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) override {
    return ops::ReplaceChild(this, newChild, oldChild, outOldChild);
  }
  STDMETHODIMP removeChild(IXMLDOMNode* childNode, IXMLDOMNode** oldChild) override {
    return ops::RemoveChild(this, childNode, oldChild);
  }
  STDMETHODIMP appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) override {
    return ops::AppendChild(this, newChild, outNewChild);
  }
  STDMETHODIMP hasChildNodes(VARIANT_BOOL* hasChild) override { return ops::HasChildNodes(this, hasChild); }
  STDMETHODIMP get_ownerDocument(IXMLDOMDocument** document) override {
    return ops::OwnerDocumentOf(this, document);
  }
  STDMETHODIMP get_text(BSTR* text) override { return ops::Text(this, text); }
  STDMETHODIMP put_text(BSTR text) override { return ops::PutText(this, text); }
  STDMETHODIMP get_xml(BSTR* xmlString) override { return ops::Xml(this, xmlString); }
  STDMETHODIMP get_namespaceURI(BSTR* uri) override { return ops::NamespaceURI(this, uri); }
  STDMETHODIMP get_prefix(BSTR* prefixString) override { return ops::Prefix(this, prefixString); }
  STDMETHODIMP get_baseName(BSTR* nameString) override { return ops::BaseName(this, nameString); }
  // IQxDomNode
  const NodeRef& Ref() override { return ref_; }
  Document* OwnerDocument() override { return ref_.document; }
  Document* Rebind(const NodeRef& to) override {
    Document* old = ref_.document;
    to.document->AddRef();
    to.tree->wrappers.fetch_add(1);
    ref_.tree->wrappers.fetch_sub(1);
    ref_ = to;
    return old;
  }

 protected:
  NodeRef ref_;

 private:
  // Itf or one of Also for riid; NULL for any other.
  void* Own(REFIID riid) {
    Itf* self = this;
    if (riid == __uuidof(Itf)) return self;
    void* p = nullptr;
    ((p = p ? p : riid == __uuidof(Also) ? static_cast<Also*>(self) : nullptr), ...);
    return p;
  }

  std::atomic<ULONG> refs_{1};
};

// get_data, put_data and get_length of text, CDATA sections and comments.
template <class Itf, class... Also>
class CharDataObject : public NodeObject<Itf, Also...> {
 public:
  using NodeObject<Itf, Also...>::NodeObject;
  STDMETHODIMP get_data(BSTR* data) override {
    if (!data) return E_INVALIDARG;
    return Guarded([&] {
      Locked l(this);
      return SetBstr(data, l.node().value());
    });
  }
  STDMETHODIMP put_data(BSTR data) override { return ops::PutText(this, data); }
  STDMETHODIMP get_length(LONG* dataLength) override {
    if (!dataLength) return E_INVALIDARG;
    return Guarded([&] {
      Locked l(this);
      *dataLength = static_cast<LONG>(ToUtf16(l.node().value()).size());
      return S_OK;
    });
  }
};

// An attribute name as stored text, converted without allocating for the usual short names.
class NameKey {
 public:
  [[gnu::always_inline]] explicit NameKey(BSTR name) {  // name is not NULL
    const size_t n = BstrUnits(name);
    if (n < sizeof small_) {  // a short ASCII name is narrowed as it is
      unsigned bad = 0;
      for (size_t i = 0; i < n; ++i) {
        bad |= name[i] == 0 || name[i] >= 0x80;
        small_[i] = static_cast<char>(name[i]);
      }
      if (!bad) {
        small_[n] = 0;
        text_ = small_;
        return;
      }
    }
    Encode(name, n);
  }
  const char* c_str() const { return text_; }
  // True when the stored name is this one (compared inline: names are short).
  bool Matches(const char* stored) const {
    const char* t = text_;
    while (*t && *t == *stored) ++t, ++stored;
    return *t == *stored;
  }

 private:
  [[gnu::noinline]] void Encode(BSTR name, size_t n) {
    const size_t bytes = InternalLength(name, n, false);
    char* out = small_;
    if (bytes >= sizeof small_) {
      large_ = std::make_unique<char[]>(bytes + 1);
      out = large_.get();
    }
    out[EncodeInternal(name, n, out, false)] = 0;
    text_ = out;
  }

  char small_[128];
  std::unique_ptr<char[]> large_;
  const char* text_;
};

class ElementNode final : public NodeObject<IXMLDOMElement> {
 public:
  using NodeObject::NodeObject;

  STDMETHODIMP get_tagName(BSTR* tagName) override { return ops::NodeName(this, tagName); }

  STDMETHODIMP getAttribute(BSTR name, VARIANT* value) override {
    if (!value) return E_INVALIDARG;
    VariantInit(value);
    if (!name) return E_INVALIDARG;
    return Guarded([&] {
      NameKey key(name);
      std::lock_guard<std::mutex> lock(ref_.document->Mutex());
      const pugi::xml_attribute a = Find(key);
      if (IsNull(a)) {
        value->vt = VT_NULL;
        return S_FALSE;
      }
      BSTR text = ToBstr(a.value());
      if (!text) return E_OUTOFMEMORY;
      value->vt = VT_BSTR;
      value->bstrVal = text;
      return S_OK;
    });
  }

  STDMETHODIMP setAttribute(BSTR name, VARIANT value) override {
    if (!name) return E_INVALIDARG;
    return Guarded([&] {
      std::string key = ToInternal(name);
      if (!IsXmlName(key))
        return Fails(u"'" + std::u16string(name) + u"' is not a valid attribute name.", IID_IXMLDOMElement);
      std::string text;
      HRESULT hr = VariantToInternal(value, text);
      if (FAILED(hr)) return hr;
      Locked l(this);
      if (key == "xmlns" || key.starts_with("xmlns:")) {
        hr = CheckRebinding(l.node(), key == "xmlns" ? std::string_view() : std::string_view(key).substr(6), text);
        if (FAILED(hr)) return hr;
      }
      pugi::xml_attribute a = l.node().attribute(key.c_str());
      if (!a) a = l.tree().AppendAttribute(l.node(), key.c_str());
      if (!a || !a.set_value(text.c_str())) return E_OUTOFMEMORY;
      return S_OK;
    });
  }

  STDMETHODIMP removeAttribute(BSTR name) override {
    if (!name) return E_INVALIDARG;
    return Guarded([&] {
      NameKey key(name);
      Locked l(this);
      pugi::xml_attribute a = l.node().attribute(key.c_str());
      if (!a) return S_FALSE;
      l.tree().RemoveAttribute(l.node(), a);
      return S_OK;
    });
  }

  Document* Rebind(const NodeRef& to) override {
    hint_ = pugi::xml_attribute();
    return NodeObject::Rebind(to);
  }

 private:
  // Finds the attribute named key, looking first after the one the last lookup found: a reader
  // that asks for an element's attributes in their order finds each at the first place it
  // looks. The remembered attribute is forgotten when any attribute of the tree is removed (its
  // handle could then be freed). Called with the lock held.
  pugi::xml_attribute Find(const NameKey& key) {
    const unsigned long long stamp = ref_.tree->attributeRemovals;
    pugi::xml_attribute start = hint_;
    const bool hinted = !IsNull(start) && hintStamp_ == stamp;
    if (hinted) start = start.next_attribute();
    if (!hinted || IsNull(start)) start = ref_.node.first_attribute();
    if (IsNull(start)) return start;
    pugi::xml_attribute a = start;
    do {  // once round the attributes, from start
      if (key.Matches(a.name())) {
        hint_ = a;
        hintStamp_ = stamp;
        return a;
      }
      a = a.next_attribute();
      if (IsNull(a)) a = ref_.node.first_attribute();
    } while (!SameHandle(a, start));
    return {};
  }

  // A prefix that the element's name or one of its attributes uses may not be bound to another
  // namespace: those names would silently change their namespace.
  static HRESULT CheckRebinding(pugi::xml_node e, std::string_view prefix, std::string_view uri) {
    std::string_view current;
    if (!LookupNamespace(e, prefix, current) || current == uri) return S_OK;
    bool used = PrefixOf(e.name()) == prefix;
    for (pugi::xml_attribute a = e.first_attribute(); a && !used; a = a.next_attribute()) {
      std::string_view n = a.name();
      used = !prefix.empty() && PrefixOf(n) == prefix;
    }
    if (!used) return S_OK;
    return Fails(u"The namespace prefix '" + ToUtf16(prefix) + u"' is in use by this element and cannot be bound to "
                 u"another namespace.", IID_IXMLDOMElement);
  }

  pugi::xml_attribute hint_;
  unsigned long long hintStamp_ = 0;
};

class AttributeNode final : public NodeObject<IXMLDOMAttribute> {
 public:
  explicit AttributeNode(NodeRef ref) : NodeObject(std::move(ref)) { Register(ref_.tree.get()); }
  ~AttributeNode() override { Unregister(ref_.tree.get()); }
  Document* Rebind(const NodeRef& to) override {
    if (to.tree == ref_.tree) return NodeObject::Rebind(to);
    Unregister(ref_.tree.get());
    Register(to.tree.get());
    return NodeObject::Rebind(to);
  }
  STDMETHODIMP get_name(BSTR* name) override { return ops::NodeName(this, name); }
  STDMETHODIMP get_value(VARIANT* value) override { return ops::NodeValue(this, value); }
  STDMETHODIMP put_value(VARIANT value) override { return ops::PutNodeValue(this, value); }

 private:
  void Register(Tree* tree) {
    std::lock_guard<std::mutex> objects(tree->attributeObjectsMutex);
    tree->attributeObjects.insert(this);
  }
  void Unregister(Tree* tree) {
    std::lock_guard<std::mutex> objects(tree->attributeObjectsMutex);
    tree->attributeObjects.erase(this);
  }
};

class TextNode final : public CharDataObject<IXMLDOMText, IXMLDOMCharacterData> {
 public:
  using CharDataObject::CharDataObject;
};

class CDataNode final : public CharDataObject<IXMLDOMCDATASection, IXMLDOMText, IXMLDOMCharacterData> {
 public:
  using CharDataObject::CharDataObject;
};

class CommentNode final : public CharDataObject<IXMLDOMComment, IXMLDOMCharacterData> {
 public:
  using CharDataObject::CharDataObject;
};

class PINode final : public NodeObject<IXMLDOMProcessingInstruction> {
 public:
  using NodeObject::NodeObject;
  STDMETHODIMP get_target(BSTR* name) override { return ops::NodeName(this, name); }
  STDMETHODIMP get_data(BSTR* value) override { return ops::Text(this, value); }
  STDMETHODIMP put_data(BSTR value) override { return ops::PutText(this, value); }
};

// ---------------------------------------------------------------------------------------------
// The list of a node's children. It follows changes of the tree: the children are gathered
// again whenever the document has changed since they were last gathered.
class ChildList final : public SimpleObject<ChildList, IXMLDOMNodeList> {
 public:
  ChildList(Document* document, std::shared_ptr<Tree> tree, pugi::xml_node parent)
      : doc_(document), tree_(std::move(tree)), parent_(parent) {
    doc_->AddRef();
    tree_->wrappers.fetch_add(1);
  }
  ~ChildList() {
    tree_->wrappers.fetch_sub(1);
    doc_->Release();
  }

  STDMETHODIMP get_item(LONG index, IXMLDOMNode** listItem) override {
    if (!listItem) return E_INVALIDARG;
    *listItem = nullptr;
    return Guarded([&] {
      std::lock_guard<std::mutex> lock(doc_->Mutex());
      Refresh();
      if (index < 0 || static_cast<size_t>(index) >= items_.size()) return S_FALSE;
      return WrapOut(doc_, tree_, items_[static_cast<size_t>(index)], listItem);
    });
  }
  STDMETHODIMP get_length(LONG* listLength) override {
    if (!listLength) return E_INVALIDARG;
    return Guarded([&] {
      std::lock_guard<std::mutex> lock(doc_->Mutex());
      Refresh();
      *listLength = static_cast<LONG>(items_.size());
      return S_OK;
    });
  }
  STDMETHODIMP nextNode(IXMLDOMNode** nextItem) override {
    if (!nextItem) return E_INVALIDARG;
    *nextItem = nullptr;
    return Guarded([&] {
      std::lock_guard<std::mutex> lock(doc_->Mutex());
      Refresh();
      if (cursor_ >= items_.size()) return S_FALSE;
      return WrapOut(doc_, tree_, items_[cursor_++], nextItem);
    });
  }
  STDMETHODIMP reset() override {
    std::lock_guard<std::mutex> lock(doc_->Mutex());
    cursor_ = 0;
    return S_OK;
  }

 private:
  void Refresh() {
    if (valid_ && version_ == doc_->Version()) return;
    items_.clear();
    for (pugi::xml_node c = tree_->FirstChild(parent_); c; c = tree_->Next(c)) items_.push_back(c);
    version_ = doc_->Version();
    valid_ = true;
  }

  Document* const doc_;
  const std::shared_ptr<Tree> tree_;
  const pugi::xml_node parent_;
  std::vector<pugi::xml_node> items_;
  unsigned long long version_ = 0;
  bool valid_ = false;
  size_t cursor_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The attributes of one element, read from the element at each call, so the map follows
// changes made through setAttribute and removeAttribute. The map remembers the last attribute
// it reached by position, and the length it counted, until attributes are added or removed in
// the tree: item(i) in order and nextNode take one step each.
class AttributeMap final : public SimpleObject<AttributeMap, IXMLDOMNamedNodeMap> {
 public:
  AttributeMap(Document* document, std::shared_ptr<Tree> tree, pugi::xml_node element)
      : doc_(document), tree_(std::move(tree)), element_(element) {
    doc_->AddRef();
    tree_->wrappers.fetch_add(1);
  }
  ~AttributeMap() {
    tree_->wrappers.fetch_sub(1);
    doc_->Release();
  }

  STDMETHODIMP getNamedItem(BSTR name, IXMLDOMNode** namedItem) override {
    if (!namedItem) return E_INVALIDARG;
    *namedItem = nullptr;
    if (!name) return E_INVALIDARG;
    return Guarded([&] {
      NameKey key(name);
      std::lock_guard<std::mutex> lock(doc_->Mutex());
      return Out(element_.attribute(key.c_str()), namedItem);
    });
  }
  STDMETHODIMP setNamedItem(IXMLDOMNode* newItem, IXMLDOMNode** nameItem) override {
    if (nameItem) *nameItem = nullptr;
    if (!newItem) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
      Ptr<IQxDomNode> item = Internal(newItem);
      if (!item || item->OwnerDocument() != doc_)
        return ReportError(E_INVALIDARG, u"The attribute does not belong to this document.", IID_IXMLDOMNamedNodeMap);
      std::lock_guard<std::mutex> lock(doc_->Mutex());
      const NodeRef from = item->Ref();
      if (!from.attr) return Fails(u"Only attribute nodes can be added to the attributes of an element.");
      if (from.node == element_) return S_OK;  // already here
      if (from.tree != tree_ || from.node.parent() != tree_->orphans)
        return Fails(u"The attribute belongs to another element; remove it there first.");
      std::string name = from.attr.name();
      std::string value = from.attr.value();
      // The namespace the attribute was made in goes with it when the element's scope lacks it.
      std::string_view uri;
      std::string_view prefix = PrefixOf(name);
      std::string declaration;
      std::string declared;
      if (!prefix.empty() && LookupNamespace(from.node, prefix, uri)) {
        std::string_view here;
        if (!LookupNamespace(element_, prefix, here)) {
          declaration = "xmlns:" + std::string(prefix);
          declared = std::string(uri);
        } else if (here != uri) {
          return Fails(u"The namespace prefix '" + ToUtf16(prefix) + u"' is bound to another namespace here.");
        }
      }
      pugi::xml_attribute old = element_.attribute(name.c_str());
      HRESULT hr = S_OK;
      if (old && nameItem) {
        // The replaced attribute lives on as an attribute of its own holder.
        pugi::xml_node holder = tree_->orphans.append_child(pugi::node_element);
        pugi::xml_attribute kept = holder.append_attribute(old.name());
        if (!kept || !kept.set_value(old.value())) return E_OUTOFMEMORY;
        hr = WrapAttribute(doc_, tree_, holder, kept, IID_IXMLDOMNode, reinterpret_cast<void**>(nameItem));
        if (FAILED(hr)) return hr;
      }
      pugi::xml_attribute a = old ? old : tree_->AppendAttribute(element_, name.c_str());
      if (!a || !a.set_value(value.c_str())) return E_OUTOFMEMORY;
      if (!declaration.empty() && !tree_->AppendAttribute(element_, declaration.c_str()).set_value(declared.c_str()))
        return E_OUTOFMEMORY;
      // The caller's attribute object is the element's attribute from now on.
      NodeRef to{doc_, tree_, element_, a};
      Document* released = item->Rebind(to);
      if (released) released->Release();  // the same document: never its last reference
      return hr;
    });
  }
  STDMETHODIMP get_item(LONG index, IXMLDOMNode** listItem) override {
    if (!listItem) return E_INVALIDARG;
    *listItem = nullptr;
    return Guarded([&] {
      std::lock_guard<std::mutex> lock(doc_->Mutex());
      pugi::xml_attribute a = index >= 0 ? At(static_cast<size_t>(index)) : pugi::xml_attribute();
      return Out(a, listItem);
    });
  }
  STDMETHODIMP get_length(LONG* listLength) override {
    if (!listLength) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(doc_->Mutex());
    At(kUnknown);  // walks to the end, which counts them
    *listLength = static_cast<LONG>(count_);
    return S_OK;
  }
  STDMETHODIMP nextNode(IXMLDOMNode** nextItem) override {
    if (!nextItem) return E_INVALIDARG;
    *nextItem = nullptr;
    return Guarded([&] {
      std::lock_guard<std::mutex> lock(doc_->Mutex());
      pugi::xml_attribute a = At(cursor_);
      if (a) ++cursor_;
      return Out(a, nextItem);
    });
  }
  STDMETHODIMP reset() override {
    std::lock_guard<std::mutex> lock(doc_->Mutex());
    cursor_ = 0;
    return S_OK;
  }

 private:
  static constexpr size_t kUnknown = static_cast<size_t>(-1);

  // The element's attribute number index (none past the end), walking on from the remembered
  // place when index is not before it. Called with the lock held.
  pugi::xml_attribute At(size_t index) {
    const unsigned long long stamp = tree_->attributeChanges;
    if (stamp != stamp_) {  // attributes came or went: the place's handle may be freed
      place_ = pugi::xml_attribute();
      placeIndex_ = 0;
      count_ = kUnknown;
      stamp_ = stamp;
    }
    if (count_ != kUnknown && index >= count_) return {};
    pugi::xml_attribute a = place_;
    size_t i = placeIndex_;
    if (IsNull(a) || index < i) a = element_.first_attribute(), i = 0;
    for (; !IsNull(a) && i < index; ++i) a = a.next_attribute();  // a is attribute number i
    if (IsNull(a)) {
      count_ = i;
    } else {
      place_ = a;
      placeIndex_ = i;
    }
    return a;
  }
  HRESULT Out(pugi::xml_attribute a, IXMLDOMNode** out) {
    if (!a) return S_FALSE;
    return WrapAttribute(doc_, tree_, element_, a, IID_IXMLDOMNode, reinterpret_cast<void**>(out));
  }

  Document* const doc_;
  const std::shared_ptr<Tree> tree_;
  pugi::xml_node element_;  // the element's handle; it is never made to stand for another
  size_t cursor_ = 0;       // nextNode's position
  // The walk's place: place_ is attribute number placeIndex_ (none: not known), count_ the
  // number of attributes (kUnknown: not counted), both as they were when the tree's
  // attributeChanges was stamp_.
  pugi::xml_attribute place_;
  size_t placeIndex_ = 0;
  size_t count_ = kUnknown;
  unsigned long long stamp_ = 0;
};
#pragma GCC diagnostic pop

template <class T>
HRESULT Make(NodeRef ref, REFIID riid, void** ppv) {
  T* obj = new T(std::move(ref));
  if (riid == IID_IXMLDOMNode) {  // the usual request: the new object's own reference is the caller's
    *ppv = static_cast<IXMLDOMNode*>(obj);
    return S_OK;
  }
  HRESULT hr = obj->QueryInterface(riid, ppv);
  obj->Release();
  return hr;
}

std::string_view NameOf(const NodeRef& r) {
  if (r.attr) return r.attr.name();
  switch (r.node.type()) {
    case pugi::node_element:
    case pugi::node_pi: return r.node.name();
    case pugi::node_declaration: return "xml";
    case pugi::node_pcdata: return "#text";
    case pugi::node_cdata: return "#cdata-section";
    case pugi::node_comment: return "#comment";
    case pugi::node_document: return "#document";
    default: return "";
  }
}

bool IsTextLike(pugi::xml_node n) {
  auto t = n.type();
  return t == pugi::node_pcdata || t == pugi::node_cdata || t == pugi::node_comment || t == pugi::node_pi ||
         t == pugi::node_declaration;
}

// The value of a text-like node or attribute.
std::string ValueOf(const NodeRef& r) {
  if (r.attr) return r.attr.value();
  if (r.node.type() == pugi::node_declaration) return DeclarationData(r.node);
  return r.node.value();
}

// Sets the value of a text-like node or attribute; E_FAIL for a declaration's data that is not
// a declaration's.
HRESULT SetValueOf(const NodeRef& r, const std::string& value) {
  pugi::xml_attribute a = r.attr;
  pugi::xml_node n = r.node;
  if (a) return a.set_value(value.c_str()) ? S_OK : E_OUTOFMEMORY;
  if (n.type() == pugi::node_declaration)
    return SetDeclarationData(n, value) ? S_OK : Fails(u"The data is not that of an XML declaration.");
  return n.set_value(value.c_str()) ? S_OK : E_OUTOFMEMORY;
}

// xml:space where n stands: true beneath xml:space="preserve" (until an xml:space="default").
bool PreservedAt(pugi::xml_node n) {
  for (; n && n.type() == pugi::node_element; n = n.parent()) {
    if (pugi::xml_attribute space = n.attribute("xml:space")) {
      std::string_view v = space.value();
      if (v == "preserve") return true;
      if (v == "default") return false;
    }
  }
  return false;
}

// Joins the text below n as the text property shows it: text nodes trimmed of their leading and
// trailing white space unless white space is preserved (everywhere, or beneath xml:space),
// pieces that white space separated joined by one space, CDATA taken as it is.
class TextGatherer {
 public:
  TextGatherer(std::string& out, bool preserveAll) : out_(out), preserveAll_(preserveAll) {}

  void Piece(std::string_view s, bool keep) {
    if (keep) {
      Flush();
      out_ += s;
      return;
    }
    size_t b = 0;
    size_t e = s.size();
    while (b < e && IsXmlSpace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && IsXmlSpace(static_cast<unsigned char>(s[e - 1]))) --e;
    if (b > 0 || b == e) space_ = true;
    if (b < e) {
      Flush();
      out_.append(s.data() + b, e - b);
      space_ = e < s.size();
    }
  }

  void Gather(const Tree& tree, pugi::xml_node n) {
    std::vector<bool> preserving{preserveAll_ || PreservedAt(n)};
    pugi::xml_node cur = tree.FirstChild(n);
    while (cur) {
      auto t = cur.type();
      if (t == pugi::node_pcdata) Piece(cur.value(), preserving.back());
      else if (t == pugi::node_cdata) Piece(cur.value(), true);
      if (t == pugi::node_element && cur.first_child()) {
        bool keep = preserving.back();
        if (!preserveAll_) {
          if (pugi::xml_attribute space = cur.attribute("xml:space")) {
            std::string_view v = space.value();
            if (v == "preserve") keep = true;
            else if (v == "default") keep = false;
          }
        }
        preserving.push_back(keep);
        cur = cur.first_child();
        continue;
      }
      while (true) {
        pugi::xml_node next = cur.parent() == n ? tree.Next(cur) : cur.next_sibling();
        if (next) {
          cur = next;
          break;
        }
        cur = cur.parent();
        if (cur == n) return;
        preserving.pop_back();
      }
    }
  }

 private:
  void Flush() {
    if (space_ && !out_.empty()) out_ += ' ';
    space_ = false;
  }
  std::string& out_;
  const bool preserveAll_;
  bool space_ = false;
};

bool IsAncestorOrSelf(pugi::xml_node candidate, pugi::xml_node n) {
  for (; n; n = n.parent())
    if (n == candidate) return true;
  return false;
}

pugi::xml_node DocumentElementOf(const Tree& tree) {
  for (pugi::xml_node c = tree.FirstChild(tree.doc); c; c = tree.Next(c))
    if (c.type() == pugi::node_element) return c;
  return {};
}

// Runs an insertion with the locks of both documents.
template <class F>
HRESULT WithBothLocks(Document* a, Document* b, F&& body) {
  if (a == b) {
    std::lock_guard<std::mutex> lock(a->Mutex());
    return body();
  }
  std::scoped_lock lock(a->Mutex(), b->Mutex());
  return body();
}

HRESULT Hierarchy(std::u16string_view why) { return Fails(why); }
HRESULT NotAChild(std::u16string_view why) { return ReportError(E_INVALIDARG, why, IID_IXMLDOMNode); }

// The node a VARIANT refers to in insertBefore: none for VT_EMPTY, VT_NULL or a NULL object.
HRESULT RefNodeOf(const VARIANT& v, IXMLDOMNode** out) {
  *out = nullptr;
  const VARIANT* p = &v;
  if (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal) p = p->pvarVal;
  switch (p->vt) {
    case VT_EMPTY:
    case VT_NULL: return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* u = p->vt == VT_UNKNOWN ? p->punkVal : p->pdispVal;
      if (!u) return S_OK;
      return u->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(out)) == S_OK ? S_OK : E_INVALIDARG;
    }
    default: return E_INVALIDARG;
  }
}

HRESULT Insert(IQxDomNode* self, IXMLDOMNode* newChild, IXMLDOMNode* refChild, bool replace, IXMLDOMNode** out) {
  if (!newChild || (replace && !refChild)) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    Ptr<IQxDomNode> child = Internal(newChild);
    Ptr<IQxDomNode> ref = Internal(refChild);
    if (!child || (refChild && !ref))
      return ReportError(E_INVALIDARG, u"The node does not belong to this document object model.", IID_IXMLDOMNode);
    Document* doc = self->OwnerDocument();
    if (ref && ref->OwnerDocument() != doc) return NotAChild(u"The reference node is not a child of this node.");
    Document* released = nullptr;
    HRESULT hr = WithBothLocks(doc, child->OwnerDocument(), [&]() -> HRESULT {
      const NodeRef& p = self->Ref();
      const NodeRef c = child->Ref();
      NodeRef r;
      if (ref) r = ref->Ref();
      pugi::xml_node result;
      HRESULT hr = ops::InsertLocked(p, c, ref ? &r : nullptr, replace, result);
      if (FAILED(hr)) return hr;
      if (result != c.node || c.tree != p.tree) {
        // The node moved into another tree: the caller's object follows it.
        released = child->Rebind(NodeRef{p.document, p.tree, result, {}});
      }
      return S_OK;
    });
    if (released) released->Release();
    if (FAILED(hr) || !out) return hr;
    *out = replace ? refChild : newChild;
    (*out)->AddRef();
    return S_OK;
  });
}

}  // namespace

HRESULT WrapNode(Document* document, const std::shared_ptr<Tree>& tree, pugi::xml_node n, REFIID riid, void** ppv) {
  *ppv = nullptr;
  NodeRef ref{document, tree, n, {}};
  switch (n.type()) {
    case pugi::node_element: return Make<ElementNode>(std::move(ref), riid, ppv);
    case pugi::node_pcdata: return Make<TextNode>(std::move(ref), riid, ppv);
    case pugi::node_cdata: return Make<CDataNode>(std::move(ref), riid, ppv);
    case pugi::node_comment: return Make<CommentNode>(std::move(ref), riid, ppv);
    case pugi::node_pi:
    case pugi::node_declaration: return Make<PINode>(std::move(ref), riid, ppv);
    case pugi::node_document:
      // The document stands for the root of its current tree only; the root of a tree it
      // has replaced by a load is no longer reachable.
      if (tree != document->CurrentTree()) return S_FALSE;
      return document->QueryInterface(riid, ppv);
    default: return E_UNEXPECTED;
  }
}

HRESULT WrapAttribute(Document* document, const std::shared_ptr<Tree>& tree, pugi::xml_node e, pugi::xml_attribute a,
                      REFIID riid, void** ppv) {
  *ppv = nullptr;
  return Make<AttributeNode>(NodeRef{document, tree, e, a}, riid, ppv);
}

HRESULT MakeChildList(Document* document, const std::shared_ptr<Tree>& tree, pugi::xml_node parent,
                      IXMLDOMNodeList** out) {
  *out = new ChildList(document, tree, parent);
  return S_OK;
}

HRESULT VariantToInternal(const VARIANT& value, std::string& out) {
  const VARIANT* v = &value;
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (v->vt == VT_BSTR) {
    out = ToInternal(v->bstrVal);
    return S_OK;
  }
  if (v->vt == (VT_BYREF | VT_BSTR)) {
    out = v->pbstrVal ? ToInternal(*v->pbstrVal) : std::string();
    return S_OK;
  }
  VARIANT text;
  VariantInit(&text);
  HRESULT hr = VariantChangeTypeEx(&text, v, LOCALE_NEUTRAL, 0, VT_BSTR);
  if (FAILED(hr)) return ReportError(hr, u"The value cannot be converted to text.", IID_IXMLDOMNode);
  out = ToInternal(text.bstrVal);
  VariantClear(&text);
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The shared node operations
namespace ops {

HRESULT NodeName(IQxDomNode* self, BSTR* name) {
  if (!name) return E_INVALIDARG;
  *name = nullptr;
  return Guarded([&] {
    Locked l(self);
    return SetBstr(name, NameOf(l.ref()));
  });
}

HRESULT NodeValue(IQxDomNode* self, VARIANT* value) {
  if (!value) return E_INVALIDARG;
  VariantInit(value);
  return Guarded([&] {
    Locked l(self);
    if (!l.attr() && !IsTextLike(l.node())) {
      value->vt = VT_NULL;
      return S_FALSE;
    }
    BSTR text = ToBstr(ValueOf(l.ref()));
    if (!text) return E_OUTOFMEMORY;
    value->vt = VT_BSTR;
    value->bstrVal = text;
    return S_OK;
  });
}

HRESULT PutNodeValue(IQxDomNode* self, const VARIANT& value) {
  return Guarded([&] {
    std::string text;
    HRESULT hr = VariantToInternal(value, text);
    if (FAILED(hr)) return hr;
    Locked l(self);
    if (!l.attr() && !IsTextLike(l.node()))
      return Fails(u"This operation cannot be performed with a node of this type: an element or a document has no "
                   u"value.");
    return SetValueOf(l.ref(), text);
  });
}

HRESULT NodeType(IQxDomNode* self, DOMNodeType* type) {
  if (!type) return E_INVALIDARG;
  Locked l(self);
  *type = l.attr() ? NODE_ATTRIBUTE : NodeTypeOf(l.node());
  return S_OK;
}

HRESULT Parent(IQxDomNode* self, IXMLDOMNode** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    if (l.attr()) return S_FALSE;
    return WrapOut(l.doc(), l.ref().tree, l.tree().VisibleParent(l.node()), out);
  });
}

HRESULT ChildNodes(IQxDomNode* self, IXMLDOMNodeList** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    // An attribute's list is empty: it is made over the orphanage, which shows no children.
    return MakeChildList(l.doc(), l.ref().tree, l.attr() ? l.tree().orphans : l.node(), out);
  });
}

HRESULT FirstChild(IQxDomNode* self, IXMLDOMNode** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    if (!IsNull(l.attr())) return S_FALSE;
    return WrapOut(l.doc(), l.ref().tree, l.tree().FirstChild(l.node()), out);
  });
}

HRESULT LastChild(IQxDomNode* self, IXMLDOMNode** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    if (!IsNull(l.attr())) return S_FALSE;
    return WrapOut(l.doc(), l.ref().tree, l.tree().LastChild(l.node()), out);
  });
}

HRESULT Previous(IQxDomNode* self, IXMLDOMNode** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    if (!IsNull(l.attr()) || l.node().type() == pugi::node_document) return S_FALSE;
    return WrapOut(l.doc(), l.ref().tree, l.tree().Previous(l.node()), out);
  });
}

HRESULT Next(IQxDomNode* self, IXMLDOMNode** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    if (!IsNull(l.attr()) || l.node().type() == pugi::node_document) return S_FALSE;
    return WrapOut(l.doc(), l.ref().tree, l.tree().Next(l.node()), out);
  });
}

HRESULT Attributes(IQxDomNode* self, IXMLDOMNamedNodeMap** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    if (l.attr() || l.node().type() != pugi::node_element) return S_FALSE;
    *out = new AttributeMap(l.doc(), l.ref().tree, l.node());
    return S_OK;
  });
}

HRESULT InsertLocked(const NodeRef& p, const NodeRef& c, const NodeRef* r, bool replace, pugi::xml_node& result) {
  const pugi::xml_node_type pt = p.node.type();
  const pugi::xml_node_type ct = c.node.type();
  if (r && (r->attr || r->tree != p.tree || r->node.parent() != p.node))
    return NotAChild(u"The reference node is not a child of this node.");
  if (ct == pugi::node_document) return Hierarchy(u"A document cannot be inserted into another node.");
  if (c.attr) return Hierarchy(u"An attribute cannot be inserted as a child; add it to an element's attributes.");
  if (p.attr || (pt != pugi::node_element && pt != pugi::node_document))
    return Hierarchy(u"Only elements and documents can have children.");
  const bool sameTree = c.tree == p.tree;
  if (pt == pugi::node_document) {
    if (ct == pugi::node_pcdata || ct == pugi::node_cdata)
      return Hierarchy(u"Text and CDATA sections are not allowed at the top level of a document.");
    if (ct == pugi::node_element) {
      pugi::xml_node existing = DocumentElementOf(*p.tree);
      if (existing && !(sameTree && existing == c.node) && !(replace && r && r->node == existing))
        return Hierarchy(u"Only one top level element is allowed in an XML document.");
    }
  }
  // The XML declaration is the first node of a document, and nothing goes before it. A made
  // one is a processing instruction "xml" until it is inserted; one in a document stays there.
  const bool declaration =
      ct == pugi::node_declaration || (ct == pugi::node_pi && std::string_view(c.node.name()) == "xml");
  if (ct == pugi::node_declaration && !(c.tree == p.tree && c.node.parent() == p.node))
    return Hierarchy(u"The XML declaration of a document cannot be moved; make a new one.");
  if (replace && r->node.type() == pugi::node_declaration)
    return Hierarchy(u"The XML declaration of a document cannot be replaced.");
  pugi::xml_node first = p.tree->FirstChild(p.node);
  if (declaration &&
      (pt != pugi::node_document || (r ? r->node != first : static_cast<bool>(first) && first != c.node)))
    return Hierarchy(u"The XML declaration can only be the first node of a document.");
  if (r && r->node == first && first.type() == pugi::node_declaration && !replace)
    return Hierarchy(u"Nothing can be inserted before the XML declaration.");
  if (sameTree && IsAncestorOrSelf(c.node, p.node))
    return Hierarchy(u"A node cannot be inserted under itself or one of its descendants.");
  if (r && r->node == c.node && sameTree) {  // inserting a node before or in place of itself
    result = c.node;
    return S_OK;
  }
  pugi::xml_node parent = p.node;
  if (declaration && ct == pugi::node_pi) {
    // The made declaration becomes a declaration node; the caller's object follows it.
    result = r ? parent.insert_child_before(pugi::node_declaration, r->node) : parent.prepend_child(pugi::node_declaration);
    if (!result || !SetDeclarationData(result, c.node.value())) return E_OUTOFMEMORY;
    c.tree->Detach(c.node);
    c.document->Changed();
  } else if (sameTree) {
    result = r ? parent.insert_move_before(c.node, r->node) : parent.append_move(c.node);
    if (!result) return E_FAIL;
  } else {
    // A node of another tree is copied in and taken out of its old place; the caller makes the
    // node's object stand for the copy.
    result = r ? parent.insert_copy_before(c.node, r->node) : parent.append_copy(c.node);
    if (!result) return E_OUTOFMEMORY;
    c.tree->Detach(c.node);
    c.document->Changed();
  }
  if (replace) p.tree->Detach(r->node);
  p.document->Changed();
  return S_OK;
}

HRESULT InsertBefore(IQxDomNode* self, IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** out) {
  Ptr<IXMLDOMNode> ref;
  HRESULT hr = RefNodeOf(refChild, ref.put());
  if (FAILED(hr)) return hr;
  return Insert(self, newChild, ref.get(), false, out);
}

HRESULT ReplaceChild(IQxDomNode* self, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** out) {
  return Insert(self, newChild, oldChild, true, out);
}

HRESULT AppendChild(IQxDomNode* self, IXMLDOMNode* newChild, IXMLDOMNode** out) {
  return Insert(self, newChild, nullptr, false, out);
}

HRESULT RemoveChild(IQxDomNode* self, IXMLDOMNode* child, IXMLDOMNode** out) {
  if (!child) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    Ptr<IQxDomNode> c = Internal(child);
    if (!c || c->OwnerDocument() != self->OwnerDocument()) return NotAChild(u"The node is not a child of this node.");
    Locked l(self);
    const NodeRef& cr = c->Ref();
    if (cr.attr || cr.tree != l.ref().tree || cr.node.parent() != l.node() || cr.node.type() == pugi::node_document)
      return NotAChild(u"The node is not a child of this node.");
    if (cr.node.type() == pugi::node_declaration)
      return Fails(u"The XML declaration of a document cannot be removed; load or build the document without one.");
    l.tree().Detach(cr.node);
    l.doc()->Changed();
    if (out) {
      *out = child;
      child->AddRef();
    }
    return S_OK;
  });
}

HRESULT HasChildNodes(IQxDomNode* self, VARIANT_BOOL* out) {
  if (!out) return E_INVALIDARG;
  Locked l(self);
  bool has = !l.attr() && static_cast<bool>(l.tree().FirstChild(l.node()));
  *out = has ? VARIANT_TRUE : VARIANT_FALSE;
  return has ? S_OK : S_FALSE;
}

HRESULT OwnerDocumentOf(IQxDomNode* self, IXMLDOMDocument** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  Document* d = self->OwnerDocument();
  if (static_cast<IQxDomNode*>(d) == self) return S_FALSE;
  return d->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(out));
}

HRESULT Text(IQxDomNode* self, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    pugi::xml_node n = l.node();
    if (l.attr() || IsTextLike(n)) {
      std::string value = ValueOf(l.ref());
      if (n.type() != pugi::node_pcdata || l.attr() || l.doc()->PreservesWhiteSpace() || PreservedAt(n.parent()))
        return SetBstr(out, value);
      std::string trimmed;
      TextGatherer(trimmed, false).Piece(value, false);
      return SetBstr(out, trimmed);
    }
    std::string text;
    TextGatherer(text, l.doc()->PreservesWhiteSpace()).Gather(l.tree(), n);
    return SetBstr(out, text);
  });
}

HRESULT PutText(IQxDomNode* self, BSTR text) {
  return Guarded([&] {
    std::string value = NormalizeLineEnds(ToInternal(text));
    Locked l(self);
    pugi::xml_node n = l.node();
    if (l.attr() || IsTextLike(n)) return SetValueOf(l.ref(), value);
    if (n.type() != pugi::node_element) return Fails(u"The text of a document cannot be set.");
    while (pugi::xml_node c = n.first_child()) l.tree().Detach(c);
    l.doc()->Changed();
    if (!value.empty()) {
      pugi::xml_node t = n.append_child(pugi::node_pcdata);
      if (!t || !t.set_value(value.c_str())) return E_OUTOFMEMORY;
    }
    return S_OK;
  });
}

HRESULT Xml(IQxDomNode* self, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Markup<OLECHAR> markup;
    std::u16string message;
    HRESULT hr;
    WriteOptions options;
    options.crlf = true;
    options.declarationEncoding = false;
    bool attribute = false;
    {
      Locked l(self);
      if (l.attr()) {
        // name="value", written as in a start tag: an element holding just this attribute.
        pugi::xml_document scratch;
        pugi::xml_node e = scratch.append_child(pugi::node_element);
        if (!e.set_name("a") || !e.append_copy(l.attr())) return E_OUTOFMEMORY;
        hr = WriteMarkup(e, {}, markup, message, options);
        attribute = true;
      } else {
        // A document read in gives about as many units as its text had bytes.
        const size_t text = l.tree().textSize;
        if (l.node().type() == pugi::node_document && text > 0) markup.Reserve(text + text / 16 + 64);
        hr = WriteMarkup(l.node(), l.tree().orphans, markup, message, options);
      }
    }
    if (FAILED(hr)) return ReportError(hr, message, IID_IXMLDOMNode);
    if (attribute) {
      std::u16string_view pair = markup.View().substr(3, markup.size() - 5);  // "<a " ... "/>"
      *out = SysAllocStringLen(pair.data(), static_cast<UINT>(pair.size()));
    } else {
      *out = TakeBstr(markup);
    }
    return *out ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT NamespaceURI(IQxDomNode* self, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    std::string_view uri;
    return SetBstrOrNone(out, uri, NamespaceOf(l.ref(), uri));
  });
}

HRESULT Prefix(IQxDomNode* self, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    bool named = l.attr() || l.node().type() == pugi::node_element;
    std::string_view prefix = named ? PrefixOf(NameOf(l.ref())) : std::string_view();
    return SetBstrOrNone(out, prefix, !prefix.empty());
  });
}

HRESULT BaseName(IQxDomNode* self, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    auto t = l.node().type();
    if (l.attr() || t == pugi::node_element) return SetBstr(out, LocalOf(NameOf(l.ref())));
    if (t == pugi::node_pi || t == pugi::node_declaration) return SetBstr(out, NameOf(l.ref()));
    return S_FALSE;
  });
}

}  // namespace ops
}  // namespace qx_xml
