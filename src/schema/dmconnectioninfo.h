// ConnectionInfo: how one database is reached: the logon user name and password, the kind of
// connection and a property bag of attributes whose names depend on the kind ("Server Name",
// "Database DLL", "URI", "QE_LogonProperties" ...). Tables, procedures and command tables hold
// one each. IsMatch tells whether two infos name the same connection.
//
// The password is held in clear in memory, because callers hand it on to their peers; it is
// written to documents only scrambled (the document road scrambles it here, the streaming road
// hands it to the writer's scrambled-string operation) and never traced. IsMatch compares no
// credentials: it decides on the kind and the attributes alone.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "foundation/elementmap.h"
#include "foundation/enumxmltag.h"
#include "foundation/ispersistxmlcontentreferenceimpl.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/sax_util.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMConnectionInfo
    : public CDMObjectRoot<CDMConnectionInfo>,
      public CComCoClass<CDMConnectionInfo, &CLSID_ConnectionInfo>,
      public Cloneable<CDMConnectionInfo,
                       IDispatchImpl<IVDMConnectionInfo, &IID_IVDMConnectionInfo, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMConnectionInfo>,
      public ITVSAXEventHandlerImpl<CDMConnectionInfo>,
      public ITVXmlSerializeImpl<CDMConnectionInfo>,
      public ISXmlSerializableImpl<CDMConnectionInfo>,
      public ISPersistXmlContentReferenceImpl<CDMConnectionInfo, IVDMConnectionInfo>,
      public IVDMObjectImpl<CDMConnectionInfo, IVDMConnectionInfo> {
 public:
  DM_DECLARE_CLASS_NAME(ConnectionInfo)
  DM_DECLARE_REGISTRY(ConnectionInfo, 301)
  DECLARE_AGGREGATABLE(CDMConnectionInfo)

  BEGIN_COM_MAP(CDMConnectionInfo)
    COM_INTERFACE_ENTRY(IVDMConnectionInfo)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    COM_INTERFACE_ENTRY(ISPersistXmlContentReference)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Compare: user name and password with case (NULL equals empty), the bags by content (both
  // read through their getters, so both are made), then the kind. Copy: the same members; the
  // bag is shared by a shallow copy and cloned by a deep one (NULL when this info holds none).
  HRESULT CopyOrCompare(IVDMConnectionInfo* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: version "2", "UserName", "Password" (scrambled, marked with its algorithm),
  // "Attributes" (the held bag; one never made is written as no object) and "Kind" (its text;
  // NULL for a value outside the tag map). Loading drops the held bag and keeps the one read,
  // if any; a missing or unknown "Kind" text keeps the kind.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMConnectionInfo)
    DM_ELEMENT_ENTRY(u"UserName", m_userName, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Password", m_password, _sax_util::g_SAXAtlEncryptedBSTRSerializer)
    DM_ELEMENT_OBJECT(u"Attributes", m_attributes)
    DM_ELEMENT_ENUM(u"Kind", m_kind, _xml_util::g_ConnectionInfoKindEnumTagMap)
  DM_END_ELEMENT_MAP()

  // IVDMConnectionInfo
  STDMETHOD(get_UserName)(BSTR* pVal) override { return DMGetText(m_userName, pVal); }
  STDMETHOD(put_UserName)(BSTR newVal) override { return m_userName.AssignBSTR(newVal); }
  STDMETHOD(get_Password)(BSTR* pVal) override { return DMGetText(m_password, pVal); }
  STDMETHOD(put_Password)(BSTR newVal) override { return m_password.AssignBSTR(newVal); }
  // Made empty on first read; a failure to make it is wrapped as "... - PropertyBag".
  STDMETHOD(get_Attributes)(IVDMPropertyBag** ppVal) override;
  STDMETHOD(put_Attributes)(IVDMPropertyBag* newVal) override;
  STDMETHOD(get_Kind)(TvConnectionInfoKindEnum* pVal) override;
  STDMETHOD(put_Kind)(TvConnectionInfoKindEnum newVal) override;

  // Whether info names the same connection as this one, judged strictly (completeMatching) or
  // leniently. False for a NULL info, and while either side has no bag: this info's own bag is
  // taken as held, the argument's is read through its getter (which makes it). With different
  // kinds only partial matching compares anything (SQL against TVQE, or Unknown against any),
  // by the server identity; with equal kinds the attribute rules of the kind apply (Unknown,
  // Veltrum and unknown kinds never match). A failing attribute read is returned with error
  // information; E_POINTER for a NULL result pointer.
  STDMETHOD(IsMatch)(IVDMConnectionInfo* info, VARIANT_BOOL completeMatching, VARIANT_BOOL* pVal) override;

  DM_RESERVED_METHODS(10)

 protected:
  CComBSTR m_userName;
  CComBSTR m_password;                   // in clear; persisted only scrambled
  CComPtr<IVDMPropertyBag> m_attributes;  // made on first read
  TvConnectionInfoKindEnum m_kind = tvConnectionInfoKindUnknown;
};
