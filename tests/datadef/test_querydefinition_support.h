// Fixture of the query-definition tests: the data-definition fixture with query definitions,
// their six children read and put through one table, and a query definition with every member
// filled.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "test_datadefinition_support.h"

namespace querydeftest {

using datadeftest::ErrorDescription;
using datadeftest::Held;
using datadeftest::Same;

// One child of a query definition: how to read and put it, its class, the context of a refused
// creation and its element.
struct Child {
  // Used in traces and failure messages only.
  const char* name;
  // Follows the getter's contract: the caller receives a reference to release, and a null out
  // pointer is passed through.
  std::function<HRESULT(IVDMQueryDefinition*, IUnknown**)> get;
  // Accepts null, which clears the child.
  std::function<HRESULT(IVDMQueryDefinition*, IUnknown*)> put;
  const CLSID* clsid;
  // The text expected after " - " in the error description. It can differ from the name: the child
  // "Attributes" has the context "PropertyBag".
  const char* context;
  const char16_t* element;
};

// Wraps a typed getter and setter so that children with different interfaces fit in one table and
// can be tested in one loop. The interface is spelled out at each call, and the lambdas keep only
// the two member pointers.
template <class I>
Child MakeChild(const char* name, HRESULT (STDMETHODCALLTYPE IVDMQueryDefinition::*get)(I**),
                HRESULT (STDMETHODCALLTYPE IVDMQueryDefinition::*put)(I*), const CLSID* clsid, const char* context,
                const char16_t* element) {
  return Child{name,
               [get](IVDMQueryDefinition* q, IUnknown** out) {
                 // The getter needs a pointer of its own interface type, so the result lands here
                 // first and is converted to IUnknown afterwards.
                 I* child = nullptr;
                 // A null out pointer must reach the getter as null; passing the local variable
                 // instead would hide its E_POINTER answer.
                 const HRESULT hr = (q->*get)(out != nullptr ? &child : nullptr);
                 // Hands over the reference taken by the getter without adding one, so the
                 // caller's smart pointer releases it. If the getter fails and writes nothing, the
                 // caller gets null.
                 if (out != nullptr) *out = child;
                 return hr;
               },
               [put](IVDMQueryDefinition* q, IUnknown* value) {
                 // Asks the object for the typed interface and releases that reference on return.
                 // A null value stays null, which is how a test clears a child.
                 CComQIPtr<I> typed(value);
                 return (q->*put)(typed);
               },
               clsid, context, element};
}

// The table is built on the first call and kept until the program ends, so references to its
// entries stay valid. Its order matters: one test takes index 1 as the tables.
inline const std::vector<Child>& Children() {
  using Q = IVDMQueryDefinition;
  static const std::vector<Child> children = {
      MakeChild<IVDMConnectionInfo>("ConnectionInfo", &Q::get_ConnectionInfo, &Q::put_ConnectionInfo,
                                    &CLSID_ConnectionInfo, "ConnectionInfo", u"ConnectionInfo"),
      MakeChild<IVDMTables>("Tables", &Q::get_Tables, &Q::put_Tables, &CLSID_Tables, "Tables", u"Tables"),
      MakeChild<IVDMTableJoins>("TableJoins", &Q::get_TableJoins, &Q::put_TableJoins, &CLSID_TableJoins,
                                "TableJoins", u"TableJoins"),
      MakeChild<IVDMDataDefinition>("DataDefinition", &Q::get_DataDefinition, &Q::put_DataDefinition,
                                    &CLSID_DataDefinition, "DataDefinition", u"DataDefinition"),
      MakeChild<IVDMPropertyBag>("Attributes", &Q::get_Attributes, &Q::put_Attributes, &CLSID_PropertyBag,
                                 "PropertyBag", u"Attributes"),
      MakeChild<IVDMQueryDefinitionOptions>("Options", &Q::get_Options, &Q::put_Options, &CLSID_QueryDefinitionOptions,
                                            "QueryDefinitionOptions", u"Options"),
  };
  return children;
}

// Builds query definitions on top of the data-definition fixture, whose helpers supply the fields,
// filters and summaries. Query and Options return a new object on each call, so tests can use them
// directly as an empty counterpart in a comparison.
class QueryDefinitionTest : public datadeftest::DataDefinitionTest {
 protected:
  CComPtr<IVDMQueryDefinition> Query() { return Create<IVDMQueryDefinition>(CLSID_QueryDefinition); }
  CComPtr<IVDMQueryDefinitionOptions> Options() {
    return Create<IVDMQueryDefinitionOptions>(CLSID_QueryDefinitionOptions);
  }

  // Reading is not a neutral look: a missing child is made and kept by this call. To find out
  // whether one is held, save the query definition and check the element for a type instead.
  static CComPtr<IUnknown> Read(const Child& child, IVDMQueryDefinition* query) {
    CComPtr<IUnknown> held;
    EXPECT_EQ(child.get(query, &held), S_OK) << child.name;
    return held;
  }

  // Uses one text as both name and alias, and adds the fields in the given order, so index 0 is
  // the first one listed. The list holds plain pointers, so the caller must keep the fields alive
  // during the call.
  CComPtr<IVDMTable> Table(const OLECHAR* alias, std::initializer_list<IVDMField*> fields) {
    CComPtr<IVDMTable> table = Create<IVDMTable>(CLSID_Table);
    EXPECT_EQ(table->put_Name(CComBSTR(alias)), S_OK);
    EXPECT_EQ(table->put_Alias(CComBSTR(alias)), S_OK);
    CComPtr<IVDMFields> list;
    EXPECT_EQ(table->get_DataFields(&list), S_OK);
    for (IVDMField* field : fields) EXPECT_EQ(list->Add(field), S_OK);
    return table;
  }

