/*
 * Turns passwords into the text kept in documents and back. On the way out, UTF-16 becomes bytes,
 * the bytes are XORed with table entries picked by position, and each three bytes are packed into
 * four printable characters; reading runs the same steps backwards after finding out which of
 * three stored forms the text has. The stored text does not name its version: the leading "z"
 * alone selects the current version, and its absence the old one. ScramblePassword and
 * UnscramblePassword share one set of process-wide settings, and both call their worker twice,
 * first for the size and then for the data.
 */
#include "passwordscrambler.h"

#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <vector>

#include "com/utf.h"

namespace {

// The size of 128 matches the modulus in Scramble, so every computed index is valid. Changing a
// byte here makes texts written with the previous table read back wrongly.
constexpr std::array<uint8_t, 128> kDefaultTable = {
    0x04, 0xB8, 0x55, 0xAE, 0xC7, 0x35, 0x8E, 0x62, 0x6A, 0x63, 0x8F, 0xD9, 0x53, 0x17, 0xFD, 0x24,
    0xE9, 0xCE, 0x20, 0x3C, 0x53, 0x31, 0x51, 0x85, 0x34, 0xA5, 0xCA, 0xB8, 0x54, 0x1A, 0xDA, 0x88,
    0xB8, 0xDD, 0x27, 0x51, 0x47, 0x4B, 0x60, 0x44, 0x9D, 0xF0, 0x3A, 0xF7, 0xB7, 0x0E, 0xCF, 0x40,
    0x1B, 0xD8, 0x12, 0x3F, 0x25, 0x22, 0xC8, 0xF0, 0x54, 0xC6, 0x85, 0x4C, 0xFC, 0x4E, 0xE8, 0x43,
    0x8F, 0x5A, 0xEF, 0x74, 0xB0, 0x39, 0x35, 0xE5, 0x9E, 0xA4, 0xDE, 0x32, 0xE6, 0xD4, 0x24, 0x8F,
    0xC2, 0x2A, 0x7E, 0x04, 0xE5, 0xB2, 0x67, 0xBA, 0x9D, 0x6A, 0x80, 0xF6, 0x9F, 0x55, 0x7E, 0xDE,
    0x53, 0xBD, 0x5F, 0xCE, 0xC9, 0x5C, 0x6E, 0xBD, 0x77, 0x1F, 0xF0, 0x91, 0x8D, 0x97, 0xA2, 0x6F,
    0xE6, 0xA4, 0x95, 0x5D, 0x7A, 0x96, 0xED, 0x06, 0x11, 0x26, 0x31, 0xD8, 0xE3, 0x3E, 0x52, 0x79,
};

// These values keep the rule that Parse enforces for files: the current version 8 is at or above
// the threshold 5 and the old version 2 is below it, so only the marked form uses the shifted
// index.
ScrambleSettings MakeDefaults() {
  ScrambleSettings s;
  s.table = kDefaultTable;
  s.blockLength = 7;
  s.blockStep = 3;
  s.startOffset = 11;
  s.threshold = 5;
  s.shift = 37;
  s.currentVersion = 8;
  s.oldVersion = 2;
  return s;
}

// XORs every byte with its table entry (the same operation scrambles and unscrambles).
void Scramble(uint8_t* bytes, size_t n, uint32_t version, const ScrambleSettings& s) {
  const uint64_t b = s.blockLength;
  const bool shifted = version >= s.threshold;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t r = (i + 1) % b;
    const uint64_t q = i / b;
    // With the defaults and version 8, byte 0 gives 1 + 0 + 11 = 12, shifted by 37 to 49; byte 7
    // gives 1 + 3 + 11 = 15, shifted to 52. Reducing both factors before multiplying, in 64 bits,
    // keeps large settings from overflowing.
    uint64_t index = (r + (q % 128) * (s.blockStep % 128) + s.startOffset) % 128;
    if (shifted) index = (index + s.shift) % 128;
    bytes[i] ^= s.table[index];
  }
}

constexpr char kZero = '0';

// Spreads 24 bits over four 6-bit values, each offset by "0". The outer characters take the low
// six bits of b0 and b2; the middle ones take the two halves of b1, each topped by the two bits
// left over from b0 or b2. For example 0xC1, 0x25, 0x42 become "1eB2". Unpack must mirror this
// layout exactly.
void Pack(uint8_t b0, uint8_t b1, uint8_t b2, char* out) {
  out[0] = static_cast<char>(kZero + (b0 & 0x3F));
  out[1] = static_cast<char>(kZero + (((b0 >> 6) & 0x03) << 4 | (b1 & 0x0F)));
  out[2] = static_cast<char>(kZero + (((b2 >> 6) & 0x03) << 4 | ((b1 >> 4) & 0x0F)));
  out[3] = static_cast<char>(kZero + (b2 & 0x3F));
}

