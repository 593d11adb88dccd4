/*
 * Writes objects into document elements and reads them back, together with the version that
 * applies to them. Saving runs from WriteObject to WriteObjectElement, which sets the type and ids
 * and then calls the object's Save, which may come back here for its children. Loading first asks
 * the context for a known object by id, then by content id, and otherwise creates one, registers
 * it and calls its Load. Two stacks per thread, one for each direction, record the objects in
 * progress and stop cycles and excessive depth. The context is optional; without it no ids or
 * content references are used.
 */
#include "persistdom.h"

#include <string>

#include "atl/ccomvariant.h"
#include "atl/comdef.h"
#include "libraryprogid.h"
#include "dm_error_x.h"

namespace _xml_util {

namespace {

void Check(HRESULT hr) {
  if (FAILED(hr)) throw DMError::MakeComError(hr);
}

[[noreturn]] void Raise(HRESULT hr, const OLECHAR* description = nullptr) {
  if (description == nullptr) throw _com_error(hr);
  DM_THROW_ERROR(hr, description);
}

// Calls an object or factory with the thread's error information cleared first, so that a
// failure is raised with the information the callee left and never with an older one.
template <class Call>
void CheckCall(Call&& call) {
  SetErrorInfo(0, nullptr);
  Check(call());
}

// The objects the calling thread is reading inside one another, outermost first. Plain
// arrays: nothing to destroy at thread exit, so the library can still unload.
thread_local IUnknown* t_loading[kMaxObjectNesting];
// Number of slots of t_loading in use; pointers left above it are stale and must not be read.
thread_local int t_depth = 0;

// Keeps one object on t_loading while its Load runs. The destructor also runs when Load raises, so
// the depth is right again for the caller. The slot holds no reference; the creator must keep the
// object alive longer than the scope.
class LoadingScope {
 public:
  explicit LoadingScope(IUnknown* object) {
    // Tested before the slot is written, as index kMaxObjectNesting lies past the array. Raising
    // here leaves the depth alone, which matters because the destructor of a half-built scope does
    // not run.
    if (t_depth >= kMaxObjectNesting) {
      Raise(PERSIST_E_NESTING_TOO_DEEP, u"The document nests objects more than 256 levels deep.");
    }
    t_loading[t_depth++] = object;
  }
  ~LoadingScope() { --t_depth; }
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;
};

// The objects the calling thread is writing inside one another, outermost first: an object
// that holds itself, or a chain deeper than a reader takes, is refused instead of recursing
// until the stack is exhausted.
thread_local IUnknown* t_saving[kMaxObjectNesting];
thread_local int t_saveDepth = 0;

// Keeps one object on t_saving while its Save runs. It takes the IUnknown identity, since levels
// are compared by pointer and two interfaces of one object may have different addresses.
class SavingScope {
 public:
  explicit SavingScope(IUnknown* object) {
    // The cycle test comes before the depth test, so an object that holds itself is reported as a
    // cycle on its second entry. An object used twice side by side passes, because the first scope
    // has already ended.
    for (int level = 0; level < t_saveDepth; ++level) {
      if (t_saving[level] == object) {
        Raise(PERSIST_E_OBJECT_CONTAINS_ITSELF, u"An object holds an object that encloses it and cannot be written.");
      }
    }
    if (t_saveDepth >= kMaxObjectNesting) {
      Raise(PERSIST_E_NESTING_TOO_DEEP, u"The objects nest more than 256 levels deep and cannot be written.");
    }
    t_saving[t_saveDepth++] = object;
  }
  ~SavingScope() { --t_saveDepth; }
  SavingScope(const SavingScope&) = delete;
  SavingScope& operator=(const SavingScope&) = delete;
};

// An object the context already knows may not be one that is being read right now.
void CheckNotEnclosing(IUnknown* object) {
  // COM guarantees a stable pointer only for IID_IUnknown, so the object is asked for it before
  // being compared with the stack.
  CComPtr<IUnknown> identity;
  object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  for (int level = 0; level < t_depth; ++level) {
    if (t_loading[level] == identity.p) {
      Raise(PERSIST_E_OBJECT_CONTAINS_ITSELF, u"An object of the document refers to an object that encloses it.");
    }
  }
}

// The integer of an "id" or "content-id" text (a failed conversion is raised).
LONG IdValue(BSTR text) {
  CComVariant value(text);
  // Converting with kXmlLocale keeps the result independent of the thread's locale. Text that is
  // no number, or lies outside the LONG range, fails the conversion.
  Check(VariantChangeTypeEx(&value, &value, kXmlLocale, 0, VT_I4));
  return value.lVal;
}

void SetLongAttribute(IXMLDOMElement* element, const OLECHAR* name, LONG value) {
  // Digits and the minus sign are ASCII, so widening char by char gives the right UTF-16 text.
  const std::string digits = std::to_string(value);
  std::u16string text(digits.begin(), digits.end());
  SetAttributeText(element, name, text.c_str());
}

}  // namespace

void WriteVersion(IXMLDOMElement* element, const OLECHAR* version, ISPersistXmlContext* context) {
  if (element == nullptr) Raise(E_INVALIDARG);
  if (IsNullOrEmpty(version)) return;
  if (context == nullptr) {
    SetAttributeText(element, kVersionAttribute, version);
    return;
  }
  const LONG flags = GetContextFlags(context);
  const bool inherit = (flags & kContextInheritVersion) != 0;
  CComBSTR held;
  // A context that fails to answer is treated like one that holds no version.
  const bool haveHeld = SUCCEEDED(context->GetVersion(&held)) && !IsNullOrEmpty(held);
  if (inherit && haveHeld && DMBstr::IsEqual(held, version, DMBstr::caseInsensitive)) return;
  SetAttributeText(element, kVersionAttribute, version);
  // With flag 4 set and "1" held, writing "2" marks this element but leaves "1" in the context for
  // later elements to compare with.
  if (!inherit || !haveHeld) {
    CComBSTR text(version);
    if (!text) Raise(E_OUTOFMEMORY);
    Check(context->SetVersion(text));
  }
}

CComBSTR ReadObjectVersion(IXMLDOMElement* element, ISPersistXmlContext* context) {
  if (element == nullptr) Raise(E_INVALIDARG);
  CComBSTR attribute;
  const bool haveAttribute = GetAttributeText(element, kVersionAttribute, attribute) && !IsNullOrEmpty(attribute);
  if (!haveAttribute) attribute.Empty();
  if (context == nullptr) return attribute;
  CComBSTR held;
  if (FAILED(context->GetVersion(&held))) held.Empty();
  if (IsNullOrEmpty(held)) {
    // The first versioned element sets the context's version: with no attribute, "1" is returned
    // and stored, and later elements without an attribute get it too.
    CComBSTR result = haveAttribute ? attribute : CComBSTR(u"1");
    if (!result) Raise(E_OUTOFMEMORY);
    Check(context->SetVersion(result));
    return result;
  }
  // An attribute applies to this element alone here; the version held by the context is not
  // replaced.
  return haveAttribute ? attribute : held;
}

void WriteObjectElement(IXMLDOMElement* element, ISPersistXml* object, ISPersistXmlContext* context) {
  if (element == nullptr) Raise(E_INVALIDARG);
  if (object == nullptr) return;
  CComBSTR progId;
  CheckCall([&] { return object->GetProgID(&progId); });
  SetAttributeText(element, kXsiTypeAttribute, progId);
  if (context != nullptr) {
    LONG id = 0;
    // A failed call counts as id 0, which leaves out both the id and the content reference, so the
    // object is written in full.
    if (FAILED(context->GetObjectId(object, &id))) id = 0;
    if (id != 0) {
      SetLongAttribute(element, kIdAttribute, id);
      LONG flags = 0;
      if (FAILED(context->GetFlags(&flags))) flags = 0;
      if ((flags & kContextContentReferences) != 0) {
        LONG contentId = 0;
        if (SUCCEEDED(context->GetContentId(object, &contentId)) && contentId >= 1) {
          SetLongAttribute(element, kContentIdAttribute, contentId);
          // Equal content is already known under contentId, so Save is not called and the element
          // stays a mere reference.
          return;
        }
        // No usable content id was found, so this object is registered under its own id and its
        // content follows in full.
        Check(context->RegisterContent(id, object));
      }
    }
  }
  CComPtr<IUnknown> identity;
  Check(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  SavingScope scope(identity);
  CheckCall([&] { return object->Save(element, 1, context); });
}

void WriteObject(IXMLDOMElement* parent, const OLECHAR* name, ISPersistXml* object, ISPersistXmlContext* context) {
  if (object == nullptr && SkipsEmpty(context)) return;
  CComPtr<IXMLDOMElement> element = CreateElement(parent, name);
  WriteObjectElement(element, object, context);
  // The element joins the parent only after Save succeeded, so a failure does not leave a
  // half-written child there.
  AppendChild(parent, element);
}

void WriteObject(IXMLDOMElement* parent, const OLECHAR* name, IUnknown* object, ISPersistXmlContext* context) {
  CComPtr<ISPersistXml> persist;
  if (object != nullptr) Check(object->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&persist)));
  WriteObject(parent, name, persist.p, context);
}


