// The registry: three trees of keys and values (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
// HKEY_LOCAL_MACHINE) kept in one text file.
//
// The file is UTF-8 text, one record a line:
//
//   quodex-registry 1                         first line: format and version
//   # ...                                     comment (also blank lines)
//   key "HKEY_CLASSES_ROOT" "CLSID" "{...}"   a key: the quoted name of each level from the root
//   value "" sz "Widget Class"                a value of the last key ("" is the default value)
//   value "Count" dword 42                    REG_DWORD of four bytes, decimal
//   value "Blob" hex:3 "00ff10"               any other data: type number and bytes in hex
//   end                                       last line; a file without it is damaged
//
// "sz" and "expand_sz" hold REG_SZ/REG_EXPAND_SZ data that is a NUL-terminated text without
// inner NULs; other texts are written as hex. Quoted strings escape \\, \", \n, \r, \t, and any
// other control character or lone surrogate as \uXXXX.
//
// Keys and value names compare ignoring the case of the letters A to Z and keep the spelling
// with which they were created. Subkeys enumerate in that case-folded order, values in the
// order they were first set.
//
// Reading takes no lock: the file is only ever replaced whole by rename, and a read re-reads it
// when its stamp (device, inode, size, times) changed. A change takes an exclusive flock on
// "<file>.lock", always re-reads the file (a stamp can repeat: a reused inode with the same size
// and timestamps), applies the change and writes a temporary file in the same folder that is
// renamed over the registry file; two processes that change the registry at the same time
// therefore lose nothing.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "com/runtime_internal.h"

namespace {

using qx_rt::FoldAscii;

constexpr int kRootCount = 3;
const char16_t* const kRootNames[kRootCount] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE"};
constexpr size_t kMaxKeyName = 255;

struct Value {
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct Key {
  std::u16string name;
  std::map<std::u16string, std::unique_ptr<Key>> children;  // by folded name
  std::vector<Value> values;

  Key* Child(const std::u16string& folded) const {
    auto it = children.find(folded);
    return it == children.end() ? nullptr : it->second.get();
  }
  Value* FindValue(std::u16string_view name) {
    const std::u16string f = FoldAscii(name);
    for (auto& v : values)
      if (FoldAscii(v.name) == f) return &v;
    return nullptr;
  }
};

struct Tree {
  Key roots[kRootCount];
  Tree() {
    for (int i = 0; i < kRootCount; ++i) roots[i].name = kRootNames[i];
  }
  void Clear() {
    for (auto& r : roots) {
      r.children.clear();
      r.values.clear();
    }
  }
};

}  // namespace

// An open key: the root and the folded names of the path below it. Keys are found again by
// path on every call, since the tree is rebuilt whenever the file changes.
struct HKEY__ {
  int root;
  std::vector<std::u16string> path;
  REGSAM sam;
};

namespace {

struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtime = 0;
  long long ctime = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  s.ctime = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return s;
}

void MakeParentFolders(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string dir = path.substr(0, i);
    mkdir(dir.c_str(), 0700);  // an existing folder is fine; a real failure shows when opening
  }
}

// Holds the cross-process lock of the registry file.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    const std::string lock = path + ".lock";
    fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno == ENOENT) {
      MakeParentFolders(path);
      fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) {
      flock(fd_, LOCK_UN);
      close(fd_);
    }
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct Store {
  std::recursive_mutex mutex;
  std::string path;
  bool loaded = false;
  FileStamp stamp;
  std::string text;      // the file's bytes that the tree was built from (when hasText)
  bool hasText = false;
  LONG status = ERROR_SUCCESS;  // ERROR_REGISTRY_CORRUPT / ERROR_REGISTRY_IO_FAILED when the file is bad
  Tree tree;
  std::set<HKEY__*> handles;
  // A batch (QxRegistryBeginBatch): the thread that opened it holds mutex and the file lock,
  // and changes stay in memory until the batch ends.
  int batchDepth = 0;
  std::unique_ptr<FileLock> batchLock;
  bool batchDirty = false;
};

