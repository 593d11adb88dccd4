// Basic types, result codes, GUIDs, VARIANT and the core interfaces of the COM runtime.
// The types, constants and flat functions compile as C too (C11): there the interfaces are
// incomplete struct types, except IUnknown, which C reaches through its table of functions.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <cstring>
#include <type_traits>
#else
#include <uchar.h>
#endif

// Constants are constexpr in C++ and static const objects in C.
#ifdef __cplusplus
#define QX_CONSTANT(type, name, value) constexpr type name = value
// The macro ends at the name and the initializer follows at the use. A braced value such as {0xC0,
// 0, 0} holds commas that the preprocessor would split into separate macro arguments. In C++
// "inline" gives the program one object per identifier, while in C each source file has its own.
#define QX_GUID_CONSTANT(type, name) inline constexpr type name
// C11 has no enumerations with a fixed underlying type, so there the width is left out and the
// enum is not 16 bits wide. Structures therefore store a VARTYPE, not the enum itself.
#define QX_ENUM_TYPE(type) : type
#define EXTERN_C extern "C"
#else
// A static const object is not an integer constant expression in C, so these names cannot serve
// there as case labels or as the size of a file-scope array, though they can in C++.
#define QX_CONSTANT(type, name, value) static const type name = value
#define QX_GUID_CONSTANT(type, name) static const type name
#define QX_ENUM_TYPE(type)
#define EXTERN_C extern
#endif

// The structures of this header by their plain names in C.
#ifndef __cplusplus
typedef union LARGE_INTEGER LARGE_INTEGER;
typedef union ULARGE_INTEGER ULARGE_INTEGER;
typedef struct FILETIME FILETIME;
typedef struct SYSTEMTIME SYSTEMTIME;
typedef struct GUID GUID;
typedef struct DECIMAL DECIMAL;
typedef union CY CY;
typedef struct VARIANT VARIANT;
typedef struct SAFEARRAYBOUND SAFEARRAYBOUND;
typedef struct SAFEARRAY SAFEARRAY;
typedef struct DISPPARAMS DISPPARAMS;
typedef struct EXCEPINFO EXCEPINFO;
typedef struct IUnknown IUnknown;
typedef struct IClassFactory IClassFactory;
typedef struct IDispatch IDispatch;
typedef struct IEnumVARIANT IEnumVARIANT;
typedef struct IErrorInfo IErrorInfo;
typedef struct ICreateErrorInfo ICreateErrorInfo;
typedef struct ISupportErrorInfo ISupportErrorInfo;
typedef struct ISequentialStream ISequentialStream;
typedef struct IStream IStream;
typedef struct IMarshal IMarshal;
typedef struct IRecordInfo IRecordInfo;
typedef struct ITypeInfo ITypeInfo;
typedef struct ITypeLib ITypeLib;
#endif

// ---------------------------------------------------------------------------------------------
// Scalar types
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int INT;
typedef unsigned int UINT;
// Fixed at 32 bits on purpose: plain long has 64 bits on 64-bit Linux, which would change the size
// of the structures and the signatures of the interfaces below.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef float FLOAT;
typedef double DOUBLE;
typedef int BOOL;
typedef BYTE BOOLEAN;
// Signed, because bit 31 marks a failure and SUCCEEDED and FAILED simply test the sign.
typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef DWORD LCID;
typedef WORD LANGID;
typedef uint16_t VARTYPE;
// A 16-bit type with its own true value, not interchangeable with the int-sized BOOL. Storing TRUE
// (1) in one gives a value that does not compare equal to VARIANT_TRUE.
typedef int16_t VARIANT_BOOL;
typedef double DATE;
typedef LONG DISPID;
typedef DISPID MEMBERID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;

// Wide characters are UTF-16.
typedef char16_t OLECHAR;
// A separate type from wchar_t, which has 32 bits on Linux, so L"..." literals do not fit; use
// u"..." or OLESTR. A character outside the basic plane takes two units, so a length in units can
// exceed the number of characters.
typedef char16_t WCHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
// To the compiler this is the same type as LPOLESTR, so it accepts an ordinary string where a BSTR
// is needed. A real BSTR comes from the SysAllocString family, which keeps the length in front of
// the text, and goes back through SysFreeString.
typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;

// The ## operator pastes before macros are expanded, so the argument has to be a literal:
// OLESTR("abc") gives u"abc", but OLESTR(NAME) gives the identifier uNAME.
#define OLESTR(s) u##s
#define L_(s) u##s

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Every bit is set, so ~VARIANT_TRUE is VARIANT_FALSE. Compare with VARIANT_FALSE when testing a
// flag from elsewhere, since other non-zero values may turn up.
QX_CONSTANT(VARIANT_BOOL, VARIANT_TRUE, -1);
QX_CONSTANT(VARIANT_BOOL, VARIANT_FALSE, 0);

// Modules are identified by the base address of the loaded object.
typedef void* HMODULE;
typedef void* HINSTANCE;

