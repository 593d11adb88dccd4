// ConnectionDirectory: the root of the directory of data sources a server offers: its name,
// the reference identifier of a directory opened remotely, and the top level of the tree of
// directory items (Roots). It only stores what the caller puts in.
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
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/sax_util.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMConnectionDirectory
    : public CDMObjectRoot<CDMConnectionDirectory>,
      public CComCoClass<CDMConnectionDirectory, &CLSID_ConnectionDirectory>,
      public Cloneable<CDMConnectionDirectory,
                       IDispatchImpl<IVDMConnectionDirectory, &IID_IVDMConnectionDirectory,
                                     &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMConnectionDirectory>,
      public ITVSAXEventHandlerImpl<CDMConnectionDirectory>,
      public ITVXmlSerializeImpl<CDMConnectionDirectory>,
      public ISXmlSerializableImpl<CDMConnectionDirectory>,
      public IVDMObjectImpl<CDMConnectionDirectory, IVDMConnectionDirectory> {
 public:
  DM_DECLARE_CLASS_NAME(ConnectionDirectory)
  DM_DECLARE_REGISTRY(ConnectionDirectory, 300)
  DECLARE_AGGREGATABLE(CDMConnectionDirectory)

  BEGIN_COM_MAP(CDMConnectionDirectory)
    COM_INTERFACE_ENTRY(IVDMConnectionDirectory)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Compare: both sides' Roots through the getters (which make them), by content, then Name
  // and RemoteID with case. Copy: Roots (shared by a shallow copy, cloned with the whole tree
  // by a deep one, NULL when never made), Name, RemoteID.
  HRESULT CopyOrCompare(IVDMConnectionDirectory* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: version "2", "Name", "RemoteID", then Roots as the object element
  // "RootItems" (a list never made is written as no object). Loading drops the held list and
  // keeps the one read only when it is a DirectoryItems list.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMConnectionDirectory)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"RemoteID", m_remoteId, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_OBJECT(u"RootItems", m_roots)
  DM_END_ELEMENT_MAP()

  // IVDMConnectionDirectory
  STDMETHOD(get_RemoteID)(BSTR* pVal) override { return DMGetText(m_remoteId, pVal); }
  STDMETHOD(put_RemoteID)(BSTR newVal) override { return m_remoteId.AssignBSTR(newVal); }
  STDMETHOD(get_Name)(BSTR* pVal) override { return DMGetText(m_name, pVal); }
  STDMETHOD(put_Name)(BSTR newVal) override { return m_name.AssignBSTR(newVal); }
  // Made empty on first read (a failure to make it is wrapped as "... - DirectoryItems"); a
  // put replaces the held list, and NULL makes the next read make a fresh one.
  STDMETHOD(get_Roots)(IVDMDirectoryItems** ppVal) override;
  STDMETHOD(put_Roots)(IVDMDirectoryItems* newVal) override;

 protected:
  CComPtr<IVDMDirectoryItems> m_roots;  // made on first read
  CComBSTR m_name;
  CComBSTR m_remoteId;
};
