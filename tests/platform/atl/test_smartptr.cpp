// CComPtr, CComQIPtr, CComBSTR and CComVariant.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "atl_test_util.h"

namespace {

// These tests pin down who owns what in the ATL smart types. For interface pointers, a counted
// object on the stack shows each gained or dropped reference in its refs field, and inner blocks
// let destructors run before the final count is checked. For strings, pointers are compared to
// tell a copy from a transfer, and lengths to show that embedded nulls survive. For variants, the
// type tag shows which constructor was picked and whether a value was moved out. The tests share
// no objects.
TEST(CComPtrTest, CountsFollowConstructionCopyMoveAndAssignment) {
  // One reference belongs to the test itself, so a single smart pointer makes 2, and 1 at the end
  // means that all others were given back.
  CountedFooBar obj;
  {
    CComPtr<IFoo> a(&obj);
    EXPECT_EQ(obj.refs, 2u);
    CComPtr<IFoo> b(a);
    EXPECT_EQ(obj.refs, 3u);
    // A move hands the reference over without counting: still 3, and b is left null.
    CComPtr<IFoo> c(std::move(b));
    EXPECT_EQ(obj.refs, 3u);
    EXPECT_EQ(b.p, nullptr);
    // The count of 4 is made up of the test, a, b and c.
    b = c;
    EXPECT_EQ(obj.refs, 4u);
    b = b;  // self-assignment keeps the count
    EXPECT_EQ(obj.refs, 4u);
    c = nullptr;
    EXPECT_EQ(obj.refs, 3u);
    // With c cleared the count is 3, and the three copies in the vector raise it to 6.
    std::vector<CComPtr<IFoo>> many(3, a);
    EXPECT_EQ(obj.refs, 6u);
  }
  EXPECT_EQ(obj.refs, 1u);
}

TEST(CComPtrTest, AttachDetachCopyToAndRelease) {
  CountedFooBar obj;
  CComPtr<IFoo> p;
  // Attach doesn't count, so the reference it takes over has to be made first.
  obj.AddRef();
  p.Attach(&obj);  // takes the reference over
  EXPECT_EQ(obj.refs, 2u);
  obj.AddRef();
  p.Attach(&obj);  // the same pointer again: the surplus reference is dropped
  EXPECT_EQ(obj.refs, 2u);
  IFoo* out = nullptr;
  // The caller gets a reference of its own, which is why out is released below.
  EXPECT_EQ(p.CopyTo(&out), S_OK);
  EXPECT_EQ(out, static_cast<IFoo*>(&obj));
  EXPECT_EQ(obj.refs, 3u);
  out->Release();
  EXPECT_EQ(p.CopyTo(nullptr), E_POINTER);
  // Detach empties p without releasing, so the count stays at 2 and raw now owes the Release.
  IFoo* raw = p.Detach();
  EXPECT_EQ(p.p, nullptr);
  EXPECT_EQ(obj.refs, 2u);
  raw->Release();
  p = &obj;
  // With a dot this is the smart pointer's own Release, which also clears p, so the destructor has
  // nothing left to drop. Calling through the arrow would leave p set.
  p.Release();
  EXPECT_EQ(p.p, nullptr);
  EXPECT_EQ(obj.refs, 1u);
}

TEST(CComPtrTest, AddressOfReleasesTheHeldPointerFirst) {
  CountedFooBar obj;
  CComPtr<IFoo> p(&obj);
  EXPECT_EQ(obj.refs, 2u);
  // The overloaded & yields a slot for an out parameter. Whatever is written there replaces the
  // old pointer unseen, so the old reference has to go first.
  IFoo** slot = &p;
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(obj.refs, 1u);
}

TEST(CComPtrTest, QueryInterfaceAndIdentity) {
  CountedFooBar obj;
  CComPtr<IFoo> foo(&obj);
  CComPtr<IBar> bar;
  EXPECT_EQ(foo.QueryInterface(&bar), S_OK);
  EXPECT_EQ(bar->Bar(), 2);
  EXPECT_EQ(obj.refs, 3u);
  // Identity is decided by IUnknown, as COM requires, so an IFoo and an IBar pointer to one object
  // are equal even if their addresses differ.
  EXPECT_TRUE(foo.IsEqualObject(bar));
  CountedFooBar other;
  EXPECT_FALSE(foo.IsEqualObject(static_cast<IFoo*>(&other)));
  EXPECT_FALSE(foo.IsEqualObject(nullptr));
  CComPtr<IFoo> empty;
  EXPECT_TRUE(empty.IsEqualObject(nullptr));
  // Taking &bar drops what bar held before the call fails, so the count falls from 3 to 2 and bar
  // ends up null.
  EXPECT_EQ(empty.QueryInterface(&bar), E_POINTER);
  EXPECT_EQ(bar.p, nullptr);
  EXPECT_EQ(obj.refs, 2u);
}

TEST(CComQIPtrTest, AsksForItsInterface) {
  CountedFooBar obj;
  {
    CComPtr<IFoo> foo(&obj);
    CComQIPtr<IBar> bar(foo);
    ASSERT_NE(bar.p, nullptr);
    EXPECT_EQ(bar->Bar(), 2);
    EXPECT_EQ(obj.refs, 3u);
    // An unsupported interface gives a null pointer, not an error, and leaves the count alone, so
    // callers have to test the pointer.
    CComQIPtr<IDispatch> none(foo);
    EXPECT_EQ(none.p, nullptr);
    CComQIPtr<IBar> bar2;
    // The assignment asks for IBar again and holds a new reference: the test, foo, bar and bar2
    // make 4.
    bar2 = static_cast<IUnknown*>(foo);
    EXPECT_EQ(obj.refs, 4u);
    bar2 = static_cast<IUnknown*>(nullptr);
    EXPECT_EQ(obj.refs, 3u);
    CComQIPtr<IUnknown> unk(foo.p);
    EXPECT_EQ(obj.refs, 4u);
  }
  EXPECT_EQ(obj.refs, 1u);
}

TEST(CComBSTRTest, NullAndEmptyCompareEqual) {
  CComBSTR null;
  CComBSTR empty(u"");
  EXPECT_EQ(null.m_str, nullptr);
  ASSERT_NE(empty.m_str, nullptr);
  EXPECT_TRUE(null == empty);
  EXPECT_TRUE(null == u"");
  EXPECT_TRUE(null == static_cast<LPCOLESTR>(nullptr));
  EXPECT_EQ(null.Length(), 0u);
  // The ! operator looks at the pointer, not the length: an allocated string of length 0 counts as
  // present, although it compares equal to null.
  EXPECT_TRUE(!null);
  EXPECT_FALSE(!empty);
  EXPECT_FALSE(CComBSTR(u"a") == CComBSTR(u"A"));
  EXPECT_TRUE(CComBSTR(u"a") < CComBSTR(u"b"));
  EXPECT_TRUE(CComBSTR(u"ab") != u"abc");
}

TEST(CComBSTRTest, CopiesAreIndependentAndKeepEmbeddedNuls) {
  const OLECHAR text[] = {u'a', 0, u'b'};
  // The length is given, not searched for; stopping at the first null would give 1 instead of 3.
  CComBSTR a(3, text);
  EXPECT_EQ(a.Length(), 3u);
  CComBSTR b(a);
  // Each object frees its own string, so sharing one would free it twice.
  EXPECT_NE(a.m_str, b.m_str);
  EXPECT_EQ(b.Length(), 3u);
  EXPECT_EQ(b.m_str[2], u'b');
  EXPECT_TRUE(a == b);
  CComBSTR c;
  c = b;
  EXPECT_EQ(c.Length(), 3u);
  BSTR out = nullptr;
  EXPECT_EQ(c.CopyTo(&out), S_OK);
  EXPECT_EQ(SysStringLen(out), 3u);
  SysFreeString(out);
  CComBSTR moved(std::move(c));
  EXPECT_EQ(c.m_str, nullptr);
  EXPECT_EQ(moved.Length(), 3u);
}

TEST(CComBSTRTest, AppendAttachDetachAndAddressOf) {
  CComBSTR s(u"ab");
  EXPECT_EQ(s.Append(u"cd"), S_OK);
  EXPECT_EQ(s.Append(CComBSTR(u"e")), S_OK);
  EXPECT_EQ(s.Append(u'f'), S_OK);
  // The source is the very buffer being replaced, so it has to be read before it is freed. Six
  // characters become twelve.
  EXPECT_EQ(s.AppendBSTR(s.m_str), S_OK);  // appending itself
  EXPECT_TRUE(s == u"abcdefabcdef");
  s += u"!";
  EXPECT_TRUE(s == u"abcdefabcdef!");
  CComBSTR n;
  EXPECT_EQ(n.Append(static_cast<LPCOLESTR>(nullptr)), S_OK);
  EXPECT_EQ(n.m_str, nullptr);

  BSTR raw = s.Detach();
  EXPECT_EQ(s.m_str, nullptr);
  s.Attach(raw);
  EXPECT_EQ(s.m_str, raw);
  // Taking the address for an out parameter frees the text held (no leak under LSan).
  BSTR* slot = &s;
  EXPECT_EQ(*slot, nullptr);
  *slot = SysAllocString(u"out");
  EXPECT_TRUE(s == u"out");

  VARIANT v;
  VariantInit(&v);
  // The variant gets its own copy of the string, which VariantClear frees; s still frees its own.
  EXPECT_EQ(s.CopyTo(&v), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_NE(v.bstrVal, s.m_str);
  VariantClear(&v);
}

TEST(CComBSTRTest, GuidText) {
  // The first three fields print as whole numbers, the last eight bytes in memory order, two
  // before the final dash and six after it.
  const GUID g = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  CComBSTR s(g);
  EXPECT_TRUE(s == u"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
}

struct VariantCase {
  const char* name;
  CComVariant value;
  VARTYPE vt;
};

TEST(CComVariantTest, ConstructorsPickTheType) {
  std::vector<VariantCase> cases;
  cases.push_back({"bool", CComVariant(true), VT_BOOL});
  cases.push_back({"char", CComVariant('x'), VT_I1});
  cases.push_back({"byte", CComVariant(static_cast<BYTE>(7)), VT_UI1});
  cases.push_back({"short", CComVariant(static_cast<short>(-7)), VT_I2});
  cases.push_back({"ushort", CComVariant(static_cast<unsigned short>(7)), VT_UI2});
  cases.push_back({"int", CComVariant(-7), VT_I4});
  cases.push_back({"LONG", CComVariant(static_cast<LONG>(-7)), VT_I4});
  // The second argument sets the tag where the C++ type can't: an error code is a plain integer
  // and would otherwise become VT_I4. VT_DATE does the same for a double below.
  cases.push_back({"int as VT_ERROR", CComVariant(DISP_E_PARAMNOTFOUND, VT_ERROR), VT_ERROR});
  cases.push_back({"uint", CComVariant(7u), VT_UI4});
  cases.push_back({"int64", CComVariant(static_cast<LONGLONG>(-7)), VT_I8});
  cases.push_back({"uint64", CComVariant(static_cast<ULONGLONG>(7)), VT_UI8});
  cases.push_back({"float", CComVariant(1.5f), VT_R4});
  cases.push_back({"double", CComVariant(1.5), VT_R8});
  cases.push_back({"date", CComVariant(1.5, VT_DATE), VT_DATE});
  cases.push_back({"text", CComVariant(u"abc"), VT_BSTR});
  cases.push_back({"null text", CComVariant(static_cast<LPCOLESTR>(nullptr)), VT_BSTR});
  cases.push_back({"CComBSTR", CComVariant(CComBSTR(u"x")), VT_BSTR});
  cases.push_back({"IUnknown", CComVariant(static_cast<IUnknown*>(nullptr)), VT_UNKNOWN});
  cases.push_back({"IDispatch", CComVariant(static_cast<IDispatch*>(nullptr)), VT_DISPATCH});
  cases.push_back({"empty", CComVariant(), VT_EMPTY});
  for (const auto& c : cases) EXPECT_EQ(c.value.vt, c.vt) << c.name;
  // VARIANT_TRUE is -1, so a C++ true can't be stored as 1.
  EXPECT_EQ(CComVariant(true).boolVal, VARIANT_TRUE);
  EXPECT_EQ(CComVariant(-7).lVal, -7);
  EXPECT_EQ(CComVariant(static_cast<LONGLONG>(-7)).llVal, -7);
}

TEST(CComVariantTest, CopyIsDeepAndCountsInterfaces) {
  CountedFooBar obj;
  {
    // The cast goes through IFoo to pick one IUnknown base, since the object also implements IBar.
    CComVariant a(static_cast<IUnknown*>(static_cast<IFoo*>(&obj)));
    EXPECT_EQ(obj.refs, 2u);
    CComVariant b(a);
    EXPECT_EQ(obj.refs, 3u);
    EXPECT_TRUE(a == b);
    // The old content is cleared before the number is stored, which takes the count from 3 to 2.
    b = 5;
    EXPECT_EQ(obj.refs, 2u);
    EXPECT_EQ(b.vt, VT_I4);
    CComVariant moved(std::move(a));
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(obj.refs, 2u);
  }
  EXPECT_EQ(obj.refs, 1u);

  CComVariant s(u"text");
  CComVariant t(s);
  EXPECT_NE(s.bstrVal, t.bstrVal);
  EXPECT_TRUE(s == t);
  t = u"other";
  EXPECT_TRUE(s != t);
}

TEST(CComVariantTest, Equality) {
  EXPECT_TRUE(CComVariant() == CComVariant());
  EXPECT_TRUE(CComVariant(3) == CComVariant(3));
  EXPECT_FALSE(CComVariant(3) == CComVariant(4));
  // Nothing is converted for a comparison, so an equal number under another tag is unequal.
  EXPECT_FALSE(CComVariant(3) == CComVariant(static_cast<short>(3)));  // types differ
  EXPECT_FALSE(CComVariant(1.5) == CComVariant(1.5, VT_DATE));
  EXPECT_TRUE(CComVariant(u"") == CComVariant(static_cast<LPCOLESTR>(nullptr)));
  EXPECT_FALSE(CComVariant(u"a") == CComVariant(u"A"));
  EXPECT_TRUE(CComVariant(true) == CComVariant(true));
  EXPECT_FALSE(CComVariant(true) == CComVariant(false));
}

TEST(CComVariantTest, AttachDetachCopyToAndChangeType) {
  VARIANT raw;
  VariantInit(&raw);
  raw.vt = VT_BSTR;
  raw.bstrVal = SysAllocString(u"12");
  CComVariant v;
  // The content moves over and raw becomes empty, so the string has one owner and is freed once.
  EXPECT_EQ(v.Attach(&raw), S_OK);
  EXPECT_EQ(raw.vt, VT_EMPTY);
  EXPECT_EQ(v.vt, VT_BSTR);

  BSTR copy = nullptr;
  EXPECT_EQ(v.CopyTo(&copy), S_OK);
  EXPECT_TRUE(CComBSTR(copy) == u"12");
  SysFreeString(copy);

  EXPECT_EQ(v.ChangeType(VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 12);
  // After the change to VT_I4 there is no text to copy. The out pointer is set to null even so,
  // which matters here because copy still held the string freed above.
  EXPECT_EQ(v.CopyTo(&copy), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(copy, nullptr);

  CComVariant text(u"not a number");
  EXPECT_NE(text.ChangeType(VT_I4), S_OK);
  EXPECT_EQ(text.vt, VT_BSTR);  // unchanged on failure

  VARIANT out;
  VariantInit(&out);
  // The value moves out to the caller. An integer owns no memory, so out needs no VariantClear.
  EXPECT_EQ(v.Detach(&out), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 12);
}

}  // namespace
