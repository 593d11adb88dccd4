// A test stand-in for the formula-syntax class (coclass FormulaSyntax) until the library
// builds its own: the least of it that the SQL function catalogue calls. It holds the texts
// Name, Caret and Keywords; Functions and Operators answer NULL and their puts E_NOTIMPL. It
// clones, copies and compares through the framework (equal when the three texts are equal
// with case, NULL equal to empty) and persists the three texts on both roads, typed
// "TalveroReports.FormulaSyntax", version "2".
//
// It is built into the test program (it needs the object library), not into libquodex.so.
// TestFormulaSyntaxClass puts its class object into the process class table under
// CLSID_FormulaSyntax for as long as it lives, so that a document or stream that names the
// type creates a stand-in through the host's object factory.
#pragma once

#include <gtest/gtest.h>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/copyorcomparesteps.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/elementmap.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/persistdom.h"
#include "foundation/sax_util.h"
#include "foundation/xml_util.h"
#include "internal_i.h"
#include "quodex_i.h"

namespace quodex::test {

class ATL_NO_VTABLE TestFormulaSyntax
    : public CDMObjectRoot<TestFormulaSyntax>,
      public CComCoClass<TestFormulaSyntax, &CLSID_FormulaSyntax>,
      public Cloneable<TestFormulaSyntax,
                       IDispatchImpl<IVDMFormulaSyntax, &IID_IVDMFormulaSyntax, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMFormulaSyntax>,
      public ITVSAXEventHandlerImpl<TestFormulaSyntax>,
      public ITVXmlSerializeImpl<TestFormulaSyntax>,
      public ISXmlSerializableImpl<TestFormulaSyntax>,
      public IVDMObjectImpl<TestFormulaSyntax, IVDMFormulaSyntax> {
 public:
  DM_DECLARE_CLASS_NAME(FormulaSyntax)

  BEGIN_COM_MAP(TestFormulaSyntax)
    COM_INTERFACE_ENTRY(IVDMFormulaSyntax)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  HRESULT CopyOrCompare(IVDMFormulaSyntax* other, BOOL /*deep*/, VARIANT_BOOL* equal, int mode) {
    const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
    if (hr != S_OK) return hr;
    if (mode == kCompare) {
      DMCompareSteps compare(equal);
      compare.Text(m_name, other, &IVDMFormulaSyntax::get_Name, DMBstr::caseSensitive)
          .Text(m_caret, other, &IVDMFormulaSyntax::get_Caret, DMBstr::caseSensitive)
          .Text(m_keywords, other, &IVDMFormulaSyntax::get_Keywords, DMBstr::caseSensitive);
      return compare.Result();
    }
    DMCopySteps copy(FALSE);
    copy.Put(other, &IVDMFormulaSyntax::put_Name, m_name.m_str)
        .Put(other, &IVDMFormulaSyntax::put_Caret, m_caret.m_str)
        .Put(other, &IVDMFormulaSyntax::put_Keywords, m_keywords.m_str);
    return copy.Result();
  }

  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
    using namespace _xml_util;
    if (load) {
      ReadString(element, u"Name", &m_name);
      ReadString(element, u"Caret", &m_caret);
      ReadString(element, u"Keywords", &m_keywords);
      return S_OK;
    }
    WriteVersion(element, kPersistVersion, context);
    WriteString(element, u"Name", m_name, context);
    WriteString(element, u"Caret", m_caret, context);
    WriteString(element, u"Keywords", m_keywords, context);
    return S_OK;
  }

  DM_BEGIN_ELEMENT_MAP(TestFormulaSyntax)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Caret", m_caret, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Keywords", m_keywords, _sax_util::g_SAXAtlBSTRSerializer)
  DM_END_ELEMENT_MAP()

  STDMETHOD(get_Name)(BSTR* pVal) override { return DMGetText(m_name, pVal); }
  STDMETHOD(put_Name)(BSTR newVal) override { return m_name.AssignBSTR(newVal); }
  STDMETHOD(get_Caret)(BSTR* pVal) override { return DMGetText(m_caret, pVal); }
  STDMETHOD(put_Caret)(BSTR newVal) override { return m_caret.AssignBSTR(newVal); }
  STDMETHOD(get_Keywords)(BSTR* pVal) override { return DMGetText(m_keywords, pVal); }
  STDMETHOD(put_Keywords)(BSTR newVal) override { return m_keywords.AssignBSTR(newVal); }
  STDMETHOD(get_Functions)(IVDMFormulaFunctionGroup** ppVal) override { return NoGroup(ppVal); }
  STDMETHOD(put_Functions)(IVDMFormulaFunctionGroup*) override { return E_NOTIMPL; }
  STDMETHOD(get_Operators)(IVDMFormulaFunctionGroup** ppVal) override { return NoGroup(ppVal); }
  STDMETHOD(put_Operators)(IVDMFormulaFunctionGroup*) override { return E_NOTIMPL; }

  // A new stand-in with the three texts.
  static CComPtr<IVDMFormulaSyntax> Make(const OLECHAR* name, const OLECHAR* caret = nullptr,
                                         const OLECHAR* keywords = nullptr) {
    CComObject<TestFormulaSyntax>* object = nullptr;
    EXPECT_EQ(CComObject<TestFormulaSyntax>::CreateInstance(&object), S_OK);
    CComPtr<IVDMFormulaSyntax> syntax(object);
    if (syntax) {
      syntax->put_Name(CComBSTR(name));
      syntax->put_Caret(CComBSTR(caret));
      syntax->put_Keywords(CComBSTR(keywords));
    }
    return syntax;
  }

 private:
  static HRESULT NoGroup(IVDMFormulaFunctionGroup** ppVal) noexcept {
    if (ppVal == nullptr) return E_POINTER;
    *ppVal = nullptr;
    return S_OK;
  }

  CComBSTR m_name;
  CComBSTR m_caret;
  CComBSTR m_keywords;
};

class TestFormulaSyntaxClass {
 public:
  TestFormulaSyntaxClass() {
    auto* factory = new CComObjectNoLock<CComClassFactory>();
    factory->SetVoid(reinterpret_cast<void*>(&TestFormulaSyntax::_CreatorClass::CreateInstance));
    factory->AddRef();
    factory_ = factory;
    EXPECT_EQ(CoRegisterClassObject(CLSID_FormulaSyntax, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
  }
  ~TestFormulaSyntaxClass() {
    if (cookie_ != 0) CoRevokeClassObject(cookie_);
    factory_->Release();
  }
  TestFormulaSyntaxClass(const TestFormulaSyntaxClass&) = delete;
  TestFormulaSyntaxClass& operator=(const TestFormulaSyntaxClass&) = delete;

 private:
  IUnknown* factory_ = nullptr;
  DWORD cookie_ = 0;
};

}  // namespace quodex::test