// False when a character of the quadruple lies outside "0".."o".
bool Unpack(const char* in, uint8_t out[3]) {
  int c[4];
  for (int k = 0; k < 4; ++k) {
    c[k] = static_cast<unsigned char>(in[k]) - kZero;
    if (c[k] < 0 || c[k] > 63) return false;
  }
  out[0] = static_cast<uint8_t>(c[0] | ((c[1] >> 4) & 0x03) << 6);
  out[1] = static_cast<uint8_t>((c[1] & 0x0F) | (c[2] & 0x0F) << 4);
  out[2] = static_cast<uint8_t>(c[3] | ((c[2] >> 4) & 0x03) << 6);
  return true;
}

// Rounds up to whole groups: 5 bytes need 2 groups, 0 bytes need none.
size_t Groups(size_t n) { return (n + 2) / 3; }

enum class Decoded { kOk, kNoRoom, kNotPacked };

// Decodes a packed text (header quadruple, then the data quadruples). The whole text is checked
// before the room is, so which form a text is does not depend on the buffer's size.
Decoded Decode(const char* text, size_t length, char* buffer, size_t* size) {
  if (length < 4) return Decoded::kNotPacked;
  uint8_t header[3];
  if (!Unpack(text, header)) return Decoded::kNotPacked;
  const size_t n = static_cast<size_t>(header[0]) << 16 | static_cast<size_t>(header[1]) << 8 | header[2];
  // The length must agree exactly with the header, which is what tells packed text from other text
  // made of the same characters. A header of 5 demands 4 * 2 + 4 = 12 characters.
  if (length != 4 * Groups(n) + 4) return Decoded::kNotPacked;
  uint8_t group[3];
  for (size_t at = 4; at < length; at += 4) {
    if (!Unpack(text + at, group)) return Decoded::kNotPacked;
  }
  // The room asked for is three bytes more than the data, even for an empty password, and callers
  // must pass at least that much although only n bytes are written.
  if (buffer == nullptr || *size < n + 3) {
    *size = n + 3;
    return Decoded::kNoRoom;
  }
  size_t out = 0;
  for (size_t at = 4; at < length; at += 4) {
    Unpack(text + at, group);
    for (int k = 0; k < 3; ++k) {
      // The last group may carry padding: with n = 5 the sixth byte is dropped here.
      if (out < n) buffer[out++] = static_cast<char>(group[k]);
    }
  }
  *size = n;
  return Decoded::kOk;
}

// Ten digits at most keep the sum far inside 64 bits, so the range check after the loop is
// reliable. 2147483647 passes and 2147483648 does not; an eleven-digit number is refused even when
// its leading digits are zeros. out changes only on success.
bool ParseNumber(std::string_view value, uint32_t& out) {
  if (value.empty() || value.size() > 10) return false;
  uint64_t v = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0x7FFFFFFF) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Removing "\r" as well lets files with Windows line ends parse, since Parse splits at "\n" only.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A pending high digit survives blanks, so "0 4" and "04" give the same byte. Exactly 128 complete
// bytes must result: a shortage, a surplus or a single leftover digit fails. A failure can leave
// the table half filled, which is harmless because Parse passes its working copy.
bool ParseTable(std::string_view value, std::array<uint8_t, 128>& table) {
  size_t count = 0;
  int high = -1;
  for (char c : value) {
    if (c == ' ' || c == '\t') continue;
    const int v = HexValue(c);
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      if (count == table.size()) return false;
      table[count++] = static_cast<uint8_t>(high << 4 | v);
      high = -1;
    }
  }
  return count == table.size() && high < 0;
}


}  // namespace

const ScrambleSettings& ScrambleSettings::Defaults() noexcept {
  static const ScrambleSettings defaults = MakeDefaults();
  return defaults;
}