// Never destroyed: handles and the tree may be used from static destructors of other objects.
Store& TheStore() {
  static Store* store = new Store;
  return *store;
}

std::string ConfiguredPath() {
  const char* env = std::getenv("QUODEX_REGISTRY");
  if (env && *env) return env;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/quodex/registry";
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
  }
  return std::string(home && *home ? home : "/tmp") + "/.config/quodex/registry";
}

// ---- text form ----------------------------------------------------------------------------

// Appends s as a quoted string. Works on a raw buffer: the registry is written whole on every
// change, so this is the hot path of registration.
void AppendQuoted(std::string& out, std::u16string_view s) {
  static const char kHex[] = "0123456789abcdef";
  const size_t old = out.size();
  out.resize(old + 2 + 6 * s.size());  // the longest escape per unit is \uXXXX
  char* d = out.data() + old;
  *d++ = '"';
  for (size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    if (c >= 0x20 && c < 0x7F) {
      if (c == u'\\' || c == u'"') *d++ = '\\';
      *d++ = static_cast<char>(c);
      continue;
    }
    if (c == u'\n' || c == u'\r' || c == u'\t') {
      *d++ = '\\';
      *d++ = c == u'\n' ? 'n' : c == u'\r' ? 'r' : 't';
      continue;
    }
    char32_t cp = c;
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
      *d++ = '\\';
      *d++ = 'u';
      for (int sh = 12; sh >= 0; sh -= 4) *d++ = kHex[(c >> sh) & 0xF];
      continue;
    }
    if (cp < 0x800) {
      *d++ = static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      *d++ = static_cast<char>(0xE0 | (cp >> 12));
      *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
      *d++ = static_cast<char>(0xF0 | (cp >> 18));
      *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    *d++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  *d++ = '"';
  out.resize(static_cast<size_t>(d - out.data()));
}

bool IsPlainText(const Value& v) {
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return false;
  if (v.data.size() < 2 || v.data.size() % 2) return false;
  const size_t n = v.data.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    char16_t c;
    std::memcpy(&c, &v.data[i * 2], 2);
    if ((c == 0) != (i == n - 1)) return false;
  }
  return true;
}

// Writes a key, its values and its subkeys; line is the key's own "key ..." line.
void WriteKey(std::string& out, const Key& key, const std::string& line) {
  out += line;
  out += '\n';
  for (const auto& v : key.values) {
    out += "value ";
    AppendQuoted(out, v.name);
    if (IsPlainText(v)) {
      out += v.type == REG_SZ ? " sz " : " expand_sz ";
      std::u16string text(v.data.size() / 2 - 1, u'\0');
      std::memcpy(text.data(), v.data.data(), text.size() * 2);
      AppendQuoted(out, text);
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
      DWORD d;
      std::memcpy(&d, v.data.data(), 4);
      out += " dword ";
      out += std::to_string(d);
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += " hex:";
      out += std::to_string(v.type);
      out += " \"";
      for (BYTE b : v.data) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
      out += '"';
    }
    out += '\n';
  }
  std::string childLine;
  for (const auto& [folded, child] : key.children) {
    childLine.assign(line);
    childLine += ' ';
    AppendQuoted(childLine, child->name);
    WriteKey(out, *child, childLine);
  }
}

std::string Serialize(const Tree& tree) {
  std::string out =
      "quodex-registry 1\n"
      "# Keys, each followed by its values; written by the platform, read back whole.\n";
  for (const auto& root : tree.roots) {
    std::string line = "key ";
    AppendQuoted(line, root.name);
    WriteKey(out, root, line);
  }
  out += "end\n";
  return out;
}

// Splits one line into tokens: bare words and quoted strings (decoded). False when malformed.
struct Token {
  bool quoted;
  std::u16string text;  // quoted strings
  std::string word;     // bare words
};

