// Node objects (elements, text, CDATA sections, comments, processing instructions), the
// child-node list, and the node operations shared with the document.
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
  return p == orphans ? pugi::xml_node() : p;
}

pugi::xml_node Tree::FirstChild(pugi::xml_node n) const {
  if (n == orphans) return {};
  pugi::xml_node c = n.first_child();
  return c == orphans ? c.next_sibling() : c;
}

pugi::xml_node Tree::LastChild(pugi::xml_node n) const {
  if (n == orphans) return {};
  pugi::xml_node c = n.last_child();
  return c == orphans ? c.previous_sibling() : c;
}

pugi::xml_node Tree::Next(pugi::xml_node n) const {
  if (n.parent() == orphans) return {};
  pugi::xml_node c = n.next_sibling();
  return c == orphans ? c.next_sibling() : c;
}

pugi::xml_node Tree::Previous(pugi::xml_node n) const {
  if (n.parent() == orphans) return {};
  pugi::xml_node c = n.previous_sibling();
  return c == orphans ? c.previous_sibling() : c;
}

void Tree::CollectOrphans() {
  if (wrappers.load() != 0) return;
  // Frees leaf by leaf: pugixml frees a subtree by recursion, which a deep removed subtree
  // (from a hostile document) would take past the end of the stack.
  pugi::xml_node n = orphans;
  while (true) {
    if (pugi::xml_node c = n.first_child()) {
      n = c;
      continue;
    }
    if (n == orphans) return;
    pugi::xml_node parent = n.parent();
    parent.remove_child(n);
    n = parent;
  }
}

void Tree::Detach(pugi::xml_node n) {
  if (n.parent() != orphans) orphans.append_move(n);
}

DOMNodeType NodeTypeOf(pugi::xml_node n) {
  switch (n.type()) {
    case pugi::node_element: return NODE_ELEMENT;
    case pugi::node_pcdata: return NODE_TEXT;
    case pugi::node_cdata: return NODE_CDATA_SECTION;
    case pugi::node_comment: return NODE_COMMENT;
    case pugi::node_pi: return NODE_PROCESSING_INSTRUCTION;
    case pugi::node_document: return NODE_DOCUMENT;
    default: return NODE_INVALID;
  }
}