void ReadObjectElement(IXMLDOMElement* element, IUnknown** object, ISPersistXmlObjectFactory* factory,
                       ISPersistXmlContext* context) {
  if (object == nullptr) Raise(E_POINTER);
  // Releasing and clearing first means that each later return or raise without an object leaves
  // the caller with NULL.
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
  if (element == nullptr) Raise(E_INVALIDARG);

  LONG id = 0;
  if (context != nullptr) {
    CComBSTR text;
    if (GetAttributeText(element, kIdAttribute, text) && !IsNullOrEmpty(text)) {
      id = IdValue(text);
      CComPtr<IUnknown> known;
      // The result code is not looked at; whether a pointer came back decides. An unknown id is no
      // error, it means that the object's content is still to be read.
      context->LookupObject(id, &known);
      if (known) {
        CheckNotEnclosing(known);
        *object = known.Detach();
        // A known object is returned without looking at the element's type, version or content.
        return;
      }
    }
    if (GetAttributeText(element, kContentIdAttribute, text) && !IsNullOrEmpty(text)) {
      const LONG contentId = IdValue(text);
      CComPtr<IUnknown> content;
      context->LookupContent(contentId, &content);
      if (content) {
        CheckNotEnclosing(content);
        *object = content.Detach();
        return;
      }
    }
  }

  CComBSTR type;
  if (!GetAttributeText(element, kXsiTypeAttribute, type) || IsNullOrEmpty(type)) return;
  CComBSTR version = ReadObjectVersion(element, context);

  CComPtr<ISPersistXmlObjectFactory> chosenFactory = factory;
  if (!chosenFactory && context != nullptr) context->GetObjectFactory(&chosenFactory);
  CComPtr<ISPersistXml> created;
  if (chosenFactory) {
    // CheckCall is not used because CLASS_E_CLASSNOTAVAILABLE is no failure here: it means the
    // factory declines, and creation goes on through the COM runtime.
    SetErrorInfo(0, nullptr);
    const HRESULT hr = chosenFactory->CreateObject(type, version, IID_ISPersistXml, reinterpret_cast<void**>(&created));
    if (FAILED(hr)) {
      created.p = nullptr;  // a failing factory hands out nothing
      if (hr != CLASS_E_CLASSNOTAVAILABLE) Check(hr);
    }
  }
  if (!created) {
    // Without a factory, a document may only name the library's own classes: its xsi:type must
    // not be able to load and run any other server registered on the machine.
    if (!quodex::IsLibraryProgId(type, type.Length())) Raise(CO_E_CLASSSTRING);
    std::u16string progId(type.m_str, type.Length());
    // For example, type "Lib.Thing" with version "2" gives "Lib.Thing.2". The version can be empty
    // when there is no context and no attribute; the type is then used alone.
    if (!IsNullOrEmpty(version)) {
      progId += u'.';
      progId.append(version.m_str, version.Length());
    }
    CLSID clsid;
    CheckCall([&] { return CLSIDFromProgID(progId.c_str(), &clsid); });
    CheckCall([&] {
      return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ISPersistXml, reinterpret_cast<void**>(&created));
    });
    if (!created) Raise(E_NOINTERFACE);
  }

  if (context != nullptr) {
    // Registration must come before Load, so that a nested element naming this id finds the object
    // and CheckNotEnclosing can refuse it. Without an id attribute, id is 0 here.
    Check(context->RegisterObject(id, created));
    Check(context->RegisterContent(id, created));
  }
  CComPtr<IUnknown> identity;
  Check(created->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  {
    LoadingScope scope(identity);
    CheckCall([&] { return created->Load(element, context); });
  }
  *object = identity.Detach();
}

void ReadObject(IXMLDOMElement* parent, const OLECHAR* name, IUnknown** object, ISPersistXmlObjectFactory* factory,
                ISPersistXmlContext* context) {
  if (object == nullptr) Raise(E_POINTER);
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
  CComPtr<IXMLDOMElement> element;
  FindChildElement(parent, name, &element);
  if (element) ReadObjectElement(element, object, factory, context);
}

// Counts loading only, so it is 0 while objects are just being saved.
int CurrentObjectNesting() noexcept { return t_depth; }

}  // namespace _xml_util