// The low half comes first, which matches little-endian memory, so the two halves and QuadPart are
// views of the same number. The sign lives in HighPart: a QuadPart of -1 reads as LowPart
// 0xFFFFFFFF and HighPart -1.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  };
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  ULONGLONG QuadPart;
};
// Two 32-bit halves make this 4-byte aligned, while a ULONGLONG needs 8. Copy the halves through a
// ULARGE_INTEGER to calculate with the value instead of casting the pointer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  // The weekday sits between month and day, so a positional initializer {2000, 5, 17} puts 17 here
  // and leaves wDay at 0.
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

// ---------------------------------------------------------------------------------------------
// Result codes
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
// The cast matters: 0x80004005 as an unsigned number is positive and would not count as a failure.
// S_FALSE (1) is not a failure either, so code that must tell it from S_OK has to compare
// explicitly.
#define FAILED(hr) ((HRESULT)(hr) < 0)

#ifdef __cplusplus
// Severity goes to bit 31, facility to bit 16 and up, the code to the low 16 bits: MAKE_HRESULT(1,
// 7, 5) gives 0x80070005, which is E_ACCESSDENIED. The parts are not masked, so a code above
// 0xFFFF would run into the facility. Shifting as ULONG keeps bit 31 out of signed arithmetic.
constexpr HRESULT MAKE_HRESULT(unsigned sev, unsigned fac, unsigned code) {
  return static_cast<HRESULT>((static_cast<ULONG>(sev) << 31) | (static_cast<ULONG>(fac) << 16) |
                              static_cast<ULONG>(code));
}
// For E_INVALIDARG, 0x80070057, this gives 0x57 = 87, the number of ERROR_INVALID_PARAMETER.
constexpr ULONG HRESULT_CODE(HRESULT hr) { return static_cast<ULONG>(hr) & 0xFFFF; }
// The 13-bit mask drops the severity bit that the shift brings down: 0x80070057 becomes 0x8007,
// then 7.
constexpr ULONG HRESULT_FACILITY(HRESULT hr) { return (static_cast<ULONG>(hr) >> 16) & 0x1FFF; }

// The facility numbers stand in the C++ branch, as HRESULT_FROM_WIN32 does, so C sources cannot
// use them.
QX_CONSTANT(unsigned, FACILITY_NULL, 0);
QX_CONSTANT(unsigned, FACILITY_RPC, 1);
QX_CONSTANT(unsigned, FACILITY_DISPATCH, 2);
QX_CONSTANT(unsigned, FACILITY_STORAGE, 3);
QX_CONSTANT(unsigned, FACILITY_ITF, 4);
QX_CONSTANT(unsigned, FACILITY_WIN32, 7);
QX_CONSTANT(unsigned, FACILITY_WINDOWS, 8);
QX_CONSTANT(unsigned, FACILITY_CONTROL, 10);
QX_CONSTANT(unsigned, FACILITY_INTERNET, 12);

// Zero stays S_OK, and a value with bit 31 set is taken for an HRESULT already and passes
// unchanged, so converting twice does no harm. A positive error gets facility 7 and the failure
// bit: 5 becomes 0x80070005. Only its low 16 bits survive.
constexpr HRESULT HRESULT_FROM_WIN32(ULONG x) {
  return static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x)
                                       : static_cast<HRESULT>((x & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000);
}
#else
#define HRESULT_CODE(hr) ((ULONG)(hr) & 0xFFFF)
#define HRESULT_FACILITY(hr) (((ULONG)(hr) >> 16) & 0x1FFF)
#endif

