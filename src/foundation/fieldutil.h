// Field value types (TvFieldValueTypeEnum) and the VARIANT types their values travel as; the
// re-linking of field references behind a data document's deep copy.
//
// The deep copy of a data document clones the database, so the copy's table fields are new
// objects, and then rebuilds the data definition so that every field and group reference in it
// points at the copy's own objects. An object of this class is the resolver context of one such
// copy: the copied database's tables and the copied data definition's lists, and a record of
// each copy made, keyed by the identity of its source.
//
// The copy runs in two phases, so that a reference may point forwards (a running total used by
// the result fields, a sort or an earlier running total):
//   1. every list is rebuilt in its order (formula fields, parameters, groups, result fields,
//      sorts, running totals, the three filters): each item is cloned and the clone recorded
//      against its source; result fields that are references (database, formula, parameter and
//      running-total fields) are left as empty slots;
//   2. the slots are filled, then every reference inside the clones is re-pointed: a recorded
//      source gives its copy; any other is looked up in the copy (a database field in the
//      copied table of its alias, other fields by formula form ignoring case, groups by value),
//      an orphan summary is rebuilt, and fields of other kinds are cloned.
// A reference without a counterpart fails the copy with TYPE_E_ELEMENTNOTFOUND.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "atl/atlbase.h"
#include "com/com.h"
#include "quodex_i.h"

class FieldUtil {
 public:
  // The VARIANT type of a value of the given field value type; VT_ERROR for a value type that
  // has no VARIANT form (OLE objects, charts, "same as input", pointers, unknown).
  static VARTYPE FieldValueTypeToVarType(TvFieldValueTypeEnum valueType);
  // The field value type of a VARIANT type; unknown (255) for a type that no field holds.
  // Every date VARIANT maps to date-time, every decimal to decimal, every double to number.
  static TvFieldValueTypeEnum VarTypeToFieldValueType(VARTYPE vt);
  // Integers of every width, number, currency and the decimal kinds.
  static bool IsNumericValueType(TvFieldValueTypeEnum valueType);
  // Date, time and date-time.
  static bool IsDateTimeValueType(TvFieldValueTypeEnum valueType);
  // The default byte length of a value of the type; 0 for types without a fixed length.
  static LONG GetValueTypeSize(TvFieldValueTypeEnum valueType);
  static bool IsEmptyOrNull(VARTYPE vt) { return vt == VT_EMPTY || vt == VT_NULL; }

  // Fills target (a new, empty data definition) from source, re-linked to database (the
  // already cloned database of the copy). E_POINTER when any is NULL. The first failure ends
  // the copy with its code and error information; what was built stays in target.
  static HRESULT DeepCopyDataDocument(IVDMDataDefinition* source, IVDMDataDefinition* target, IVDMDatabase* database);

  // The first field of list whose display name of that type in locale 0 equals text, ignoring
  // case; TYPE_E_ELEMENTNOTFOUND (with error information) when none.
  static HRESULT FindFieldByFormulaForm(BSTR text, IVDMFields* list, TvFieldDisplayNameTypeEnum type,
                                        IVDMField** field);

  // The resolver context of one deep copy.
  FieldUtil(IVDMTables* tables, IVDMFields* resultFields, IVDMFields* formulaFields, IVDMFields* parameterFields,
            IVDMGroups* groups, IVDMFields* runningTotalFields);

  // The copy's counterpart of a group: its recorded copy, else the first copied group equal to
  // it; TYPE_E_ELEMENTNOTFOUND when none.
  HRESULT FindGroup(IVDMGroup* group, IVDMGroup** found);
  // The copy's counterpart of a field reference (NULL gives NULL).
  HRESULT ResolveField(IVDMField* field, IVDMField** resolved);

  // The rebuild functions: each clones its item (deep, a sort too), records the clone and
  // re-points the clone's references (in phase 1 later, in phase 2 at once).
  HRESULT ResolveSummaryField(IVDMField* field, IVDMField** rebuilt);
  HRESULT ResolveParameterField(IVDMField* field, IVDMField** rebuilt);
  HRESULT ResolveRunningTotalField(IVDMField* field, IVDMField** rebuilt);
  HRESULT ResolveSort(IVDMSort* sort, IVDMSort** rebuilt);
  HRESULT ResolveFilterItem(IVDMFilterItem* item, IVDMFilterItem** rebuilt);
  HRESULT ResolveGroup(IVDMGroup* group, IVDMGroup** rebuilt);
  HRESULT ResolveFilter(IVDMFilter* filter, IVDMFilter** rebuilt);

