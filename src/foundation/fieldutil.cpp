/*
 * Maps field value types to and from VARTYPEs, and deep-copies a data definition so that the
 * copy's fields, groups, sorts and filters refer to one another and to the target database. One
 * FieldUtil carries the state of a copy through two phases. Phase 1 clones the lists, records
 * clones under the COM identity of their sources and queues the relink functions; phase 2 fills
 * the result fields left open and then runs that queue. A relink function reads a reference from
 * the source object, translates it through ResolveField or FindGroup and writes the outcome to the
 * clone. Translation has to wait for phase 2 because a reference may lead to an object whose list
 * is copied later.
 */
#include "foundation/fieldutil.h"

#include <string>
#include <utility>

#include "foundation/dm_error_x.h"
#include "foundation/dmboundary.h"
#include "foundation/objectnesting.h"

// Several value types share one VARTYPE, so a trip through VarTypeToFieldValueType can lose
// detail: a currency field becomes VT_R8 and comes back as a number field, a date field comes back
// as date-time, and a 64-bit integer comes back as decimal. A value type without a counterpart
// gives VT_ERROR.
VARTYPE FieldUtil::FieldValueTypeToVarType(TvFieldValueTypeEnum valueType) {
  switch (valueType) {
    case tvFieldValueTypeInt8sField: return VT_I1;
    case tvFieldValueTypeInt8uField: return VT_UI1;
    case tvFieldValueTypeInt16sField: return VT_I2;
    case tvFieldValueTypeInt16uField: return VT_UI2;
    case tvFieldValueTypeInt32sField: return VT_I4;
    case tvFieldValueTypeInt32uField: return VT_UI4;
    case tvFieldValueTypeNumberField:
    case tvFieldValueTypeCurrencyField: return VT_R8;
    case tvFieldValueTypeBooleanField: return VT_BOOL;
    case tvFieldValueTypeDateField:
    case tvFieldValueTypeTimeField:
    case tvFieldValueTypeDateTimeField: return VT_DATE;
    case tvFieldValueTypeStringField:
    case tvFieldValueTypeTransientMemoField:
    case tvFieldValueTypePersistentMemoField: return VT_BSTR;
    case tvFieldValueTypeBlobField:
    case tvFieldValueTypeBitmapField:
    case tvFieldValueTypeIconField:
    case tvFieldValueTypePictureField: return VT_ARRAY | VT_UI1;
    case tvFieldValueTypeDecimalField:
    case tvFieldValueTypeInt64sField:
    case tvFieldValueTypeInt64uField: return VT_DECIMAL;
    default: return VT_ERROR;
  }
}

// Picks one representative where several value types share a VARTYPE: VT_BSTR always gives a
// string field, never a memo, and a byte array gives a blob, never a picture. VARTYPEs not listed,
// VT_I8 among them, give the unknown type.
TvFieldValueTypeEnum FieldUtil::VarTypeToFieldValueType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: return tvFieldValueTypeInt8sField;
    case VT_UI1: return tvFieldValueTypeInt8uField;
    case VT_I2: return tvFieldValueTypeInt16sField;
    case VT_UI2: return tvFieldValueTypeInt16uField;
    case VT_I4: return tvFieldValueTypeInt32sField;
    case VT_UI4: return tvFieldValueTypeInt32uField;
    case VT_R4:
    case VT_R8: return tvFieldValueTypeNumberField;
    case VT_CY: return tvFieldValueTypeCurrencyField;
    case VT_BOOL: return tvFieldValueTypeBooleanField;
    case VT_DATE: return tvFieldValueTypeDateTimeField;
    case VT_BSTR: return tvFieldValueTypeStringField;
    case VT_DECIMAL: return tvFieldValueTypeDecimalField;
    case VT_ARRAY | VT_UI1: return tvFieldValueTypeBlobField;
    default: return tvFieldValueTypeUnknownField;
  }
}

// Tests two ranges of enumerators, so the result depends on their numeric order. A new enumerator
// placed inside either range counts as numeric without any change here.
bool FieldUtil::IsNumericValueType(TvFieldValueTypeEnum valueType) {
  return (valueType >= tvFieldValueTypeInt8sField && valueType <= tvFieldValueTypeCurrencyField) ||
         (valueType >= tvFieldValueTypeDecimalField && valueType <= tvFieldValueTypeInt64uField);
}

bool FieldUtil::IsDateTimeValueType(TvFieldValueTypeEnum valueType) {
  return valueType == tvFieldValueTypeDateField || valueType == tvFieldValueTypeTimeField ||
         valueType == tvFieldValueTypeDateTimeField;
}

