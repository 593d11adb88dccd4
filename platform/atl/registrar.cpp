// The registrar: parses a registry script into a tree, then writes or removes it.
#include "atl/registrar.h"

#include <new>
#include <string>
#include <vector>

#include "com/guarded.h"

namespace {

using text = std::u16string;

// Syntax errors, unknown replacement names, bad numbers and undecodable bytes all end in this one
// code, which sets them apart from the Win32 codes made by FromStatus.
constexpr HRESULT kScriptError = DISP_E_EXCEPTION;

// One script entry. A Value uses name with type and either str (REG_SZ) or number (REG_DWORD); a
// Key uses the same fields for its default value if hasValue is set, and is the only kind with
// children; a Delete needs just the name.
struct Node {
  enum Kind { Key, Value, Delete } kind = Key;
  bool noRemove = false;
  bool forceRemove = false;
  text name;
  bool hasValue = false;
  DWORD type = REG_SZ;
  text str;
  DWORD number = 0;
  std::vector<Node> children;
};

// hkey is one of the predefined roots, so nobody has to close it.
struct Root {
  HKEY hkey;
  std::vector<Node> children;
};

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Folds ASCII letters only; other letters must match exactly.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualNoCase(const text& a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  // Both texts must end together: "HKC" against "HKCR" leaves the loop at i = 3 with 'R' still
  // unread, so they differ.
  return i == a.size() && b[i] == 0;
}

bool EqualNoCase(const text& a, const text& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

struct Token {
  text value;
  bool quoted = false;
  // A quoted token never counts as a keyword or a brace, which lets a script name a key 'Delete'
  // or 'val'.
  bool Is(const char16_t* word) const { return !quoted && EqualNoCase(value, word); }
};

// Recursive descent over the text with m_pos as the sole cursor. Script and replacement table are
// referenced, not copied, so both must outlive the parser.
class Parser {
 public:
  Parser(const text& script, const _ATL_REGMAP_ENTRY* replacements) : m_s(script), m_repl(replacements) {}

  HRESULT Parse(std::vector<Root>& roots) {
    Token t;
    HRESULT hr;
    while ((hr = Next(t)) == S_OK) {
      Root root{};
      if (!RootKey(t, root.hkey)) return kScriptError;
      if (FAILED(hr = Expect(u"{"))) return hr;
      if (FAILED(hr = Body(root.children))) return hr;
      roots.push_back(std::move(root));
    }
    // Running out of text is the normal end here, between root blocks; inside a block Body treats
    // it as an error.
    return hr == S_FALSE ? S_OK : hr;
  }

 private:
  static bool RootKey(const Token& t, HKEY& hk) {
    if (t.Is(u"HKCR") || t.Is(u"HKEY_CLASSES_ROOT")) {
      hk = HKEY_CLASSES_ROOT;
    } else if (t.Is(u"HKCU") || t.Is(u"HKEY_CURRENT_USER")) {
      hk = HKEY_CURRENT_USER;
    } else if (t.Is(u"HKLM") || t.Is(u"HKEY_LOCAL_MACHINE")) {
      hk = HKEY_LOCAL_MACHINE;
    } else {
      return false;
    }
    return true;
  }

  // The entries of a block up to and including its closing brace.
  HRESULT Body(std::vector<Node>& out) {
    for (;;) {
      Token t;
      HRESULT hr = Next(t);
      if (hr != S_OK) return FAILED(hr) ? hr : kScriptError;  // end of text inside a block
      if (t.Is(u"}")) return S_OK;
      Node node;
      if (t.Is(u"Delete")) {
        node.kind = Node::Delete;
        if (FAILED(hr = Name(node.name))) return hr;
        out.push_back(std::move(node));
        continue;
      }
      if (t.Is(u"ForceRemove")) {
        node.forceRemove = true;
        // The modifier is consumed and t now holds the entry itself, so the test for val below
        // also serves "NoRemove val".
        if ((hr = Next(t)) != S_OK) return kScriptError;
      } else if (t.Is(u"NoRemove")) {
        node.noRemove = true;
        if ((hr = Next(t)) != S_OK) return kScriptError;
      }
      if (t.Is(u"val")) {
        node.kind = Node::Value;
        if (FAILED(hr = Name(node.name))) return hr;
        if (FAILED(hr = Expect(u"="))) return hr;
        if (FAILED(hr = TypedValue(node))) return hr;
        out.push_back(std::move(node));
        continue;
      }
      // An empty name, for example from a replacement with empty data, must not get through: the
      // registry functions take an empty subkey name as the parent key itself.
      if (t.Is(u"{") || t.Is(u"}") || t.Is(u"=") || t.value.empty()) return kScriptError;
      node.name = t.value;
      // An optional default value, then an optional block.
      size_t mark = m_pos;
      // Reads one token ahead to see whether a value or a block follows. In "A B { }" the token
      // after A is B, so the cursor goes back to mark and B is read again as the next entry.
      hr = Next(t);
      if (FAILED(hr)) return hr;
      if (hr == S_OK && t.Is(u"=")) {
        if (FAILED(hr = TypedValue(node))) return hr;
        // The mark moves past the value, so that stepping back returns to the token after it and
        // does not read the value twice.
        mark = m_pos;
        hr = Next(t);
        if (FAILED(hr)) return hr;
      }
      if (hr == S_OK && t.Is(u"{")) {
        if (FAILED(hr = Body(node.children))) return hr;
      } else {
        m_pos = mark;
      }
      out.push_back(std::move(node));
    }
  }

  HRESULT Name(text& name) {
    Token t;
    HRESULT hr = Next(t);
    if (hr != S_OK) return kScriptError;
    if (!t.quoted && (t.value == u"{" || t.value == u"}" || t.value == u"=")) return kScriptError;
    if (t.value.empty()) return kScriptError;
    name = std::move(t.value);
    return S_OK;
  }

  HRESULT Expect(const char16_t* word) {
    Token t;
    HRESULT hr = Next(t);
    if (hr != S_OK || !t.Is(word)) return kScriptError;
    return S_OK;
  }

  HRESULT TypedValue(Node& node) {
    Token type, value;
    // Both tokens are read before the type is checked. For type s an empty text is a valid value;
    // for d, ParseNumber refuses it.
    if (Next(type) != S_OK || Next(value) != S_OK) return kScriptError;
    node.hasValue = true;
    if (type.Is(u"s")) {
      node.type = REG_SZ;
      node.str = std::move(value.value);
      return S_OK;
    }
    if (type.Is(u"d")) {
      node.type = REG_DWORD;
      return ParseNumber(value.value, node.number) ? S_OK : kScriptError;
    }
    return kScriptError;
  }

  static bool ParseNumber(const text& v, DWORD& out) {
    size_t i = 0;
    unsigned base = 10;
    // The prefix counts only if something follows it; a bare "0x" is read as decimal and fails at
    // the 'x'.
    if (v.size() > 2 && v[0] == u'0' && (v[1] == u'x' || v[1] == u'X')) {
      base = 16;
      i = 2;
    } else if (v.size() > 2 && v[0] == u'&' && (v[1] == u'H' || v[1] == u'h')) {
      base = 16;
      i = 2;
    }
    if (i >= v.size()) return false;
    unsigned long long n = 0;
    for (; i < v.size(); ++i) {
      const char16_t c = v[i];
      unsigned d;
      if (c >= u'0' && c <= u'9') {
        d = c - u'0';
      } else if (base == 16 && c >= u'a' && c <= u'f') {
        d = c - u'a' + 10;
      } else if (base == 16 && c >= u'A' && c <= u'F') {
        d = c - u'A' + 10;
      } else {
        return false;
      }
      n = n * base + d;
      // Checking after every digit keeps n within 32 bits before the next multiplication, so the
      // 64-bit sum can't wrap. "0x1F" gives 1, then 1 * 16 + 15 = 31; 4294967295 passes and
      // 4294967296 is refused.
      if (n > 0xFFFFFFFFULL) return false;
    }
    out = static_cast<DWORD>(n);
    return true;
  }

  // S_OK with a token, S_FALSE at the end of the text, an error for a malformed token.
  HRESULT Next(Token& t) {
    while (m_pos < m_s.size() && IsSpace(m_s[m_pos])) ++m_pos;
    if (m_pos >= m_s.size()) return S_FALSE;
    text raw;
    t.quoted = false;
    // Quoted text runs to the next single quote, with a doubled one standing for itself: 'it''s'
    // yields it's. An unquoted token ends only at white space, so "CLSID{" is one token and braces
    // need space around them.
    if (m_s[m_pos] == u'\'') {
      t.quoted = true;
      ++m_pos;
      for (;;) {
        if (m_pos >= m_s.size()) return kScriptError;  // unterminated quote
        const char16_t c = m_s[m_pos++];
        if (c == u'\'') {
          if (m_pos < m_s.size() && m_s[m_pos] == u'\'') {
            raw.push_back(u'\'');
            ++m_pos;
            continue;
          }
          break;
        }
        raw.push_back(c);
      }
    } else {
      while (m_pos < m_s.size() && !IsSpace(m_s[m_pos])) raw.push_back(m_s[m_pos++]);
    }
    // Replacement happens after the text is split, so a replacement with spaces or quotes in it
    // stays within one token.
    return Expand(raw, t.value);
  }

  HRESULT Expand(const text& raw, text& out) const {
    out.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != u'%') {
        out.push_back(raw[i]);
        continue;
      }
      const size_t end = raw.find(u'%', i + 1);
      if (end == text::npos) return kScriptError;
      // Two adjacent per cent signs: "100%%" becomes "100%".
      if (end == i + 1) {
        out.push_back(u'%');
      } else {
        const text name = raw.substr(i + 1, end - i - 1);
        const OLECHAR* found = nullptr;
        // The first matching entry wins. With a null table the loop doesn't run, so any named
        // replacement is an error.
        for (const _ATL_REGMAP_ENTRY* e = m_repl; e != nullptr && e->szKey != nullptr; ++e) {
          if (EqualNoCase(name, text(e->szKey))) {
            // A null szData is turned into empty text, because a null found means that the name is
            // unknown.
            found = e->szData != nullptr ? e->szData : u"";
            break;
          }
        }
        if (found == nullptr) return kScriptError;
        out.append(found);
      }
      // Continues behind the closing per cent sign; the inserted text is not scanned again, so per
      // cent signs in it stay as they are.
      i = end;
    }
    return S_OK;
  }

