// A script client reaches the values through IDispatch by name: DisplayText without a locale
// (the user's default locale), members inherited from IVDMValue, and Add with a plain number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "com/locale.h"
#include "support/quodex_server.h"
#include "test_values_support.h"

using namespace valuetest;
using quodex::test::QuodexServerTest;

namespace {

// The user's default locale comes from QUODEX_USER_LOCALE for as long as this lives.
class UserLocale {
 public:
  // The earlier value is copied into a std::string before setenv runs, because the pointer from
  // getenv may not survive a change of the environment.
  explicit UserLocale(const char* name) {
    if (const char* old = std::getenv("QUODEX_USER_LOCALE")) old_ = old;
    setenv("QUODEX_USER_LOCALE", name, 1);
    qx::SetUserDefaultLocaleName(nullptr);  // read the environment again
  }
  // A variable that was not set before is removed again instead of being left with some value. The
  // locale is reset last, so that the next lookup sees the restored environment.
  ~UserLocale() {
    if (old_) {
      setenv("QUODEX_USER_LOCALE", old_->c_str(), 1);
    } else {
      unsetenv("QUODEX_USER_LOCALE");
    }
    qx::SetUserDefaultLocaleName(nullptr);
  }

 private:
  // Empty when the variable was not set at all, which is a different state from a variable set to
  // an empty text.
  std::optional<std::string> old_;
};

class ValueScriptTest : public QuodexServerTest {
 protected:
  // Calls the member by name with the arguments (in call order); the result is handed out.
  static HRESULT Call(IUnknown* object, const OLECHAR* name, WORD flags, std::vector<CComVariant> args,
                      CComVariant* result) {
    // An object that does not offer IDispatch ends the call here, before any name is looked up.
    CComQIPtr<IDispatch> dispatch(object);
    if (!dispatch) return E_NOINTERFACE;
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // Invoke writes over the result without freeing what it held, and the tests pass one variant
    // to several calls, so the old string or object is released first.
    if (result != nullptr) result->Clear();
    // DISPPARAMS wants the arguments last to first: for (a, b) element 0 is b. The copies are
    // plain VARIANTs that own nothing; args keeps the strings and objects alive until Invoke has
    // returned.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // No named arguments are passed. That suits methods and property reads; a property put would
    // also need DISPID_PROPERTYPUT as a named argument.
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, nullptr);
  }
};

TEST_F(ValueScriptTest, DisplayTextWithoutALocaleUsesTheUsersDefault) {
  CComPtr<IVDMConstantValue> constant = Create<IVDMConstantValue>(CLSID_ConstantValue);
  CComVariant result;
  EXPECT_EQ(constant->put_Value(Typed(VT_R8, 2.5)), S_OK);
  {
    UserLocale german("de_DE");
    ASSERT_EQ(Call(constant, u"DisplayText", DISPATCH_METHOD, {}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(Text(result.bstrVal), u"2,5");
  }
  {
    UserLocale american("en_US");
    ASSERT_EQ(Call(constant, u"DisplayText", DISPATCH_METHOD, {}, &result), S_OK);
    EXPECT_EQ(Text(result.bstrVal), u"2.5");
    // 1031 is German, so the comma can only come from the argument: the user's default is American
    // at this point.
    ASSERT_EQ(Call(constant, u"DisplayText", DISPATCH_METHOD, {Typed(VT_I4, 1031)}, &result), S_OK);
    EXPECT_EQ(Text(result.bstrVal), u"2,5") << "a locale given by the script";
  }
  // The formula text takes no locale and keeps the decimal point.
  ASSERT_EQ(Call(constant, u"ComputeText", DISPATCH_METHOD, {}, &result), S_OK);
  EXPECT_EQ(Text(result.bstrVal), u"2.5");
}

TEST_F(ValueScriptTest, RangeMembersInheritedFromTheBaseInterfacesAreReachedByName) {
  CComPtr<IVDMParameterFieldRangeValue> range = Create<IVDMParameterFieldRangeValue>(CLSID_ParameterFieldRangeValue);
  EXPECT_EQ(range->put_BeginValue(Typed(VT_I4, 1)), S_OK);
  EXPECT_EQ(range->put_EndValue(Typed(VT_I4, 10)), S_OK);
  // Only the lower bound is made inclusive. The upper bound keeps the state of a new range and
  // shows as the round bracket in "[1 - 10)".
  EXPECT_EQ(range->put_LowerBoundType(tvRangeValueBoundTypeInclusive), S_OK);
  CComVariant result;
  ASSERT_EQ(Call(range, u"DisplayText", DISPATCH_METHOD, {Typed(VT_I4, 0)}, &result), S_OK);
  EXPECT_EQ(Text(result.bstrVal), u"[1 - 10)");
  ASSERT_EQ(Call(range, u"Description", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  ASSERT_EQ(Call(range, u"ClassName", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(Text(result.bstrVal), u"TalveroReports.ParameterFieldRangeValue");
}

TEST_F(ValueScriptTest, AddTakesAPlainNumberFromAScript) {
  CComPtr<IVDMValues> list = Create<IVDMValues>(CLSID_Values);
  CComVariant result;
  ASSERT_EQ(Call(list, u"Add", DISPATCH_METHOD, {Typed(VT_I2, 5)}, nullptr), S_OK);
  ASSERT_EQ(Call(list, u"Add", DISPATCH_METHOD, {Typed(VT_R8, 2.5)}, nullptr), S_OK);
  ASSERT_EQ(Call(list, u"Count", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(result.lVal, 2);
  // Items count from 0, and the plain 5 comes back as an object, not as a number.
  ASSERT_EQ(Call(list, u"Item", DISPATCH_PROPERTYGET, {Typed(VT_I4, 0)}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_DISPATCH);
  // A second variant takes the text, so that result goes on holding the item while the item is
  // being called.
  CComVariant text;
  ASSERT_EQ(Call(result.pdispVal, u"ComputeText", DISPATCH_METHOD, {}, &text), S_OK);
  EXPECT_EQ(Text(text.bstrVal), u"5");
  ASSERT_EQ(Call(list, u"IsNoValue", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_FALSE);
}

}  // namespace
