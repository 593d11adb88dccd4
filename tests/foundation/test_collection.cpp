// The collection template on the test collection: index rules, capacity, references held and
// released, NULL items, the enumerator's snapshot, FindIndexOf in both forms, equality, deep and
// shallow copies, a script client walking the collection through IDispatch, and int_cast.
#include <gtest/gtest.h>

#include <limits>
#include <cstdint>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "com/typeinfo.h"
#include "foundation/dmboundary.h"
#include "foundation/idmcomptrcollectionimpl.h"
#include "foundation/int_cast.h"
#include "test_collection_classes.h"
#include "test_collection_support.h"
#include "testcoll_i.h"

using namespace collection_test;

namespace {

// Drives the collection mostly through its ITestItems interface and, where internal state matters,
// through the implementation pointer that Make hands out. The helpers below reduce a collection to
// a list of names, a reference count or the drained contents of an enumerator, so that a test can
// compare whole states before and after a call. The fixture compares the number of live items
// around each test, which works because the smart pointers local to a test body are gone before
// TearDown runs. The dispatch fixture builds on it and registers the type library first, while the
// int_cast tests need no fixture at all.
constexpr LONG kLongMin = std::numeric_limits<LONG>::min();
constexpr LONG kLongMax = std::numeric_limits<LONG>::max();

// The names of the items in order, "<null>" for a NULL item.
std::vector<std::u16string> Names(ITestItems* coll) {
  std::vector<std::u16string> names;
  // Starting at -1 means that a get_Count that fails without writing its result gives no passes of
  // the loop below.
  LONG count = -1;
  EXPECT_EQ(coll->get_Count(&count), S_OK);
  for (LONG i = 0; i < count; ++i) {
    // Declared inside the loop so that get_Item writes into an empty pointer, and the reference it
    // returns is released before the next index.
    CComPtr<ITestItem> item;
    EXPECT_EQ(coll->get_Item(i, &item), S_OK);
    names.push_back(NameOf(item));
  }
  return names;
}

using NameList = std::vector<std::u16string>;

// The reference count of an object, read by a matched AddRef and Release.
ULONG RefsOf(IUnknown* object) {
  // The result includes the references the test itself holds, so callers compare differences, such
  // as aRefs - 1, and not absolute counts.
  object->AddRef();
  return object->Release();
}

// Every item the enumerator still yields, one Next at a time.
std::vector<CComPtr<IDispatch>> Drain(IEnumVARIANT* enumerator) {
  std::vector<CComPtr<IDispatch>> items;
  for (;;) {
    VARIANT v;
    VariantInit(&v);
    // The odd start value proves that Next writes 0 itself when nothing is left.
    ULONG fetched = 99;
    // Next answers S_FALSE when it delivers fewer items than asked for; with a request of one,
    // that means the end. A failure code also leaves the loop, and the check below reports it.
    const HRESULT hr = enumerator->Next(1, &v, &fetched);
    if (hr != S_OK) {
      EXPECT_EQ(hr, S_FALSE);
      EXPECT_EQ(fetched, 0u);
      break;
    }
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(v.vt, VT_DISPATCH);
    // The CComPtr takes its own reference here, before VariantClear gives up the one held by the
    // variant. In the other order the item could be destroyed before it is stored. A NULL item has
    // the type VT_DISPATCH with a null pointer and is kept as an empty entry.
    items.emplace_back(v.pdispVal);
    VariantClear(&v);
  }
  return items;
}

// get__NewEnum hands out a plain IUnknown, so the enumerator interface has to be queried for. The
// returned pointer holds its own reference and does not depend on the collection variable of the
// caller.
CComPtr<IEnumVARIANT> EnumeratorOf(ITestItems* coll) {
  CComPtr<IUnknown> unknown;
  EXPECT_EQ(coll->get__NewEnum(&unknown), S_OK);
  CComQIPtr<IEnumVARIANT> enumerator(unknown);
  EXPECT_TRUE(enumerator);
  return enumerator;
}

// The enumerator yields IDispatch pointers, so the item interface is queried before the name can
// be read. A null pointer stays null through the query.
std::u16string DispatchNameOf(IDispatch* item) {
  CComQIPtr<ITestItem> typed(item);
  return NameOf(typed);
}

// Every test ends with all its items destroyed.
class CollectionTest : public ::testing::Test {
 protected:
  // The counter is static and shared by the whole test program, so its present value is recorded
  // instead of assuming zero.
  void SetUp() override { liveAtStart_ = CTestItem::live; }
  void TearDown() override { EXPECT_EQ(CTestItem::live, liveAtStart_) << "items leaked or over-released"; }

