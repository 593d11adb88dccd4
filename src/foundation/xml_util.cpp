/*
 * Turns typed values into elements, attributes and text of an XML DOM tree and reads them back,
 * and creates the DOM documents themselves. A single value travels through a detached element that
 * is filled first and appended to its parent last; reading finds the child by name and converts
 * its text in a fixed locale. Plain values carry no type, so the reader must ask for the right
 * one, while variant values record their type in an attribute. Failures leave as thrown _com_error
 * or DMError exceptions. The state kept between calls is the document version chosen per threading
 * kind.
 */
#include "xml_util.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <string>

#include "atl/ccomvariant.h"
#include "atl/comdef.h"
#include "dm_error_x.h"
#include "enumxmltag.h"
#include "datetext.h"
#include "floattext.h"
#include "persistdom.h"

namespace _xml_util {

namespace {

// Raises a failed document call with the error information it left.
void Check(HRESULT hr) {
  // Success codes such as S_FALSE pass, so callers also test the pointer or variant they received
  // where "nothing there" is a legal answer.
  if (FAILED(hr)) throw DMError::MakeComError(hr);
}

// For failures detected by this code itself: the exception carries the code alone, without an
// error information object.
[[noreturn]] void Raise(HRESULT hr) { throw _com_error(hr); }

bool EqualsNoCase(const OLECHAR* a, const OLECHAR* b) { return DMBstr::IsEqual(a, b, DMBstr::caseInsensitive); }

// The shortest text of a finite double or float that reads back to the same value: plain
// digits for decimal exponents from -5 to 16 ("4000000000", "0.0001"), else with an exponent
// ("1.5E+20").
template <class F>
CComBSTR ShortestText(F value) {
  // Catches negative zero too, since -0.0 == 0; its sign is dropped and the text is "0".
  if (value == 0) return CComBSTR(u"0");
  std::u16string text;
  for (const char c : quodex::ShortestFloatText(value)) text += static_cast<char16_t>(c == 'e' ? 'E' : c);
  CComBSTR out(text.c_str());
  if (!out) Raise(E_OUTOFMEMORY);
  return out;
}

// "NaN", "INF" or "-INF" for a value that is not finite (the texts the streaming road uses too).
CComBSTR NonFiniteText(double value) {
  // NaN must be tested first: it compares false with 0 and would otherwise come out as "-INF".
  CComBSTR out(std::isnan(value) ? u"NaN" : value > 0 ? u"INF" : u"-INF");
  if (!out) Raise(E_OUTOFMEMORY);
  return out;
}

// The value of "NaN", "INF", "+INF", "-INF" ("Infinity" too, any case); false for other texts,
// which the platform's conversion reads.
bool ParseNonFinite(const OLECHAR* text, double& value) {
  if (text == nullptr) return false;
  bool negative = false;
  // The sign is consumed before the comparison. "-INF" sets negative, leaves "INF" to compare and
  // gives minus infinity; a sign before "NaN" has no effect.
  if (*text == u'-' || *text == u'+') negative = *text++ == u'-';
  if (EqualsNoCase(text, u"INF") || EqualsNoCase(text, u"Infinity")) {
    value = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (EqualsNoCase(text, u"NaN")) {
    value = std::nan("");
    return true;
  }
  return false;
}

// The text of a value in the fixed locale.
CComBSTR ValueText(const VARIANT& value) {
  // Floating-point values bypass the platform conversion so that their digits read back to the
  // same value. A VT_R4 stays a float on the way: 0.1f becomes "0.1", not the longer digits of its
  // double.
  if (value.vt == VT_R8) return std::isfinite(value.dblVal) ? ShortestText(value.dblVal) : NonFiniteText(value.dblVal);
  if (value.vt == VT_R4) return std::isfinite(value.fltVal) ? ShortestText(value.fltVal) : NonFiniteText(value.fltVal);
  CComVariant text;
  Check(VariantChangeTypeEx(&text, &value, kXmlLocale, 0, VT_BSTR));
  CComBSTR out;
  out.Attach(text.bstrVal);
  // The string now belongs to out; marking the variant empty keeps its destructor from freeing it
  // a second time.
  text.vt = VT_EMPTY;
  return out;
}

// The document that must create new nodes for this one. A document node has no owner and answers
// with NULL under a success code, so it is then asked for its own document interface.
CComPtr<IXMLDOMDocument> OwnerDocument(IXMLDOMNode* node) {
  if (node == nullptr) Raise(E_INVALIDARG);
  CComPtr<IXMLDOMDocument> document;
  Check(node->get_ownerDocument(&document));
  if (!document) {
    // The node is a document itself.
    Check(node->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(&document)));
  }
  return document;
}

// The text is added as a further child node; text already in the element stays.
void AppendText(IXMLDOMElement* element, BSTR text) {
  CComPtr<IXMLDOMText> node;
  Check(OwnerDocument(element)->createTextNode(text, &node));
  AppendChild(element, node);
}

// The data of the first child when it is a text or CDATA node.
bool FirstChildText(IXMLDOMElement* element, CComBSTR& text) {
  // Only the first child is looked at: if a comment or an element comes first, the result is false
  // even when text follows, and the caller's string stays as it was.
  CComPtr<IXMLDOMNode> child;
  Check(element->get_firstChild(&child));
  if (!child) return false;
  DOMNodeType type = NODE_INVALID;
  Check(child->get_nodeType(&type));
  if (type != NODE_TEXT && type != NODE_CDATA_SECTION) return false;
  CComPtr<IXMLDOMCharacterData> data;
  Check(child->QueryInterface(IID_IXMLDOMCharacterData, reinterpret_cast<void**>(&data)));
  // The string is emptied first because get_data overwrites the pointer without freeing what it
  // held.
  text.Empty();
  Check(data->get_data(&text));
  return true;
}

CComPtr<IXMLDOMNode> NextSibling(IXMLDOMNode* node) {
  CComPtr<IXMLDOMNode> next;
  Check(node->get_nextSibling(&next));
  return next;
}

CComPtr<IXMLDOMNode> FirstChild(IXMLDOMNode* node) {
  CComPtr<IXMLDOMNode> first;
  Check(node->get_firstChild(&first));
  return first;
}

// The node as an element, or NULL for other kinds of node.
CComPtr<IXMLDOMElement> AsElement(IXMLDOMNode* node) {
  // The kind is checked before the query, so a failing QueryInterface on a real element is an
  // error and not mistaken for another kind of node.
  DOMNodeType type = NODE_INVALID;
  Check(node->get_nodeType(&type));
  CComPtr<IXMLDOMElement> element;
  if (type == NODE_ELEMENT) Check(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element)));
  return element;
}

