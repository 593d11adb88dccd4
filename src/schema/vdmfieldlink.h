// FieldLink: one pair of a table join (vdmtablejoin.h): a field of one table, a field of the
// other and the operator between them. The fields are objects of any field kind, held as put;
// the link never makes them, and nothing checks which tables they belong to.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/elementmap.h"
#include "foundation/enumxmltag.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/sax_util.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CVDMFieldLink
    : public CDMObjectRoot<CVDMFieldLink>,
      public CComCoClass<CVDMFieldLink, &CLSID_FieldLink>,
      public Cloneable<CVDMFieldLink,
                       IDispatchImpl<IVDMFieldLink, &IID_IVDMFieldLink, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMFieldLink>,
      public ITVSAXEventHandlerImpl<CVDMFieldLink>,
      public ITVXmlSerializeImpl<CVDMFieldLink>,
      public ISXmlSerializableImpl<CVDMFieldLink>,
      public IVDMObjectImpl<CVDMFieldLink, IVDMFieldLink> {
 public:
  DM_DECLARE_CLASS_NAME(FieldLink)
  DM_DECLARE_REGISTRY(FieldLink, 300)
  DECLARE_AGGREGATABLE(CVDMFieldLink)

  BEGIN_COM_MAP(CVDMFieldLink)
    COM_INTERFACE_ENTRY(IVDMFieldLink)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Compare: FromField, then ToField, by ObjectsEqual (two missing fields are equal, one
  // missing differs), then the operator. Copy: the fields (the same objects for a shallow copy,
  // deep clones for a deep one, detached from any table's field list), then the operator.
  HRESULT CopyOrCompare(IVDMFieldLink* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: version "2", "FromField" and "ToField" (nested objects of whatever field
  // class they are), "LinkOperator" (its text; none for a value outside the tag map). Loading
  // keeps a field read only when it is a field, and the operator for a missing or unknown text.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CVDMFieldLink)
    DM_ELEMENT_OBJECT(u"FromField", m_fromField)
    DM_ELEMENT_OBJECT(u"ToField", m_toField)
    DM_ELEMENT_ENUM(u"LinkOperator", m_linkOperator, _xml_util::g_FieldLinkOperatorEnumTagMap)
  DM_END_ELEMENT_MAP()

  // IVDMFieldLink. The getters hand out the held field, NULL until one is put.
  STDMETHOD(get_FromField)(IVDMField** ppVal) override;
  STDMETHOD(put_FromField)(IVDMField* newVal) override;
  STDMETHOD(get_ToField)(IVDMField** ppVal) override;
  STDMETHOD(put_ToField)(IVDMField* newVal) override;
  // Stored without a range check.
  STDMETHOD(get_LinkOperator)(TvFieldLinkOperatorEnum* pVal) override;
  STDMETHOD(put_LinkOperator)(TvFieldLinkOperatorEnum newVal) override;

 protected:
  CComPtr<IVDMField> m_fromField;
  CComPtr<IVDMField> m_toField;
  TvFieldLinkOperatorEnum m_linkOperator = tvFieldLinkOperatorUnknownLink;
};
