// String resources of the support library.
//
// A collection is a named string table with texts per language. Its English (base) texts come
// from the module the collection is opened for: the module's resource of type u"STRINGTABLE"
// and id 1 (handed to the platform with RegisterModuleResources); a module without that
// resource may instead ship them as the file "<folder>/<name>.strings". Further languages are
// files in the collection's folder named "<name>.<language tag>.strings", the language tag in
// BCP 47 form as ICU writes it for the locale: "quodex.de.strings" serves every German locale,
// "quodex.de-CH.strings" only German (Switzerland), "quodex.zh-Hant.strings" traditional
// Chinese. A lookup tries the locale's full tag, then the tag with its last subtag removed, and
// so on ("de-CH", then "de"), and finally the base texts; an id that no table has gives an
// empty text. Language files are read on first use and kept while the collection lives.
//
// Table format (the module's resource and every file): UTF-8 text (an optional byte-order mark
// is skipped), one entry per line: the decimal string id (0 to 65535), one TAB character, then
// the text up to the end of the line, blanks included (a CR before the line feed is dropped).
// Lines that are empty or begin with '#' are comments. In the text a backslash starts an
// escape: "\\" backslash, "\t" tab, "\n" line feed, "\r" carriage return, "\uXXXX" the UTF-16
// code unit with that hexadecimal value; any other backslash stands for itself. A malformed
// line is skipped (and traced); of two entries with the same id the later one counts.
//
// Locales: 1024 is the user's default locale; 0 is the locale the calling thread set with
// ThreadInitialize, or the user's default when it set none.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "com/types.h"
#include "support/slocaleid.h"
#include "support/srefptr.h"
#include "support/swcharstring.h"

namespace VUDar400 {

// One language's texts by string id.
class QX_PLATFORM_API SStringTable {
 public:
  // Reads a table in the format above; malformed lines are skipped. Returns the number of
  // entries read.
  size_t Parse(const void* data, size_t size);
  // Reads a file; false when it cannot be read.
  bool Load(const std::string& path);

  // The text of an id, or NULL when the table has none.
  const SWCharString* Find(UINT id) const;
  size_t Size() const { return m_texts.size(); }

 private:
  std::unordered_map<UINT, SWCharString> m_texts;
};

// A counted, thread-safe string collection.
class QX_PLATFORM_API SResCollection {
 public:
  ULONG AddRef();
  ULONG Release();

  // The text of a string id in a locale (see above); empty when no table has it.
  SWCharString GetString(UINT id, LCID locale);
  // The same into text; false (and text emptied) when no table has the id.
  bool GetString(UINT id, LCID locale, SWCharString& text);

  const SWCharString& Name() const { return m_name; }
  const SWCharString& Folder() const { return m_folder; }

 private:
  friend class SResManager;
  SResCollection(std::u16string_view name, std::u16string_view folder, HMODULE module);
  ~SResCollection() = default;
  SResCollection(const SResCollection&) = delete;
  SResCollection& operator=(const SResCollection&) = delete;

  // Reads the base texts; false when there are none.
  bool Open();
  // The tables a locale consults, most specific first, the base table last.
  const std::vector<const SStringTable*>& ChainFor(const std::string& localeId);
  const SStringTable* LanguageTable(const std::string& tag);

  std::atomic<ULONG> m_refs{1};
  SWCharString m_name;
  SWCharString m_folder;
  HMODULE m_module;
  SStringTable m_base;
  std::mutex m_lock;
  std::unordered_map<std::string, std::unique_ptr<SStringTable>> m_languages;  // NULL: no file
  std::unordered_map<std::string, std::vector<const SStringTable*>> m_chains;  // by ICU locale id
};

using SResCollectionPtr = SRefPtr<SResCollection>;

class QX_PLATFORM_API SResManager {
 public:
  // Counted: each Initialize is matched by a Terminate.
  static HRESULT Initialize();
  static void Terminate();

  // Opens the collection of this name in this folder for this module (an empty folder: no
  // files). Asking again for the same collection gives the same object while the manager is
  // initialised. NULL when the manager is not initialised or the collection has no base texts.
  static SResCollectionPtr GetCollection(std::u16string_view name, std::u16string_view folder, HMODULE module);

  // Sets the calling thread's locale until the matching ThreadUninitialize; calls nest. The
  // cookie undoes this call and every later one of the thread.
  static HRESULT ThreadInitialize(LCID locale, ULONG* cookie);
  static HRESULT ThreadUninitialize(ULONG cookie);
  // The calling thread's locale, 0 when it set none.
  static LCID ThreadLocale();
};

}  // namespace VUDar400
