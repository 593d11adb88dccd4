/*
 * Checks how VARIANTs are cleared, copied and dereferenced, with a counted object on the stack
 * whose count shows each reference taken or given back. VariantClear, VariantCopy and
 * VariantCopyInd run over strings, arrays, objects and by-reference values, and the resulting type
 * and ownership are compared. Copying clears the destination first, so a destination must be
 * initialised or hold a valid value beforehand. The tests share no state, but the larger ones
 * reuse their variants from block to block, so the order of those blocks matters.
 */
#include <gtest/gtest.h>

#include "com/com.h"
#include "counted_object.h"

namespace {

TEST(Variant, ClearFreesStringsReleasesObjectsAndDestroysArrays) {
  CountedObject obj;
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);

  v.vt = VT_DISPATCH;
  v.pdispVal = &obj;
  // This reference belongs to the variant: the count goes from 1 to 2 here and back to 1 when the
  // clear releases it.
  obj.AddRef();
  ASSERT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(obj.refs(), 1u);

  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"text");  // freed by the clear (the leak checker watches)
  ASSERT_EQ(VariantClear(&v), S_OK);

  v.vt = VT_ARRAY | VT_UNKNOWN;
  v.parray = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
  LONG i = 1;
  // The array takes its own reference, so the count is 2 until the clear destroys the array and
  // releases its elements.
  ASSERT_EQ(SafeArrayPutElement(v.parray, &i, static_cast<IUnknown*>(&obj)), S_OK);
  EXPECT_EQ(obj.refs(), 2u);
  ASSERT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(obj.refs(), 1u);

  // By reference nothing is owned: clearing leaves the referenced object alone.
  IDispatch* held = &obj;
  v.vt = VT_DISPATCH | VT_BYREF;
  v.ppdispVal = &held;
  ASSERT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(obj.refs(), 1u);
}

TEST(Variant, ClearRejectsBadTypesAndLockedArrays) {
  VARIANT v;
  v.vt = 15;  // no such type
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  v.vt = VT_VARIANT;  // only by reference or in an array
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);

  v.vt = VT_ARRAY | VT_I4;
  v.parray = SafeArrayCreateVector(VT_I4, 0, 1);
  ASSERT_EQ(SafeArrayLock(v.parray), S_OK);
  // A refused clear must keep both the type and the array, otherwise the unlock below would have
  // nothing to work on and the array would leak.
  EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_I4);  // untouched
  ASSERT_EQ(SafeArrayUnlock(v.parray), S_OK);
  EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(Variant, CopyIsDeepForStringsAndArraysAndCountsObjects) {
  CountedObject obj;
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);

  // With a NUL in the middle, a copy that stopped at the first terminator would have length 1
  // instead of 3.
  const OLECHAR text[] = {u'a', 0, u'b'};
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocStringLen(text, 3);
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  ASSERT_EQ(dst.vt, VT_BSTR);
  EXPECT_NE(dst.bstrVal, src.bstrVal);
  EXPECT_EQ(SysStringLen(dst.bstrVal), 3u);  // the embedded NUL is kept
  EXPECT_EQ(dst.bstrVal[2], u'b');

  // Copying over a string frees it; copying an object adds a reference.
  VariantClear(&src);
  src.vt = VT_UNKNOWN;
  src.punkVal = &obj;
  obj.AddRef();
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.punkVal, &obj);
  // One reference is the object's own, one is held by src and one by dst; the two clears take the
  // count from 3 back to 1.
  EXPECT_EQ(obj.refs(), 3u);
  VariantClear(&dst);
  VariantClear(&src);
  EXPECT_EQ(obj.refs(), 1u);

  src.vt = VT_ARRAY | VT_BSTR;
  // The lower bound is 1 and there is one element, so index 1 is the only valid index, in the
  // source and in its copy.
  src.parray = SafeArrayCreateVector(VT_BSTR, 1, 1);
  LONG i = 1;
  BSTR s = SysAllocString(u"element");
  SafeArrayPutElement(src.parray, &i, s);
  // The array holds its own copy of the string, so this one can go before the element is read
  // back.
  SysFreeString(s);
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  ASSERT_NE(dst.parray, src.parray);
  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(dst.parray, &i, &got), S_OK);
  EXPECT_EQ(std::u16string(got), u"element");
  SysFreeString(got);
  VariantClear(&src);
  VariantClear(&dst);

  src.vt = 15;
  EXPECT_EQ(VariantCopy(&dst, &src), DISP_E_BADVARTYPE);
  EXPECT_EQ(dst.vt, VT_EMPTY);
}

