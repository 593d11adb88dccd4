// The XML document object model: documents, elements, attributes, text and CDATA nodes,
// comments, processing instructions, node lists, attribute maps and parse errors as COM
// objects, built over pugixml.
//
// Documents are created through the COM runtime:
//   CoCreateInstance(CLSID_FreeThreadedDOMDocument40, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument, &p)
// The six document classes below are registered in the process class table when the
// platform library loads; all of them make the same kind of document, which may be used
// from several threads (each call takes the document's lock).
//
// Behaviour worth knowing:
// - Names are kept exactly as written, prefixes included. A prefix needs no declaration to be
//   read or written ("xsi:type" as the library writes it); namespaceURI, prefix and baseName
//   answer from the xmlns declarations in scope, so a reader can match names by namespace.
// - load() accepts a file name, a "file:" URL, an IStream/ISequentialStream (VT_UNKNOWN or
//   VT_DISPATCH), a byte array (VT_ARRAY | VT_UI1) or another document. Any other URL ("http:",
//   "ftp:", ...) is refused with XMLDOM_E_URL_REFUSED: nothing is ever fetched from the network.
// - Input may be UTF-8 (with or without a byte-order mark), UTF-16 or UTF-32 (with a
//   byte-order mark or recognisable from the declaration's first characters), or any
//   encoding ICU knows that the XML declaration names, but those the platform refuses (UTF-7,
//   SCSU, BOCU-1, CESU-8). loadXML reads the string (NULs after its text are not part of it).
// - The XML declaration is kept as the document's first node, a processing instruction named
//   "xml". save writes the bytes in the encoding it names, with its standalone; a document
//   without one is saved as UTF-8 without a declaration. The xml property leaves the encoding
//   out and ends lines (and the document's top-level nodes) with CR LF.
// - Without preserveWhiteSpace (the default) text nodes of white space only are dropped on
//   load, except beneath xml:space="preserve", and the text property trims and joins.
// - A document type declaration is refused (XMLDOM_E_DTD_PROHIBITED); the only entities are
//   the five predefined ones and character references.
// - A failed load returns S_FALSE with *isSuccessful VARIANT_FALSE; parseError then tells
//   the code (the platform's own for the same fault), URL, reason, line and position (1-based,
//   in characters). The document is then empty, as after a failed load of the platform's own
//   documents.
// - save() and the xml property fail (XMLDOM_E_UNREPRESENTABLE_CHAR,
//   XMLDOM_E_UNWRITABLE_CONTENT) rather than write markup that would not read back the same.
//   Tab, line feed and carriage return in attribute values and carriage return in text are
//   written as character references. A carriage return inside a CDATA section cannot be
//   escaped: it is written as it is, and a reader turns it (or CR LF) into a line feed.
// - Nodes are reached through wrapper objects: asking for the same node twice may give two
//   different objects. Every wrapper keeps its document alive. A node removed from the tree
//   stays valid (without a parent) for as long as a wrapper of it exists. A node inserted from
//   another document is the same object in its new place (wrappers of its descendants that
//   were made before stay with the old copy).
#pragma once

#include "com/com.h"

// ---------------------------------------------------------------------------------------------
// Node types
enum DOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

