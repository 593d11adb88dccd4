#include "dmquodex.h"

#include <climits>
#include <cstdlib>
#include <new>
#include <string>
#include <type_traits>

#include "adonetdataset.h"
#include "dataaccess/dataset.h"
#include "dataaccess/dmrecord.h"
#include "dataaccess/dmrecordbatch.h"
#include "dataaccess/dmrecordbatches.h"
#include "dataaccess/dmrecordbatchcursor.h"
#include "dataaccess/dmrecords.h"
#include "dataaccess/dmrowset.h"
#include "dataaccess/dmrowsetmetadata.h"
#include "dataaccess/rowsets.h"
#include "dataaccess/xmldataset.h"
#include "datadef/customfunction.h"
#include "datadef/customfunctions.h"
#include "datadef/dataconditionformula.h"
#include "datadef/dmdatadefinition.h"
#include "datadef/dmdatadocument.h"
#include "datadef/dmdategroupoptions.h"
#include "datadef/dmfieldrangefilteritem.h"
#include "datadef/dmfilter.h"
#include "datadef/dmfilteritems.h"
#include "datadef/dmfilters.h"
#include "datadef/dmformulafunction.h"
#include "datadef/dmformulafunctioncatalog.h"
#include "datadef/dmformulafunctiongroup.h"
#include "datadef/dmformulasyntax.h"
#include "datadef/dmgroup.h"
#include "datadef/dmgroupoptions.h"
#include "datadef/dmgrouppath.h"
#include "datadef/dmgroups.h"
#include "datadef/dmoperatorfilteritem.h"
#include "datadef/dmsort.h"
#include "datadef/dmspecifiedgroupoptions.h"
#include "datadef/dmsorts.h"
#include "datadef/dmsummaryinfo.h"
#include "datadef/dmtopnsort.h"
#include "datadef/dmtotallernode.h"
#include "datadef/dmtotallernodes.h"
#include "datadef/groupoptionsconditionformulas.h"
#include "datadef/nullgrouppath.h"
#include "datadef/querydefinition.h"
#include "datadef/querydefinitionoptions.h"
#include "datadef/topnconditionformulas.h"
#include "datadef/tvalert.h"
#include "datadef/vdmalerts.h"
#include "datadef/vdmbooleangroupoptions.h"
#include "fields/dmdbfield.h"
#include "fields/dmfields.h"
#include "fields/dmformulafield.h"
#include "fields/dmgroupnamefield.h"
#include "fields/dmparameterfield.h"
#include "fields/dmpropertybag.h"
#include "fields/dmrunningtotalfield.h"
#include "fields/dmspecialfield.h"
#include "fields/dmstrings.h"
#include "fields/dmsummaryfield.h"
#include "fields/propertybags.h"
#include "dataaccess/dmcompositecursor.h"
#include "schema/commandtable.h"
#include "schema/dmconnection.h"
#include "schema/dmconnections.h"
#include "schema/dmdatabase.h"
#include "schema/dmdirectoryitem.h"
#include "schema/dmdirectoryitems.h"
#include "schema/dmconnectiondirectory.h"
#include "schema/dmconnectiondirectoryitem.h"
#include "schema/dmconnectioninfo.h"
#include "schema/dmconnectioninfos.h"
#include "schema/dmprocedure.h"
#include "schema/dmsqlfunction.h"
#include "schema/dmsqlfunctioncatalog.h"
#include "schema/dmsqlfunctions.h"
#include "schema/dmtable.h"
#include "schema/dmtables.h"
#include "schema/dmtablelink.h"
#include "schema/dmtablelinks.h"
#include "schema/vdmfieldlink.h"
#include "schema/vdmfieldlinks.h"
#include "schema/vdmtablejoin.h"
#include "schema/vdmtablejoins.h"
#include "dm_error_x.h"
#include "fields/vdmconstantvalue.h"
#include "fields/vdmexpressionvalue.h"
#include "fields/vdmparameterfielddiscretevalue.h"
#include "fields/vdmparameterfieldrangevalue.h"
#include "fields/vdmvalues.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "support/sresmanager.h"
#include "variantutil_x.h"

