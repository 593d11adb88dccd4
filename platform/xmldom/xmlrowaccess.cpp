#include "xmldom/xmlrowaccess.h"

#include <cstring>
#include <mutex>

#include "xmldom/domdocument.h"
#include "xmldom/xmldom_impl.h"

namespace qx_xml {

namespace {

pugi::xml_node NodeOf(pugi::xml_node_struct* n) { return pugi::xml_node(n); }

std::string_view LocalPart(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view PrefixPart(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

std::string_view NamespaceFor(pugi::xml_node element, std::string_view prefix) {
  std::string_view uri;
  return LookupNamespace(element, prefix, uri) ? uri : std::string_view();
}

}  // namespace

std::string_view AttributeView::QualifiedName() const noexcept { return pugi::xml_attribute(attr_).name(); }

std::string_view AttributeView::LocalName() const noexcept { return LocalPart(QualifiedName()); }

bool AttributeView::IsDeclaration() const noexcept {
  const std::string_view name = QualifiedName();
  return name == "xmlns" || name.starts_with("xmlns:");
}

std::string_view AttributeView::NamespaceURI() const noexcept {
  if (IsDeclaration()) return kXmlnsNamespace;
  const std::string_view prefix = PrefixPart(QualifiedName());
  return prefix.empty() ? std::string_view() : NamespaceFor(NodeOf(element_), prefix);
}

std::string_view AttributeView::Value() const noexcept { return pugi::xml_attribute(attr_).value(); }

AttributeView AttributeView::Next() const noexcept {
  return AttributeView(element_, pugi::xml_attribute(attr_).next_attribute().internal_object());
}

std::string_view ElementView::QualifiedName() const noexcept { return NodeOf(node_).name(); }

std::string_view ElementView::LocalName() const noexcept { return LocalPart(QualifiedName()); }

std::string_view ElementView::NamespaceURI() const noexcept {
  return NamespaceFor(NodeOf(node_), PrefixPart(QualifiedName()));
}

ElementView ElementView::Parent() const noexcept {
  pugi::xml_node p = NodeOf(node_).parent();
  return ElementView(p.type() == pugi::node_element ? p.internal_object() : nullptr);
}

bool ElementView::DeclaresNamespaces() const noexcept {
  for (pugi::xml_attribute a = NodeOf(node_).first_attribute(); a; a = a.next_attribute()) {
    const char* name = a.name();
    if (name[0] == 'x' && std::strncmp(name, "xmlns", 5) == 0 && (name[5] == 0 || name[5] == ':')) return true;
  }
  return false;
}

ElementView ElementView::FirstChildElement() const noexcept {
  pugi::xml_node c = NodeOf(node_).first_child();
  while (c && c.type() != pugi::node_element) c = c.next_sibling();
  return ElementView(c.internal_object());
}

ElementView ElementView::NextSiblingElement() const noexcept {
  pugi::xml_node c = NodeOf(node_).next_sibling();
  while (c && c.type() != pugi::node_element) c = c.next_sibling();
  return ElementView(c.internal_object());
}

AttributeView ElementView::FirstAttribute() const noexcept {
  return AttributeView(node_, NodeOf(node_).first_attribute().internal_object());
}

bool ElementView::AppendAttributes(std::vector<Attribute>& out) const {
  bool declares = false;
  for (pugi::xml_attribute a = NodeOf(node_).first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    if (name.starts_with("xmlns") && (name.size() == 5 || name[5] == ':')) declares = true;
    out.push_back({AttributeView(node_, a.internal_object()), name, a.value()});
  }
  return declares;
}

namespace {

// Calls read with the node's document (locked), tree and element; false when node is not an
// element of this DOM.
template <class Read>
bool WithElement(IUnknown* node, Read&& read) {
  if (node == nullptr) return false;
  Ptr<IQxDomNode> internal;
  if (FAILED(node->QueryInterface(IID_IQxDomNode, reinterpret_cast<void**>(internal.put()))) || !internal) return false;
  Document* document = internal->OwnerDocument();
  if (document == nullptr) return false;
  std::lock_guard<std::mutex> lock(document->Mutex());
  const NodeRef& ref = internal->Ref();
  if (ref.attr || ref.node.type() != pugi::node_element) return false;
  read(*document, *ref.tree, ref.node);
  return true;
}

}  // namespace

bool ReadElement(IUnknown* node, const std::function<void(ElementView)>& read) {
  return WithElement(node, [&](Document&, Tree&, pugi::xml_node element) { read(ElementView(element.internal_object())); });
}

bool ElementRelease::FreeChildrenBefore(ElementView parent, ElementView child) noexcept {
  if (!parent) return false;
  const pugi::xml_node p = NodeOf(parent.node_);
  pugi::xml_node above = p;
  while (above && above.internal_object() != root_) above = above.parent();
  if (!above || (child && NodeOf(child.node_).parent() != p)) return false;
  bool freed = false;
  for (pugi::xml_node first = p.first_child(); first && first.internal_object() != child.node_; first = p.first_child()) {
    Tree::Free(first);
    freed = true;
  }
  if (!freed) return true;
  // Node lists read the children again; attribute objects and maps forget the attribute they
  // reached last.
  document_.Changed();
  ++tree_.attributeRemovals;
  ++tree_.attributeChanges;
  return true;
}

bool ReadOwnElement(IUnknown* node, const std::function<void(ElementView, ElementRelease&)>& read) {
  return WithElement(node, [&](Document& document, Tree& tree, pugi::xml_node element) {
    ElementRelease release(tree, document, element.internal_object());
    read(ElementView(element.internal_object()), release);
  });
}

size_t DecodeText(std::string_view text, char16_t* out) noexcept { return DecodeInternal(text, out); }

}  // namespace qx_xml