namespace {

HRESULT SetBstr(BSTR* out, std::string_view s) {
  *out = ToBstr(s);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Locks the document of self and gives the node it stands for.
class Locked {
 public:
  explicit Locked(IQxDomNode* self) : doc_(self->OwnerDocument()), lock_(doc_->Mutex()), ref_(self->Ref()) {}
  const NodeRef& ref() const { return ref_; }
  Document* doc() const { return doc_; }
  Tree& tree() const { return *ref_.tree; }
  pugi::xml_node node() const { return ref_.node; }

 private:
  Document* doc_;
  std::lock_guard<std::mutex> lock_;
  NodeRef ref_;
};

// The node object behind an IXMLDOMNode of this implementation, or NULL.
Ptr<IQxDomNode> Internal(IUnknown* p) {
  Ptr<IQxDomNode> q;
  if (p) p->QueryInterface(IID_IQxDomNode, reinterpret_cast<void**>(q.put()));
  return q;
}

// ---------------------------------------------------------------------------------------------
// The node objects. A node answers IXMLDOMNode, its own interface Itf and the interfaces Also
// between the two (Itf derives from each of them).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Itf, class... Also>
class NodeObject : public NoTypeInfo<Itf>, public IQxDomNode {
 public:
  NodeObject(Document* document, std::shared_ptr<Tree> tree, pugi::xml_node node)
      : doc_(document), tree_(std::move(tree)), node_(node) {
    doc_->AddRef();
    tree_->wrappers.fetch_add(1);
  }
  virtual ~NodeObject() {
    tree_->wrappers.fetch_sub(1);
    doc_->Release();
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
  STDMETHODIMP get_prefix(BSTR* prefixString) override { return ops::Prefix(this, prefixString); }
  STDMETHODIMP get_baseName(BSTR* nameString) override { return ops::BaseName(this, nameString); }
  // IQxDomNode
  NodeRef Ref() override { return NodeRef{doc_, tree_, node_}; }
  Document* OwnerDocument() override { return doc_; }

 protected:
  Document* const doc_;
  const std::shared_ptr<Tree> tree_;
  const pugi::xml_node node_;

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

class ElementNode final : public NodeObject<IXMLDOMElement> {
 public:
  using NodeObject::NodeObject;

  STDMETHODIMP get_tagName(BSTR* tagName) override { return ops::NodeName(this, tagName); }

  STDMETHODIMP getAttribute(BSTR name, VARIANT* value) override {
    if (!value) return E_INVALIDARG;
    VariantInit(value);
    if (!name) return E_INVALIDARG;
    return Guarded([&] {
      std::string key = ToInternal(name);
      Locked l(this);
      pugi::xml_attribute a = l.node().attribute(key.c_str());
      if (!a) {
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
        return ReportError(XMLDOM_E_INVALID_NAME, u"'" + std::u16string(name) + u"' is not a valid attribute name.",
                           IID_IXMLDOMElement);
      std::string text;
      HRESULT hr = VariantToInternal(value, text);
      if (FAILED(hr)) return hr;
      Locked l(this);
      pugi::xml_attribute a = l.node().attribute(key.c_str());
      if (!a) a = l.node().append_attribute(key.c_str());
      if (!a || !a.set_value(text.c_str())) return E_OUTOFMEMORY;
      return S_OK;
    });
  }

  STDMETHODIMP removeAttribute(BSTR name) override {
    if (!name) return E_INVALIDARG;
    return Guarded([&] {
      std::string key = ToInternal(name);
      Locked l(this);
      return l.node().remove_attribute(key.c_str()) ? S_OK : S_FALSE;
    });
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
#pragma GCC diagnostic pop

template <class T>
HRESULT Make(Document* d, const std::shared_ptr<Tree>& t, pugi::xml_node n, REFIID riid, void** ppv) {
  T* obj = new T(d, t, n);
  HRESULT hr = obj->QueryInterface(riid, ppv);
  obj->Release();
  return hr;
}

std::string_view NameOf(pugi::xml_node n) {
  switch (n.type()) {
    case pugi::node_element:
    case pugi::node_pi: return n.name();
    case pugi::node_pcdata: return "#text";
    case pugi::node_cdata: return "#cdata-section";
    case pugi::node_comment: return "#comment";
    case pugi::node_document: return "#document";
    default: return "";
  }
}

bool IsTextLike(pugi::xml_node n) {
  auto t = n.type();
  return t == pugi::node_pcdata || t == pugi::node_cdata || t == pugi::node_comment || t == pugi::node_pi;
}

// Appends the text and CDATA content below n, walking without recursion.
void GatherText(const Tree& tree, pugi::xml_node n, std::string& out) {
  pugi::xml_node cur = tree.FirstChild(n);
  while (cur) {
    if (cur.type() == pugi::node_pcdata || cur.type() == pugi::node_cdata) out += cur.value();
    if (cur.type() == pugi::node_element && cur.first_child()) {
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
    }
  }
}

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

HRESULT Hierarchy(std::u16string_view why) { return ReportError(XMLDOM_E_HIERARCHY, why, IID_IXMLDOMNode); }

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
  if (out) *out = nullptr;
  if (!newChild || (replace && !refChild)) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    Ptr<IQxDomNode> child = Internal(newChild);
    Ptr<IQxDomNode> ref = Internal(refChild);
    if (!child || (refChild && !ref))
      return ReportError(E_INVALIDARG, u"The node does not belong to this document object model.", IID_IXMLDOMNode);
    Document* doc = self->OwnerDocument();
    if (ref && ref->OwnerDocument() != doc)
      return ReportError(XMLDOM_E_NOT_A_CHILD, u"The reference node is not a child of this node.", IID_IXMLDOMNode);
    return WithBothLocks(doc, child->OwnerDocument(), [&]() -> HRESULT {
      NodeRef p = self->Ref();
      NodeRef c = child->Ref();
      NodeRef r;
      if (ref) r = ref->Ref();
      pugi::xml_node result;
      HRESULT hr = ops::InsertLocked(p, c, ref ? &r : nullptr, replace, result);
      if (FAILED(hr) || !out) return hr;
      if (replace) {
        *out = refChild;
        refChild->AddRef();
        return S_OK;
      }
      if (result == c.node && c.tree == p.tree) {
        *out = newChild;
        newChild->AddRef();
        return S_OK;
      }
      return WrapNode(doc, p.tree, result, IID_IXMLDOMNode, reinterpret_cast<void**>(out));
    });
  });
}

}  // namespace

HRESULT WrapNode(Document* document, const std::shared_ptr<Tree>& tree, pugi::xml_node n, REFIID riid, void** ppv) {
  *ppv = nullptr;
  switch (n.type()) {
    case pugi::node_element: return Make<ElementNode>(document, tree, n, riid, ppv);
    case pugi::node_pcdata: return Make<TextNode>(document, tree, n, riid, ppv);
    case pugi::node_cdata: return Make<CDataNode>(document, tree, n, riid, ppv);
    case pugi::node_comment: return Make<CommentNode>(document, tree, n, riid, ppv);
    case pugi::node_pi: return Make<PINode>(document, tree, n, riid, ppv);
    case pugi::node_document:
      // The document stands for the root of its current tree only; the root of a tree it
      // has replaced by a load is no longer reachable.
      if (tree != document->CurrentTree()) return S_FALSE;
      return document->QueryInterface(riid, ppv);
    default: return E_UNEXPECTED;
  }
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
    return SetBstr(name, NameOf(l.node()));
  });
}

HRESULT NodeValue(IQxDomNode* self, VARIANT* value) {
  if (!value) return E_INVALIDARG;
  VariantInit(value);
  return Guarded([&] {
    Locked l(self);
    if (!IsTextLike(l.node())) {
      value->vt = VT_NULL;
      return S_FALSE;
    }
    BSTR text = ToBstr(l.node().value());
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
    if (!IsTextLike(l.node()))
      return ReportError(XMLDOM_E_READONLY, u"The value of an element or a document cannot be set.", IID_IXMLDOMNode);
    return l.node().set_value(text.c_str()) ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT NodeType(IQxDomNode* self, DOMNodeType* type) {
  if (!type) return E_INVALIDARG;
  Locked l(self);
  *type = NodeTypeOf(l.node());
  return S_OK;
}

HRESULT Parent(IQxDomNode* self, IXMLDOMNode** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    return WrapOut(l.doc(), l.ref().tree, l.tree().VisibleParent(l.node()), out);
  });
}

HRESULT ChildNodes(IQxDomNode* self, IXMLDOMNodeList** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    return MakeChildList(l.doc(), l.ref().tree, l.node(), out);
  });
}

