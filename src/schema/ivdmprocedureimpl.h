// IVDMProcedureImpl: a stored procedure's members on top of the table's (idmtableimpl.h): its
// parameters, a field list made empty on first read ("Parameters" on both roads, after the
// table's children). Procedures and command tables derive from it with their own interface I
// (IVDMProcedure or one derived from it).
#pragma once

#include "atl/atlbase.h"
#include "com/com.h"
#include "foundation/dmproperty.h"
#include "foundation/elementmap.h"
#include "foundation/persistdom.h"
#include "quodex_i.h"
#include "schema/idmtableimpl.h"
#include "xmldom/xmldom.h"

struct IVDMProcedureImplData {
  CComPtr<IVDMFields> m_parameters;  // made on first read
};

template <class T, class I, const IID* piid = &__uuidof(I)>
class ATL_NO_VTABLE IVDMProcedureImpl : public IVDMTableImpl<T, I, piid>, public IVDMProcedureImplData {
 public:
  using TableBase = IVDMTableImpl<T, I, piid>;
  using ProcedureBase = IVDMProcedureImpl;

  DM_BEGIN_ELEMENT_MAP(IVDMProcedureImpl)
    DM_ELEMENT_CHAIN(TableBase)
    DM_ELEMENT_OBJECT(u"Parameters", m_parameters)
  DM_END_ELEMENT_MAP()

  // IVDMProcedure. A failure to make the list is wrapped as "... - Fields".
  STDMETHOD(get_Parameters)(IVDMFields** ppVal) override {
    return DM_GET_CHILD_MADE_ON_FIRST_READ(m_parameters, CLSID_Fields, u"Fields", ppVal);
  }
  STDMETHOD(put_Parameters)(IVDMFields* newVal) override {
    m_parameters = newVal;
    return S_OK;
  }

  DM_RESERVED_METHOD(15, S_OK)
  DM_RESERVED_METHOD(14, S_OK)
  DM_RESERVED_METHOD(13, S_OK)
  DM_RESERVED_METHOD(12, S_OK)
  DM_RESERVED_METHOD(11, S_OK)
  DM_RESERVED_METHOD(10, S_OK)
  DM_RESERVED_METHOD(9, S_OK)
  DM_RESERVED_METHOD(8, S_OK)
  DM_RESERVED_METHOD(7, S_OK)
  DM_RESERVED_METHOD(6, S_OK)

 protected:
  // The table's steps, then the parameters (shared, cloned or NULL in a copy; by content in a
  // comparison). typed as in CopyOrCompareTable; K is IVDMProcedure or derived from it.
  template <class K>
  HRESULT CopyOrCompareProcedure(IVDMTable* other, BOOL deep, VARIANT_BOOL* equal, int mode, CComPtr<K>& typed) {
    HRESULT hr = this->CopyOrCompareTable(other, deep, equal, mode, typed);
    if (!typed) return hr;
    IVDMProcedure* target = typed;
    if (mode == CloneableUtil::kCopy) {
      CComPtr<IVDMFields> parameters;
      hr = DMChildForCopy<IVDMFields>(m_parameters, deep, parameters);
      if (SUCCEEDED(hr)) hr = target->put_Parameters(parameters);
    } else {
      IVDMProcedure* self = static_cast<IVDMProcedure*>(static_cast<T*>(this));
      hr = this->template CompareChildren<IVDMFields>(self, &IVDMProcedure::get_Parameters, target,
                                                      &IVDMProcedure::get_Parameters, equal);
    }
    if (!TableBase::Continues(hr, equal, mode)) typed.Release();
    return hr;
  }

  // The table's children, then "Parameters".
  void PersistProcedureDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
    this->PersistTableDom(element, load, context);
    if (load) {
      TableBase::ReadChild(element, u"Parameters", m_parameters, context);
    } else {
      _xml_util::WriteObject(element, u"Parameters", static_cast<IUnknown*>(m_parameters.p), context);
    }
  }
};