// Sizes are in bytes and follow the value type, not the VARTYPE chosen above: a date or a time
// alone takes 4, although both map to the 8-byte VT_DATE, and a decimal takes 8. Strings get a
// fixed 512. Memo, blob and picture types fall to the default and give 0, as unknown types do.
LONG FieldUtil::GetValueTypeSize(TvFieldValueTypeEnum valueType) {
  switch (valueType) {
    case tvFieldValueTypeInt8sField:
    case tvFieldValueTypeInt8uField: return 1;
    case tvFieldValueTypeInt16sField:
    case tvFieldValueTypeInt16uField:
    case tvFieldValueTypeBooleanField: return 2;
    case tvFieldValueTypeInt32sField:
    case tvFieldValueTypeInt32uField:
    case tvFieldValueTypeDateField:
    case tvFieldValueTypeTimeField: return 4;
    case tvFieldValueTypeNumberField:
    case tvFieldValueTypeCurrencyField:
    case tvFieldValueTypeDateTimeField:
    case tvFieldValueTypeDecimalField:
    case tvFieldValueTypeInt64sField:
    case tvFieldValueTypeInt64uField: return 8;
    case tvFieldValueTypeStringField: return 512;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Re-linking of field references

namespace {

// The identity of an object: its IUnknown.
CComPtr<IUnknown> Identity(IUnknown* object) {
  // COM guarantees that asking one object for IUnknown gives the same pointer each time, whichever
  // interface it is asked through. That makes the result usable as a map key. A null object gives
  // a null identity.
  CComPtr<IUnknown> unknown;
  if (object != nullptr) object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  return unknown;
}

// Builds the context text for an error. The length comes from SysStringLen, so characters after an
// embedded null are kept, and a null BSTR leaves just the prefix.
std::u16string Named(const char16_t* what, BSTR text) {
  std::u16string context(what);
  if (text != nullptr) context.append(text, SysStringLen(text));
  return context;
}

// Runs body at one more level of the thread's object nesting, inside the error boundary.
template <class Body>
HRESULT Nested(Body&& body) noexcept {
  // The level object lives until body has returned, so recursive calls made from body count on top
  // of it. Past the limit body is not run at all and the caller gets the TooDeep result.
  DMNestingLevel level;
  if (!level.Entered()) return DMNestingLevel::TooDeep();
  return DMComBoundary(std::forward<Body>(body));
}

}  // namespace

// The lists passed in are those of the copy being built, not of the source, since lookups made
// through this object must end at the copy's own fields and groups.
FieldUtil::FieldUtil(IVDMTables* tables, IVDMFields* resultFields, IVDMFields* formulaFields,
                     IVDMFields* parameterFields, IVDMGroups* groups, IVDMFields* runningTotalFields)
    : m_tables(tables),
      m_resultFields(resultFields),
      m_formulaFields(formulaFields),
      m_parameterFields(parameterFields),
      m_groups(groups),
      m_runningTotalFields(runningTotalFields) {}

// A missing field is reported as TYPE_E_ELEMENTNOTFOUND, distinct from other failures.
// ResolveField depends on that exact code to recognise a summary that is not in the result list.
HRESULT FieldUtil::FindFieldByFormulaForm(BSTR text, IVDMFields* list, TvFieldDisplayNameTypeEnum type,
                                          IVDMField** field) {
  if (field == nullptr || list == nullptr) return E_POINTER;
  *field = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    LONG index = -1;
    DM_CHECK_HRESULT(list->Find(text, type, static_cast<KpLocale>(0), &index));
    if (index < 0) DM_CHECK_HR(TYPE_E_ELEMENTNOTFOUND, Named(u"Field ", text).c_str());
    return list->get_Item(index, field);
  });
}

// Looks up the copy made of source and asks it for interface I. The result is null both when
// nothing was recorded and when the copy does not answer I, so callers go on to their other lookup
// in either case.
template <class I>
CComPtr<I> FieldUtil::Recorded(IUnknown* source) const {
  CComPtr<I> copy;
  const auto found = m_copies.find(Identity(source));
  if (found != m_copies.end()) found->second->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&copy));
  return copy;
}

// Records clone as the copy of source and sees to its references. A null relink means that the
// clone has none to translate.
HRESULT FieldUtil::Rebuilt(IUnknown* source, IUnknown* clone, Relink relink) {
  CComPtr<IUnknown> key = Identity(source);
  // The record is made before any relinking. In phase 2 a relink function may meet the same source
  // again further down a chain of references; it then finds this clone instead of building another
  // one without end.
  m_copies[key] = clone;
  m_sources.push_back(key);
  if (relink == nullptr) return S_OK;
  // In phase 2 an object rebuilt on demand is relinked at once, as FillSlotsAndRelink is already
  // walking the queue. In phase 1 the work is queued, because its targets may not be copied yet.
  if (m_relinking) return (this->*relink)(source, clone);
  m_pending.push_back({CComPtr<IUnknown>(source), CComPtr<IUnknown>(clone), relink});
  return S_OK;
}