// Compares the whole tag name, prefix included; ReadCDataChild compares the name without its
// prefix.
bool TagNameIs(IXMLDOMElement* element, const OLECHAR* name) {
  CComBSTR tag;
  Check(element->get_tagName(&tag));
  return DMBstr::IsEqual(tag, name);
}

// --- Dates --------------------------------------------------------------------------------

CComBSTR DateText(DATE value) {
  std::string ascii;
  // A date that DateTimeText cannot express is reported as an overflow, and no partial text is
  // returned.
  if (!quodex::DateTimeText(value, ascii)) Raise(DISP_E_OVERFLOW);
  std::u16string text(ascii.begin(), ascii.end());
  CComBSTR out(text.c_str());
  if (!out) Raise(E_OUTOFMEMORY);
  return out;
}

// Reads "year-month-dayThour:minute:second.milliseconds"; fields missing at the end count as 0.
DATE ParseDate(const OLECHAR* text) {
  // Entry f - 1 is the separator expected before field f, the year being field 0. In
  // "2024-03-05T14:30" five fields are read; at field 5 the text ends instead of showing ':', so
  // seconds and milliseconds stay 0.
  static constexpr OLECHAR kSeparators[] = {u'-', u'-', u'T', u':', u':', u'.'};
  long long fields[7] = {};
  const OLECHAR* p = text != nullptr ? text : u"";
  for (int f = 0; f < 7; ++f) {
    if (f > 0) {
      if (*p != kSeparators[f - 1]) break;
      ++p;
    }
    while (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r') ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    // No digit here ends the reading without an error: this field and those after it stay 0. NULL
    // or empty text therefore leaves all seven at 0.
    if (*p < u'0' || *p > u'9') break;
    long long v = 0;
    int digits = 0;
    while (*p >= u'0' && *p <= u'9') {
      // Leading zeros count towards the limit of nine digits. A longer run is refused rather than
      // cut, which also keeps v below 1,000,000,000.
      if (++digits > 9) Raise(DISP_E_TYPEMISMATCH);
      v = v * 10 + (*p++ - u'0');
    }
    if (negative) Raise(DISP_E_TYPEMISMATCH);
    fields[f] = v;
  }
  // Upper bounds are enough, because a minus sign before digits has already raised. The check has
  // to come before the casts to WORD, which would silently wrap a larger number.
  if (fields[0] > 9999 || fields[1] > 12 || fields[2] > 31 || fields[3] > 23 || fields[4] > 59 || fields[5] > 59 ||
      fields[6] > 999) {
    Raise(DISP_E_TYPEMISMATCH);
  }
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(fields[0]);
  st.wMonth = static_cast<WORD>(fields[1]);
  st.wDay = static_cast<WORD>(fields[2]);
  DATE day = 0;
  // Only the day goes through the system conversion, which ignores milliseconds; the time of day
  // is added below from the fields. The call also refuses days it cannot represent.
  if (!SystemTimeToVariantTime(&st, &day)) Raise(DISP_E_TYPEMISMATCH);
  // The time as a part of a day: 14:30 is 52,200,000 ms, about 0.604. For a day of -2, 06:00 gives
  // -2.25 and not -1.75, as the DATE format keeps the time in the size of the fraction.
  const long long ms = ((fields[3] * 60 + fields[4]) * 60 + fields[5]) * 1000 + fields[6];
  const double fraction = static_cast<double>(ms) / static_cast<double>(quodex::kMillisecondsPerDay);
  // Days before the base date count down, their times still count forward.
  return day >= 0 ? day + fraction : day - fraction;
}

}  // namespace

