// What the sort tests share: a fixture that makes database fields, sorts, top-N sorts and
// condition formulas through the registered server.
#pragma once

#include <gtest/gtest.h>

#include "atl/atlbase.h"
#include "quodex_i.h"
#include "support/quodex_server.h"
#include "support/xml_roads.h"

namespace sorttest {

// Each helper creates a new object by class id through Create and sets it up with non-fatal
// checks, so a refused setter fails the test yet the object is still returned.
class SortFixture : public quodex::test::QuodexServerTest {
 protected:
  // The name and alias are set through IVDMDBField, while the caller receives the IVDMField
  // interface of the same object, which is what put_SortField takes.
  CComPtr<IVDMField> Field(LPCOLESTR name, LPCOLESTR alias = u"Orders") {
    CComPtr<IVDMDBField> field = Create<IVDMDBField>(CLSID_DBField);
    EXPECT_EQ(field->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(field->put_TableAlias(CComBSTR(alias)), S_OK);
    return quodex::test::roads::As<IVDMField>(field);
  }
  // The field may be null: the setter must accept it, and the sort then carries a direction alone.
  CComPtr<IVDMSort> Sort(IVDMField* field, TvSortDirectionEnum direction) {
    CComPtr<IVDMSort> sort = Create<IVDMSort>(CLSID_Sort);
    EXPECT_EQ(sort->put_SortField(field), S_OK);
    EXPECT_EQ(sort->put_Direction(direction), S_OK);
    return sort;
  }
  CComPtr<IVDMTopNSort> TopN() { return Create<IVDMTopNSort>(CLSID_TopNSort); }
  CComPtr<IVDMDataConditionFormula> Formula(LPCOLESTR text) {
    CComPtr<IVDMDataConditionFormula> formula = Create<IVDMDataConditionFormula>(CLSID_DataConditionFormula);
    EXPECT_EQ(formula->put_Text(CComBSTR(text)), S_OK);
    return formula;
  }
};

}  // namespace sorttest
