// The summary-fields view of a data definition: a field list that shows the fields of another
// list (the viewed list) that answer a selection interface (IVDMSummaryField), in the viewed
// list's order. It holds no fields of its own: every operation walks the viewed list at the
// moment of the call. A view index counts only the selected fields; a source index is a place
// in the viewed list.
//
// Made by the data definition only (no coclass, not persistable). Its Clone and CopyTo make
// and fill plain Fields lists; its Equals is true only for a list that holds exactly its
// fields, in order.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CVDMFieldsInResultFields
    : public CDMObjectRoot<CVDMFieldsInResultFields>,
      public IDispatchImpl<IVDMFields, &IID_IVDMFields, &LIBID_TalveroReportsQuodexLib, 12, 0>,
      public IVDMObjectImpl<CVDMFieldsInResultFields, IVDMFields> {
 public:
  BEGIN_COM_MAP(CVDMFieldsInResultFields)
    COM_INTERFACE_ENTRY(IVDMFields)
    COM_INTERFACE_ENTRY(IDispatch)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // A new view of the list (which must not be NULL) selecting the fields that answer selection.
  static HRESULT Create(IVDMFields* list, REFIID selection, IVDMFields** ppView) noexcept;

  // IVDMFields. An index that names no selected field gives E_INVALIDARG; Insert at Count is
  // refused too (the new field lands just before the selected field at the index). Add and
  // EnsureCapacity go to the viewed list unchanged; RemoveAll removes the selected fields only.
  STDMETHOD(Clone)(VARIANT_BOOL DeepClone, IVDMFields** ppVal) override;
  STDMETHOD(CopyTo)(IVDMFields* target, VARIANT_BOOL DeepCopy) override;
  STDMETHOD(Equals)(IVDMFields* other, VARIANT_BOOL* pvbEquals) override;
  STDMETHOD(get_ClassName)(BSTR* pbsClassName) override;
  STDMETHOD(get__NewEnum)(IUnknown** ppUnk) override;
  STDMETHOD(get_Item)(LONG Index, IVDMField** ppVal) override;
  STDMETHOD(put_Item)(LONG Index, IVDMField* newVal) override;
  STDMETHOD(get_Count)(LONG* pVal) override;
  STDMETHOD(Add)(IVDMField* newField) override;
  STDMETHOD(Remove)(LONG Index) override;
  STDMETHOD(Insert)(LONG Index, IVDMField* newField) override;
  STDMETHOD(RemoveAll)() override;
  STDMETHOD(EnsureCapacity)(LONG MaxCapacity) override;
  // The view index of the first selected field equal to the field (ObjectsEqual); -1 and
  // S_FALSE for none.
  STDMETHOD(FindIndexOf)(IVDMField* newField, LONG* pVal) override;
  // The view index of the first selected field whose display name of the type and locale
  // equals the name without case; -1 and S_FALSE for none. A failing DisplayName ends the
  // search with its code.
  STDMETHOD(Find)(BSTR FieldName, TvFieldDisplayNameTypeEnum DisplayNameType, KpLocale Locale, LONG* pVal) override;
  // The field Find finds; NULL and S_OK when none matches.
  STDMETHOD(FindField)(BSTR FieldName, TvFieldDisplayNameTypeEnum DisplayNameType, KpLocale Locale,
                       IVDMField** ppVal) override;

 private:
  // The source index of the selected field at the view index, walking the list; -1 for none.
  LONG ViewIndexToSourceIndex(LONG viewIndex);
  // The source index at the view index, or E_INVALIDARG raised with a description.
  LONG SourceIndexOrRaise(LONG viewIndex);

  CComPtr<IVDMFields> m_list;
  IID m_selection = IID_NULL;
};