LONG FieldUtil::TableIndex(BSTR alias) {
  // The tables do not change during a copy: each alias text is searched once.
  std::u16string key;
  // A null alias and an empty one share the empty key, and so one cached answer.
  if (alias != nullptr) key.assign(alias, SysStringLen(alias));
  const auto known = m_tableOfAlias.find(key);
  if (known != m_tableOfAlias.end()) return known->second;
  LONG index = -1;
  DM_CHECK_HRESULT(m_tables->FindByAlias(alias, &index));
  // An index below zero is cached too, so an unknown alias is not searched again; the caller turns
  // it into an error. A failed search throws before this point and leaves nothing cached.
  m_tableOfAlias.emplace(std::move(key), index);
  return index;
}

// Expects a group that is not null; the relink functions test for an absent group first. A group
// without a recorded copy is searched for in the copy's group list, and it is an error if that
// fails too.
HRESULT FieldUtil::FindGroup(IVDMGroup* group, IVDMGroup** found) {
  if (found == nullptr) return E_POINTER;
  *found = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    if (CComPtr<IVDMGroup> copy = Recorded<IVDMGroup>(group)) {
      *found = copy.Detach();
      return S_OK;
    }
    LONG index = -1;
    DM_CHECK_HRESULT(m_groups->FindIndexOf(group, &index));
    if (index < 0) DM_CHECK_HR(TYPE_E_ELEMENTNOTFOUND, u"Group");
    return m_groups->get_Item(index, found);
  });
}

// Translates a reference to a source field into the matching field of the copy. A recorded clone
// wins; otherwise the field's kind decides where to search. A null reference is valid and stays
// null, which lets optional references pass through without a test by the caller.
HRESULT FieldUtil::ResolveField(IVDMField* field, IVDMField** resolved) {
  if (resolved == nullptr) return E_POINTER;
  *resolved = nullptr;
  if (field == nullptr) return S_OK;
  // Counted against the nesting guard: an orphan summary is rebuilt, and its own references
  // resolved, one level further down.
  return Nested([&]() -> HRESULT {
    if (CComPtr<IVDMField> copy = Recorded<IVDMField>(field)) {
      *resolved = copy.Detach();
      return S_OK;
    }
    TvFieldKindEnum kind = tvFieldKindUnknownField;
    DM_CHECK_HRESULT(field->get_Kind(&kind));
    CComBSTR form;
    switch (kind) {
      case tvFieldKindDBField: {
        CComQIPtr<IVDMDBField> dbField(field);
        if (!dbField) DM_CHECK_HR(E_NOINTERFACE, u"IVDMDBField");
        CComBSTR alias;
        DM_CHECK_HRESULT(dbField->get_TableAlias(&alias));
        // Database fields are not cloned. The alias selects a table of the target database, and
        // the field is then matched by formula form among that table's columns, so the copy ends
        // up bound to the new tables.
        LONG index = TableIndex(alias);
        if (index < 0) DM_CHECK_HR(TYPE_E_ELEMENTNOTFOUND, Named(u"Table alias ", alias).c_str());
        CComPtr<IVDMTable> table;
        DM_CHECK_HRESULT(m_tables->get_Item(index, &table));
        CComPtr<IVDMFields> columns;
        DM_CHECK_HRESULT(table->get_DataFields(&columns));
        DM_CHECK_HRESULT(field->get_FormulaForm(&form));
        return FindFieldByFormulaForm(form, columns, tvFieldDisplayNameFormula, resolved);
      }
      case tvFieldKindFormulaField:
      case tvFieldKindParameterField:
      case tvFieldKindRunningTotalField: {
        // These kinds must already exist in the copy's own list. Unlike a summary, one that is not
        // found is an error and is not rebuilt.
        IVDMFields* list = kind == tvFieldKindFormulaField     ? m_formulaFields.p
                           : kind == tvFieldKindParameterField ? m_parameterFields.p
                                                               : m_runningTotalFields.p;
        DM_CHECK_HRESULT(field->get_FormulaForm(&form));
        return FindFieldByFormulaForm(form, list, tvFieldDisplayNameFormula, resolved);
      }
      case tvFieldKindSummaryField: {
        DM_CHECK_HRESULT(field->get_FormulaForm(&form));
        const HRESULT hr = FindFieldByFormulaForm(form, m_resultFields, tvFieldDisplayNameFormula, resolved);
        // Success and real failures both leave here. What remains is an orphan: a summary that
        // something refers to but that the result list does not hold.
        if (hr != TYPE_E_ELEMENTNOTFOUND) return hr;
        // Clears the thread's COM error object that the failed lookup may have left. The miss is
        // expected, and its text must not show up beside a later, unrelated result.
        SetErrorInfo(0, nullptr);
        return ResolveSummaryField(field, resolved);
      }
      default: {
        CComPtr<IVDMField> clone;
        DM_CHECK_HRESULT(field->Clone(VARIANT_TRUE, &clone));
        // Recording the clone makes a second reference to the same source field resolve to this
        // clone, so that sharing in the source is kept in the copy.
        DM_CHECK_HRESULT(Rebuilt(field, clone, nullptr));
        *resolved = clone.Detach();
        return S_OK;
      }
    }
  });
}