bool ScrambleSettings::Parse(std::string_view text, ScrambleSettings& out) {
  out = Defaults();
  // All lines are applied to this working copy, so a bad line late in the text cannot leave half
  // of the new values in out. A name given twice keeps its last value.
  ScrambleSettings s = Defaults();
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view name = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    bool ok;
    if (name == "table") {
      ok = ParseTable(value, s.table);
    } else if (name == "block-length") {
      ok = ParseNumber(value, s.blockLength);
    } else if (name == "block-step") {
      ok = ParseNumber(value, s.blockStep);
    } else if (name == "start-offset") {
      ok = ParseNumber(value, s.startOffset);
    } else if (name == "threshold") {
      ok = ParseNumber(value, s.threshold);
    } else if (name == "shift") {
      ok = ParseNumber(value, s.shift);
    } else if (name == "current-version") {
      ok = ParseNumber(value, s.currentVersion);
    } else if (name == "old-version") {
      ok = ParseNumber(value, s.oldVersion);
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  // Checked after the last line because the lines may come in any order. A file that only sets
  // threshold = 9 fails here, as the built-in current version is 8. A block length of 0 would make
  // Scramble divide by zero.
  if (s.blockLength < 1 || s.currentVersion < s.threshold || s.oldVersion >= s.threshold) return false;
  out = s;
  return true;
}

// The result points into the caller's storage, which must live as long as the pointer is used. An
// unset or empty variable means the defaults, while a named file that fails gives NULL and never
// falls back to them.
const ScrambleSettings* ScrambleSettings::FromEnvironment(ScrambleSettings& storage) noexcept {
  try {
    const char* path = std::getenv("QUODEX_PASSWORD_SCRAMBLE_TABLE");
    if (path == nullptr || *path == 0) {
      storage = Defaults();
      return &storage;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) return nullptr;
    const std::string text = content.str();
    if (text.size() > 64 * 1024) return nullptr;
    return Parse(text, storage) ? &storage : nullptr;
  } catch (...) {
    return nullptr;
  }
}

// The storage is static because the cached pointer refers to it, and it is declared first so that
// it exists when the file is read. A NULL result is cached too: correcting the file takes effect
// only in a new process.
const ScrambleSettings* ScrambleSettings::Current() noexcept {
  static ScrambleSettings storage;
  static const ScrambleSettings* const current = FromEnvironment(storage);
  return current;
}

bool EncryptPasswordDB(const char* password, size_t n, char* buffer, size_t* size, const ScrambleSettings& settings) {
  if (size == nullptr) return false;
  if (n == 0) {
    if (buffer != nullptr && *size > 0) buffer[0] = 0;
    *size = 0;
    return true;
  }
  if (n > kMaxPasswordBytes || password == nullptr) {
    *size = 0;
    return false;
  }
  // For 5 bytes this is 16, while the text takes 13 characters and its NUL one more. Callers must
  // offer the full amount.
  const size_t need = 4 * Groups(n) + 8;
  if (buffer == nullptr || *size < need) {
    *size = need;
    return false;
  }
  std::vector<uint8_t> bytes(password, password + n);
  // Scrambling comes before the zero padding is added, so only the n real bytes are changed; the
  // header records n, and the reader discards the rest.
  Scramble(bytes.data(), n, settings.currentVersion, settings);
  bytes.resize(3 * Groups(n), 0);
  char* out = buffer;
  *out++ = 'z';
  Pack(static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), out);
  out += 4;
  for (size_t at = 0; at < bytes.size(); at += 3, out += 4) Pack(bytes[at], bytes[at + 1], bytes[at + 2], out);
  *out = 0;
  *size = static_cast<size_t>(out - buffer);
  return true;
}

bool DecryptPasswordDB(const char* text, size_t length, char* buffer, size_t* size, const ScrambleSettings& settings) {
  if (size == nullptr) return false;
  if (text == nullptr) length = 0;
  if (length > 0 && text[0] == 'z') {
    switch (Decode(text + 1, length - 1, buffer, size)) {
      case Decoded::kOk:
        Scramble(reinterpret_cast<uint8_t*>(buffer), *size, settings.currentVersion, settings);
        return true;
      case Decoded::kNoRoom:
        return false;
      // Decode leaves *size alone in this case, so the caller's room is still known for the next
      // attempts. The unmarked attempt below must then fail as well, because "z" lies outside the
      // packed characters, and the text is read as the oldest form.
      case Decoded::kNotPacked:
        break;
    }
  }
  // The stricter form is tried first, since the last one accepts any text.
  switch (Decode(text, length, buffer, size)) {
    case Decoded::kOk:
      Scramble(reinterpret_cast<uint8_t*>(buffer), *size, settings.oldVersion, settings);
      return true;
    case Decoded::kNoRoom:
      return false;
    case Decoded::kNotPacked:
      break;
  }
  // The oldest form: the text's own bytes, scrambled with the old version.
  if (length > 0 && (buffer == nullptr || *size < length)) {
    *size = length;
    return false;
  }
  for (size_t i = 0; i < length; ++i) buffer[i] = text[i];
  Scramble(reinterpret_cast<uint8_t*>(buffer), length, settings.oldVersion, settings);
  *size = length;
  return true;
}

