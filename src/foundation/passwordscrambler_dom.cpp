// The document forms of scrambled passwords.
#include "atl/atlbase.h"
#include "atl/ccomvariant.h"
#include "atl/comdef.h"
#include "dm_error_x.h"
#include "passwordscrambler.h"
#include "xml_util.h"

namespace _xml_util {

namespace {

void Check(HRESULT hr) {
  if (FAILED(hr)) throw DMError::MakeComError(hr);
}

// Gives the two scrambler codes a readable description and raises other codes bare. Each case ends
// in a throw, so none falls into the next.
[[noreturn]] void RaiseScrambler(HRESULT hr) {
  switch (hr) {
    case PASSWORD_E_TOO_LONG:
      DM_THROW_ERROR(hr, u"The password is longer than 16,777,215 bytes and cannot be written.");
    case PASSWORD_E_SCRAMBLE_SETTING:
      DM_THROW_ERROR(hr, u"The password scramble setting (QUODEX_PASSWORD_SCRAMBLE_TABLE) names a file that cannot be "
                         u"read or is not valid.");
    default:
      throw _com_error(hr);
  }
}

// Appends a text node (empty for NULL) to the element.
void AppendText(IXMLDOMElement* element, BSTR text) {
  CComPtr<IXMLDOMDocument> owner;
  Check(element->get_ownerDocument(&owner));
  if (!owner) throw _com_error(E_UNEXPECTED);
  CComPtr<IXMLDOMText> node;
  Check(owner->createTextNode(text, &node));
  AppendChild(element, node);
}

}  // namespace

void WriteEncryptedString(IXMLDOMElement* parent, const OLECHAR* name, BSTR password, ISPersistXmlContext* context) {
  // NULL and empty differ here: only NULL can be skipped, while an empty password still gets its
  // element with the algorithm attribute.
  if (password == nullptr && SkipsEmpty(context)) return;
  CComPtr<IXMLDOMElement> element = CreateElement(parent, name);
  SetAttributeText(element, kEncrAlgoAttribute, kEncrAlgoName);
  if (password == nullptr) {
    AppendText(element, nullptr);
  } else {
    CComBSTR marked;
    const HRESULT hr = ScramblePassword(password, SysStringLen(password), &marked);
    if (FAILED(hr)) RaiseScrambler(hr);
    if (marked) AppendText(element, marked);  // an empty password leaves the element without text
  }
  // Attached last, so a scrambling failure raises before the parent is changed.
  AppendChild(parent, element);
}

void ReadEncryptedString(IXMLDOMElement* parent, const OLECHAR* name, BSTR* password) {
  if (password == nullptr) throw _com_error(E_POINTER);
  CComPtr<IXMLDOMElement> element;
  FindChildElement(parent, name, &element);
  CComBSTR result;
  if (element) {
    CComVariant value;
    ReadNodeValue(element, &value);
    // A missing element, a value that is no string and an empty text all leave the result NULL
    // without calling the scrambler.
    if (value.vt == VT_BSTR && SysStringLen(value.bstrVal) > 0) {
      const HRESULT hr = UnscramblePassword(value.bstrVal, SysStringLen(value.bstrVal), &result);
      if (FAILED(hr)) RaiseScrambler(hr);
    }
  }
  // The caller's string is freed only once the new one is ready, so a raised failure leaves it
  // untouched. It must hold NULL or a BSTR the caller owns.
  SysFreeString(*password);
  *password = result.Detach();
}

}  // namespace _xml_util
