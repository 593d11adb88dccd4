// Element maps: the lookup of a path (the four matching rules, chains, first match wins), the
// splitting of container and key-value item names, ITVXmlSerialize and ITVSAXEventHandler over
// a map, and the exact writer calls of a whole object (chained members in place).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/test_saxutil_classes.h"

using saxtest::CSaxTestObject;
using saxtest::RecordingWriter;

namespace {

// Turns a missed lookup into "(none)", so hits and misses fit one table of expected names. Reading
// match.entry needs this test first, since a miss has no entry to name.
std::string NameOf(const ElementMatch& match) {
  return match ? saxtest::Narrow(match.entry->name) : std::string("(none)");
}

TEST(ElementMapLookup, PathsFindTheirEntriesByTheFourRules) {
  CSaxTestObject* object = nullptr;
  CComPtr<IUnknown> held = CSaxTestObject::Make(&object);
  ASSERT_TRUE(held);
  // The entry column holds the name as written in the map, not the path looked up: "Property/Name"
  // must come back as "Property/[Name,Value]", because one key-value entry serves its item element
  // and both elements inside it.
  struct Case {
    const char16_t* path;
    const char* entry;
  } cases[] = {
      {u"Long", "Long"},
      {u"Lon", "(none)"},             // a prefix of a name is not an element above it
      {u"LongX", "(none)"},
      {u"long", "(none)"},            // case-sensitive
      {u"Numbers", "Numbers/Number"},  // the container element of the entry
      {u"Numbers/Number", "Numbers/Number"},
      {u"Numbers/Other", "(none)"},
      {u"Numbers/Number/Deeper", "(none)"},
      {u"Values", "Values"},
      {u"Values/Anything/Below", "Values"},  // an entry of one element takes the events below it
      {u"Property", "Property/[Name,Value]"},
      {u"Property/Name", "Property/[Name,Value]"},
      {u"Property/Value", "Property/[Name,Value]"},
      {u"Property/Other", "(none)"},
      {u"Property/NameX", "(none)"},
      {u"Map", "Map/Pair/[Key,Value]"},
      {u"Map/Pair", "Map/Pair/[Key,Value]"},
      {u"Map/Pair/Key", "Map/Pair/[Key,Value]"},
      {u"Map/Pair/Value", "Map/Pair/[Key,Value]"},
      {u"Map/Pair/Other", "(none)"},
      {u"Pair/Key", "(none)"},  // the outer element is part of the path
      {u"LevelName", "LevelName"},
      {u"Unknown", "(none)"},
      {u"", "(none)"},
  };
  for (const Case& c : cases) {
    // The map comes from the class and the object is passed beside it, so the same entries can be
    // resolved against different instances.
    EXPECT_EQ(NameOf(FindElementEntry(CSaxTestObject::GetElementMap(), object, c.path)), c.entry)
        << saxtest::Narrow(c.path);
  }
  // A null path is a plain miss, the same result as the empty path at the end of the table.
  EXPECT_FALSE(FindElementEntry(CSaxTestObject::GetElementMap(), object, nullptr));
}

// A chained member lives in a base class part of the object, so the match must carry that part's
// address as well as the entry.
TEST(ElementMapLookup, AChainedEntryLocatesItsMemberInTheChainedPart) {
  CSaxTestObject* object = nullptr;
  CComPtr<IUnknown> held = CSaxTestObject::Make(&object);
  const ElementMatch match = FindElementEntry(CSaxTestObject::GetElementMap(), object, u"LevelName");
  ASSERT_TRUE(match);
  // The comparison is between raw addresses, so the inner cast has to come first: it moves the
  // pointer to the base part, which need not begin where the whole object begins. Casting straight
  // to void* would give the address of the object instead.
  EXPECT_EQ(match.part, static_cast<void*>(static_cast<saxtest::CSaxTestLevel<CSaxTestObject>*>(object)));
  EXPECT_EQ(match.Member(), static_cast<void*>(&object->m_levelName));
  EXPECT_EQ(match.entry->kind, MemberKind::Word);

  const ElementMatch own = FindElementEntry(CSaxTestObject::GetElementMap(), object, u"Double");
  ASSERT_TRUE(own);
  EXPECT_EQ(own.Member(), static_cast<void*>(&object->m_double));
  EXPECT_EQ(own.entry->kind, MemberKind::Double);
  // A key-value entry binds two members. Member() gives the map itself and Second() gives the
  // string that holds the key while a pair is being read, here m_bag and m_bagKey.
  const ElementMatch map = FindElementEntry(CSaxTestObject::GetElementMap(), object, u"Property/Name");
  EXPECT_EQ(map.Member(), static_cast<void*>(&object->m_bag));
  EXPECT_EQ(map.Second(), static_cast<void*>(&object->m_bagKey));
  EXPECT_EQ(map.entry->kind, MemberKind::Map);
}

// A hand-built map: the first entry that matches wins, even when a later one names the path
// exactly.
struct OrderProbe {
  // The values are never read; the two members exist so that their addresses tell which entry was
  // hit.
  int first = 0;
  int second = 0;
};

TEST(ElementMapLookup, TheFirstMatchingEntryWins) {
  // No count is passed to the lookup, and the default entry closes the list. For the path "Items"
  // both entries qualify: the first because "Items" is the container of "Items/Item", the second
  // because it is the exact name. Changing the order would change the result.
  static constexpr ElementMapEntry entries[] = {
      MakeElementEntry<OrderProbe, &OrderProbe::first>(u"Items/Item", _sax_util::g_SAXIntSerializer),
      MakeElementEntry<OrderProbe, &OrderProbe::second>(u"Items", _sax_util::g_SAXIntSerializer),
      ElementMapEntry{},
  };
  OrderProbe probe;
  const ElementMatch match = FindElementEntry(entries, &probe, u"Items");
  ASSERT_TRUE(match);
  EXPECT_EQ(match.Member(), &probe.first);
  // Below "Items/Item" only the second entry (one element, rule 4) matches.
  EXPECT_EQ(FindElementEntry(entries, &probe, u"Items/Other").Member(), &probe.second);

  // An entry for the whole object takes every element below its own, with the object itself.
  static constexpr ElementMapEntry whole[] = {
      MakeWholeObjectEntry<OrderProbe>(u"xml", _sax_util::g_SAXIntSerializer),
      ElementMapEntry{},
  };
  // The path lies two levels below "xml", and Member() must be the address of the object itself,
  // not of a field inside it.
  const ElementMatch below = FindElementEntry(whole, &probe, u"xml/Schema/ElementType");
  ASSERT_TRUE(below);
  EXPECT_EQ(below.Member(), &probe);
  EXPECT_EQ(below.entry->kind, MemberKind::WholeObject);
}

// One entry at a time, names whose first part follows a "/" included: the lookup and
// ElementNameMatches agree on every rule.
TEST(ElementMapLookup, SingleEntriesMatchByTheRulesWhateverTheirFirstUnit) {
  // A leading slash counts differently by the kind of name. In a key-value name empty parts drop
  // out, so "/Map//Pair/[Key,Value]" matches "Map/Pair/Key". In a plain name the slash is part of
  // the text, so "/Values" matches "/Values" but not "Values", nor the other way round.
  struct Case {
    const char16_t* name;
    const char16_t* path;
    bool matches;
  } cases[] = {
      {u"/Map//Pair/[Key,Value]", u"Map/Pair/Key", true},  // empty parts are ignored
      {u"/Map//Pair/[Key,Value]", u"Map/Pair/Value", true},
      {u"/Map//Pair/[Key,Value]", u"Map/Pair/Other", false},
      {u"/Property/[Name,Value]", u"Property/Name", true},
      {u"/Values", u"/Values", true},
      {u"/Values", u"Values", false},
      {u"Values", u"Values/Below", true},
      {u"Values", u"values/Below", false},
      {u"Values", u"/Values", false},
      {u"Items/Item", u"Items", true},
      {u"Items/Item", u"Item", false},
      {u"", u"Items", false},
  };
  OrderProbe probe;
  for (const Case& c : cases) {
    // The map is rebuilt for each case with a single real entry, so no other entry can answer for
    // the one under test.
    const ElementMapEntry entries[] = {
        MakeElementEntry<OrderProbe, &OrderProbe::first>(c.name, _sax_util::g_SAXIntSerializer),
        ElementMapEntry{},
    };
    const std::string what = saxtest::Narrow(c.name) + " for " + saxtest::Narrow(c.path);
    // The lookup and the bare name comparison are held to the same expected value; a rule changed
    // in one of them alone fails here.
    EXPECT_EQ(static_cast<bool>(FindElementEntry(entries, &probe, c.path)), c.matches) << what;
    EXPECT_EQ(ElementNameMatches(c.name, c.path), c.matches) << what;
  }
}

TEST(ElementMapNames, KeyValueItemNamesSplitIntoOuterItemKeyAndValue) {
  // The outer part is empty when nothing stands above the item element. A name is refused when the
  // brackets hold a single name, as in "Property/[Name]", or when no item element comes before
  // them, as in "[Name,Value]".
  struct Case {
    const char16_t* name;
    bool splits;
    const char16_t* outer;
    const char16_t* item;
    const char16_t* key;
    const char16_t* value;
  } cases[] = {
      {u"Property/[Name,Value]", true, u"", u"Property", u"Name", u"Value"},
      {u"Formula/[ID,Value]", true, u"", u"Formula", u"ID", u"Value"},
      {u"Map/Pair/[Key,Value]", true, u"Map", u"Pair", u"Key", u"Value"},
      {u"/Map//Pair/[Key,Value]", true, u"Map", u"Pair", u"Key", u"Value"},  // empty parts are ignored
      {u"Property/[Name]", false, u"", u"", u"", u""},
      {u"[Name,Value]", false, u"", u"", u"", u""},
      {u"", false, u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    KeyValueItemName parts;
    ASSERT_EQ(SplitKeyValueItemName(c.name, parts), c.splits) << saxtest::Narrow(c.name);
    // The parts are checked only after a successful split; nothing is promised here about their
    // contents after a refusal.
    if (!c.splits) continue;
    EXPECT_EQ(parts.outer, c.outer);
    EXPECT_EQ(parts.item, c.item);
    EXPECT_EQ(parts.key, c.key);
    EXPECT_EQ(parts.value, c.value);
  }
  KeyValueItemName parts;
  EXPECT_FALSE(SplitKeyValueItemName(nullptr, parts));
}

TEST(ElementMapNames, ContainerNamesSplitAtTheFirstSlash) {
  // The views own no text. They can be compared after each call because the names are literals,
  // which live as long as the program.
  std::u16string_view container, item;
  SplitContainerName(u"Sorts/Sort", container, item);
  EXPECT_EQ(container, u"Sorts");
  EXPECT_EQ(item, u"Sort");
  SplitContainerName(u"Values", container, item);
  EXPECT_TRUE(container.empty());
  EXPECT_EQ(item, u"Values");
  // The item ends at the next slash: "a/b/c" gives "a" and "b", and the third part appears in
  // neither result.
  SplitContainerName(u"a/b/c", container, item);
  EXPECT_EQ(container, u"a");
  EXPECT_EQ(item, u"b");
}

class EventHandlerTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests can use object_ and
  // handler_ without checking them again.
  void SetUp() override {
    held_ = CSaxTestObject::Make(&object_);
    ASSERT_TRUE(held_);
    ASSERT_EQ(held_->QueryInterface(IID_ITVSAXEventHandler, reinterpret_cast<void**>(&handler_)), S_OK);
  }
  // The code starts at -1, which no test expects, so a handler that leaves it unwritten is
  // noticed. The checks are the non-fatal kind because the fatal ones cannot be used in a function
  // that returns a value.
  LONG Code(const char16_t* path, HRESULT expected = S_OK) {
    LONG code = -1;
    EXPECT_EQ(handler_->StartElement(path, nullptr, &code), expected) << saxtest::Narrow(path);
    return code;
  }

  // A borrowed pointer for looking into the members; the reference in held_ keeps the object
  // alive.
  CSaxTestObject* object_ = nullptr;
  CComPtr<IUnknown> held_;
  CComPtr<ITVSAXEventHandler> handler_;
};

TEST_F(EventHandlerTest, EachElementAnswersTheCodeOfItsValue) {
  // Elements that merely hold other elements answer 0, while "Values" answers 7 just like the
  // items inside it. "Direction" and "Options" answer 3, the code of the string members, because
  // enumerations and flags travel as text.
  struct Case {
    const char16_t* path;
    LONG code;
  } cases[] = {
      {u"Byte", 4},           {u"Short", 4},          {u"Long", 4},          {u"UByte", 5},
      {u"UShort", 5},         {u"ULong", 5},          {u"Double", 6},        {u"LevelName", 3},
      {u"Bool", 8},           {u"Bool4", 8},          {u"VBool", 8},         {u"Variant", 7},
      {u"Child", 2},          {u"Name", 3},           {u"Password", 9},      {u"Direction", 3},
      {u"Options", 3},        {u"Numbers", 0},        {u"Numbers/Number", 4}, {u"Children", 0},
      {u"Children/Child", 2}, {u"Texts", 0},          {u"Texts/Text", 3},    {u"Values", 7},
      {u"Values/Value", 7},   {u"Map", 0},            {u"Map/Pair", 0},      {u"Map/Pair/Key", 3},
      {u"Map/Pair/Value", 7}, {u"Property", 0},       {u"Property/Name", 3}, {u"Property/Value", 7},
      {u"Labels", 0},         {u"Labels/Label", 0},   {u"Labels/Label/Id", 3}, {u"Labels/Label/Text", 3},
      {u"Objects/Entry", 0},  {u"Objects/Entry/Key", 3}, {u"Objects/Entry/Object", 2},
  };
  // The paths are started one after another on the same handler with no EndElement between them,
  // so an answer must not depend on the previous element having been closed.
  for (const Case& c : cases) EXPECT_EQ(Code(c.path), c.code) << saxtest::Narrow(c.path);
}

TEST_F(EventHandlerTest, TheOwnElementResetsContainersAndKeepsSingleValues) {
  // Every container gets one item and the single values get recognisable contents, so both
  // clearing and keeping can be seen afterwards.
  object_->m_long = 42;
  object_->m_name = u"kept";
  object_->m_levelName = u"kept too";
  object_->m_numbers = {1, 2};
  object_->m_texts.emplace_back(u"x");
  object_->m_values.emplace_back(3);
  object_->m_children.push_back(CSaxTestObject::Make());
  object_->m_map[CComBSTR(u"k")] = CComVariant(1);
  object_->m_bag[CComBSTR(u"k")] = CComVariant(1);
  object_->m_bagKey = u"pending";
  object_->m_labels[CComBSTR(u"k")] = CComBSTR(u"v");
  object_->m_objects[CComBSTR(u"k")] = CSaxTestObject::Make();

  // Empty and null paths both mean the object's own element, which answers 2 like a child object.
  // The lookup finds no entry for either, so the handler has to deal with them apart from the map.
  EXPECT_EQ(Code(u""), 2);
  EXPECT_EQ(Code(nullptr), 2);
  EXPECT_EQ(object_->m_long, 42);
  EXPECT_EQ(std::u16string(object_->m_name), u"kept");
  EXPECT_EQ(std::u16string(object_->m_levelName), u"kept too");
  // Without this clearing, loading into an object already in use would leave its old items among
  // the new ones.
  EXPECT_TRUE(object_->m_numbers.empty());
  EXPECT_TRUE(object_->m_texts.empty());
  EXPECT_TRUE(object_->m_values.empty());
  EXPECT_TRUE(object_->m_children.empty());
  EXPECT_TRUE(object_->m_map.empty());
  EXPECT_TRUE(object_->m_bag.empty());
  EXPECT_EQ(std::u16string(object_->m_bagKey), u"pending");  // the bag keeps its pending name
  EXPECT_TRUE(object_->m_labels.empty());
  EXPECT_TRUE(object_->m_objects.empty());
}

TEST_F(EventHandlerTest, UnknownElementsAreSkippedAndTheirValuesRefused) {
  // The S_FALSE answer still writes the code: 0 replaces the -1 that the helper started with.
  EXPECT_EQ(Code(u"Unknown", S_FALSE), 0);
  EXPECT_EQ(Code(u"Property/Other", S_FALSE), 0);
  // EndElement mirrors StartElement: S_FALSE for a path without an entry, S_OK for a known one and
  // for the object's own element.
  EXPECT_EQ(handler_->EndElement(u"Unknown"), S_FALSE);
  EXPECT_EQ(handler_->EndElement(u"Long"), S_OK);
  EXPECT_EQ(handler_->EndElement(u""), S_OK);
  EXPECT_EQ(handler_->EndElement(nullptr), S_OK);
  // Skipping applies to elements, not to values. A value for a path without an entry is an error,
  // and so is a value for the object's own element, which has no text of its own.
  EXPECT_EQ(handler_->LongValue(u"Unknown", 1), E_UNEXPECTED);
  EXPECT_EQ(handler_->StringValue(u"Property/Other", u"x"), E_UNEXPECTED);
  EXPECT_EQ(handler_->StringValue(u"", u"x"), E_UNEXPECTED);
  // The path is valid here, so the refusal comes from the missing place for the code alone.
  EXPECT_EQ(handler_->StartElement(u"Long", nullptr, nullptr), E_POINTER);
  EXPECT_EQ(handler_->ReservedEvent(nullptr), E_NOTIMPL);
}

TEST_F(EventHandlerTest, ValueEventsReachTheirMembers) {
  ASSERT_EQ(handler_->LongValue(u"Long", -7), S_OK);
  // 4000000000 is above 2147483647, the largest signed 32-bit value, so a detour through a signed
  // long would show as a negative number.
  ASSERT_EQ(handler_->ULongValue(u"ULong", 4000000000u), S_OK);
  ASSERT_EQ(handler_->DoubleValue(u"Double", 2.5), S_OK);
  ASSERT_EQ(handler_->BoolValue(u"Bool", VARIANT_TRUE), S_OK);
  ASSERT_EQ(handler_->BoolValue(u"Bool4", 1), S_OK);  // any non-zero VARIANT_BOOL is true
  ASSERT_EQ(handler_->BoolValue(u"VBool", 5), S_OK);
  ASSERT_EQ(handler_->StringValue(u"LevelName", u"level"), S_OK);
  CComVariant text(u"text");
  ASSERT_EQ(handler_->VariantValue(u"Variant", text), S_OK);
  EXPECT_EQ(object_->m_long, -7);
  EXPECT_EQ(object_->m_ulong, 4000000000u);
  EXPECT_EQ(object_->m_double, 2.5);
  EXPECT_TRUE(object_->m_bool);
  EXPECT_EQ(object_->m_bool4, 1);
  // The 5 sent above is stored as VARIANT_TRUE, which is -1, and not as it came.
  EXPECT_EQ(object_->m_vbool, VARIANT_TRUE);
  EXPECT_EQ(std::u16string(object_->m_levelName), u"level");
  EXPECT_TRUE(object_->m_variant == text);
  // Both variants free their string when destroyed, so sharing one pointer would free it twice.
  EXPECT_NE(object_->m_variant.bstrVal, text.bstrVal) << "the member holds its own copy";
}

TEST_F(EventHandlerTest, TypeNameVersionAndAWriterAreRequired) {
  CComPtr<ITVXmlSerialize> serialize;
  ASSERT_EQ(held_->QueryInterface(IID_ITVXmlSerialize, reinterpret_cast<void**>(&serialize)), S_OK);
  // Each call gets a fresh string, because taking the address of a CComBSTR that is already filled
  // lets the call overwrite its pointer without freeing the old text.
  CComBSTR type, version, after;
  ASSERT_EQ(serialize->GetTypeName(&type), S_OK);
  EXPECT_EQ(std::u16string(type), u"TalveroReports.SaxTestObject");
  ASSERT_EQ(serialize->GetVersion(&version), S_OK);
  EXPECT_EQ(std::u16string(version), u"2");
  // SetVersion reports success yet changes nothing: the version read afterwards is still "2".
  EXPECT_EQ(serialize->SetVersion(CComBSTR(u"7")), S_OK);
  ASSERT_EQ(serialize->GetVersion(&after), S_OK);
  EXPECT_EQ(std::u16string(after), u"2");
  EXPECT_EQ(serialize->GetVersion(nullptr), E_POINTER);
  EXPECT_EQ(serialize->GetTypeName(nullptr), E_POINTER);
  // The writer is what is refused; a null second argument is accepted when a writer is given, as
  // the failing-writer test shows.
  EXPECT_EQ(serialize->Serialize(nullptr, nullptr), E_INVALIDARG);
}

class SerializeTest : public ::testing::Test {
 protected:
  // Both raw pointers are borrowed, one for setting members and one for reading the recorded
  // calls; the smart pointers beside them hold the references.
  void SetUp() override {
    held_ = CSaxTestObject::Make(&object_);
    writerHeld_ = RecordingWriter::Make(&writer_);
    ASSERT_EQ(held_->QueryInterface(IID_ITVXmlSerialize, reinterpret_cast<void**>(&serialize_)), S_OK);
  }

