// The password scrambler: the "KP8-EncryptPasswordDB" form in which passwords are written to
// documents, and the older forms that earlier writers produced.
//
// Scrambling hides a password from a casual look at a document only. It takes no key: anyone
// who has the table and parameters (the library's built-in defaults, or the setting below) can
// read every password back. Documents that hold passwords need the protection of their files.
//
// The marked form: "z", four characters carrying a 3-byte length header, then four characters
// per group of three scrambled bytes; every character but the "z" lies between "0" and "o".
// For n password bytes the text has 5 + 4 * ceil(n / 3) characters. Passwords are turned into
// bytes as UTF-8 (a lone surrogate of the UTF-16 text is kept as its own 3-byte sequence, so
// every text survives a round trip); at most 16,777,215 bytes fit the length header.
//
// The setting QUODEX_PASSWORD_SCRAMBLE_TABLE (an environment variable, read once per process)
// names a text file that replaces the built-in table and parameters. Every writer and reader
// of the same documents must use the same file. Its lines are "name = value"; blank lines and
// lines starting with "#" are skipped; names that are left out keep their built-in values:
//
//   table            = 256 hexadecimal digits: the 128 table bytes (blanks allowed between them)
//   block-length     = B, at least 1
//   block-step       = M
//   start-offset     = A
//   threshold        = versions from this one on shift the table index
//   shift            = S
//   current-version  = the version written (and read in the marked form); >= threshold
//   old-version      = the version of the unmarked forms; < threshold
//
// Numbers are decimal, from 0 to 2,147,483,647. A file that cannot be read or that breaks
// these rules makes every scrambling and unscrambling fail with PASSWORD_E_SCRAMBLE_SETTING;
// nothing of the file is ever written to a log or an error text.
//
// Byte i of a buffer is XORed with table[index], index = ((i + 1) mod B + (i div B) * M + A)
// mod 128, plus S (mod 128) for a version at or above the threshold.
//
// passwordscrambler.cpp depends on the platform's types only, so that callers' components (the
// streaming writer and reader of host/) can build it in and share the algorithm; the document
// forms at the end of this file live in passwordscrambler_dom.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "com/com.h"

// A password longer than the length header can hold (16,777,215 bytes).
inline constexpr HRESULT PASSWORD_E_TOO_LONG = MAKE_HRESULT(1, FACILITY_ITF, 0xD810);
// The file named by QUODEX_PASSWORD_SCRAMBLE_TABLE cannot be read or is not valid.
inline constexpr HRESULT PASSWORD_E_SCRAMBLE_SETTING = MAKE_HRESULT(1, FACILITY_ITF, 0xD811);

// The element attribute that marks a scrambled password, and its value.
inline constexpr const OLECHAR* kEncrAlgoAttribute = u"EncrAlgo";
inline constexpr const OLECHAR* kEncrAlgoName = u"KP8-EncryptPasswordDB";

// The largest password, in bytes.
inline constexpr size_t kMaxPasswordBytes = 0xFFFFFF;

// The table and parameters of the scrambling.
struct ScrambleSettings {
  std::array<uint8_t, 128> table{};
  uint32_t blockLength = 1;  // B
  uint32_t blockStep = 0;    // M
  uint32_t startOffset = 0;  // A
  uint32_t threshold = 0;
  uint32_t shift = 0;  // S
  uint32_t currentVersion = 0;
  uint32_t oldVersion = 0;

  // The library's built-in values.
  static const ScrambleSettings& Defaults() noexcept;
  // Reads a settings text (the format above) over a copy of the defaults; false when the text
  // breaks the rules (out then holds the defaults).
  static bool Parse(std::string_view text, ScrambleSettings& out);
  // The settings of the process: the defaults, or the file named by
  // QUODEX_PASSWORD_SCRAMBLE_TABLE, read on first use. NULL when that file is not valid.
  static const ScrambleSettings* Current() noexcept;
  // Reads the setting now (not cached); NULL when the file named is not valid.
  static const ScrambleSettings* FromEnvironment(ScrambleSettings& storage) noexcept;
};

// Scrambles n bytes into the marked form. n = 0: writes a NUL, *size = 0, true. n above
// kMaxPasswordBytes: *size = 0, false. A *size below 4 * ceil(n / 3) + 8: *size = that need,
// false. Otherwise writes the marked form and a NUL, *size = its length, true.
bool EncryptPasswordDB(const char* password, size_t n, char* buffer, size_t* size,
                       const ScrambleSettings& settings = ScrambleSettings::Defaults());

// Unscrambles a stored text: the marked form, else the unmarked packed form, else the text's
// own bytes as the oldest form (so any text reads as something). True with the bytes and
// *size = their count; false with *size = the room needed.
bool DecryptPasswordDB(const char* text, size_t length, char* buffer, size_t* size,
                       const ScrambleSettings& settings = ScrambleSettings::Defaults());

// UTF-16 text <-> the UTF-8 bytes of a password. A lone surrogate becomes its own 3-byte
// sequence and is read back as such; bytes that are not UTF-8 read as U+FFFD.
std::string PasswordToBytes(std::u16string_view text);
std::u16string BytesToPassword(std::string_view bytes);

// The marked form of a password with the process's settings. NULL or empty password: *marked
// = NULL. E_POINTER, E_OUTOFMEMORY, PASSWORD_E_TOO_LONG, PASSWORD_E_SCRAMBLE_SETTING.
HRESULT ScramblePassword(const OLECHAR* password, UINT length, BSTR* marked) noexcept;
// The password of a stored text (any of the three forms) with the process's settings; NULL for
// an empty text or an empty password. E_POINTER, E_OUTOFMEMORY, PASSWORD_E_SCRAMBLE_SETTING.
HRESULT UnscramblePassword(const OLECHAR* text, UINT length, BSTR* password) noexcept;

// ---------------------------------------------------------------------------------------------
// Passwords as document elements (passwordscrambler_dom.cpp). Failures are raised as _com_error.
struct IXMLDOMElement;
struct ISPersistXmlContext;

namespace _xml_util {

// A child element marked EncrAlgo="KP8-EncryptPasswordDB" holding the marked form. A NULL
// password writes nothing under context flag 1 and otherwise an element with an empty text; an
// empty password an element without text. A password above kMaxPasswordBytes (as UTF-8) raises
// PASSWORD_E_TOO_LONG.
void WriteEncryptedString(IXMLDOMElement* parent, const OLECHAR* name, BSTR password, ISPersistXmlContext* context);
// The password of the named child (any of the three forms; "EncrAlgo" is not consulted); NULL
// when the element is missing, has no text or holds an empty password. *password (NULL or a
// BSTR the caller owns) is freed and replaced.
void ReadEncryptedString(IXMLDOMElement* parent, const OLECHAR* name, BSTR* password);

}  // namespace _xml_util
