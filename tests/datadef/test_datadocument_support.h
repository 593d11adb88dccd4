// Fixture of the data-document tests: documents, tables, fields of every kind, and the walk
// over a copied document's references.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "test_datadefinition_support.h"

namespace datadoctest {

using datadeftest::Same;

class DataDocumentTest : public datadeftest::DataDefinitionTest {
 protected:
  CComPtr<IVDMDataDocument> Document() { return Create<IVDMDataDocument>(CLSID_DataDocument); }

  static CComPtr<IVDMDataDefinition> DefinitionOf(IVDMDataDocument* document) {
    CComPtr<IVDMDataDefinition> definition;
    EXPECT_EQ(document->get_DataDefinition(&definition), S_OK);
    return definition;
  }
  static CComPtr<IVDMTables> TablesOf(IVDMDataDocument* document) {
    CComPtr<IVDMDatabase> database;
    EXPECT_EQ(document->get_Database(&database), S_OK);
    CComPtr<IVDMTables> tables;
    EXPECT_EQ(database->get_Tables(&tables), S_OK);
    return tables;
  }
  static CComPtr<IVDMFields> ColumnsOf(IVDMTable* table) {
    CComPtr<IVDMFields> columns;
    EXPECT_EQ(table->get_DataFields(&columns), S_OK);
    return columns;
  }

  // A table of the alias added to the document's database, with database fields of the names.
  CComPtr<IVDMTable> AddTable(IVDMDataDocument* document, const OLECHAR* alias,
                              std::initializer_list<const OLECHAR*> names) {
    CComPtr<IVDMTable> table = Create<IVDMTable>(CLSID_Table);
    EXPECT_EQ(table->put_Alias(CComBSTR(alias)), S_OK);
    EXPECT_EQ(table->put_Name(CComBSTR(alias)), S_OK);
    for (const OLECHAR* name : names) EXPECT_EQ(ColumnsOf(table)->Add(DBField(name, alias)), S_OK);
    EXPECT_EQ(TablesOf(document)->Add(table), S_OK);
    return table;
  }

  CComPtr<IVDMField> Parameter(const OLECHAR* name, IVDMField* browse) {
    CComPtr<IVDMParameterField> field = Create<IVDMParameterField>(CLSID_ParameterField);
    EXPECT_EQ(field->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(field->put_BrowseField(browse), S_OK);
    return CComPtr<IVDMField>(field.p);
  }
  CComPtr<IVDMField> RunningTotal(const OLECHAR* name, IVDMField* summarized, IVDMField* evaluateOn = nullptr) {
    CComPtr<IVDMRunningTotalField> field = Create<IVDMRunningTotalField>(CLSID_RunningTotalField);
    EXPECT_EQ(field->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(field->put_SummarizedField(summarized), S_OK);
    if (evaluateOn != nullptr) {
      EXPECT_EQ(field->put_EvaluateConditionType(tvRunningTotalConditionOnChangeOfField), S_OK);
      EXPECT_EQ(field->put_EvaluateCondition(CComVariant(static_cast<IDispatch*>(evaluateOn))), S_OK);
    }
    return CComPtr<IVDMField>(field.p);
  }
  CComPtr<IVDMField> Special(TvSpecialFieldTypeEnum type) {
    CComPtr<IVDMSpecialField> field = Create<IVDMSpecialField>(CLSID_SpecialField);
    EXPECT_EQ(field->put_SpecialType(type), S_OK);
    return CComPtr<IVDMField>(field.p);
  }
  CComPtr<IVDMField> GroupName(IVDMGroup* group) {
    CComPtr<IVDMGroupNameField> field = Create<IVDMGroupNameField>(CLSID_GroupNameField);
    EXPECT_EQ(field->put_Group(group), S_OK);
    return CComPtr<IVDMField>(field.p);
  }
  CComPtr<IVDMSort> Sort(IVDMField* field) {
    CComPtr<IVDMSort> sort = Create<IVDMSort>(CLSID_Sort);
    EXPECT_EQ(sort->put_SortField(field), S_OK);
    return sort;
  }
  CComPtr<IVDMSort> TopN(IVDMField* field, const OLECHAR* countFormula) {
    CComPtr<IVDMTopNSort> sort = Create<IVDMTopNSort>(CLSID_TopNSort);
    EXPECT_EQ(sort->put_SortField(field), S_OK);
    CComPtr<IVDMDataConditionFormula> formula = Create<IVDMDataConditionFormula>(CLSID_DataConditionFormula);
    EXPECT_EQ(formula->put_Text(CComBSTR(countFormula)), S_OK);
    CComPtr<IVDMTopNConditionFormulas> formulas;
    EXPECT_EQ(sort->get_ConditionFormulas(&formulas), S_OK);
    EXPECT_EQ(formulas->put_Formula(tvTopNCount, formula), S_OK);
    return CComPtr<IVDMSort>(sort.p);
  }

  template <class L, class I>
  static void Add(L* list, I* item) {
    EXPECT_EQ(list->Add(item), S_OK);
  }
  template <class L, class I>
  static CComPtr<I> At(L* list, LONG index) {
    CComPtr<I> item;
    EXPECT_EQ(list->get_Item(index, &item), S_OK) << "index " << index;
    return item;
  }
  template <class I, class O, class Q>
  static CComPtr<Q> Get(O* object, HRESULT (STDMETHODCALLTYPE I::*get)(Q**)) {
    CComQIPtr<I> typed(object);
    EXPECT_TRUE(typed);
    CComPtr<Q> out;
    if (typed) {
      EXPECT_EQ((typed.p->*get)(&out), S_OK);
    }
    return out;
  }
};

// Every object reference reachable from a document's data definition: the list items and the
// references inside them (condition, sort, range, browse, summarized fields, summaries' groups,
// running totals' conditions, specified options' filters), each handed to visit once.
class ReferenceWalk {
 public:
  explicit ReferenceWalk(std::function<void(IUnknown*, const std::string&)> visit) : visit_(std::move(visit)) {}

  void Definition(IVDMDataDefinition* d) {
    CComPtr<IVDMFields> fields;
    for (auto get : {&IVDMDataDefinition::get_ResultFields, &IVDMDataDefinition::get_FormulaFields,
                     &IVDMDataDefinition::get_ParameterFields, &IVDMDataDefinition::get_RunningTotalFields}) {
      fields.Release();
      ASSERT_EQ((d->*get)(&fields), S_OK);
      Fields(fields, "list");
    }
    CComPtr<IVDMGroups> groups;
    ASSERT_EQ(d->get_Groups(&groups), S_OK);
    LONG count = 0;
    groups->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IVDMGroup> g;
      groups->get_Item(i, &g);
      Group(g, "group");
    }
    CComPtr<IVDMSorts> sorts;
    ASSERT_EQ(d->get_Sorts(&sorts), S_OK);
    sorts->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IVDMSort> s;
      sorts->get_Item(i, &s);
      if (!Visit(s, "sort")) continue;
      CComPtr<IVDMField> f;
      s->get_SortField(&f);
      Field(f, "sort field");
    }
    for (auto get : {&IVDMDataDefinition::get_RecordFilter, &IVDMDataDefinition::get_GroupFilter,
                     &IVDMDataDefinition::get_SavedDataFilter}) {
      CComPtr<IVDMFilter> filter;
      ASSERT_EQ((d->*get)(&filter), S_OK);
      Filter(filter);
    }
  }