bool IsNullOrEmpty(const OLECHAR* text) noexcept { return text == nullptr || *text == 0; }

// Without a context no flag is set, so callers that pass NULL get their NULL strings written.
LONG GetContextFlags(ISPersistXmlContext* context) {
  if (context == nullptr) return 0;
  LONG flags = 0;
  Check(context->GetFlags(&flags));
  return flags;
}

// The writers that ask this apply it to NULL strings only; an empty but existing string is still
// written.
bool SkipsEmpty(ISPersistXmlContext* context) { return (GetContextFlags(context) & kContextSkipEmpty) != 0; }

// The new element is not yet part of the tree. The parent only supplies the document, and the
// caller has to append the result.
CComPtr<IXMLDOMElement> CreateElement(IXMLDOMElement* parent, const OLECHAR* name) {
  CComBSTR tag(name);
  // Tells a failed allocation from a name that was NULL to begin with.
  if (!tag && name != nullptr) Raise(E_OUTOFMEMORY);
  CComPtr<IXMLDOMElement> element;
  Check(OwnerDocument(parent)->createElement(tag, &element));
  if (!element) Raise(E_UNEXPECTED);
  return element;
}

void AppendChild(IXMLDOMNode* parent, IXMLDOMNode* child) {
  if (parent == nullptr || child == nullptr) Raise(E_INVALIDARG);
  // appendChild hands back the appended node as a counted reference; the smart pointer is here to
  // release it.
  CComPtr<IXMLDOMNode> appended;
  Check(parent->appendChild(child, &appended));
}

// False for a missing attribute, with text left empty. An attribute that exists but is empty gives
// true, so the result and not the text tells the two apart.
bool GetAttributeText(IXMLDOMElement* element, const OLECHAR* name, CComBSTR& text) {
  text.Empty();
  CComBSTR key(name);
  CComVariant value;
  Check(element->getAttribute(key, &value));
  if (value.vt != VT_BSTR) return false;
  text.Attach(value.bstrVal);
  value.vt = VT_EMPTY;
  return true;
}

void SetAttributeText(IXMLDOMElement* element, const OLECHAR* name, const OLECHAR* text) {
  CComBSTR key(name);
  // A NULL text sets an empty attribute; it does not remove an existing one.
  CComVariant value(text != nullptr ? text : u"");
  Check(element->setAttribute(key, value));
}

// Searches direct children only and takes the first match. Not finding one is no error: *out is
// NULL then. A found element is counted and the caller releases it.
void FindChildElement(IXMLDOMElement* parent, const OLECHAR* name, IXMLDOMElement** out) {
  if (out == nullptr) Raise(E_POINTER);
  *out = nullptr;
  if (parent == nullptr) Raise(E_INVALIDARG);
  for (CComPtr<IXMLDOMNode> node = FirstChild(parent); node; node = NextSibling(node)) {
    CComPtr<IXMLDOMElement> element = AsElement(node);
    if (element && TagNameIs(element, name)) {
      *out = element.Detach();
      return;
    }
  }
}

void WriteNodeValue(IXMLDOMElement* element, const VARIANT& value) {
  // An element without text cannot tell a NULL string from an empty one, so NULL is marked with an
  // attribute that ReadNodeValue looks for.
  if (value.vt == VT_BSTR && value.bstrVal == nullptr) SetAttributeText(element, kXsiNilAttribute, kTrueText);
  CComBSTR text = ValueText(value);
  AppendText(element, text);
}

// Three outcomes: a string when there is text, a NULL string when the element is marked as nil,
// VT_EMPTY otherwise. Text wins over the mark. The value must be initialised, since it is cleared
// first.
void ReadNodeValue(IXMLDOMElement* element, VARIANT* value) {
  if (value == nullptr) Raise(E_POINTER);
  VariantClear(value);
  CComBSTR text;
  if (FirstChildText(element, text)) {
    value->vt = VT_BSTR;
    value->bstrVal = text.Detach();
    return;
  }
  CComBSTR nil;
  if (GetAttributeText(element, kXsiNilAttribute, nil) && EqualsNoCase(nil, kTrueText)) {
    value->vt = VT_BSTR;
    value->bstrVal = nullptr;
  }
}

