// DMError: raising, reporting and describing failures.
#include "dm_error_x.h"

#include <cstdio>
#include <mutex>
#include <new>

#include "atl/ccomptr.h"
#include "support/sassert.h"
#include "support/sresstring.h"
#include "support/swcharstring.h"

namespace {

// The collection LoadResString reads, set by the module.
std::mutex g_collectionLock;
// Holds one counted reference while non-null. It is read and replaced only under g_collectionLock.
VUDar400::SResCollection* g_collection = nullptr;

// Checks a setter of the error objects; a failure is raised and caught by CreateErrorInfoEx.
void Check(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

// NULL gives an empty CComBSTR, so an unknown source file name passes through as NULL. Running out
// of memory leaves as a _com_error, the exception type the rest of this class raises and catches.
CComBSTR Widen(const char* text) {
  if (text == nullptr) return CComBSTR();
  try {
    const std::u16string wide = VUDar400::SFromUtf8(text);
    CComBSTR result(static_cast<int>(wide.size()), wide.c_str());
    if (result.m_str == nullptr) _com_issue_error(E_OUTOFMEMORY);
    return result;
  } catch (const std::bad_alloc&) {
    _com_issue_error(E_OUTOFMEMORY);
  }
}

// A system message without its trailing line break (one line feed, then one carriage return).
void TrimLineBreak(const OLECHAR* text, DWORD& length) {
  // Only the length shrinks; the buffer is untouched. "Done\r\n" goes from 6 to 5 for the line
  // feed and then to 4 for the carriage return, while a lone trailing "\r" stays because the line
  // feed is tested first.
  if (length > 0 && text[length - 1] == u'\n') {
    --length;
    if (length > 0 && text[length - 1] == u'\r') --length;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// String resources

void DMError::SetResourceCollection(VUDar400::SResCollection* collection) {
  // The new reference is taken before the old one is given up, so setting the collection already
  // held cannot drop its count to zero in between.
  if (collection != nullptr) collection->AddRef();
  VUDar400::SResCollection* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_collectionLock);
    old = g_collection;
    g_collection = collection;
  }
  // Released after the lock is gone: a final Release may run a destructor, and g_collectionLock is
  // not recursive.
  if (old != nullptr) old->Release();
}

VUDar400::SResCollectionPtr DMError::GetResourceCollection() {
  std::lock_guard<std::mutex> lock(g_collectionLock);
  // The return value is built before the guard unlocks, so no other thread can swap out and
  // release the collection between the read and the wrapping.
  return VUDar400::SResCollectionPtr(g_collection);
}

void DMError::LoadResString(LCID locale, UINT id, BSTR* out) {
  if (out == nullptr) return;
  *out = nullptr;
  // GetString runs on this local pointer without the lock held, so a slow lookup does not block
  // other threads.
  VUDar400::SResCollectionPtr collection = GetResourceCollection();
  if (!collection) return;
  std::u16string text;
  try {
    text = collection->GetString(id, locale);
  } catch (const std::bad_alloc&) {
    _com_issue_error(E_OUTOFMEMORY);
  }
  if (text.empty()) return;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (*out == nullptr) _com_issue_error(E_OUTOFMEMORY);
}

// ---------------------------------------------------------------------------------------------
// Exceptions

HRESULT DMError::ReportComError(const _com_error& e) {
  // ErrorInfo() hands out a counted reference and SetErrorInfo takes its own, hence the Release
  // below. Passing NULL matters too: it clears information left on the thread by an earlier
  // failure.
  IErrorInfo* info = e.ErrorInfo();
  SetErrorInfo(0, info);
  if (info != nullptr) info->Release();
  return e.Error();
}

_com_error DMError::MakeComError(HRESULT hr) {
  if (hr < 0) {
    IErrorInfo* info = nullptr;
    // GetErrorInfo answers S_FALSE when the thread has none, which SUCCEEDED would accept, so the
    // test is for S_OK exactly.
    if (GetErrorInfo(0, &info) == S_OK && info != nullptr) return _com_error(hr, info);  // takes the reference
  }
  return _com_error(hr);
}

void DMError::CheckHResult(const char* sourceFile, int line, HRESULT hr) {
  if (hr >= 0) return;
  ThrowWithLocation(sourceFile, line, MakeComError(hr));
}

// Unlike CheckHResult, this does not consult the thread's error information: the text comes from
// the code and the context alone, and no inner error is recorded.
void DMError::CheckHr(const char* sourceFile, int line, HRESULT hr, LPCOLESTR context) {
  if (hr >= 0) return;
  std::u16string description;
  try {
    const _com_error error(hr);
    VUDar400::SResString format(u"%1 - %2", u'%');
    format << error.ErrorMessage() << context;
    description = format.ToString();
  } catch (const std::bad_alloc&) {
    _com_issue_error(hr);  // the code still reaches the caller
  }
  ThrowError(0x0400, hr, description.c_str(), sourceFile, line);
}

void DMError::ThrowWithLocation(const char* sourceFile, int line, const _com_error& e) {
  if (sourceFile == nullptr) throw _com_error(e);
  IErrorInfo* created = nullptr;
  {
    CComPtr<IErrorInfo> info;
    // Attach, not assignment, because ErrorInfo() has already counted the reference; assigning
    // would count it twice and leak one.
    info.Attach(e.ErrorInfo());
    CComBSTR description;
    if (info != nullptr) {
      info->GetDescription(&description);
    } else {
      description = e.ErrorMessage();
    }
    const CComBSTR file = Widen(sourceFile);
    const CComBSTR module = ModuleFileName();
    // The old information becomes the inner error, so a failure passed through two checks keeps
    // both locations when the extended object is available. The code is given twice: for the new
    // object and for a plain inner one that must be copied.
    CreateErrorInfoEx(&created, e.Error(), description, module, file, line, GUID_NULL, nullptr, 0, e.Error(), info);
  }
  if (created == nullptr) throw _com_error(e);
  throw _com_error(e.Error(), created);
}

void DMError::ThrowError(DWORD languageId, HRESULT hr, LPCOLESTR description, const char* sourceFile, int line,
                         HRESULT innerHr, IErrorInfo* inner) {
  // Declared outside the if because description may point into it until BuildErrorInfo has
  // finished.
  CComBSTR systemText;
  if (description == nullptr) {
    GetSystemErrorText(languageId, hr, &systemText);
    description = systemText;
  }
  IErrorInfo* info = nullptr;
  BuildErrorInfo(&info, languageId, hr, description, sourceFile, line, innerHr, inner);
  throw _com_error(hr, info);  // takes the reference; the code alone when none was built
}

// ---------------------------------------------------------------------------------------------
// Error information

void DMError::BuildErrorInfo(IErrorInfo** out, DWORD /*languageId*/, HRESULT hr, LPCOLESTR description,
                             const char* sourceFile, int line, HRESULT innerHr, IErrorInfo* inner) {
  const CComBSTR file = Widen(sourceFile);
  const CComBSTR module = ModuleFileName();
  CreateErrorInfoEx(out, hr, description, module, file, line, GUID_NULL, nullptr, 0, innerHr, inner);
}

void DMError::CreateErrorInfoEx(IErrorInfo** ppErrorInfo, HRESULT hr, LPCOLESTR description, LPCOLESTR source,
                                LPCOLESTR sourceFileName, LONG line, REFGUID guid, LPCOLESTR helpFile,
                                DWORD helpContext, HRESULT innerHr, IErrorInfo* inner) {
  S_ASSERT(ppErrorInfo != NULL);
  if (ppErrorInfo == nullptr) return;
  *ppErrorInfo = nullptr;
  try {
    CComPtr<IDMExtendedErrorInfo> extended;
    CComPtr<ICreateErrorInfo> create;
    // Needs COM initialized on this thread and the class registered; any failure falls back to the
    // standard object. From here on a null extended means that fallback, which has no place for
    // the code, file, line or inner error.
    if (SUCCEEDED(::CoCreateInstance(CLSID_DMExtendedErrorInfo, nullptr, CLSCTX_ALL, IID_IDMExtendedErrorInfo,
                                     reinterpret_cast<void**>(&extended))) &&
        extended != nullptr) {
      extended->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(&create));
    } else {
      extended.Release();
      CreateErrorInfo(&create);
    }
    if (create != nullptr) create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(ppErrorInfo));
    // Catches both a missing create and a refused IErrorInfo. Past this point create is non-null,
    // as the setters at the end require.
    if (*ppErrorInfo == nullptr) {
      S_ASSERT(false);
      return;
    }

    if (extended != nullptr) {
      CComPtr<IDMExtendedErrorInfo> innerExtended;
      if (inner != nullptr) {
        inner->QueryInterface(IID_IDMExtendedErrorInfo, reinterpret_cast<void**>(&innerExtended));
        if (innerExtended == nullptr) {
          // A plain error object: carried over into an extended one.
          CComBSTR innerDescription, innerSource, innerHelpFile;
          GUID innerGuid = GUID_NULL;
          DWORD innerHelpContext = 0;
          inner->GetDescription(&innerDescription);
          inner->GetGUID(&innerGuid);
          inner->GetHelpContext(&innerHelpContext);
          inner->GetHelpFile(&innerHelpFile);
          inner->GetSource(&innerSource);
          CComPtr<IErrorInfo> copied;
          // Recurses one level at most, since the copy is given no inner error of its own. NULL
          // and -1 stand for the unknown file and line. If the copy turns out to be a standard
          // object, innerExtended stays null and no inner error is recorded.
          CreateErrorInfoEx(&copied, innerHr, innerDescription, innerSource, nullptr, -1, innerGuid, innerHelpFile,
                            innerHelpContext, S_OK, nullptr);
          if (copied != nullptr)
            copied->QueryInterface(IID_IDMExtendedErrorInfo, reinterpret_cast<void**>(&innerExtended));
        }
      }
      Check(extended->SetCode(hr));
      Check(extended->SetSource(source));
      Check(extended->SetDescription(description));
      Check(extended->SetSourceFileName(sourceFileName));
      Check(extended->SetLine(line));
      Check(extended->SetInnerError(innerExtended));
    }

    Check(create->SetDescription(const_cast<LPOLESTR>(description)));
    Check(create->SetSource(const_cast<LPOLESTR>(source)));
    Check(create->SetGUID(guid));
    Check(create->SetHelpContext(helpContext));
    Check(create->SetHelpFile(const_cast<LPOLESTR>(helpFile)));
  } catch (const _com_error&) {
    // A failing setter skips the remaining ones, but *ppErrorInfo keeps the partly filled object,
    // so the caller can still raise its original code.
    S_ASSERT(false);
  }
}

