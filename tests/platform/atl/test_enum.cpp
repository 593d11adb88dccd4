// The enumerator: its own copy of the items and the Next/Skip/Reset/Clone contract.
#include <gtest/gtest.h>

#include <vector>

#include "atl_test_util.h"

namespace {

using EnumType = CComObject<CComEnumVARIANT>;

// An enumerator over copies of the values 0..n-1 (VT_I4) or of the given variants.
CComPtr<IEnumVARIANT> MakeEnum(std::vector<CComVariant>& items, CComEnumFlags flags = AtlFlagCopy) {
  EnumType* e = nullptr;
  EXPECT_EQ(EnumType::CreateInstance(&e), S_OK);
  // CreateInstance leaves the count at zero, so the smart pointer takes the first reference before
  // Init runs.
  CComPtr<IEnumVARIANT> result(e);
  // The items are walked as plain VARIANTs, which relies on CComVariant having the same size. An
  // empty vector gives a null begin and end, a valid range of no items.
  VARIANT* begin = items.empty() ? nullptr : static_cast<VARIANT*>(items.data());
  EXPECT_EQ(e->Init(begin, begin + items.size(), nullptr, flags), S_OK);
  return result;
}

// Each value equals its index, so a value read back shows the position it came from.
std::vector<CComVariant> Numbers(int n) {
  std::vector<CComVariant> v;
  for (int i = 0; i < n; ++i) v.emplace_back(i);
  return v;
}

TEST(EnumTest, NextHandsOutCopiesAndReportsShortReads) {
  auto items = Numbers(3);
  auto e = MakeEnum(items);
  // Plain, uninitialised VARIANTs: Next fills them without needing valid content, and numbers own
  // nothing that would have to be cleared.
  VARIANT out[2];
  ULONG fetched = 99;
  EXPECT_EQ(e->Next(2, out, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(out[0].vt, VT_I4);
  EXPECT_EQ(out[0].lVal, 0);
  EXPECT_EQ(out[1].lVal, 1);
  // Two of the three items are gone, so a request for two gets the last one and S_FALSE.
  EXPECT_EQ(e->Next(2, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(out[0].lVal, 2);
  EXPECT_EQ(e->Next(1, out, nullptr), S_FALSE);  // at the end; NULL count allowed for one
  // For more than one item the caller could not learn how many arrived, so the count is required.
  EXPECT_EQ(e->Next(2, out, nullptr), E_POINTER);
  EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
  // The failed call also resets the count, which was still 1 from the short read.
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->Next(0, out, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
}

TEST(EnumTest, SkipResetAndEmpty) {
  auto items = Numbers(4);
  auto e = MakeEnum(items);
  EXPECT_EQ(e->Skip(3), S_OK);
  VARIANT out;
  EXPECT_EQ(e->Next(1, &out, nullptr), S_OK);
  EXPECT_EQ(out.lVal, 3);
  EXPECT_EQ(e->Reset(), S_OK);
  // Skipping past the end moves to the end and does not leave the position where it was, so the
  // next read gets nothing.
  EXPECT_EQ(e->Skip(5), S_FALSE);
  ULONG fetched = 9;
  EXPECT_EQ(e->Next(1, &out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Next(1, &out, nullptr), S_OK);
  EXPECT_EQ(out.lVal, 0);

  std::vector<CComVariant> none;
  auto empty = MakeEnum(none);
  EXPECT_EQ(empty->Next(1, &out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(empty->Skip(0), S_OK);
  EXPECT_EQ(empty->Skip(1), S_FALSE);
}

TEST(EnumTest, OwnsItsCopyOfTheItems) {
  CountedFooBar obj;
  {
    std::vector<CComVariant> items;
    items.emplace_back(u"first");
    items.emplace_back(static_cast<IUnknown*>(static_cast<IFoo*>(&obj)));
    auto e = MakeEnum(items);
    EXPECT_EQ(obj.refs, 3u);  // the caller's variant and the enumerator's copy
    items.clear();            // the snapshot does not follow the source
    EXPECT_EQ(obj.refs, 2u);
    // CComVariant releases what Next hands out. The count is 2 after the source is cleared (the
    // object's own and the enumerator's), 3 with this copy, and 1 once the block ends.
    CComVariant got[2];
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(2, got, &fetched), S_OK);
    EXPECT_TRUE(got[0] == CComVariant(u"first"));
    EXPECT_EQ(got[1].vt, VT_UNKNOWN);
    EXPECT_EQ(got[1].punkVal, static_cast<IUnknown*>(static_cast<IFoo*>(&obj)));
    EXPECT_EQ(obj.refs, 3u);
  }
  EXPECT_EQ(obj.refs, 1u);
}

TEST(EnumTest, TakesOverAnArray) {
  CountedFooBar obj;
  {
    // The array has to come from new[], because the enumerator frees it after taking ownership.
    VARIANT* items = new VARIANT[2];
    for (int i = 0; i < 2; ++i) {
      VariantInit(&items[i]);
      items[i].vt = VT_UNKNOWN;
      items[i].punkVal = static_cast<IFoo*>(&obj);
      // Each variant owns one reference, so the count is 1 + 2 = 3. It stays 3 after Init, where a
      // copying enumerator would make it 5.
      obj.AddRef();
    }
    EnumType* e = nullptr;
    ASSERT_EQ(EnumType::CreateInstance(&e), S_OK);
    CComPtr<IEnumVARIANT> keep(e);
    ASSERT_EQ(e->Init(items, items + 2, nullptr, AtlFlagTakeOwnership), S_OK);
    EXPECT_EQ(obj.refs, 3u);
  }
  EXPECT_EQ(obj.refs, 1u);  // the array's variants were cleared and the array freed
}

TEST(EnumTest, CloneKeepsPositionAndItems) {
  auto items = Numbers(3);
  auto e = MakeEnum(items);
  EXPECT_EQ(e->Skip(1), S_OK);
  CComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  EXPECT_EQ(e->Clone(nullptr), E_POINTER);
  e.Release();  // the clone keeps the items alive
  VARIANT out[3];
  ULONG fetched = 0;
  // The clone starts at position 1 of three items, so a request for three returns two and S_FALSE.
  EXPECT_EQ(clone->Next(3, out, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(out[0].lVal, 1);
  EXPECT_EQ(out[1].lVal, 2);
  EXPECT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(clone->Next(1, out, nullptr), S_OK);
  EXPECT_EQ(out[0].lVal, 0);

  // A clone of a clone shares the same items and moves on its own.
  CComPtr<IEnumVARIANT> second;
  ASSERT_EQ(clone->Clone(&second), S_OK);
  clone.Release();
  // `clone` had read item 0 after its Reset, so `second` starts at item 1. It still has the items
  // although both earlier enumerators are gone.
  EXPECT_EQ(second->Next(1, out, nullptr), S_OK);
  EXPECT_EQ(out[0].lVal, 1);
}

TEST(EnumTest, AnswersItsInterface) {
  auto items = Numbers(1);
  auto e = MakeEnum(items);
  CComPtr<IUnknown> unk;
  EXPECT_EQ(e->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  CComQIPtr<IEnumVARIANT> back(unk);
  EXPECT_EQ(back.p, e.p);
  CComQIPtr<IDispatch> none(unk);
  EXPECT_EQ(none.p, nullptr);
}

}  // namespace