// Clones a summary field and records it for RelinkSummary. Other kinds are handed to ResolveField,
// which is how the remaining kinds of result field sent here by RebuildResultField get their
// clone.
HRESULT FieldUtil::ResolveSummaryField(IVDMField* field, IVDMField** rebuilt) {
  if (rebuilt == nullptr || field == nullptr) return E_POINTER;
  *rebuilt = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    TvFieldKindEnum kind = tvFieldKindUnknownField;
    DM_CHECK_HRESULT(field->get_Kind(&kind));
    if (kind != tvFieldKindSummaryField) return ResolveField(field, rebuilt);
    CComQIPtr<IVDMSummaryField> summary(field);
    if (!summary) return E_NOINTERFACE;
    CComPtr<IVDMField> clone;
    DM_CHECK_HRESULT(field->Clone(VARIANT_TRUE, &clone));
    // RelinkSummary uses the interface pointers of source and clone without testing them, so both
    // are checked before the pair is recorded.
    if (!CComQIPtr<IVDMSummaryField>(clone)) return E_NOINTERFACE;
    DM_CHECK_HRESULT(Rebuilt(field, clone, &FieldUtil::RelinkSummary));
    *rebuilt = clone.Detach();
    return S_OK;
  });
}

// Rebuilds one entry of the result list, or postpones it. For the four kinds that live in a table
// or in another list it returns S_OK with a null field and notes a slot, because the entry must be
// that other object itself and not a further clone.
HRESULT FieldUtil::RebuildResultField(IVDMField* field, IVDMField** rebuilt) {
  if (rebuilt == nullptr) return E_POINTER;
  *rebuilt = nullptr;
  const LONG index = m_nextIndex;
  TvFieldKindEnum kind = tvFieldKindUnknownField;
  const HRESULT hr = field->get_Kind(&kind);
  if (FAILED(hr)) return hr;
  switch (kind) {
    case tvFieldKindDBField:
    case tvFieldKindFormulaField:
    case tvFieldKindParameterField:
    case tvFieldKindRunningTotalField:
      // Running total fields, for one, are copied after the result list, so they cannot be
      // resolved yet. With entries 0 to 2 being a database field, a summary and a running total,
      // slots are noted for 0 and 2, while 1 gets its clone straight away.
      m_slots.push_back({CComPtr<IVDMField>(field), index});
      return S_OK;
    default:
      return ResolveSummaryField(field, rebuilt);
  }
}

// The rebuild functions of fields that must answer their kind's interface, source and clone.
#define DM_REBUILD_FIELD(Function, Interface, Relinker)                                 \
  HRESULT FieldUtil::Function(IVDMField* field, IVDMField** rebuilt) {                  \
    if (rebuilt == nullptr || field == nullptr) return E_POINTER;                       \
    *rebuilt = nullptr;                                                                 \
    return DMComBoundary([&]() -> HRESULT {                                             \
      if (!CComQIPtr<Interface>(field)) return E_NOINTERFACE;                           \
      CComPtr<IVDMField> clone;                                                         \
      DM_CHECK_HRESULT(field->Clone(VARIANT_TRUE, &clone));                             \
      if (!CComQIPtr<Interface>(clone)) return E_NOINTERFACE;                           \
      DM_CHECK_HRESULT(Rebuilt(field, clone, &FieldUtil::Relinker));                    \
      *rebuilt = clone.Detach();                                                        \
      return S_OK;                                                                      \
    });                                                                                 \
  }
// Both functions check that source and clone answer the interface before recording them, since the
// relink functions call through these pointers without a test.
DM_REBUILD_FIELD(ResolveParameterField, IVDMParameterField, RelinkParameter)
DM_REBUILD_FIELD(ResolveRunningTotalField, IVDMRunningTotalField, RelinkRunningTotal)
#undef DM_REBUILD_FIELD