  const text& m_s;
  const _ATL_REGMAP_ENTRY* m_repl;
  size_t m_pos = 0;
};

// For example, status 5 (access denied) becomes 0x80070005.
HRESULT FromStatus(LSTATUS rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<ULONG>(rc)); }

// Callers that delete or open a key treat these codes as success, because what they wanted gone is
// already gone.
bool IsMissing(LSTATUS rc) { return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND; }

HRESULT SetValue(HKEY hk, const char16_t* name, const Node& n) {
  if (n.type == REG_DWORD) {
    return FromStatus(RegSetValueExW(hk, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n.number), sizeof(DWORD)));
  }
  // The size is in bytes and includes the terminating zero: "abc" takes (3 + 1) * 2 = 8.
  const DWORD cb = static_cast<DWORD>((n.str.size() + 1) * sizeof(char16_t));
  return FromStatus(RegSetValueExW(hk, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(n.str.c_str()), cb));
}

// Applies the entries in script order and stops at the first failure; what was written before it
// stays in the registry.
HRESULT Register(HKEY parent, const std::vector<Node>& nodes) {
  for (const Node& n : nodes) {
    HRESULT hr = S_OK;
    switch (n.kind) {
      case Node::Delete: {
        LSTATUS rc = RegDeleteTreeW(parent, n.name.c_str());
        if (rc != ERROR_SUCCESS && !IsMissing(rc)) return FromStatus(rc);
        break;
      }
      case Node::Value:
        hr = SetValue(parent, n.name.c_str(), n);
        if (FAILED(hr)) return hr;
        break;
      case Node::Key: {
        // Removing the old tree first keeps leftovers of an earlier registration from mixing with
        // the new entries.
        if (n.forceRemove) {
          LSTATUS rc = RegDeleteTreeW(parent, n.name.c_str());
          if (rc != ERROR_SUCCESS && !IsMissing(rc)) return FromStatus(rc);
        }
        HKEY hk = nullptr;
        hr = FromStatus(RegCreateKeyExW(parent, n.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                        nullptr, &hk, nullptr));
        if (FAILED(hr)) return hr;
        // A null name addresses the key's default value.
        if (n.hasValue) hr = SetValue(hk, nullptr, n);
        if (SUCCEEDED(hr)) hr = Register(hk, n.children);
        // The handle is closed before hr is examined, so a failure further down the tree doesn't
        // leak it.
        RegCloseKey(hk);
        if (FAILED(hr)) return hr;
        break;
      }
    }
  }
  return S_OK;
}