  // Appends to target the rebuilt items of source (NULL items stay NULL); a source below one
  // item leaves target as it is. The first failure ends the walk.
  template <class C, class Item>
  HRESULT CopyCollectionRemapped(C* source, C* target, HRESULT (FieldUtil::*rebuild)(Item*, Item**));

 private:
  using Relink = HRESULT (FieldUtil::*)(IUnknown* source, IUnknown* clone);
  struct PendingRelink {
    CComPtr<IUnknown> source;
    CComPtr<IUnknown> clone;
    Relink relink;
  };
  struct PendingSlot {  // a result field that is a reference, filled in phase 2
    CComPtr<IVDMField> source;
    LONG index;
  };

  // A result field in phase 1: summaries and fields of other kinds than the referenced ones
  // are rebuilt; references leave an empty slot.
  HRESULT RebuildResultField(IVDMField* field, IVDMField** rebuilt);
  // Records clone against source and re-points it now (phase 2) or in phase 2.
  HRESULT Rebuilt(IUnknown* source, IUnknown* clone, Relink relink);
  // Phase 2.
  HRESULT FillSlotsAndRelink();
  HRESULT RelinkSummary(IUnknown* source, IUnknown* clone);
  HRESULT RelinkParameter(IUnknown* source, IUnknown* clone);
  HRESULT RelinkRunningTotal(IUnknown* source, IUnknown* clone);
  HRESULT RelinkSort(IUnknown* source, IUnknown* clone);
  HRESULT RelinkFilterItem(IUnknown* source, IUnknown* clone);
  HRESULT RelinkGroup(IUnknown* source, IUnknown* clone);
  // A running total's condition: a field or a group inside it is re-pointed, any other value
  // kept as it is.
  HRESULT ResolveCondition(const VARIANT& condition, VARIANT* resolved);
  // The index of the first copied table of the alias (ignoring case), -1 when none; raises
  // the failure of the tables' search.
  LONG TableIndex(BSTR alias);
  // The recorded copy of source as interface I, or NULL.
  template <class I>
  CComPtr<I> Recorded(IUnknown* source) const;

  CComPtr<IVDMTables> m_tables;
  CComPtr<IVDMFields> m_resultFields;
  CComPtr<IVDMFields> m_formulaFields;
  CComPtr<IVDMFields> m_parameterFields;
  CComPtr<IVDMGroups> m_groups;
  CComPtr<IVDMFields> m_runningTotalFields;

  bool m_relinking = false;  // phase 2
  LONG m_nextIndex = 0;      // the index in the target list of the item being rebuilt
  std::unordered_map<IUnknown*, CComPtr<IUnknown>> m_copies;  // source identity -> its copy
  std::vector<CComPtr<IUnknown>> m_sources;                   // keeps the record's keys alive
  std::vector<PendingRelink> m_pending;
  std::vector<PendingSlot> m_slots;
  std::unordered_map<std::u16string, LONG> m_tableOfAlias;  // answers of the tables' FindByAlias
};

template <class C, class Item>
HRESULT FieldUtil::CopyCollectionRemapped(C* source, C* target, HRESULT (FieldUtil::*rebuild)(Item*, Item**)) {
  LONG count = 0;
  HRESULT hr = source->get_Count(&count);
  if (FAILED(hr) || count < 1) return hr;
  if (FAILED(hr = target->EnsureCapacity(count))) return hr;
  for (LONG i = 0; i < count; ++i) {
    CComPtr<Item> item;
    if (FAILED(hr = source->get_Item(i, &item))) return hr;
    CComPtr<Item> rebuilt;
    if (item) {
      if (FAILED(hr = target->get_Count(&m_nextIndex))) return hr;
      if (FAILED(hr = (this->*rebuild)(item, &rebuilt))) return hr;
    }
    if (FAILED(hr = target->Add(rebuilt))) return hr;
  }
  return S_OK;
}
