// CompositeCursor: several cursors read as one sequence of records, the records of child 0,
// then those of child 1, and so on; record numbers run across the children. One child is
// active at a time, and one record object (CCompositeCursorRecord) always forwards to the
// active child's current record. A NULL child reads as an empty cursor; a child whose total is
// not known yet is driven forward when its size is needed. The composite adds and deletes no
// records, and it neither clones nor persists.
//
// The children are a collection of IVDMCursor (NULL allowed, FindIndexOf by identity). Changing
// the collection leaves the active child as it is: the composite goes on moving the cursor it
// activated until a move activates another index.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "dataaccess/compositecursorrecord.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "foundation/idmcomptrcollectionimpl.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CCompositeCursor
    : public CDMObjectRoot<CCompositeCursor>,
      public CComCoClass<CCompositeCursor, &CLSID_CompositeCursor>,
      public IDispatchImpl<IVDMCompositeCursor, &IID_IVDMCompositeCursor, &LIBID_TalveroReportsQuodexLib, 12, 0>,
      public IDMComPtrCollectionImpl<IVDMCursor>,
      public ISupportErrorInfoImpl<&IID_IVDMCursor> {
 public:
  DM_DECLARE_CLASS_NAME(CompositeCursor)
  DM_DECLARE_REGISTRY(CompositeCursor, 300)
  DECLARE_AGGREGATABLE(CCompositeCursor)

  BEGIN_COM_MAP(CCompositeCursor)
    COM_INTERFACE_ENTRY(IVDMCompositeCursor)
    COM_INTERFACE_ENTRY(IVDMCursor)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // The forwarding record is made with the composite; failing to make it fails the creation.
  HRESULT FinalConstruct() noexcept;
  void FinalRelease() noexcept;

  // IVDMCursor
  STDMETHOD(get_CurrentRecord)(IVDMRecord** ppVal) override;
  STDMETHOD(MoveFirst)() override;
  STDMETHOD(MoveLast)() override;
  STDMETHOD(MoveNext)(VARIANT_BOOL* pvbOk) override;
  STDMETHOD(MovePrevious)(VARIANT_BOOL* pvbOk) override;
  STDMETHOD(MoveTo)(LONG Index, LONG reserved) override;
  STDMETHOD(AddNew)() override { return E_NOTIMPL; }
  STDMETHOD(Delete)() override { return E_NOTIMPL; }
  STDMETHOD(get_RecordCount)(LONG* pVal) override;
  STDMETHOD(get_IsTotalRecordKnown)(VARIANT_BOOL* pVal) override;
  STDMETHOD(get_CurrentRecordNumber)(LONG* pVal) override;
  STDMETHOD(get_IsEOF)(VARIANT_BOOL* pVal) override;
  DM_RESERVED_METHODS(10)

  // IVDMCompositeCursor: the children
  STDMETHOD(get__NewEnum)(IUnknown** pVal) override { return CollNewEnum(pVal); }
  STDMETHOD(get_Item)(LONG Index, IVDMCursor** pVal) override { return CollGetItem(Index, pVal); }
  STDMETHOD(put_Item)(LONG Index, IVDMCursor* newVal) override { return CollPutItem(Index, newVal); }
  STDMETHOD(get_Count)(LONG* pVal) override { return CollGetCount(pVal); }
  STDMETHOD(Add)(IVDMCursor* newCursor) override { return CollAdd(newCursor); }
  STDMETHOD(Remove)(LONG Index) override { return CollRemove(Index); }
  STDMETHOD(Insert)(LONG Index, IVDMCursor* newCursor) override { return CollInsert(Index, newCursor); }
  STDMETHOD(RemoveAll)() override { return CollRemoveAll(); }
  STDMETHOD(EnsureCapacity)(LONG MaxCapacity) override { return CollEnsureCapacity(MaxCapacity); }
  STDMETHOD(FindIndexOf)(IVDMCursor* cursor, LONG* pVal) override { return CollFindIndexOfIdentity(cursor, pVal); }
  STDMETHOD(get_ActiveCursorIndex)(LONG* pVal) override;

 private:
  // Makes child i the active one (an empty cursor for a NULL child) and points the forwarding
  // record at its current record; nothing changes when i is active already. Outside the
  // children no child is active afterwards and false is returned. Raises failures.
  bool ActivateCursor(LONG i);
  void Deactivate() noexcept;
  // Steps from the active child to the next (+1) or previous (-1) children until one has a
  // record after its MoveFirst (or MoveLast); false when the children run out.
  bool CrossTo(LONG step);
  bool ActiveAtEnd();
  IVDMCursor* ChildAt(LONG i) const noexcept { return m_coll[static_cast<size_t>(i)]; }

  LONG m_activeIndex = -1;
  CComPtr<IVDMCursor> m_active;
  CComObject<CCompositeCursorRecord>* m_record = nullptr;  // holds a reference
};
