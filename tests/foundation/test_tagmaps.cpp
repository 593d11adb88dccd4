// The enum tag maps: every map against its table, and the lookup rules of values and flag sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/enumxmltag.h"

using namespace _xml_util;

namespace {

// One expected entry of a map. The text points at a literal and is not owned.
struct Pair {
  LONG value;
  const char16_t* text;
};

// The expected content of one map. The pairs must stand in ascending signed order, because the
// table test walks them side by side with the map's entries, and there must be at least one,
// because another test takes the first.
struct MapCase {
  // Becomes part of the test name, so it must be unique and consist of letters, digits and
  // underscores.
  const char* name;
  const CEnumXmlTag* map;
  // Puts the row into FlagSetTable as well, whose test expects the values to be separate bits.
  bool flagSet;
  // Null means that the map has no default. In that case defaultValue is not compared with
  // anything, and lookups that miss are expected to return the caller's fallback.
  const char16_t* defaultText;
  LONG defaultValue;
  std::vector<Pair> pairs;
};

// Test names and reports show the map by name rather than its bytes.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

// The persisted words of every enumeration, as the XML formats fix them.
const std::vector<MapCase>& AllMaps() {
  // Built on the first call and kept for the whole run. The rows hold addresses of the maps, so
  // building the table reads nothing from them. Words must match letter for letter, odd spellings
  // included, and gaps in the numbers are part of the expectation: SortDirectionEnumTagMap has no
  // 2 or 3, and FormulaSyntaxEnumTagMap starts at -1.
  static const std::vector<MapCase> maps = {
    {"DateConditionEnumTagMap", &g_DateConditionEnumTagMap, false, nullptr, 0,
     {{0, u"Daily"}, {1, u"Weekly"}, {2, u"Biweekly"}, {3, u"Semimonthly"}, {4, u"Monthly"}, {5, u"Quarterly"}, {6, u"Semiannually"}, {7, u"Annually"}, {8, u"by Second"}, {9, u"by Minute"}, {10, u"by Hour"}, {11, u"by AmPm"}}},
    {"BooleanConditionEnumTagMap", &g_BooleanConditionEnumTagMap, false, nullptr, 0,
     {{1, u"ToYes"}, {2, u"ToNo"}, {3, u"EveryYes"}, {4, u"EveryNo"}, {5, u"NextIsYes"}, {6, u"NextIsNo"}}},
    {"FieldValueTypeEnumTagMap", &g_FieldValueTypeEnumTagMap, false, nullptr, 0,
     {{0, u"xsd:byte"}, {1, u"xsd:unsignedByte"}, {2, u"xsd:short"}, {3, u"xsd:unsignedShort"}, {4, u"xsd:long"}, {5, u"xsd:unsignedLong"}, {6, u"xsd:decimal"}, {7, u"currency"}, {8, u"xsd:boolean"}, {9, u"xsd:date"}, {10, u"xsd:time"}, {11, u"xsd:string"}, {12, u"transientMemo"}, {13, u"persistentMemo"}, {14, u"blob"}, {15, u"xsd:dateTime"}, {16, u"decimal"}, {17, u"int64s"}, {18, u"int64u"}, {20, u"bitmap"}, {21, u"icon"}, {22, u"picture"}, {23, u"ole"}, {24, u"chart"}, {25, u"sameAsInput"}, {255, u"unknown"}}},
    {"SelectionOperationEnumTagMap", &g_SelectionOperationEnumTagMap, false, nullptr, 0,
     {{0, u"AnyValue"}, {1, u"Equal"}, {2, u"NotEqual"}, {3, u"LessThan"}, {4, u"GreaterThan"}, {5, u"NotGreaterThan"}, {6, u"NotLessThan"}, {7, u"InRange"}, {8, u"NotInRange"}, {9, u"OneOf"}, {10, u"NotOneOf"}, {11, u"OneOfNRanges"}, {12, u"NotOneOfNRanges"}, {13, u"InPeriod"}, {14, u"NotInPeriod"}, {15, u"IsTrue"}, {16, u"IsFalse"}, {17, u"Like"}, {18, u"NotLike"}, {19, u"LikeOneOf"}, {20, u"NotLikeOneOf"}, {21, u"StartWith"}, {22, u"NotStartWith"}, {23, u"StartWithOneOf"}, {24, u"NotStartWithOneOf"}, {25, u"Formula"}, {26, u"IsNull"}, {27, u"IsNotNull"}}},
    {"FormulaSyntaxEnumTagMap", &g_FormulaSyntaxEnumTagMap, false, nullptr, 0,
     {{-1, u"SQL"}, {1, u"Talvero"}, {2, u"Basic"}}},
    {"ParameterFieldTypeEnumTagMap", &g_ParameterFieldTypeEnumTagMap, false, nullptr, 0,
     {{0, u"ReportParameter"}, {1, u"StoredProcedureParameter"}, {2, u"QueryParameter"}, {3, u"ConnectionParameter"}, {4, u"MetaDataParameter"}}},
    {"ParameterSortOrderEnumTagMap", &g_ParameterSortOrderEnumTagMap, false, nullptr, 0,
     {{0, u"NoSort"}, {1, u"AlphabeticalAscending"}, {2, u"AlphabeticalDescending"}, {3, u"NumericalAscending"}, {4, u"NumericalDescending"}, {5, u"DateTimeAscending"}, {6, u"DateTimeDescending"}}},
    {"ParameterSortMethodEnumTagMap", &g_ParameterSortMethodEnumTagMap, false, nullptr, 0,
     {{0, u"BasedOnValue"}, {1, u"BasedOnDescription"}}},
    {"SummaryOperationEnumTagMap", &g_SummaryOperationEnumTagMap, false, nullptr, 0,
     {{0, u"Sum"}, {1, u"Average"}, {2, u"Variance"}, {3, u"StandardDeviation"}, {4, u"Maximum"}, {5, u"Minimum"}, {6, u"Count"}, {7, u"PopVariance"}, {8, u"PopStandardDeviation"}, {9, u"DistinctCount"}, {10, u"Correlation"}, {11, u"Covariance"}, {12, u"WeightedAvg"}, {13, u"Median"}, {14, u"Percentile"}, {15, u"NthLargest"}, {16, u"NthSmallest"}, {17, u"Mode"}, {18, u"NthMostFrequent"}, {19, u"Percentage"}}},
    {"RunningTotalConditionEnumTagMap", &g_RunningTotalConditionEnumTagMap, false, nullptr, 0,
     {{0, u"NoCondition"}, {1, u"OnChangeOfField"}, {2, u"OnChangeOfGroup"}, {3, u"OnFormula"}}},
    {"SortDirectionEnumTagMap", &g_SortDirectionEnumTagMap, false, nullptr, 0,
     {{0, u"AscendingOrder"}, {1, u"DescendingOrder"}, {4, u"TopNOrder"}, {5, u"BottomNOrder"}, {6, u"TopNPercentage"}, {7, u"BottomNPercentage"}}},
    {"SpecialFieldTypeEnumTagMap", &g_SpecialFieldTypeEnumTagMap, false, nullptr, 0,
     {{0, u"RecordKey"}, {1, u"RecordGroupPath"}, {2, u"PrintDate"}, {3, u"PrintTime"}, {4, u"ModificationDate"}, {5, u"ModificationTime"}, {6, u"DataDate"}, {7, u"DataTime"}, {8, u"RecordNumber"}, {9, u"PageNumber"}, {10, u"GroupNumber"}, {11, u"TotalPageCount"}, {12, u"ReportTitle"}, {13, u"ReportComments"}, {14, u"RecordSelection"}, {15, u"GroupSelection"}, {16, u"FileName"}, {17, u"FileAuthor"}, {18, u"FileCreationDate"}, {19, u"PageNofM"}, {20, u"ReportPath"}, {21, u"RecordGroupNamePath"}}},
    {"UnspecifiedValuesTypeEnumTagMap", &g_UnspecifiedValuesTypeEnumTagMap, false, nullptr, 0,
     {{0, u"MergeValues"}, {1, u"DiscardValues"}, {2, u"SeperateValues"}}},
    {"TableJoinTypeEnumTagMap", &g_TableJoinTypeEnumTagMap, false, nullptr, 0,
     {{0, u"EqualJoin"}, {1, u"LeftOuterJoin"}, {2, u"RightOuterJoin"}, {3, u"OuterJoin"}, {4, u"GreaterThanJoin"}, {5, u"LessThanJoin"}, {6, u"GreaterOrEqualJoin"}, {7, u"LessOrEqualJoin"}, {8, u"NotEqualJoin"}, {9, u"Advance"}}},
    {"TVParameterValueRangeKindEnumTagMap", &g_TVParameterValueRangeKindEnumTagMap, false, nullptr, 0,
     {{0, u"Range"}, {1, u"Discrete"}, {2, u"DiscreteAndRange"}}},
    {"TVRangeValueBoundTypeEnumTagMap", &g_TVRangeValueBoundTypeEnumTagMap, false, nullptr, 0,
     {{0, u"Unbounded"}, {1, u"Exclusive"}, {2, u"Inclusive"}}},
    {"DirectoryItemTypeEnumTagMap", &g_DirectoryItemTypeEnumTagMap, false, u"Unknown", 0,
     {{1, u"Server"}, {2, u"Folder"}, {4, u"Report"}, {8, u"Connection"}, {16, u"Service"}, {19, u"AllFolders"}, {32, u"Cube"}, {64, u"CubeView"}, {128, u"CubeDef"}, {32768, u"NewConnection"}, {2147483647, u"All"}}},
    {"FormulaFieldOptionsEnumTagMap", &g_FormulaFieldOptionsEnumTagMap, true, nullptr, 0,
     {{1, u"HasSideEffects"}, {2, u"DependsOnRecurringField"}, {4, u"DependsOnSummaryField"}, {8, u"DependsOnRunningTotalField"}, {16, u"DependsOnPrintOrderField"}, {32, u"DependentOnDateTime"}, {64, u"DependentOnStringComparison"}, {128, u"DependentOnDefaultAttribute"}, {256, u"DependentOnCurrentFieldValue"}}},
    {"TotallerNodeOptionsEnumTagMap", &g_TotallerNodeOptionsEnumTagMap, true, nullptr, 0,
     {{1, u"IsLeafNode"}}},
    {"ConnectionInfoKindEnumTagMap", &g_ConnectionInfoKindEnumTagMap, false, nullptr, 0,
     {{0, u"Unknown"}, {1, u"SQL"}, {2, u"Query"}, {3, u"MetaData"}, {4, u"DBFile"}, {5, u"TVQE"}, {6, u"OLAP"}, {7, u"Veltrum"}}},
    {"SQLFunctionOptionsEnumMap", &g_SQLFunctionOptionsEnumMap, true, nullptr, 0,
     {{1, u"EmptyBracket"}}},
    {"FieldKindEnumMap", &g_FieldKindEnumMap, false, nullptr, 0,
     {{1, u"DatabaseField"}, {2, u"FormulaField"}, {3, u"ParameterField"}, {4, u"SpecialField"}, {5, u"SummaryField"}, {6, u"GroupNameField"}}},
    {"FieldDisplayNameTypeEnumMap", &g_FieldDisplayNameTypeEnumMap, false, nullptr, 0,
     {{0, u"Name"}, {1, u"ShortName"}, {2, u"LongName"}, {3, u"Description"}, {4, u"FormulaForm"}, {5, u"HeadingText"}}},
    {"CursorTypeEnumMap", &g_CursorTypeEnumMap, false, nullptr, 0,
     {{0, u"ReadOnly"}, {1, u"ReadWrite"}}},
    {"TableJoinOperatorEnumTagMap", &g_TableJoinOperatorEnumTagMap, false, nullptr, 0,
     {{0, u"Unknown"}, {1, u"Inner"}, {2, u"LeftOuter"}, {4, u"RightOuter"}, {8, u"FullOuter"}, {16, u"Union"}, {32, u"Cross"}, {64, u"Parallel"}, {128, u"Series"}, {256, u"Product"}, {512, u"TableRelation"}}},
    {"TableJoinEnforcedEnumTagMap", &g_TableJoinEnforcedEnumTagMap, false, nullptr, 0,
     {{1, u"NotEnforced"}, {2, u"From"}, {4, u"To"}, {8, u"Both"}}},
    {"FieldLinkOperatorEnumTagMap", &g_FieldLinkOperatorEnumTagMap, false, nullptr, 0,
     {{1, u"And"}, {2, u"Or"}, {4, u"Equal"}, {8, u"NotEqual"}, {16, u"LessThan"}, {32, u"LessThanOrEqual"}, {64, u"GreaterThan"}, {128, u"GreaterThanOrEqual"}, {256, u"Plus"}, {512, u"Minus"}, {1024, u"Multiply"}, {2048, u"Divide"}, {4096, u"Unknown"}}},
    {"ParameterFieldUsageEnumTagMap", &g_ParameterFieldUsageEnumTagMap, true, u"Unknown", 0,
     {{1, u"InUse"}, {2, u"NotInUse"}, {4, u"CurrentValuesProvidedByServer"}, {8, u"ShownOnPanel"}, {16, u"EditableOnPanel"}, {32, u"DataFetching"}, {64, u"IsLinked"}}},
    {"ParameterDefaultValueDisplayTypeEnumTagMap", &g_ParameterDefaultValueDisplayTypeEnumTagMap, false, nullptr, 0,
     {{0, u"DescriptionOnly"}, {1, u"DescriptionAndValue"}}},
    {"FormulaNullTreatmentEnumTagMap", &g_FormulaNullTreatmentEnumTagMap, false, nullptr, 0,
     {{0, u"Exception"}, {1, u"Default"}}},
    {"TopNConditionFormulaTypeEnumTagMap", &g_TopNConditionFormulaTypeEnumTagMap, false, nullptr, 0,
     {{0, u"Count"}}},
    {"GroupOptionsConditionFormulaTypeEnumTagMap", &g_GroupOptionsConditionFormulaTypeEnumTagMap, false, nullptr, 0,
     {{0, u"SortDirection"}, {1, u"GroupName"}}},
  };
  return maps;
}

// Keeps a null BSTR apart from an empty one, which COM code often treats alike: null gives
// "<NULL>", empty gives "". The tests need this, since null is the answer for a value without a
// word.
std::u16string Text(BSTR b) { return b != nullptr ? std::u16string(b, SysStringLen(b)) : std::u16string(u"<NULL>"); }

// Takes a BSTR result and frees it.
std::u16string Take(BSTR b) {
  // The copy has to be made before the string is freed. SysFreeString accepts null, so a null
  // result needs no check.
  std::u16string t = Text(b);
  SysFreeString(b);
  return t;
}

// Expects S_OK for a value without a word too; that case shows as "<NULL>" and not as an error
// code.
std::u16string ValueText(const CEnumXmlTag& map, LONG value) {
  // Starts as a pointer that is neither null nor valid, so a lookup that forgets to set its result
  // cannot pass for one that returned null.
  BSTR out = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(S_OK, ValueToText(map, value, &out));
  return Take(out);
}

// The counterpart of ValueText for a set of flags, with the same marker in the result pointer.
std::u16string FlagText(const CEnumXmlTag& map, LONG flags) {
  BSTR out = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(S_OK, FlagsToText(map, flags, &out));
  return Take(out);
}

// Runs its tests once for each row of AllMaps.
class TagMapTable : public ::testing::TestWithParam<MapCase> {};

TEST_P(TagMapTable, HoldsExactlyItsPairsInValueOrder) {
  const MapCase& c = GetParam();
  const auto& entries = c.map->GetEntries();
  // Must stop the test on a mismatch: the loop below advances the iterator without comparing it
  // with the end, so a map with fewer entries than the row would be read past its last one.
  ASSERT_EQ(c.pairs.size(), entries.size());
  auto it = entries.begin();
  for (const Pair& p : c.pairs) {
    EXPECT_EQ(p.value, it->first);
    // Stops here because building a std::u16string from a null pointer is undefined.
    ASSERT_NE(nullptr, it->second);
    EXPECT_EQ(std::u16string(p.text), std::u16string(it->second));
    ++it;
  }
  if (c.defaultText == nullptr) {
    EXPECT_EQ(nullptr, c.map->GetDefaultText());
  } else {
    ASSERT_NE(nullptr, c.map->GetDefaultText());
    EXPECT_EQ(std::u16string(c.defaultText), std::u16string(c.map->GetDefaultText()));
    // The default value is compared only for maps that have a default text.
    EXPECT_EQ(c.defaultValue, c.map->GetDefaultValue());
  }
}

// Writes and reads back each word of the row. This needs the words of a map to be unique, since
// reading a repeated word would give the first value that has it.
TEST_P(TagMapTable, EveryValueWritesItsTextAndReadsBack) {
  const MapCase& c = GetParam();
  for (const Pair& p : c.pairs) {
    EXPECT_EQ(std::u16string(p.text), ValueText(*c.map, p.value)) << p.value;
    // 4711 is in none of the tables, so in a map without a default a failed read shows up as 4711.
    // The two maps with a default would answer 0, which is not among their pairs either.
    EXPECT_EQ(p.value, TextToValue(*c.map, p.text, 4711)) << p.value;
  }
}

// A map with a default text answers a miss with its own default, for writing and for reading, and
// ignores the caller's fallback; one without writes null and returns the fallback.
// DirectoryItemTypeEnumTagMap gives "Unknown" and 0, SortDirectionEnumTagMap gives null and 4711.
// Null and empty texts count as misses too.
TEST_P(TagMapTable, UnknownValuesAndTextsFallBackToDefaultOrCaller) {
  const MapCase& c = GetParam();
  // A value none of the maps has.
  const LONG missing = 123456;
  const std::u16string expected = c.defaultText != nullptr ? std::u16string(c.defaultText) : u"<NULL>";
  EXPECT_EQ(expected, ValueText(*c.map, missing));
  const LONG fallback = 4711;
  const LONG expectedValue = c.defaultText != nullptr ? c.defaultValue : fallback;
  EXPECT_EQ(expectedValue, TextToValue(*c.map, u"NoSuchWord", fallback));
  EXPECT_EQ(expectedValue, TextToValue(*c.map, nullptr, fallback));
  EXPECT_EQ(expectedValue, TextToValue(*c.map, u"", fallback));
  // Texts compare with case: the first text in upper case is not a word of the map (unless
  // it already is upper case).
  std::u16string upper(c.pairs.front().text);
  // Stays false when the first word has no lower-case letter. "Daily" becomes "DAILY" and must
  // miss, while "SQL" is unchanged and would rightly be found, so the check is skipped for it.
  bool changed = false;
  for (auto& ch : upper)
    if (ch >= u'a' && ch <= u'z') {
      // ASCII lower-case letters lie 32 above their capitals: 97 for a, 65 for A.
      ch = static_cast<char16_t>(ch - 32);
      changed = true;
    }
  if (changed) {
    EXPECT_EQ(expectedValue, TextToValue(*c.map, upper.c_str(), fallback));
  }
}

// Picks the flag set rows out of AllMaps. The rows are copied, but they still point at the same
// maps.
std::vector<MapCase> FlagSetMaps() {
  std::vector<MapCase> maps;
  for (const MapCase& c : AllMaps())
    if (c.flagSet) maps.push_back(c);
  return maps;
}

class FlagSetTable : public ::testing::TestWithParam<MapCase> {};

// Checks each flag alone and then the whole set. The expected text follows the order of the pairs,
// since flags are written in ascending value order with ", " between them. For
// ParameterFieldUsageEnumTagMap the union is 127 and the text has seven words, from "InUse" to
// "IsLinked".
TEST_P(FlagSetTable, FlagSetsJoinAndSplitTheirWords) {
  const MapCase& c = GetParam();
  ULONG all = 0;
  std::u16string joined;
  for (const Pair& p : c.pairs) {
    EXPECT_EQ(std::u16string(p.text), FlagText(*c.map, p.value));
    EXPECT_EQ(p.value, TextToFlags(*c.map, p.text, 4711));
    // Collected as unsigned, so that a flag in the sign bit would not bring signed arithmetic into
    // play.
    all |= static_cast<ULONG>(p.value);
    if (!joined.empty()) joined += u", ";
    joined += p.text;
  }
  EXPECT_EQ(joined, FlagText(*c.map, static_cast<LONG>(all)));
  EXPECT_EQ(static_cast<LONG>(all), TextToFlags(*c.map, joined.c_str(), 4711));
  const std::u16string none = c.defaultText != nullptr ? std::u16string(c.defaultText) : u"<NULL>";
  // None of the flag set tables has an entry for 0, so an empty set gives the default text, or
  // null without one.
  EXPECT_EQ(none, FlagText(*c.map, 0));
}

std::string MapName(const ::testing::TestParamInfo<MapCase>& info) { return info.param.name; }

// The 32 rows run through three tests each, and the four flag sets through one more.
INSTANTIATE_TEST_SUITE_P(AllMaps, TagMapTable, ::testing::ValuesIn(AllMaps()), MapName);
INSTANTIATE_TEST_SUITE_P(FlagSets, FlagSetTable, ::testing::ValuesIn(FlagSetMaps()), MapName);

// Guards the table itself. A new row means raising the count here, and for a flag set the second
// count too. The loops compare each pair of rows once, so a copied row that still points at its
// neighbour's map is caught.
TEST(TagMaps, AllThirtyTwoAreDistinctObjects) {
  ASSERT_EQ(32u, AllMaps().size());
  ASSERT_EQ(4u, FlagSetMaps().size());
  for (size_t i = 0; i < AllMaps().size(); ++i)
    for (size_t j = i + 1; j < AllMaps().size(); ++j) EXPECT_NE(AllMaps()[i].map, AllMaps()[j].map);
}

// Compares addresses: the accessors must hand out the global maps themselves, not copies with the
// same content.
TEST(TagMaps, AccessorsGiveTheConditionFormulaMaps) {
  EXPECT_EQ(&g_TopNConditionFormulaTypeEnumTagMap, &GetTopNConditionFormulaTypeEnumTagMap());
  EXPECT_EQ(&g_GroupOptionsConditionFormulaTypeEnumTagMap, &GetGroupOptionsConditionFormulaTypeEnumTagMap());
}

TEST(TagMaps, ValueLookups) {
  // 2 falls into the gap between DescendingOrder (1) and TopNOrder (4), and a gap is a miss like
  // any other.
  EXPECT_EQ(u"<NULL>", ValueText(g_SortDirectionEnumTagMap, 2));
  // The whole word must match. "Ascending" is just the start of "AscendingOrder", which would give
  // 0, so the fallback 1 comes back.
  EXPECT_EQ(1, TextToValue(g_SortDirectionEnumTagMap, u"Ascending", 1));
  EXPECT_EQ(u"Unknown", ValueText(g_DirectoryItemTypeEnumTagMap, 0));
  // "Unknown" is the default text and not an entry. Reading it misses, and the miss gives the
  // default value 0 instead of the fallback 7.
  EXPECT_EQ(0, TextToValue(g_DirectoryItemTypeEnumTagMap, u"Unknown", 7));
  EXPECT_EQ(4, TextToValue(g_DirectoryItemTypeEnumTagMap, u"Report", 7));
  EXPECT_EQ(0, TextToValue(g_DirectoryItemTypeEnumTagMap, u"report", 7));
  EXPECT_EQ(-1, TextToValue(g_FormulaSyntaxEnumTagMap, u"SQL", 5));
  EXPECT_EQ(u"RecordNumber", ValueText(g_SpecialFieldTypeEnumTagMap, 8));
  EXPECT_EQ(u"PageNumber", ValueText(g_SpecialFieldTypeEnumTagMap, 9));
  // The pointer field types and the field kinds 0 and 7 have no words.
  EXPECT_EQ(u"<NULL>", ValueText(g_FieldValueTypeEnumTagMap, 100));
  EXPECT_EQ(u"<NULL>", ValueText(g_FieldValueTypeEnumTagMap, 101));
  EXPECT_EQ(u"<NULL>", ValueText(g_FieldKindEnumMap, 0));
  EXPECT_EQ(u"<NULL>", ValueText(g_FieldKindEnumMap, 7));
  // A null result pointer is refused with E_POINTER, even for a value that has a word.
  EXPECT_EQ(E_POINTER, ValueToText(g_FieldKindEnumMap, 1, nullptr));
}

TEST(TagMaps, FlagSetTexts) {
  // 5 is 1 plus 4, so the words for those two bits appear and the one for 2 does not.
  EXPECT_EQ(u"HasSideEffects, DependsOnSummaryField", FlagText(g_FormulaFieldOptionsEnumTagMap, 5));
  EXPECT_EQ(u"<NULL>", FlagText(g_FormulaFieldOptionsEnumTagMap, 0));
  EXPECT_EQ(u"Unknown", FlagText(g_ParameterFieldUsageEnumTagMap, 0));
  // Bits that no entry covers are dropped; only such bits give the default.
  EXPECT_EQ(u"InUse, IsLinked", FlagText(g_ParameterFieldUsageEnumTagMap, 1 | 64 | 1024));
  EXPECT_EQ(u"Unknown", FlagText(g_ParameterFieldUsageEnumTagMap, 1024));
  EXPECT_EQ(u"<NULL>", FlagText(g_TotallerNodeOptionsEnumTagMap, 2));
  EXPECT_EQ(E_POINTER, FlagsToText(g_TotallerNodeOptionsEnumTagMap, 1, nullptr));
}

// Words are split at commas, and the spaces, tabs and line breaks around them are dropped. Unknown
// and empty words are skipped, and a repeated word changes nothing. Null text gives the fallback,
// but text without a known word gives 0. This differs from TextToValue: for
// ParameterFieldUsageEnumTagMap null gives the fallback 99 here, although the map has a default.
TEST(TagMaps, FlagSetReading) {
  struct Case {
    const CEnumXmlTag* map;
    const char16_t* text;
    LONG fallback;
    LONG expected;
  };
  // The sums behind the expected numbers: 5 is 1 + 4, 33 is 32 + 1, and 9 is 1 + 8.
  const Case cases[] = {
      {&g_FormulaFieldOptionsEnumTagMap, u" HasSideEffects ,DependsOnSummaryField,Bogus", 99, 5},
      {&g_FormulaFieldOptionsEnumTagMap, u"Bogus", 99, 0},
      {&g_FormulaFieldOptionsEnumTagMap, nullptr, 99, 99},
      {&g_FormulaFieldOptionsEnumTagMap, u"", 99, 0},
      {&g_FormulaFieldOptionsEnumTagMap, u",, ,", 99, 0},
      {&g_FormulaFieldOptionsEnumTagMap, u"\tDependentOnDateTime\t,\r\nHasSideEffects", 99, 33},
      {&g_FormulaFieldOptionsEnumTagMap, u"HasSideEffects, HasSideEffects", 99, 1},
      // Case matters, as for single values.
      {&g_FormulaFieldOptionsEnumTagMap, u"hassideeffects", 99, 0},
      {&g_ParameterFieldUsageEnumTagMap, u"Bogus", 99, 0},
      {&g_ParameterFieldUsageEnumTagMap, nullptr, 99, 99},
      {&g_ParameterFieldUsageEnumTagMap, u"InUse, ShownOnPanel", 99, 9},
      {&g_SQLFunctionOptionsEnumMap, u"EmptyBracket", 0, 1},
  };
  for (const Case& c : cases) {
    // The text is narrowed one unit at a time for the failure message, which works because the
    // texts are ASCII. A null text prints as NULL.
    EXPECT_EQ(c.expected, TextToFlags(*c.map, c.text, c.fallback))
        << (c.text ? std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) : "NULL");
  }
}