HRESULT FieldUtil::ResolveSort(IVDMSort* sort, IVDMSort** rebuilt) {
  if (rebuilt == nullptr || sort == nullptr) return E_POINTER;
  *rebuilt = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    // Deep, so that a top-N sort's condition formulas are the copy's own.
    CComPtr<IVDMSort> clone;
    DM_CHECK_HRESULT(sort->Clone(VARIANT_TRUE, &clone));
    // The clone's sort field is set in phase 2; until then the clone must not be taken as
    // belonging fully to the copy.
    DM_CHECK_HRESULT(Rebuilt(sort, clone, &FieldUtil::RelinkSort));
    *rebuilt = clone.Detach();
    return S_OK;
  });
}

HRESULT FieldUtil::ResolveFilterItem(IVDMFilterItem* item, IVDMFilterItem** rebuilt) {
  if (rebuilt == nullptr || item == nullptr) return E_POINTER;
  *rebuilt = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    CComPtr<IVDMFilterItem> clone;
    DM_CHECK_HRESULT(item->Clone(VARIANT_TRUE, &clone));
    // Of the filter items, just those with a range field hold a reference to translate. The others
    // are recorded without a relink function.
    const bool ranged = CComQIPtr<IVDMFieldRangeFilterItem>(clone) != nullptr;
    DM_CHECK_HRESULT(Rebuilt(item, clone, ranged ? &FieldUtil::RelinkFilterItem : nullptr));
    *rebuilt = clone.Detach();
    return S_OK;
  });
}

// Clones a group and queues its condition field. If its options list specified values, the filters
// in them are rebuilt as well, since their items can refer to fields.
HRESULT FieldUtil::ResolveGroup(IVDMGroup* group, IVDMGroup** rebuilt) {
  if (rebuilt == nullptr || group == nullptr) return E_POINTER;
  *rebuilt = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    CComPtr<IVDMGroup> clone;
    DM_CHECK_HRESULT(group->Clone(VARIANT_TRUE, &clone));
    DM_CHECK_HRESULT(Rebuilt(group, clone, &FieldUtil::RelinkGroup));
    CComPtr<IVDMGroupOptions> cloneOptions;
    DM_CHECK_HRESULT(clone->get_Options(&cloneOptions));
    CComQIPtr<IVDMSpecifiedGroupOptions> cloneSpecified(cloneOptions);
    if (cloneSpecified) {
      CComPtr<IVDMGroupOptions> options;
      DM_CHECK_HRESULT(group->get_Options(&options));
      CComQIPtr<IVDMSpecifiedGroupOptions> specified(options);
      if (!specified) return E_NOINTERFACE;
      CComPtr<IVDMFilters> filters;
      CComPtr<IVDMFilters> cloneFilters;
      DM_CHECK_HRESULT(specified->get_SpecifiedValueFilters(&filters));
      DM_CHECK_HRESULT(cloneSpecified->get_SpecifiedValueFilters(&cloneFilters));
      // The deep clone already holds filters, but their items were never recorded or queued, so
      // their range fields would miss phase 2. They are dropped and rebuilt one by one from the
      // source through ResolveFilter.
      DM_CHECK_HRESULT(cloneFilters->RemoveAll());
      DM_CHECK_HRESULT(CopyCollectionRemapped(filters.p, cloneFilters.p, &FieldUtil::ResolveFilter));
    }
    *rebuilt = clone.Detach();
    return S_OK;
  });
}

HRESULT FieldUtil::ResolveFilter(IVDMFilter* filter, IVDMFilter** rebuilt) {
  if (rebuilt == nullptr || filter == nullptr) return E_POINTER;
  *rebuilt = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    CComPtr<IVDMFilter> clone;
    DM_CHECK_HRESULT(filter->Clone(VARIANT_TRUE, &clone));
    // The filter itself has no reference to translate; its items do, and they queue their own
    // relinking when they are rebuilt below.
    DM_CHECK_HRESULT(Rebuilt(filter, clone, nullptr));
    CComPtr<IVDMFilterItems> items;
    CComPtr<IVDMFilterItems> cloneItems;
    DM_CHECK_HRESULT(filter->get_FilterItems(&items));
    DM_CHECK_HRESULT(clone->get_FilterItems(&cloneItems));
    // Emptied first, otherwise the items that came with the deep clone would stay beside the
    // rebuilt ones and the filter would hold them twice.
    DM_CHECK_HRESULT(cloneItems->RemoveAll());
    DM_CHECK_HRESULT(CopyCollectionRemapped(items.p, cloneItems.p, &FieldUtil::ResolveFilterItem));
    *rebuilt = clone.Detach();
    return S_OK;
  });
}

// ---- phase 2

