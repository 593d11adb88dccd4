// The module of libquodex.so: its entry point (attach and detach), the four exported functions,
// the object map of every creatable class, and registration.
#pragma once

#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"

// Every creatable class of the library, in the order of the object map (the order of
// registration and of the class-object search). Columns: class name, registry script (301
// registers the ProgID "TalveroReports.<name>", 300 the class identifier only), whether the
// class can be created aggregated, and for a class that is built its implementation class.
// PENDING keeps the place of a class that is not built yet: when a class is built, its line
// turns from PENDING into CLASS (and dmquodex.cpp includes its header); the order never
// changes. The module checks at compile time that a built class declares the same script
// and aggregation as its line says.
#define QUODEX_OBJECT_MAP(CLASS, PENDING) \
  CLASS(DataDefinition, 301, true, CDMDataDefinition) \
  CLASS(Database, 301, true, CDMDatabase)           \
  CLASS(Sort, 301, true, CDMSort)                   \
  CLASS(TopNSort, 301, true, CDMTopNSort)           \
  CLASS(DBField, 301, true, CDMDBField)             \
  CLASS(FormulaField, 301, true, CDMFormulaField)   \
  CLASS(ParameterField, 301, true, CDMParameterField) \
  CLASS(SpecialField, 301, true, CDMSpecialField)   \
  CLASS(ConnectionInfo, 301, true, CDMConnectionInfo) \
  CLASS(Table, 301, true, CDMTable)                 \
  CLASS(Procedure, 301, true, CDMProcedure)         \
  CLASS(TableLink, 301, true, CDMTableLink)         \
  CLASS(Connection, 301, true, CDMConnection)       \
  CLASS(Tables, 301, true, CDMTables)               \
  CLASS(TableLinks, 301, true, CDMTableLinks)       \
  CLASS(Fields, 301, true, CDMFields)               \
  CLASS(DirectoryItem, 301, true, CDMDirectoryItem) \
  CLASS(ConnectionDirectory, 300, true, CDMConnectionDirectory) \
  CLASS(Filter, 301, true, CDMFilter)               \
  CLASS(GroupOptions, 301, true, CDMGroupOptions)   \
  CLASS(Group, 301, true, CDMGroup)                 \
  CLASS(DateGroupOptions, 301, true, CDMDateGroupOptions) \
  CLASS(SpecifiedGroupOptions, 301, true, CDMSpecifiedGroupOptions) \
  CLASS(SummaryField, 301, true, CDMSummaryField)   \
  CLASS(SummaryInfo, 301, true, CDMSummaryInfo)   \
  CLASS(RunningTotalField, 300, true, CDMRunningTotalField) \
  CLASS(DataDocument, 300, true, CDMDataDocument)   \
  CLASS(GroupPath, 301, true, CDMGroupPath)         \
  CLASS(TotallerNode, 301, true, CDMTotallerNode)   \
  CLASS(TotallerNodes, 301, true, CDMTotallerNodes) \
  CLASS(RowsetMetaData, 301, true, CDMRowsetMetaData) \
  CLASS(Record, 301, true, CDMRecord)               \
  CLASS(Records, 301, true, CDMRecords)             \
  CLASS(RecordBatch, 301, true, CDMRecordBatch)     \
  CLASS(RecordBatches, 301, true, CDMRecordBatches) \
  CLASS(Rowset, 301, true, CDMRowset)               \
  CLASS(SQLFunction, 300, true, CDMSQLFunction)     \
  CLASS(SQLFunctionCatalog, 300, true, CDMSQLFunctionCatalog) \
  CLASS(SQLFunctions, 300, true, CDMSQLFunctions)   \
  CLASS(FormulaFunction, 300, true, CDMFormulaFunction) \
  CLASS(GroupNameField, 301, true, CDMGroupNameField) \
  CLASS(FilterItems, 301, true, CDMFilterItems)     \
  CLASS(FieldRangeFilterItem, 301, true, CDMFieldRangeFilterItem) \
  CLASS(OperatorFilterItem, 301, true, CDMOperatorFilterItem) \
  CLASS(DirectoryItems, 301, true, CDMDirectoryItems) \
  CLASS(Sorts, 301, true, CDMSorts)                 \
  CLASS(Groups, 301, true, CDMGroups)               \
  CLASS(Filters, 301, true, CDMFilters)             \
  CLASS(Connections, 301, true, CDMConnections)     \
  CLASS(ConnectionDirectoryItem, 301, true, CDMConnectionDirectoryItem) \
  CLASS(RecordBatchCursor, 300, true, CDMRecordBatchCursor) \
  CLASS(ConnectionInfos, 301, true, CDMConnectionInfos) \
  CLASS(FormulaFunctionCatalog, 300, true, CDMFormulaFunctionCatalog) \
  CLASS(FormulaSyntax, 300, true, CDMFormulaSyntax) \
  CLASS(FormulaFunctionGroup, 300, true, CDMFormulaFunctionGroup) \
  CLASS(BooleanGroupOptions, 300, true, CVDMBooleanGroupOptions) \
  CLASS(ConstantValue, 301, true, CVDMConstantValue) \
  CLASS(ExpressionValue, 301, true, CVDMExpressionValue) \
  CLASS(ParameterFieldDiscreteValue, 301, true, CVDMParameterFieldDiscreteValue) \
  CLASS(ParameterFieldRangeValue, 301, true, CVDMParameterFieldRangeValue) \
  CLASS(Values, 301, true, CVDMValues)              \
  CLASS(NullGroupPath, 301, true, CNullGroupPath)   \
  CLASS(DataSet, 301, true, CDataSet)               \
  CLASS(XMLDataSet, 301, true, CXMLDataSet)         \
  CLASS(Rowsets, 301, true, CRowsets)               \
  CLASS(CompositeCursor, 300, true, CCompositeCursor) \
  CLASS(QueryDefinition, 300, true, CQueryDefinition) \
  CLASS(QueryDefinitionOptions, 300, true, CQueryDefinitionOptions) \
  CLASS(TableJoin, 300, true, CVDMTableJoin)        \
  CLASS(FieldLink, 300, true, CVDMFieldLink)        \
  CLASS(TableJoins, 300, true, CVDMTableJoins)      \
  CLASS(FieldLinks, 300, true, CVDMFieldLinks)      \
  CLASS(CommandTable, 301, true, CVDMCommandTable)  \
  CLASS(Alert, 301, false, CVDMAlert)              \
  CLASS(Alerts, 301, false, CVDMAlerts)            \
  CLASS(CustomFunction, 301, true, CCustomFunction) \
  CLASS(CustomFunctions, 301, true, CCustomFunctions) \
  CLASS(PropertyBag, 301, true, CDMPropertyBag)     \
  CLASS(Strings, 301, true, CDMStrings)             \
  CLASS(PropertyBags, 300, true, CPropertyBags)     \
  CLASS(DataConditionFormula, 301, true, CDataConditionFormula) \
  CLASS(TopNConditionFormulas, 301, true, CTopNConditionFormulas) \
  CLASS(GroupOptionsConditionFormulas, 301, true, CGroupOptionsConditionFormulas) \
  CLASS(AdoNetDataSet, 301, true, CAdoNetDataSet)   \
  /* end of the object map */

