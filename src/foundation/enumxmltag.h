// Enum tag maps: the words with which enumeration values are persisted in XML.
//
// One process-wide map per persisted enumeration pairs each value with its text. Plain
// enumerations are written as the text of their value; flag sets as the texts of the flags
// they hold, joined by ", ". The maps are built at load and only read afterwards, from any
// thread.
#pragma once

#include <map>

#include "com/com.h"

namespace _xml_util {

class CEnumXmlTag {
 public:
  // Entries ordered by value, ascending. A text may be NULL.
  using Entries = std::map<LONG, const OLECHAR*>;

  CEnumXmlTag(LONG defaultValue, const OLECHAR* defaultText)
      : m_defaultText(defaultText), m_defaultValue(defaultValue) {}
  virtual ~CEnumXmlTag() = default;
  CEnumXmlTag(const CEnumXmlTag&) = delete;
  CEnumXmlTag& operator=(const CEnumXmlTag&) = delete;

  // Adds the pairs of the map; each map class calls its own from its constructor.
  virtual void Init() = 0;

  // Sets the text of a value; a second Add of the same value replaces its text.
  void Add(LONG value, const OLECHAR* text) { m_entries[value] = text; }

  const Entries& GetEntries() const { return m_entries; }
  // NULL when the map has no default; the default value counts only when the text is set.
  const OLECHAR* GetDefaultText() const { return m_defaultText; }
  LONG GetDefaultValue() const { return m_defaultValue; }

