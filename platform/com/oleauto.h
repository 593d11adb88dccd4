// OLE Automation: BSTR, VARIANT, SAFEARRAY, error information and the conversions.
#pragma once

#include "com/types.h"

// ---------------------------------------------------------------------------------------------
// BSTR: a 4-byte byte-length prefix, the UTF-16 text and a terminating NUL. NULL is a valid,
// empty BSTR everywhere.
QX_PLATFORM_API BSTR SysAllocString(const OLECHAR* psz);
QX_PLATFORM_API BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
QX_PLATFORM_API BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
QX_PLATFORM_API INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
QX_PLATFORM_API INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
QX_PLATFORM_API void SysFreeString(BSTR bstrString);
QX_PLATFORM_API UINT SysStringLen(BSTR pbstr);
QX_PLATFORM_API UINT SysStringByteLen(BSTR bstr);

// ---------------------------------------------------------------------------------------------
// VARIANT
QX_PLATFORM_API void VariantInit(VARIANTARG* pvarg);
QX_PLATFORM_API HRESULT VariantClear(VARIANTARG* pvarg);
QX_PLATFORM_API HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
QX_PLATFORM_API HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);

// Conversion flags
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02;
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
constexpr USHORT VARIANT_CALENDAR_HIJRI = 0x08;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;
constexpr ULONG LOCALE_NOUSEROVERRIDE = 0x80000000;
constexpr ULONG VAR_TIMEVALUEONLY = 0x00000001;
constexpr ULONG VAR_DATEVALUEONLY = 0x00000002;

QX_PLATFORM_API HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);
QX_PLATFORM_API HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                                            VARTYPE vt);

QX_PLATFORM_API HRESULT VarBstrFromDec(const DECIMAL* pdecIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
QX_PLATFORM_API HRESULT VarDecFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DECIMAL* pdecOut);
QX_PLATFORM_API HRESULT VarBstrFromCy(CY cyIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
QX_PLATFORM_API HRESULT VarR8FromDec(const DECIMAL* pdecIn, DOUBLE* pdblOut);
QX_PLATFORM_API HRESULT VarDateFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DATE* pdateOut);
QX_PLATFORM_API HRESULT VarBstrFromDate(DATE dateIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
QX_PLATFORM_API HRESULT VarBstrFromR8(DOUBLE dblIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
QX_PLATFORM_API HRESULT VarR8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DOUBLE* pdblOut);

// Comparison results of VarBstrCmp and VarCmp
constexpr HRESULT VARCMP_LT = 0;
constexpr HRESULT VARCMP_EQ = 1;
constexpr HRESULT VARCMP_GT = 2;
constexpr HRESULT VARCMP_NULL = 3;
// Comparison flags
constexpr ULONG NORM_IGNORECASE = 0x00000001;
constexpr ULONG NORM_IGNORENONSPACE = 0x00000002;
constexpr ULONG NORM_IGNORESYMBOLS = 0x00000004;
constexpr ULONG NORM_IGNOREKANATYPE = 0x00010000;
constexpr ULONG NORM_IGNOREWIDTH = 0x00020000;

QX_PLATFORM_API HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID lcid, ULONG dwFlags);
QX_PLATFORM_API HRESULT VarCmp(LPVARIANT pvarLeft, LPVARIANT pvarRight, LCID lcid, ULONG dwFlags);

QX_PLATFORM_API INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime);
QX_PLATFORM_API INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime);

struct NUMBERFMTW {
  UINT NumDigits;
  UINT LeadingZero;
  UINT Grouping;
  LPWSTR lpDecimalSep;
  LPWSTR lpThousandSep;
  UINT NegativeOrder;
};
QX_PLATFORM_API int GetNumberFormatW(LCID Locale, DWORD dwFlags, LPCWSTR lpValue, const NUMBERFMTW* lpFormat,
                                     LPWSTR lpNumberStr, int cchNumber);
constexpr LONG ERROR_INVALID_FLAGS = 1004;
// The last error code of the calling thread (set by GetNumberFormatW on failure).
QX_PLATFORM_API DWORD GetLastError();
QX_PLATFORM_API void SetLastError(DWORD dwErrCode);

// Locale identifiers
constexpr LCID LOCALE_NEUTRAL = 0x0000;
constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LANGID LANG_USER_DEFAULT = 0x0400;
// The user's and the system's default locale (see com/locale.h for where they come from).
QX_PLATFORM_API LCID GetUserDefaultLCID();
QX_PLATFORM_API LCID GetSystemDefaultLCID();
QX_PLATFORM_API LANGID GetUserDefaultLangID();

// ---------------------------------------------------------------------------------------------
// SAFEARRAY
QX_PLATFORM_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
QX_PLATFORM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
QX_PLATFORM_API HRESULT SafeArrayDestroy(SAFEARRAY* psa);
QX_PLATFORM_API HRESULT SafeArrayLock(SAFEARRAY* psa);
QX_PLATFORM_API HRESULT SafeArrayUnlock(SAFEARRAY* psa);
QX_PLATFORM_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
QX_PLATFORM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
QX_PLATFORM_API UINT SafeArrayGetDim(SAFEARRAY* psa);
QX_PLATFORM_API UINT SafeArrayGetElemsize(SAFEARRAY* psa);
QX_PLATFORM_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
QX_PLATFORM_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
QX_PLATFORM_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
QX_PLATFORM_API HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
QX_PLATFORM_API HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
QX_PLATFORM_API HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
QX_PLATFORM_API HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

// ---------------------------------------------------------------------------------------------
// Error information, kept per thread.
QX_PLATFORM_API HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
QX_PLATFORM_API HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
QX_PLATFORM_API HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);