// The coclasses of the type library that have no entry in the object map: not creatable here,
// but registration marks them for web browsers like every other class.
#define QUODEX_NONCREATABLE_COCLASSES(X) \
  X(DataConditionFormulas) \
  X(Sort2)                 \
  X(Table2)                \
  X(Procedure2)            \
  X(DirectoryItem2)        \
  X(GroupOptions2)         \
  X(DataDocument2)         \
  X(Field)                 \
  X(Field2)                \
  X(FilterItem)            \
  X(FilterItem2)           \
  X(ParameterFieldValue)   \
  X(ParameterFieldValue2)  \
  X(Value)                 \
  X(Value2)                \
  X(Cursor)                \
  X(Cursor2)               \
  /* end of the list */

namespace Quodex {

// Runs a class's registry script (300 or 301) with the class's replacements: ClassUUID,
// HelpString "<name> Class", TypeLibVersion "12.0", TypeLibUUID, ProgID
// ("TalveroReports.<name>" for script 301, empty for 300) and an empty viProgID.
// E_OUTOFMEMORY when a replacement text cannot be made; else the registrar's result.
HRESULT UpdateClassRegistry(BOOL bRegister, REFCLSID clsid, LPCOLESTR className, int script) noexcept;

// The folder of a module's file with its trailing separator ("/opt/quodex/lib/"); empty when the
// module's file name cannot be had.
std::u16string ModuleFolder(HMODULE module);

// The module's handle (the base address of libquodex.so, or of the program that links the
// object library).
HMODULE ModuleInstance() noexcept;

}  // namespace Quodex

// Declares a class's registration from its line of the object map: the script and UpdateRegistry.
#define DM_DECLARE_REGISTRY(name, script)                                                       \
  static constexpr int kRegistryScript = script;                                                  \
  static HRESULT UpdateRegistry(BOOL bRegister) noexcept {                                        \
    return ::Quodex::UpdateClassRegistry(bRegister, GetObjectCLSID(), u"" #name, kRegistryScript); \
  }
