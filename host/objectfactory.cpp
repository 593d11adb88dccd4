/*
 * Turns a class name written in a document into a live COM object. CreateObject first refuses
 * names outside the library, then looks for the class identifier in the registry and, failing
 * that, in a fixed table of coclass names, and last asks the COM runtime for the object. The table
 * search is also open to other callers through FindCoclassByName, which takes a name with or
 * without the library's prefix. Nothing here changes after start-up, so calls share no state that
 * needs a lock.
 */
#include "objectfactory.h"

#include <string>

#include "libraryprogid.h"
#include "quodex_i.h"

namespace quodex::host {

namespace {

constexpr const OLECHAR* kProgIdPrefix = quodex::kLibraryProgIdPrefix;

struct Coclass {
  const OLECHAR* name;
  const CLSID* clsid;
};

// Builds both halves of an entry from one word, so that name and identifier cannot drift apart:
// QX_COCLASS(Table) becomes {u"Table", &CLSID_Table}. The comma is part of the macro, which is why
// the list below has none.
#define QX_COCLASS(name) {u"" #name, &CLSID_##name},
// Every coclass of the type library.
constexpr Coclass kCoclasses[] = {
    QX_COCLASS(DataDefinition)
    QX_COCLASS(Database)
    QX_COCLASS(Sort)
    QX_COCLASS(TopNSort)
    QX_COCLASS(DBField)
    QX_COCLASS(FormulaField)
    QX_COCLASS(ParameterField)
    QX_COCLASS(SpecialField)
    QX_COCLASS(ConnectionInfo)
    QX_COCLASS(Table)
    QX_COCLASS(Procedure)
    QX_COCLASS(TableLink)
    QX_COCLASS(Connection)
    QX_COCLASS(Tables)
    QX_COCLASS(TableLinks)
    QX_COCLASS(Fields)
    QX_COCLASS(DirectoryItem)
    QX_COCLASS(ConnectionDirectory)
    QX_COCLASS(Filter)
    QX_COCLASS(GroupOptions)
    QX_COCLASS(Group)
    QX_COCLASS(DateGroupOptions)
    QX_COCLASS(SpecifiedGroupOptions)
    QX_COCLASS(SummaryField)
    QX_COCLASS(SummaryInfo)
    QX_COCLASS(RunningTotalField)
    QX_COCLASS(DataDocument)
    QX_COCLASS(GroupPath)
    QX_COCLASS(TotallerNode)
    QX_COCLASS(TotallerNodes)
    QX_COCLASS(RowsetMetaData)
    QX_COCLASS(Record)
    QX_COCLASS(Records)
    QX_COCLASS(RecordBatch)
    QX_COCLASS(RecordBatches)
    QX_COCLASS(Rowset)
    QX_COCLASS(SQLFunction)
    QX_COCLASS(SQLFunctionCatalog)
    QX_COCLASS(SQLFunctions)
    QX_COCLASS(FormulaFunction)
    QX_COCLASS(GroupNameField)
    QX_COCLASS(FilterItems)
    QX_COCLASS(FieldRangeFilterItem)
    QX_COCLASS(OperatorFilterItem)
    QX_COCLASS(DirectoryItems)
    QX_COCLASS(Sorts)
    QX_COCLASS(Groups)
    QX_COCLASS(Filters)
    QX_COCLASS(Connections)
    QX_COCLASS(ConnectionDirectoryItem)
    QX_COCLASS(RecordBatchCursor)
    QX_COCLASS(ConnectionInfos)
    QX_COCLASS(FormulaFunctionCatalog)
    QX_COCLASS(FormulaSyntax)
    QX_COCLASS(FormulaFunctionGroup)
    QX_COCLASS(BooleanGroupOptions)
    QX_COCLASS(ConstantValue)
    QX_COCLASS(ExpressionValue)
    QX_COCLASS(ParameterFieldDiscreteValue)
    QX_COCLASS(ParameterFieldRangeValue)
    QX_COCLASS(Values)
    QX_COCLASS(NullGroupPath)
    QX_COCLASS(DataSet)
    QX_COCLASS(XMLDataSet)
    QX_COCLASS(Rowsets)
    QX_COCLASS(CompositeCursor)
    QX_COCLASS(QueryDefinition)
    QX_COCLASS(QueryDefinitionOptions)
    QX_COCLASS(TableJoin)
    QX_COCLASS(FieldLink)
    QX_COCLASS(TableJoins)
    QX_COCLASS(FieldLinks)
    QX_COCLASS(CommandTable)
    QX_COCLASS(Alert)
    QX_COCLASS(Alerts)
    QX_COCLASS(CustomFunction)
    QX_COCLASS(CustomFunctions)
    QX_COCLASS(PropertyBag)
    QX_COCLASS(Strings)
    QX_COCLASS(PropertyBags)
    QX_COCLASS(DataConditionFormula)
    QX_COCLASS(TopNConditionFormulas)
    QX_COCLASS(GroupOptionsConditionFormulas)
    QX_COCLASS(AdoNetDataSet)
    QX_COCLASS(DataConditionFormulas)
    QX_COCLASS(Sort2)
    QX_COCLASS(Table2)
    QX_COCLASS(Procedure2)
    QX_COCLASS(DirectoryItem2)
    QX_COCLASS(GroupOptions2)
    QX_COCLASS(DataDocument2)
    QX_COCLASS(Field)
    QX_COCLASS(Field2)
    QX_COCLASS(FilterItem)
    QX_COCLASS(FilterItem2)
    QX_COCLASS(ParameterFieldValue)
    QX_COCLASS(ParameterFieldValue2)
    QX_COCLASS(Value)
    QX_COCLASS(Value2)
    QX_COCLASS(Cursor)
    QX_COCLASS(Cursor2)
};
#undef QX_COCLASS

// Folds only A to Z and leaves other characters as they are, so a match does not depend on the
// user's locale.
OLECHAR Lower(OLECHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<OLECHAR>(c - u'A' + u'a') : c; }

// Equal ignoring the case of A to Z.
bool EqualNoCase(const OLECHAR* a, const OLECHAR* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (Lower(*a) != Lower(*b)) return false;
  }
  // The loop stops at the end of the shorter text, so the two are equal only if both ended there.
  // "Sort" against "Sort2" stops at 0 and '2' and gives false.
  return *a == *b;
}

bool StartsWithNoCase(const OLECHAR* text, const OLECHAR* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    // The test for 0 keeps a text shorter than the prefix from being read past its end.
    if (*text == 0 || Lower(*text) != Lower(*prefix)) return false;
  }
  return true;
}

}  // namespace