// Pastes UL onto the number and narrows it to 32 bits with an explicit cast, which makes
// 0x80004001 a negative HRESULT; a constexpr of that type needs the cast for clean narrowing. The
// macro is undefined after the list, so new codes belong above that point.
#define QX_HR(x) ((HRESULT)(x##UL))
QX_CONSTANT(HRESULT, S_OK, 0);
QX_CONSTANT(HRESULT, S_FALSE, 1);
QX_CONSTANT(HRESULT, NOERROR, 0);
QX_CONSTANT(HRESULT, E_NOTIMPL, QX_HR(0x80004001));
QX_CONSTANT(HRESULT, E_NOINTERFACE, QX_HR(0x80004002));
QX_CONSTANT(HRESULT, E_POINTER, QX_HR(0x80004003));
QX_CONSTANT(HRESULT, E_ABORT, QX_HR(0x80004004));
QX_CONSTANT(HRESULT, E_FAIL, QX_HR(0x80004005));
QX_CONSTANT(HRESULT, E_BOUNDS, QX_HR(0x8000000B));
QX_CONSTANT(HRESULT, E_UNEXPECTED, QX_HR(0x8000FFFF));
// The 0x8007xxxx codes carry Win32 errors, so HRESULT_FROM_WIN32 yields the same values: 14 gives
// E_OUTOFMEMORY and 87 gives E_INVALIDARG. ERROR_NOT_ENOUGH_MEMORY is 8, however, and becomes
// 0x80070008, which does not equal E_OUTOFMEMORY.
QX_CONSTANT(HRESULT, E_ACCESSDENIED, QX_HR(0x80070005));
QX_CONSTANT(HRESULT, E_HANDLE, QX_HR(0x80070006));
QX_CONSTANT(HRESULT, E_OUTOFMEMORY, QX_HR(0x8007000E));
QX_CONSTANT(HRESULT, E_INVALIDARG, QX_HR(0x80070057));
QX_CONSTANT(HRESULT, RPC_E_CHANGED_MODE, QX_HR(0x80010106));
QX_CONSTANT(HRESULT, RPC_E_WRONG_THREAD, QX_HR(0x8001010E));
QX_CONSTANT(HRESULT, CLASS_E_NOAGGREGATION, QX_HR(0x80040110));
QX_CONSTANT(HRESULT, CLASS_E_CLASSNOTAVAILABLE, QX_HR(0x80040111));
QX_CONSTANT(HRESULT, REGDB_E_READREGDB, QX_HR(0x80040150));
QX_CONSTANT(HRESULT, REGDB_E_WRITEREGDB, QX_HR(0x80040151));
QX_CONSTANT(HRESULT, REGDB_E_KEYMISSING, QX_HR(0x80040152));
QX_CONSTANT(HRESULT, REGDB_E_INVALIDVALUE, QX_HR(0x80040153));
QX_CONSTANT(HRESULT, REGDB_E_CLASSNOTREG, QX_HR(0x80040154));
QX_CONSTANT(HRESULT, REGDB_E_IIDNOTREG, QX_HR(0x80040155));
QX_CONSTANT(HRESULT, CO_E_NOTINITIALIZED, QX_HR(0x800401F0));
QX_CONSTANT(HRESULT, CO_E_CLASSSTRING, QX_HR(0x800401F3));
QX_CONSTANT(HRESULT, CO_E_IIDSTRING, QX_HR(0x800401F4));
QX_CONSTANT(HRESULT, CO_E_APPNOTFOUND, QX_HR(0x800401F5));
QX_CONSTANT(HRESULT, CO_E_DLLNOTFOUND, QX_HR(0x800401F8));
QX_CONSTANT(HRESULT, CO_E_ERRORINDLL, QX_HR(0x800401F9));
QX_CONSTANT(HRESULT, CO_E_OBJNOTREG, QX_HR(0x800401FB));
// The DISP_E and TYPE_E codes share facility 2. Code that sorts errors by facility cannot tell the
// two groups apart and has to look at the low 16 bits.
QX_CONSTANT(HRESULT, DISP_E_UNKNOWNINTERFACE, QX_HR(0x80020001));
QX_CONSTANT(HRESULT, DISP_E_MEMBERNOTFOUND, QX_HR(0x80020003));
QX_CONSTANT(HRESULT, DISP_E_PARAMNOTFOUND, QX_HR(0x80020004));
QX_CONSTANT(HRESULT, DISP_E_TYPEMISMATCH, QX_HR(0x80020005));
QX_CONSTANT(HRESULT, DISP_E_UNKNOWNNAME, QX_HR(0x80020006));
QX_CONSTANT(HRESULT, DISP_E_NONAMEDARGS, QX_HR(0x80020007));
QX_CONSTANT(HRESULT, DISP_E_BADVARTYPE, QX_HR(0x80020008));
QX_CONSTANT(HRESULT, DISP_E_EXCEPTION, QX_HR(0x80020009));
QX_CONSTANT(HRESULT, DISP_E_OVERFLOW, QX_HR(0x8002000A));
QX_CONSTANT(HRESULT, DISP_E_BADINDEX, QX_HR(0x8002000B));
QX_CONSTANT(HRESULT, DISP_E_UNKNOWNLCID, QX_HR(0x8002000C));
QX_CONSTANT(HRESULT, DISP_E_ARRAYISLOCKED, QX_HR(0x8002000D));
QX_CONSTANT(HRESULT, DISP_E_BADPARAMCOUNT, QX_HR(0x8002000E));
QX_CONSTANT(HRESULT, DISP_E_PARAMNOTOPTIONAL, QX_HR(0x8002000F));
QX_CONSTANT(HRESULT, DISP_E_BADCALLEE, QX_HR(0x80020010));
QX_CONSTANT(HRESULT, DISP_E_NOTACOLLECTION, QX_HR(0x80020011));
QX_CONSTANT(HRESULT, DISP_E_DIVBYZERO, QX_HR(0x80020012));
QX_CONSTANT(HRESULT, TYPE_E_BUFFERTOOSMALL, QX_HR(0x80028016));
QX_CONSTANT(HRESULT, TYPE_E_INVDATAREAD, QX_HR(0x80028018));
QX_CONSTANT(HRESULT, TYPE_E_UNSUPFORMAT, QX_HR(0x80028019));
QX_CONSTANT(HRESULT, TYPE_E_LIBNOTREGISTERED, QX_HR(0x8002801D));
QX_CONSTANT(HRESULT, TYPE_E_ELEMENTNOTFOUND, QX_HR(0x8002802B));
QX_CONSTANT(HRESULT, TYPE_E_TYPEMISMATCH, QX_HR(0x80028CA0));
QX_CONSTANT(HRESULT, TYPE_E_CANTLOADLIBRARY, QX_HR(0x80029C4A));
// Facility 3 holds the storage errors, some with the same low number as a Win32 error.
// STG_E_FILENOTFOUND is 0x80030002, while HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) is 0x80070002,
// so a caller checking for a missing file may have to accept both.
QX_CONSTANT(HRESULT, STG_E_INVALIDFUNCTION, QX_HR(0x80030001));
QX_CONSTANT(HRESULT, STG_E_FILENOTFOUND, QX_HR(0x80030002));
QX_CONSTANT(HRESULT, STG_E_ACCESSDENIED, QX_HR(0x80030005));
QX_CONSTANT(HRESULT, STG_E_INVALIDPOINTER, QX_HR(0x80030009));
QX_CONSTANT(HRESULT, STG_E_WRITEFAULT, QX_HR(0x8003001D));
QX_CONSTANT(HRESULT, STG_E_READFAULT, QX_HR(0x8003001E));
QX_CONSTANT(HRESULT, STG_E_MEDIUMFULL, QX_HR(0x80030070));
QX_CONSTANT(HRESULT, STG_E_INVALIDPARAMETER, QX_HR(0x80030057));
QX_CONSTANT(HRESULT, INET_E_UNKNOWN_PROTOCOL, QX_HR(0x800C000D));
#undef QX_HR