std::string PasswordToBytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The pair 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as one
      // 4-byte sequence; the extra step of i skips the second half.
      qx::AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      qx::AppendUtf8(out, c);  // a lone surrogate keeps its own 3-byte sequence
    }
  }
  return out;
}

std::u16string BytesToPassword(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  auto cont = [&](size_t k) { return k < n && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    // These two values stand unless a complete, valid sequence is found, so a bad byte yields one
    // U+FFFD and reading resumes at the very next byte. 0xE2 0x82 0x41 reads as two U+FFFD and
    // then "A".
    char32_t c = 0xFFFD;
    size_t used = 1;
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
      c = (b & 0x1Fu) << 6 | (bytes[i + 1] & 0x3F);
      used = 2;
    } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
      const char32_t v = (b & 0x0Fu) << 12 | (bytes[i + 1] & 0x3Fu) << 6 | (bytes[i + 2] & 0x3F);
      // A smaller value means an overlong sequence, which is not UTF-8; the lower bound 0xC2 above
      // excludes the 2-byte ones in the same way.
      if (v >= 0x800) {
        c = v;  // surrogates included: they come from lone surrogates of the text
        used = 3;
      }
    } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      const char32_t v =
          (b & 0x07u) << 18 | (bytes[i + 1] & 0x3Fu) << 12 | (bytes[i + 2] & 0x3Fu) << 6 | (bytes[i + 3] & 0x3F);
      if (v >= 0x10000 && v <= 0x10FFFF) {
        c = v;
        used = 4;
      }
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += used;
  }
  return out;
}

HRESULT ScramblePassword(const OLECHAR* password, UINT length, BSTR* marked) noexcept {
  if (marked == nullptr) return E_POINTER;
  *marked = nullptr;
  try {
    // Looked up before the empty check, so an invalid settings file is reported even when there is
    // no password to scramble.
    const ScrambleSettings* settings = ScrambleSettings::Current();
    if (settings == nullptr) return PASSWORD_E_SCRAMBLE_SETTING;
    if (password == nullptr || length == 0) return S_OK;
    const std::string bytes = PasswordToBytes(std::u16string_view(password, length));
    if (bytes.size() > kMaxPasswordBytes) return PASSWORD_E_TOO_LONG;
    size_t size = 0;
    // Called without a buffer only to learn the size; the false it returns here is expected.
    EncryptPasswordDB(bytes.data(), bytes.size(), nullptr, &size, *settings);
    std::vector<char> buffer(size + 1, 0);
    if (!EncryptPasswordDB(bytes.data(), bytes.size(), buffer.data(), &size, *settings)) return E_UNEXPECTED;
    std::u16string wide(buffer.data(), buffer.data() + size);  // the marked form is ASCII
    *marked = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *marked != nullptr ? S_OK : E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT UnscramblePassword(const OLECHAR* text, UINT length, BSTR* password) noexcept {
  if (password == nullptr) return E_POINTER;
  *password = nullptr;
  try {
    const ScrambleSettings* settings = ScrambleSettings::Current();
    if (settings == nullptr) return PASSWORD_E_SCRAMBLE_SETTING;
    if (text == nullptr || length == 0) return S_OK;
    const std::string narrow = PasswordToBytes(std::u16string_view(text, length));
    size_t size = 0;
    std::vector<char> buffer;
    // The first call tells the room needed; the form of a text does not depend on the room.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (DecryptPasswordDB(narrow.data(), narrow.size(), buffer.empty() ? nullptr : buffer.data(), &size,
                            *settings)) {
        if (size == 0) return S_OK;
        const std::u16string wide = BytesToPassword(std::string_view(buffer.data(), size));
        if (wide.empty()) return S_OK;
        *password = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        return *password != nullptr ? S_OK : E_OUTOFMEMORY;
      }
      // size still holds the room just asked for and serves as the buffer size in the second
      // attempt, so it must not be reset in between.
      buffer.assign(size + 1, 0);
    }
    return E_UNEXPECTED;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