// On false *clsid is left as it was, so a caller must not use it without looking at the result.
bool FindCoclassByName(const OLECHAR* name, CLSID* clsid) {
  if (name == nullptr || clsid == nullptr) return false;
  // The prefix is optional and is skipped without regard to case. A name that is nothing but the
  // prefix becomes empty here and matches no entry.
  if (StartsWithNoCase(name, kProgIdPrefix)) name += std::char_traits<OLECHAR>::length(kProgIdPrefix);
  for (const Coclass& c : kCoclasses) {
    if (EqualNoCase(name, c.name)) {
      *clsid = *c.clsid;
      return true;
    }
  }
  return false;
}

HRESULT CreatePersistXmlObjectFactory(ISPersistXmlObjectFactory** ppFactory) {
  if (ppFactory == nullptr) return E_POINTER;
  *ppFactory = nullptr;
  CComObject<CPersistXmlObjectFactory>* factory = nullptr;
  HRESULT hr = CComObject<CPersistXmlObjectFactory>::CreateInstance(&factory);
  if (FAILED(hr)) return hr;
  // The new object has a count of 0; this reference passes to the caller.
  factory->AddRef();
  *ppFactory = factory;
  return S_OK;
}

STDMETHODIMP CPersistXmlObjectFactory::CreateObject(BSTR bsProgID, BSTR /*bsVersion*/, REFIID riid, void** ppObject) {
  if (ppObject == nullptr) return E_POINTER;
  *ppObject = nullptr;
  // Only the library's own classes: a document's type must not load another registered server.
  if (!quodex::IsLibraryProgId(bsProgID, SysStringLen(bsProgID))) return CLASS_E_CLASSNOTAVAILABLE;
  CLSID clsid;
  // The registry comes first, so a registered ProgID wins over the table. The table is searched
  // only when that lookup fails, and one of the two has filled clsid by the time the object is
  // created.
  if (FAILED(CLSIDFromProgID(bsProgID, &clsid)) && !FindCoclassByName(bsProgID, &clsid)) {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  // The runtime's result is returned unchanged, so a caller can tell a known class that fails to
  // start from an unknown name. The null argument means that the object is not aggregated.
  return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, riid, ppObject);
}

}  // namespace quodex::host