// Win32 error codes (as returned by the registry functions).
QX_CONSTANT(LONG, ERROR_SUCCESS, 0);
// Win32 errors are positive numbers, so FAILED() is false for them. Compare with ERROR_SUCCESS, or
// convert with HRESULT_FROM_WIN32 before returning one as an HRESULT.
QX_CONSTANT(LONG, ERROR_FILE_NOT_FOUND, 2);
QX_CONSTANT(LONG, ERROR_PATH_NOT_FOUND, 3);
QX_CONSTANT(LONG, ERROR_ACCESS_DENIED, 5);
QX_CONSTANT(LONG, ERROR_INVALID_HANDLE, 6);
QX_CONSTANT(LONG, ERROR_NOT_ENOUGH_MEMORY, 8);
QX_CONSTANT(LONG, ERROR_OUTOFMEMORY, 14);
QX_CONSTANT(LONG, ERROR_INVALID_PARAMETER, 87);
QX_CONSTANT(LONG, ERROR_INSUFFICIENT_BUFFER, 122);
QX_CONSTANT(LONG, ERROR_MOD_NOT_FOUND, 126);
QX_CONSTANT(LONG, ERROR_PROC_NOT_FOUND, 127);
QX_CONSTANT(LONG, ERROR_MORE_DATA, 234);
QX_CONSTANT(LONG, ERROR_NO_MORE_ITEMS, 259);
QX_CONSTANT(LONG, ERROR_BADDB, 1009);
QX_CONSTANT(LONG, ERROR_BADKEY, 1010);
QX_CONSTANT(LONG, ERROR_CANTOPEN, 1011);
QX_CONSTANT(LONG, ERROR_CANTREAD, 1012);
QX_CONSTANT(LONG, ERROR_CANTWRITE, 1013);
QX_CONSTANT(LONG, ERROR_REGISTRY_CORRUPT, 1015);
QX_CONSTANT(LONG, ERROR_REGISTRY_IO_FAILED, 1016);
QX_CONSTANT(LONG, ERROR_KEY_DELETED, 1018);
QX_CONSTANT(LONG, ERROR_INVALID_FUNCTION, 1);
QX_CONSTANT(LONG, ERROR_FILE_EXISTS, 80);
QX_CONSTANT(LONG, ERROR_BAD_PATHNAME, 161);
QX_CONSTANT(LONG, ERROR_ALREADY_EXISTS, 183);
QX_CONSTANT(LONG, ERROR_INVALID_INDEX, 1413);  // as HRESULT: 0x80070585
QX_CONSTANT(LONG, ERROR_RESOURCE_LANG_NOT_FOUND, 15100);