HRESULT FieldUtil::FillSlotsAndRelink() {
  // Set before anything is resolved, so that Rebuilt relinks at once from here on. Nothing here
  // sets it back: a FieldUtil serves for one copy.
  m_relinking = true;
  HRESULT hr = S_OK;
  // Slots come before the queue because ResolveField searches the result list for summaries, and
  // the relink functions should find that list complete. The first failure ends the pass and
  // leaves the target partly filled.
  for (const PendingSlot& slot : m_slots) {
    CComPtr<IVDMField> field;
    if (FAILED(hr = ResolveField(slot.source, &field))) return hr;
    if (FAILED(hr = m_resultFields->put_Item(slot.index, field))) return hr;
  }
  // Relinking in phase 2 rebuilds orphans at once, so the list does not grow while it is walked.
  for (const PendingRelink& pending : m_pending) {
    if (FAILED(hr = (this->*pending.relink)(pending.source, pending.clone))) return hr;
  }
  return S_OK;
}

// References are read from the source, not from the clone, because the records are keyed by source
// objects. The three setters come after the lookups, so a lookup that fails leaves the clone's
// references as they were.
HRESULT FieldUtil::RelinkSummary(IUnknown* source, IUnknown* clone) {
  return DMComBoundary([&]() -> HRESULT {
    CComQIPtr<IVDMSummaryField> from(source);
    CComQIPtr<IVDMSummaryField> to(clone);
    CComPtr<IVDMField> summarized;
    CComPtr<IVDMGroup> secondGroup;
    CComPtr<IVDMGroup> group;
    DM_CHECK_HRESULT(from->get_SummarizedField(&summarized));
    DM_CHECK_HRESULT(from->get_SecondGroup(&secondGroup));
    DM_CHECK_HRESULT(from->get_Group(&group));
    CComPtr<IVDMField> newSummarized;
    CComPtr<IVDMGroup> newSecondGroup;
    CComPtr<IVDMGroup> newGroup;
    DM_CHECK_HRESULT(ResolveField(summarized, &newSummarized));
    if (secondGroup) DM_CHECK_HRESULT(FindGroup(secondGroup, &newSecondGroup));
    if (group) DM_CHECK_HRESULT(FindGroup(group, &newGroup));
    DM_CHECK_HRESULT(to->put_SummarizedField(newSummarized));
    // An absent group is written as null as well, which clears whatever reference the clone
    // brought along.
    DM_CHECK_HRESULT(to->put_SecondGroup(newSecondGroup));
    return to->put_Group(newGroup);
  });
}

// A parameter without a browse field passes through as null, since ResolveField accepts a null
// reference.
HRESULT FieldUtil::RelinkParameter(IUnknown* source, IUnknown* clone) {
  return DMComBoundary([&]() -> HRESULT {
    CComPtr<IVDMField> browse;
    CComPtr<IVDMField> resolved;
    DM_CHECK_HRESULT(CComQIPtr<IVDMParameterField>(source)->get_BrowseField(&browse));
    DM_CHECK_HRESULT(ResolveField(browse, &resolved));
    return CComQIPtr<IVDMParameterField>(clone)->put_BrowseField(resolved);
  });
}

// Translates the two summarized fields and then the evaluate and reset conditions. A condition is
// a VARIANT that may hold a field, a group or a plain value, hence the detour through
// ResolveCondition.
HRESULT FieldUtil::RelinkRunningTotal(IUnknown* source, IUnknown* clone) {
  return DMComBoundary([&]() -> HRESULT {
    CComQIPtr<IVDMRunningTotalField> from(source);
    CComQIPtr<IVDMRunningTotalField> to(clone);
    CComPtr<IVDMField> summarized;
    CComPtr<IVDMField> secondary;
    CComPtr<IVDMField> newSummarized;
    CComPtr<IVDMField> newSecondary;
    DM_CHECK_HRESULT(from->get_SummarizedField(&summarized));
    DM_CHECK_HRESULT(ResolveField(summarized, &newSummarized));
    DM_CHECK_HRESULT(from->get_SecondarySummarizedField(&secondary));
    if (secondary) DM_CHECK_HRESULT(ResolveField(secondary, &newSecondary));
    DM_CHECK_HRESULT(to->put_SummarizedField(newSummarized));
    DM_CHECK_HRESULT(to->put_SecondarySummarizedField(newSecondary));
    CComVariant condition;
    CComVariant resolved;
    DM_CHECK_HRESULT(from->get_EvaluateCondition(&condition));
    DM_CHECK_HRESULT(ResolveCondition(condition, &resolved));
    DM_CHECK_HRESULT(to->put_EvaluateCondition(resolved));
    // Both variants are reused. The getter and ResolveCondition may write over them without
    // releasing what they hold, so the references from the evaluate condition have to be released
    // first.
    condition.Clear();
    resolved.Clear();
    DM_CHECK_HRESULT(from->get_ResetCondition(&condition));
    DM_CHECK_HRESULT(ResolveCondition(condition, &resolved));
    return to->put_ResetCondition(resolved);
  });
}