void DMError::GetSystemErrorText(DWORD languageId, HRESULT hr, BSTR* pbsErrMsg) {
  S_ASSERT(pbsErrMsg != NULL);
  if (pbsErrMsg == nullptr) return;
  *pbsErrMsg = nullptr;
  // The mask keeps the language part of a locale identifier: 0x00010407 becomes 0x0407. The second
  // entry is the fallback when the first language has no text.
  const DWORD languages[2] = {languageId & 0xFFFF, 0x0400};
  for (DWORD language : languages) {
    LPWSTR text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in text, hence the cast
    // and the LocalFree.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                  static_cast<DWORD>(hr), language, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (length != 0 && text != nullptr) {
      TrimLineBreak(text, length);
      *pbsErrMsg = SysAllocStringLen(text, length);
      LocalFree(text);
      return;
    }
    if (text != nullptr) LocalFree(text);
  }
  char buffer[32];
  // The ULONG step stops a negative code from being sign-extended where long has 64 bits.
  // 0x80004005 gives 24 characters, which fit with the terminator; a small code is not padded.
  std::snprintf(buffer, sizeof buffer, "Unknown error 0x%0lX", static_cast<unsigned long>(static_cast<ULONG>(hr)));
  OLECHAR wide[32];
  UINT n = 0;
  // The text is plain ASCII, so widening each character is enough. No terminator is copied because
  // the length n is passed on.
  for (; buffer[n] != 0; ++n) wide[n] = static_cast<OLECHAR>(buffer[n]);
  *pbsErrMsg = SysAllocStringLen(wide, n);
}

CComBSTR DMError::ModuleFileName() {
  static const char anchor = 0;  // any address inside this module
  HMODULE module = nullptr;
  // Looking up by address finds the module containing this code, not the host program. The
  // reference count is left unchanged, so there is no handle to free.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&anchor), &module))
    return CComBSTR();
  OLECHAR path[260];
  const DWORD length = GetModuleFileNameW(module, path, 260);
  path[259] = 0;
  if (length == 0) return CComBSTR();
  const OLECHAR* name = path;
  // Moves name past each separator, so "C:\app\lib.dll" ends at "lib.dll"; a path without
  // separators is returned whole.
  for (const OLECHAR* p = path; *p != 0; ++p)
    if (*p == u'/' || *p == u'\\') name = p + 1;
  return CComBSTR(name);
}
