// A script client builds a filter by ProgID through IDispatch alone and reads its texts by name.
#include <gtest/gtest.h>

#include "support/dispatch_call.h"
#include "test_filter_support.h"

using namespace filtertest;
using quodex::test::DispatchCall;

namespace {

class FilterScriptTest : public FilterTest {
 protected:
  // Looks the class up by its registered name, so it depends on the server registration made by
  // the fixture's base. A failure is only recorded: the caller then goes on with an empty pointer.
  CComPtr<IDispatch> CreateByProgID(const OLECHAR* progID) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(progID, &clsid), S_OK) << Narrow(progID);
    CComPtr<IDispatch> object;
    EXPECT_EQ(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                 reinterpret_cast<void**>(&object)),
              S_OK);
    return object;
  }

  static CComPtr<IDispatch> Get(IDispatch* object, const char16_t* name) {
    CComVariant result;
    EXPECT_EQ(DispatchCall(object).Invoke(name, DISPATCH_PROPERTYGET, {}, &result), S_OK) << Narrow(name);
    EXPECT_EQ(result.vt, VT_DISPATCH) << Narrow(name);
    // The new pointer takes its own reference before result is destroyed and releases its own.
    return result.vt == VT_DISPATCH ? CComPtr<IDispatch>(result.pdispVal) : CComPtr<IDispatch>();
  }

  static void Put(IDispatch* object, const char16_t* name, CComVariant value) {
    EXPECT_EQ(DispatchCall(object).Invoke(name, DISPATCH_PROPERTYPUT, {value}, nullptr), S_OK) << Narrow(name);
  }

  static void Call(IDispatch* object, const char16_t* name, CComVariant argument) {
    CComVariant result;
    EXPECT_EQ(DispatchCall(object).Invoke(name, DISPATCH_METHOD, {argument}, &result), S_OK) << Narrow(name);
  }
};

TEST_F(FilterScriptTest, AFilterMadeByProgIDIsFilledAndReadByName) {
  CComPtr<IDispatch> field = CreateByProgID(u"TalveroReports.DBField");
  Put(field, u"Name", CComVariant(u"Amount"));
  Put(field, u"TableAlias", CComVariant(u"Orders"));

  CComPtr<IDispatch> range = CreateByProgID(u"TalveroReports.FieldRangeFilterItem");
  Put(range, u"RangeField", CComVariant(field));
  // Cast to LONG so the variant carries a plain integer, as a script would pass it.
  Put(range, u"Operation", CComVariant(static_cast<LONG>(tvSelectionOperationLessThan)));
  Put(range, u"Inclusive", CComVariant(false));
  // No list was put into the item: the one it hands out must be its own, or the 2.5 would be
  // missing from the texts below.
  Call(Get(range, u"Values"), u"Add", CComVariant(2.5));

  CComPtr<IDispatch> op = CreateByProgID(u"TalveroReports.OperatorFilterItem");
  Put(op, u"Operator", CComVariant(u"or"));
  CComPtr<IDispatch> isNull = CreateByProgID(u"TalveroReports.FieldRangeFilterItem");
  // Both range items share the one field object.
  Put(isNull, u"RangeField", CComVariant(field));
  Put(isNull, u"Operation", CComVariant(static_cast<LONG>(tvSelectionOperationIsNull)));

  CComPtr<IDispatch> filter = CreateByProgID(u"TalveroReports.Filter");
  Put(filter, u"Name", CComVariant(u"Small"));
  CComPtr<IDispatch> items = Get(filter, u"FilterItems");
  // The order of the calls is the order of the texts.
  for (IDispatch* item : {range.p, op.p, isNull.p}) Call(items, u"Add", CComVariant(item));

  CComVariant text;
  ASSERT_EQ(DispatchCall(filter).Invoke(u"ComputeText", DISPATCH_METHOD, {}, &text), S_OK);
  ASSERT_EQ(text.vt, VT_BSTR);
  // Every item is followed by a blank. The operator's text " or " brings its own blanks, which
  // makes two on either side, and the last item leaves one at the end.
  EXPECT_EQ(Show(Held(text.bstrVal)), Show(u"{Orders.Amount} < 2.5  or  isnull({Orders.Amount}) "));
  text.Clear();  // Invoke writes the result without clearing what it held
  // The display-name type comes first, then the locale; 1031 turns 2.5 into 2,5.
  ASSERT_EQ(DispatchCall(filter).Invoke(u"DisplayText", DISPATCH_METHOD,
                                        {CComVariant(static_cast<LONG>(tvFieldDisplayNameLong)), CComVariant(1031)},
                                        &text),
            S_OK);
  ASSERT_EQ(text.vt, VT_BSTR);
  EXPECT_EQ(Show(Held(text.bstrVal)), Show(u"Orders.Amount < 2,5 OR Orders.Amount is null "));
}

}  // namespace