  // A query over Orders joined to Customers by customer id, a data definition over two of the
  // tables' fields, SQL, attributes, a saved result set and both options set.
  CComPtr<IVDMQueryDefinition> Filled() {
    // The children are not created separately and put; each is read, which makes it, and then
    // filled in place. A query definition returned from here therefore holds all six.
    CComPtr<IVDMQueryDefinition> query = Query();
    CComPtr<IVDMConnectionInfo> connection;
    EXPECT_EQ(query->get_ConnectionInfo(&connection), S_OK);
    EXPECT_EQ(connection->put_UserName(CComBSTR(u"reports")), S_OK);
    EXPECT_EQ(connection->put_Kind(tvConnectionInfoKindSQL), S_OK);
    CComPtr<IVDMPropertyBag> server;
    EXPECT_EQ(connection->get_Attributes(&server), S_OK);
    EXPECT_EQ(server->put_Item(CComBSTR(u"Server Name"), CComVariant(u"db01")), S_OK);

    // These field objects are used again below in the link, the results, the summary and the
    // filter. Passing the same pointers, not equal copies, is what lets a test ask whether a clone
    // still shares them.
    CComPtr<IVDMField> amount = TypedField(u"Amount", tvFieldValueTypeCurrencyField);
    CComPtr<IVDMField> orderCustomer = TypedField(u"CustomerId", tvFieldValueTypeInt32sField);
    CComPtr<IVDMField> customerId = DBField(u"Id", u"Customers");
    CComPtr<IVDMField> city = DBField(u"City", u"Customers");
    CComPtr<IVDMTables> tables;
    EXPECT_EQ(query->get_Tables(&tables), S_OK);
    // Orders must stay the first table and Amount its first field, because the clone test reaches
    // them by index 0.
    EXPECT_EQ(tables->Add(Table(u"Orders", {amount, orderCustomer})), S_OK);
    EXPECT_EQ(tables->Add(Table(u"Customers", {customerId, city})), S_OK);

    CComPtr<IVDMFieldLink> link = Create<IVDMFieldLink>(CLSID_FieldLink);
    // The link runs from the customer id in Orders to the id in Customers, the same direction as
    // the join's source and target below.
    EXPECT_EQ(link->put_FromField(orderCustomer), S_OK);
    EXPECT_EQ(link->put_ToField(customerId), S_OK);
    EXPECT_EQ(link->put_LinkOperator(tvFieldLinkOperatorEqualLink), S_OK);
    CComPtr<IVDMTableJoin> join = Create<IVDMTableJoin>(CLSID_TableJoin);
    // The join names its tables by alias, so these texts have to match the ones given to Table
    // above.
    EXPECT_EQ(join->put_SourceTableAlias(CComBSTR(u"Orders")), S_OK);
    EXPECT_EQ(join->put_TargetTableAlias(CComBSTR(u"Customers")), S_OK);
    EXPECT_EQ(join->put_JoinOperator(tvTableJoinOperatorLeftOuterJoin), S_OK);
    CComPtr<IVDMFieldLinks> links;
    EXPECT_EQ(join->get_FieldLinks(&links), S_OK);
    EXPECT_EQ(links->Add(link), S_OK);
    CComPtr<IVDMTableJoins> joins;
    EXPECT_EQ(query->get_TableJoins(&joins), S_OK);
    EXPECT_EQ(joins->Add(join), S_OK);

    CComPtr<IVDMDataDefinition> definition;
    EXPECT_EQ(query->get_DataDefinition(&definition), S_OK);
    CComPtr<IVDMFields> results = Results(definition);
    // Three results: a field from each table, then a summary over Amount. Amount comes first,
    // which the clone test relies on.
    EXPECT_EQ(results->Add(amount), S_OK);
    EXPECT_EQ(results->Add(city), S_OK);
    EXPECT_EQ(results->Add(Summary(amount)), S_OK);
    // Keeps records with an amount greater than 100, the same condition that the SQL text below
    // spells out.
    EXPECT_EQ(definition->put_RecordFilter(
                  Filter({Range(amount, tvSelectionOperationGreaterThan, Values({CComVariant(100)}))})),
              S_OK);

    EXPECT_EQ(query->put_SQL(CComBSTR(u"SELECT \"Amount\" FROM \"Orders\" WHERE \"Amount\" > 100")), S_OK);
    CComPtr<IVDMPropertyBag> attributes;
    EXPECT_EQ(query->get_Attributes(&attributes), S_OK);
    EXPECT_EQ(attributes->put_Item(CComBSTR(u"Timeout"), CComVariant(30)), S_OK);
    EXPECT_EQ(query->put_SavedResultSet(CComBSTR(u"<rows><row a=\"1\"/></rows>")), S_OK);
    CComPtr<IVDMQueryDefinitionOptions> options;
    EXPECT_EQ(query->get_Options(&options), S_OK);
    EXPECT_EQ(options->put_EnableAsyncQuery(VARIANT_TRUE), S_OK);
    // Both flags are set to the opposite of their starting value, so a lost flag shows up after a
    // copy or a load.
    EXPECT_EQ(options->put_EnableSelectDistinctRecords(VARIANT_TRUE), S_OK);
    return query;
  }

  static bool Flag(IVDMQueryDefinitionOptions* options, HRESULT (STDMETHODCALLTYPE IVDMQueryDefinitionOptions::*get)(
                                                            VARIANT_BOOL*)) {
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ((options->*get)(&flag), S_OK);
    // Only the exact value VARIANT_TRUE counts; a getter that returned another nonzero value, such
    // as 1, would read as false here.
    return flag == VARIANT_TRUE;
  }
};

}  // namespace querydeftest
