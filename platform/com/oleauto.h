// OLE Automation: BSTR, VARIANT, SAFEARRAY, error information and the conversions.
#pragma once

#include "com/types.h"

// ---------------------------------------------------------------------------------------------
// BSTR: a 4-byte byte-length prefix, the UTF-16 text and a terminating NUL. NULL is a valid,
// empty BSTR everywhere.
WINOLEAUTAPI_(BSTR) SysAllocString(const OLECHAR* psz);
// The length is given in UTF-16 units and the text may contain NULs, which SysAllocString would
// take as the end.
WINOLEAUTAPI_(BSTR) SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// The length is in bytes and the bytes are taken as they are, without conversion to UTF-16. An odd
// length is possible: 5 bytes give SysStringByteLen 5 but SysStringLen 2.
WINOLEAUTAPI_(BSTR) SysAllocStringByteLen(LPCSTR psz, UINT len);
WINOLEAUTAPI_(INT) SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
// The old string is released and *pbstr replaced, so other copies of the old pointer become
// invalid.
WINOLEAUTAPI_(INT) SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
WINOLEAUTAPI_(void) SysFreeString(BSTR bstrString);
// Derived from the byte prefix, not by searching for a NUL: u"abc" has prefix 6 and length 3. A
// NULL BSTR has length 0.
WINOLEAUTAPI_(UINT) SysStringLen(BSTR pbstr);
WINOLEAUTAPI_(UINT) SysStringByteLen(BSTR bstr);

// ---------------------------------------------------------------------------------------------
// VARIANT
WINOLEAUTAPI_(void) VariantInit(VARIANTARG* pvarg);
// Releases what the variant owns according to its vt, so the variant must have been initialised;
// stack garbage in vt would free a random pointer.
WINOLEAUTAPI VariantClear(VARIANTARG* pvarg);
// The destination is cleared first and must therefore hold a valid variant. Strings are duplicated
// and interface pointers gain a reference.
WINOLEAUTAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// Follows VT_BYREF, so the result holds the value itself and does not depend on the lifetime of
// the referenced variable.
WINOLEAUTAPI VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);

// Conversion flags
QX_CONSTANT(USHORT, VARIANT_NOVALUEPROP, 0x01);
QX_CONSTANT(USHORT, VARIANT_ALPHABOOL, 0x02);
QX_CONSTANT(USHORT, VARIANT_NOUSEROVERRIDE, 0x04);
QX_CONSTANT(USHORT, VARIANT_CALENDAR_HIJRI, 0x08);
QX_CONSTANT(USHORT, VARIANT_LOCALBOOL, 0x10);
QX_CONSTANT(USHORT, VARIANT_CALENDAR_THAI, 0x20);
QX_CONSTANT(USHORT, VARIANT_CALENDAR_GREGORIAN, 0x40);
QX_CONSTANT(USHORT, VARIANT_USE_NLS, 0x80);
// Flags of the Var* functions (VariantChangeTypeEx hands the flags above on as these).
QX_CONSTANT(ULONG, LOCALE_NOUSEROVERRIDE, 0x80000000);
QX_CONSTANT(ULONG, LOCALE_USE_NLS, 0x10000000);
QX_CONSTANT(ULONG, VAR_TIMEVALUEONLY, 0x00000001);
QX_CONSTANT(ULONG, VAR_DATEVALUEONLY, 0x00000002);
QX_CONSTANT(ULONG, VAR_CALENDAR_HIJRI, 0x00000008);
QX_CONSTANT(ULONG, VAR_FOURDIGITYEARS, 0x00000040);
// The two flag sets differ in their bits and can't be passed on unchanged: VARIANT_CALENDAR_THAI
// is 0x20, while 0x80 means VARIANT_USE_NLS in the other set.
QX_CONSTANT(ULONG, VAR_CALENDAR_THAI, 0x00000080);
QX_CONSTANT(ULONG, VAR_CALENDAR_GREGORIAN, 0x00000100);

WINOLEAUTAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);
WINOLEAUTAPI VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                                            VARTYPE vt);