// ---------------------------------------------------------------------------------------------
// GUIDs
struct GUID {
  // The fields take 4 + 2 + 2 + 8 = 16 bytes without padding, which a bytewise comparison relies
  // on. The first three are integers in machine byte order, so on a little-endian machine their
  // bytes do not follow the order of the printed form.
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID IID;
// An alias, not a type of its own: the compiler does not notice a class identifier passed where an
// interface identifier is expected.
typedef GUID CLSID;
// References in C++, pointers in C (the same in the calling convention).
#ifdef __cplusplus
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
#else
// C callers pass the address, as in &IID_IUnknown, where C++ callers name the constant itself.
typedef const GUID* REFGUID;
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;
#endif
typedef GUID* LPGUID;
typedef CLSID* LPCLSID;

QX_GUID_CONSTANT(GUID, GUID_NULL) = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
QX_GUID_CONSTANT(IID, IID_NULL) = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
QX_GUID_CONSTANT(CLSID, CLSID_NULL) = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

#ifdef __cplusplus
// Comparing raw memory is enough because GUID has no padding bytes. Being built on memcmp, it is
// for run-time use, not for constant expressions.
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
// Covers IID and CLSID too, as they are the same type. Without it, == on two GUIDs would not
// compile, since a plain struct has no built-in comparison.
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

// The interface identifier of an interface type: __uuidof(IFoo). Each interface declares its
// identifier with QX_DECLARE_IID(IFoo, IID_IFoo) right after its definition.
template <class T>
struct InterfaceIdOf;
// Adds a specialization of a template whose general form has no definition, so __uuidof on an
// interface without this declaration fails to compile instead of giving a wrong identifier. Use it
// in the global namespace and before the first __uuidof of that interface. The macro brings its
// own closing semicolon.
#define QX_DECLARE_IID(Itf, iidvalue)                        \
  template <>                                                \
  struct InterfaceIdOf<Itf> {                                \
    static constexpr const IID& value() { return iidvalue; } \
  };
// Takes a type, not an expression, and ignores const and volatile on it. Specializations are not
// inherited: a class that implements IFoo has no identifier here unless it gets one of its own.
#define __uuidof(T) (::InterfaceIdOf<std::remove_cv_t<T>>::value())
#endif

// ---------------------------------------------------------------------------------------------
// Interface declaration helpers
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
// The name goes in the first parentheses and the parameter list follows. The order of these
// declarations fixes the slots of the vtable, so inserting, removing or reordering members of a
// published interface breaks callers that were built before.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define PURE = 0
// For definitions outside the class, where "virtual" may not be repeated.
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
// Gives C linkage but no visibility attribute, unlike the WINOLEAPI family below. In a module
// built with hidden visibility, a function declared this way needs to be exported by other means.
#define STDAPI EXTERN_C HRESULT STDAPICALLTYPE
#define STDAPI_(type) EXTERN_C type STDAPICALLTYPE
// Interfaces have no virtual destructor (the object releases itself); silence the warning.
#define QX_INTERFACE struct

// Symbols of the platform library itself are exported; everything else may be hidden.
#define QX_PLATFORM_API __attribute__((visibility("default")))
// The flat functions of the platform's API: C linkage, exported from the platform library.
// The COM runtime, OLE Automation, the registry, the system's base functions and the shell's
// streams each have their declaration form, as the platform declares them.
#define WINOLEAPI EXTERN_C QX_PLATFORM_API HRESULT STDAPICALLTYPE
// The forms with an underscore take the return type, for functions that do not return an HRESULT.
#define WINOLEAPI_(type) EXTERN_C QX_PLATFORM_API type STDAPICALLTYPE
#define WINOLEAUTAPI EXTERN_C QX_PLATFORM_API HRESULT STDAPICALLTYPE
#define WINOLEAUTAPI_(type) EXTERN_C QX_PLATFORM_API type STDAPICALLTYPE
// This form and WINBASEAPI contain no return type, so the declaration that uses them has to write
// it.
#define WINADVAPI EXTERN_C QX_PLATFORM_API
#define WINBASEAPI EXTERN_C QX_PLATFORM_API
#define LWSTDAPI EXTERN_C QX_PLATFORM_API HRESULT STDAPICALLTYPE
#define LWSTDAPI_(type) EXTERN_C QX_PLATFORM_API type STDAPICALLTYPE

// ---------------------------------------------------------------------------------------------
// Decimal, currency
QX_CONSTANT(BYTE, DECIMAL_NEG, 0x80);
// The value is the 96-bit integer Hi32:Mid32:Lo32 divided by 10 to the power of scale, negative
// when sign is DECIMAL_NEG. For 12.34, Lo64 is 1234, Hi32 is 0 and scale is 2. Equal numbers can
// have different fields, 1.0 and 1.00 for instance, so do not compare them bytewise.
struct DECIMAL {
  // Overlaps the vt field when the DECIMAL lies inside a VARIANT, so its content is not part of
  // the number.
  USHORT wReserved;
  union {
    struct {
      BYTE scale;
      BYTE sign;
    };
    // Sets both bytes at once. On a little-endian machine scale is the low byte: 0x8002 means
    // negative with two decimals.
    USHORT signscale;
  };
  ULONG Hi32;
  union {
    struct {
      ULONG Lo32;
      ULONG Mid32;
    };
    ULONGLONG Lo64;
  };
};
// A fixed-point amount scaled by 10,000: 12.5 is stored as 125000 in int64. Multiplying two raw
// values scales twice, so the product has to be divided by 10,000 again.
union CY {
  struct {
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
};

// ---------------------------------------------------------------------------------------------
// VARIANT
enum VARENUM QX_ENUM_TYPE(VARTYPE) {
  // The low 12 bits name the base type and the high bits modify it. A reference to a LONG is
  // VT_BYREF | VT_I4 = 0x4003, and masking with VT_TYPEMASK gives back 3. Comparing the whole vt
  // with VT_I4 therefore misses references and arrays.
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  VT_INT_PTR = 37,
  VT_UINT_PTR = 38,
  VT_BLOB = 65,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_ILLEGAL = 0xFFFF,
  VT_ILLEGALMASKED = 0x0FFF,
  VT_TYPEMASK = 0x0FFF,
};

// Declared ahead because VARIANT holds pointers to these interfaces, while their methods in turn
// take VARIANTs.
QX_INTERFACE IUnknown;
QX_INTERFACE IDispatch;
QX_INTERFACE IRecordInfo;
QX_INTERFACE ITypeInfo;
QX_INTERFACE ITypeLib;
struct SAFEARRAY;
struct VARIANT;

// With 64-bit pointers this has 24 bytes: 8 of header and 16 of payload, the latter set by the
// pair of record pointers. Plain assignment copies the pointers without duplicating a string or
// adding a reference, so two copies must not both be cleared; VariantCopy makes an independent
// one.
struct VARIANT {
  union {
    struct {
      // The tag for the union below. Nothing checks it on access, so it must be valid before
      // VariantClear sees the variant: an uninitialized tag can make it free a stray pointer.
      VARTYPE vt;
      // The three reserved words fill bytes 2 to 7 and put the payload at offset 8. For a
      // VT_DECIMAL they hold part of the number, so code must not zero them or use them for its
      // own purposes.
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        // Owned by the variant when vt is plain VT_BSTR, and then freed by VariantClear. The
        // interface pointers and the array below follow the same rule with VT_DISPATCH, VT_UNKNOWN
        // and VT_ARRAY.
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        // The pointer members go with VT_BYREF: they refer to storage of the caller, which
        // VariantClear leaves alone and which has to outlive the variant.
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        // An untyped view of whichever reference is stored, for code that passes the address on
        // without looking at the type.
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        struct {
          PVOID pvRecord;
          IRecordInfo* pRecInfo;
        };
      };
    };
    // Lies over the whole variant from offset 0, so its wReserved shares the bytes of vt.
    // Assigning decVal overwrites the tag; set vt to VT_DECIMAL after the assignment, not before.
    DECIMAL decVal;
  };
};
typedef VARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;
typedef VARIANT* LPVARIANTARG;

#define V_VT(X) ((X)->vt)
// Yields the bit itself, 0x4000, not 1. Use it as a condition and do not compare it with TRUE;
// V_ISARRAY behaves likewise.
#define V_ISBYREF(X) (V_VT(X) & VT_BYREF)
#define V_ISARRAY(X) (V_VT(X) & VT_ARRAY)
// The accessors take a pointer to the variant and do not look at vt, so the caller has to check or
// set the type separately.
#define V_UI1(X) ((X)->bVal)
#define V_I2(X) ((X)->iVal)
#define V_I4(X) ((X)->lVal)
#define V_I8(X) ((X)->llVal)
#define V_R4(X) ((X)->fltVal)
#define V_R8(X) ((X)->dblVal)
#define V_I1(X) ((X)->cVal)
#define V_UI2(X) ((X)->uiVal)
#define V_UI4(X) ((X)->ulVal)
#define V_UI8(X) ((X)->ullVal)
#define V_INT(X) ((X)->intVal)
#define V_UINT(X) ((X)->uintVal)
#define V_CY(X) ((X)->cyVal)
#define V_DATE(X) ((X)->date)
#define V_BSTR(X) ((X)->bstrVal)
#define V_DISPATCH(X) ((X)->pdispVal)
#define V_ERROR(X) ((X)->scode)
#define V_BOOL(X) ((X)->boolVal)
#define V_UNKNOWN(X) ((X)->punkVal)
#define V_ARRAY(X) ((X)->parray)
#define V_BYREF(X) ((X)->byref)
#define V_VARIANTREF(X) ((X)->pvarVal)
#define V_DECIMAL(X) ((X)->decVal)

// ---------------------------------------------------------------------------------------------
// SAFEARRAY
struct SAFEARRAYBOUND {
  // The count comes before the lower bound, and the upper bound is lLbound + cElements - 1. An
  // array from 1 to 10 is {10, 1}, which gives 1 + 10 - 1 = 10.
  ULONG cElements;
  LONG lLbound;
};
typedef SAFEARRAYBOUND* LPSAFEARRAYBOUND;
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  // While this is above zero the data is in use through pvData, and destroying or resizing the
  // array is refused with DISP_E_ARRAYISLOCKED. Each lock needs a matching unlock.
  ULONG cLocks;
  PVOID pvData;
  // Declared with one element but followed by cDims of them, so sizeof(SAFEARRAY) fits one
  // dimension only. Two dimensions need 8 more bytes, and copying the struct by value loses the
  // further bounds.
  SAFEARRAYBOUND rgsabound[1];
};
typedef SAFEARRAY* LPSAFEARRAY;
// Bits that can be combined. The first few tell how the memory was obtained and whether it may be
// freed or resized; FADF_BSTR, FADF_UNKNOWN, FADF_DISPATCH and FADF_VARIANT tell how the elements
// are to be released.
QX_CONSTANT(USHORT, FADF_AUTO, 0x0001);
QX_CONSTANT(USHORT, FADF_STATIC, 0x0002);
QX_CONSTANT(USHORT, FADF_EMBEDDED, 0x0004);
QX_CONSTANT(USHORT, FADF_FIXEDSIZE, 0x0010);
QX_CONSTANT(USHORT, FADF_RECORD, 0x0020);
QX_CONSTANT(USHORT, FADF_HAVEIID, 0x0040);
QX_CONSTANT(USHORT, FADF_HAVEVARTYPE, 0x0080);
QX_CONSTANT(USHORT, FADF_BSTR, 0x0100);
QX_CONSTANT(USHORT, FADF_UNKNOWN, 0x0200);
QX_CONSTANT(USHORT, FADF_DISPATCH, 0x0400);
QX_CONSTANT(USHORT, FADF_VARIANT, 0x0800);

