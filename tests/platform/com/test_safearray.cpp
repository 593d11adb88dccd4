#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

// A vector is one block: the data right after the descriptor, the size fixed; its copy is a
// vector of its own with its own elements.
TEST(SafeArray, VectorIsOneFixedSizeBlock) {
  constexpr USHORT kDefinedFeatures = 0x0FFF;
  struct Case {
    VARTYPE vt;
    ULONG count;
    USHORT features;
  };
  const Case cases[] = {
      {VT_UI1, 0, FADF_HAVEVARTYPE | FADF_FIXEDSIZE},
      {VT_UI1, 1, FADF_HAVEVARTYPE | FADF_FIXEDSIZE},
      {VT_UI1, 17, FADF_HAVEVARTYPE | FADF_FIXEDSIZE},
      {VT_R8, 3, FADF_HAVEVARTYPE | FADF_FIXEDSIZE},
      {VT_DECIMAL, 2, FADF_HAVEVARTYPE | FADF_FIXEDSIZE},
      {VT_BSTR, 2, FADF_HAVEVARTYPE | FADF_FIXEDSIZE | FADF_BSTR},
      {VT_VARIANT, 2, FADF_HAVEVARTYPE | FADF_FIXEDSIZE | FADF_VARIANT},
      {VT_UNKNOWN, 2, FADF_HAVEVARTYPE | FADF_FIXEDSIZE | FADF_UNKNOWN},
  };
  for (const Case& c : cases) {
    SAFEARRAY* psa = SafeArrayCreateVector(c.vt, 3, c.count);
    ASSERT_NE(psa, nullptr) << c.vt;
    EXPECT_EQ(psa->fFeatures & kDefinedFeatures, c.features) << c.vt;
    EXPECT_EQ(psa->pvData, reinterpret_cast<char*>(psa) + sizeof(SAFEARRAY)) << c.vt;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(psa->pvData) % alignof(VARIANT), 0u) << c.vt;
    EXPECT_EQ(psa->rgsabound[0].cElements, c.count);
    EXPECT_EQ(psa->rgsabound[0].lLbound, 3);
    for (size_t b = 0; b < size_t{c.count} * psa->cbElements; ++b) ASSERT_EQ(static_cast<BYTE*>(psa->pvData)[b], 0);
    ASSERT_EQ(SafeArrayLock(psa), S_OK);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK) << c.vt;
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    SafeArrayUnlock(psa);
    EXPECT_EQ(copy->fFeatures, psa->fFeatures) << c.vt;
    EXPECT_EQ(copy->cLocks, 0u);
    EXPECT_EQ(copy->pvData, reinterpret_cast<char*>(copy) + sizeof(SAFEARRAY)) << c.vt;
    VARTYPE vt = VT_EMPTY;
    ASSERT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
    EXPECT_EQ(vt, c.vt);
    LONG lb = 0, ub = 0;
    SafeArrayGetLBound(copy, 1, &lb);
    SafeArrayGetUBound(copy, 1, &ub);
    EXPECT_EQ(lb, 3);
    EXPECT_EQ(ub, static_cast<LONG>(c.count) + 2);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  }

  // SafeArrayCreate keeps its data in a block of its own, not fixed in size.
  SAFEARRAYBOUND bound{4, 0};
  SAFEARRAY* apart = SafeArrayCreate(VT_UI1, 1, &bound);
  ASSERT_NE(apart, nullptr);
  EXPECT_EQ(apart->fFeatures & kDefinedFeatures, FADF_HAVEVARTYPE);
  SafeArrayDestroy(apart);
}

TEST(SafeArray, VectorElementsAreOwnedAndCopiedDeep) {
  CountedObject obj;
  SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 2);
  SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 5);
  ASSERT_TRUE(strings && objects && bytes);
  LONG i = 1;
  BSTR s = SysAllocString(u"text");
  ASSERT_EQ(SafeArrayPutElement(strings, &i, s), S_OK);
  SysFreeString(s);
  i = 0;
  ASSERT_EQ(SafeArrayPutElement(objects, &i, static_cast<IUnknown*>(&obj)), S_OK);
  for (BYTE b = 0; b < 5; ++b) static_cast<BYTE*>(bytes->pvData)[b] = static_cast<BYTE>(b + 1);

  SAFEARRAY *stringsCopy = nullptr, *objectsCopy = nullptr, *bytesCopy = nullptr;
  ASSERT_EQ(SafeArrayCopy(strings, &stringsCopy), S_OK);
  ASSERT_EQ(SafeArrayCopy(objects, &objectsCopy), S_OK);
  ASSERT_EQ(SafeArrayCopy(bytes, &bytesCopy), S_OK);
  EXPECT_EQ(obj.refs(), 3u);
  const BSTR original = static_cast<BSTR*>(strings->pvData)[1], copied = static_cast<BSTR*>(stringsCopy->pvData)[1];
  EXPECT_NE(original, copied);
  EXPECT_EQ(std::u16string(copied), u"text");
  EXPECT_EQ(static_cast<BSTR*>(stringsCopy->pvData)[0], nullptr);
  EXPECT_EQ(std::memcmp(bytes->pvData, bytesCopy->pvData, 5), 0);
  for (SAFEARRAY* p : {strings, objects, bytes, stringsCopy, objectsCopy, bytesCopy}) EXPECT_EQ(SafeArrayDestroy(p), S_OK);
  EXPECT_EQ(obj.refs(), 1u);

  // Through VARIANTs as values carry them.
  VARIANT v, w;
  VariantInit(&v);
  VariantInit(&w);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
  ASSERT_EQ(VariantCopy(&w, &v), S_OK);
  EXPECT_NE(w.parray, v.parray);
  EXPECT_EQ(w.parray->pvData, reinterpret_cast<char*>(w.parray) + sizeof(SAFEARRAY));
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(VariantClear(&w), S_OK);
}

}  // namespace