 private:
  Entries m_entries;
  const OLECHAR* m_defaultText;
  LONG m_defaultValue;
};

// *out = a new BSTR of the value's text; NULL when its entry has no text; for a value without
// an entry the map's default text, or NULL when it has none. E_POINTER for a NULL out,
// E_OUTOFMEMORY when the text cannot be allocated.
HRESULT ValueToText(const CEnumXmlTag& map, LONG value, BSTR* out);

// The value of the first entry (in value order) whose text equals the text exactly; for a
// NULL or unknown text the map's default value when it has a default text, else the fallback.
LONG TextToValue(const CEnumXmlTag& map, const OLECHAR* text, LONG fallback);

// True with *value set when an entry's text equals the text exactly (the first in value order);
// false for a NULL or unknown text, whatever the map's default. For ids that only count when
// the map can name them.
bool FindTextValue(const CEnumXmlTag& map, const OLECHAR* text, LONG* value);

// *out = the texts of the entries whose bits are all in the flag set, in value order, joined by
// ", "; bits no entry covers are dropped; an empty result becomes the default text (or NULL).
HRESULT FlagsToText(const CEnumXmlTag& map, LONG flags, BSTR* out);

// The OR of the values of the words of a comma-separated text (blanks around each word are
// ignored, unknown words skipped). NULL text: the fallback. No known word: the default value
// when the map has a default text, else 0. Raises std::bad_alloc when memory runs out.
LONG TextToFlags(const CEnumXmlTag& map, const OLECHAR* text, LONG fallback);

#define QX_DECLARE_ENUM_TAG_MAP(Name)                                                  \
  class Name final : public CEnumXmlTag {                                              \
   public:                                                                             \
    explicit Name(LONG defaultValue = 0, const OLECHAR* defaultText = nullptr)         \
        : CEnumXmlTag(defaultValue, defaultText) {                                     \
      Init();                                                                          \
    }                                                                                  \
    void Init() override;                                                              \
  };

QX_DECLARE_ENUM_TAG_MAP(CDateConditionEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CBooleanConditionEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CFieldValueTypeEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CSelectionOperationEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CFormulaSyntaxEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CParameterFieldTypeEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CParameterSortOrderEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CParameterSortMethodEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CSummaryOperationEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CRunningTotalConditionEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CSortDirectionEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CSpecialFieldTypeEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CUnspecifiedValuesTypeEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CTableJoinTypeEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CTVParameterValueRangeKindEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CTVRangeValueBoundTypeEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CDirectoryItemTypeEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CFormulaFieldOptionsEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CTotallerNodeOptionsEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CConnectionInfoKindEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CSQLFunctionOptionsEnumMap)
QX_DECLARE_ENUM_TAG_MAP(CFieldKindEnumMap)
QX_DECLARE_ENUM_TAG_MAP(CFieldDisplayNameTypeEnumMap)
QX_DECLARE_ENUM_TAG_MAP(CCursorTypeEnumMap)
QX_DECLARE_ENUM_TAG_MAP(CTableJoinOperatorEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CTableJoinEnforcedEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CFieldLinkOperatorEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CParameterFieldUsageEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CParameterDefaultValueDisplayTypeEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CFormulaNullTreatmentEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CTopNConditionFormulaTypeEnumTagMap)
QX_DECLARE_ENUM_TAG_MAP(CGroupOptionsConditionFormulaTypeEnumTagMap)

#undef QX_DECLARE_ENUM_TAG_MAP

// The maps, one per enumeration, built in this order when the library loads.
extern CDateConditionEnumTagMap g_DateConditionEnumTagMap;
extern CBooleanConditionEnumTagMap g_BooleanConditionEnumTagMap;
extern CFieldValueTypeEnumTagMap g_FieldValueTypeEnumTagMap;
extern CSelectionOperationEnumTagMap g_SelectionOperationEnumTagMap;
extern CFormulaSyntaxEnumTagMap g_FormulaSyntaxEnumTagMap;
extern CParameterFieldTypeEnumTagMap g_ParameterFieldTypeEnumTagMap;
extern CParameterSortOrderEnumTagMap g_ParameterSortOrderEnumTagMap;
extern CParameterSortMethodEnumTagMap g_ParameterSortMethodEnumTagMap;
extern CSummaryOperationEnumTagMap g_SummaryOperationEnumTagMap;
extern CRunningTotalConditionEnumTagMap g_RunningTotalConditionEnumTagMap;
extern CSortDirectionEnumTagMap g_SortDirectionEnumTagMap;
extern CSpecialFieldTypeEnumTagMap g_SpecialFieldTypeEnumTagMap;
extern CUnspecifiedValuesTypeEnumTagMap g_UnspecifiedValuesTypeEnumTagMap;
extern CTableJoinTypeEnumTagMap g_TableJoinTypeEnumTagMap;
extern CTVParameterValueRangeKindEnumTagMap g_TVParameterValueRangeKindEnumTagMap;
extern CTVRangeValueBoundTypeEnumTagMap g_TVRangeValueBoundTypeEnumTagMap;
extern CDirectoryItemTypeEnumTagMap g_DirectoryItemTypeEnumTagMap;
extern CFormulaFieldOptionsEnumTagMap g_FormulaFieldOptionsEnumTagMap;
extern CTotallerNodeOptionsEnumTagMap g_TotallerNodeOptionsEnumTagMap;
extern CConnectionInfoKindEnumTagMap g_ConnectionInfoKindEnumTagMap;
extern CSQLFunctionOptionsEnumMap g_SQLFunctionOptionsEnumMap;
extern CFieldKindEnumMap g_FieldKindEnumMap;
extern CFieldDisplayNameTypeEnumMap g_FieldDisplayNameTypeEnumMap;
extern CCursorTypeEnumMap g_CursorTypeEnumMap;
extern CTableJoinOperatorEnumTagMap g_TableJoinOperatorEnumTagMap;
extern CTableJoinEnforcedEnumTagMap g_TableJoinEnforcedEnumTagMap;
extern CFieldLinkOperatorEnumTagMap g_FieldLinkOperatorEnumTagMap;
extern CParameterFieldUsageEnumTagMap g_ParameterFieldUsageEnumTagMap;
extern CParameterDefaultValueDisplayTypeEnumTagMap g_ParameterDefaultValueDisplayTypeEnumTagMap;
extern CFormulaNullTreatmentEnumTagMap g_FormulaNullTreatmentEnumTagMap;
extern CTopNConditionFormulaTypeEnumTagMap g_TopNConditionFormulaTypeEnumTagMap;
extern CGroupOptionsConditionFormulaTypeEnumTagMap g_GroupOptionsConditionFormulaTypeEnumTagMap;

// The id maps of the two condition-formula classes, which key their formulas by these values.
CEnumXmlTag& GetTopNConditionFormulaTypeEnumTagMap();
CEnumXmlTag& GetGroupOptionsConditionFormulaTypeEnumTagMap();

}  // namespace _xml_util