namespace {

constexpr DWORD kProcessDetach = 0;
constexpr DWORD kProcessAttach = 1;

// The texts of true and false in a locale are these string resources.
constexpr UINT kTrueStringId = 134;
constexpr UINT kFalseStringId = 135;

// Built before the entry point runs and destroyed after it ran for detach (see QuodexAttach).
__attribute__((init_priority(120))) CComModule g_module;

// The string-resource collection "quodex", a counted reference held from attach to detach. A
// plain pointer, so that no destructor of its own can run before detach releases it.
VUDar400::SResCollection* g_strings = nullptr;

// ---------------------------------------------------------------------------------------------
// The object map

#define DM_MAP_CLASS(name, script, aggregatable, impl) OBJECT_ENTRY(CLSID_##name, impl)
#define DM_MAP_PENDING(name, script, aggregatable)
BEGIN_OBJECT_MAP(g_objectMap)
QUODEX_OBJECT_MAP(DM_MAP_CLASS, DM_MAP_PENDING)
END_OBJECT_MAP()
#undef DM_MAP_CLASS
#undef DM_MAP_PENDING

template <class T>
constexpr bool IsAggregatable() {
  return std::is_same_v<typename T::_CreatorClass,
                        CComCreator2<CComCreator<CComObject<T>>, CComCreator<CComAggObject<T>>>>;
}

constexpr bool SameText(const char16_t* a, const char16_t* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// A built class must agree with its line of the object map.
#define DM_CHECK_CLASS(name, script, aggregatable, impl)                                              \
  static_assert(impl::kRegistryScript == script, #impl ": registry script differs from the object map"); \
  static_assert(IsAggregatable<impl>() == aggregatable, #impl ": aggregation differs from the object map"); \
  static_assert(SameText(impl::ClassNameText(), u"" #name), #impl ": class name differs from the object map");
#define DM_CHECK_PENDING(name, script, aggregatable)
QUODEX_OBJECT_MAP(DM_CHECK_CLASS, DM_CHECK_PENDING)
#undef DM_CHECK_CLASS
#undef DM_CHECK_PENDING

#define DM_COUNT(...) +1
static_assert(0 QUODEX_OBJECT_MAP(DM_COUNT, DM_COUNT) == 84, "the object map has 84 classes");
static_assert(0 QUODEX_NONCREATABLE_COCLASSES(DM_COUNT) == 17, "17 coclasses are not creatable");
#undef DM_COUNT

// The 101 coclasses of the type library in its order, then the data-set wrapper class.
#define DM_CLSID_ADDRESS(name, ...) &CLSID_##name,
const CLSID* const kBrowserMarked[] = {
    QUODEX_OBJECT_MAP(DM_CLSID_ADDRESS, DM_CLSID_ADDRESS)
    QUODEX_NONCREATABLE_COCLASSES(DM_CLSID_ADDRESS)
    &CLSID_AdoNetDataSetWrapper,
};
#undef DM_CLSID_ADDRESS
static_assert(sizeof(kBrowserMarked) / sizeof(kBrowserMarked[0]) == 102, "101 coclasses and the wrapper class");

// ---------------------------------------------------------------------------------------------
// Browser marks: a class identifier that a web browser must never instantiate.

constexpr char16_t kCompatibilityKey[] = u"SOFTWARE\\Microsoft\\Internet Explorer\\ActiveX Compatibility\\";
constexpr char16_t kCompatibilityFlags[] = u"Compatibility Flags";
constexpr DWORD kKillBit = 0x400;

// The key of one class's mark; empty when it cannot be made.
std::u16string BrowserMarkKey(REFCLSID clsid) {
  OLECHAR text[64];
  if (StringFromGUID2(clsid, text, 64) <= 1) return {};
  return std::u16string(kCompatibilityKey) + text;
}

void SetActiveXKillBit(REFCLSID clsid) {
  const std::u16string key = BrowserMarkKey(clsid);
  if (key.empty()) return;
  HKEY hkey = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                      &hkey, nullptr) != ERROR_SUCCESS)
    return;
  const DWORD flags = kKillBit;
  RegSetValueExW(hkey, kCompatibilityFlags, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof(flags));
  RegCloseKey(hkey);
}

void RemoveActiveXKillBit(REFCLSID clsid) {
  const std::u16string key = BrowserMarkKey(clsid);
  if (key.empty()) return;
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
}

// Failures are ignored: the next identifier follows.
void UpdateBrowserMarks(bool set) noexcept {
  for (const CLSID* clsid : kBrowserMarked) {
    try {
      if (set) {
        SetActiveXKillBit(*clsid);
      } else {
        RemoveActiveXKillBit(*clsid);
      }
    } catch (...) {
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The entry point

BOOL DllMain(HINSTANCE hInstance, DWORD reason, LPVOID /*reserved*/) noexcept {
  try {
    if (reason == kProcessAttach) {
      VUDar400::SResManager::Initialize();
      const std::u16string folder = Quodex::ModuleFolder(hInstance);
      g_strings = VUDar400::SResManager::GetCollection(u"quodex", folder, hInstance).Detach();
      DMError::SetResourceCollection(g_strings);
      VariantUtil::SetBoolStringIds(kTrueStringId, kFalseStringId);
      g_module.Init(g_objectMap, hInstance, &LIBID_TalveroReportsQuodexLib);
      // Thread attach and detach notifications do not exist for a shared object: nothing to
      // switch off.
    } else if (reason == kProcessDetach) {
      g_module.Term();
      DMError::SetResourceCollection(nullptr);
      if (g_strings != nullptr) g_strings->Release();
      g_strings = nullptr;
      VUDar400::SResManager::Terminate();
    }
  } catch (...) {
    // Attach and detach never fail.
  }
  return TRUE;
}

// Loading the library runs the entry point with the library's own module handle, after the
// resources are handed to the platform (priority 101) and the module object is built (120), and
// before the library's other globals are built. Detach is registered as an exit function of the
// library at that moment: exit functions and the destructors of globals run in the reverse order
// of their registration when the library is unloaded (or the program ends), so detach runs after
// the later globals are gone and before the module object and the resources go.
void QuodexDetach() { DllMain(Quodex::ModuleInstance(), kProcessDetach, nullptr); }

__attribute__((constructor(130))) void QuodexAttach() {
  DllMain(Quodex::ModuleInstance(), kProcessAttach, nullptr);
  std::atexit(&QuodexDetach);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace Quodex {

HMODULE ModuleInstance() noexcept {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ModuleInstance), &module);
  return module;
}

std::u16string ModuleFolder(HMODULE module) {
  OLECHAR path[PATH_MAX];
  const DWORD n = GetModuleFileNameW(module, path, PATH_MAX);
  if (n == 0 || n >= PATH_MAX) return {};
  const std::u16string file(path, n);
  const size_t separator = file.find_last_of(u'/');
  if (separator == std::u16string::npos) return {};
  return file.substr(0, separator + 1);
}

HRESULT UpdateClassRegistry(BOOL bRegister, REFCLSID clsid, LPCOLESTR className, int script) noexcept {
  try {
    OLECHAR clsidText[64];
    OLECHAR libidText[64];
    if (StringFromGUID2(clsid, clsidText, 64) <= 1) return E_OUTOFMEMORY;
    if (StringFromGUID2(LIBID_TalveroReportsQuodexLib, libidText, 64) <= 1) return E_OUTOFMEMORY;
    const std::u16string helpString = std::u16string(className) + u" Class";
    const std::u16string progId = script == 301 ? u"TalveroReports." + std::u16string(className) : std::u16string();
    const _ATL_REGMAP_ENTRY replacements[] = {
        {u"ClassUUID", clsidText},
        {u"HelpString", helpString.c_str()},
        {u"TypeLibVersion", u"12.0"},
        {u"TypeLibUUID", libidText},
        {u"ProgID", progId.c_str()},
        {u"viProgID", u""},
        {nullptr, nullptr},
    };
    return g_module.UpdateRegistryFromResource(script, bRegister, replacements);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace Quodex

// ---------------------------------------------------------------------------------------------
// The exported functions: the only symbols the library exports.

#define DM_EXPORT extern "C" __attribute__((visibility("default")))

DM_EXPORT HRESULT DllCanUnloadNow() { return g_module.DllCanUnloadNow(); }

DM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return g_module.GetClassObject(rclsid, riid, ppv);
}

// Browser marks, then the classes in map order (the first failure stops), then the type library.
// Registration runs as one registry batch: the registry file is written once, at the end,
// instead of once per key and value.
template <class Work>
static HRESULT InRegistryBatch(Work work) {
  LSTATUS status = QxRegistryBeginBatch();
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<ULONG>(status));
  HRESULT hr = work();
  status = QxRegistryEndBatch();
  if (SUCCEEDED(hr) && status != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(static_cast<ULONG>(status));
  return hr;
}

DM_EXPORT HRESULT DllRegisterServer() {
  return InRegistryBatch([] {
    UpdateBrowserMarks(true);
    HRESULT hr = g_module.RegisterServer();
    if (FAILED(hr)) return hr;
    hr = g_module.RegisterTypeLib();
    return FAILED(hr) ? hr : S_OK;
  });
}

DM_EXPORT HRESULT DllUnregisterServer() {
  return InRegistryBatch([] {
    UpdateBrowserMarks(false);
    HRESULT hr = g_module.UnregisterServer();
    if (FAILED(hr)) return hr;
    hr = g_module.UnRegisterTypeLib();
    return FAILED(hr) ? hr : S_OK;
  });
}
