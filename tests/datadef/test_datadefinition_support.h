// Fixture of the data-definition tests: the group fixture with data definitions, summary fields,
// the children and the summary view read as clients read them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "test_group_support.h"

namespace datadeftest {

using filtertest::Held;
using quodex::test::Narrow;

// The description of the thread's error information, or "(none)".
inline std::string ErrorDescription() {
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return "(none)";
  CComBSTR description;
  info->GetDescription(&description);
  return Narrow(Held(description).value_or(u"").c_str());
}

inline bool Same(IUnknown* a, IUnknown* b) { return AtlIsSameObject(a, b) != FALSE; }

class DataDefinitionTest : public grouptest::GroupTest {
 protected:
  CComPtr<IVDMDataDefinition> Definition() { return Create<IVDMDataDefinition>(CLSID_DataDefinition); }

  // A summary of the operation over the field for the group (none: the whole report).
  CComPtr<IVDMField> Summary(IVDMField* summarized, TvSummaryOperationEnum operation = tvSummaryOperationSum,
                             IVDMGroup* group = nullptr) {
    CComPtr<IVDMSummaryField> summary = Create<IVDMSummaryField>(CLSID_SummaryField);
    EXPECT_EQ(summary->put_SummarizedField(summarized), S_OK);
    EXPECT_EQ(summary->put_Operation(operation), S_OK);
    EXPECT_EQ(summary->put_Group(group), S_OK);
    return CComPtr<IVDMField>(summary.p);
  }

  static CComPtr<IVDMFields> Results(IVDMDataDefinition* definition) {
    CComPtr<IVDMFields> fields;
    EXPECT_EQ(definition->get_ResultFields(&fields), S_OK);
    return fields;
  }
  static CComPtr<IVDMFields> View(IVDMDataDefinition* definition) {
    CComPtr<IVDMFields> view;
    EXPECT_EQ(definition->get_SummaryFields(&view), S_OK);
    return view;
  }
  static LONG Count(IVDMFields* fields) {
    LONG count = -1;
    EXPECT_EQ(fields->get_Count(&count), S_OK);
    return count;
  }
  static CComPtr<IVDMField> Item(IVDMFields* fields, LONG index) {
    CComPtr<IVDMField> field;
    EXPECT_EQ(fields->get_Item(index, &field), S_OK) << "index " << index;
    return field;
  }
};

}  // namespace datadeftest