// ---------------------------------------------------------------------------------------------
// Dispatch
struct DISPPARAMS {
  // Arguments are stored last to first: for f(a, b, c), rgvarg[0] is c and rgvarg[2] is a. Without
  // named arguments, positional argument i is at cArgs - 1 - i.
  VARIANTARG* rgvarg;
  // Entry i names rgvarg[i], so the named arguments fill the front of rgvarg and the positional
  // ones follow.
  DISPID* rgdispidNamedArgs;
  // Counts named and positional arguments together; the positional ones number cArgs - cNamedArgs.
  UINT cArgs;
  UINT cNamedArgs;
};
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  // The three strings pass to the caller that receives the structure, which frees them with
  // SysFreeString.
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  // When set, the server has postponed filling in the details, and the caller has to call this
  // with the structure before reading the strings.
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};
// Bits with the same values as INVOKEKIND. A caller that cannot tell a method from a property read
// sends both, 0x1 | 0x2 = 3, so test the bits instead of comparing for equality.
QX_CONSTANT(WORD, DISPATCH_METHOD, 0x1);
QX_CONSTANT(WORD, DISPATCH_PROPERTYGET, 0x2);
QX_CONSTANT(WORD, DISPATCH_PROPERTYPUT, 0x4);
QX_CONSTANT(WORD, DISPATCH_PROPERTYPUTREF, 0x8);
QX_CONSTANT(DISPID, DISPID_UNKNOWN, -1);
QX_CONSTANT(DISPID, DISPID_VALUE, 0);
// Names the new value in a property assignment. It is passed as a named argument, so the value is
// in rgvarg[0] and the indexes of an indexed property come after it.
QX_CONSTANT(DISPID, DISPID_PROPERTYPUT, -3);
QX_CONSTANT(DISPID, DISPID_NEWENUM, -4);
QX_CONSTANT(DISPID, DISPID_EVALUATE, -5);

