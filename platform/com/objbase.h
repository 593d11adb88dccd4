// The COM runtime: apartments, activation, GUID texts, task memory, the registry, modules,
// system messages and interlocked operations.
#pragma once

#include <stdarg.h>

#include "com/types.h"

// ---------------------------------------------------------------------------------------------
// Interlocked operations on 32-bit values
#ifdef __cplusplus
inline LONG InterlockedIncrement(volatile LONG* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(volatile LONG* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(volatile LONG* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(volatile LONG* p, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
#endif

// ---------------------------------------------------------------------------------------------
// Task memory
WINOLEAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb);
WINOLEAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
WINOLEAPI_(void) CoTaskMemFree(LPVOID pv);
// Frees buffers that FormatMessageW allocated.
WINBASEAPI void* LocalFree(void* hMem);

// ---------------------------------------------------------------------------------------------
// Apartments
QX_CONSTANT(DWORD, COINIT_MULTITHREADED, 0x0);
QX_CONSTANT(DWORD, COINIT_APARTMENTTHREADED, 0x2);
QX_CONSTANT(DWORD, COINIT_DISABLE_OLE1DDE, 0x4);
QX_CONSTANT(DWORD, COINIT_SPEED_OVER_MEMORY, 0x8);
WINOLEAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
WINOLEAPI CoInitialize(LPVOID pvReserved);
WINOLEAPI_(void) CoUninitialize(void);

// The apartment of the calling thread. A thread without COM initialisation answers
// CO_E_NOTINITIALIZED, or APTTYPE_MTA with APTTYPEQUALIFIER_IMPLICIT_MTA while another thread
// of the process is in the multithreaded apartment.
enum APTTYPE QX_ENUM_TYPE(int) { APTTYPE_CURRENT = -1, APTTYPE_STA = 0, APTTYPE_MTA = 1, APTTYPE_NA = 2, APTTYPE_MAINSTA = 3 };
enum APTTYPEQUALIFIER QX_ENUM_TYPE(int) { APTTYPEQUALIFIER_NONE = 0, APTTYPEQUALIFIER_IMPLICIT_MTA = 1 };
#ifndef __cplusplus
typedef enum APTTYPE APTTYPE;
typedef enum APTTYPEQUALIFIER APTTYPEQUALIFIER;
#endif
WINOLEAPI CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier);

// ---------------------------------------------------------------------------------------------
// Activation
QX_CONSTANT(DWORD, CLSCTX_INPROC_SERVER, 0x1);
QX_CONSTANT(DWORD, CLSCTX_INPROC_HANDLER, 0x2);
QX_CONSTANT(DWORD, CLSCTX_LOCAL_SERVER, 0x4);
QX_CONSTANT(DWORD, CLSCTX_REMOTE_SERVER, 0x10);
QX_CONSTANT(DWORD, CLSCTX_INPROC, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER);
QX_CONSTANT(DWORD, CLSCTX_SERVER, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER);
QX_CONSTANT(DWORD, CLSCTX_ALL, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER);
QX_CONSTANT(DWORD, REGCLS_SINGLEUSE, 0);
QX_CONSTANT(DWORD, REGCLS_MULTIPLEUSE, 1);
QX_CONSTANT(DWORD, REGCLS_MULTI_SEPARATE, 2);

typedef DWORD* LPDWORD;

// The process-wide class table: consulted before the registry by CoGetClassObject.
WINOLEAPI CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                                              LPDWORD lpdwRegister);
WINOLEAPI CoRevokeClassObject(DWORD dwRegister);
WINOLEAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                                         LPVOID* ppv);
WINOLEAPI CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                                         LPVOID* ppv);
WINOLEAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
WINOLEAPI ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);
// Unloads every server whose DllCanUnloadNow answers S_OK.
WINOLEAPI_(void) CoFreeUnusedLibraries(void);
// An aggregatable object that answers IMarshal for its outer object.
WINOLEAPI CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal);

// The entry points an in-process server exports.
typedef HRESULT (*PFN_DllGetClassObject)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT (*PFN_DllCanUnloadNow)(void);
typedef HRESULT (*PFN_DllRegisterServer)(void);