void WriteChildValue(IXMLDOMElement* parent, const OLECHAR* name, const VARIANT& value) {
  CComPtr<IXMLDOMElement> child = CreateElement(parent, name);
  // The child is filled while still detached, so a failed conversion leaves the parent without a
  // half-written element.
  WriteNodeValue(child, value);
  AppendChild(parent, child);
}

// A missing child leaves VT_EMPTY, the same result as a child with neither text nor nil mark.
void ReadChildValue(IXMLDOMElement* parent, const OLECHAR* name, VARIANT* value) {
  if (value == nullptr) Raise(E_POINTER);
  VariantClear(value);
  CComPtr<IXMLDOMElement> child;
  FindChildElement(parent, name, &child);
  if (child) ReadNodeValue(child, value);
}

namespace {

// The value of a child as text: a missing element or one without text is an empty text.
CComBSTR ChildText(IXMLDOMElement* parent, const OLECHAR* name, bool& isNull) {
  CComVariant value;
  ReadChildValue(parent, name, &value);
  isNull = value.vt == VT_BSTR && value.bstrVal == nullptr;
  if (isNull) return CComBSTR();
  // Only VT_EMPTY gets here, and the conversion turns it into an empty text.
  if (value.vt != VT_BSTR) Check(VariantChangeTypeEx(&value, &value, kXmlLocale, 0, VT_BSTR));
  CComBSTR text;
  text.Attach(value.bstrVal);
  value.vt = VT_EMPTY;
  // A NULL text would look like a null value to the callers, so it is replaced by a real empty
  // string.
  if (!text) {
    text = u"";
    if (!text) Raise(E_OUTOFMEMORY);
  }
  return text;
}

}  // namespace

void WriteString(IXMLDOMElement* parent, const OLECHAR* name, BSTR value, ISPersistXmlContext* context) {
  if (value == nullptr && SkipsEmpty(context)) return;
  // A plain VARIANT that borrows the caller's string: nothing clears it, so ownership does not
  // change.
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = value;
  WriteChildValue(parent, name, v);
}

void ReadString(IXMLDOMElement* parent, const OLECHAR* name, BSTR* value) {
  if (value == nullptr) Raise(E_POINTER);
  bool isNull = false;
  // The new text is fetched before the old string is freed; if reading throws, the caller keeps
  // what it had. *value must hold NULL or a valid BSTR.
  CComBSTR text = ChildText(parent, name, isNull);
  SysFreeString(*value);
  *value = text.Detach();
}

void WriteText(IXMLDOMElement* parent, const OLECHAR* name, const DMBstr& value, ISPersistXmlContext* context) {
  if (value.IsNull() && SkipsEmpty(context)) return;
  CComBSTR text;
  if (!value.IsNull()) {
    text = value.c_str();
    if (!text) Raise(E_OUTOFMEMORY);
  }
  // The skip decision has been made above, so no context is passed on and a NULL that reaches this
  // point is written with its nil mark.
  WriteString(parent, name, text, nullptr);
}

void ReadText(IXMLDOMElement* parent, const OLECHAR* name, DMBstr& value) {
  bool isNull = false;
  CComBSTR text = ChildText(parent, name, isNull);
  value = isNull ? DMBstr() : DMBstr::Attach(text.Detach());
}

void WriteLong(IXMLDOMElement* parent, const OLECHAR* name, LONG value) {
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = value;
  WriteChildValue(parent, name, v);
}

void ReadLong(IXMLDOMElement* parent, const OLECHAR* name, LONG* value) {
  if (value == nullptr) Raise(E_POINTER);
  CComVariant v;
  ReadChildValue(parent, name, &v);
  // A missing or empty element arrives as VT_EMPTY and converts to 0. Text that is no number
  // raises, and *value is then unchanged.
  Check(VariantChangeTypeEx(&v, &v, kXmlLocale, 0, VT_I4));
  *value = v.lVal;
}

void WriteEnumText(IXMLDOMElement* parent, const OLECHAR* name, LONG value, const CEnumXmlTag& map,
                   ISPersistXmlContext* context) {
  BSTR text = nullptr;
  Check(ValueToText(map, value, &text));
  // Attach takes over the string from ValueToText, so it is freed even when writing throws. A NULL
  // text follows the skip rule of WriteText.
  WriteText(parent, name, DMBstr::Attach(text), context);
}