bool HasSubkeys(HKEY hk) {
  char16_t name[256];
  DWORD len = 256;
  LSTATUS rc = RegEnumKeyExW(hk, 0, name, &len, nullptr, nullptr, nullptr, nullptr);
  // Any other result, even an error, counts as having subkeys, so in doubt the key is kept. The
  // buffer of 256 holds the longest key name, 255 characters, plus its zero.
  return rc != ERROR_NO_MORE_ITEMS;
}

HRESULT Unregister(HKEY parent, const std::vector<Node>& nodes) {
  for (const Node& n : nodes) {
    switch (n.kind) {
      case Node::Delete:
        // Delete entries act at registration only; there is nothing to undo.
        break;
      case Node::Value:
        if (!n.noRemove) {
          LSTATUS rc = RegDeleteValueW(parent, n.name.c_str());
          if (rc != ERROR_SUCCESS && !IsMissing(rc)) return FromStatus(rc);
        }
        break;
      case Node::Key: {
        // The whole tree goes at once, so the children listed in the script need no visit.
        if (n.forceRemove && !n.noRemove) {
          LSTATUS rc = RegDeleteTreeW(parent, n.name.c_str());
          if (rc != ERROR_SUCCESS && !IsMissing(rc)) return FromStatus(rc);
          break;
        }
        HKEY hk = nullptr;
        LSTATUS rc = RegOpenKeyExW(parent, n.name.c_str(), 0, KEY_ALL_ACCESS, &hk);
        if (IsMissing(rc)) break;  // nothing of it is left
        if (rc != ERROR_SUCCESS) return FromStatus(rc);
        // Children go first, since removing them may be what leaves this key without subkeys.
        HRESULT hr = Unregister(hk, n.children);
        // Only subkeys count: values still in the key don't prevent its removal and disappear with
        // it.
        const bool empty = SUCCEEDED(hr) && !HasSubkeys(hk);
        RegCloseKey(hk);
        if (FAILED(hr)) return hr;
        if (!n.noRemove && empty) {
          rc = RegDeleteKeyW(parent, n.name.c_str());
          if (rc != ERROR_SUCCESS && !IsMissing(rc)) return FromStatus(rc);
        }
        break;
      }
    }
  }
  return S_OK;
}