 private:
  int liveAtStart_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Index rules

TEST_F(CollectionTest, ItemGetAndPutAnswerABadIndexWithBadIndexAndNoItem) {
  CComPtr<ITestItem> a = MakeItem(u"a"), b = MakeItem(u"b");
  CComPtr<ITestItems> coll = MakeItems({a, b});
  // With two items the valid indexes are 0 and 1, so 2 is the first bad one. The extreme values
  // catch a range check that would wrap around.
  for (LONG index : std::initializer_list<LONG>{-1, 2, 3, kLongMin, kLongMax}) {
    SCOPED_TRACE(index);
    // This is a borrowed pointer without a reference of its own. get_Item must overwrite it with
    // NULL and must not release it, or the reference held by a would be lost.
    ITestItem* out = a;  // not NULL on entry
    EXPECT_EQ(coll->get_Item(index, &out), DISP_E_BADINDEX);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(coll->put_Item(index, b), DISP_E_BADINDEX);
  }
  EXPECT_EQ(coll->get_Item(0, nullptr), E_POINTER);
  // Both arguments are bad here, and E_POINTER wins: the out pointer is checked before the index.
  EXPECT_EQ(coll->get_Item(-1, nullptr), E_POINTER);
  EXPECT_EQ(Names(coll), (NameList{u"a", u"b"}));
}

TEST_F(CollectionTest, PutItemReplacesOneItemAndReleasesTheOld) {
  CComPtr<ITestItem> a = MakeItem(u"a"), b = MakeItem(u"b"), c = MakeItem(u"c");
  CComPtr<ITestItems> coll = MakeItems({a, b});
  // Taken after the collection was filled, so this count already includes the collection's
  // reference to a, and the replacement must bring it down by one.
  const ULONG aRefs = RefsOf(a);
  const ULONG cRefs = RefsOf(c);
  EXPECT_EQ(coll->put_Item(0, c), S_OK);
  EXPECT_EQ(RefsOf(a), aRefs - 1);
  EXPECT_EQ(RefsOf(c), cRefs + 1);
  EXPECT_EQ(coll->put_Item(1, nullptr), S_OK);
  EXPECT_EQ(Names(coll), (NameList{u"c", u"<null>"}));
  EXPECT_EQ(coll->put_Item(0, c), S_OK) << "putting the item already there";
  // Putting c over itself adds one reference and releases one, so the count must stay where the
  // first put left it.
  EXPECT_EQ(RefsOf(c), cRefs + 1);
}

TEST_F(CollectionTest, InsertAtEachPlaceAndPastTheEnd) {
  CComPtr<ITestItem> a = MakeItem(u"a"), b = MakeItem(u"b"), c = MakeItem(u"c"), d = MakeItem(u"d");
  CComPtr<ITestItems> coll = MakeItems();
  // Insert accepts 0 up to and including the count. The four calls give [b], [a, b], [a, b, d] and
  // [a, b, c, d].
  EXPECT_EQ(coll->Insert(0, b), S_OK) << "at the count of an empty collection";
  EXPECT_EQ(coll->Insert(0, a), S_OK);
  EXPECT_EQ(coll->Insert(2, d), S_OK) << "at the count: appends";
  EXPECT_EQ(coll->Insert(2, c), S_OK);
  EXPECT_EQ(Names(coll), (NameList{u"a", u"b", u"c", u"d"}));

  // The count is now 4, so 4 would still append and 5 is the first index refused. Unlike get_Item
  // and put_Item, Insert reports a bad index as E_INVALIDARG.
  for (LONG index : std::initializer_list<LONG>{5, -1, kLongMax, kLongMin}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(coll->Insert(index, a), E_INVALIDARG);
  }
  EXPECT_EQ(Names(coll), (NameList{u"a", u"b", u"c", u"d"}));
}

TEST_F(CollectionTest, RemoveTakesOutOneItemAndRefusesABadIndex) {
  CComPtr<ITestItem> a = MakeItem(u"a"), b = MakeItem(u"b"), c = MakeItem(u"c");
  CComPtr<ITestItems> coll = MakeItems({a, b, c});
  // Remove needs an existing item, so the count itself, 3, is already out of range, although
  // Insert would accept it.
  for (LONG index : std::initializer_list<LONG>{-1, 3, kLongMax}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(coll->Remove(index), E_INVALIDARG);
  }
  EXPECT_EQ(Names(coll), (NameList{u"a", u"b", u"c"}));
  const ULONG bRefs = RefsOf(b);
  EXPECT_EQ(coll->Remove(1), S_OK);
  EXPECT_EQ(RefsOf(b), bRefs - 1);
  EXPECT_EQ(Names(coll), (NameList{u"a", u"c"}));
  // After b is gone, c has moved down from index 2 to 1, so the same index removes a different
  // item this time.
  EXPECT_EQ(coll->Remove(1), S_OK);
  EXPECT_EQ(coll->Remove(0), S_OK);
  EXPECT_EQ(coll->Remove(0), E_INVALIDARG);
  EXPECT_EQ(CountOf(coll), 0);
}

TEST_F(CollectionTest, CountAndNullOutPointers) {
  CComPtr<ITestItems> coll = MakeItems();
  EXPECT_EQ(CountOf(coll), 0);
  EXPECT_EQ(coll->get_Count(nullptr), E_POINTER);
  EXPECT_EQ(coll->get__NewEnum(nullptr), E_POINTER);
  // A NULL item is a legal thing to look for, so the E_POINTER here is due to the missing index
  // pointer, in both forms of the search.
  EXPECT_EQ(coll->FindIndexOf(nullptr, nullptr), E_POINTER);
  CComPtr<ITestItems> byIdentity = MakeItems<CTestItemsByIdentity>();
  EXPECT_EQ(byIdentity->FindIndexOf(nullptr, nullptr), E_POINTER);
}

// ---------------------------------------------------------------------------------------------
// References, NULL items, capacity

TEST_F(CollectionTest, HoldsOneReferencePerPlaceAndReleasesThemAll) {
  CTestItem* impl = nullptr;
  CComPtr<ITestItem> a = MakeItem(u"a", 0, &impl);
  const ULONG alone = RefsOf(a);
  {
    CComPtr<ITestItems> coll = MakeItems({a, a, a});
    EXPECT_EQ(RefsOf(a), alone + 3) << "stored exactly as passed in, once per place";
    CComPtr<ITestItem> same = ItemAt(coll, 1);
    EXPECT_EQ(same.p, a.p) << "no interface query on storing";
    // This pointer holds a reference of its own. It has to go before RemoveAll, or the count
    // checked below would be alone + 1.
    same.Release();
    EXPECT_EQ(coll->RemoveAll(), S_OK);
    EXPECT_EQ(RefsOf(a), alone);
    EXPECT_EQ(CountOf(coll), 0);
    EXPECT_EQ(coll->RemoveAll(), S_OK) << "on an empty collection";
    // Two places are filled again and left so, which gives the destructor of the collection
    // something to release at the end of the block.
    coll->Add(a);
    coll->Add(a);
  }
  EXPECT_EQ(RefsOf(a), alone) << "destroying the collection releases its items";
  const int before = CTestItem::live;
  // This is the last reference to the item. If the collection had kept one, the object would
  // survive and the live count below would not drop.
  a.Release();
  EXPECT_EQ(CTestItem::live, before - 1);
}

TEST_F(CollectionTest, NullItemsAreAddedCountedInsertedAndFound) {
  CComPtr<ITestItem> a = MakeItem(u"a");
  CComPtr<ITestItems> coll = MakeItems();
  EXPECT_EQ(coll->Add(nullptr), S_OK);
  EXPECT_EQ(coll->Add(a), S_OK);
  EXPECT_EQ(coll->Insert(2, nullptr), S_OK);
  EXPECT_EQ(CountOf(coll), 3);
  // Preset to a real pointer to show that a NULL item is a success that writes NULL, unlike the
  // bad index case, which also writes NULL but returns an error.
  ITestItem* out = a;
  EXPECT_EQ(coll->get_Item(0, &out), S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Names(coll), (NameList{u"<null>", u"a", u"<null>"}));

  LONG index = 7;
  EXPECT_EQ(coll->FindIndexOf(nullptr, &index), S_OK);
  // NULL items stand at 0 and 2; the search stops at the first.
  EXPECT_EQ(index, 0);
  CComPtr<ITestItems> byIdentity = MakeItems<CTestItemsByIdentity>({a, nullptr});
  EXPECT_EQ(byIdentity->FindIndexOf(nullptr, &index), S_OK);
  EXPECT_EQ(index, 1);
}

TEST_F(CollectionTest, EnsureCapacity) {
  CComPtr<ITestItem> a = MakeItem(u"a");
  CTestItems* impl = nullptr;
  // The implementation pointer gives access to m_coll, whose capacity the interface does not show.
  // It holds no reference, so coll must stay alive while impl is used.
  CComPtr<ITestItems> coll = Make<CTestItems, ITestItems>(&impl);
  coll->Add(a);
  const size_t capacity = impl->m_coll.capacity();

  // Zero is accepted and changes nothing, negative requests are invalid arguments, and requests
  // from 2^30 = 1073741824 upwards are answered as out of memory. None of them may change the
  // capacity or the items.
  struct Case {
    LONG request;
    HRESULT expected;
  } cases[] = {
      {0, S_OK},
      {-1, E_INVALIDARG},
      {kLongMin, E_INVALIDARG},
      {LONG{1} << 30, E_OUTOFMEMORY},
      {(LONG{1} << 30) + 1, E_OUTOFMEMORY},
      {kLongMax, E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(coll->EnsureCapacity(c.request), c.expected);
    EXPECT_EQ(impl->m_coll.capacity(), capacity) << "nothing reserved";
    EXPECT_EQ(Names(coll), (NameList{u"a"}));
  }

  EXPECT_EQ(coll->EnsureCapacity(5000), S_OK);
  EXPECT_GE(impl->m_coll.capacity(), 5000u);
  EXPECT_EQ(coll->EnsureCapacity(10), S_OK) << "less than held already";
  // A smaller request succeeds without shrinking: asking for 10 leaves the room reserved for 5000.
  EXPECT_GE(impl->m_coll.capacity(), 5000u);
  EXPECT_EQ(Names(coll), (NameList{u"a"}));
}

// ---------------------------------------------------------------------------------------------
// The enumerator

TEST_F(CollectionTest, EnumeratorYieldsEachItemsDispatchInOrderAndNullForANullItem) {
  CComPtr<ITestItem> a = MakeItem(u"a"), b = MakeItem(u"b");
  CComPtr<ITestItems> coll = MakeItems({a, nullptr, b});
  CComPtr<IEnumVARIANT> enumerator = EnumeratorOf(coll);
  std::vector<CComPtr<IDispatch>> items = Drain(enumerator);
  ASSERT_EQ(items.size(), 3u);
  // The enumerator yields IDispatch and the test holds ITestItem, so the comparison is by object
  // identity and not by raw pointer value.
  EXPECT_TRUE(CloneableUtil::IsSameObject(items[0], a));
  EXPECT_EQ(items[1].p, nullptr);
  EXPECT_TRUE(CloneableUtil::IsSameObject(items[2], b));

  // The standard contract: Reset, Skip past the end, several at once, Clone at the position.
  EXPECT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(enumerator->Skip(2), S_OK);
  CComPtr<IEnumVARIANT> copy;
  // The clone starts at position 2 of 3, so it has one item left. Draining it does not move the
  // original, which still stands at 2 when Skip(5) runs past the end.
  ASSERT_EQ(enumerator->Clone(&copy), S_OK);
  EXPECT_EQ(Drain(copy).size(), 1u);
  EXPECT_EQ(enumerator->Skip(5), S_FALSE);
  EXPECT_EQ(enumerator->Reset(), S_OK);
  VARIANT several[4];
  ULONG fetched = 0;
  // Four are asked for and three exist, so the call returns S_FALSE and still delivers three valid
  // items. The fetched count, not the result code, tells how many slots are filled.
  EXPECT_EQ(enumerator->Next(4, several, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  EXPECT_EQ(DispatchNameOf(several[2].pdispVal), u"b");
  // The array is not initialised in this test, so just the fetched slots may be cleared. Each of
  // them owns a reference that must be released.
  for (ULONG i = 0; i < fetched; ++i) VariantClear(&several[i]);

  CComPtr<ITestItems> empty = MakeItems();
  EXPECT_TRUE(Drain(EnumeratorOf(empty)).empty());
}

TEST_F(CollectionTest, EnumeratorIsASnapshotThatOutlivesTheCollectionAndItsChanges) {
  CComPtr<ITestItems> coll = MakeItems();
  // The temporary pointer dies with the statement, which leaves the collection as the sole owner
  // of the item until the enumerator is made.
  coll->Add(MakeItem(u"a"));
  coll->Add(MakeItem(u"b"));
  CComPtr<IEnumVARIANT> enumerator = EnumeratorOf(coll);
  const int itemsAlive = CTestItem::live;

  EXPECT_EQ(coll->RemoveAll(), S_OK);
  coll->Add(MakeItem(u"c"));
  // Releasing the collection destroys c, which was created after itemsAlive was read. The count
  // therefore returns to the same value only if a and b are both still held by the enumerator.
  coll.Release();
  EXPECT_EQ(CTestItem::live, itemsAlive) << "the enumerator keeps the old items alive";

  std::vector<CComPtr<IDispatch>> items = Drain(enumerator);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(DispatchNameOf(items[0]), u"a");
  EXPECT_EQ(DispatchNameOf(items[1]), u"b");
  // The drained vector holds references too, so both it and the enumerator must let go before the
  // two items are destroyed.
  items.clear();
  enumerator.Release();
  EXPECT_EQ(CTestItem::live, itemsAlive - 2);
}

// ---------------------------------------------------------------------------------------------
// FindIndexOf

TEST_F(CollectionTest, FindIndexOfByValueFindsAnEqualItemAndByIdentityOnlyTheSameObject) {
  // b and b2 are separate objects with equal values. They tell the two forms apart: looking for b2
  // by value would stop at index 1, by identity it goes on to 2.
  CComPtr<ITestItem> a = MakeItem(u"a", 1), b = MakeItem(u"b", 2), b2 = MakeItem(u"b", 2);
  CComPtr<ITestItem> clone;
  ASSERT_EQ(b->Clone(VARIANT_TRUE, &clone), S_OK);
  CComPtr<ITestItem> other = MakeItem(u"B", 2);

  CComPtr<ITestItems> byValue = MakeItems({a, b, b2});
  CComPtr<ITestItems> byIdentity = MakeItems<CTestItemsByIdentity>({a, b, b2});
  // A miss sets the index to -1 in both forms, but the result code differs: S_FALSE by value and
  // S_OK by identity. Code that handles both must test the index.
  struct Case {
    const char* what;
    ITestItems* coll;
    ITestItem* wanted;
    LONG index;
    HRESULT hr;
  } cases[] = {
      {"value: the object itself", byValue, b, 1, S_OK},
      {"value: a clone, first match wins", byValue, clone, 1, S_OK},
      {"value: names compare with case", byValue, other, -1, S_FALSE},
      {"value: NULL when no item is NULL", byValue, nullptr, -1, S_FALSE},
      {"identity: the object itself", byIdentity, b2, 2, S_OK},
      {"identity: a clone is not found", byIdentity, clone, -1, S_OK},
      {"identity: NULL when no item is NULL", byIdentity, nullptr, -1, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LONG index = 99;
    EXPECT_EQ(c.coll->FindIndexOf(c.wanted, &index), c.hr);
    EXPECT_EQ(index, c.index);
  }

  CComPtr<ITestItems> empty = MakeItems();
  LONG index = 99;
  EXPECT_EQ(empty->FindIndexOf(a, &index), S_FALSE);
  EXPECT_EQ(index, -1);
}

TEST_F(CollectionTest, FindIndexOfByValueStopsAtAFailingEquals) {
  CTestItem* failing = nullptr;
  CComPtr<ITestItem> a = MakeItem(u"a"), bad = MakeItem(u"bad", 0, &failing), c = MakeItem(u"c");
  // CTestItem reads compareResult from the object whose own comparison runs. The error seen below
  // thus shows that the search calls the stored item and passes the wanted one as the argument.
  failing->compareResult = E_ACCESSDENIED;
  CComPtr<ITestItems> coll = MakeItems({a, bad, c});
  CComPtr<ITestItem> wanted = MakeItem(u"c");
  LONG index = 99;
  // The search passes a, which differs, and then fails at bad. It returns that error instead of
  // going on to c at index 2, which would have matched.
  EXPECT_EQ(coll->FindIndexOf(wanted, &index), E_ACCESSDENIED);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(coll->FindIndexOf(a, &index), S_OK) << "found before the failing item";
  EXPECT_EQ(index, 0);
}

// ---------------------------------------------------------------------------------------------
// Equality

TEST_F(CollectionTest, EqualityFollowsCountOrderAndItemValues) {
  CComPtr<ITestItem> a = MakeItem(u"a", 1), b = MakeItem(u"b", 2);
  // These are new objects with the same values as a and b, except b3, whose number is 3 instead of
  // 2. Equality therefore cannot come from comparing pointers.
  CComPtr<ITestItem> a2 = MakeItem(u"a", 1), b2 = MakeItem(u"b", 2), b3 = MakeItem(u"b", 3);
  struct Case {
    const char* what;
    CComPtr<ITestItems> left, right;
    VARIANT_BOOL expected;
  } cases[] = {
      {"two empty collections", MakeItems(), MakeItems(), VARIANT_TRUE},
      {"equal items in the same order", MakeItems({a, b}), MakeItems({a2, b2}), VARIANT_TRUE},
      {"the same items in another order", MakeItems({a, b}), MakeItems({b, a}), VARIANT_FALSE},
      {"one item differs", MakeItems({a, b}), MakeItems({a2, b3}), VARIANT_FALSE},
      {"a longer collection", MakeItems({a, b}), MakeItems({a, b, b}), VARIANT_FALSE},
      {"empty against one NULL item", MakeItems(), MakeItems({nullptr}), VARIANT_FALSE},
      {"NULL items at the same places", MakeItems({nullptr, a}), MakeItems({nullptr, a2}), VARIANT_TRUE},
      {"a NULL item against an item", MakeItems({nullptr, a}), MakeItems({a, a}), VARIANT_FALSE},
      {"an item against a NULL item", MakeItems({a}), MakeItems({nullptr}), VARIANT_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Equal(c.left, c.right), c.expected);
    // Running each case both ways shows that the result does not depend on which side is asked,
    // for example when the shorter collection is a prefix of the longer one.
    EXPECT_EQ(Equal(c.right, c.left), c.expected);
  }
}

TEST_F(CollectionTest, EqualsStopsAtTheFirstDifferenceAndReturnsAFailingComparison) {
  CTestItem* failing = nullptr;
  CComPtr<ITestItem> a = MakeItem(u"a"), z = MakeItem(u"z"), bad = MakeItem(u"bad", 0, &failing);
  CComPtr<ITestItems> left = MakeItems({a, bad}), right = MakeItems({z, bad});
  failing->compareResult = E_ACCESSDENIED;
  // The first pair differs, so the failing pair is never compared.
  EXPECT_EQ(Equal(left, right), VARIANT_FALSE);
  // With a in first place on both sides, the comparison has to go on to bad against bad2. The
  // names match, but the failure set on bad must come out as an error and not as "not equal".
  CComPtr<ITestItem> bad2 = MakeItem(u"bad");
  CComPtr<ITestItems> third = MakeItems({a, bad2});
  // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the later check for VARIANT_TRUE
  // proves that the value was written.
  VARIANT_BOOL equal = 7;
  EXPECT_EQ(left->Equals(third, &equal), E_ACCESSDENIED);
  EXPECT_EQ(left->Equals(third, nullptr), E_POINTER);
  EXPECT_EQ(left->Equals(nullptr, &equal), E_POINTER);
  // The collection holds an item whose comparison fails, yet comparing it with itself succeeds, so
  // that item's comparison is not run when both sides are the same.
  EXPECT_EQ(left->Equals(left, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST_F(CollectionTest, CopyOrCompareRefusesAnUnknownModeAndANullOther) {
  CTestItems* impl = nullptr;
  CComPtr<ITestItems> coll = Make<CTestItems, ITestItems>(&impl);
  CComPtr<ITestItems> other = MakeItems();
  VARIANT_BOOL equal = VARIANT_FALSE;
  // CopyOrCompare is called directly because a mode is not something Clone, CopyTo or Equals take
  // as an argument. A null other is refused in both modes, and a comparison also needs somewhere
  // to put its result.
  EXPECT_EQ(impl->CopyOrCompare(nullptr, TRUE, &equal, CloneableUtil::kCompare), E_POINTER);
  EXPECT_EQ(impl->CopyOrCompare(nullptr, TRUE, nullptr, CloneableUtil::kCopy), E_POINTER);
  EXPECT_EQ(impl->CopyOrCompare(other, TRUE, nullptr, CloneableUtil::kCompare), E_POINTER);
  EXPECT_EQ(impl->CopyOrCompare(other, TRUE, &equal, 2), E_INVALIDARG);
}

// ---------------------------------------------------------------------------------------------
// Copies

TEST_F(CollectionTest, ShallowCloneSharesTheItemsAndDeepCloneCopiesThemAll) {
  CComPtr<ITestItem> a = MakeItem(u"a", 1), b = MakeItem(u"b", 2);
  CComPtr<ITestItem> inner = MakeItem(u"inner", 3);
  // A nested collection gives the deep clone a second level to copy. The item keeps its own
  // reference, so the temporary may go at once.
  b->put_Children(MakeItems({inner}));
  CComPtr<ITestItems> coll = MakeItems({a, nullptr, b});

  CComPtr<ITestItems> shallow;
  ASSERT_EQ(coll->Clone(VARIANT_FALSE, &shallow), S_OK);
  ASSERT_EQ(CountOf(shallow), 3);
  // A shallow clone stores the very same interface pointers, so raw pointers can be compared here.
  // The deep clone below is checked by object identity instead.
  EXPECT_EQ(ItemAt(shallow, 0).p, a.p);
  EXPECT_EQ(ItemAt(shallow, 1).p, nullptr);
  EXPECT_EQ(ItemAt(shallow, 2).p, b.p);
  a->put_Number(10);  // a change made through one collection shows in the other
  LONG number = 0;
  ItemAt(shallow, 0)->get_Number(&number);
  EXPECT_EQ(number, 10);

  CComPtr<ITestItems> deep;
  ASSERT_EQ(coll->Clone(VARIANT_TRUE, &deep), S_OK);
  EXPECT_EQ(Equal(coll, deep), VARIANT_TRUE);
  EXPECT_EQ(Names(deep), (NameList{u"a", u"<null>", u"b"}));
  CComPtr<ITestItem> deepB = ItemAt(deep, 2);
  EXPECT_FALSE(CloneableUtil::IsSameObject(deepB, b));
  EXPECT_FALSE(CloneableUtil::IsSameObject(ItemAt(deep, 0), a));
  CComPtr<ITestItems> children, deepChildren;
  b->get_Children(&children);
  deepB->get_Children(&deepChildren);
  ASSERT_TRUE(deepChildren);
  EXPECT_FALSE(CloneableUtil::IsSameObject(children, deepChildren)) << "the nested collection is cloned too";
  EXPECT_FALSE(CloneableUtil::IsSameObject(ItemAt(deepChildren, 0), inner));
  // The change is made to the original nested item. The deep clone still has the number 3 there,
  // so the inequality travels up from the nested collection through b to the outer one.
  inner->put_Number(99);
  EXPECT_EQ(Equal(coll, deep), VARIANT_FALSE) << "the deep clone shares nothing";
}

TEST_F(CollectionTest, CopyToReplacesTheTargetsItems) {
  CComPtr<ITestItem> a = MakeItem(u"a"), b = MakeItem(u"b"), old = MakeItem(u"old");
  CComPtr<ITestItems> coll = MakeItems({a, b});
  CComPtr<ITestItems> target = MakeItems({old, old, old});
  // This includes the three places in the target. CopyTo must release each of them, even though it
  // brings in just two new items.
  const ULONG oldRefs = RefsOf(old);
  EXPECT_EQ(coll->CopyTo(target, VARIANT_FALSE), S_OK);
  EXPECT_EQ(RefsOf(old), oldRefs - 3);
  EXPECT_EQ(ItemAt(target, 1).p, b.p);
  EXPECT_EQ(CountOf(target), 2);

  CComPtr<ITestItems> empty = MakeItems();
  EXPECT_EQ(empty->CopyTo(target, VARIANT_TRUE), S_OK) << "copying an empty collection empties the target";
  EXPECT_EQ(CountOf(target), 0);
  // A copy replaces the target's items, so a copy onto itself that began by emptying the target
  // would lose its own source. The names below show that both items survive.
  EXPECT_EQ(coll->CopyTo(coll, VARIANT_TRUE), S_OK) << "onto itself: nothing happens";
  EXPECT_EQ(Names(coll), (NameList{u"a", u"b"}));
  EXPECT_EQ(coll->CopyTo(nullptr, VARIANT_TRUE), E_POINTER);

  // Through IVDMObject, a target of another class reaches the copy as NULL.
  CComQIPtr<IVDMObject> object(coll);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->CopyTo(a, VARIANT_TRUE), E_POINTER);
  // The clone also comes back as IVDMObject, and Equals has to find the collection behind that
  // general interface before it can compare items.
  CComPtr<IVDMObject> cloned;
  ASSERT_EQ(object->Clone(VARIANT_TRUE, &cloned), S_OK);
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(object->Equals(cloned, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST_F(CollectionTest, AFailedDeepCopyKeepsTheItemsCopiedBeforeIt) {
  CTestItem* failing = nullptr;
  CComPtr<ITestItem> a = MakeItem(u"a"), bad = MakeItem(u"bad", 0, &failing), c = MakeItem(u"c");
  // CTestItem checks this value before it writes anything to the other item, so cloning bad fails
  // while a and c would still clone normally.
  failing->copyResult = E_ACCESSDENIED;
  CComPtr<ITestItems> coll = MakeItems({a, bad, c});
  CComPtr<ITestItems> target = MakeItems({c});
  EXPECT_EQ(coll->CopyTo(target, VARIANT_TRUE), E_ACCESSDENIED);
  // The old item c is gone, the clone of a is in, bad has failed and the source's own c was not
  // reached. The target is not rolled back after a failure.
  EXPECT_EQ(Names(target), (NameList{u"a"}));
  EXPECT_FALSE(CloneableUtil::IsSameObject(ItemAt(target, 0), a));
  EXPECT_EQ(coll->CopyTo(target, VARIANT_FALSE), S_OK) << "a shallow copy does not clone";
  EXPECT_EQ(Names(target), (NameList{u"a", u"bad", u"c"}));
  CComPtr<ITestItems> clone;
  EXPECT_EQ(coll->Clone(VARIANT_TRUE, &clone), E_ACCESSDENIED);
  // Unlike CopyTo, a failed Clone hands out nothing: the partly filled collection is not returned
  // to the caller.
  EXPECT_EQ(clone.p, nullptr);
}

// ---------------------------------------------------------------------------------------------
// A script client: everything by name and dispatch id through IDispatch

class CollectionDispatchTest : public CollectionTest {
 protected:
  void SetUp() override {
    // The base class must record the live count as well, or TearDown would compare against 0
    // instead of the real starting value.
    CollectionTest::SetUp();
    CComPtr<ITypeLib> lib;
    // The empty u"" prefix joins with the path literal from the build and turns it into the 16-bit
    // string that LoadTypeLib takes.
    ASSERT_EQ(LoadTypeLib(u"" QX_TESTCOLL_TYPELIB_PATH, &lib), S_OK);
    // IDispatchImpl finds its type information through the registered library id, so this has to
    // happen before any test looks up a name or calls Invoke.
    ASSERT_EQ(RegisterTypeLib(lib, u"" QX_TESTCOLL_TYPELIB_PATH, nullptr), S_OK);
  }

  static DISPID IdOf(IDispatch* object, LPCOLESTR name) {
    // GetIDsOfNames takes an array of non-const strings though it just reads them, hence the cast.
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 12345;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << "no member by that name";
    return id;
  }

  static CComVariant Get(IDispatch* object, DISPID id, std::vector<CComVariant> args = {},
                         WORD flags = DISPATCH_PROPERTYGET, HRESULT expected = S_OK) {
    // CComVariant adds no data to VARIANT, so the vector can serve directly as the argument array.
    // Invoke expects arguments last to first, which a caller with more than one would have to
    // observe. No arguments are passed by name.
    DISPPARAMS params = {args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    CComVariant result;
    EXCEPINFO exception{};
    EXPECT_EQ(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &exception, nullptr),
              expected);
    // The caller owns the three strings of the exception record. The record starts zeroed and
    // SysFreeString accepts NULL, so this also works after a call that succeeded.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return result;
  }
};

// What "For Each item In coll: names = names & item.Name & ";": Next" does.
TEST_F(CollectionDispatchTest, ScriptWalksTheCollectionWithNewEnumAndReadsEachItemByName) {
  CComPtr<ITestItem> a = MakeItem(u"alpha", 1), c = MakeItem(u"gamma", 3);
  CComPtr<ITestItems> coll = MakeItems({a, nullptr, c});
  CComPtr<IDispatch> script;
  ASSERT_EQ(coll->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&script)), S_OK);

  EXPECT_EQ(IdOf(script, u"_NewEnum"), DISPID_NEWENUM);
  CComVariant enumValue = Get(script, DISPID_NEWENUM, {}, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  ASSERT_TRUE(enumValue.vt == VT_UNKNOWN || enumValue.vt == VT_DISPATCH);
  // punkVal and pdispVal share the same storage and IDispatch derives from IUnknown, so this reads
  // correctly for both types allowed above.
  CComQIPtr<IEnumVARIANT> enumerator(enumValue.punkVal);
  ASSERT_TRUE(enumerator);

  std::u16string walked;
  for (const CComPtr<IDispatch>& item : Drain(enumerator)) {
    if (!item) {
      walked += u"Nothing;";
      continue;
    }
    CComVariant name = Get(item, IdOf(item, u"Name"));
    ASSERT_EQ(name.vt, VT_BSTR);
    walked += std::u16string(name.bstrVal) + u";";
  }
  EXPECT_EQ(walked, u"alpha;Nothing;gamma;");

  // Count by name, Item as the default member, a bad index as an exception of the call.
  CComVariant count = Get(script, IdOf(script, u"count"));
  EXPECT_EQ(count.vt, VT_I4);
  EXPECT_EQ(count.lVal, 3);
  CComVariant last = Get(script, DISPID_VALUE, {CComVariant(2)});
  ASSERT_EQ(last.vt, VT_DISPATCH);
  EXPECT_TRUE(CloneableUtil::IsSameObject(last.pdispVal, c));
  // With three items, index 3 is one past the end. The error of get_Item is not the return value
  // of Invoke: the call reports DISP_E_EXCEPTION and the details go into the exception record.
  Get(script, DISPID_VALUE, {CComVariant(3)}, DISPATCH_PROPERTYGET, DISP_E_EXCEPTION);
}

// ---------------------------------------------------------------------------------------------
// int_cast

TEST(IntCast, ConvertsWhatFitsAndRaisesWhatDoesNot) {
  // These values lie on the edges of their target ranges: 0 and 2147483647 for LONG, then its
  // minimum, then 255 for unsigned char. The last line shows that widening a positive value to an
  // unsigned type is accepted.
  EXPECT_EQ(int_cast<LONG>(size_t{0}), 0);
  EXPECT_EQ(int_cast<LONG>(size_t{2147483647}), kLongMax);
  EXPECT_EQ(int_cast<LONG>(std::int64_t{-2147483648LL}), kLongMin);
  EXPECT_EQ(int_cast<unsigned char>(255), 255);
  EXPECT_EQ(int_cast<size_t>(LONG{5}), 5u);

  try {
    // One more than the largest LONG. A plain cast would silently turn it negative.
    int_cast<LONG>(size_t{2147483648u});
    // Reached when nothing is thrown. Without it, the test would pass with the checks in the
    // handler skipped.
    ADD_FAILURE() << "no exception";
  } catch (const PositiveOverflowException& e) {
    EXPECT_STREQ(e.what(), "int cast error");
    EXPECT_EQ(e.kind(), IntCastException::kPositiveOverflow);
    EXPECT_EQ(e.kind(), 1);
    EXPECT_EQ(e.value(), "2147483648");
    // The type names in the exception are those of the underlying types, here of size_t and LONG,
    // so these two checks depend on how the platform defines them.
    EXPECT_STREQ(e.sourceType(), "unsigned long");
    EXPECT_STREQ(e.targetType(), "int");
    EXPECT_STREQ(e.description(), "int_cast error: positive overflow");
  }
  try {
    // An unsigned target has no negative values, so even -1 overflows at the lower end. It is
    // caught as the common base class, and kind() tells the direction.
    int_cast<size_t>(LONG{-1});
    ADD_FAILURE() << "no exception";
  } catch (const IntCastException& e) {
    EXPECT_EQ(e.kind(), IntCastException::kNegativeOverflow);
    EXPECT_EQ(e.value(), "-1");
    EXPECT_STREQ(e.description(), "int_cast error: negative overflow");
  }
  // The range of short is -32768 to 32767, so 40000 is too high and -40000 too low; each direction
  // has its own exception class.
  EXPECT_THROW(int_cast<short>(40000), PositiveOverflowException);
  EXPECT_THROW(int_cast<short>(-40000), NegativeOverflowException);
}

TEST(IntCast, AMethodBoundaryReportsAnOverflowAsOutOfMemory) {
  // 2^40 = 1099511627776 does not fit in a LONG, so int_cast throws inside the lambda.
  // DMComBoundary catches it and returns an HRESULT, because a C++ exception must not leave a COM
  // method.
  EXPECT_EQ(DMComBoundary([]() -> HRESULT {
              LONG count = int_cast<LONG>(size_t{1} << 40);
              return count > 0 ? S_OK : S_FALSE;
            }),
            E_OUTOFMEMORY);
}

}  // namespace