// The text handed to TextToValue is NULL for a nil element and empty for a missing one; current
// goes along with it.
LONG ReadEnumText(IXMLDOMElement* parent, const OLECHAR* name, LONG current, const CEnumXmlTag& map) {
  DMBstr text;
  ReadText(parent, name, text);
  return TextToValue(map, text, current);
}

void WriteBool(IXMLDOMElement* parent, const OLECHAR* name, bool value) {
  // Passing no context means both values are written out and false is never left to be implied.
  WriteText(parent, name, DMBstr(value ? kTrueText : kFalseText), nullptr);
}

// Any text other than the true text, compared without regard to case, reads as false without an
// error, as does a missing element.
void ReadBool(IXMLDOMElement* parent, const OLECHAR* name, bool* value) {
  if (value == nullptr) Raise(E_POINTER);
  *value = false;
  DMBstr text;
  ReadText(parent, name, text);
  *value = !IsNullOrEmpty(text) && EqualsNoCase(text, kTrueText);
}

void WriteVariant(IXMLDOMElement* parent, const OLECHAR* name, const VARIANT& value, ISPersistXmlContext* context) {
  CComPtr<IXMLDOMElement> child = CreateElement(parent, name);
  WriteVariantElement(child, value, context);
  AppendChild(parent, child);
}

// A missing child gives VT_EMPTY, whereas a present one is read by its recorded type and may
// raise.
void ReadVariant(IXMLDOMElement* parent, const OLECHAR* name, VARIANT* value, ISPersistXmlObjectFactory* factory,
                 ISPersistXmlContext* context) {
  if (value == nullptr) Raise(E_POINTER);
  VariantClear(value);
  CComPtr<IXMLDOMElement> child;
  FindChildElement(parent, name, &child);
  if (child) ReadVariantElement(child, value, factory, context);
}

// Each branch records the type and then the content. Types that VariantTypeName does not know,
// such as arrays, raise before the element is touched.
void WriteVariantElement(IXMLDOMElement* element, const VARIANT& value, ISPersistXmlContext* context) {
  if (element == nullptr) Raise(E_INVALIDARG);
  switch (value.vt) {
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      SetAttributeText(element, kVariantTypeAttribute, VariantTypeName(value.vt));
      CComPtr<ISPersistXml> persist;
      if (value.punkVal != nullptr) {
        // The result is deliberately left unchecked: a NULL object or one without ISPersistXml is
        // written as the type attribute alone. punkVal also serves VT_DISPATCH, as both pointers
        // share the union and IDispatch derives from IUnknown.
        value.punkVal->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&persist));
      }
      if (persist) WriteObjectElement(element, persist, context);
      return;
    }
    case VT_DATE: {
      // The text is made first, so a date out of range leaves the element unmarked. Dates record
      // their type in the xsi type attribute, which ReadVariantElement consults when the other one
      // is missing.
      CComBSTR text = DateText(value.date);
      SetAttributeText(element, kXsiTypeAttribute, kDateTimeTypeName);
      AppendText(element, text);
      return;
    }
    default: {
      const OLECHAR* typeName = VariantTypeName(value.vt);
      // An unsigned value beyond the range of "Integer" keeps its value as a "Double".
      if (value.vt == VT_UI4 && value.ulVal > 0x7FFFFFFFUL) {
        // For example 4000000000 is stored as "Double" with the text "4000000000" and reads back
        // as VT_R8. A double holds every 32-bit integer exactly.
        VARIANT wide;
        wide.vt = VT_R8;
        wide.dblVal = static_cast<double>(value.ulVal);
        CComBSTR text = ValueText(wide);
        SetAttributeText(element, kVariantTypeAttribute, VariantTypeName(VT_R8));
        AppendText(element, text);
        return;
      }
      CComBSTR text;
      // These two have no text, and VT_NULL cannot be converted to one; the type attribute alone
      // tells them apart.
      if (value.vt != VT_NULL && value.vt != VT_EMPTY) text = ValueText(value);
      SetAttributeText(element, kVariantTypeAttribute, typeName);
      AppendText(element, text);
      return;
    }
  }
}

