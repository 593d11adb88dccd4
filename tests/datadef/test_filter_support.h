// Fixture of the filter tests: fields, value lists, range and operator items and filters made
// through the registered server, with their texts read as std::u16string (NULL as nullopt).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/ccomvariant.h"
#include "com/com.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "support/quodex_server.h"
#include "support/xmldoc.h"

namespace filtertest {

using quodex::test::Narrow;
using Text = std::optional<std::u16string>;

// A text as handed out: nullopt for NULL (an empty BSTR stays an empty text).
inline Text Held(BSTR text) {
  if (text == nullptr) return std::nullopt;
  return std::u16string(text, SysStringLen(text));
}

inline std::string Show(const Text& text) { return text ? "\"" + Narrow(text->c_str()) + "\"" : "NULL"; }

class FilterTest : public quodex::test::QuodexServerTest {
 protected:
  CComPtr<IVDMField> DBField(const OLECHAR* name, const OLECHAR* alias = u"Orders") {
    CComPtr<IVDMDBField> field = Create<IVDMDBField>(CLSID_DBField);
    EXPECT_EQ(field->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(field->put_TableAlias(CComBSTR(alias)), S_OK);
    return CComPtr<IVDMField>(field);
  }

  CComPtr<IVDMField> FormulaField(const OLECHAR* name, const OLECHAR* text) {
    CComPtr<IVDMFormulaField> field = Create<IVDMFormulaField>(CLSID_FormulaField);
    EXPECT_EQ(field->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(field->put_Text(CComBSTR(text)), S_OK);
    return CComPtr<IVDMField>(field);
  }

  // A value list of plain values (each wrapped into a constant value).
  CComPtr<IVDMValues> Values(std::initializer_list<CComVariant> values) {
    CComPtr<IVDMValues> list = Create<IVDMValues>(CLSID_Values);
    for (const CComVariant& v : values) EXPECT_EQ(list->Add(v), S_OK);
    return list;
  }

  CComPtr<IVDMValue> Expression(const OLECHAR* text) {
    CComPtr<IVDMExpressionValue> value = Create<IVDMExpressionValue>(CLSID_ExpressionValue);
    EXPECT_EQ(value->put_Expression(CComBSTR(text)), S_OK);
    return CComPtr<IVDMValue>(value);
  }

  // A range item; a NULL list leaves the item without one.
  CComPtr<IVDMFieldRangeFilterItem> Range(IVDMField* field, LONG operation, IVDMValues* values = nullptr,
                                          bool inclusive = true) {
    CComPtr<IVDMFieldRangeFilterItem> item = Create<IVDMFieldRangeFilterItem>(CLSID_FieldRangeFilterItem);
    EXPECT_EQ(item->put_RangeField(field), S_OK);
    EXPECT_EQ(item->put_Operation(static_cast<TvSelectionOperationEnum>(operation)), S_OK);
    EXPECT_EQ(item->put_Inclusive(inclusive ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    if (values != nullptr) {
      EXPECT_EQ(item->put_Values(values), S_OK);
    }
    return item;
  }

  CComPtr<IVDMOperatorFilterItem> Operator(const OLECHAR* text) {
    CComPtr<IVDMOperatorFilterItem> item = Create<IVDMOperatorFilterItem>(CLSID_OperatorFilterItem);
    CComBSTR held(text);
    EXPECT_EQ(item->put_Operator(held), S_OK);
    return item;
  }

  // A filter whose item list holds the items in order.
  CComPtr<IVDMFilter> Filter(std::initializer_list<IVDMFilterItem*> items, const OLECHAR* name = nullptr) {
    CComPtr<IVDMFilter> filter = Create<IVDMFilter>(CLSID_Filter);
    if (name != nullptr) {
      EXPECT_EQ(filter->put_Name(CComBSTR(name)), S_OK);
    }
    CComPtr<IVDMFilterItems> list;
    EXPECT_EQ(filter->get_FilterItems(&list), S_OK);
    for (IVDMFilterItem* item : items) EXPECT_EQ(list->Add(item), S_OK);
    return filter;
  }

  template <class I>
  static Text ComputeText(I* object, HRESULT expected = S_OK) {
    CComBSTR text;
    EXPECT_EQ(object->ComputeText(&text), expected);
    return Held(text);
  }

  template <class I>
  static Text DisplayText(I* object, LONG type, LCID locale, HRESULT expected = S_OK) {
    CComBSTR text;
    EXPECT_EQ(object->DisplayText(static_cast<TvFieldDisplayNameTypeEnum>(type), static_cast<KpLocale>(locale), &text),
              expected);
    return Held(text);
  }

};

}  // namespace filtertest
