// The element serializers one by one: what each stores from each value code, the codes and
// kinds each refuses (E_UNEXPECTED, member unchanged), enums and flag sets through their tag
// maps, the object, vector and map rules, resets and key order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/test_saxutil_classes.h"

using saxtest::CSaxTestObject;
using saxtest::RecordingWriter;
using namespace _sax_util;

namespace {

// Serializers called directly report a refusal by raising _com_error, while the event handler
// returns a code. This turns the first into the second so both can be compared alike; other
// exceptions pass through.
HRESULT CodeOfCall(const std::function<void()>& call) {
  try {
    call();
    return S_OK;
  } catch (const _com_error& e) {
    return e.Error();
  }
}

class SerializerTest : public ::testing::Test {
 protected:
  // The test object is driven through its event interface and inspected through the raw object_
  // pointer. A failed assertion here keeps the test body from running with a null handler_.
  void SetUp() override {
    held_ = CSaxTestObject::Make(&object_);
    ASSERT_EQ(held_->QueryInterface(IID_ITVSAXEventHandler, reinterpret_cast<void**>(&handler_)), S_OK);
    writerHeld_ = RecordingWriter::Make(&writer_);
    other_ = CSaxTestObject::Make();
  }

  // Delivers a value of the code to the path as the event of that code would.
  HRESULT Deliver(const char16_t* path, LONG code) {
    // The codes 2 to 8 select the event method to call. Any other code gives E_INVALIDARG, which
    // the tests expect nowhere, so a wrong code in a table fails the test.
    CComVariant variant(5);
    switch (code) {
      case 2: return handler_->ObjectValue(path, other_);
      case 3: return handler_->StringValue(path, u"3");
      case 4: return handler_->LongValue(path, 4);
      case 5: return handler_->ULongValue(path, 5);
      case 6: return handler_->DoubleValue(path, 6.0);
      case 7: return handler_->VariantValue(path, variant);
      case 8: return handler_->BoolValue(path, VARIANT_TRUE);
      default: return E_INVALIDARG;
    }
  }

  // Everything the object holds, as one comparable text.
  std::string Snapshot() {
    // A writer of its own is used, so taking a snapshot leaves no calls in writer_. The text shows
    // a change only in what Serialize writes out.
    RecordingWriter* writer = nullptr;
    CComPtr<ITVXmlWriter> held = RecordingWriter::Make(&writer);
    CComPtr<ITVXmlSerialize> serialize;
    held_->QueryInterface(IID_ITVXmlSerialize, reinterpret_cast<void**>(&serialize));
    serialize->Serialize(held, nullptr);
    std::string all;
    for (const std::string& call : writer->calls) all += call + "\n";
    return all;
  }