// The script is parsed completely before the first registry call, so a syntax error near its end
// can't leave half of it applied. A registry failure, by contrast, stops at that point without
// rolling back.
HRESULT Run(const std::u16string& script, const _ATL_REGMAP_ENTRY* replacements, BOOL bRegister) {
  std::vector<Root> roots;
  Parser parser(script, replacements);
  HRESULT hr = parser.Parse(roots);
  if (FAILED(hr)) return hr;
  for (const Root& root : roots) {
    hr = bRegister ? Register(root.hkey, root.children) : Unregister(root.hkey, root.children);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// UTF-8 (an optional byte-order mark skipped) or UTF-16LE with its byte-order mark.
bool DecodeScript(const BYTE* data, SIZE_T size, std::u16string& out) {
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    // The low byte comes first: 0x41 0x00 gives 0x0041. A zero unit ends the text, and an odd last
    // byte is ignored.
    for (SIZE_T i = 2; i + 1 < size; i += 2) {
      const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
      if (c == 0) break;
      out.push_back(c);
    }
    return true;
  }
  SIZE_T i = 0;
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) i = 3;
  while (i < size) {
    const BYTE b = data[i];
    // A zero byte ends the text, so padding behind the script is not parsed.
    if (b == 0) break;
    char32_t cp;
    int extra;
    if (b < 0x80) {
      cp = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      extra = 3;
    } else {
      return false;
    }
    // The whole sequence must lie within the data, or the loop below would read past its end.
    if (i + static_cast<SIZE_T>(extra) >= size) return false;
    for (int k = 1; k <= extra; ++k) {
      const BYTE c = data[i + static_cast<SIZE_T>(k)];
      if ((c & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and then 0x20AC.
      cp = (cp << 6) | (c & 0x3F);
    }
    i += static_cast<SIZE_T>(extra) + 1;
    if (cp >= 0x10000) {
      // Values beyond 16 bits need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives
      // 0xD83D and 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return true;
}

}  // namespace

HRESULT AtlRegistryRunScript(LPCOLESTR script, const _ATL_REGMAP_ENTRY* replacements, BOOL bRegister) {
  if (script == nullptr) return E_INVALIDARG;
  // The string copy is made inside the guarded call because it can throw when memory runs out.
  return qx::Guarded([&] { return Run(std::u16string(script), replacements, bRegister); });
}

HRESULT AtlRegistryRunResource(HMODULE hModule, int id, const _ATL_REGMAP_ENTRY* replacements, BOOL bRegister) {
  const void* data = nullptr;
  SIZE_T size = 0;
  HRESULT hr = FindModuleResource(hModule, u"REGISTRY", id, &data, &size);
  if (FAILED(hr)) return hr;
  // Success with no data still has to be refused, because DecodeScript reads through the pointer.
  if (data == nullptr) return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
  return qx::Guarded([&] {
    std::u16string script;
    if (!DecodeScript(static_cast<const BYTE*>(data), size, script)) return kScriptError;
    return Run(script, replacements, bRegister);
  });
}