HRESULT FirstChild(IQxDomNode* self, IXMLDOMNode** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    return WrapOut(l.doc(), l.ref().tree, l.tree().FirstChild(l.node()), out);
  });
}

HRESULT LastChild(IQxDomNode* self, IXMLDOMNode** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    return WrapOut(l.doc(), l.ref().tree, l.tree().LastChild(l.node()), out);
  });
}

HRESULT Previous(IQxDomNode* self, IXMLDOMNode** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    if (l.node().type() == pugi::node_document) return S_FALSE;
    return WrapOut(l.doc(), l.ref().tree, l.tree().Previous(l.node()), out);
  });
}

HRESULT Next(IQxDomNode* self, IXMLDOMNode** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    if (l.node().type() == pugi::node_document) return S_FALSE;
    return WrapOut(l.doc(), l.ref().tree, l.tree().Next(l.node()), out);
  });
}

HRESULT InsertLocked(const NodeRef& p, const NodeRef& c, const NodeRef* r, bool replace, pugi::xml_node& result) {
  const pugi::xml_node_type pt = p.node.type();
  const pugi::xml_node_type ct = c.node.type();
  if (r && (r->tree != p.tree || r->node.parent() != p.node))
    return ReportError(XMLDOM_E_NOT_A_CHILD, u"The reference node is not a child of this node.", IID_IXMLDOMNode);
  if (ct == pugi::node_document) return Hierarchy(u"A document cannot be inserted into another node.");
  if (pt != pugi::node_element && pt != pugi::node_document)
    return Hierarchy(u"Only elements and documents can have children.");
  const bool sameTree = c.tree == p.tree;
  if (pt == pugi::node_document) {
    if (ct == pugi::node_pcdata || ct == pugi::node_cdata)
      return Hierarchy(u"Text is not allowed at the top level of a document.");
    if (ct == pugi::node_element) {
      pugi::xml_node existing = DocumentElementOf(*p.tree);
      if (existing && !(sameTree && existing == c.node) && !(replace && r && r->node == existing))
        return Hierarchy(u"Only one top level element is allowed in an XML document.");
    }
  }
  if (sameTree && IsAncestorOrSelf(c.node, p.node))
    return Hierarchy(u"A node cannot be inserted under itself or one of its descendants.");
  if (r && r->node == c.node && sameTree) {  // inserting a node before or in place of itself
    result = c.node;
    return S_OK;
  }
  pugi::xml_node parent = p.node;
  if (sameTree) {
    result = r ? parent.insert_move_before(c.node, r->node) : parent.append_move(c.node);
    if (!result) return E_FAIL;
  } else {
    // A node of another tree is copied in and taken out of its old place.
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
  if (out) *out = nullptr;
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
  if (out) *out = nullptr;
  if (!child) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    Ptr<IQxDomNode> c = Internal(child);
    if (!c || c->OwnerDocument() != self->OwnerDocument())
      return ReportError(XMLDOM_E_NOT_A_CHILD, u"The node is not a child of this node.", IID_IXMLDOMNode);
    Locked l(self);
    NodeRef cr = c->Ref();
    if (cr.tree != l.ref().tree || cr.node.parent() != l.node() || cr.node.type() == pugi::node_document)
      return ReportError(XMLDOM_E_NOT_A_CHILD, u"The node is not a child of this node.", IID_IXMLDOMNode);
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
  bool has = static_cast<bool>(l.tree().FirstChild(l.node()));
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
    if (IsTextLike(n)) return SetBstr(out, n.value());
    std::string text;
    GatherText(l.tree(), n, text);
    return SetBstr(out, text);
  });
}