  // Carries no reference: held_ keeps the object alive, and both point to the same one.
  CSaxTestObject* object_ = nullptr;
  CComPtr<IUnknown> held_;
  CComPtr<ITVSAXEventHandler> handler_;
  RecordingWriter* writer_ = nullptr;
  CComPtr<ITVXmlWriter> writerHeld_;
  CComPtr<IUnknown> other_;  // the object delivered by object events
};

TEST_F(SerializerTest, EachMemberTakesOnlyItsCodesAndIsLeftAsItWasOtherwise) {
  // The codes each element's member accepts.
  struct Case {
    const char16_t* path;
    std::vector<LONG> accepted;
  } cases[] = {
      {u"Byte", {4}},
      {u"Short", {4}},
      {u"Long", {4}},
      {u"UByte", {5}},
      {u"UShort", {5}},
      {u"ULong", {5}},
      {u"Double", {6}},
      {u"LevelName", {3}},
      {u"Bool", {8}},
      {u"Bool4", {8}},
      {u"VBool", {8}},
      {u"Variant", {2, 7}},
      {u"Child", {2}},
      {u"Name", {3}},
      {u"Password", {3}},
      {u"Direction", {3}},
      {u"Options", {3}},
      {u"Numbers/Number", {4}},
      {u"Children/Child", {2}},
      {u"Texts/Text", {3}},
      {u"Values", {2, 7}},
      {u"Map/Pair/Key", {2, 3, 7}},
      {u"Property/Name", {2, 3, 7}},
      {u"Labels/Label/Id", {3}},
      {u"Objects/Entry/Key", {2, 3}},
  };
  for (const Case& c : cases) {
    // Every code not listed is delivered first and must be refused. For "Byte", which accepts 4,
    // that means 2, 3, 5, 6, 7 and 8. The accepted codes follow after this loop.
    for (LONG code = 2; code <= 8; ++code) {
      const bool accepted = std::find(c.accepted.begin(), c.accepted.end(), code) != c.accepted.end();
      if (accepted) continue;
      // Taken anew before each delivery, because the object is shared by all cases and accepted
      // values from earlier ones have already changed it.
      const std::string before = Snapshot();
      EXPECT_EQ(Deliver(c.path, code), E_UNEXPECTED) << saxtest::Narrow(c.path) << " code " << code;
      EXPECT_EQ(Snapshot(), before) << saxtest::Narrow(c.path) << " code " << code;
    }
    for (LONG code : c.accepted) EXPECT_EQ(Deliver(c.path, code), S_OK) << saxtest::Narrow(c.path) << " code " << code;
  }
}

// A member of each serializer's own type with an entry kind it does not take, or no member.
TEST(SerializerKinds, AWrongKindOrAMissingMemberIsRefusedWithoutTouchingTheMember) {
  RecordingWriter* writer = nullptr;
  CComPtr<ITVXmlWriter> held = RecordingWriter::Make(&writer);
  int number = 17;
  const LONG value = 99;
  struct Case {
    const char* name;
    const CSAXElementSerializer* serializer;
    void* member;
    MemberKind wrongKind;
    LONG code;
    const void* value;
    const void* argument;
  };
  double real = 1.5;
  const double realValue = 2.5;
  bool flag = false;
  const BYTE one = 1;
  VARIANT_BOOL vflag = VARIANT_FALSE;
  CComBSTR text(u"before");
  CComVariant variant(1);
  CComVariant variantValue(2);
  LONG enumValue = tvSortDirectionDescendingOrder;
  std::vector<int> numbers{1};
  CComPtr<IUnknown> object;
  _sax_util::BSTR2VariantMap map;
  // Each row pairs a serializer with a code it does take, so the refusal comes from the kind and
  // not from the code. std::addressof is needed where a class overloads the & operator: for
  // CComBSTR and CComPtr, & gives the address of the inner pointer and not of the wrapper.
  const Case cases[] = {
      {"int as a double", &g_SAXIntSerializer, &number, MemberKind::Double, 4, &value, nullptr},
      {"int as a byte", &g_SAXIntSerializer, &number, MemberKind::Int8, 4, &value, nullptr},
      {"short as a word", &g_SAXShortSerializer, &number, MemberKind::Word, 4, &value, nullptr},
      {"ulong as a double", &g_SAXUIntSerializer, &number, MemberKind::Double, 5, &value, nullptr},
      {"double as a word", &g_SAXDoubleSerializer, &real, MemberKind::Word, 6, &realValue, nullptr},
      {"bool as a short", &g_SAXBoolSerializer, &flag, MemberKind::Int16, 8, &one, nullptr},
      {"VARIANT_BOOL as a byte", &g_SAXVBoolSerializer, &vflag, MemberKind::Int8, 8, &one, nullptr},
      {"text as a VARIANT", &g_SAXAtlBSTRSerializer, std::addressof(text), MemberKind::Wide, 3, u"after", nullptr},
      {"VARIANT as a word", &g_SAXVariantSerializer, std::addressof(variant), MemberKind::Word, 7, &variantValue, nullptr},
      {"enum as a short", &g_SAXEnumSerializer, &enumValue, MemberKind::Int16, 3, u"TopNOrder",
       &_xml_util::g_SortDirectionEnumTagMap},
      {"vector as a map", &g_SAXIntegerVectorSerializer, &numbers, MemberKind::Map, 4, &value, nullptr},
      {"object as a VARIANT", &g_SAXObjectSerializer<IUnknown>, std::addressof(object), MemberKind::Wide, 2, nullptr, &IID_IUnknown},
  };
  // Each row is tried three ways: reading into the member, reading with no member, and writing.
  // The number and the double are checked after every row, the other members once after the loop.
  for (const Case& c : cases) {
    const int numberBefore = number;
    const double realBefore = real;
    EXPECT_EQ(CodeOfCall([&] {
                c.serializer->Value(u"X", u"X", c.member, c.wrongKind, nullptr, c.value, c.code, c.argument);
              }),
              E_UNEXPECTED)
        << c.name;
    EXPECT_EQ(CodeOfCall([&] { c.serializer->Value(u"X", u"X", nullptr, c.wrongKind, nullptr, c.value, c.code, c.argument); }),
              E_UNEXPECTED)
        << c.name << " without a member";
    EXPECT_EQ(CodeOfCall([&] {
                c.serializer->Write(u"X", c.member, c.wrongKind, nullptr, held, nullptr, c.argument);
              }),
              E_UNEXPECTED)
        << c.name << " written";
    EXPECT_EQ(number, numberBefore) << c.name;
    EXPECT_EQ(real, realBefore) << c.name;
  }
  EXPECT_FALSE(flag);
  EXPECT_EQ(vflag, VARIANT_FALSE);
  EXPECT_EQ(std::u16string(text), u"before");
  EXPECT_EQ(variant.lVal, 1);
  EXPECT_EQ(enumValue, tvSortDirectionDescendingOrder);
  EXPECT_EQ(numbers, std::vector<int>{1});
  // One writer serves all rows, so a single stray call from any of them shows up here.
  EXPECT_TRUE(writer->calls.empty()) << "nothing reaches the writer for a refused member";
  // A map without its pending-key slot is refused too.
  EXPECT_EQ(CodeOfCall([&] {
              // Kind, member and code are right for a map here; what is missing is the null
              // argument after the kind, the slot where the key waits for its value.
              g_SAXAtlBSTR2VariantMapSerializer.Value(u"Map/Pair/[Key,Value]", u"Map/Pair/Key", &map, MemberKind::Map,
                                                     nullptr, u"k", 3, nullptr);
            }),
            E_UNEXPECTED);
}

TEST_F(SerializerTest, IntegersKeepTheLowBitsOfWhatArrives) {
  ASSERT_EQ(handler_->LongValue(u"Byte", 0x17F), S_OK);  // 0x7F
  ASSERT_EQ(handler_->LongValue(u"Short", -65537), S_OK);  // 0xFFFEFFFF -> 0xFFFF
  ASSERT_EQ(handler_->ULongValue(u"UByte", 0x1FF), S_OK);
  ASSERT_EQ(handler_->ULongValue(u"UShort", 0x12345), S_OK);
  EXPECT_EQ(object_->m_byte, 0x7F);
  EXPECT_EQ(object_->m_short, -1);
  EXPECT_EQ(object_->m_ubyte, 0xFF);
  EXPECT_EQ(object_->m_ushort, 0x2345);

  // Both members now hold the same byte, 0xFF, and both are written below with the kind Int8. So
  // it is the serializer, not the kind, that decides between -1 and 255.
  object_->m_byte = -1;
  object_->m_ubyte = 255;
  writer_->calls.clear();
  g_SAXCharSerializer.Write(u"B", &object_->m_byte, MemberKind::Int8, nullptr, writerHeld_, nullptr, nullptr);
  g_SAXUCharSerializer.Write(u"U", &object_->m_ubyte, MemberKind::Int8, nullptr, writerHeld_, nullptr, nullptr);
  EXPECT_EQ(writer_->calls, (std::vector<std::string>{"WriteLong B -1", "WriteULong U 255"}))
      << "signed members are sign-extended, unsigned ones zero-extended";
}

TEST_F(SerializerTest, EnumsTakeOnlyTextsAndKeepTheirValueForAnUnknownWord) {
  // Starts from another value than the first word stands for, so the assignment can be seen.
  object_->m_direction = tvSortDirectionDescendingOrder;
  EXPECT_EQ(handler_->StringValue(u"Direction", u"TopNPercentage"), S_OK);
  EXPECT_EQ(object_->m_direction, tvSortDirectionTopNPercentage);
  // The event still succeeds for a word the map lacks. A caller cannot tell from the code that
  // nothing was stored.
  EXPECT_EQ(handler_->StringValue(u"Direction", u"Ascending"), S_OK);
  EXPECT_EQ(object_->m_direction, tvSortDirectionTopNPercentage) << "an unknown word leaves the member";
  EXPECT_EQ(handler_->StringValue(u"Direction", nullptr), S_OK);
  EXPECT_EQ(object_->m_direction, tvSortDirectionTopNPercentage);
  EXPECT_EQ(handler_->LongValue(u"Direction", 0), E_UNEXPECTED);
  EXPECT_EQ(object_->m_direction, tvSortDirectionTopNPercentage);

  // A value without an entry in a map without a default is written as a NULL text.
  object_->m_direction = static_cast<TvSortDirectionEnum>(2);
  // The serializer is called directly from here on, to pick the tag map. The value 2 has no word
  // in this one, and the null text is written without an error.
  g_SAXEnumSerializer.Write(u"Direction", &object_->m_direction, MemberKind::Word, nullptr, writerHeld_, nullptr,
                            &_xml_util::g_SortDirectionEnumTagMap);
  EXPECT_EQ(writer_->calls.back(), "WriteString Direction (null)");

  // A map with a default text: the default for an unknown word and for a value without entry.
  LONG kind = 4;
  // This map has a default, so an unknown word does change the member: 4 becomes 0. Without a
  // default, as for Direction above, the member would have kept its value.
  g_SAXEnumSerializer.Value(u"Kind", u"Kind", &kind, MemberKind::Word, nullptr, u"report", 3,
                            &_xml_util::g_DirectoryItemTypeEnumTagMap);
  EXPECT_EQ(kind, 0) << "comparison is case-sensitive; the map's default value";
  g_SAXEnumSerializer.Write(u"Kind", &kind, MemberKind::Word, nullptr, writerHeld_, nullptr,
                            &_xml_util::g_DirectoryItemTypeEnumTagMap);
  EXPECT_EQ(writer_->calls.back(), "WriteString Kind Unknown");

  // No tag map is refused both ways.
  EXPECT_EQ(CodeOfCall([&] { g_SAXEnumSerializer.Value(u"K", u"K", &kind, MemberKind::Word, nullptr, u"Server", 3, nullptr); }),
            E_UNEXPECTED);
  // The member is checked after both calls, so a refused read must not have stored anything
  // either.
  EXPECT_EQ(CodeOfCall([&] { g_SAXEnumSerializer.Write(u"K", &kind, MemberKind::Word, nullptr, writerHeld_, nullptr, nullptr); }),
            E_UNEXPECTED);
  EXPECT_EQ(kind, 0);
}

TEST_F(SerializerTest, FlagSetsJoinAndSplitTheirWords) {
  // Words are split at commas and the spaces around them dropped. The two known words add up to 5,
  // that is the bits 4 and 1, and the unknown one is skipped without an error.
  EXPECT_EQ(handler_->StringValue(u"Options", u" HasSideEffects ,DependsOnSummaryField, NoSuchFlag"), S_OK);
  EXPECT_EQ(object_->m_options, 5);
  // The new text replaces the flags instead of adding to them: the 5 from before is gone even
  // though no word was recognised.
  EXPECT_EQ(handler_->StringValue(u"Options", u"NoSuchFlag"), S_OK);
  EXPECT_EQ(object_->m_options, 0) << "no known word and no default: 0";
  object_->m_options = 3;
  EXPECT_EQ(handler_->StringValue(u"Options", nullptr), S_OK);
  EXPECT_EQ(object_->m_options, 3) << "a NULL text keeps the member";

  // With no flag set the result depends on the tag map: this one has no default and gives a null
  // text, the one used next has a default and gives "Unknown".
  object_->m_options = 0;
  g_SAXBitwiseEnumSerializer.Write(u"Options", &object_->m_options, MemberKind::Word, nullptr, writerHeld_, nullptr,
                                   &_xml_util::g_FormulaFieldOptionsEnumTagMap);
  EXPECT_EQ(writer_->calls.back(), "WriteString Options (null)");
  LONG usage = 0;
  g_SAXBitwiseEnumSerializer.Write(u"Usage", &usage, MemberKind::Word, nullptr, writerHeld_, nullptr,
                                   &_xml_util::g_ParameterFieldUsageEnumTagMap);
  EXPECT_EQ(writer_->calls.back(), "WriteString Usage Unknown");
  // A value other than the default, so the change to 0 is visible. An empty text is a value and is
  // stored, unlike the null text above, which leaves the member alone.
  usage = 9;
  g_SAXBitwiseEnumSerializer.Value(u"Usage", u"Usage", &usage, MemberKind::Word, nullptr, u"", 3,
                                   &_xml_util::g_ParameterFieldUsageEnumTagMap);
  EXPECT_EQ(usage, 0) << "an empty text gives the map's default value";
}

TEST_F(SerializerTest, ObjectMembersTakeTheDeliveredObjectAskedForTheirInterface) {
  CComPtr<IUnknown> other = CSaxTestObject::Make();
  ASSERT_EQ(handler_->ObjectValue(u"Child", other), S_OK);
  EXPECT_TRUE(AtlIsSameObject(object_->m_child, other));
  ASSERT_EQ(handler_->ObjectValue(u"Child", nullptr), S_OK);
  EXPECT_EQ(object_->m_child.p, nullptr) << "a NULL object leaves the member NULL";

  // A typed member: an object without the interface is refused and the member kept.
  CComPtr<ITVXmlSerialize> typed;
  other->QueryInterface(IID_ITVXmlSerialize, reinterpret_cast<void**>(&typed));
  CComPtr<ITVXmlSerialize> member = typed;
  // The writer serves as an object that does not offer ITVXmlSerialize. The query for the
  // interface fails, its code is passed on, and the reference already held stays.
  CComPtr<IUnknown> writerUnknown = writerHeld_;
  EXPECT_EQ(CodeOfCall([&] {
              g_SAXObjectSerializer<ITVXmlSerialize>.Value(u"C", u"C", std::addressof(member), MemberKind::Word, nullptr,
                                                           writerUnknown.p, 2, &IID_ITVXmlSerialize);
            }),
            E_NOINTERFACE);
  EXPECT_EQ(member.p, typed.p);
  // The entry's interface must be the member's; none at all is refused.
  for (const IID* iid : {static_cast<const IID*>(nullptr), &IID_IUnknown}) {
    // IID_IUnknown is refused even though the delivered object supports it: storing that pointer
    // in a member typed ITVXmlSerialize would give it the wrong interface.
    EXPECT_EQ(CodeOfCall([&] {
                g_SAXObjectSerializer<ITVXmlSerialize>.Value(u"C", u"C", std::addressof(member), MemberKind::Word, nullptr, other.p, 2,
                                                             iid);
              }),
              E_UNEXPECTED);
    EXPECT_EQ(member.p, typed.p);
  }
}

TEST_F(SerializerTest, VectorsAppendAndVariantsHoldObjectsAsUnknown) {
  ASSERT_EQ(handler_->LongValue(u"Numbers/Number", 1), S_OK);
  ASSERT_EQ(handler_->LongValue(u"Numbers/Number", 2), S_OK);
  EXPECT_EQ(object_->m_numbers, (std::vector<int>{1, 2}));

  ASSERT_EQ(handler_->ObjectValue(u"Children/Child", other_), S_OK);
  ASSERT_EQ(handler_->ObjectValue(u"Children/Child", nullptr), S_OK);
  // The list holds plain IUnknown pointers, so an object of quite another class is accepted.
  ASSERT_EQ(handler_->ObjectValue(u"Children/Child", writerHeld_), S_OK);
  ASSERT_EQ(object_->m_children.size(), 3u);
  EXPECT_TRUE(AtlIsSameObject(object_->m_children[0], other_));
  EXPECT_EQ(object_->m_children[1].p, nullptr) << "a NULL object appends a NULL item";

  ASSERT_EQ(handler_->StringValue(u"Texts/Text", u"a"), S_OK);
  // A null text appends an item, just as a null object does in the Children list. The Values list
  // below differs: there a null object adds nothing.
  ASSERT_EQ(handler_->StringValue(u"Texts/Text", nullptr), S_OK);
  ASSERT_EQ(object_->m_texts.size(), 2u);
  EXPECT_EQ(std::u16string(object_->m_texts[0]), u"a");

  CComVariant text(u"v");
  ASSERT_EQ(handler_->VariantValue(u"Values", text), S_OK);
  CComPtr<IUnknown> other = CSaxTestObject::Make();
  ASSERT_EQ(handler_->ObjectValue(u"Values", other), S_OK);
  ASSERT_EQ(handler_->ObjectValue(u"Values", nullptr), S_OK);
  // Three events, two items: the text and the object. The object is held as VT_UNKNOWN, without
  // being converted to another interface.
  ASSERT_EQ(object_->m_values.size(), 2u) << "a NULL object appends nothing";
  EXPECT_EQ(object_->m_values[1].vt, VT_UNKNOWN);
  EXPECT_TRUE(AtlIsSameObject(object_->m_values[1].punkVal, other));

  ASSERT_EQ(handler_->ObjectValue(u"Variant", other), S_OK);
  EXPECT_EQ(object_->m_variant.vt, VT_UNKNOWN);
  ASSERT_EQ(handler_->ObjectValue(u"Variant", nullptr), S_OK);
  EXPECT_EQ(object_->m_variant.vt, VT_EMPTY) << "a NULL object clears the VARIANT";
}

TEST_F(SerializerTest, MapsStoreValuesUnderThePendingKey) {
  // Case-sensitive: "a" and "A" are two keys; a second value replaces the first.
  const std::pair<const char16_t*, LONG> pairs[] = {{u"a", 1}, {u"A", 2}, {u"a", 3}};
  // Each value goes under the key delivered just before it, so key and value events must alternate
  // in this order. After the three pairs "a" holds 3 and "A" holds 2.
  for (const auto& [key, number] : pairs) {
    ASSERT_EQ(handler_->StringValue(u"Map/Pair/Key", key), S_OK);
    ASSERT_EQ(handler_->VariantValue(u"Map/Pair/Value", CComVariant(number)), S_OK);
  }
  // The size is checked before the lookups, since operator[] would itself add a key that is
  // missing.
  ASSERT_EQ(object_->m_map.size(), 2u);
  EXPECT_EQ(object_->m_map[CComBSTR(u"a")].lVal, 3);
  EXPECT_EQ(object_->m_map[CComBSTR(u"A")].lVal, 2);

  // Case-insensitive: the spelling stored first stays, the last value wins, NULL objects
  // change nothing.
  ASSERT_EQ(handler_->StringValue(u"Property/Name", u"Colour"), S_OK);
  ASSERT_EQ(handler_->VariantValue(u"Property/Value", CComVariant(u"red")), S_OK);
  // Differs from the first name only in case, so the value that follows goes into the existing
  // entry: one entry, spelled "Colour", holding "blue".
  ASSERT_EQ(handler_->StringValue(u"Property/Name", u"COLOUR"), S_OK);
  ASSERT_EQ(handler_->VariantValue(u"Property/Value", CComVariant(u"blue")), S_OK);
  ASSERT_EQ(handler_->ObjectValue(u"Property/Value", nullptr), S_OK);
  ASSERT_EQ(object_->m_bag.size(), 1u);
  EXPECT_EQ(std::u16string(object_->m_bag.begin()->first), u"Colour");
  EXPECT_EQ(std::u16string(object_->m_bag.begin()->second.bstrVal), u"blue");
  CComPtr<IUnknown> other = CSaxTestObject::Make();
  // No new name comes before this value, so it is expected under the name still pending and
  // replaces "blue" with the object.
  ASSERT_EQ(handler_->ObjectValue(u"Property/Value", other), S_OK);
  EXPECT_EQ(object_->m_bag.begin()->second.vt, VT_UNKNOWN);

  // Text to text: the key element clears the pending key; key then value make a pair.
  LONG code = 0;
  // A leftover key makes the clearing visible: StartElement on the key element must reset it, or a
  // pair without a key would be stored under the previous one.
  object_->m_labelKey = u"stale";
  ASSERT_EQ(handler_->StartElement(u"Labels/Label/Id", nullptr, &code), S_OK);
  EXPECT_EQ(object_->m_labelKey.m_str, nullptr);
  ASSERT_EQ(handler_->StringValue(u"Labels/Label/Id", u""), S_OK);  // an empty key is a key
  // Starting the value element must leave the pending key alone; otherwise "empty" could not end
  // up under the empty key just delivered.
  ASSERT_EQ(handler_->StartElement(u"Labels/Label/Text", nullptr, &code), S_OK);
  ASSERT_EQ(handler_->StringValue(u"Labels/Label/Text", u"empty"), S_OK);
  ASSERT_EQ(handler_->StartElement(u"Labels/Label/Id", nullptr, &code), S_OK);
  ASSERT_EQ(handler_->StringValue(u"Labels/Label/Id", u"k"), S_OK);
  // No StartElement is sent for this value; the value event alone completes the pair.
  ASSERT_EQ(handler_->StringValue(u"Labels/Label/Text", u"v"), S_OK);
  ASSERT_EQ(object_->m_labels.size(), 2u);
  EXPECT_EQ(std::u16string(object_->m_labels[CComBSTR(u"")]), u"empty");
  EXPECT_EQ(std::u16string(object_->m_labels[CComBSTR(u"k")]), u"v");

  // Text to object.
  ASSERT_EQ(handler_->StringValue(u"Objects/Entry/Key", u"first"), S_OK);
  // The key arrives as text and the value as an object event; the map stores the object itself,
  // not a copy of it.
  ASSERT_EQ(handler_->ObjectValue(u"Objects/Entry/Object", other), S_OK);
  ASSERT_EQ(object_->m_objects.size(), 1u);
  EXPECT_TRUE(AtlIsSameObject(object_->m_objects[CComBSTR(u"first")], other));
}

TEST(SerializerOrder, MapKeysFollowTheCollationAndNeverMerge) {
  CComBSTRLess less;
  // By code units "Banana" would come first, because B is 0x42 and a is 0x61.
  EXPECT_TRUE(less(CComBSTR(u"apple"), CComBSTR(u"Banana")));  // by collation, not by code units
  EXPECT_TRUE(less(CComBSTR(u"Banana"), CComBSTR(u"cherry")));
  // Neither is less than the other, which for an ordered map means the same key: a null and an
  // empty string share one entry.
  EXPECT_FALSE(less(CComBSTR(), CComBSTR(u"")));
  EXPECT_FALSE(less(CComBSTR(u""), CComBSTR()));
  // Exactly one direction must hold. If neither did, the map would merge the two keys; if both
  // did, the order would be inconsistent and the map unusable.
  EXPECT_TRUE(less(CComBSTR(u"a"), CComBSTR(u"A")) != less(CComBSTR(u"A"), CComBSTR(u"a")))
      << "case-sensitive: two distinct keys";

  CComBSTRCaseInsensitiveLess noCase;
  // Not less in either direction makes these two spellings one key, which is why the "Property"
  // map keeps a single entry.
  EXPECT_FALSE(noCase(CComBSTR(u"ABC"), CComBSTR(u"abc")));
  EXPECT_FALSE(noCase(CComBSTR(u"abc"), CComBSTR(u"ABC")));
  EXPECT_TRUE(noCase(CComBSTR(u"abc"), CComBSTR(u"ABD")));
  // The underscore is 0x5F and lies between Z (0x5A) and z (0x7A). Folded to lower case it comes
  // before the letter; folding to upper case would reverse the result and the order of such keys.
  EXPECT_TRUE(noCase(CComBSTR(u"_"), CComBSTR(u"Z"))) << "letters fold to lower case before comparing";
  EXPECT_FALSE(noCase(CComBSTR(u"Z"), CComBSTR(u"_")));
  EXPECT_FALSE(noCase(CComBSTR(), CComBSTR(u"")));
}

TEST_F(SerializerTest, AFailingWriterIsRaisedWithItsCodeAndStopsAtThatMember) {
  object_->m_numbers = {1, 2, 3};
  // failAt counts from 0, so 2 names the third call to the writer.
  writer_->failAt = 2;  // StartElement Numbers, WriteLong 1, WriteLong 2 fails
  writer_->failure = STG_E_MEDIUMFULL;
  EXPECT_EQ(CodeOfCall([&] {
              g_SAXIntegerVectorSerializer.Write(u"Numbers/Number", &object_->m_numbers, MemberKind::Wide, nullptr,
                                                 writerHeld_, nullptr, nullptr);
            }),
            STG_E_MEDIUMFULL);
  // The failed call is logged as well, which makes three. Nothing follows it: neither the number 3
  // nor the end of the element is written, so the output is left incomplete and the caller has to
  // discard it.
  EXPECT_EQ(writer_->calls.size(), 3u);
}

}  // namespace