// A map of one's own shows the rules that the library's maps do not exercise.
class TestMap final : public CEnumXmlTag {
 public:
  // The constructor calls Init itself, because a virtual call from the base constructor would not
  // reach this override.
  explicit TestMap(LONG defaultValue = 0, const OLECHAR* defaultText = nullptr) : CEnumXmlTag(defaultValue, defaultText) {
    Init();
  }
  void Init() override {
    Add(0, u"Zero");
    Add(1, u"One");
    Add(2, u"Two");
    // 3 overlaps the entries for 1 and 2, to show which of them a flag walk takes first.
    Add(3, u"Both");
    // An entry that exists but has no text, which is different from a missing entry.
    Add(8, nullptr);
    Add(16, u"Sixteen");
    // The lowest LONG, in which just the sign bit is set. It is written as a difference because
    // 2147483648 does not fit into an int.
    Add(-2147483647 - 1, u"Top");
    Add(20, u"Twenty");
    // Repeats the word of 1, to show which value a read returns.
    Add(21, u"One");
  }
};

// A value has one text at a time. After the second Add the old word "Two" is gone, so reading it
// returns the fallback 7.
TEST(TagMapRules, AddReplacesTheTextOfAValue) {
  TestMap map;
  map.Add(2, u"Deux");
  EXPECT_EQ(u"Deux", ValueText(map, 2));
  EXPECT_EQ(2, TextToValue(map, u"Deux", 7));
  EXPECT_EQ(7, TextToValue(map, u"Two", 7));
}

