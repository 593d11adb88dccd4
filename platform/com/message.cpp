// FormatMessageW: the system message table (the texts of the result codes this platform knows,
// in English) and the message-string formatting with inserts.
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/runtime_internal.h"

namespace {

// Looks up English texts for result and system codes, or takes a caller's string, and expands the
// % inserts into the finished message. FormatMessageW picks the source text, has Expand build the
// whole result in a std::u16string and only then copies it out, so a failed expansion never leaves
// a partial message with the caller. The two tables pair a code with its text; SystemText decides
// which to search, and the texts omit the final line break because Expand adds it for system
// messages.
struct MessageText {
  DWORD id;
  const char16_t* text;  // without the final line break
};

// Result codes with their own facility.
constexpr MessageText kResultTexts[] = {
    {0x80004001, u"Not implemented"},
    {0x80004002, u"No such interface supported"},
    {0x80004003, u"Invalid pointer"},
    {0x80004004, u"Operation aborted"},
    {0x80004005, u"Unspecified error"},
    {0x8000000B, u"The operation attempted to access data outside the valid range"},
    {0x8000FFFF, u"Catastrophic failure"},
    {0x80010106, u"Cannot change thread mode after it is set."},
    {0x8001010E, u"The application called an interface that was marshalled for a different thread."},
    {0x80040110, u"Class does not support aggregation (or class object is remote)"},
    {0x80040111, u"ClassFactory cannot supply requested class"},
    {0x80040150, u"Could not read key from registry"},
    {0x80040151, u"Could not write key to registry"},
    {0x80040152, u"Could not find the key in the registry"},
    {0x80040153, u"Invalid value for registry"},
    {0x80040154, u"Class not registered"},
    {0x80040155, u"Interface not registered"},
    {0x800401F0, u"CoInitialize has not been called."},
    {0x800401F3, u"Invalid class string"},
    {0x800401F4, u"Invalid interface string"},
    {0x800401F5, u"Application not found"},
    {0x800401F8, u"DLL for class not found"},
    {0x800401F9, u"Error in the DLL"},
    {0x800401FB, u"Object is not registered"},
    {0x80020001, u"Unknown interface."},
    {0x80020003, u"Member not found."},
    {0x80020004, u"Parameter not found."},
    {0x80020005, u"Type mismatch."},
    {0x80020006, u"Unknown name."},
    {0x80020007, u"No named arguments."},
    {0x80020008, u"Bad variable type."},
    {0x80020009, u"Exception occurred."},
    {0x8002000A, u"Out of present range."},
    {0x8002000B, u"Invalid index."},
    {0x8002000C, u"Unknown language."},
    {0x8002000D, u"Memory is locked."},
    {0x8002000E, u"Invalid number of parameters."},
    {0x8002000F, u"Parameter not optional."},
    {0x80020010, u"Invalid callee."},
    {0x80020011, u"Does not support a collection."},
    {0x80020012, u"Division by zero."},
    {0x80028016, u"Buffer too small."},
    {0x80028018, u"Old format or invalid type library."},
    {0x80028019, u"Old format or invalid type library."},
    {0x8002801D, u"Library not registered."},
    {0x8002802B, u"Element not found."},
    {0x80028CA0, u"Type mismatch."},
    {0x80029C4A, u"Error loading type library/DLL."},
    {0x80030001, u"Unable to perform requested operation."},
    {0x80030002, u"%1 could not be found."},
    {0x80030005, u"Access Denied."},
    {0x80030009, u"Invalid pointer error."},
    {0x8003001D, u"A disk error occurred during a write operation."},
    {0x8003001E, u"A disk error occurred during a read operation."},
    {0x80030057, u"Invalid parameter error."},
    {0x80030070, u"There is insufficient disk space to complete operation."},
    {0x800C000D, u"The specified protocol is unknown."},
};

// System error codes; also reached as HRESULTs of FACILITY_WIN32.
constexpr MessageText kWin32Texts[] = {
    {0, u"The operation completed successfully."},
    {1, u"Incorrect function."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory resources are available to process this command."},
    {14, u"Not enough memory resources are available to complete this operation."},
    {80, u"The file exists."},
    {87, u"The parameter is incorrect."},
    {122, u"The data area passed to a system call is too small."},
    {126, u"The specified module could not be found."},
    {127, u"The specified procedure could not be found."},
    {161, u"The specified path is invalid."},
    {183, u"Cannot create a file when that file already exists."},
    {234, u"More data is available."},
    {259, u"No more data is available."},
    {1009, u"The configuration registry database is corrupt."},
    {1010, u"The configuration registry key is invalid."},
    {1011, u"The configuration registry key could not be opened."},
    {1012, u"The configuration registry key could not be read."},
    {1013, u"The configuration registry key could not be written."},
    {1015,
     u"The registry is corrupted. The structure of one of the files containing registry data is corrupted, or the "
     u"system's memory image of the file is corrupted, or the file could not be recovered because the alternate copy "
     u"or log was absent or corrupted."},
    {1016,
     u"An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or write out, "
     u"or flush, one of the files that contain the system's image of the registry."},
    {1018, u"Illegal operation attempted on a registry key that has been marked for deletion."},
    {1413, u"Invalid index."},
    {1812, u"The specified image file did not contain a resource section."},
    {1813, u"The specified resource type cannot be found in the image file."},
    {1814, u"The specified resource name cannot be found in the image file."},
    {15100, u"The resource loader failed to find MUI file."},
};

const char16_t* Lookup(const MessageText* table, size_t n, DWORD id) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].id == id) return table[i].text;
  return nullptr;
}

