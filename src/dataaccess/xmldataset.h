// XMLDataSet: the data of a report source as two XML data objects supplied from outside the
// library, the data and its schema. The library never looks inside them: it reaches them only
// through IXmlDataObject (Clone, Equals) and persists them through their own ISPersistXml and
// ITVXmlSerialize.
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

class ATL_NO_VTABLE CXMLDataSet
    : public CDMObjectRoot<CXMLDataSet>,
      public CComCoClass<CXMLDataSet, &CLSID_XMLDataSet>,
      public Cloneable<CXMLDataSet,
                       IDispatchImpl<IVDMXMLDataSet, &IID_IVDMXMLDataSet, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMXMLDataSet>,
      public ITVSAXEventHandlerImpl<CXMLDataSet>,
      public ITVXmlSerializeImpl<CXMLDataSet>,
      public ISXmlSerializableImpl<CXMLDataSet>,
      public IVDMObjectImpl<CXMLDataSet, IVDMXMLDataSet> {
 public:
  DM_DECLARE_CLASS_NAME(XMLDataSet)
  DM_DECLARE_REGISTRY(XMLDataSet, 301)
  DECLARE_AGGREGATABLE(CXMLDataSet)

  BEGIN_COM_MAP(CXMLDataSet)
    COM_INTERFACE_ENTRY(IVDMXMLDataSet)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // XMLData, then XMLSchema. Compare: by the objects' Equals (two NULLs are equal, one NULL is
  // not). Copy: the same objects for a shallow copy, their own Clone for a deep one.
  HRESULT CopyOrCompare(IVDMXMLDataSet* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: version "2", then the object elements "XMLData" and "XMLSchema"; an object
  // that cannot persist itself there (no ISPersistXml) is written as no object. Loading keeps
  // only an object that answers IXmlDataObject.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  // Streaming road: an object without ITVXmlSerialize is written as no object; a delivered
  // object without IXmlDataObject is refused.
  DM_BEGIN_ELEMENT_MAP(CXMLDataSet)
    DM_ELEMENT_OBJECT(u"XMLData", m_xmlData)
    DM_ELEMENT_OBJECT(u"XMLSchema", m_xmlSchema)
  DM_END_ELEMENT_MAP()

  // IVDMXMLDataSet: nothing is made on read.
  STDMETHOD(get_XMLData)(IXmlDataObject** ppVal) override;
  STDMETHOD(put_XMLData)(IXmlDataObject* newVal) override;
  STDMETHOD(get_XMLSchema)(IXmlDataObject** ppVal) override;
  STDMETHOD(put_XMLSchema)(IXmlDataObject* newVal) override;
  DM_RESERVED_METHODS_NOTIMPL(10)

 protected:
  CComPtr<IXmlDataObject> m_xmlData;
  CComPtr<IXmlDataObject> m_xmlSchema;
};