bool ReadHex4(std::string_view s, size_t pos, char16_t* out) {
  if (pos + 4 > s.size()) return false;
  unsigned v = 0;
  for (size_t i = 0; i < 4; ++i) {
    char c = s[pos + i];
    int h = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (h < 0) return false;
    v = v * 16 + static_cast<unsigned>(h);
  }
  *out = static_cast<char16_t>(v);
  return true;
}

bool Tokenize(std::string_view line, std::vector<Token>& tokens) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    Token t;
    if (line[i] == '"') {
      t.quoted = true;
      ++i;
      std::string run;  // pending UTF-8 bytes
      auto flush = [&]() -> bool {
        if (run.empty()) return true;
        std::u16string u = qx_rt::ToUtf16(run);
        if (qx_rt::ToUtf8(u) != run) return false;  // invalid UTF-8
        t.text += u;
        run.clear();
        return true;
      };
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
          run += c;
          continue;
        }
        if (i >= line.size() || !flush()) return false;
        char e = line[i++];
        char16_t u;
        switch (e) {
          case '\\': t.text += u'\\'; break;
          case '"': t.text += u'"'; break;
          case 'n': t.text += u'\n'; break;
          case 'r': t.text += u'\r'; break;
          case 't': t.text += u'\t'; break;
          case 'u':
            if (!ReadHex4(line, i, &u)) return false;
            i += 4;
            t.text += u;
            break;
          default:
            return false;
        }
      }
      if (!closed || !flush()) return false;
      if (i < line.size() && line[i] != ' ' && line[i] != '\t') return false;
    } else {
      t.quoted = false;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
        if (line[i] == '"') return false;
        t.word += line[i++];
      }
    }
    tokens.push_back(std::move(t));
  }
  return true;
}

bool ParseUnsigned(const std::string& s, unsigned long long max, unsigned long long* out) {
  if (s.empty() || s.size() > 20) return false;
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    unsigned long long next = v * 10 + static_cast<unsigned>(c - '0');
    if (next / 10 != v) return false;
    v = next;
  }
  if (v > max) return false;
  *out = v;
  return true;
}

bool Parse(const std::string& text, Tree& tree) {
  tree.Clear();
  if (text.empty()) return true;  // a freshly created, empty file
  size_t pos = 0;
  bool first = true, ended = false;
  Key* current = nullptr;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) return false;  // every line ends with a line feed
    std::string_view line(text.data() + pos, nl - pos);
    pos = nl + 1;
    if (ended) {
      if (!line.empty()) return false;
      continue;
    }
    if (first) {
      if (line != "quodex-registry 1") return false;
      first = false;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::vector<Token> tokens;
    if (!Tokenize(line, tokens) || tokens.empty() || tokens[0].quoted) return false;
    const std::string& kind = tokens[0].word;
    if (kind == "end" && tokens.size() == 1) {
      ended = true;
    } else if (kind == "key") {
      if (tokens.size() < 2 || !tokens[1].quoted) return false;
      int root = -1;
      for (int r = 0; r < kRootCount; ++r)
        if (tokens[1].text == kRootNames[r]) root = r;
      if (root < 0) return false;
      Key* k = &tree.roots[root];
      for (size_t i = 2; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (!t.quoted || t.text.empty() || t.text.size() > kMaxKeyName || t.text.find(u'\\') != std::u16string::npos)
          return false;
        auto& slot = k->children[FoldAscii(t.text)];
        if (!slot) {
          slot = std::make_unique<Key>();
          slot->name = t.text;
        }
        k = slot.get();
      }
      current = k;
    } else if (kind == "value") {
      if (!current || tokens.size() != 4 || !tokens[1].quoted) return false;
      Value v;
      v.name = tokens[1].text;
      const Token& type = tokens[2];
      const Token& data = tokens[3];
      if (type.quoted) return false;
      if (type.word == "sz" || type.word == "expand_sz") {
        if (!data.quoted) return false;
        v.type = type.word == "sz" ? REG_SZ : REG_EXPAND_SZ;
        v.data.resize((data.text.size() + 1) * 2, 0);
        std::memcpy(v.data.data(), data.text.data(), data.text.size() * 2);
      } else if (type.word == "dword") {
        unsigned long long d;
        if (data.quoted || !ParseUnsigned(data.word, 0xFFFFFFFFull, &d)) return false;
        v.type = REG_DWORD;
        DWORD dw = static_cast<DWORD>(d);
        v.data.resize(4);
        std::memcpy(v.data.data(), &dw, 4);
      } else if (type.word.rfind("hex:", 0) == 0) {
        unsigned long long t;
        if (!ParseUnsigned(type.word.substr(4), 0xFFFFFFFFull, &t) || !data.quoted || data.text.size() % 2) return false;
        v.type = static_cast<DWORD>(t);
        for (size_t i = 0; i < data.text.size(); i += 2) {
          int b = 0;
          for (size_t k = 0; k < 2; ++k) {
            char16_t c = data.text[i + k];
            int h = (c >= u'0' && c <= u'9') ? c - u'0' : (c >= u'a' && c <= u'f') ? c - u'a' + 10 : -1;
            if (h < 0) return false;
            b = b * 16 + h;
          }
          v.data.push_back(static_cast<BYTE>(b));
        }
      } else {
        return false;
      }
      if (Value* old = current->FindValue(v.name)) {
        *old = std::move(v);
      } else {
        current->values.push_back(std::move(v));
      }
    } else {
      return false;
    }
  }
  return ended;
}