const char16_t* SystemText(DWORD id) {
  // Searched first with the full 32-bit code, so an entry here would win over the Win32 reading of
  // the same value.
  if (const char16_t* t = Lookup(kResultTexts, std::size(kResultTexts), id)) return t;
  // A failure HRESULT of FACILITY_WIN32 is reduced to its low 16 bits: 0x80070005 becomes 5,
  // "Access is denied." Without the top bit the value is not taken as an HRESULT.
  if (HRESULT_FACILITY(static_cast<HRESULT>(id)) == FACILITY_WIN32 && (id & 0x80000000u))
    return Lookup(kWin32Texts, std::size(kWin32Texts), HRESULT_CODE(static_cast<HRESULT>(id)));
  if (id <= 0xFFFF) return Lookup(kWin32Texts, std::size(kWin32Texts), id);
  return nullptr;
}

// The system table holds English texts: the neutral and default languages and any English
// variety find them, other languages do not.
bool LanguageAvailable(DWORD lang) {
  // The low 10 bits are the primary language: 0x0409 and 0x0809 both give 0x09 and pass, 0x0407
  // gives 0x07 and does not.
  const DWORD primary = lang & 0x3FF;
  return lang == 0 || lang == LANG_USER_DEFAULT || lang == 0x0800 || primary == 0 || primary == 0x09;
}

