// String resources: tables in the module's resources and in language files of the folder.
#include "support/sresmanager.h"

#include <unicode/uloc.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>

#include "com/com.h"
#include "support/sassert.h"
#include "support/strace.h"
#include "support/support_internal.h"

namespace VUDar400 {

// ---------------------------------------------------------------------------------------------
// Table format

namespace {

// Finds texts by numeric id and locale. SResManager keeps one process-wide map of open
// collections; each collection holds a base table and loads language tables from files when a
// lookup first needs them. A lookup turns the locale into a chain of tables, and the first one
// that has the id supplies the text. Initialize must come before GetCollection, and the last
// Terminate drops the manager's references, while collections still held by callers live on. One
// mutex guards the manager and another guards each collection's caches; the locale stack is per
// thread and needs none.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

SWCharString Unescape(std::u16string_view raw) {
  SWCharString out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char16_t c = raw[i];
    // A backslash at the very end has nothing to escape and is kept.
    if (c != u'\\' || i + 1 >= raw.size()) {
      out += c;
      continue;
    }
    const char16_t e = raw[i + 1];
    switch (e) {
      case u'\\': out += u'\\'; ++i; break;
      case u't': out += u'\t'; ++i; break;
      case u'n': out += u'\n'; ++i; break;
      case u'r': out += u'\r'; ++i; break;
      case u'u': {
        int value = 0;
        bool ok = i + 5 < raw.size();
        for (size_t k = 0; ok && k < 4; ++k) {
          const int h = HexValue(raw[i + 2 + k]);
          if (h < 0) ok = false;
          value = value * 16 + h;
        }
        if (ok) {
          out += static_cast<char16_t>(value);
          // Together with the loop's own step this passes the six characters of the escape.
          i += 5;
        } else {
          // Just the backslash is written; the 'u' and what follows are read again as ordinary
          // text.
          out += c;
        }
        break;
      }
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace

// Entries are added to those already there, so a second call overlays the first. The count
// includes repeated ids and can exceed Size().
size_t SStringTable::Parse(const void* data, size_t size) {
  if (data == nullptr || size == 0) return 0;
  std::string_view bytes(static_cast<const char*>(data), size);
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  size_t count = 0;
  size_t lineNumber = 0;
  while (!bytes.empty()) {
    ++lineNumber;
    const size_t eol = bytes.find('\n');
    std::string_view line = bytes.substr(0, eol);
    bytes.remove_prefix(eol == std::string_view::npos ? bytes.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    UINT id = 0;
    // At most five digits keeps the number at 99999 or below, so it cannot overflow before the
    // 65535 check.
    bool ok = tab != std::string_view::npos && tab > 0 && tab <= 5;
    for (size_t i = 0; ok && i < tab; ++i) {
      if (line[i] < '0' || line[i] > '9') ok = false;
      else id = id * 10 + static_cast<UINT>(line[i] - '0');
    }
    if (!ok || id > 0xFFFF) {
      if (ShouldTrace(STRACE_WARNING, S_SOURCE_NAME, __LINE__)) {
        char message[96];
        std::snprintf(message, sizeof message, "string table line %zu skipped: not an id and a text", lineNumber);
        STraceObj(STRACE_WARNING, S_SOURCE_NAME, __LINE__)(message);
      }
      continue;
    }
    // The first TAB ends the id; later ones belong to the text.
    m_texts[id] = Unescape(SFromUtf8(line.substr(tab + 1)));
    ++count;
  }
  return count;
}

// True means the file was read, even if it held no usable entry. Binary mode leaves line ends to
// Parse.
bool SStringTable::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  Parse(bytes.data(), bytes.size());
  return true;
}

// The pointer leads into the table and stays good while the table lives, since adding other ids
// does not move existing entries.
const SWCharString* SStringTable::Find(UINT id) const {
  auto it = m_texts.find(id);
  return it == m_texts.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------------------
// Collection

SResCollection::SResCollection(std::u16string_view name, std::u16string_view folder, HMODULE module)
    : m_name(name), m_folder(folder), m_module(module) {}

ULONG SResCollection::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG SResCollection::Release() {
  // Acquire-release ordering makes what other threads did before their own Release visible to the
  // one that deletes.
  const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

namespace {

// Folder "lang", name "quodex" and tag "de" give "lang/quodex.de.strings"; an empty tag names the
// base file.
std::string FilePath(const SWCharString& folder, const SWCharString& name, const std::string& tag) {
  std::string path = SToUtf8(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += SToUtf8(name);
  if (!tag.empty()) {
    path += '.';
    path += tag;
  }
  path += ".strings";
  return path;
}

}  // namespace

bool SResCollection::Open() {
  const void* data = nullptr;
  SIZE_T size = 0;
  // A module resource that is found settles the matter, even without usable entries; the file is a
  // fallback for when there is none.
  if (m_module != nullptr && SUCCEEDED(FindModuleResource(m_module, u"STRINGTABLE", 1, &data, &size))) {
    m_base.Parse(data, size);
    return true;
  }
  if (!m_folder.empty() && m_base.Load(FilePath(m_folder, m_name, std::string()))) return true;
  return false;
}

// The caller must hold m_lock, because the cache may change.
const SStringTable* SResCollection::LanguageTable(const std::string& tag) {
  auto it = m_languages.find(tag);
  if (it != m_languages.end()) return it->second.get();
  std::unique_ptr<SStringTable> table;
  if (!m_folder.empty()) {
    table = std::make_unique<SStringTable>();
    if (!table->Load(FilePath(m_folder, m_name, tag))) table.reset();
  }
  const SStringTable* result = table.get();
  // A missing file is stored as NULL, so the disk is not tried again for that tag.
  m_languages.emplace(tag, std::move(table));
  return result;
}

// Needs m_lock as well. The chains keep raw pointers, which stay valid because tables are not
// removed while the collection lives. "de-CH" gives de-CH, de and base, without those that have no
// file.
const std::vector<const SStringTable*>& SResCollection::ChainFor(const std::string& localeId) {
  auto it = m_chains.find(localeId);
  if (it != m_chains.end()) return it->second;
  std::vector<const SStringTable*> chain;
  std::string tag = support_internal::LanguageTag(localeId);
  while (!tag.empty()) {
    if (const SStringTable* table = LanguageTable(tag)) chain.push_back(table);
    const size_t dash = tag.rfind('-');
    if (dash == std::string::npos) break;
    tag.erase(dash);
  }
  chain.push_back(&m_base);
  return m_chains.emplace(localeId, std::move(chain)).first->second;
}

bool SResCollection::GetString(UINT id, LCID locale, SWCharString& text) {
  text.clear();
  try {
    LCID effective = locale;
    if (effective == kLocaleNeutral) effective = SResManager::ThreadLocale();
    // A thread may itself have set locale 0, so the result is checked a second time.
    if (effective == kLocaleNeutral) effective = kLocaleUserDefault;
    const std::string localeId = support_internal::IcuLocaleId(effective);
    // Held through the whole search, since building a chain can read files and fill both maps.
    std::lock_guard<std::mutex> lock(m_lock);
    for (const SStringTable* table : ChainFor(localeId)) {
      if (const SWCharString* found = table->Find(id)) {
        text = *found;
        return true;
      }
    }
  } catch (...) {
    text.clear();  // out of memory: no text
  }
  return false;
}

// A missing id and an empty text look the same here; the overload with a bool tells them apart.
SWCharString SResCollection::GetString(UINT id, LCID locale) {
  SWCharString text;
  GetString(id, locale, text);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Manager

namespace {

struct ManagerState {
  std::mutex lock;
  int initialized = 0;
  std::map<std::tuple<SWCharString, SWCharString, HMODULE>, SResCollectionPtr> collections;
};

ManagerState& Manager() {
  static ManagerState* state = new ManagerState;  // never destroyed: modules may unload at exit
  return *state;
}

thread_local std::vector<LCID> t_locales;

}  // namespace

HRESULT SResManager::Initialize() {
  ManagerState& m = Manager();
  std::lock_guard<std::mutex> lock(m.lock);
  ++m.initialized;
  return S_OK;
}

void SResManager::Terminate() {
  std::map<std::tuple<SWCharString, SWCharString, HMODULE>, SResCollectionPtr> dropped;
  {
    ManagerState& m = Manager();
    std::lock_guard<std::mutex> lock(m.lock);
    // A surplus Terminate is ignored, so the count cannot go below 0.
    if (m.initialized == 0) return;
    if (--m.initialized == 0) dropped.swap(m.collections);
  }
  // The collections are released outside the lock.
}

SResCollectionPtr SResManager::GetCollection(std::u16string_view name, std::u16string_view folder, HMODULE module) {
  try {
    ManagerState& m = Manager();
    // Stays locked while the collection opens, so two threads asking for the same one cannot load
    // it twice.
    std::lock_guard<std::mutex> lock(m.lock);
    if (m.initialized == 0) {
      S_TRACE(STRACE_WARNING, "SResManager::GetCollection before SResManager::Initialize");
      return nullptr;
    }
    auto key = std::make_tuple(SWCharString(name), SWCharString(folder), module);
    auto it = m.collections.find(key);
    if (it != m.collections.end()) return it->second;
    // A new object already counts one reference, which Adopt takes over; the ordinary constructor
    // would add another and the object would never be freed.
    SResCollectionPtr collection = SResCollectionPtr::Adopt(new SResCollection(name, folder, module));
    // A failure is not remembered, so a later call tries again.
    if (!collection->Open()) {
      S_TRACE(STRACE_WARNING, u"string collection not found: " + SWCharString(name));
      return nullptr;
    }
    m.collections.emplace(std::move(key), collection);
    return collection;
  } catch (...) {
    return nullptr;
  }
}

HRESULT SResManager::ThreadInitialize(LCID locale, ULONG* cookie) {
  if (cookie == nullptr) return E_POINTER;
  try {
    t_locales.push_back(locale);
  } catch (...) {
    *cookie = 0;
    return E_OUTOFMEMORY;
  }
  *cookie = static_cast<ULONG>(t_locales.size());
  return S_OK;
}

HRESULT SResManager::ThreadUninitialize(ULONG cookie) {
  if (cookie == 0 || cookie > t_locales.size()) return E_INVALIDARG;
  // With cookies 1, 2 and 3 outstanding, undoing 2 also drops 3 and makes locale 1 current again.
  t_locales.resize(cookie - 1);
  return S_OK;
}

LCID SResManager::ThreadLocale() { return t_locales.empty() ? kLocaleNeutral : t_locales.back(); }

}  // namespace VUDar400
