// DMError: how a failure travels from where it happens to the caller of a COM method. Inside
// the library a failure is a _com_error (an HRESULT and a counted IErrorInfo); each method
// boundary hands its error information to the thread and returns its code (ReportComError).
// The error information built here has the library's own file name (name and extension) as its
// source. When the maker's extended error object (DMExtendedErrorInfo) is registered it is the
// error information, and it also keeps the raiser's source file, line and the inner error;
// otherwise the standard error object of CreateErrorInfo serves.
#pragma once

#include "atl/comdef.h"
#include "com/com.h"
#include "support/slocaleid.h"
#include "support/sresmanager.h"

// The extended error object lives outside the library; it is reached through the COM runtime
// by this class identifier and interface, and answers to ICreateErrorInfo and IErrorInfo too.
// {7A1C7E52-3D0B-4B8E-9F41-2C6D5E8A9B10}
inline constexpr CLSID CLSID_DMExtendedErrorInfo = {
    0x7A1C7E52, 0x3D0B, 0x4B8E, {0x9F, 0x41, 0x2C, 0x6D, 0x5E, 0x8A, 0x9B, 0x10}};
// {7A1C7E53-3D0B-4B8E-9F41-2C6D5E8A9B10}
inline constexpr IID IID_IDMExtendedErrorInfo = {
    0x7A1C7E53, 0x3D0B, 0x4B8E, {0x9F, 0x41, 0x2C, 0x6D, 0x5E, 0x8A, 0x9B, 0x10}};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
QX_INTERFACE IDMExtendedErrorInfo : IUnknown {
  STDMETHOD(SetCode)(HRESULT hr) PURE;
  STDMETHOD(SetSource)(LPCOLESTR source) PURE;
  STDMETHOD(SetDescription)(LPCOLESTR description) PURE;
  STDMETHOD(SetSourceFileName)(LPCOLESTR sourceFileName) PURE;
  STDMETHOD(SetLine)(LONG line) PURE;
  STDMETHOD(SetInnerError)(IDMExtendedErrorInfo* inner) PURE;
  STDMETHOD(GetCode)(HRESULT* hr) PURE;
  STDMETHOD(GetSourceFileName)(BSTR* sourceFileName) PURE;
  STDMETHOD(GetLine)(LONG* line) PURE;
  STDMETHOD(GetInnerError)(IDMExtendedErrorInfo** inner) PURE;
};
#pragma GCC diagnostic pop
QX_DECLARE_IID(IDMExtendedErrorInfo, IID_IDMExtendedErrorInfo)

class DMError {
 public:
  // *out = NULL, then the text of the string id in the locale from the library's string
  // collection; an empty or missing text (or no collection) leaves NULL. NULL out: nothing.
  // The locale is a KpLocale value (a locale identifier; 0 the thread's locale or the user's).
  // Raises E_OUTOFMEMORY when the text cannot be copied.
  static void LoadResString(LCID locale, UINT id, BSTR* out);

  // The collection LoadResString reads: the module sets it at load (a reference is kept) and
  // clears it with NULL at unload.
  static void SetResourceCollection(VUDar400::SResCollection* collection);
  static VUDar400::SResCollectionPtr GetResourceCollection();

  // Sets the exception's error information (or none) as the thread's and returns its code.
  static HRESULT ReportComError(const _com_error& e);

  // For a failing code, an exception with the code and the thread's current error information
  // (which this takes from the thread); otherwise, or without information, the code alone.
  static _com_error MakeComError(HRESULT hr);

  // Nothing for a code of 0 or more; otherwise ThrowWithLocation(file, line, MakeComError(hr)).
  static void CheckHResult(const char* sourceFile, int line, HRESULT hr);
  // The form with an interface identifier and the object called, which it does not use.
  static void CheckHResult(const char* sourceFile, int line, HRESULT hr, REFIID /*iid*/, const void* /*object*/) {
    CheckHResult(sourceFile, line, hr);
  }

  // Nothing for a code of 0 or more; otherwise raises the code with the description
  // "<system message of the code> - <context>".
  static void CheckHr(const char* sourceFile, int line, HRESULT hr, LPCOLESTR context);

  // Raises the exception again with new error information naming the source file and line,
  // whose description is the old one (or the code's system message) and whose inner error is
  // the old information. A NULL file name raises a copy unchanged.
  [[noreturn]] static void ThrowWithLocation(const char* sourceFile, int line, const _com_error& e);

  // Raises the code with error information of this description (NULL: the system's text of
  // the code in the language), source file and line.
  [[noreturn]] static void ThrowError(DWORD languageId, HRESULT hr, LPCOLESTR description, const char* sourceFile,
                                      int line, HRESULT innerHr = S_OK, IErrorInfo* inner = nullptr);

  // Error information of the library (source: its own file name) for the code, description,
  // raiser's file (narrow, may be NULL) and line, and inner error. *out NULL when none was made.
  static void BuildErrorInfo(IErrorInfo** out, DWORD languageId, HRESULT hr, LPCOLESTR description,
                             const char* sourceFile, int line, HRESULT innerHr, IErrorInfo* inner);

  static void CreateErrorInfoEx(IErrorInfo** ppErrorInfo, HRESULT hr, LPCOLESTR description, LPCOLESTR source,
                                LPCOLESTR sourceFileName, LONG line, REFGUID guid, LPCOLESTR helpFile,
                                DWORD helpContext, HRESULT innerHr, IErrorInfo* inner);

  // The system's message text for the code in the language (then in the user's language), its
  // line break removed; "Unknown error 0x<code>" when the system has none.
  static void GetSystemErrorText(DWORD languageId, HRESULT hr, BSTR* pbsErrMsg);

  // The file name and extension of the library's own module file (empty when unknown).
  static CComBSTR ModuleFileName();
};

// The raising forms with this source file's name and line.
#define DM_CHECK_HRESULT(hr) DMError::CheckHResult(__FILE_NAME__, __LINE__, (hr))
#define DM_CHECK_HR(hr, context) DMError::CheckHr(__FILE_NAME__, __LINE__, (hr), (context))
#define DM_THROW_WITH_LOCATION(e) DMError::ThrowWithLocation(__FILE_NAME__, __LINE__, (e))
#define DM_THROW_ERROR(hr, description) DMError::ThrowError(0x0400, (hr), (description), __FILE_NAME__, __LINE__)