TEST(TagMapRules, EntryWithoutTextGivesNullAndNeverMatches) {
  TestMap map(5, u"Default");
  // 8 is an entry without text and gives null, although the map has a default. 9 is no entry at
  // all, so the default text is used.
  EXPECT_EQ(u"<NULL>", ValueText(map, 8));
  EXPECT_EQ(u"Default", ValueText(map, 9));
  // Reading: the first entry in value order wins ("One" is both 1 and 21).
  EXPECT_EQ(1, TextToValue(map, u"One", 7));
}

TEST(TagMapRules, FlagSetWalkInValueOrder) {
  TestMap map;
  // The negative entry comes first in value order but needs the sign bit. The zero entry
  // matches when it is reached while bits remain (or the set is 0); "Both" (3) never matches
  // here, since "One" and "Two" come first and take its bits.
  EXPECT_EQ(u"Zero, One, Two", FlagText(map, 3));
  // The set is 27. The entry for 8 matches but has no text, so it adds no word and no empty place
  // between the commas.
  EXPECT_EQ(u"Zero, One, Two, Sixteen", FlagText(map, 1 | 2 | 8 | 16));
  // "Top" uses up the only bit, so "Zero" is not added after it.
  EXPECT_EQ(u"Top", FlagText(map, static_cast<LONG>(0x80000000u)));
  EXPECT_EQ(u"Zero", FlagText(map, 0));
  // 20 is 16 + 4. "Sixteen" comes first and takes 16, which leaves 4; "Twenty" needs both bits and
  // no longer matches, so the 4 is dropped.
  EXPECT_EQ(u"Zero, Sixteen", FlagText(map, 20));
  // Reading ORs the first entry of each word; the zero entry counts as a match.
  EXPECT_EQ(0, TextToFlags(map, u"Zero", 7));
  // 1 + 16 + 2 gives 19. Had "One" been read as 21, the result would be 23.
  EXPECT_EQ(19, TextToFlags(map, u"One,Sixteen,Two", 7));
  EXPECT_EQ(static_cast<LONG>(0x80000001u), TextToFlags(map, u"Top,One", 7));
}

TEST(TagMapRules, FlagReadingStopsOnceAllBitsAreSet) {
  // -1 has all bits set, so once "All" is read, neither "One" nor the unknown word can change the
  // result. When writing, -1 also comes first in signed order and takes all bits, so "One" does
  // not appear.
  class Full final : public CEnumXmlTag {
   public:
    Full() : CEnumXmlTag(0, nullptr) { Init(); }
    void Init() override {
      Add(-1, u"All");
      Add(1, u"One");
    }
  } map;
  EXPECT_EQ(-1, TextToFlags(map, u"All,One,Bogus", 0));
  EXPECT_EQ(u"All", FlagText(map, -1));
}

}  // namespace