// ---------------------------------------------------------------------------------------------
// Result codes (parseError.errorCode and method results).
#define QX_XHR(x) static_cast<HRESULT>(x##UL)
// Parse errors: the platform's own codes for the same faults.
constexpr HRESULT XMLDOM_E_MISSING_EQUALS = QX_XHR(0xC00CE501);       // no '=' between attribute name and value
constexpr HRESULT XMLDOM_E_MISSING_QUOTE = QX_XHR(0xC00CE502);        // an attribute value without its opening quote
constexpr HRESULT XMLDOM_E_BAD_COMMENT = QX_XHR(0xC00CE503);          // "--" inside a comment
constexpr HRESULT XMLDOM_E_BAD_NAME = QX_XHR(0xC00CE504);             // a name missing or started with an invalid character
constexpr HRESULT XMLDOM_E_LT_IN_ATTRIBUTE = QX_XHR(0xC00CE506);      // '<' in an attribute value
constexpr HRESULT XMLDOM_E_BAD_DECLARATION = QX_XHR(0xC00CE507);      // malformed <?xml ...?>
constexpr HRESULT XMLDOM_E_INVALID_CHARACTER = QX_XHR(0xC00CE508);    // a character XML 1.0 does not allow
constexpr HRESULT XMLDOM_E_BAD_ENCODING = QX_XHR(0xC00CE508);         // bytes not valid in the document's encoding
constexpr HRESULT XMLDOM_E_MISSING_WHITESPACE = QX_XHR(0xC00CE509);   // e.g. between two attributes
constexpr HRESULT XMLDOM_E_EXPECTING_TAG_END = QX_XHR(0xC00CE50A);    // '>' expected
constexpr HRESULT XMLDOM_E_MISSING_SEMICOLON = QX_XHR(0xC00CE50D);    // a reference not ended by ';'
constexpr HRESULT XMLDOM_E_BAD_DECIMAL_REF = QX_XHR(0xC00CE51D);      // "&#" not followed by decimal digits
constexpr HRESULT XMLDOM_E_BAD_HEX_REF = QX_XHR(0xC00CE51E);          // "&#x" not followed by hexadecimal digits
constexpr HRESULT XMLDOM_E_BAD_REFERENCE = QX_XHR(0xC00CE51F);        // a reference to a character XML forbids
constexpr HRESULT XMLDOM_E_UNDEFINED_ENTITY = QX_XHR(0xC00CE002);     // &name; other than the five predefined
constexpr HRESULT XMLDOM_E_UNEXPECTED_END_TAG = QX_XHR(0xC00CE552);   // an end tag with no open element
constexpr HRESULT XMLDOM_E_UNCLOSED_TAG = QX_XHR(0xC00CE553);         // input ends with an element open
constexpr HRESULT XMLDOM_E_DUPLICATE_ATTRIBUTE = QX_XHR(0xC00CE554);  // an attribute given twice on one element
constexpr HRESULT XMLDOM_E_MULTIPLE_ROOTS = QX_XHR(0xC00CE555);       // a second top-level element
constexpr HRESULT XMLDOM_E_INVALID_AT_TOP_LEVEL = QX_XHR(0xC00CE556); // text or CDATA outside the document element
constexpr HRESULT XMLDOM_E_MISPLACED_DECLARATION = QX_XHR(0xC00CE557);// <?xml ...?> anywhere but at the start
constexpr HRESULT XMLDOM_E_NO_ROOT = QX_XHR(0xC00CE558);              // no document element
constexpr HRESULT XMLDOM_E_UNEXPECTED_EOF = QX_XHR(0xC00CE559);       // input ends inside markup
constexpr HRESULT XMLDOM_E_CDATA_END_IN_TEXT = QX_XHR(0xC00CE55C);    // "]]>" in text content
constexpr HRESULT XMLDOM_E_TAG_MISMATCH = QX_XHR(0xC00CE56D);         // end tag does not match the open element
constexpr HRESULT XMLDOM_E_UNSUPPORTED_ENCODING = QX_XHR(0xC00CE56E); // unknown, refused or inconsistent encoding
// Codes of this implementation, outside the platform's range.
constexpr HRESULT XMLDOM_E_DTD_PROHIBITED = QX_XHR(0x8004E501);       // a <!DOCTYPE ...> was found
constexpr HRESULT XMLDOM_E_URL_REFUSED = QX_XHR(0x8004E502);          // a URL other than file: (no network access)
constexpr HRESULT XMLDOM_E_BAD_SYNTAX = QX_XHR(0x8004E503);           // any other syntax error
// Missing files give HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND), unreadable
// ones E_ACCESSDENIED or STG_E_READFAULT; a failing stream gives the stream's own code.
// Writing (save, xml): the document holds something XML 1.0 cannot carry.
constexpr HRESULT XMLDOM_E_UNREPRESENTABLE_CHAR = QX_XHR(0x8004E510); // e.g. U+0001, U+FFFE or a lone surrogate
constexpr HRESULT XMLDOM_E_UNWRITABLE_CONTENT = QX_XHR(0x8004E511);   // "]]>" in CDATA, "--" in a comment, "?>" in a PI
                                                                      // or PI data beginning with white space