void ReadVariantElement(IXMLDOMElement* element, VARIANT* value, ISPersistXmlObjectFactory* factory,
                        ISPersistXmlContext* context) {
  if (value == nullptr) Raise(E_POINTER);
  VariantClear(value);
  if (element == nullptr) Raise(E_INVALIDARG);
  // Used when neither type attribute says anything. An attribute with an unknown name raises
  // instead.
  VARTYPE target = VT_NULL;
  CComBSTR typeName;
  if (GetAttributeText(element, kVariantTypeAttribute, typeName)) {
    target = VariantTypeFromName(typeName);
  } else {
    CComBSTR xsiType;
    if (GetAttributeText(element, kXsiTypeAttribute, xsiType) && EqualsNoCase(xsiType, kDateTimeTypeName)) {
      target = VT_DATE;
    }
  }
  if (target == VT_UNKNOWN || target == VT_DISPATCH) {
    CComPtr<IUnknown> object;
    ReadObjectElement(element, &object, factory, context);
    // An object that was not restored leaves the value as VT_EMPTY, without an error.
    if (!object) return;
    if (target == VT_DISPATCH) {
      CComPtr<IDispatch> dispatch;
      Check(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
      value->vt = VT_DISPATCH;
      value->pdispVal = dispatch.Detach();
    } else {
      CComPtr<IUnknown> unknown;
      Check(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
      value->vt = VT_UNKNOWN;
      value->punkVal = unknown.Detach();
    }
    return;
  }
  CComBSTR text;
  const bool hasText = FirstChildText(element, text);
  if (target == VT_DATE) {
    if (!hasText) return;
    // Parsed into a local first: if the text is malformed, the value stays VT_EMPTY instead of
    // claiming to be a date.
    const DATE date = ParseDate(text);
    value->vt = VT_DATE;
    value->date = date;
    return;
  }
  double nonFinite = 0;
  // The platform conversion does not read these texts, so they are caught before it. Other types
  // named in the element do not accept them.
  if (target == VT_R8 && hasText && ParseNonFinite(text, nonFinite)) {
    value->vt = VT_R8;
    value->dblVal = nonFinite;
    return;
  }
  // The conversion works on a local, and *value receives the result only once it succeeded.
  // "Integer" with "42" goes from VT_BSTR to VT_I4; without text the start is VT_EMPTY, which
  // gives 0 for "Integer" and an empty string for "String".
  CComVariant result;
  if (hasText) {
    result.vt = VT_BSTR;
    result.bstrVal = text.Detach();
  }
  if (result.vt != target) Check(VariantChangeTypeEx(&result, &result, kXmlLocale, 0, target));
  Check(result.Detach(value));
}

void WriteElementValue(IXMLDOMElement* element, BSTR value) {
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = value;
  WriteNodeValue(element, v);
}

void ReadElementValue(IXMLDOMElement* element, BSTR* value) {
  if (value == nullptr) Raise(E_POINTER);
  CComVariant v;
  ReadNodeValue(element, &v);
  CComBSTR text;
  // A nil element leaves text NULL; an element without text gives an empty string by converting
  // VT_EMPTY.
  if (!(v.vt == VT_BSTR && v.bstrVal == nullptr)) {
    if (v.vt != VT_BSTR) Check(VariantChangeTypeEx(&v, &v, kXmlLocale, 0, VT_BSTR));
    text.Attach(v.bstrVal);
    v.vt = VT_EMPTY;
  }
  // Freed last, so a throw above leaves the caller's string intact.
  SysFreeString(*value);
  *value = text.Detach();
}

void WriteCDataChild(IXMLDOMElement* parent, const OLECHAR* name, BSTR text) {
  // A NULL text adds nothing at all, not even the named element, and so reads back as NULL.
  if (text == nullptr) return;
  CComPtr<IXMLDOMCDATASection> section;
  Check(OwnerDocument(parent)->createCDATASection(text, &section));
  // Without a name the section goes straight into the parent; ReadCDataChild must then be called
  // without a name as well.
  if (name == nullptr) {
    AppendChild(parent, section);
    return;
  }
  CComPtr<IXMLDOMElement> child = CreateElement(parent, name);
  AppendChild(child, section);
  AppendChild(parent, child);
}

void ReadCDataChild(IXMLDOMElement* parent, const OLECHAR* name, BSTR* text) {
  if (text == nullptr) Raise(E_POINTER);
  // The old string is given up at once, unlike in ReadString: after any later failure *text is
  // NULL.
  SysFreeString(*text);
  *text = nullptr;
  if (parent == nullptr) Raise(E_INVALIDARG);
  CComPtr<IXMLDOMElement> holder;
  if (name == nullptr) {
    holder = parent;
  } else {
    // The first element with this base name becomes the holder. If it has no CDATA section the
    // result stays NULL; later elements of the same name are not tried.
    for (CComPtr<IXMLDOMNode> node = FirstChild(parent); node && !holder; node = NextSibling(node)) {
      CComPtr<IXMLDOMElement> element = AsElement(node);
      if (!element) continue;
      CComBSTR baseName;
      Check(element->get_baseName(&baseName));
      if (DMBstr::IsEqual(baseName, name)) holder = element;
    }
  }
  if (!holder) return;
  for (CComPtr<IXMLDOMNode> node = FirstChild(holder); node; node = NextSibling(node)) {
    DOMNodeType type = NODE_INVALID;
    Check(node->get_nodeType(&type));
    // Ordinary text and other nodes are passed over, for instance white space around the section.
    // Only the first section is returned.
    if (type != NODE_CDATA_SECTION) continue;
    CComPtr<IXMLDOMCharacterData> data;
    Check(node->QueryInterface(IID_IXMLDOMCharacterData, reinterpret_cast<void**>(&data)));
    Check(data->get_data(text));
    return;
  }
}

void WriteContainer(IXMLDOMElement* parent, const OLECHAR* containerName, const OLECHAR* itemName,
                    CXmlSerializableContainer& container, ISPersistXmlContext* context) {
  // Without a container name the items become direct children of the parent. A named container is
  // appended even when there are no items.
  CComPtr<IXMLDOMElement> items = parent;
  if (!IsNullOrEmpty(containerName)) {
    items = CreateElement(parent, containerName);
    AppendChild(parent, items);
  }
  // The count is taken once, so WriteItem must not remove entries from the container.
  const size_t count = container.Count();
  for (size_t index = 0; index < count; ++index) {
    CComPtr<IXMLDOMElement> item = CreateElement(parent, itemName);
    // The item is written before it is attached: if this throws, the failed item is not in the
    // tree, but the ones before it are.
    container.WriteItem(item, context, index);
    AppendChild(items, item);
  }
}

void ReadContainer(IXMLDOMElement* parent, const OLECHAR* containerName, const OLECHAR* itemName,
                   CXmlSerializableContainer& container, ISPersistXmlContext* context) {
  // Clearing comes before the search, so a missing container element yields an empty container and
  // not the old contents.
  container.Clear();
  CComPtr<IXMLDOMElement> items;
  if (IsNullOrEmpty(containerName)) {
    items = parent;
  } else {
    FindChildElement(parent, containerName, &items);
  }
  if (!items) return;
  container.Clear();
  for (CComPtr<IXMLDOMNode> node = FirstChild(items); node; node = NextSibling(node)) {
    CComPtr<IXMLDOMElement> element = AsElement(node);
    // Elements with another tag are skipped, which matters when the items share the parent with
    // unrelated children. ReadItem is called in document order.
    if (element && TagNameIs(element, itemName)) container.ReadItem(element, context);
  }
}

// Several types share one name, so the exact width is lost: a VT_I2 of 5 is named "Integer" and
// comes back as a VT_I4 of 5, and a VT_DISPATCH comes back as VT_UNKNOWN.
const OLECHAR* VariantTypeName(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
      return u"Nothing";
    case VT_NULL:
      return u"Null";
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
      return u"Integer";
    case VT_R4:
    case VT_R8:
      return u"Double";
    case VT_CY:
      return u"Currency";
    case VT_DATE:
      return u"DateTime";
    case VT_BSTR:
      return u"String";
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return u"Object";
    case VT_BOOL:
      return u"Boolean";
    case VT_DECIMAL:
      return u"Decimal";
    default:
      Raise(E_UNEXPECTED);
  }
}

// Names match in any case. NULL and unknown names raise, so a damaged type is not taken for
// VT_NULL.
VARTYPE VariantTypeFromName(const OLECHAR* name) {
  static constexpr struct {
    const OLECHAR* name;
    VARTYPE vt;
  } kTypes[] = {
      {u"Nothing", VT_EMPTY},  {u"Null", VT_NULL},    {u"Integer", VT_I4},    {u"Double", VT_R8},
      {u"Currency", VT_CY},    {u"DateTime", VT_DATE}, {u"String", VT_BSTR},  {u"Object", VT_UNKNOWN},
      {u"Boolean", VT_BOOL},   {u"Decimal", VT_DECIMAL},
  };
  if (name != nullptr) {
    for (const auto& type : kTypes) {
      if (EqualsNoCase(name, type.name)) return type.vt;
    }
  }
  Raise(E_UNEXPECTED);
}

namespace {

// The document version chosen per kind: -1 until a document has been made, then 4, 3 or 2.
// Atomic: any thread may make the first document while others read the choice.
std::atomic<LONG> g_apartmentChoice{-1};
// Kept apart from the other choice because the two kinds use different classes and may settle on
// different versions.
std::atomic<LONG> g_freeThreadedChoice{-1};

struct DocumentClass {
  const CLSID* clsid;
  LONG version;
};
// The order is the order of preference: CreateOfKind takes the first class that can be created.
constexpr DocumentClass kApartmentClasses[] = {
    {&CLSID_DOMDocument40, 4}, {&CLSID_DOMDocument30, 3}, {&CLSID_DOMDocument26, 2}};
constexpr DocumentClass kFreeThreadedClasses[] = {
    {&CLSID_FreeThreadedDOMDocument40, 4}, {&CLSID_FreeThreadedDOMDocument30, 3}, {&CLSID_FreeThreadedDOMDocument, 2}};

HRESULT CreateOf(const CLSID& clsid, IXMLDOMDocument** document) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument, reinterpret_cast<void**>(document));
}

