// The document object and the node operations shared by documents and node objects.
#pragma once

#include "xmldom/xmldom_impl.h"

namespace qx_xml {

class ParseError;

class Document final : public NoTypeInfo<IXMLDOMDocument>, public IQxDomNode {
 public:
  static HRESULT Create(REFIID riid, void** ppv);

  // Every access to any tree of this document happens under this lock.
  std::mutex& Mutex() { return mu_; }
  // Under the lock.
  const std::shared_ptr<Tree>& CurrentTree() const { return tree_; }
  // Counts changes of the tree's structure (for node lists). Under the lock.
  void Changed() { ++version_; }
  unsigned long long Version() const { return version_; }
  // The document's preserveWhiteSpace. Under the lock.
  bool PreservesWhiteSpace() const { return preserveWhiteSpace_; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IDispatch: from NoTypeInfo
  // IXMLDOMNode
  STDMETHODIMP get_nodeName(BSTR* name) override;
  STDMETHODIMP get_nodeValue(VARIANT* value) override;
  STDMETHODIMP put_nodeValue(VARIANT value) override;
  STDMETHODIMP get_nodeType(DOMNodeType* type) override;
  STDMETHODIMP get_parentNode(IXMLDOMNode** parent) override;
  STDMETHODIMP get_childNodes(IXMLDOMNodeList** children) override;
  STDMETHODIMP get_firstChild(IXMLDOMNode** child) override;
  STDMETHODIMP get_lastChild(IXMLDOMNode** child) override;
  STDMETHODIMP get_previousSibling(IXMLDOMNode** sibling) override;
  STDMETHODIMP get_nextSibling(IXMLDOMNode** sibling) override;
  STDMETHODIMP get_attributes(IXMLDOMNamedNodeMap** attributeMap) override;
  STDMETHODIMP insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) override;
  STDMETHODIMP replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) override;
  STDMETHODIMP removeChild(IXMLDOMNode* childNode, IXMLDOMNode** oldChild) override;
  STDMETHODIMP appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) override;
  STDMETHODIMP hasChildNodes(VARIANT_BOOL* hasChild) override;
  STDMETHODIMP get_ownerDocument(IXMLDOMDocument** document) override;
  STDMETHODIMP get_text(BSTR* text) override;
  STDMETHODIMP put_text(BSTR text) override;
  STDMETHODIMP get_xml(BSTR* xmlString) override;
  STDMETHODIMP get_namespaceURI(BSTR* namespaceURI) override;
  STDMETHODIMP get_prefix(BSTR* prefixString) override;
  STDMETHODIMP get_baseName(BSTR* nameString) override;
  // IXMLDOMDocument
  STDMETHODIMP get_documentElement(IXMLDOMElement** element) override;
  STDMETHODIMP putref_documentElement(IXMLDOMElement* element) override;
  STDMETHODIMP createElement(BSTR tagName, IXMLDOMElement** element) override;
  STDMETHODIMP createTextNode(BSTR data, IXMLDOMText** text) override;
  STDMETHODIMP createComment(BSTR data, IXMLDOMComment** comment) override;
  STDMETHODIMP createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) override;
  STDMETHODIMP createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) override;
  STDMETHODIMP createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) override;
  STDMETHODIMP load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) override;
  STDMETHODIMP get_parseError(IXMLDOMParseError** errorObj) override;
  STDMETHODIMP loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) override;
  STDMETHODIMP save(VARIANT destination) override;
  STDMETHODIMP get_validateOnParse(VARIANT_BOOL* isValidating) override;
  STDMETHODIMP put_validateOnParse(VARIANT_BOOL isValidating) override;
  STDMETHODIMP get_preserveWhiteSpace(VARIANT_BOOL* isPreserving) override;
  STDMETHODIMP put_preserveWhiteSpace(VARIANT_BOOL isPreserving) override;
  // IQxDomNode
  const NodeRef& Ref() override { return self_; }
  Document* OwnerDocument() override { return this; }
  Document* Rebind(const NodeRef&) override { return nullptr; }

 private:
  Document();
  ~Document();
  // Loads bytes as a document; url names the source for the parse error.
  HRESULT LoadBytes(OwnedText text, bool isUnicodeText, const std::u16string& url, VARIANT_BOOL* isSuccessful);
  HRESULT LoadFromDocument(Document* source, VARIANT_BOOL* isSuccessful);
  // Ends a load: takes tree (or an empty one when it failed) and the outcome.
  HRESULT FinishLoad(std::shared_ptr<Tree> tree, const ParseFailure& failure, const std::u16string& url,
                     VARIANT_BOOL* isSuccessful);
  HRESULT MakeNode(pugi::xml_node_type type, std::string_view nameOrValue, REFIID riid, void** ppv);
  // A new node with a name (element, PI) and a value; namespace: the xmlns declaration an
  // element made by createNode carries ("xmlns:p", uri), none when name is empty.
  HRESULT MakeNamedNode(pugi::xml_node_type type, std::string_view name, std::string_view value,
                        std::string_view declName, std::string_view declUri, REFIID riid, void** ppv);
  HRESULT MakeAttribute(std::string_view name, std::string_view declName, std::string_view declUri, REFIID riid,
                        void** ppv);
  // Replaces the tree (under the lock).
  void SetTree(std::shared_ptr<Tree>& tree);

  std::atomic<ULONG> refs_{1};
  std::mutex mu_;
  std::shared_ptr<Tree> tree_;
  NodeRef self_;  // this document and the root of tree_
  unsigned long long version_ = 0;
  bool preserveWhiteSpace_ = false;
  bool validateOnParse_ = true;
  ParseError* parseError_ = nullptr;
};