  CSaxTestObject* object_ = nullptr;
  CComPtr<IUnknown> held_;
  CComPtr<ITVXmlSerialize> serialize_;
  RecordingWriter* writer_ = nullptr;
  CComPtr<ITVXmlWriter> writerHeld_;
};

TEST_F(SerializeTest, WritesEveryMemberInMapOrderWithTheChainedMembersInPlace) {
  // The signed members get negative values and the unsigned ones values beyond the signed range of
  // their width. Read as a signed byte, 200 would be written as -56, and 60000 as a signed short
  // would be -5536.
  object_->m_byte = -2;
  object_->m_short = -300;
  object_->m_long = -70000;
  object_->m_ubyte = 200;
  object_->m_ushort = 60000;
  object_->m_ulong = 4000000000u;
  object_->m_double = 0.5;
  object_->m_levelName = u"level";
  object_->m_bool = true;
  // Any non-zero value counts as true, so 7 is written as -1, the same as the two other booleans.
  object_->m_bool4 = 7;
  object_->m_vbool = VARIANT_TRUE;
  object_->m_variant = 12;
  CSaxTestObject* child = nullptr;
  object_->m_child = CSaxTestObject::Make(&child);
  // The parent has a different name, so the two "WriteString Name" calls can be told apart.
  child->m_name = u"inner";
  object_->m_name = u"outer";
  object_->m_password = u"secret";
  object_->m_direction = tvSortDirectionTopNOrder;
  // 5 has two bits set, and the writer receives two flag names joined by a comma.
  object_->m_options = 5;
  object_->m_numbers = {3, -4};
  // A null child is still written as an item, but without braces, and a string without text keeps
  // its place in the list too.
  object_->m_children.push_back(nullptr);
  object_->m_texts.emplace_back(u"t1");
  object_->m_texts.emplace_back();
  object_->m_values.emplace_back(u"v");
  // The keys go in as "b" then "a" and are expected out as "a" then "b": the output follows key
  // order, not insertion order.
  object_->m_map[CComBSTR(u"b")] = CComVariant(2);
  object_->m_map[CComBSTR(u"a")] = CComVariant(1);
  object_->m_bag[CComBSTR(u"Name")] = CComVariant(u"x");
  object_->m_labels[CComBSTR(u"id")] = CComBSTR(u"label");

  // Only the address matters; it serves as a unique mark to look for in the recorded calls.
  int argument = 0;
  ASSERT_EQ(serialize_->Serialize(writerHeld_, &argument), S_OK);
  // LevelName stands between Double and Bool, at the place where the chain sits in the map, not
  // before or after all of the object's own members.
  const std::vector<std::string> expected = {
      "WriteLong Byte -2",
      "WriteLong Short -300",
      "WriteLong Long -70000",
      "WriteULong UByte 200",
      "WriteULong UShort 60000",
      "WriteULong ULong 4000000000",
      "WriteDouble Double 0.5",
      "WriteString LevelName level",
      "WriteBool Bool -1",
      "WriteBool Bool4 -1",
      "WriteBool VBool -1",
      "WriteVariant Variant vt3 12",
      "WriteObject Child TalveroReports.SaxTestObject",
      "{",
  };
  // The loop below indexes the recorded calls, so a short recording must stop the test here.
  ASSERT_GE(writer_->calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(writer_->calls[i], expected[i]) << i;
  // The child's own members follow inside its braces; the rest of the parent after them.
  const auto close = std::find(writer_->calls.begin() + static_cast<long>(expected.size()), writer_->calls.end(), "}");
  // The first closing brace belongs to the child, which has no child set and so opens no braces of
  // its own. The check must be fatal, because the code below steps one past this position.
  ASSERT_NE(close, writer_->calls.end());
  // When nothing is found, the search returns the end of its range, which is close itself; any
  // other result means the name was written inside the braces.
  EXPECT_NE(std::find(writer_->calls.begin(), close, "WriteString Name inner"), close);
  const std::vector<std::string> rest(close + 1, writer_->calls.end());
  // Map writes an outer element around its pairs, while the bag writes each Property directly, as
  // its name has no outer part. Objects is empty and still gets its start and end calls.
  const std::vector<std::string> expectedRest = {
      "WriteString Name outer",
      "WriteEncryptedString Password secret",
      "WriteString Direction TopNOrder",
      "WriteString Options HasSideEffects, DependsOnSummaryField",
      "StartElement Numbers",
      "WriteLong Number 3",
      "WriteLong Number -4",
      "EndElement Numbers",
      "StartElement Children",
      "WriteObjectItem Child -1 null",
      "EndElement Children",
      "StartElement Texts",
      "WriteStringItem Text t1 -1",
      "WriteStringItem Text (null) -1",
      "EndElement Texts",
      "WriteVariant Values vt8 v",
      "StartElement Map",
      "StartElement Pair",
      "WriteString Key a",
      "WriteVariant Value vt3 1",
      "EndElement Pair",
      "StartElement Pair",
      "WriteString Key b",
      "WriteVariant Value vt3 2",
      "EndElement Pair",
      "EndElement Map",
      "StartElement Property",
      "WriteString Name Name",
      "WriteVariant Value vt8 x",
      "EndElement Property",
      "StartElement Labels",
      "StartElement Label",
      "WriteString Id id",
      "WriteString Text label",
      "EndElement Label",
      "EndElement Labels",
      "StartElement Objects",
      "EndElement Objects",
  };
  // The whole remainder is compared at once, so a missing, extra or misplaced call fails as well
  // as a wrong one.
  EXPECT_EQ(rest, expectedRest);
  for (void* passed : writer_->arguments) EXPECT_EQ(passed, &argument) << "the caller's argument reaches every call";
}

TEST_F(SerializeTest, AFailingWriterCallStopsTheWalkWithItsCode) {
  // The position counts from zero: calls 0 and 1 succeed and call 2 fails. The failing call is
  // recorded too, which makes three, and a fourth would mean that the walk went on after the
  // error.
  writer_->failAt = 2;
  writer_->failure = E_ACCESSDENIED;
  EXPECT_EQ(serialize_->Serialize(writerHeld_, nullptr), E_ACCESSDENIED);
  EXPECT_EQ(writer_->calls.size(), 3u);
}

}  // namespace