// ---------------------------------------------------------------------------------------------
// GUID texts: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
WINOLEAPI_(int) StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
WINOLEAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);  // CoTaskMemFree the text
WINOLEAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
WINOLEAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
WINOLEAPI IIDFromString(LPCOLESTR lpsz, IID* lpiid);

// ---------------------------------------------------------------------------------------------
// The registry: a tree of keys and values kept in one file. The environment variable
// QUODEX_REGISTRY names the file; without it a per-user default is used.
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002)

QX_CONSTANT(REGSAM, KEY_QUERY_VALUE, 0x0001);
QX_CONSTANT(REGSAM, KEY_SET_VALUE, 0x0002);
QX_CONSTANT(REGSAM, KEY_CREATE_SUB_KEY, 0x0004);
QX_CONSTANT(REGSAM, KEY_ENUMERATE_SUB_KEYS, 0x0008);
QX_CONSTANT(REGSAM, KEY_READ, 0x20019);
QX_CONSTANT(REGSAM, KEY_WRITE, 0x20006);
QX_CONSTANT(REGSAM, KEY_ALL_ACCESS, 0xF003F);
QX_CONSTANT(DWORD, REG_OPTION_NON_VOLATILE, 0);
QX_CONSTANT(DWORD, REG_CREATED_NEW_KEY, 1);
QX_CONSTANT(DWORD, REG_OPENED_EXISTING_KEY, 2);
QX_CONSTANT(DWORD, REG_NONE, 0);
QX_CONSTANT(DWORD, REG_SZ, 1);
QX_CONSTANT(DWORD, REG_EXPAND_SZ, 2);
QX_CONSTANT(DWORD, REG_BINARY, 3);
QX_CONSTANT(DWORD, REG_DWORD, 4);

WINADVAPI LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                                        REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult,
                                        LPDWORD lpdwDisposition);
WINADVAPI LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
WINADVAPI LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                                       DWORD cbData);
WINADVAPI LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                         BYTE* lpData, LPDWORD lpcbData);
WINADVAPI LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                      LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
WINADVAPI LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                      LPDWORD lpReserved, LPDWORD lpType, BYTE* lpData, LPDWORD lpcbData);
WINADVAPI LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
WINADVAPI LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
WINADVAPI LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
WINADVAPI LSTATUS RegCloseKey(HKEY hKey);

// Extensions of this platform. The registry file is read on first use and read again whenever
// it changed on disk (another process wrote it) or QUODEX_REGISTRY names another file; each
// change takes the file lock, re-reads the file, applies the change and replaces the file
// atomically. A damaged file makes every call fail with ERROR_REGISTRY_CORRUPT (an unreadable
// one with ERROR_REGISTRY_IO_FAILED) and is never overwritten.
// QxRegistryResetCache drops the tree held in memory, so that the next call reads the file
// named by QUODEX_REGISTRY afresh (tests use it when they point the registry elsewhere).
WINADVAPI void QxRegistryResetCache(void);
// The path of the registry file now in use (UTF-8), as QUODEX_REGISTRY or the default names it;
// the length copied, or the size needed (NUL included) when the buffer is too small.
WINADVAPI DWORD QxRegistryFilePath(char* buffer, DWORD size);
// Groups many changes into one write of the file (registration of a server): from
// QxRegistryBeginBatch to the matching QxRegistryEndBatch the calling thread holds the file lock
// and the registry; changes are kept in memory and written once by the outermost
// QxRegistryEndBatch, which returns the result of that write. Other threads and processes that
// use the registry wait meanwhile. Pairs nest; ERROR_SUCCESS or the registry's error.
WINADVAPI LSTATUS QxRegistryBeginBatch(void);
WINADVAPI LSTATUS QxRegistryEndBatch(void);

