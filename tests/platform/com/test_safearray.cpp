#include <gtest/gtest.h>

#include "com/com.h"
#include "counted_object.h"

namespace {

TEST(SafeArray, VectorBoundsAndDescriptor) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, -2, 5);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(psa), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
  LONG lb = 0, ub = 0;
  ASSERT_EQ(SafeArrayGetLBound(psa, 1, &lb), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
  EXPECT_EQ(lb, -2);
  EXPECT_EQ(ub, 2);
  EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lb), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(psa, 2, &ub), DISP_E_BADINDEX);
  VARTYPE vt = VT_EMPTY;
  ASSERT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_I4);

  // Elements start zeroed; indices outside the bounds are refused.
  LONG value = -1;
  for (LONG i : {-2L, 2L}) {
    ASSERT_EQ(SafeArrayGetElement(psa, &i, &value), S_OK);
    EXPECT_EQ(value, 0);
  }
  for (LONG i : {-3L, 3L}) EXPECT_EQ(SafeArrayGetElement(psa, &i, &value), DISP_E_BADINDEX);
  LONG i = 0;
  value = 99;
  ASSERT_EQ(SafeArrayPutElement(psa, &i, &value), S_OK);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(static_cast<LONG*>(data)[2], 99);
  ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, EmptyVectorAndInvalidTypes) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  ASSERT_NE(psa, nullptr);
  LONG lb = 1, ub = 1;
  SafeArrayGetLBound(psa, 1, &lb);
  SafeArrayGetUBound(psa, 1, &ub);
  EXPECT_EQ(lb, 0);
  EXPECT_EQ(ub, -1);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);

  for (VARTYPE vt : {VARTYPE(VT_EMPTY), VARTYPE(VT_NULL), VARTYPE(15), VARTYPE(VT_VOID)})
    EXPECT_EQ(SafeArrayCreateVector(vt, 0, 1), nullptr) << vt;
  SAFEARRAYBOUND b{1, 0};
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &b), nullptr);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, LockingGuardsDestruction) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 4);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);  // not locked
  ASSERT_EQ(SafeArrayLock(psa), S_OK);
  void* data;
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(psa->cLocks, 2u);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  SafeArrayUnaccessData(psa);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  SafeArrayUnlock(psa);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, MultipleDimensionsFirstIndexVariesFastest) {
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 10}};  // dimension 1: 1..2, dimension 2: 10..12
  SAFEARRAY* psa = SafeArrayCreate(VT_I2, 2, bounds);
  ASSERT_NE(psa, nullptr);
  LONG lb, ub;
  SafeArrayGetLBound(psa, 2, &lb);
  SafeArrayGetUBound(psa, 2, &ub);
  EXPECT_EQ(lb, 10);
  EXPECT_EQ(ub, 12);
  for (LONG j = 10; j <= 12; ++j) {
    for (LONG i = 1; i <= 2; ++i) {
      LONG idx[2] = {i, j};
      SHORT v = static_cast<SHORT>(i * 100 + j);
      ASSERT_EQ(SafeArrayPutElement(psa, idx, &v), S_OK);
    }
  }
  SHORT* data;
  ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
  EXPECT_EQ(data[0], 110);
  EXPECT_EQ(data[1], 210);
  EXPECT_EQ(data[2], 111);
  EXPECT_EQ(data[5], 212);
  SafeArrayUnaccessData(psa);
  LONG bad[2] = {1, 13};
  SHORT v;
  EXPECT_EQ(SafeArrayGetElement(psa, bad, &v), DISP_E_BADINDEX);
  SafeArrayDestroy(psa);
}

TEST(SafeArray, ElementsOfStringsVariantsAndObjectsAreOwned) {
  CountedObject obj;
  SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 2);
  SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  SAFEARRAY* objects = SafeArrayCreateVector(VT_DISPATCH, 0, 2);
  ASSERT_TRUE(strings && variants && objects);
  LONG i = 0;

  BSTR s = SysAllocString(u"first");
  ASSERT_EQ(SafeArrayPutElement(strings, &i, s), S_OK);  // stores a copy
  SysFreeString(s);
  s = SysAllocString(u"second");
  ASSERT_EQ(SafeArrayPutElement(strings, &i, s), S_OK);  // replaces, freeing the first
  SysFreeString(s);
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(strings, &i, &out), S_OK);
  EXPECT_EQ(std::u16string(out), u"second");
  SysFreeString(out);

  VARIANT v;
  v.vt = VT_DISPATCH;
  v.pdispVal = &obj;
  ASSERT_EQ(SafeArrayPutElement(variants, &i, &v), S_OK);
  EXPECT_EQ(obj.refs(), 2u);
  ASSERT_EQ(SafeArrayPutElement(objects, &i, static_cast<IDispatch*>(&obj)), S_OK);
  EXPECT_EQ(obj.refs(), 3u);
  IDispatch* got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(objects, &i, &got), S_OK);
  EXPECT_EQ(got, &obj);
  EXPECT_EQ(obj.refs(), 4u);
  got->Release();

  // A copy is deep: its own strings, its own references.
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(objects, &copy), S_OK);
  EXPECT_EQ(obj.refs(), 4u);
  SAFEARRAY* scopy = nullptr;
  ASSERT_EQ(SafeArrayCopy(strings, &scopy), S_OK);
  BSTR a = static_cast<BSTR*>(strings->pvData)[0], b = static_cast<BSTR*>(scopy->pvData)[0];
  EXPECT_NE(a, b);
  EXPECT_EQ(std::u16string(b), u"second");

  for (SAFEARRAY* p : {strings, variants, objects, copy, scopy}) EXPECT_EQ(SafeArrayDestroy(p), S_OK);
  EXPECT_EQ(obj.refs(), 1u);

  SAFEARRAY* none = strings;
  EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