// Tree operations answer the platform's plain codes: E_INVALIDARG for a node that is not a child
// (removeChild, replaceChild, a reference node of insertBefore) or a NULL name; E_FAIL for a node
// that may not go where it is put, a name that is not an XML name and a value the kind of node
// does not have. Error information tells which.
#undef QX_XHR

// ---------------------------------------------------------------------------------------------
// Identifiers
inline constexpr IID IID_IXMLDOMNode = {0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMDocument = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMNodeList = {0x2933BF82, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMNamedNodeMap = {0x2933BF83, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMAttribute = {0x2933BF85, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMCharacterData = {0x2933BF84, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMElement = {0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMText = {0x2933BF87, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMComment = {0x2933BF88, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMProcessingInstruction = {0x2933BF89, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMCDATASection = {0x2933BF8A, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMParseError = {0x3EFAA426, 0x272F, 0x11D2, {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82}};

// Document classes. They all make the same free-threaded document.
inline constexpr CLSID CLSID_DOMDocument40 = {0xBC549FAD, 0xE0BC, 0x4A7E, {0xA3, 0x31, 0xC2, 0x15, 0xF8, 0x74, 0xAC, 0xFB}};
inline constexpr CLSID CLSID_DOMDocument30 = {0x644BF8E2, 0x7DBE, 0x4CCB, {0xAD, 0x4D, 0x4C, 0xB0, 0xFC, 0x01, 0x1E, 0x0F}};
inline constexpr CLSID CLSID_DOMDocument26 = {0x1950A6ED, 0x8A67, 0x4265, {0x8B, 0x77, 0xD6, 0x8B, 0x5F, 0x13, 0x6D, 0x52}};
inline constexpr CLSID CLSID_FreeThreadedDOMDocument40 = {0x168A03FD, 0x990C, 0x49B0, {0x86, 0x46, 0xD4, 0x34, 0x2A, 0xE8, 0x91, 0xD9}};
inline constexpr CLSID CLSID_FreeThreadedDOMDocument30 = {0x2AA796E2, 0x1C01, 0x420F, {0xA0, 0xC7, 0x89, 0x27, 0xC3, 0xF2, 0x15, 0xA0}};
inline constexpr CLSID CLSID_FreeThreadedDOMDocument = {0x1D4CF527, 0x1AC9, 0x4063, {0xAE, 0xF4, 0x6F, 0x3B, 0xCE, 0xB8, 0xF5, 0xDE}};

QX_INTERFACE IXMLDOMNode;
QX_INTERFACE IXMLDOMNodeList;
QX_INTERFACE IXMLDOMNamedNodeMap;
QX_INTERFACE IXMLDOMComment;
QX_INTERFACE IXMLDOMProcessingInstruction;
QX_INTERFACE IXMLDOMDocument;
QX_INTERFACE IXMLDOMElement;
QX_INTERFACE IXMLDOMText;
QX_INTERFACE IXMLDOMCDATASection;
QX_INTERFACE IXMLDOMParseError;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// ---------------------------------------------------------------------------------------------
// A node of the tree. The IDispatch members answer no type information (E_NOTIMPL).
// Out pointers that are NULL give E_INVALIDARG. Getters of a node that does not exist (no
// parent, no sibling) give S_FALSE and NULL.
QX_INTERFACE IXMLDOMNode : IDispatch {
  // "#text", "#cdata-section", "#comment", "#document", the tag name or the PI target.
  STDMETHOD(get_nodeName)(BSTR* name) PURE;
  // VT_BSTR for text, CDATA, comments and PIs; VT_NULL for elements and documents.
  STDMETHOD(get_nodeValue)(VARIANT* value) PURE;
  STDMETHOD(put_nodeValue)(VARIANT value) PURE;
  STDMETHOD(get_nodeType)(DOMNodeType* type) PURE;
  STDMETHOD(get_parentNode)(IXMLDOMNode** parent) PURE;
  STDMETHOD(get_childNodes)(IXMLDOMNodeList** children) PURE;
  STDMETHOD(get_firstChild)(IXMLDOMNode** child) PURE;
  STDMETHOD(get_lastChild)(IXMLDOMNode** child) PURE;
  STDMETHOD(get_previousSibling)(IXMLDOMNode** sibling) PURE;
  STDMETHOD(get_nextSibling)(IXMLDOMNode** sibling) PURE;
  // The attributes of an element, namespace declarations included; S_FALSE and NULL for the
  // other kinds of node.
  STDMETHOD(get_attributes)(IXMLDOMNamedNodeMap** attributeMap) PURE;
  // refChild: a node (VT_UNKNOWN/VT_DISPATCH) to insert before, or VT_EMPTY/VT_NULL to append.
  STDMETHOD(insertBefore)(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) PURE;
  STDMETHOD(replaceChild)(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) PURE;
  STDMETHOD(removeChild)(IXMLDOMNode* childNode, IXMLDOMNode** oldChild) PURE;
  // Moves newChild (from wherever it is) to the end of this node's children. A node of
  // another document moves too: the object newChild stands for the node in its new place.
  STDMETHOD(appendChild)(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) PURE;
  // S_OK and VARIANT_TRUE, or S_FALSE and VARIANT_FALSE.
  STDMETHOD(hasChildNodes)(VARIANT_BOOL* hasChild) PURE;
  // The document of the node; NULL (S_FALSE) for a document itself.
  STDMETHOD(get_ownerDocument)(IXMLDOMDocument** document) PURE;
  // The concatenated text and CDATA content of the node and its descendants. Unless white space
  // is preserved (the document's preserveWhiteSpace, or xml:space="preserve" above the text),
  // each text node's leading and trailing white space is left out and the pieces are joined by
  // one space; CDATA sections are taken as they are.
  STDMETHOD(get_text)(BSTR* text) PURE;
  // Elements: replaces all children by one text node. Text-like nodes: sets the data. CR LF and
  // a lone CR become LF, as a reader of the saved markup would make them.
  STDMETHOD(put_text)(BSTR text) PURE;
  // The node as markup, lines ended by CR LF; a declaration is written without its encoding.
  STDMETHOD(get_xml)(BSTR* xmlString) PURE;
  // The namespace of an element's or attribute's name, found from the xmlns declarations in
  // scope (or given to createNode); S_FALSE and NULL for a name in no namespace.
  STDMETHOD(get_namespaceURI)(BSTR* namespaceURI) PURE;
  // The part of the name before ":" (S_FALSE and NULL without one) and the part after it (S_FALSE
  // and NULL for the kinds of node that have no name of their own).
  STDMETHOD(get_prefix)(BSTR* prefixString) PURE;
  STDMETHOD(get_baseName)(BSTR* nameString) PURE;
};
QX_DECLARE_IID(IXMLDOMNode, IID_IXMLDOMNode)

QX_INTERFACE IXMLDOMNodeList : IDispatch {
  // S_FALSE and NULL for an index outside the list.
  STDMETHOD(get_item)(LONG index, IXMLDOMNode** listItem) PURE;
  STDMETHOD(get_length)(LONG* listLength) PURE;
  // The next node of the list's own iteration; S_FALSE and NULL past the end.
  STDMETHOD(nextNode)(IXMLDOMNode** nextItem) PURE;
  STDMETHOD(reset)() PURE;
};
QX_DECLARE_IID(IXMLDOMNodeList, IID_IXMLDOMNodeList)

// The attributes of one element. Items are IXMLDOMAttribute nodes in document order.
QX_INTERFACE IXMLDOMNamedNodeMap : IDispatch {
  // By qualified name ("rs:name"); S_FALSE and NULL when there is none.
  STDMETHOD(getNamedItem)(BSTR name, IXMLDOMNode** namedItem) PURE;
  // Adds an attribute node (made by createNode) to the element, replacing one of the same
  // name, whose node is given back in nameItem (NULL when there was none).
  STDMETHOD(setNamedItem)(IXMLDOMNode* newItem, IXMLDOMNode** nameItem) PURE;
  STDMETHOD(get_item)(LONG index, IXMLDOMNode** listItem) PURE;
  STDMETHOD(get_length)(LONG* listLength) PURE;
  STDMETHOD(nextNode)(IXMLDOMNode** nextItem) PURE;
  STDMETHOD(reset)() PURE;
};
QX_DECLARE_IID(IXMLDOMNamedNodeMap, IID_IXMLDOMNamedNodeMap)

// An attribute: its nodeName is its qualified name, its nodeValue and text its value. It has no
// parent node.
QX_INTERFACE IXMLDOMAttribute : IXMLDOMNode {
  STDMETHOD(get_name)(BSTR* attributeName) PURE;
  STDMETHOD(get_value)(VARIANT* attributeValue) PURE;
  STDMETHOD(put_value)(VARIANT attributeValue) PURE;
};
QX_DECLARE_IID(IXMLDOMAttribute, IID_IXMLDOMAttribute)

QX_INTERFACE IXMLDOMElement : IXMLDOMNode {
  STDMETHOD(get_tagName)(BSTR* tagName) PURE;
  // VT_BSTR with the value, or VT_NULL (S_FALSE) when the element has no such attribute.
  STDMETHOD(getAttribute)(BSTR name, VARIANT* value) PURE;
  // The value is converted to text; an existing attribute keeps its place. Setting "xmlns:p"
  // (or "xmlns") to another namespace while the element's name or an attribute uses p is refused.
  STDMETHOD(setAttribute)(BSTR name, VARIANT value) PURE;
  STDMETHOD(removeAttribute)(BSTR name) PURE;
};
QX_DECLARE_IID(IXMLDOMElement, IID_IXMLDOMElement)

QX_INTERFACE IXMLDOMCharacterData : IXMLDOMNode {
  STDMETHOD(get_data)(BSTR* data) PURE;
  STDMETHOD(put_data)(BSTR data) PURE;
  STDMETHOD(get_length)(LONG* dataLength) PURE;
};
QX_DECLARE_IID(IXMLDOMCharacterData, IID_IXMLDOMCharacterData)

QX_INTERFACE IXMLDOMText : IXMLDOMCharacterData {};
QX_DECLARE_IID(IXMLDOMText, IID_IXMLDOMText)

QX_INTERFACE IXMLDOMCDATASection : IXMLDOMText {};
QX_DECLARE_IID(IXMLDOMCDATASection, IID_IXMLDOMCDATASection)

QX_INTERFACE IXMLDOMComment : IXMLDOMCharacterData {};
QX_DECLARE_IID(IXMLDOMComment, IID_IXMLDOMComment)

QX_INTERFACE IXMLDOMProcessingInstruction : IXMLDOMNode {
  STDMETHOD(get_target)(BSTR* name) PURE;
  STDMETHOD(get_data)(BSTR* value) PURE;
  STDMETHOD(put_data)(BSTR value) PURE;
};
QX_DECLARE_IID(IXMLDOMProcessingInstruction, IID_IXMLDOMProcessingInstruction)

// The outcome of the last load. errorCode 0 (and S_FALSE from every getter) after a load
// that succeeded or before any load.
QX_INTERFACE IXMLDOMParseError : IDispatch {
  STDMETHOD(get_errorCode)(LONG* errorCode) PURE;
  // The file name or URL given to load (empty for loadXML and streams).
  STDMETHOD(get_url)(BSTR* urlString) PURE;
  STDMETHOD(get_reason)(BSTR* reasonString) PURE;
  // The text of the line holding the error (at most 1024 characters of it).
  STDMETHOD(get_srcText)(BSTR* sourceString) PURE;
  // 1-based line and character position within the line; 0 when not tied to a position.
  STDMETHOD(get_line)(LONG* lineNumber) PURE;
  STDMETHOD(get_linepos)(LONG* linePosition) PURE;
  // 0-based character offset of the error from the start of the document.
  STDMETHOD(get_filepos)(LONG* filePosition) PURE;
};
QX_DECLARE_IID(IXMLDOMParseError, IID_IXMLDOMParseError)

QX_INTERFACE IXMLDOMDocument : IXMLDOMNode {
  STDMETHOD(get_documentElement)(IXMLDOMElement** element) PURE;
  // Makes the element the document element, replacing the one there is.
  STDMETHOD(putref_documentElement)(IXMLDOMElement* element) PURE;
  // New nodes belong to the document and have no parent until they are inserted. A NULL name
  // gives E_INVALIDARG, an empty one or one that is not an XML name E_FAIL.
  STDMETHOD(createElement)(BSTR tagName, IXMLDOMElement** element) PURE;
  STDMETHOD(createTextNode)(BSTR data, IXMLDOMText** text) PURE;
  STDMETHOD(createComment)(BSTR data, IXMLDOMComment** comment) PURE;
  STDMETHOD(createCDATASection)(BSTR data, IXMLDOMCDATASection** cdata) PURE;
  // target "xml" makes the XML declaration, whose data must then be a declaration's
  // ("version=\"1.0\" encoding=\"...\""); it may only be the document's first child.
  STDMETHOD(createProcessingInstruction)(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) PURE;
  // type: a DOMNodeType (VT_I2/VT_I4 ...) or its name ("element", "attribute", "text",
  // "cdatasection", "comment", "processinginstruction"). name: the qualified name of an element or
  // attribute, the target of a PI, ignored for the others. namespaceURI: the namespace of the
  // name; an element or attribute with a prefix and a namespace carries the xmlns declaration
  // of that prefix. A prefix without a namespace, or "xmlns" used as a prefix, gives E_FAIL.
  STDMETHOD(createNode)(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) PURE;
  // source: a file name or file: URL (VT_BSTR), a stream or a document (VT_UNKNOWN or
  // VT_DISPATCH), also by reference. S_FALSE and VARIANT_FALSE when it cannot be loaded.
  STDMETHOD(load)(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) PURE;
  STDMETHOD(get_parseError)(IXMLDOMParseError** errorObj) PURE;
  STDMETHOD(loadXML)(BSTR bstrXML, VARIANT_BOOL* isSuccessful) PURE;
  // destination: a file name or file: URL, a stream, or a document that receives a copy. The
  // bytes are in the encoding the document's XML declaration names (with its standalone), or
  // UTF-8 without a declaration when the document has none.
  STDMETHOD(save)(VARIANT destination) PURE;
  // No DTD is ever processed, so this flag is stored only. Default VARIANT_TRUE.
  STDMETHOD(get_validateOnParse)(VARIANT_BOOL* isValidating) PURE;
  STDMETHOD(put_validateOnParse)(VARIANT_BOOL isValidating) PURE;
  // Whether loads keep text nodes made of white space only. Default VARIANT_FALSE.
  STDMETHOD(get_preserveWhiteSpace)(VARIANT_BOOL* isPreserving) PURE;
  STDMETHOD(put_preserveWhiteSpace)(VARIANT_BOOL isPreserving) PURE;
};
QX_DECLARE_IID(IXMLDOMDocument, IID_IXMLDOMDocument)

#pragma GCC diagnostic pop
