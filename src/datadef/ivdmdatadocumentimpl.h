// IVDMDataDocumentImpl: the data document's level over the document header: a database and a
// data definition, each made empty on first read. Its element map chains the header's map and
// adds "Database" and "DataDefinition".
#pragma once

#include "atl/atlbase.h"
#include "com/com.h"
#include "datadef/ivdmdocumentimpl.h"
#include "foundation/dmproperty.h"
#include "foundation/elementmap.h"
#include "foundation/sax_util.h"
#include "quodex_i.h"

struct IVDMDataDocumentImplProperties {
  CComPtr<IVDMDatabase> m_database;              // made on first read
  CComPtr<IVDMDataDefinition> m_dataDefinition;  // made on first read
};

template <class T, class I>
class ATL_NO_VTABLE IVDMDataDocumentImpl : public IVDMDocumentImpl<T, I>, public IVDMDataDocumentImplProperties {
 public:
  using DataDocumentBase = IVDMDataDocumentImpl;
  using typename IVDMDocumentImpl<T, I>::DocumentBase;

  DM_BEGIN_ELEMENT_MAP(IVDMDataDocumentImpl)
    DM_ELEMENT_CHAIN(DocumentBase)
    DM_ELEMENT_OBJECT(u"Database", m_database)
    DM_ELEMENT_OBJECT(u"DataDefinition", m_dataDefinition)
  DM_END_ELEMENT_MAP()

  // IVDMDataDocument. A failure to make a child is wrapped as "... - Database" or
  // "... - DataDefinition" and nothing is stored; a put stores the pointer, NULL included.
  STDMETHOD(get_Database)(IVDMDatabase** ppVal) override {
    return DM_GET_CHILD_MADE_ON_FIRST_READ(m_database, CLSID_Database, u"Database", ppVal);
  }
  STDMETHOD(put_Database)(IVDMDatabase* newVal) override {
    m_database = newVal;
    return S_OK;
  }
  STDMETHOD(get_DataDefinition)(IVDMDataDefinition** ppVal) override {
    return DM_GET_CHILD_MADE_ON_FIRST_READ(m_dataDefinition, CLSID_DataDefinition, u"DataDefinition", ppVal);
  }
  STDMETHOD(put_DataDefinition)(IVDMDataDefinition* newVal) override {
    m_dataDefinition = newVal;
    return S_OK;
  }

  DM_RESERVED_METHOD(25, S_OK)
  DM_RESERVED_METHOD(24, S_OK)
  DM_RESERVED_METHOD(23, S_OK)
  DM_RESERVED_METHOD(22, S_OK)
  DM_RESERVED_METHOD(21, S_OK)
};