// Translates a condition that holds a field or a group and keeps its variant type, VT_DISPATCH or
// VT_UNKNOWN. The resolved variant must be initialised and empty on entry, because the object
// branches overwrite it without clearing it.
HRESULT FieldUtil::ResolveCondition(const VARIANT& condition, VARIANT* resolved) {
  // A variant of object type with a null pointer counts as a plain value and is copied unchanged.
  const bool object = (condition.vt == VT_DISPATCH || condition.vt == VT_UNKNOWN) && condition.punkVal != nullptr;
  if (!object) return ::VariantCopy(resolved, &condition);
  CComPtr<IUnknown> copy;
  HRESULT hr = S_OK;
  if (CComQIPtr<IVDMField> field = condition.punkVal) {
    CComPtr<IVDMField> found;
    if (FAILED(hr = ResolveField(field, &found))) return hr;
    copy = static_cast<IUnknown*>(found.p);
  } else if (CComQIPtr<IVDMGroup> group = condition.punkVal) {
    CComPtr<IVDMGroup> found;
    if (FAILED(hr = FindGroup(group, &found))) return hr;
    copy = static_cast<IUnknown*>(found.p);
  } else {
    // An object that is neither field nor group is passed on as it is: the copy then holds another
    // reference to the same object.
    return ::VariantCopy(resolved, &condition);
  }
  if (condition.vt == VT_UNKNOWN) {
    resolved->vt = VT_UNKNOWN;
    // Detach hands the reference to the variant, which releases it when it is cleared.
    resolved->punkVal = copy.Detach();
    return S_OK;
  }
  resolved->vt = VT_DISPATCH;
  return copy->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&resolved->pdispVal));
}

HRESULT FieldUtil::RelinkSort(IUnknown* source, IUnknown* clone) {
  return DMComBoundary([&]() -> HRESULT {
    CComPtr<IVDMField> field;
    CComPtr<IVDMField> resolved;
    DM_CHECK_HRESULT(CComQIPtr<IVDMSort>(source)->get_SortField(&field));
    DM_CHECK_HRESULT(ResolveField(field, &resolved));
    return CComQIPtr<IVDMSort>(clone)->put_SortField(resolved);
  });
}

HRESULT FieldUtil::RelinkFilterItem(IUnknown* source, IUnknown* clone) {
  return DMComBoundary([&]() -> HRESULT {
    CComQIPtr<IVDMFieldRangeFilterItem> from(source);
    // ResolveFilterItem tested the clone for this interface, not the source, so the source is
    // tested here.
    if (!from) return E_NOINTERFACE;
    CComPtr<IVDMField> field;
    CComPtr<IVDMField> resolved;
    DM_CHECK_HRESULT(from->get_RangeField(&field));
    DM_CHECK_HRESULT(ResolveField(field, &resolved));
    return CComQIPtr<IVDMFieldRangeFilterItem>(clone)->put_RangeField(resolved);
  });
}

HRESULT FieldUtil::RelinkGroup(IUnknown* source, IUnknown* clone) {
  return DMComBoundary([&]() -> HRESULT {
    CComPtr<IVDMField> field;
    CComPtr<IVDMField> resolved;
    DM_CHECK_HRESULT(CComQIPtr<IVDMGroup>(source)->get_ConditionField(&field));
    DM_CHECK_HRESULT(ResolveField(field, &resolved));
    return CComQIPtr<IVDMGroup>(clone)->put_ConditionField(resolved);
  });
}

// ---- the deep copy

namespace {

// One of the three filters: its name, text and null treatment, then its items rebuilt.
HRESULT CopyFilter(IVDMFilter* source, IVDMFilter* target, FieldUtil& context) {
  CComBSTR name;
  CComBSTR text;
  TvFormulaNullTreatmentEnum treatment{};
  DM_CHECK_HR(source->get_Name(&name), u"IVDMFilter");
  DM_CHECK_HRESULT(target->put_Name(name));
  DM_CHECK_HR(source->get_FreeEditingText(&text), u"IVDMFilter");
  DM_CHECK_HRESULT(target->put_FreeEditingText(text));
  DM_CHECK_HR(source->get_FormulaNullTreatment(&treatment), u"IVDMFilter");
  DM_CHECK_HRESULT(target->put_FormulaNullTreatment(treatment));
  CComPtr<IVDMFilterItems> items;
  CComPtr<IVDMFilterItems> targetItems;
  DM_CHECK_HR(source->get_FilterItems(&items), u"IVDMFilter");
  DM_CHECK_HR(target->get_FilterItems(&targetItems), u"IVDMFilter");
  return context.CopyCollectionRemapped(items.p, targetItems.p, &FieldUtil::ResolveFilterItem);
}

// The lists of a data definition, read through its getters (absent lists are made there).
struct DefinitionLists {
  CComPtr<IVDMFields> resultFields, formulaFields, parameterFields, runningTotalFields;
  CComPtr<IVDMGroups> groups;
  CComPtr<IVDMSorts> sorts;
  CComPtr<IVDMFilter> recordFilter, groupFilter, savedDataFilter;