TEST(Variant, CopyOfNullStringStaysNull) {
  VARIANT src, dst;
  VariantInit(&dst);
  src.vt = VT_BSTR;
  src.bstrVal = nullptr;
  // A null BSTR stands for an empty string; the copy must keep the type without allocating a
  // string in its place.
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  EXPECT_EQ(dst.bstrVal, nullptr);
}

TEST(Variant, CopyByReferenceIsShallowCopyIndDereferences) {
  LONG value = 7;
  VARIANT ref, dst;
  VariantInit(&dst);
  ref.vt = VT_I4 | VT_BYREF;
  ref.plVal = &value;
  ASSERT_EQ(VariantCopy(&dst, &ref), S_OK);
  EXPECT_EQ(dst.vt, VT_I4 | VT_BYREF);
  EXPECT_EQ(dst.plVal, &value);

  // The same source now yields the value 7 instead of the pointer. What dst held from the copy
  // before was only a reference, so replacing it frees nothing.
  ASSERT_EQ(VariantCopyInd(&dst, &ref), S_OK);
  EXPECT_EQ(dst.vt, VT_I4);
  EXPECT_EQ(dst.lVal, 7);

  BSTR s = SysAllocString(u"by ref");
  ref.vt = VT_BSTR | VT_BYREF;
  ref.pbstrVal = &s;
  ASSERT_EQ(VariantCopyInd(&dst, &ref), S_OK);
  ASSERT_EQ(dst.vt, VT_BSTR);
  // The pointers must differ because dst and the test each free their own string below.
  EXPECT_NE(dst.bstrVal, s);
  EXPECT_EQ(std::u16string(dst.bstrVal), u"by ref");
  VariantClear(&dst);
  SysFreeString(s);

  DECIMAL dec{};
  dec.Lo64 = 12345;
  dec.scale = 2;
  ref.vt = VT_DECIMAL | VT_BYREF;
  ref.pdecVal = &dec;
  ASSERT_EQ(VariantCopyInd(&dst, &ref), S_OK);
  EXPECT_EQ(dst.vt, VT_DECIMAL);
  EXPECT_EQ(dst.decVal.Lo64, 12345u);
  EXPECT_EQ(dst.decVal.scale, 2);

  // In place: the reference is replaced by the value.
  ref.vt = VT_I4 | VT_BYREF;
  ref.plVal = &value;
  ASSERT_EQ(VariantCopyInd(&ref, &ref), S_OK);
  EXPECT_EQ(ref.vt, VT_I4);
  EXPECT_EQ(ref.lVal, 7);
}

TEST(Variant, CopyIndThroughVariantReference) {
  CountedObject obj;
  VARIANT inner, ref, dst;
  VariantInit(&dst);
  // The variant borrows the object without adding a reference and is not cleared, so the count of
  // 2 below comes from the copy in dst alone.
  inner.vt = VT_DISPATCH;
  inner.pdispVal = &obj;
  ref.vt = VT_VARIANT | VT_BYREF;
  ref.pvarVal = &inner;
  ASSERT_EQ(VariantCopyInd(&dst, &ref), S_OK);
  EXPECT_EQ(dst.vt, VT_DISPATCH);
  EXPECT_EQ(obj.refs(), 2u);
  VariantClear(&dst);
  EXPECT_EQ(obj.refs(), 1u);

  // A reference to a variant that is itself a variant reference is refused.
  VARIANT outer;
  outer.vt = VT_VARIANT | VT_BYREF;
  outer.pvarVal = &ref;
  EXPECT_EQ(VariantCopyInd(&dst, &outer), E_INVALIDARG);
}

}  // namespace
