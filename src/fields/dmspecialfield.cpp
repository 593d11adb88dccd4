/*
 * Supplies the fields that show values about the report itself, such as its page number or print
 * date. The special type drives the rest: put_SpecialType stores it, looks it up in two constant
 * tables and passes the name, value type and size found there to the field's own setters. Copying
 * goes through that setter on the target, whereas loading writes the member directly. The order of
 * the steps matters in both, because the setter overwrites Name, Type and Length.
 */
#include "fields/dmspecialfield.h"

#include "foundation/fieldutil.h"
#include "foundation/xml_util.h"

namespace {

// One row of either table: the special type that is looked up, and the name and value type it
// gives the field. The length is not held here; put_SpecialType derives it from valueType.
struct SpecialFieldTypeInfo {
  TvSpecialFieldTypeEnum type;
  LPCOLESTR name;
  TvFieldValueTypeEnum valueType;
};

// The types the setter names before it looks at the table.
constexpr SpecialFieldTypeInfo kSetterTypes[] = {
    {tvSpecialFieldTypeRecordKey, u"RecordNumber", tvFieldValueTypeInt32uField},
    {tvSpecialFieldTypeRecordGroupPath, u"GroupPath", tvFieldValueTypeStringField},
    {tvSpecialFieldTypeReportPath, u"ReportPath", tvFieldValueTypeStringField},
    {tvSpecialFieldTypeRecordGroupNamePath, u"RecordGroupNamePath", tvFieldValueTypeStringField},
};

// The table, searched in this order.
constexpr SpecialFieldTypeInfo kSpecialFieldTypes[] = {
    {tvSpecialFieldTypePageNumber, u"PageNumber", tvFieldValueTypeInt32uField},
    {tvSpecialFieldTypeTotalPageCount, u"TotalPageCount", tvFieldValueTypeInt32uField},
    {tvSpecialFieldTypePageNOfM, u"PageNofM", tvFieldValueTypeStringField},
    {tvSpecialFieldTypeReportTitle, u"ReportTitle", tvFieldValueTypeStringField},
    {tvSpecialFieldTypeReportComments, u"ReportComments", tvFieldValueTypeStringField},
    {tvSpecialFieldTypeFileName, u"FileName", tvFieldValueTypeStringField},
    {tvSpecialFieldTypeFileAuthor, u"FileAuthor", tvFieldValueTypeStringField},
    {tvSpecialFieldTypeFileCreationDate, u"FileCreationDate", tvFieldValueTypeDateField},
    {tvSpecialFieldTypePrintDate, u"PrintDate", tvFieldValueTypeDateField},
    {tvSpecialFieldTypePrintTime, u"PrintTime", tvFieldValueTypeTimeField},
    {tvSpecialFieldTypeDataDate, u"DataDate", tvFieldValueTypeDateField},
    {tvSpecialFieldTypeDataTime, u"DataTime", tvFieldValueTypeTimeField},
    {tvSpecialFieldTypeModificationDate, u"ModificationDate", tvFieldValueTypeDateField},
    {tvSpecialFieldTypeModificationTime, u"ModificationTime", tvFieldValueTypeTimeField},
    {tvSpecialFieldTypeRecordNumber, u"RecordNumber", tvFieldValueTypeInt32uField},
    {tvSpecialFieldTypeGroupNumber, u"GroupNumber", tvFieldValueTypeInt32uField},
    {tvSpecialFieldTypeRecordSelection, u"RecordSelection", tvFieldValueTypeStringField},
    {tvSpecialFieldTypeGroupSelection, u"GroupSelection", tvFieldValueTypeStringField},
};

constexpr LPCOLESTR kUnknownTypeName = u"SpecialField";

// Scans the rows in order and returns the first match, or nullptr when the type has no row. The
// pointer refers to a constant table and stays valid, so the caller neither copies nor frees it.
template <size_t N>
const SpecialFieldTypeInfo* FindType(const SpecialFieldTypeInfo (&table)[N], TvSpecialFieldTypeEnum type) noexcept {
  for (const SpecialFieldTypeInfo& row : table) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

}  // namespace

HRESULT CDMSpecialField::CopyOrCompare(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  CComPtr<IVDMSpecialField> field;
  HRESULT hr = CopyOrCompareField(other, deep, equal, mode, field);
  if (!field) return hr;
  if (mode == kCopy) {
    if (FAILED(hr = field->put_SpecialType(m_specialType))) return hr;
    // These puts must follow put_SpecialType. A source whose special type is still -1, for
    // instance, has just named the target "SpecialField", and only this line gives it the source's
    // own name.
    if (FAILED(hr = field->put_Name(m_name))) return hr;
    if (FAILED(hr = field->put_Type(m_type))) return hr;
    return field->put_Length(m_length);
  }
  TvSpecialFieldTypeEnum theirs = m_specialType;
  if (FAILED(hr = field->get_SpecialType(&theirs))) return hr;
  // The result is only ever lowered here: CopyOrCompareField may already have found a difference,
  // which setting VARIANT_TRUE would wipe out.
  if (theirs != m_specialType) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CDMSpecialField::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  PersistFieldDom(element, load, context);
  if (load) {
    dm_field_xml::ReadEnum(element, u"SpecialType", m_specialType, _xml_util::g_SpecialFieldTypeEnumTagMap);
  } else {
    dm_field_xml::WriteEnum(element, u"SpecialType", m_specialType, _xml_util::g_SpecialFieldTypeEnumTagMap, context);
  }
  return S_OK;
}

STDMETHODIMP CDMSpecialField::get_FormulaForm(BSTR* pVal) { return get_Name(pVal); }

STDMETHODIMP CDMSpecialField::get_IsRecurring(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMSpecialField::get_SpecialType(TvSpecialFieldTypeEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_specialType;
  return S_OK;
}

// Always S_OK: the setters it calls cannot fail but for memory, which leaves the old name.
STDMETHODIMP CDMSpecialField::put_SpecialType(TvSpecialFieldTypeEnum newVal) {
  m_specialType = newVal;
  // The short table wins over the long one. RecordKey is found here and gives the name
  // "RecordNumber" with a 32-bit unsigned value; PrintDate is not, so the second search supplies
  // "PrintDate" and the date type.
  const SpecialFieldTypeInfo* row = FindType(kSetterTypes, newVal);
  if (row == nullptr) row = FindType(kSpecialFieldTypes, newVal);
  CComBSTR name;
  // Attach hands the new string to name, which frees it on return; a plain assignment would copy
  // it and leak the allocation.
  name.Attach(SysAllocString(row != nullptr ? row->name : kUnknownTypeName));
  if (row != nullptr) put_Type(row->valueType);
  if (name) put_Name(name);
  if (row != nullptr) put_Length(FieldUtil::GetValueTypeSize(row->valueType));
  return S_OK;
}