// ---- loading and saving -------------------------------------------------------------------

bool ReadAll(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

// Follows a change of the configured file name. Caller holds the store's mutex.
void UpdatePath(Store& s) {
  std::string path = ConfiguredPath();
  if (path != s.path) {
    s.path = std::move(path);
    s.loaded = false;
  }
}

// Brings the tree up to date with the file. Without `always` the file is read again only when
// its stamp changed, which is enough for lock-free reads; under the file lock a change passes
// `always`, since a stamp can repeat (a reused inode with the same size and timestamps) and
// another process's write must never be lost. Caller holds the store's mutex.
// A read scope of the calling thread (qx_rt::RegistryReadScope) looks at the file once.
thread_local int t_readScopeDepth = 0;
thread_local bool t_readScopeFresh = false;

void Refresh(Store& s, bool always = false) {
  if (s.batchDepth > 0) return;  // the file is locked by this batch and the tree is ahead of it
  if (!always && t_readScopeDepth > 0) {
    if (t_readScopeFresh) return;
    t_readScopeFresh = true;
  }
  UpdatePath(s);
  struct stat st;
  FileStamp now;
  if (stat(s.path.c_str(), &st) == 0) {
    now = StampOf(st);
  } else if (errno != ENOENT && errno != ENOTDIR) {
    s.tree.Clear();
    s.status = ERROR_REGISTRY_IO_FAILED;
    s.loaded = false;
    return;
  }
  if (s.loaded && !always && now == s.stamp) return;
  const bool wasCurrent = s.loaded && s.status == ERROR_SUCCESS;
  int fd = open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  bool ok = true;
  if (fd < 0) {
    ok = errno == ENOENT || errno == ENOTDIR;  // no file yet: an empty registry
  } else {
    ok = fstat(fd, &st) == 0 && ReadAll(fd, text);
    close(fd);
  }
  // The same bytes as the tree was built from: nothing to parse.
  if (ok && fd >= 0 && wasCurrent && s.hasText && text == s.text) {
    s.stamp = StampOf(st);
    return;
  }
  s.tree.Clear();
  s.text.clear();
  s.hasText = false;
  s.status = ERROR_SUCCESS;
  s.stamp = FileStamp{};
  s.loaded = ok;
  if (!ok) {
    s.status = ERROR_REGISTRY_IO_FAILED;
    return;
  }
  if (fd < 0) return;
  s.stamp = StampOf(st);
  if (!Parse(text, s.tree)) {
    s.tree.Clear();
    s.status = ERROR_REGISTRY_CORRUPT;
    return;
  }
  s.text = std::move(text);
  s.hasText = true;
}

bool WriteAllTo(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes the tree to a temporary file renamed over the registry file. Caller holds the file lock.
LONG WriteTree(Store& s) {
  std::string text = Serialize(s.tree);
  std::string tmp = s.path + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  bool ok = fd >= 0;
  struct stat st;
  if (ok) {
    ok = fchmod(fd, 0600) == 0 && WriteAllTo(fd, text);
    close(fd);
    ok = ok && rename(tmp.c_str(), s.path.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    // The stamp of the renamed file (renaming changes its ctime); nobody else writes while
    // we hold the lock.
    ok = ok && stat(s.path.c_str(), &st) == 0;
  }
  if (!ok) {
    s.loaded = false;  // the tree in memory no longer matches the file: read it again
    return ERROR_REGISTRY_IO_FAILED;
  }
  s.stamp = StampOf(st);
  s.text = std::move(text);
  s.hasText = true;
  return ERROR_SUCCESS;
}

// Applies a change under the file lock and writes the file (in a batch: only marks the tree
// changed). change returns an error code and sets *changed when it modified the tree. Caller
// holds the store's mutex.
template <class F>
LONG Mutate(Store& s, F&& change) {
  if (s.batchDepth > 0) {
    if (s.status != ERROR_SUCCESS) return s.status;
    bool changed = false;
    LONG rc = change(s.tree, &changed);
    s.batchDirty = s.batchDirty || changed;
    return rc;
  }
  UpdatePath(s);
  FileLock lock(s.path);
  if (!lock.ok()) return ERROR_REGISTRY_IO_FAILED;
  Refresh(s, true);  // another process may have written before we took the lock
  if (s.status != ERROR_SUCCESS) return s.status;
  bool changed = false;
  LONG rc = change(s.tree, &changed);
  if (!changed) return rc;
  LONG wrc = WriteTree(s);
  return wrc != ERROR_SUCCESS ? wrc : rc;
}

// ---- keys ---------------------------------------------------------------------------------

bool IsPredefined(HKEY h, int* root) {
  const auto v = reinterpret_cast<ULONG_PTR>(h);
  if (v >= 0x80000000u && v < 0x80000000u + kRootCount) {
    *root = static_cast<int>(v - 0x80000000u);
    return true;
  }
  return false;
}

struct Where {
  int root = 0;
  std::vector<std::u16string> path;
  REGSAM sam = KEY_ALL_ACCESS;
};

// Resolves a handle to its place. Caller holds the mutex.
LONG Locate(Store& s, HKEY h, Where* w) {
  int root;
  if (IsPredefined(h, &root)) {
    w->root = root;
    w->path.clear();
    w->sam = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  if (!h || !s.handles.count(h)) return ERROR_INVALID_HANDLE;
  w->root = h->root;
  w->path = h->path;
  w->sam = h->sam;
  return ERROR_SUCCESS;
}

// Splits a subkey path at backslashes into folded names and spellings. A trailing backslash is
// allowed; a leading one or an empty level is not.
LONG SplitPath(LPCWSTR sub, std::vector<std::u16string>* names) {
  names->clear();
  if (!sub || !*sub) return ERROR_SUCCESS;
  std::u16string_view v(sub);
  if (v[0] == u'\\') return ERROR_BAD_PATHNAME;
  size_t start = 0;
  while (start < v.size()) {
    size_t end = v.find(u'\\', start);
    if (end == std::u16string_view::npos) end = v.size();
    if (end == start) return ERROR_BAD_PATHNAME;
    if (end - start > kMaxKeyName) return ERROR_INVALID_PARAMETER;
    names->emplace_back(v.substr(start, end - start));
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

Key* Find(Tree& t, int root, const std::vector<std::u16string>& folded) {
  Key* k = &t.roots[root];
  for (const auto& n : folded) {
    k = k->Child(n);
    if (!k) return nullptr;
  }
  return k;
}

// The key of a handle; ERROR_KEY_DELETED when it no longer exists.
LONG KeyOf(Store& s, HKEY h, Key** key, Where* w) {
  LONG rc = Locate(s, h, w);
  if (rc != ERROR_SUCCESS) return rc;
  *key = Find(s.tree, w->root, w->path);
  return *key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

HKEY NewHandle(Store& s, int root, std::vector<std::u16string> path, REGSAM sam) {
  auto* h = new HKEY__{root, std::move(path), sam};
  s.handles.insert(h);
  return h;
}

// Brings the tree up to date and finds the key of a handle, which must grant `access` (0: any).
// Caller holds the store's mutex.
LONG CurrentKey(Store& s, HKEY h, REGSAM access, Key** key, Where* w) {
  Refresh(s);
  if (s.status != ERROR_SUCCESS) return s.status;
  LONG rc = KeyOf(s, h, key, w);
  if (rc != ERROR_SUCCESS) return rc;
  return (w->sam & access) == access ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// One call's hold on the store: its mutex, and the key of a handle brought up to date with the
// access checked (CurrentKey); rc is CurrentKey's result.
struct KeyCall {
  KeyCall(HKEY h, REGSAM access) : s(TheStore()), guard(s.mutex) { rc = CurrentKey(s, h, access, &key, &w); }
  Store& s;
  std::lock_guard<std::recursive_mutex> guard;
  Where w;
  Key* key = nullptr;
  LONG rc = ERROR_SUCCESS;
};

// The folded path of a subkey below a place.
std::vector<std::u16string> Below(const Where& w, const std::vector<std::u16string>& names) {
  std::vector<std::u16string> path = w.path;
  for (const auto& n : names) path.push_back(FoldAscii(n));
  return path;
}

// A subkey of a handle: its names as spelled, the handle's place and the subkey's folded path.
struct SubKey {
  std::vector<std::u16string> names;
  Where w;
  std::vector<std::u16string> path;
};

// Splits the subkey path, then brings the tree up to date and finds the handle's place (any
// access). Caller holds the store's mutex.
LONG FindSubKey(Store& s, HKEY h, LPCWSTR sub, SubKey* out) {
  LONG rc = SplitPath(sub, &out->names);
  if (rc != ERROR_SUCCESS) return rc;
  Key* parent;
  if ((rc = CurrentKey(s, h, 0, &parent, &out->w)) != ERROR_SUCCESS) return rc;
  out->path = Below(out->w, out->names);
  return ERROR_SUCCESS;
}

// Mutate on the key of a place: change gets the key and returns an error code, setting *changed
// when it modified the tree. ERROR_KEY_DELETED when the key went away.
template <class F>
LONG MutateKey(Store& s, const Where& w, F&& change) {
  return Mutate(s, [&](Tree& t, bool* changed) -> LONG {
    Key* k = Find(t, w.root, w.path);
    if (!k) return ERROR_KEY_DELETED;
    return change(*k, changed);
  });
}

// Copies a key or value name with the buffer rules of the enumerators.
LONG CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD cch) {
  if (name.size() >= *cch) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
  buffer[name.size()] = 0;
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace

namespace qx_rt {

RegistryReadScope::RegistryReadScope() noexcept {
  if (t_readScopeDepth++ == 0) t_readScopeFresh = false;
}

RegistryReadScope::~RegistryReadScope() { --t_readScopeDepth; }

std::u16string FoldAscii(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  return out;
}

}  // namespace qx_rt

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired, void*, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Store& s = TheStore();
  std::lock_guard guard(s.mutex);
  SubKey sub;
  LONG rc = FindSubKey(s, hKey, lpSubKey, &sub);
  if (rc != ERROR_SUCCESS) return rc;
  const Where& w = sub.w;
  DWORD disposition = REG_OPENED_EXISTING_KEY;
  if (!Find(s.tree, w.root, sub.path)) {
    if (!(w.sam & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    rc = MutateKey(s, w, [&](Key& key, bool* changed) -> LONG {
      Key* k = &key;
      for (const auto& n : sub.names) {
        auto& slot = k->children[FoldAscii(n)];
        if (!slot) {
          slot = std::make_unique<Key>();
          slot->name = n;
          *changed = true;
          disposition = REG_CREATED_NEW_KEY;
        }
        k = slot.get();
      }
      return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
  }
  *phkResult = NewHandle(s, w.root, std::move(sub.path), samDesired);
  if (lpdwDisposition) *lpdwDisposition = disposition;
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Store& s = TheStore();
  std::lock_guard guard(s.mutex);
  SubKey sub;
  LONG rc = FindSubKey(s, hKey, lpSubKey, &sub);
  if (rc != ERROR_SUCCESS) return rc;
  if (!Find(s.tree, sub.w.root, sub.path)) return ERROR_FILE_NOT_FOUND;
  *phkResult = NewHandle(s, sub.w.root, std::move(sub.path), samDesired);
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
  int root;
  if (IsPredefined(hKey, &root)) return ERROR_SUCCESS;
  Store& s = TheStore();
  std::lock_guard guard(s.mutex);
  auto it = s.handles.find(hKey);
  if (it == s.handles.end()) return ERROR_INVALID_HANDLE;
  s.handles.erase(it);
  delete hKey;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  KeyCall call(hKey, KEY_SET_VALUE);
  if (call.rc != ERROR_SUCCESS) return call.rc;
  Store& s = call.s;
  const Where& w = call.w;
  const std::u16string name(lpValueName ? lpValueName : u"");
  std::vector<BYTE> data(lpData, lpData + cbData);
  return MutateKey(s, w, [&](Key& k, bool* changed) -> LONG {
    Value* v = k.FindValue(name);
    if (v && v->type == dwType && v->data == data) return ERROR_SUCCESS;
    if (!v) {
      k.values.push_back(Value{name, dwType, {}});
      v = &k.values.back();
    }
    v->type = dwType;
    v->data = std::move(data);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

namespace {

// Copies a value's data out with the size rules shared by RegQueryValueExW and RegEnumValueW.
LONG CopyData(const Value& v, LPDWORD lpType, BYTE* lpData, LPDWORD lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  if (lpType) *lpType = v.type;
  if (!lpcbData) return ERROR_SUCCESS;
  const DWORD size = static_cast<DWORD>(v.data.size());
  if (lpData) {
    if (*lpcbData < size) {
      *lpcbData = size;
      return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(lpData, v.data.data(), size);
  }
  *lpcbData = size;
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, BYTE* lpData, LPDWORD lpcbData) {
  KeyCall call(hKey, KEY_QUERY_VALUE);
  if (call.rc != ERROR_SUCCESS) return call.rc;
  Key* key = call.key;
  const Value* v = key->FindValue(lpValueName ? std::u16string_view(lpValueName) : std::u16string_view());
  if (!v) return ERROR_FILE_NOT_FOUND;
  return CopyData(*v, lpType, lpData, lpcbData);
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                      LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  KeyCall call(hKey, KEY_ENUMERATE_SUB_KEYS);
  if (call.rc != ERROR_SUCCESS) return call.rc;
  Key* key = call.key;
  if (dwIndex >= key->children.size()) return ERROR_NO_MORE_ITEMS;
  auto it = key->children.begin();
  std::advance(it, dwIndex);
  const LONG rc = CopyName(it->second->name, lpName, lpcchName);
  if (rc != ERROR_SUCCESS) return rc;
  if (lpClass && lpcchClass && *lpcchClass) {
    lpClass[0] = 0;
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                      BYTE* lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName) return ERROR_INVALID_PARAMETER;
  KeyCall call(hKey, KEY_QUERY_VALUE);
  if (call.rc != ERROR_SUCCESS) return call.rc;
  Key* key = call.key;
  if (dwIndex >= key->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = key->values[dwIndex];
  const LONG rc = CopyName(v.name, lpValueName, lpcchValueName);
  if (rc != ERROR_SUCCESS) return rc;
  return CopyData(v, lpType, lpData, lpcbData);
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  KeyCall call(hKey, KEY_SET_VALUE);
  if (call.rc != ERROR_SUCCESS) return call.rc;
  Store& s = call.s;
  const Where& w = call.w;
  const std::u16string folded = FoldAscii(lpValueName ? std::u16string_view(lpValueName) : std::u16string_view());
  return MutateKey(s, w, [&](Key& k, bool* changed) -> LONG {
    for (auto it = k.values.begin(); it != k.values.end(); ++it) {
      if (FoldAscii(it->name) == folded) {
        k.values.erase(it);
        *changed = true;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

namespace {

// Deletes a subkey (whole tree or only a leaf) or, for an empty subkey and a whole tree, the
// contents of the key itself.
LONG DeleteKey(HKEY hKey, LPCWSTR lpSubKey, bool tree) {
  Store& s = TheStore();
  std::lock_guard guard(s.mutex);
  SubKey sub;
  const LONG rc = FindSubKey(s, hKey, lpSubKey, &sub);
  if (rc != ERROR_SUCCESS) return rc;
  const std::vector<std::u16string>& names = sub.names;
  const std::vector<std::u16string>& path = sub.path;
  const Where& w = sub.w;
  if (path.empty() && !(tree && names.empty())) return ERROR_ACCESS_DENIED;  // a root stays
  return Mutate(s, [&](Tree& t, bool* changed) -> LONG {
    Key* target = Find(t, w.root, path);
    if (!target) return names.empty() ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    if (tree && names.empty()) {
      // RegDeleteTreeW without a subkey empties the key and keeps it.
      *changed = !target->children.empty() || !target->values.empty();
      target->children.clear();
      target->values.clear();
      return ERROR_SUCCESS;
    }
    if (!tree && !target->children.empty()) return ERROR_ACCESS_DENIED;
    std::vector<std::u16string> parentPath(path.begin(), path.end() - 1);
    Find(t, w.root, parentPath)->children.erase(path.back());
    *changed = true;
    return ERROR_SUCCESS;
  });
}

}  // namespace

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return DeleteKey(hKey, lpSubKey, false);
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) { return DeleteKey(hKey, lpSubKey, true); }

LSTATUS QxRegistryBeginBatch() {
  Store& s = TheStore();
  s.mutex.lock();  // held until the matching QxRegistryEndBatch
  if (s.batchDepth > 0) {
    ++s.batchDepth;
    return ERROR_SUCCESS;
  }
  UpdatePath(s);
  auto lock = std::make_unique<FileLock>(s.path);
  LONG rc = lock->ok() ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
  if (rc == ERROR_SUCCESS) {
    Refresh(s, true);
    rc = s.status;
  }
  if (rc != ERROR_SUCCESS) {
    s.mutex.unlock();
    return rc;
  }
  s.batchLock = std::move(lock);
  s.batchDepth = 1;
  s.batchDirty = false;
  return ERROR_SUCCESS;
}

LSTATUS QxRegistryEndBatch() {
  Store& s = TheStore();
  std::unique_lock guard(s.mutex, std::try_to_lock);
  if (!guard.owns_lock() || s.batchDepth == 0) return ERROR_INVALID_FUNCTION;  // no batch of this thread
  LONG rc = ERROR_SUCCESS;
  if (--s.batchDepth == 0) {
    if (s.batchDirty) rc = WriteTree(s);
    s.batchDirty = false;
    s.batchLock.reset();
  }
  s.mutex.unlock();  // the lock taken by QxRegistryBeginBatch; guard releases its own
  return rc;
}

void QxRegistryResetCache() {
  Store& s = TheStore();
  std::lock_guard guard(s.mutex);
  s.loaded = false;
  s.path.clear();
  s.tree.Clear();
  s.text.clear();
  s.hasText = false;
  s.status = ERROR_SUCCESS;
}

DWORD QxRegistryFilePath(char* buffer, DWORD size) {
  const std::string path = ConfiguredPath();
  if (!buffer || size <= path.size()) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}