CComPtr<IXMLDOMDocument> CreateOfKind(std::atomic<LONG>& choice, const DocumentClass (&classes)[3]) {
  CComPtr<IXMLDOMDocument> document;
  const LONG chosen = choice.load();
  if (chosen != -1) {
    // Once a version is chosen there is no falling back to another: if its class can no longer be
    // created, the error is raised.
    for (const DocumentClass& c : classes) {
      if (c.version == chosen) Check(CreateOf(*c.clsid, &document));
    }
    if (!document) Raise(E_UNEXPECTED);
    return document;
  }
  HRESULT hr = E_FAIL;
  for (const DocumentClass& c : classes) {
    hr = CreateOf(*c.clsid, &document);
    if (SUCCEEDED(hr) && document) {
      LONG unset = -1;
      // Stores the version only while the choice is still -1, so the first thread to finish
      // decides for later calls. A thread that loses the race still returns the document it made.
      choice.compare_exchange_strong(unset, c.version);
      return document;
    }
    document.Release();
  }
  // Reports the error of the last class tried. The line after it covers a call that succeeded but
  // delivered no document.
  Check(hr);
  Raise(E_UNEXPECTED);
}

// Balances a successful CoInitializeEx.
class ComScope {
 public:
  explicit ComScope(bool initialized) : initialized_(initialized) {}
  ~ComScope() {
    if (initialized_) CoUninitialize();
  }
  // A copy would call CoUninitialize a second time for one initialisation.
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialized_;
};

}  // namespace