// ---------------------------------------------------------------------------------------------
// Modules. A module handle is the base address of a loaded object.
QX_CONSTANT(DWORD, GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, 0x2);
QX_CONSTANT(DWORD, GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, 0x4);
WINBASEAPI BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
// The full path of a loaded module (NULL: the program); the length copied, 0 on failure.
WINBASEAPI DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// Resources a module carries (registry scripts, string tables, type libraries): a module
// hands its table to the platform when it loads and takes it back when it unloads.
typedef struct ModuleResource {
  const char16_t* type;  // for example u"REGISTRY", u"STRINGTABLE", u"TYPELIB"
  int id;
  const void* data;
  SIZE_T size;
} ModuleResource;
WINBASEAPI HRESULT RegisterModuleResources(HMODULE hModule, const ModuleResource* resources, SIZE_T count);
WINBASEAPI void UnregisterModuleResources(HMODULE hModule);
// S_OK with the data; otherwise HRESULT_FROM_WIN32 of ERROR_RESOURCE_DATA_NOT_FOUND (the
// module registered no resources), ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NOT_FOUND.
// Types compare without case; a NULL module is the program.
WINBASEAPI HRESULT FindModuleResource(HMODULE hModule, const char16_t* type, int id, const void** data,
                                           SIZE_T* size);
QX_CONSTANT(LONG, ERROR_RESOURCE_DATA_NOT_FOUND, 1812);
QX_CONSTANT(LONG, ERROR_RESOURCE_TYPE_NOT_FOUND, 1813);
QX_CONSTANT(LONG, ERROR_RESOURCE_NOT_FOUND, 1814);

// ---------------------------------------------------------------------------------------------
// System messages
QX_CONSTANT(DWORD, FORMAT_MESSAGE_ALLOCATE_BUFFER, 0x00000100);
QX_CONSTANT(DWORD, FORMAT_MESSAGE_IGNORE_INSERTS, 0x00000200);
QX_CONSTANT(DWORD, FORMAT_MESSAGE_FROM_STRING, 0x00000400);
QX_CONSTANT(DWORD, FORMAT_MESSAGE_FROM_HMODULE, 0x00000800);
QX_CONSTANT(DWORD, FORMAT_MESSAGE_FROM_SYSTEM, 0x00001000);
QX_CONSTANT(DWORD, FORMAT_MESSAGE_ARGUMENT_ARRAY, 0x00002000);
QX_CONSTANT(DWORD, FORMAT_MESSAGE_MAX_WIDTH_MASK, 0x000000FF);
// The text of a system message ends with a carriage return and a line feed.
WINBASEAPI DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                     LPWSTR lpBuffer, DWORD nSize, va_list* Arguments);

// ---------------------------------------------------------------------------------------------
// Streams over memory and files
QX_CONSTANT(DWORD, STGM_READ, 0x00000000);
QX_CONSTANT(DWORD, STGM_WRITE, 0x00000001);
QX_CONSTANT(DWORD, STGM_READWRITE, 0x00000002);
QX_CONSTANT(DWORD, STGM_SHARE_DENY_NONE, 0x00000040);
QX_CONSTANT(DWORD, STGM_SHARE_DENY_READ, 0x00000030);
QX_CONSTANT(DWORD, STGM_SHARE_DENY_WRITE, 0x00000020);
QX_CONSTANT(DWORD, STGM_SHARE_EXCLUSIVE, 0x00000010);
QX_CONSTANT(DWORD, STGM_FAILIFTHERE, 0x00000000);
QX_CONSTANT(DWORD, STGM_CREATE, 0x00001000);
QX_CONSTANT(DWORD, STGC_DEFAULT, 0);
QX_CONSTANT(DWORD, FILE_ATTRIBUTE_NORMAL, 0x00000080);

// A growable read/write stream over a copy of the given bytes (none when pInit is NULL); NULL
// when memory runs out.
LWSTDAPI_(IStream*) SHCreateMemStream(const BYTE* pInit, UINT cbInit);
// A stream over a file. With STGM_CREATE the file is created or truncated; otherwise fCreate
// TRUE creates a new file and fails if one exists, and fCreate FALSE opens an existing file.
LWSTDAPI SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD dwAttributes, BOOL fCreate,
                                               IStream* pstmTemplate, IStream** ppstm);
