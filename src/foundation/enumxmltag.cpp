/*
 * Turns enumeration values into words and words back into values, and holds the word tables for
 * both directions. Each table class fills its own map through Init, which its constructor runs,
 * and one global object per class is built here. The conversion functions take any of these maps
 * through the base class: single values go through ValueToText and TextToValue, or FindTextValue
 * where an unknown word must be reported, and flag sets go through FlagsToText and TextToFlags.
 * Reading scans a map in ascending value order, so the order of the Add calls has no effect.
 */
#include "foundation/enumxmltag.h"

#include <new>
#include <string>

#include "foundation/tokeniterator.h"

namespace _xml_util {

namespace {

// Compares two zero-terminated texts, neither of which may be NULL. The loop stops at the first
// difference or at the end of a, and comparing the characters there also settles unequal lengths:
// "Sum" against "Summary" stops at 0 against 'm' and is unequal.
bool SameText(const OLECHAR* a, const OLECHAR* b) {
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// The first entry in value order whose text equals the text exactly.
const CEnumXmlTag::Entries::value_type* FindText(const CEnumXmlTag& map, const OLECHAR* text) {
  // A linear scan, since the map is keyed by value and not by text. If two values shared a text,
  // the lower value would be found.
  for (const auto& entry : map.GetEntries()) {
    // An entry may hold a NULL text, which SameText would dereference, so it is passed over here.
    if (entry.second != nullptr && SameText(entry.second, text)) return &entry;
  }
  return nullptr;
}

// Leaves *out untouched when the text is NULL, so callers must clear it first. A NULL text counts
// as success, which means a caller can receive S_OK together with a NULL string.
HRESULT NewText(const OLECHAR* text, BSTR* out) {
  if (text == nullptr) return S_OK;
  *out = SysAllocString(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Covers the six ASCII blanks only; other Unicode spaces, such as the no-break space, stay part of
// a word.
bool IsBlank(OLECHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

}  // namespace

HRESULT ValueToText(const CEnumXmlTag& map, LONG value, BSTR* out) {
  // Once this check has passed, *out is cleared before anything can fail, so it holds either NULL
  // or a new string that the caller must free.
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const auto& entries = map.GetEntries();
  auto it = entries.find(value);
  // The default stands in only for a missing entry. An entry that exists with a NULL text gives
  // NULL, even in a map that has a default text.
  return NewText(it != entries.end() ? it->second : map.GetDefaultText(), out);
}

LONG TextToValue(const CEnumXmlTag& map, const OLECHAR* text, LONG fallback) {
  if (text != nullptr) {
    if (const auto* entry = FindText(map, text)) return entry->first;
  }
  // A default text makes the caller's fallback irrelevant: g_DirectoryItemTypeEnumTagMap, built
  // with 0 and "Unknown", gives 0 for an unrecognised word whatever fallback is passed.
  return map.GetDefaultText() != nullptr ? map.GetDefaultValue() : fallback;
}

// Needed where 0 is itself a valid value: "Count" in the TopN condition map gives true with 0,
// which a plain returned value could not tell from a miss. On false, *value keeps what it held
// before.
bool FindTextValue(const CEnumXmlTag& map, const OLECHAR* text, LONG* value) {
  if (text == nullptr || value == nullptr) return false;
  const auto* entry = FindText(map, text);
  if (entry == nullptr) return false;
  *value = entry->first;
  return true;
}

HRESULT FlagsToText(const CEnumXmlTag& map, LONG flags, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    std::u16string text;
    // Worked on as unsigned so that the top bit is handled like the others when masks are
    // complemented.
    ULONG remaining = static_cast<ULONG>(flags);
    for (const auto& [value, entryText] : map.GetEntries()) {
      const ULONG bits = static_cast<ULONG>(value);
      // An entry counts only when all of its bits are still unclaimed; a partial overlap is not
      // enough.
      if ((remaining & bits) == bits) {
        // Claimed bits are removed, so a combined value does not repeat flags already written. In
        // the directory item map 19 is 1 + 2 + 16: the entries 1, 2 and 16 come first and use up
        // the bits, giving "Server, Folder, Service", and "AllFolders" is not reached.
        remaining &= ~bits;
        // An entry with a NULL text still claims its bits but adds neither a word nor a separator.
        if (entryText != nullptr) {
          if (!text.empty()) text += u", ";
          text += entryText;
        }
        if (remaining == 0) break;
      }
    }
    // Reached with no text when no entry matched or when the matching entries had NULL texts. The
    // directory item map turns 0 into its default "Unknown" this way.
    if (text.empty()) return NewText(map.GetDefaultText(), out);
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // A string is allocated with an explicit length and, since the text is not empty, NULL here
    // means that memory ran out.
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  } catch (const std::exception&) {
    // Growing the string can throw; the exception is turned into an HRESULT here, and *out is
    // still NULL at that point.
    return E_OUTOFMEMORY;
  }
}

// Reads what FlagsToText writes, and also accepts the combined words that function breaks up:
// "AllFolders" and "Server, Folder, Service" both give 19.
LONG TextToFlags(const CEnumXmlTag& map, const OLECHAR* text, LONG fallback) {
  if (text == nullptr) return fallback;
  ULONG result = 0;
  // Kept apart from the result because a recognised word may have the value 0; testing result for
  // 0 would mistake such a word for no match.
  bool matched = false;
  TokenIterator tokens;
  tokens.m_delimiters.push_back(u",");
  tokens.SetInput(text);
  std::u16string token;
  bool isDelimiter = false;
  // Once all 32 bits are set no further word can change the result, so the rest of the text is not
  // read.
  while (result != 0xFFFFFFFFu && tokens.NextToken(token, isDelimiter)) {
    // The iterator hands back the commas as tokens too; they carry no value.
    if (isDelimiter) continue;
    // b and e close in on the word from both ends. A token of blanks alone ends with b equal to e
    // and becomes empty.
    size_t b = 0;
    size_t e = token.size();
    while (b < e && IsBlank(token[b])) ++b;
    while (e > b && IsBlank(token[e - 1])) --e;
    // The tail is cut first, because removing the front would shift the text and make e point to
    // the wrong place.
    token.erase(e);
    token.erase(0, b);
    if (const auto* entry = FindText(map, token.c_str())) {
      result |= static_cast<ULONG>(entry->first);
      matched = true;
    }
  }
  // The fallback is not used here: it serves a NULL text only, while a text without a known word
  // gives the default value or 0.
  if (!matched) return map.GetDefaultText() != nullptr ? map.GetDefaultValue() : 0;
  return static_cast<LONG>(result);
}

// The map keeps the pointers, not copies, so the texts must outlive it, as literals do. Reading
// matches them exactly and with regard to case, so changing any spelling in these tables would
// leave texts written earlier unrecognised.
void CDateConditionEnumTagMap::Init() {
  Add(0, u"Daily");
  Add(1, u"Weekly");
  Add(2, u"Biweekly");
  Add(3, u"Semimonthly");
  Add(4, u"Monthly");
  Add(5, u"Quarterly");
  Add(6, u"Semiannually");
  Add(7, u"Annually");
  Add(8, u"by Second");
  Add(9, u"by Minute");
  Add(10, u"by Hour");
  Add(11, u"by AmPm");
}

// Starts at 1: the value 0 has no entry, so ValueToText gives S_OK with a NULL string for it.
void CBooleanConditionEnumTagMap::Init() {
  Add(1, u"ToYes");
  Add(2, u"ToNo");
  Add(3, u"EveryYes");
  Add(4, u"EveryNo");
  Add(5, u"NextIsYes");
  Add(6, u"NextIsNo");
}

// The prefix is part of the word: "xsd:decimal" is 6 while "decimal" is 16. The values are not
// contiguous; 19 has no entry and is written as NULL.
void CFieldValueTypeEnumTagMap::Init() {
  Add(0, u"xsd:byte");
  Add(1, u"xsd:unsignedByte");
  Add(2, u"xsd:short");
  Add(3, u"xsd:unsignedShort");
  Add(4, u"xsd:long");
  Add(5, u"xsd:unsignedLong");
  Add(6, u"xsd:decimal");
  Add(7, u"currency");
  Add(8, u"xsd:boolean");
  Add(9, u"xsd:date");
  Add(10, u"xsd:time");
  Add(11, u"xsd:string");
  Add(12, u"transientMemo");
  Add(13, u"persistentMemo");
  Add(14, u"blob");
  Add(15, u"xsd:dateTime");
  Add(16, u"decimal");
  Add(17, u"int64s");
  Add(18, u"int64u");
  Add(20, u"bitmap");
  Add(21, u"icon");
  Add(22, u"picture");
  Add(23, u"ole");
  Add(24, u"chart");
  Add(25, u"sameAsInput");
  Add(255, u"unknown");
}

void CSelectionOperationEnumTagMap::Init() {
  Add(0, u"AnyValue");
  Add(1, u"Equal");
  Add(2, u"NotEqual");
  Add(3, u"LessThan");
  Add(4, u"GreaterThan");
  Add(5, u"NotGreaterThan");
  Add(6, u"NotLessThan");
  Add(7, u"InRange");
  Add(8, u"NotInRange");
  Add(9, u"OneOf");
  Add(10, u"NotOneOf");
  Add(11, u"OneOfNRanges");
  Add(12, u"NotOneOfNRanges");
  Add(13, u"InPeriod");
  Add(14, u"NotInPeriod");
  Add(15, u"IsTrue");
  Add(16, u"IsFalse");
  Add(17, u"Like");
  Add(18, u"NotLike");
  Add(19, u"LikeOneOf");
  Add(20, u"NotLikeOneOf");
  Add(21, u"StartWith");
  Add(22, u"NotStartWith");
  Add(23, u"StartWithOneOf");
  Add(24, u"NotStartWithOneOf");
  Add(25, u"Formula");
  Add(26, u"IsNull");
  Add(27, u"IsNotNull");
}

// Because -1 is a real value here, a caller of TextToValue that passes -1 as its fallback cannot
// tell an unknown word from "SQL".
void CFormulaSyntaxEnumTagMap::Init() {
  Add(-1, u"SQL");
  Add(1, u"Talvero");
  Add(2, u"Basic");
}

void CParameterFieldTypeEnumTagMap::Init() {
  Add(0, u"ReportParameter");
  Add(1, u"StoredProcedureParameter");
  Add(2, u"QueryParameter");
  Add(3, u"ConnectionParameter");
  Add(4, u"MetaDataParameter");
}

void CParameterSortOrderEnumTagMap::Init() {
  Add(0, u"NoSort");
  Add(1, u"AlphabeticalAscending");
  Add(2, u"AlphabeticalDescending");
  Add(3, u"NumericalAscending");
  Add(4, u"NumericalDescending");
  Add(5, u"DateTimeAscending");
  Add(6, u"DateTimeDescending");
}

void CParameterSortMethodEnumTagMap::Init() {
  Add(0, u"BasedOnValue");
  Add(1, u"BasedOnDescription");
}

void CSummaryOperationEnumTagMap::Init() {
  Add(0, u"Sum");
  Add(1, u"Average");
  Add(2, u"Variance");
  Add(3, u"StandardDeviation");
  Add(4, u"Maximum");
  Add(5, u"Minimum");
  Add(6, u"Count");
  Add(7, u"PopVariance");
  Add(8, u"PopStandardDeviation");
  Add(9, u"DistinctCount");
  Add(10, u"Correlation");
  Add(11, u"Covariance");
  Add(12, u"WeightedAvg");
  Add(13, u"Median");
  Add(14, u"Percentile");
  Add(15, u"NthLargest");
  Add(16, u"NthSmallest");
  Add(17, u"Mode");
  Add(18, u"NthMostFrequent");
  Add(19, u"Percentage");
}

void CRunningTotalConditionEnumTagMap::Init() {
  Add(0, u"NoCondition");
  Add(1, u"OnChangeOfField");
  Add(2, u"OnChangeOfGroup");
  Add(3, u"OnFormula");
}

// The values jump from 1 to 4; 2 and 3 have no text.
void CSortDirectionEnumTagMap::Init() {
  Add(0, u"AscendingOrder");
  Add(1, u"DescendingOrder");
  Add(4, u"TopNOrder");
  Add(5, u"BottomNOrder");
  Add(6, u"TopNPercentage");
  Add(7, u"BottomNPercentage");
}

void CSpecialFieldTypeEnumTagMap::Init() {
  Add(0, u"RecordKey");
  Add(1, u"RecordGroupPath");
  Add(2, u"PrintDate");
  Add(3, u"PrintTime");
  Add(4, u"ModificationDate");
  Add(5, u"ModificationTime");
  Add(6, u"DataDate");
  Add(7, u"DataTime");
  Add(8, u"RecordNumber");
  Add(9, u"PageNumber");
  Add(10, u"GroupNumber");
  Add(11, u"TotalPageCount");
  Add(12, u"ReportTitle");
  Add(13, u"ReportComments");
  Add(14, u"RecordSelection");
  Add(15, u"GroupSelection");
  Add(16, u"FileName");
  Add(17, u"FileAuthor");
  Add(18, u"FileCreationDate");
  Add(19, u"PageNofM");
  Add(20, u"ReportPath");
  Add(21, u"RecordGroupNamePath");
}

void CUnspecifiedValuesTypeEnumTagMap::Init() {
  Add(0, u"MergeValues");
  Add(1, u"DiscardValues");
  Add(2, u"SeperateValues");
}

void CTableJoinTypeEnumTagMap::Init() {
  Add(0, u"EqualJoin");
  Add(1, u"LeftOuterJoin");
  Add(2, u"RightOuterJoin");
  Add(3, u"OuterJoin");
  Add(4, u"GreaterThanJoin");
  Add(5, u"LessThanJoin");
  Add(6, u"GreaterOrEqualJoin");
  Add(7, u"LessOrEqualJoin");
  Add(8, u"NotEqualJoin");
  Add(9, u"Advance");
}

void CTVParameterValueRangeKindEnumTagMap::Init() {
  Add(0, u"Range");
  Add(1, u"Discrete");
  Add(2, u"DiscreteAndRange");
}

void CTVRangeValueBoundTypeEnumTagMap::Init() {
  Add(0, u"Unbounded");
  Add(1, u"Exclusive");
  Add(2, u"Inclusive");
}

// Mostly single bits, with two combined values: 19 is 1 + 2 + 16, and 2147483647 is every bit but
// the sign bit. A single value is looked up whole, so ValueToText gives "AllFolders" for 19 where
// FlagsToText lists the three parts.
void CDirectoryItemTypeEnumTagMap::Init() {
  Add(1, u"Server");
  Add(2, u"Folder");
  Add(4, u"Report");
  Add(8, u"Connection");
  Add(16, u"Service");
  Add(19, u"AllFolders");
  Add(32, u"Cube");
  Add(64, u"CubeView");
  Add(128, u"CubeDef");
  Add(32768, u"NewConnection");
  Add(2147483647, u"All");
}

// Each value is a separate bit, so options combine: 5 is 1 + 4 and is written as "HasSideEffects,
// DependsOnSummaryField". A new option needs an unused bit.
void CFormulaFieldOptionsEnumTagMap::Init() {
  Add(1, u"HasSideEffects");
  Add(2, u"DependsOnRecurringField");
  Add(4, u"DependsOnSummaryField");
  Add(8, u"DependsOnRunningTotalField");
  Add(16, u"DependsOnPrintOrderField");
  Add(32, u"DependentOnDateTime");
  Add(64, u"DependentOnStringComparison");
  Add(128, u"DependentOnDefaultAttribute");
  Add(256, u"DependentOnCurrentFieldValue");
}

void CTotallerNodeOptionsEnumTagMap::Init() {
  Add(1, u"IsLeafNode");
}

// Words are unique only within their own map: "SQL" is 1 here and -1 in the formula syntax map, so
// a text must be read with the map that wrote it.
void CConnectionInfoKindEnumTagMap::Init() {
  Add(0, u"Unknown");
  Add(1, u"SQL");
  Add(2, u"Query");
  Add(3, u"MetaData");
  Add(4, u"DBFile");
  Add(5, u"TVQE");
  Add(6, u"OLAP");
  Add(7, u"Veltrum");
}

void CSQLFunctionOptionsEnumMap::Init() {
  Add(1, u"EmptyBracket");
}

void CFieldKindEnumMap::Init() {
  Add(1, u"DatabaseField");
  Add(2, u"FormulaField");
  Add(3, u"ParameterField");
  Add(4, u"SpecialField");
  Add(5, u"SummaryField");
  Add(6, u"GroupNameField");
}

void CFieldDisplayNameTypeEnumMap::Init() {
  Add(0, u"Name");
  Add(1, u"ShortName");
  Add(2, u"LongName");
  Add(3, u"Description");
  Add(4, u"FormulaForm");
  Add(5, u"HeadingText");
}

void CCursorTypeEnumMap::Init() {
  Add(0, u"ReadOnly");
  Add(1, u"ReadWrite");
}

void CTableJoinOperatorEnumTagMap::Init() {
  Add(0, u"Unknown");
  Add(1, u"Inner");
  Add(2, u"LeftOuter");
  Add(4, u"RightOuter");
  Add(8, u"FullOuter");
  Add(16, u"Union");
  Add(32, u"Cross");
  Add(64, u"Parallel");
  Add(128, u"Series");
  Add(256, u"Product");
  Add(512, u"TableRelation");
}

// "Both" has a bit of its own, 8, and is not the sum of "From" and "To"; a flag set of 6 is
// written as "From, To".
void CTableJoinEnforcedEnumTagMap::Init() {
  Add(1, u"NotEnforced");
  Add(2, u"From");
  Add(4, u"To");
  Add(8, u"Both");
}

// The compound comparisons have their own bits too: "LessThanOrEqual" is 32, not 16 + 4.
void CFieldLinkOperatorEnumTagMap::Init() {
  Add(1, u"And");
  Add(2, u"Or");
  Add(4, u"Equal");
  Add(8, u"NotEqual");
  Add(16, u"LessThan");
  Add(32, u"LessThanOrEqual");
  Add(64, u"GreaterThan");
  Add(128, u"GreaterThanOrEqual");
  Add(256, u"Plus");
  Add(512, u"Minus");
  Add(1024, u"Multiply");
  Add(2048, u"Divide");
  Add(4096, u"Unknown");
}

// As a flag set, 25 is 1 + 8 + 16 and is written as "InUse, ShownOnPanel, EditableOnPanel".
void CParameterFieldUsageEnumTagMap::Init() {
  Add(1, u"InUse");
  Add(2, u"NotInUse");
  Add(4, u"CurrentValuesProvidedByServer");
  Add(8, u"ShownOnPanel");
  Add(16, u"EditableOnPanel");
  Add(32, u"DataFetching");
  Add(64, u"IsLinked");
}

void CParameterDefaultValueDisplayTypeEnumTagMap::Init() {
  Add(0, u"DescriptionOnly");
  Add(1, u"DescriptionAndValue");
}

void CFormulaNullTreatmentEnumTagMap::Init() {
  Add(0, u"Exception");
  Add(1, u"Default");
}

void CTopNConditionFormulaTypeEnumTagMap::Init() {
  Add(0, u"Count");
}

void CGroupOptionsConditionFormulaTypeEnumTagMap::Init() {
  Add(0, u"SortDirection");
  Add(1, u"GroupName");
}

// Built in this order during static initialisation (one translation unit).
CDateConditionEnumTagMap g_DateConditionEnumTagMap;
CBooleanConditionEnumTagMap g_BooleanConditionEnumTagMap;
CFieldValueTypeEnumTagMap g_FieldValueTypeEnumTagMap;
CSelectionOperationEnumTagMap g_SelectionOperationEnumTagMap;
CFormulaSyntaxEnumTagMap g_FormulaSyntaxEnumTagMap;
CParameterFieldTypeEnumTagMap g_ParameterFieldTypeEnumTagMap;
CParameterSortOrderEnumTagMap g_ParameterSortOrderEnumTagMap;
CParameterSortMethodEnumTagMap g_ParameterSortMethodEnumTagMap;
CSummaryOperationEnumTagMap g_SummaryOperationEnumTagMap;
CRunningTotalConditionEnumTagMap g_RunningTotalConditionEnumTagMap;
CSortDirectionEnumTagMap g_SortDirectionEnumTagMap;
CSpecialFieldTypeEnumTagMap g_SpecialFieldTypeEnumTagMap;
CUnspecifiedValuesTypeEnumTagMap g_UnspecifiedValuesTypeEnumTagMap;
CTableJoinTypeEnumTagMap g_TableJoinTypeEnumTagMap;
CTVParameterValueRangeKindEnumTagMap g_TVParameterValueRangeKindEnumTagMap;
CTVRangeValueBoundTypeEnumTagMap g_TVRangeValueBoundTypeEnumTagMap;
// The table has no entry for 0, so the default pair supplies it in both directions: 0 is written
// as "Unknown", and "Unknown" is read back as an unlisted word that yields the default value 0.
CDirectoryItemTypeEnumTagMap g_DirectoryItemTypeEnumTagMap(0, u"Unknown");
CFormulaFieldOptionsEnumTagMap g_FormulaFieldOptionsEnumTagMap;
CTotallerNodeOptionsEnumTagMap g_TotallerNodeOptionsEnumTagMap;
CConnectionInfoKindEnumTagMap g_ConnectionInfoKindEnumTagMap;
CSQLFunctionOptionsEnumMap g_SQLFunctionOptionsEnumMap;
CFieldKindEnumMap g_FieldKindEnumMap;
CFieldDisplayNameTypeEnumMap g_FieldDisplayNameTypeEnumMap;
CCursorTypeEnumMap g_CursorTypeEnumMap;
CTableJoinOperatorEnumTagMap g_TableJoinOperatorEnumTagMap;
CTableJoinEnforcedEnumTagMap g_TableJoinEnforcedEnumTagMap;
CFieldLinkOperatorEnumTagMap g_FieldLinkOperatorEnumTagMap;
// Given a default for the same reason: an empty flag set matches no entry, and without the default
// text it would be written as a NULL string.
CParameterFieldUsageEnumTagMap g_ParameterFieldUsageEnumTagMap(0, u"Unknown");
CParameterDefaultValueDisplayTypeEnumTagMap g_ParameterDefaultValueDisplayTypeEnumTagMap;
CFormulaNullTreatmentEnumTagMap g_FormulaNullTreatmentEnumTagMap;
CTopNConditionFormulaTypeEnumTagMap g_TopNConditionFormulaTypeEnumTagMap;
CGroupOptionsConditionFormulaTypeEnumTagMap g_GroupOptionsConditionFormulaTypeEnumTagMap;

// Returns the global itself by reference, as tag maps cannot be copied. Its entries exist only
// once this file's static initialisation has run, so initialisers in other translation units must
// not rely on them.
CEnumXmlTag& GetTopNConditionFormulaTypeEnumTagMap() { return g_TopNConditionFormulaTypeEnumTagMap; }
CEnumXmlTag& GetGroupOptionsConditionFormulaTypeEnumTagMap() { return g_GroupOptionsConditionFormulaTypeEnumTagMap; }

}  // namespace _xml_util