// ---------------------------------------------------------------------------------------------
// Core interfaces. Identifiers are the well-known values of the COM ABI.
QX_GUID_CONSTANT(IID, IID_IUnknown) = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
QX_GUID_CONSTANT(IID, IID_IClassFactory) = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
QX_GUID_CONSTANT(IID, IID_IMarshal) = {0x00000003, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
QX_GUID_CONSTANT(IID, IID_ISequentialStream) = {0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
QX_GUID_CONSTANT(IID, IID_IStream) = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
QX_GUID_CONSTANT(IID, IID_IDispatch) = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
QX_GUID_CONSTANT(IID, IID_IEnumVARIANT) = {0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
QX_GUID_CONSTANT(IID, IID_ITypeInfo) = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
QX_GUID_CONSTANT(IID, IID_ITypeLib) = {0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
QX_GUID_CONSTANT(IID, IID_IErrorInfo) = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
QX_GUID_CONSTANT(IID, IID_ICreateErrorInfo) = {0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
QX_GUID_CONSTANT(IID, IID_ISupportErrorInfo) = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

#ifndef __cplusplus
// C calls IUnknown through its table of functions: p->lpVtbl->Release(p).
typedef struct IUnknownVtbl {
  // The order has to match the virtual functions of the C++ IUnknown, because C code calls through
  // the vtable of an object written in C++.
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(IUnknown* This, REFIID riid, void** ppvObject);
  ULONG(STDMETHODCALLTYPE* AddRef)(IUnknown* This);
  ULONG(STDMETHODCALLTYPE* Release)(IUnknown* This);
} IUnknownVtbl;
struct IUnknown {
  // Must remain the first member: it stands for the vtable pointer at the start of the C++ object.
  const IUnknownVtbl* lpVtbl;
};
#else

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Its three methods take slots 0 to 2 of each interface derived from it. A successful
// QueryInterface hands over a reference that the caller has to Release.
QX_INTERFACE IUnknown {
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
  STDMETHOD_(ULONG, AddRef)() PURE;
  STDMETHOD_(ULONG, Release)() PURE;

  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    // The identifier comes from the pointer's type, so the two cannot disagree. A template cannot
    // be virtual and thus adds no slot to the vtable. A class that overrides the two-argument form
    // hides this one unless it has a using declaration.
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }
};
QX_DECLARE_IID(IUnknown, IID_IUnknown)
typedef IUnknown* LPUNKNOWN;

// A non-null pUnkOuter asks for aggregation, which a class without support for it refuses with
// CLASS_E_NOAGGREGATION. LockServer keeps the server loaded with no objects alive, and each TRUE
// has to be balanced by a FALSE.
QX_INTERFACE IClassFactory : IUnknown {
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) PURE;
  STDMETHOD(LockServer)(BOOL fLock) PURE;
};
QX_DECLARE_IID(IClassFactory, IID_IClassFactory)

QX_INTERFACE IDispatch : IUnknown {
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) PURE;
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) PURE;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) PURE;
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                    VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) PURE;
};
// IDispatch adds slots 3 to 6, so the first member of a dual interface derived directly from it
// has slot 7, which is how typelib::Func counts vtableIndex.
QX_DECLARE_IID(IDispatch, IID_IDispatch)
typedef IDispatch* LPDISPATCH;

// Next returns S_FALSE when it delivers fewer than celt items, which still passes SUCCEEDED, so
// loops have to compare with S_OK or use the fetched count. The caller clears each variant
// received.
QX_INTERFACE IEnumVARIANT : IUnknown {
  STDMETHOD(Next)(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumVARIANT** ppEnum) PURE;
};
QX_DECLARE_IID(IEnumVARIANT, IID_IEnumVARIANT)