  // A constructor has no HRESULT to return, so a getter that fails must leave by exception, to be
  // caught by the boundary around DeepCopyDataDocument.
  explicit DefinitionLists(IVDMDataDefinition* definition) {
    const char16_t* const named = u"IVDMDataDefinition";
    DM_CHECK_HR(definition->get_ResultFields(&resultFields), named);
    DM_CHECK_HR(definition->get_Groups(&groups), named);
    DM_CHECK_HR(definition->get_Sorts(&sorts), named);
    DM_CHECK_HR(definition->get_FormulaFields(&formulaFields), named);
    DM_CHECK_HR(definition->get_ParameterFields(&parameterFields), named);
    DM_CHECK_HR(definition->get_RecordFilter(&recordFilter), named);
    DM_CHECK_HR(definition->get_SavedDataFilter(&savedDataFilter), named);
    DM_CHECK_HR(definition->get_GroupFilter(&groupFilter), named);
    DM_CHECK_HR(definition->get_RunningTotalFields(&runningTotalFields), named);
  }
};

}  // namespace

// Copies source into target, with database fields bound to the tables of database. The records,
// slots and queue live in a local FieldUtil and go away with the call. A failure part way returns
// its HRESULT without undoing what was already written to target.
HRESULT FieldUtil::DeepCopyDataDocument(IVDMDataDefinition* source, IVDMDataDefinition* target,
                                        IVDMDatabase* database) {
  if (source == nullptr || target == nullptr || database == nullptr) return E_POINTER;
  return DMComBoundary([&]() -> HRESULT {
    CComPtr<IVDMTables> tables;
    DM_CHECK_HR(database->get_Tables(&tables), u"IVDMDatabase");
    const DefinitionLists from(source);
    const DefinitionLists to(target);
    FieldUtil context(tables, to.resultFields, to.formulaFields, to.parameterFields, to.groups,
                      to.runningTotalFields);

    // Phase 1: every list rebuilt of clones, each recorded against its source.
    DM_CHECK_HRESULT(from.formulaFields->CopyTo(to.formulaFields, VARIANT_TRUE));
    LONG count = 0;
    DM_CHECK_HRESULT(from.formulaFields->get_Count(&count));
    // CopyTo copies the formulas in one go and records nothing, so originals and copies are paired
    // by position afterwards. Without these records, a reference to a formula would have to be
    // found by its formula form.
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IVDMField> original;
      CComPtr<IVDMField> copy;
      DM_CHECK_HRESULT(from.formulaFields->get_Item(i, &original));
      DM_CHECK_HRESULT(to.formulaFields->get_Item(i, &copy));
      if (original && copy) DM_CHECK_HRESULT(context.Rebuilt(original, copy, nullptr));
    }
    DM_CHECK_HRESULT(context.CopyCollectionRemapped(from.parameterFields.p, to.parameterFields.p,
                                                    &FieldUtil::ResolveParameterField));
    // Groups may refer to result fields that do not exist in the copy yet. That works because no
    // relink function runs before phase 2.
    DM_CHECK_HRESULT(context.CopyCollectionRemapped(from.groups.p, to.groups.p, &FieldUtil::ResolveGroup));
    DM_CHECK_HRESULT(
        context.CopyCollectionRemapped(from.resultFields.p, to.resultFields.p, &FieldUtil::RebuildResultField));
    DM_CHECK_HRESULT(context.CopyCollectionRemapped(from.sorts.p, to.sorts.p, &FieldUtil::ResolveSort));
    DM_CHECK_HRESULT(context.CopyCollectionRemapped(from.runningTotalFields.p, to.runningTotalFields.p,
                                                    &FieldUtil::ResolveRunningTotalField));
    DM_CHECK_HRESULT(CopyFilter(from.recordFilter, to.recordFilter, context));
    DM_CHECK_HRESULT(CopyFilter(from.groupFilter, to.groupFilter, context));
    DM_CHECK_HRESULT(CopyFilter(from.savedDataFilter, to.savedDataFilter, context));

    // Phase 2: the slots filled and every reference re-pointed at the copy.
    DM_CHECK_HRESULT(context.FillSlotsAndRelink());
    // Reached when both phases have succeeded; any failed check above leaves the body early.
    return S_OK;
  });
}
