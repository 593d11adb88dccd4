// A read-only walk over the elements of this DOM for readers of large documents: no node
// objects and no BSTRs per node. Names and values are views of the stored text (UTF-8, with
// U+0000 as the bytes C0 80 and a lone surrogate in its three-byte form); DecodeText turns a
// value into exactly the UTF-16 that the node's text property gives.
//
//   bool ours = qx_xml::ReadElement(element, [&](qx_xml::ElementView e) {
//     for (qx_xml::ElementView c = e.FirstChildElement(); c; c = c.NextSiblingElement())
//       for (qx_xml::AttributeView a = c.FirstAttribute(); a; a = a.Next()) use(a.LocalName(), a.Value());
//   });
//   if (!ours) { ... the node is another implementation's: walk it through its interfaces ... }
//
// The views are valid only inside the call of ReadElement, which holds the document's lock:
// the callback must not use the interfaces of nodes of the same document.
//
// A reader of a document that it made itself and hands to no one may free what it has read as
// it goes (ReadOwnElement), so that a large document gives its memory back while it is read.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "com/com.h"

namespace pugi {
struct xml_node_struct;
struct xml_attribute_struct;
}  // namespace pugi

namespace qx_xml {

struct Tree;
class Document;
class ElementRelease;

class AttributeView {
 public:
  AttributeView() = default;
  explicit operator bool() const noexcept { return attr_ != nullptr; }
  std::string_view QualifiedName() const noexcept;
  // The name without its prefix (the baseName property).
  std::string_view LocalName() const noexcept;
  // "xmlns" or "xmlns:...".
  bool IsDeclaration() const noexcept;
  // As the namespaceURI property: "" for an unprefixed attribute or an unbound prefix.
  std::string_view NamespaceURI() const noexcept;
  std::string_view Value() const noexcept;
  AttributeView Next() const noexcept;

 private:
  friend class ElementView;
  AttributeView(pugi::xml_node_struct* element, pugi::xml_attribute_struct* attr) : element_(element), attr_(attr) {}
  pugi::xml_node_struct* element_ = nullptr;
  pugi::xml_attribute_struct* attr_ = nullptr;
};

class ElementView {
 public:
  ElementView() = default;
  explicit operator bool() const noexcept { return node_ != nullptr; }
  std::string_view QualifiedName() const noexcept;
  std::string_view LocalName() const noexcept;
  // As the namespaceURI property: the namespace bound to the name's prefix (or the default
  // namespace), "" for none.
  std::string_view NamespaceURI() const noexcept;
  // The element's parent when that is an element; none otherwise.
  ElementView Parent() const noexcept;
  // The element has a namespace declaration ("xmlns" or "xmlns:...") among its attributes:
  // without one, its name's namespace is the one its prefix has at its parent.
  bool DeclaresNamespaces() const noexcept;
  bool operator==(const ElementView& other) const noexcept { return node_ == other.node_; }
  // The first child, and the next sibling, that is an element; none at the end.
  ElementView FirstChildElement() const noexcept;
  ElementView NextSiblingElement() const noexcept;
  AttributeView FirstAttribute() const noexcept;
  // Each attribute with its qualified name and value, in order, appended to out (one call for
  // all of them); true when one is a namespace declaration.
  struct Attribute {
    AttributeView view;
    std::string_view qualifiedName, value;
  };
  bool AppendAttributes(std::vector<Attribute>& out) const;

 private:
  friend bool ReadElement(IUnknown*, const std::function<void(ElementView)>&);
  friend class ElementRelease;
  friend bool ReadOwnElement(IUnknown*, const std::function<void(ElementView, ElementRelease&)>&);
  explicit ElementView(pugi::xml_node_struct* node) : node_(node) {}
  pugi::xml_node_struct* node_ = nullptr;
};

// Calls read with a view of node while its document is locked, when node is an element of this
// DOM; false (read not called) for anything else: another implementation's node, a document,
// an attribute or a text node. What read throws passes through, the lock given up.
bool ReadElement(IUnknown* node, const std::function<void(ElementView)>& read);

// Frees what lies below the element that ReadOwnElement reads.
class ElementRelease {
 public:
  ElementRelease(const ElementRelease&) = delete;
  ElementRelease& operator=(const ElementRelease&) = delete;
  // Takes the children of parent that come before child (all of them when child is none) out
  // of the tree and frees them with their attributes and everything below them (leaf by leaf:
  // no recursion, however deep). False, nothing freed, when parent is neither the element read
  // nor below it, or child is not one of its children. Views of what was freed are invalid
  // afterwards.
  bool FreeChildrenBefore(ElementView parent, ElementView child) noexcept;

 private:
  friend bool ReadOwnElement(IUnknown*, const std::function<void(ElementView, ElementRelease&)>&);
  ElementRelease(Tree& tree, Document& document, pugi::xml_node_struct* root) noexcept
      : tree_(tree), document_(document), root_(root) {}
  Tree& tree_;
  Document& document_;
  pugi::xml_node_struct* root_;
};

// ReadElement for the element of a document that only its caller can see: read may also free
// what lies below node through the release it is given. The caller vouches that no node object
// of that document stands for anything below node, nor does a node list or an attribute map of
// anything below it (objects of node and of the nodes above it may exist: node lists see the
// freed elements gone).
bool ReadOwnElement(IUnknown* node, const std::function<void(ElementView, ElementRelease&)>& read);

// Decodes stored text into out, which has room for text.size() units; gives the units written.
size_t DecodeText(std::string_view text, char16_t* out) noexcept;

}  // namespace qx_xml
