// VarBstrCmp and VarCmp.
#include <algorithm>
#include <cstring>
#include <vector>

#include "test_convert_util.h"

using namespace convert_test;

namespace {

constexpr LCID kUS = 1033, kDE = 1031;

// Owns a BSTR for one scope. A null source stays a null BSTR instead of becoming an empty one, so
// the table can tell the two apart. Do not copy it: both copies would free the same string.
struct Text {
  BSTR b;
  explicit Text(const char16_t* s) : b(s ? SysAllocString(s) : nullptr) {}
  ~Text() { SysFreeString(b); }
};

TEST(BstrCmp, NullEqualsEmptyAndLocalesCollate) {
  // The rows with LOCALE_USER_DEFAULT depend on this; without it their order would follow the
  // machine's settings.
  PinnedUserLocale pin("en_US");
  struct Case {
    const char16_t* l;
    const char16_t* r;
    LCID lcid;
    ULONG flags;
    HRESULT result;
  } cases[] = {
      {nullptr, nullptr, kUS, 0, VARCMP_EQ},
      {nullptr, u"", kUS, 0, VARCMP_EQ},
      {u"", nullptr, 0, 0, VARCMP_EQ},
      {nullptr, u"a", kUS, 0, VARCMP_LT},
      {u"a", nullptr, 0, 0, VARCMP_GT},
      {u"a", u"b", kUS, 0, VARCMP_LT},
      {u"abc", u"abc", kUS, 0, VARCMP_EQ},
      {u"a", u"A", kUS, 0, VARCMP_LT},  // case-sensitive: lower case first
      {u"a", u"A", kUS, NORM_IGNORECASE, VARCMP_EQ},
      {u"Apple", u"banana", kUS, 0, VARCMP_LT},  // linguistic, not by code
      {u"Apple", u"banana", LOCALE_USER_DEFAULT, 0, VARCMP_LT},
      {u"Apple", u"banana", 0, 0, VARCMP_LT},
      {u"a", u"B", 0, 0, VARCMP_GT},  // locale 0 compares code units: 'a' > 'B'
      {u"a", u"B", 0, NORM_IGNORECASE, VARCMP_LT},
      {u"ABC", u"abc", 0, NORM_IGNORECASE, VARCMP_EQ},
      {u"abc", u"abcd", 0, 0, VARCMP_LT},
      {u"\u00E4", u"b", kDE, 0, VARCMP_LT},  // ä sorts with a in German
      {u"\u00E4", u"b", 0, 0, VARCMP_GT},
      {u"\u0100", u"b", 0, 0, VARCMP_LT},  // locale 0 compares bytes: 00 01 before 62 00
      {u"caf\u00E9", u"cafe", kUS, NORM_IGNORENONSPACE, VARCMP_EQ},
      {u"caf\u00E9", u"cafe", kUS, NORM_IGNORECASE, VARCMP_GT},
      // Full-width letters equal their plain forms when width is ignored; case still counts.
      {u"Cat", u"\uFF23\uFF41\uFF54", kUS, NORM_IGNOREWIDTH, VARCMP_EQ},
      {u"Cat", u"\uFF43\uFF41\uFF54", kUS, NORM_IGNOREWIDTH, VARCMP_GT},
      {u"Cat", u"\uFF43\uFF41\uFF54", kUS, NORM_IGNOREWIDTH | NORM_IGNORECASE, VARCMP_EQ},
      {u"Cat", u"\uFF23\uFF41\uFF54", kUS, 0, VARCMP_LT},
      {u"x", u"y", 0x1234, 0, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    Text l(c.l), r(c.r);
    EXPECT_EQ(VarBstrCmp(l.b, r.b, c.lcid, c.flags), c.result)
        << (c.l ? U8(c.l) : "NULL") << " vs " << (c.r ? U8(c.r) : "NULL") << " lcid " << c.lcid;
  }
}

// Locale 0 compares the bytes over the byte lengths, an odd trailing byte included.
TEST(BstrCmp, LocaleZeroComparesBytes) {
  // Takes an explicit length, so a NUL can be part of the data: "abc" against "abc\0" is 3 bytes
  // against 4, and the shorter one sorts first because it is a prefix of the other.
  auto bytes = [](const char* b, UINT n) { return SysAllocStringByteLen(b, n); };
  struct Case {
    BSTR l, r;
    HRESULT result;
  } cases[] = {
      {bytes("abc", 3), bytes("ab", 2), VARCMP_GT},
      {bytes("abc", 3), bytes("abd", 3), VARCMP_LT},
      {bytes("abc", 3), bytes("abc", 3), VARCMP_EQ},
      {bytes("abc", 3), bytes("abc\0", 4), VARCMP_LT},
      {bytes("a", 1), nullptr, VARCMP_GT},  // one byte is not the empty string
      {bytes("", 0), nullptr, VARCMP_EQ},
  };
  // The table owns its strings, so each row is freed once compared; the null entries are harmless
  // to SysFreeString.
  for (Case& c : cases) {
    EXPECT_EQ(VarBstrCmp(c.l, c.r, 0, 0), c.result) << SysStringByteLen(c.l) << " vs " << SysStringByteLen(c.r);
    SysFreeString(c.l);
    SysFreeString(c.r);
  }
}

TEST(BstrCmp, KeyOrderOfTheUsersDefaultLocale) {
  PinnedUserLocale pin("en_US");
  // Sorting with VarBstrCmp(0x400) gives dictionary order, case-sensitively.
  const char16_t* keys[] = {u"beta", u"Alpha", u"alpha", u"Beta", u"gamma"};
  std::vector<BSTR> sorted;
  for (const char16_t* k : keys) sorted.push_back(SysAllocString(k));
  // The comparison with VARCMP_LT is needed because the result is not a truth value: VARCMP_LT is
  // 0 and VARCMP_EQ is 1, so returning it directly would break the strict ordering that std::sort
  // requires. Sorting only moves the pointers; the strings stay owned by the vector until the loop
  // below frees them.
  std::sort(sorted.begin(), sorted.end(),
            [](BSTR a, BSTR b) { return VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0) == VARCMP_LT; });
  std::string order;
  for (BSTR b : sorted) {
    order += B8(b) + " ";
    SysFreeString(b);
  }
  // Case decides only between words that are otherwise equal, so alpha and Alpha stay together
  // ahead of beta. By character code both capitalised words would come first. The blank at the end
  // comes from the loop, which adds one after each word.
  EXPECT_EQ(order, "alpha Alpha beta Beta gamma ");
}

// Fills all 64 bits of the value; on a little-endian machine the narrower integer members then
// read their part from the low end. For VT_CY the bits count ten-thousandths, so 10001 stands for
// 1.0001. Not for texts or decimals.
void Set(Var& v, VARTYPE vt, LONGLONG bits) {
  v->vt = vt;
  v->llVal = bits;
}
// Serves VT_R8 and VT_DATE alike, since both keep a double in the same place.
void SetR8(Var& v, VARTYPE vt, double d) {
  v->vt = vt;
  v->dblVal = d;
}

// Builds the positive decimal lo / 10^scale: lo 3 with scale 1 is 0.3.
void SetDec(Var& v, ULONGLONG lo, BYTE scale) {
  DECIMAL d;
  // Clears the sign and the upper 32 bits too, which are not set below.
  std::memset(&d, 0, sizeof d);
  d.Lo64 = lo;
  d.scale = scale;
  v->decVal = d;
  // Has to follow the assignment of decVal: a DECIMAL covers the whole VARIANT, the type field
  // included, and would overwrite a type set earlier.
  v->vt = VT_DECIMAL;
}

// A decimal against a double compares at decimal precision, a float against a double at float
// precision.
TEST(VarCmp, PrecisionOfMixedTypes) {
  // Each side is a function that fills a Var in place, so the table itself holds no variants that
  // would need copying or clearing. Lambdas without captures convert to these pointers.
  struct Case {
    const char* what;
    void (*left)(Var&);
    void (*right)(Var&);
    HRESULT result;
  };
  // As doubles, 0.1 + 0.2 is slightly above 0.3, yet it equals the decimal 0.3 once it is
  // converted to a decimal. The third row has a difference that a decimal keeps and a double near
  // 1 cannot. 0.1f widened to double is about 0.1000000015, so the float rows are equal only if
  // the double is narrowed instead.
  const Case cases[] = {
      {"DEC 0.3 = R8 0.1+0.2", [](Var& v) { SetDec(v, 3, 1); }, [](Var& v) { SetR8(v, VT_R8, 0.1 + 0.2); }, VARCMP_EQ},
      {"R8 0.1+0.2 = DEC 0.3", [](Var& v) { SetR8(v, VT_R8, 0.1 + 0.2); }, [](Var& v) { SetDec(v, 3, 1); }, VARCMP_EQ},
      {"DEC 1.0000000000000001 > R8 1", [](Var& v) { SetDec(v, 10000000000000001ull, 16); },
       [](Var& v) { SetR8(v, VT_R8, 1.0); }, VARCMP_GT},
      {"R4 0.1 = R8 0.1", [](Var& v) { v->vt = VT_R4; v->fltVal = 0.1f; }, [](Var& v) { SetR8(v, VT_R8, 0.1); },
       VARCMP_EQ},
      {"R8 0.1 = R4 0.1", [](Var& v) { SetR8(v, VT_R8, 0.1); }, [](Var& v) { v->vt = VT_R4; v->fltVal = 0.1f; },
       VARCMP_EQ},
      {"R4 1 < R8 1.0001", [](Var& v) { v->vt = VT_R4; v->fltVal = 1.0f; }, [](Var& v) { SetR8(v, VT_R8, 1.0001); },
       VARCMP_LT},
  };
  for (const Case& c : cases) {
    Var l, r;
    c.left(l);
    c.right(r);
    EXPECT_EQ(VarCmp(&l, &r, kUS, 0), c.result) << c.what;
  }
}

TEST(VarCmp, NumbersByValueTextsByLocale) {
  // Like the table above, with flags added for the rows that ignore case.
  struct Case {
    const char* what;
    void (*left)(Var&);
    void (*right)(Var&);
    ULONG flags;
    HRESULT result;
  };
  // Two numbers compare by value whatever their types, two texts by collation, so "10" sorts
  // before "9". A number sorts before a text even when its value is larger, as 100 against "1"
  // shows. VT_NULL on either side gives VARCMP_NULL, which is a result of its own and not an
  // order. The EMPTY rows leave their Var untouched and rely on a new one being VT_EMPTY.
  const Case cases[] = {
      {"I4 1 = R8 1.0", [](Var& v) { Set(v, VT_I4, 1); }, [](Var& v) { SetR8(v, VT_R8, 1.0); }, 0, VARCMP_EQ},
      {"I4 2 < I4 10", [](Var& v) { Set(v, VT_I4, 2); }, [](Var& v) { Set(v, VT_I4, 10); }, 0, VARCMP_LT},
      {"UI1 255 > I8 -1", [](Var& v) { Set(v, VT_UI1, 255); }, [](Var& v) { Set(v, VT_I8, -1); }, 0, VARCMP_GT},
      {"BOOL true = I2 -1", [](Var& v) { v->vt = VT_BOOL; v->boolVal = VARIANT_TRUE; },
       [](Var& v) { v->vt = VT_I2; v->iVal = -1; }, 0, VARCMP_EQ},
      {"DATE 1.5 > R8 1.25", [](Var& v) { SetR8(v, VT_DATE, 1.5); }, [](Var& v) { SetR8(v, VT_R8, 1.25); }, 0,
       VARCMP_GT},
      {"CY 1.0001 > I4 1", [](Var& v) { Set(v, VT_CY, 10001); }, [](Var& v) { Set(v, VT_I4, 1); }, 0, VARCMP_GT},
      {"DEC 1.50 = CY 1.5",
       [](Var& v) {
         DECIMAL d;
         std::memset(&d, 0, sizeof d);
         // 150 / 10^2 is 1.5, the same as the currency amount 15000 / 10000 on the other side.
         d.Lo64 = 150;
         d.scale = 2;
         v->decVal = d;
         v->vt = VT_DECIMAL;
       },
       [](Var& v) { Set(v, VT_CY, 15000); }, 0, VARCMP_EQ},
      {"EMPTY = I4 0", [](Var&) {}, [](Var& v) { Set(v, VT_I4, 0); }, 0, VARCMP_EQ},
      {"EMPTY = \"\"", [](Var&) {}, [](Var& v) { Var::Text(v, u""); }, 0, VARCMP_EQ},
      {"\"10\" < \"9\" as texts", [](Var& v) { Var::Text(v, u"10"); }, [](Var& v) { Var::Text(v, u"9"); }, 0,
       VARCMP_LT},
      {"number < text", [](Var& v) { Set(v, VT_I4, 100); }, [](Var& v) { Var::Text(v, u"1"); }, 0, VARCMP_LT},
      {"text > number", [](Var& v) { Var::Text(v, u"1"); }, [](Var& v) { Set(v, VT_I4, 100); }, 0, VARCMP_GT},
      {"\"abc\" vs \"ABC\"", [](Var& v) { Var::Text(v, u"abc"); }, [](Var& v) { Var::Text(v, u"ABC"); }, 0,
       VARCMP_LT},
      {"\"abc\" = \"ABC\" ignoring case", [](Var& v) { Var::Text(v, u"abc"); }, [](Var& v) { Var::Text(v, u"ABC"); },
       NORM_IGNORECASE, VARCMP_EQ},
      {"NULL", [](Var& v) { v->vt = VT_NULL; }, [](Var& v) { Set(v, VT_I4, 1); }, 0, VARCMP_NULL},
      {"NULL right", [](Var& v) { Var::Text(v, u"x"); }, [](Var& v) { v->vt = VT_NULL; }, 0, VARCMP_NULL},
      {"ERROR", [](Var& v) { v->vt = VT_ERROR; }, [](Var& v) { Set(v, VT_I4, 1); }, 0, DISP_E_TYPEMISMATCH},
      {"bad type", [](Var& v) { v->vt = 15; }, [](Var& v) { Set(v, VT_I4, 1); }, 0, DISP_E_BADVARTYPE},
  };
  for (const Case& c : cases) {
    Var l, r;
    c.left(l);
    c.right(r);
    EXPECT_EQ(VarCmp(&l, &r, kUS, c.flags), c.result) << c.what;
    // Takes the invalid type back out before l goes out of scope.
    if (l->vt == 15) l->vt = VT_EMPTY;
  }
  // Refused integer types, on either side.
  for (VARTYPE vt : {VT_I1, VT_UI2, VT_UI4, VT_UI8, VT_INT, VT_UINT}) {
    // Both orders are tried, since a valid type on one side must not hide the refused one on the
    // other.
    Var a, b;
    Set(a, vt, 1);
    Set(b, VT_I4, 1);
    EXPECT_EQ(VarCmp(&a, &b, kUS, 0), DISP_E_BADVARTYPE) << vt;
    EXPECT_EQ(VarCmp(&b, &a, kUS, 0), DISP_E_BADVARTYPE) << vt;
  }
  // By reference, the referenced values count.
  LONG n = 5;
  Var ref, five;
  ref->vt = VT_BYREF | VT_I4;
  // The variant only points at n, which must outlive the comparison; the integer 5 behind the
  // pointer then equals 5.0.
  ref->plVal = &n;
  SetR8(five, VT_R8, 5.0);
  EXPECT_EQ(VarCmp(&ref, &five, kUS, 0), VARCMP_EQ);
  BSTR s = SysAllocString(u"b");
  Var sref, a;
  sref->vt = VT_BYREF | VT_BSTR;
  // A by-reference variant does not own the string it points to, so the test frees s itself, and
  // only after the comparison has read it.
  sref->pbstrVal = &s;
  Var::Text(a, u"a");
  EXPECT_EQ(VarCmp(&sref, &a, kUS, 0), VARCMP_GT);
  SysFreeString(s);
}

}  // namespace