// Expands the inserts of a message: %1..%99 (arguments are strings), %0 (end without a line
// break), %% %n %r %t %. %! %space. Returns false for an insert that has no argument.
bool Expand(const char16_t* text, bool appendBreak, DWORD flags, va_list* args, std::u16string& out) {
  const bool ignoreInserts = flags & FORMAT_MESSAGE_IGNORE_INSERTS;
  const bool argArray = flags & FORMAT_MESSAGE_ARGUMENT_ARRAY;
  // Strings taken from a va_list are read once, in order of first use of each number.
  const char16_t* fetched[100] = {};
  // Counts the arguments pulled so far. A va_list only moves forward, so reaching %3 first reads
  // and keeps 1, 2 and 3, and a later %1 comes from fetched. The array has 100 slots, enough for
  // the highest number, 99.
  int fetchedCount = 0;
  const DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  bool ended = false;
  for (const char16_t* p = text; *p && !ended; ++p) {
    if (*p != u'%') {
      // Only the full mask value turns line breaks into spaces, with a CR LF pair counting as one;
      // other non-zero widths leave them in and merely suppress the final break.
      if (width == FORMAT_MESSAGE_MAX_WIDTH_MASK && (*p == u'\r' || *p == u'\n')) {
        // Ordinary line breaks of the message are dropped at this width.
        if (*p == u'\r' && p[1] == u'\n') ++p;
        out += u' ';
        continue;
      }
      out += *p;
      continue;
    }
    const char16_t c = p[1];
    if (ignoreInserts) {
      // Just the percent sign is copied; the next pass copies what follows as ordinary text, so %1
      // and %% come out unchanged.
      out += u'%';
      continue;
    }
    // A lone % at the end is an error, and stopping here also keeps p from stepping past the
    // terminating NUL.
    if (c == 0) return false;
    ++p;
    if (c >= u'1' && c <= u'9') {
      int n = c - u'0';
      // Takes at most two digits: %12 is insert 12, while %123 is insert 12 followed by a literal
      // 3.
      if (p[1] >= u'0' && p[1] <= u'9') n = n * 10 + (*++p - u'0');
      if (p[1] == u'!') {  // an explicit format: only !s! (a string) is supported
        // The checks run left to right, so a text ending after the ! is not read past its NUL.
        // %1!s! is accepted, %1!d! makes the whole call fail.
        if (p[2] == u's' && p[3] == u'!') p += 3;
        else return false;
      }
      // Checked only when an insert is met, so a text without inserts may be formatted with null
      // arguments.
      if (!args) return false;
      const char16_t* s;
      if (argArray) {
        // In this mode args is not a va_list but the address of an array of string pointers; %1 is
        // element 0.
        s = reinterpret_cast<const char16_t* const*>(args)[n - 1];
      } else {
        while (fetchedCount < n) fetched[fetchedCount++] = va_arg(*args, const char16_t*);
        s = fetched[n - 1];
      }
      // The argument is appended as it stands, so a % inside it is not expanded. A null argument
      // adds nothing.
      if (s) out += s;
      continue;
    }
    switch (c) {
      // Ends the loop, so text after %0 is dropped, and cancels the break that would follow a
      // system message.
      case u'0': ended = true; appendBreak = false; break;
      case u'n': out += u"\r\n"; break;
      case u'r': out += u'\r'; break;
      case u't': out += u'\t'; break;
      case u' ': out += u' '; break;
      default: out += c; break;  // %% %. %! and any other character stand for themselves
    }
  }
  if (appendBreak && width == 0) out += u"\r\n";
  return true;
}

}  // namespace

// Returns the length without the NUL, or 0 on failure. FROM_STRING takes precedence over
// FROM_SYSTEM when both are set, and the message id and language matter only for the system table.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                     DWORD nSize, va_list* Arguments) {
  if (!lpBuffer) return 0;
  // With ALLOCATE_BUFFER, lpBuffer is really the address of a pointer. It is cleared first so that
  // every later failure leaves the caller a null pointer and not a stale one.
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) *reinterpret_cast<LPWSTR*>(lpBuffer) = nullptr;
  const char16_t* text = nullptr;
  bool appendBreak = false;
  if (dwFlags & FORMAT_MESSAGE_FROM_STRING) {
    text = static_cast<const char16_t*>(lpSource);
  } else if (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) {
    // Modules carry no message tables here, so FROM_HMODULE finds nothing of its own.
    if (!LanguageAvailable(dwLanguageId)) return 0;
    text = SystemText(dwMessageId);
    appendBreak = true;
  }
  if (!text) return 0;
  std::u16string out;
  try {
    if (!Expand(text, appendBreak, dwFlags, Arguments, out)) return 0;
  } catch (const std::exception&) {
    return 0;
  }
  const size_t n = out.size();
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // lpBuffer receives a buffer of at least nSize characters that the caller frees with LocalFree.
    const size_t chars = n + 1 > nSize ? n + 1 : nSize;
    auto* buf = static_cast<LPWSTR>(std::malloc(chars * sizeof(WCHAR)));
    if (!buf) return 0;
    std::memcpy(buf, out.c_str(), (n + 1) * sizeof(WCHAR));
    *reinterpret_cast<LPWSTR*>(lpBuffer) = buf;
    return static_cast<DWORD>(n);
  }
  // The message plus its NUL must fit: 5 characters need nSize of at least 6. Otherwise nothing is
  // written, and the needed size is not reported.
  if (n + 1 > nSize) return 0;
  std::memcpy(lpBuffer, out.c_str(), (n + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(n);
}