void CreateDomDocument(IXMLDOMDocument** document) {
  if (document == nullptr) Raise(E_POINTER);
  *document = nullptr;
  // Also finds out the thread's COM mode. S_FALSE, for a thread already initialised this way, is a
  // success too and needs its own CoUninitialize.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComPtr<IXMLDOMDocument> created;
  if (init == RPC_E_CHANGED_MODE) {
    // The thread already runs in a different mode. The failed call added no initialisation, so
    // there is nothing to balance here.
    created = CreateOfKind(g_apartmentChoice, kApartmentClasses);
  } else if (SUCCEEDED(init)) {
    ComScope scope(true);
    created = CreateOfKind(g_freeThreadedChoice, kFreeThreadedClasses);
  } else {
    Raise(init);
  }
  // Has to be set before anything is loaded, or the parser may drop text made of white space only.
  // The caller receives the document only after both settings succeeded.
  Check(created->put_preserveWhiteSpace(VARIANT_TRUE));
  Check(created->put_validateOnParse(VARIANT_FALSE));
  *document = created.Detach();
}

LONG DomDocumentChoice(bool freeThreaded) noexcept { return freeThreaded ? g_freeThreadedChoice : g_apartmentChoice; }

// Does not return: it ends in an exception whichever way the calls go.
void ThrowDomParseError(IXMLDOMDocument* document) {
  if (document == nullptr) Raise(E_INVALIDARG);
  CComPtr<IXMLDOMParseError> error;
  Check(document->get_parseError(&error));
  if (!error) Raise(E_FAIL);
  LONG code = 0;
  LONG line = 0;
  LONG position = 0;
  CComBSTR url;
  CComBSTR reason;
  // These results are not checked; a detail that cannot be had keeps its 0 or empty text and does
  // not hide the parse error.
  error->get_errorCode(&code);
  error->get_url(&url);
  error->get_reason(&reason);
  error->get_line(&line);
  error->get_linepos(&position);
  // A code of 0, as for a document without a parse error, is no failure and becomes E_FAIL.
  const HRESULT hr = FAILED(code) ? static_cast<HRESULT>(code) : E_FAIL;

  // A raw pointer, because _com_error takes over the reference. It stays NULL if no error object
  // can be made.
  IErrorInfo* info = nullptr;
  CComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
    // Builds a text such as "a.xml (3, 14): reason", with the line before the position. Running
    // out of memory here only costs the description, and the parse error is still thrown.
    try {
      std::u16string description;
      if (url) description += url.m_str;
      description += u" (";
      for (char c : std::to_string(line)) description += static_cast<char16_t>(c);
      description += u", ";
      for (char c : std::to_string(position)) description += static_cast<char16_t>(c);
      description += u"): ";
      if (reason) description += reason.m_str;
      create->SetDescription(description.data());
    } catch (const std::bad_alloc&) {
      // the description stays empty
    }
    create->SetSource(const_cast<LPOLESTR>(u"msxmldom"));
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  }
  throw _com_error(hr, info);
}

}  // namespace _xml_util