// The operations of IXMLDOMNode, shared by the document and the node objects. Each takes the
// document's lock itself.
namespace ops {
HRESULT NodeName(IQxDomNode* self, BSTR* name);
HRESULT NodeValue(IQxDomNode* self, VARIANT* value);
HRESULT PutNodeValue(IQxDomNode* self, const VARIANT& value);
HRESULT NodeType(IQxDomNode* self, DOMNodeType* type);
HRESULT Parent(IQxDomNode* self, IXMLDOMNode** out);
HRESULT ChildNodes(IQxDomNode* self, IXMLDOMNodeList** out);
HRESULT FirstChild(IQxDomNode* self, IXMLDOMNode** out);
HRESULT LastChild(IQxDomNode* self, IXMLDOMNode** out);
HRESULT Previous(IQxDomNode* self, IXMLDOMNode** out);
HRESULT Next(IQxDomNode* self, IXMLDOMNode** out);
HRESULT Attributes(IQxDomNode* self, IXMLDOMNamedNodeMap** out);
HRESULT InsertBefore(IQxDomNode* self, IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** out);
HRESULT ReplaceChild(IQxDomNode* self, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** out);
HRESULT RemoveChild(IQxDomNode* self, IXMLDOMNode* child, IXMLDOMNode** out);
HRESULT AppendChild(IQxDomNode* self, IXMLDOMNode* newChild, IXMLDOMNode** out);
HRESULT HasChildNodes(IQxDomNode* self, VARIANT_BOOL* out);
HRESULT OwnerDocumentOf(IQxDomNode* self, IXMLDOMDocument** out);
HRESULT Text(IQxDomNode* self, BSTR* out);
HRESULT PutText(IQxDomNode* self, BSTR text);
HRESULT Xml(IQxDomNode* self, BSTR* out);
HRESULT NamespaceURI(IQxDomNode* self, BSTR* out);
HRESULT Prefix(IQxDomNode* self, BSTR* out);
HRESULT BaseName(IQxDomNode* self, BSTR* out);
// Inserts child under parent before ref (none: at the end), replacing ref when replace is set.
// Called with the locks of both documents held. result: the node now in parent's tree.
HRESULT InsertLocked(const NodeRef& parent, const NodeRef& child, const NodeRef* ref, bool replace,
                     pugi::xml_node& result);
}  // namespace ops

// Converts a VARIANT to stored text as setAttribute and put_nodeValue do.
HRESULT VariantToInternal(const VARIANT& value, std::string& out);

}  // namespace qx_xml
