/*
 * These tests check FormatMessageW on system codes and on a caller's own format string. The first
 * three go through a helper that lets the function allocate the buffer and turns failure into an
 * empty string, so they can compare plain strings. The last calls the function directly, because
 * it is about buffer size, line breaks and inserts, which the helper hides.
 */
#include <gtest/gtest.h>

#include <string>

#include "com/com.h"

namespace {

// The system's text of a code, or "" when it has none.
std::u16string SystemText(DWORD code, DWORD lang = 0) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer parameter receives a pointer, so the address of
  // text is passed under a cast and the result must be freed with LocalFree. Inserts are ignored
  // because no arguments are supplied; otherwise a text containing %1 would fail.
  LPWSTR text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, lang, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  // n counts characters without the NUL and is 0 on failure. In that case text is still null,
  // which LocalFree accepts.
  std::u16string s = n ? std::u16string(text, n) : u"";
  LocalFree(text);
  return s;
}

TEST(FormatMessage, KnownCodesHaveTheirTextsWithALineBreak) {
  struct Case {
    HRESULT hr;
    const char16_t* text;
  } cases[] = {
      {E_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation.\r\n"},
      {E_INVALIDARG, u"The parameter is incorrect.\r\n"},
      {E_NOINTERFACE, u"No such interface supported\r\n"},
      {E_FAIL, u"Unspecified error\r\n"},
      {REGDB_E_CLASSNOTREG, u"Class not registered\r\n"},
      {DISP_E_BADINDEX, u"Invalid index.\r\n"},
      {HRESULT_FROM_WIN32(ERROR_INVALID_INDEX), u"Invalid index.\r\n"},
      {S_OK, u"The operation completed successfully.\r\n"},
  };
  // HRESULT is signed while the message id is a DWORD, hence the cast. The code is streamed in hex
  // so that a failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(SystemText(static_cast<DWORD>(c.hr)), c.text) << std::hex << c.hr;
  // Plain system error codes too.
  EXPECT_EQ(SystemText(ERROR_FILE_NOT_FOUND), u"The system cannot find the file specified.\r\n");
}

TEST(FormatMessage, EveryDeclaredCodeHasAText) {
  const HRESULT codes[] = {
      S_FALSE, E_NOTIMPL, E_NOINTERFACE, E_POINTER, E_ABORT, E_FAIL, E_BOUNDS, E_UNEXPECTED, E_ACCESSDENIED,
      E_HANDLE, E_OUTOFMEMORY, E_INVALIDARG, RPC_E_CHANGED_MODE, RPC_E_WRONG_THREAD, CLASS_E_NOAGGREGATION,
      CLASS_E_CLASSNOTAVAILABLE, REGDB_E_READREGDB, REGDB_E_WRITEREGDB, REGDB_E_KEYMISSING, REGDB_E_INVALIDVALUE,
      REGDB_E_CLASSNOTREG, REGDB_E_IIDNOTREG, CO_E_NOTINITIALIZED, CO_E_CLASSSTRING, CO_E_IIDSTRING,
      CO_E_APPNOTFOUND, CO_E_DLLNOTFOUND, CO_E_ERRORINDLL, CO_E_OBJNOTREG, DISP_E_UNKNOWNINTERFACE,
      DISP_E_MEMBERNOTFOUND, DISP_E_PARAMNOTFOUND, DISP_E_TYPEMISMATCH, DISP_E_UNKNOWNNAME, DISP_E_NONAMEDARGS,
      DISP_E_BADVARTYPE, DISP_E_EXCEPTION, DISP_E_OVERFLOW, DISP_E_BADINDEX, DISP_E_UNKNOWNLCID,
      DISP_E_ARRAYISLOCKED, DISP_E_BADPARAMCOUNT, DISP_E_PARAMNOTOPTIONAL, DISP_E_BADCALLEE,
      DISP_E_NOTACOLLECTION, DISP_E_DIVBYZERO, TYPE_E_BUFFERTOOSMALL, TYPE_E_INVDATAREAD, TYPE_E_UNSUPFORMAT,
      TYPE_E_LIBNOTREGISTERED, TYPE_E_ELEMENTNOTFOUND, TYPE_E_TYPEMISMATCH, TYPE_E_CANTLOADLIBRARY,
      STG_E_INVALIDFUNCTION, STG_E_FILENOTFOUND, STG_E_ACCESSDENIED, STG_E_INVALIDPOINTER, STG_E_WRITEFAULT,
      STG_E_READFAULT, STG_E_MEDIUMFULL, STG_E_INVALIDPARAMETER, INET_E_UNKNOWN_PROTOCOL,
  };
  for (HRESULT hr : codes) {
    const std::u16string text = SystemText(static_cast<DWORD>(hr));
    // This has to be an ASSERT: on an empty text, size() - 2 would wrap around and substr would
    // throw. Requiring more than 2 characters also rules out a text that is only a line break.
    ASSERT_GT(text.size(), 2u) << std::hex << hr;
    EXPECT_EQ(text.substr(text.size() - 2), u"\r\n") << std::hex << hr;
  }
  const LONG win32[] = {ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                        ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY, ERROR_INVALID_PARAMETER,
                        ERROR_INSUFFICIENT_BUFFER, ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND, ERROR_MORE_DATA,
                        ERROR_NO_MORE_ITEMS, ERROR_BADDB, ERROR_BADKEY, ERROR_CANTOPEN, ERROR_CANTREAD,
                        ERROR_CANTWRITE, ERROR_REGISTRY_CORRUPT, ERROR_REGISTRY_IO_FAILED, ERROR_KEY_DELETED,
                        ERROR_INVALID_INDEX, ERROR_RESOURCE_DATA_NOT_FOUND, ERROR_RESOURCE_TYPE_NOT_FOUND,
                        ERROR_RESOURCE_NOT_FOUND};
  for (LONG code : win32) {
    EXPECT_FALSE(SystemText(static_cast<DWORD>(code)).empty()) << code;
    // Each nonzero code is looked up a second time in its HRESULT form, for example 2 as
    // 0x80070002. Zero is left out because HRESULT_FROM_WIN32 maps it to S_OK, which is the same 0
    // just checked.
    if (code) {
      EXPECT_FALSE(SystemText(static_cast<DWORD>(HRESULT_FROM_WIN32(code))).empty()) << code;
    }
  }
}

TEST(FormatMessage, UnknownCodesAndLanguagesFail) {
  EXPECT_EQ(SystemText(0x80041234), u"");
  // An explicit language without a text makes the call fail instead of falling back to English,
  // whereas the user default and another English variant below both find the English text.
  EXPECT_EQ(SystemText(static_cast<DWORD>(E_FAIL), 0x0407), u"");  // German: not in the table
  EXPECT_EQ(SystemText(static_cast<DWORD>(E_FAIL), LANG_USER_DEFAULT), u"Unspecified error\r\n");
  EXPECT_EQ(SystemText(static_cast<DWORD>(E_FAIL), 0x0809), u"Unspecified error\r\n");  // English (UK)
}

TEST(FormatMessage, CallerBufferAndInserts) {
  WCHAR buf[64];
  // Without the allocate flag, buf is written directly and the size counts characters, not bytes.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(E_FAIL), 0, buf, 64, nullptr);
  // 17 characters of text plus \r\n give 19. The NUL is not counted but needs room, so the call
  // below with a size of 19 fails and returns 0.
  EXPECT_EQ(n, 19u);
  EXPECT_EQ(std::u16string(buf), u"Unspecified error\r\n");
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(E_FAIL), 0, buf, 19, nullptr), 0u);

  // The maximum width drops the line break.
  n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, static_cast<DWORD>(E_FAIL), 0,
                     buf, 64, nullptr);
  EXPECT_EQ(std::u16string(buf, n), u"Unspecified error");

  // A system text with an insert needs its argument unless inserts are ignored.
  const DWORD notFound = static_cast<DWORD>(STG_E_FILENOTFOUND);
  // The text contains %1 and the argument pointer is null, so the call fails rather than leaving
  // the insert in place.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, notFound, 0, buf, 64, nullptr), 0u);
  n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, notFound, 0, buf, 64, nullptr);
  EXPECT_EQ(std::u16string(buf, n), u"%1 could not be found.\r\n");
  // With FORMAT_MESSAGE_ARGUMENT_ARRAY the last parameter is read as a plain array, so %1 takes
  // args[0]; the cast only satisfies the declared va_list* type.
  const char16_t* args[] = {u"data.xml"};
  n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, notFound, 0, buf, 64,
                     reinterpret_cast<va_list*>(args));
  EXPECT_EQ(std::u16string(buf, n), u"data.xml could not be found.\r\n");

  const char16_t* ab[] = {u"a", u"b"};
  // The source is the format string itself, so code and language are passed as 0. Here %2 gives b,
  // %1 gives a, %% gives a single percent sign, and %0 ends the message without a line break,
  // dropping the rest.
  n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"%2 - %1%% done%0 ignored", 0, 0, buf,
                     64, reinterpret_cast<va_list*>(ab));
  EXPECT_EQ(std::u16string(buf, n), u"b - a% done");
}

}  // namespace