 private:
  bool Visit(IUnknown* object, const std::string& role) {
    if (object == nullptr) return false;
    CComPtr<IUnknown> identity;
    object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    if (!seen_.insert(identity.p).second) return false;
    visit_(object, role);
    return true;
  }
  void Fields(IVDMFields* fields, const std::string& role) {
    LONG count = 0;
    fields->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IVDMField> f;
      fields->get_Item(i, &f);
      Field(f, role);
    }
  }
  void Group(IVDMGroup* g, const std::string& role) {
    if (!Visit(g, role)) return;
    CComPtr<IVDMField> f;
    g->get_ConditionField(&f);
    Field(f, "condition field");
    CComPtr<IVDMGroupOptions> options;
    g->get_Options(&options);
    if (CComQIPtr<IVDMSpecifiedGroupOptions> specified(options); specified) {
      CComPtr<IVDMFilters> filters;
      specified->get_SpecifiedValueFilters(&filters);
      LONG count = 0;
      filters->get_Count(&count);
      for (LONG i = 0; i < count; ++i) {
        CComPtr<IVDMFilter> filter;
        filters->get_Item(i, &filter);
        Filter(filter);
      }
    }
  }
  void Filter(IVDMFilter* filter) {
    if (!Visit(filter, "filter")) return;
    CComPtr<IVDMFilterItems> items;
    filter->get_FilterItems(&items);
    LONG count = 0;
    items->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IVDMFilterItem> item;
      items->get_Item(i, &item);
      if (!Visit(item, "filter item")) continue;
      if (CComQIPtr<IVDMFieldRangeFilterItem> range(item); range) {
        CComPtr<IVDMField> f;
        range->get_RangeField(&f);
        Field(f, "range field");
      }
    }
  }
  void Field(IVDMField* f, const std::string& role) {
    if (!Visit(f, role)) return;
    CComPtr<IVDMField> ref;
    if (CComQIPtr<IVDMSummaryField> summary(f); summary) {
      summary->get_SummarizedField(&ref);
      Field(ref, "summarized field");
      CComPtr<IVDMGroup> g;
      summary->get_Group(&g);
      Group(g, "summary group");
      g.Release();
      summary->get_SecondGroup(&g);
      Group(g, "summary second group");
    } else if (CComQIPtr<IVDMParameterField> parameter(f); parameter) {
      parameter->get_BrowseField(&ref);
      Field(ref, "browse field");
    } else if (CComQIPtr<IVDMRunningTotalField> total(f); total) {
      total->get_SummarizedField(&ref);
      Field(ref, "running total's field");
      ref.Release();
      total->get_SecondarySummarizedField(&ref);
      Field(ref, "running total's second field");
      CComVariant condition;
      total->get_EvaluateCondition(&condition);
      if (condition.vt == VT_DISPATCH && condition.pdispVal != nullptr) {
        CComQIPtr<IVDMField> conditionField(condition.pdispVal);
        Field(conditionField, "evaluate condition");
      }
    }
  }

  std::function<void(IUnknown*, const std::string&)> visit_;
  std::set<IUnknown*> seen_;
};

}  // namespace datadoctest