HRESULT PutText(IQxDomNode* self, BSTR text) {
  return Guarded([&] {
    std::string value = ToInternal(text);
    Locked l(self);
    pugi::xml_node n = l.node();
    if (IsTextLike(n)) return n.set_value(value.c_str()) ? S_OK : E_OUTOFMEMORY;
    if (n.type() != pugi::node_element)
      return ReportError(XMLDOM_E_READONLY, u"The text of a document cannot be set.", IID_IXMLDOMNode);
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
    std::string markup;
    std::u16string message;
    HRESULT hr;
    {
      Locked l(self);
      hr = WriteMarkup(l.node(), l.tree().orphans, markup, message);
    }
    if (FAILED(hr)) return ReportError(hr, message, IID_IXMLDOMNode);
    return SetBstr(out, markup);
  });
}

HRESULT Prefix(IQxDomNode* self, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    std::string_view name = l.node().type() == pugi::node_element ? l.node().name() : "";
    size_t colon = name.find(':');
    return SetBstr(out, colon == std::string_view::npos ? std::string_view() : name.substr(0, colon));
  });
}

HRESULT BaseName(IQxDomNode* self, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return Guarded([&] {
    Locked l(self);
    auto t = l.node().type();
    std::string_view name = t == pugi::node_element || t == pugi::node_pi ? l.node().name() : "";
    size_t colon = t == pugi::node_element ? name.find(':') : std::string_view::npos;
    return SetBstr(out, colon == std::string_view::npos ? name : name.substr(colon + 1));
  });
}

}  // namespace ops
}  // namespace qx_xml