QX_INTERFACE IErrorInfo : IUnknown {
  STDMETHOD(GetGUID)(GUID* pGUID) PURE;
  STDMETHOD(GetSource)(BSTR* pBstrSource) PURE;
  STDMETHOD(GetDescription)(BSTR* pBstrDescription) PURE;
  STDMETHOD(GetHelpFile)(BSTR* pBstrHelpFile) PURE;
  STDMETHOD(GetHelpContext)(DWORD* pdwHelpContext) PURE;
};
QX_DECLARE_IID(IErrorInfo, IID_IErrorInfo)

QX_INTERFACE ICreateErrorInfo : IUnknown {
  STDMETHOD(SetGUID)(REFGUID rguid) PURE;
  STDMETHOD(SetSource)(LPOLESTR szSource) PURE;
  STDMETHOD(SetDescription)(LPOLESTR szDescription) PURE;
  STDMETHOD(SetHelpFile)(LPOLESTR szHelpFile) PURE;
  STDMETHOD(SetHelpContext)(DWORD dwHelpContext) PURE;
};
// An error is filled in through this interface, then queried for IErrorInfo and handed to
// SetErrorInfo, where the client picks it up.
QX_DECLARE_IID(ICreateErrorInfo, IID_ICreateErrorInfo)

QX_INTERFACE ISupportErrorInfo : IUnknown {
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) PURE;
};
// The answer is S_OK or S_FALSE, and both pass SUCCEEDED, so compare with S_OK.
QX_DECLARE_IID(ISupportErrorInfo, IID_ISupportErrorInfo)

// Streams
QX_CONSTANT(DWORD, STREAM_SEEK_SET, 0);
// With this origin and STREAM_SEEK_END the offset is signed and may be negative: -4 from the end
// leads to the last four bytes.
QX_CONSTANT(DWORD, STREAM_SEEK_CUR, 1);
QX_CONSTANT(DWORD, STREAM_SEEK_END, 2);
QX_CONSTANT(DWORD, STATFLAG_DEFAULT, 0);
// Leaves out pwcsName. With STATFLAG_DEFAULT the name is allocated for the caller, who releases it
// with CoTaskMemFree.
QX_CONSTANT(DWORD, STATFLAG_NONAME, 1);
QX_CONSTANT(DWORD, STGTY_STREAM, 2);
struct STATSTG {
  LPOLESTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

// Read can succeed with fewer bytes than asked for, at the end of the data for example, so callers
// have to go by *pcbRead and not by the result code alone.
QX_INTERFACE ISequentialStream : IUnknown {
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) PURE;
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) PURE;
};
QX_DECLARE_IID(ISequentialStream, IID_ISequentialStream)

QX_INTERFACE IStream : ISequentialStream {
  STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) PURE;
  STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) PURE;
  STDMETHOD(CopyTo)(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) PURE;
  STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
  STDMETHOD(Revert)() PURE;
  STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;
  STDMETHOD(Clone)(IStream** ppstm) PURE;
};
QX_DECLARE_IID(IStream, IID_IStream)

// The free-threaded marshaler answers IMarshal; marshaling between processes is not offered.
QX_CONSTANT(DWORD, MSHCTX_LOCAL, 0);
QX_CONSTANT(DWORD, MSHCTX_INPROC, 3);
QX_INTERFACE IMarshal : IUnknown {
  STDMETHOD(GetUnmarshalClass)(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                               CLSID* pCid) PURE;
  STDMETHOD(GetMarshalSizeMax)(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                               DWORD* pSize) PURE;
  STDMETHOD(MarshalInterface)(IStream* pStm, REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                              DWORD mshlflags) PURE;
  STDMETHOD(UnmarshalInterface)(IStream* pStm, REFIID riid, void** ppv) PURE;
  STDMETHOD(ReleaseMarshalData)(IStream* pStm) PURE;
  STDMETHOD(DisconnectObject)(DWORD dwReserved) PURE;
};
QX_DECLARE_IID(IMarshal, IID_IMarshal)

// OLE property bags: a caller's object saves its properties into an IPropertyBag by name and
// reads them back; IErrorLog collects the errors of a read.
inline constexpr IID IID_IErrorLog = {0x3127CA40, 0x446E, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
// Written without QX_GUID_CONSTANT because this part is compiled as C++ only; C sources see
// neither the property bag interfaces nor their identifiers.
inline constexpr IID IID_IPropertyBag = {0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

QX_INTERFACE IErrorLog : IUnknown {
  STDMETHOD(AddError)(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) PURE;
};
QX_DECLARE_IID(IErrorLog, IID_IErrorLog)

QX_INTERFACE IPropertyBag : IUnknown {
  STDMETHOD(Read)(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) PURE;
  STDMETHOD(Write)(LPCOLESTR pszPropName, VARIANT* pVar) PURE;
};
// On Read, the caller sets pVar->vt to the type wanted, or VT_EMPTY to take whatever is stored, so
// the variant has to be initialized before the call. The error log may be null.
QX_DECLARE_IID(IPropertyBag, IID_IPropertyBag)

#pragma GCC diagnostic pop
#endif  // __cplusplus