WINOLEAUTAPI VarBstrFromDec(const DECIMAL* pdecIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
WINOLEAUTAPI VarDecFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DECIMAL* pdecOut);
// A CY is a 64-bit integer scaled by 10000, so int64 12345 stands for 1.2345.
WINOLEAUTAPI VarBstrFromCy(CY cyIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
WINOLEAUTAPI VarR8FromDec(const DECIMAL* pdecIn, DOUBLE* pdblOut);
// A DATE counts days from 30 December 1899, with the time as the fraction: 1.5 is noon on 31
// December 1899.
WINOLEAUTAPI VarDateFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DATE* pdateOut);
WINOLEAUTAPI VarBstrFromDate(DATE dateIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
WINOLEAUTAPI VarBstrFromR8(DOUBLE dblIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
WINOLEAUTAPI VarR8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DOUBLE* pdblOut);

// Comparison results of VarBstrCmp and VarCmp
QX_CONSTANT(HRESULT, VARCMP_LT, 0);
QX_CONSTANT(HRESULT, VARCMP_EQ, 1);
QX_CONSTANT(HRESULT, VARCMP_GT, 2);
QX_CONSTANT(HRESULT, VARCMP_NULL, 3);
// Comparison flags
QX_CONSTANT(ULONG, NORM_IGNORECASE, 0x00000001);
QX_CONSTANT(ULONG, NORM_IGNORENONSPACE, 0x00000002);
QX_CONSTANT(ULONG, NORM_IGNORESYMBOLS, 0x00000004);
QX_CONSTANT(ULONG, NORM_IGNOREKANATYPE, 0x00010000);
QX_CONSTANT(ULONG, NORM_IGNOREWIDTH, 0x00020000);

WINOLEAUTAPI VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID lcid, ULONG dwFlags);
WINOLEAUTAPI VarCmp(LPVARIANT pvarLeft, LPVARIANT pvarRight, LCID lcid, ULONG dwFlags);

// Unlike the HRESULT functions around it, this and its inverse return nonzero for success and 0
// for failure.
WINOLEAUTAPI_(INT) VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime);
WINOLEAUTAPI_(INT) SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime);

typedef struct NUMBERFMTW {
  UINT NumDigits;
  UINT LeadingZero;
  // The digits give group sizes from the right: 3 writes 1,234,567 and 32 writes 12,34,567.
  UINT Grouping;
  LPWSTR lpDecimalSep;
  LPWSTR lpThousandSep;
  UINT NegativeOrder;
} NUMBERFMTW;
// lpValue is plain number text with a point as decimal separator, whatever the locale. With
// cchNumber 0 the result is the size needed, NUL included.
WINBASEAPI int GetNumberFormatW(LCID Locale, DWORD dwFlags, LPCWSTR lpValue, const NUMBERFMTW* lpFormat,
                                     LPWSTR lpNumberStr, int cchNumber);
QX_CONSTANT(LONG, ERROR_INVALID_FLAGS, 1004);
// The last error code of the calling thread (set by GetNumberFormatW on failure).
WINBASEAPI DWORD GetLastError(void);
WINBASEAPI void SetLastError(DWORD dwErrCode);

// Locale identifiers
QX_CONSTANT(LCID, LOCALE_NEUTRAL, 0x0000);
QX_CONSTANT(LCID, LOCALE_INVARIANT, 0x007F);
// A placeholder for the current user's locale, not a locale of its own; GetUserDefaultLCID gives
// the actual one.
QX_CONSTANT(LCID, LOCALE_USER_DEFAULT, 0x0400);
QX_CONSTANT(LCID, LOCALE_SYSTEM_DEFAULT, 0x0800);
QX_CONSTANT(LANGID, LANG_USER_DEFAULT, 0x0400);
// The user's and the system's default locale (see com/locale.h for where they come from).
WINBASEAPI LCID GetUserDefaultLCID(void);
WINBASEAPI LCID GetSystemDefaultLCID(void);
WINBASEAPI LANGID GetUserDefaultLangID(void);

// ---------------------------------------------------------------------------------------------
// SAFEARRAY
WINOLEAUTAPI_(SAFEARRAY*) SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
WINOLEAUTAPI_(SAFEARRAY*) SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// An array that is still locked is not destroyed, so locks must be released first.
WINOLEAUTAPI SafeArrayDestroy(SAFEARRAY* psa);
WINOLEAUTAPI SafeArrayLock(SAFEARRAY* psa);
WINOLEAUTAPI SafeArrayUnlock(SAFEARRAY* psa);
// Locks the array as well as returning its data; each successful call needs a
// SafeArrayUnaccessData.
WINOLEAUTAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
WINOLEAUTAPI SafeArrayUnaccessData(SAFEARRAY* psa);
WINOLEAUTAPI_(UINT) SafeArrayGetDim(SAFEARRAY* psa);
WINOLEAUTAPI_(UINT) SafeArrayGetElemsize(SAFEARRAY* psa);
WINOLEAUTAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
// Dimensions count from 1 and the bound is inclusive: lower bound 0 with 5 elements gives 4, and
// an empty dimension gives -1.
WINOLEAUTAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
WINOLEAUTAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
WINOLEAUTAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// For BSTR and interface elements pv is the pointer itself, whereas SafeArrayGetElement takes the
// address of a variable to receive it. The array stores its own copy or reference.
WINOLEAUTAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
WINOLEAUTAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
WINOLEAUTAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

// ---------------------------------------------------------------------------------------------
// Error information, kept per thread.
WINOLEAUTAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo);
WINOLEAUTAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
// Hands the object to the caller, who must release it, and clears the thread's slot; an immediate
// second call returns S_FALSE.
WINOLEAUTAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);
