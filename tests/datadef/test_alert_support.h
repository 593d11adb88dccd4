// Fixture of the alert tests: the filter fixture with message formulas, condition filters and
// alerts made through the registered server.
#pragma once

#include <gtest/gtest.h>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "test_filter_support.h"

namespace alerttest {

using filtertest::Held;

inline bool Same(IUnknown* a, IUnknown* b) { return AtlIsSameObject(a, b) != FALSE; }

class AlertTest : public filtertest::FilterTest {
 protected:
  CComPtr<IVDMFormulaField> Formula(const OLECHAR* text, const OLECHAR* name = u"Message") {
    CComPtr<IVDMFormulaField> formula = Create<IVDMFormulaField>(CLSID_FormulaField);
    EXPECT_EQ(formula->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(formula->put_Text(CComBSTR(text)), S_OK);
    return formula;
  }

  // A filter "{Orders.Amount} > limit" with the name.
  CComPtr<IVDMFilter> Condition(const OLECHAR* name, LONG limit = 100) {
    CComPtr<IVDMFieldRangeFilterItem> item =
        Range(DBField(u"Amount"), tvSelectionOperationGreaterThan, Values({CComVariant(limit)}));
    return Filter({item}, name);
  }

  CComPtr<IVDMAlert> NewAlert() { return Create<IVDMAlert>(CLSID_Alert); }

  // An alert with every member set; NULL filter or formula leave it without one.
  CComPtr<IVDMAlert> MakeAlert(const OLECHAR* name, IVDMFilter* condition, const OLECHAR* message,
                               IVDMFormulaField* formula, bool enable = true) {
    CComPtr<IVDMAlert> alert = NewAlert();
    EXPECT_EQ(alert->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(alert->put_Enable(enable ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    EXPECT_EQ(alert->put_ConditionFilter(condition), S_OK);
    EXPECT_EQ(alert->put_Message(CComBSTR(message)), S_OK);
    EXPECT_EQ(alert->put_MessageFormula(formula), S_OK);
    return alert;
  }

  // An alert "Stock" on "{Orders.Amount} > limit" with a message formula over two fields.
  CComPtr<IVDMAlert> FullAlert(const OLECHAR* name = u"Stock", LONG limit = 100) {
    return MakeAlert(name, Condition(u"Low stock", limit), u"Stock is low",
                     Formula(u"\"Total \" + {Orders.Amount} + \" on {Orders.Date}\""));
  }

  static CComPtr<IVDMFilter> ConditionOf(IVDMAlert* alert) {
    CComPtr<IVDMFilter> filter;
    EXPECT_EQ(alert->get_ConditionFilter(&filter), S_OK);
    return filter;
  }
  static CComPtr<IVDMFormulaField> FormulaOf(IVDMAlert* alert) {
    CComPtr<IVDMFormulaField> formula;
    EXPECT_EQ(alert->get_MessageFormula(&formula), S_OK);
    return formula;
  }

  static bool Enabled(IVDMAlert* alert) {
    VARIANT_BOOL enable = VARIANT_FALSE;
    EXPECT_EQ(alert->get_Enable(&enable), S_OK);
    return enable == VARIANT_TRUE;
  }
};

}  // namespace alerttest
