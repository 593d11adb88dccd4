// The rows of a rowset document read into new record batches, shared by both readers
// (rowsetxmlreader.h): a row of attribute texts becomes a record of the current batch, a row
// with a key of 0 or more starts a batch with that key. Values are read from the texts by the
// column's value type: strings as they are, binary texts as Base64 or hexadecimal digits (white
// space skipped), booleans "true"/"false" in any case and "1"/"0", dates with or without zone
// and fraction (a time alone on 1899-12-30), numbers by TextToValue's neutral reading; a text
// that does not convert adds an empty value.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "atl/atlbase.h"
#include "com/com.h"
#include "dmrecordbatch.h"
#include "quodex_i.h"
#include "rowsetxmlformat.h"

namespace RowsetXmlReader {

// The texts of both readers: a BSTR as a view (NULL as empty), XML white space, a text
// without its leading and trailing white space.
inline std::u16string_view View(BSTR text) { return text ? std::u16string_view(text, ::SysStringLen(text)) : u""; }
inline std::u16string_view View(const CComBSTR& text) { return View(text.m_str); }
template <class Char>
bool IsSpace(Char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
template <class Char>
std::basic_string_view<Char> Trimmed(std::basic_string_view<Char> text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}
inline std::u16string_view Trimmed(std::u16string_view text) { return Trimmed<char16_t>(text); }

// How the values of one column are read.
struct ColumnReading {
  VARTYPE vt = VT_BSTR;
};

// A cell of a row: none when the row has no attribute for the column, else a view of its text,
// in UTF-16 or in the reader's own bytes: stored text as the DOM keeps it and the streaming
// reader hands it over (UTF-8, with U+0000 as C0 80 and a lone surrogate in its three-byte form).
class CellText {
 public:
  CellText() = default;
  CellText(std::u16string_view text) noexcept  // NOLINT: a view of units is a cell
      : m_data(text.data()), m_size(text.size()), m_form(Form::kUnits) {}
  static CellText FromBytes(std::string_view text) noexcept {
    CellText cell;
    cell.m_data = text.data();
    cell.m_size = text.size();
    cell.m_form = Form::kBytes;
    return cell;
  }
  explicit operator bool() const noexcept { return m_form != Form::kNone; }
  bool IsBytes() const noexcept { return m_form == Form::kBytes; }
  std::u16string_view Units() const noexcept { return {static_cast<const char16_t*>(m_data), m_size}; }
  std::string_view Bytes() const noexcept { return {static_cast<const char*>(m_data), m_size}; }

 private:
  enum class Form : unsigned char { kNone, kUnits, kBytes };
  const void* m_data = nullptr;
  size_t m_size = 0;
  Form m_form = Form::kNone;
};

// What an attribute name of a row stands for: the row's key, a column, or nothing the rows use;
// kPrefixed for a name with a prefix, whose meaning depends on the namespaces in scope.
struct NameMeaning {
  enum What : unsigned char { kSkip, kKey, kColumn, kPrefixed } what = kSkip;
  size_t column = 0;
};

// The columns by attribute name, looked up by a view of the name.
class ColumnIndex {
 public:
  void Assign(const std::vector<CComBSTR>& names);
  size_t Size() const noexcept { return m_names.size(); }
  // The column of that attribute name; npos for none. Columns usually come in order, so the
  // one after the last found is tried first.
  size_t Find(std::u16string_view name) noexcept;
  static constexpr size_t npos = static_cast<size_t>(-1);

  // The meaning of a local name of a row's attribute that is in no namespace and declares none;
  // the second form takes the name as stored text.
  NameMeaning MeaningOf(std::u16string_view name) noexcept;
  NameMeaning MeaningOf(std::string_view stored);
  // The meaning of a name (stored text) at a position among a row's attributes; "xmlns"
  // declares and means nothing, a prefixed name is kPrefixed. Rows repeat their names in one
  // order, so what a name meant at a position is remembered and most names are known by one
  // comparison. The second form takes a text ended by a 0 byte.
  NameMeaning MeaningAt(size_t position, std::string_view stored) {
    if (position < m_known.size() && m_known[position].valid && m_known[position].name == stored)
      return m_known[position].meaning;
    return Learn(position, stored);
  }
  NameMeaning MeaningAt(size_t position, const char* stored) {
    if (position < m_known.size() && m_known[position].valid && IsText(m_known[position].name, stored))
      return m_known[position].meaning;
    return Learn(position, stored);
  }

 private:
  NameMeaning Learn(size_t position, std::string_view stored);
  // Whether a terminated text is name (read no further than its end).
  static bool IsText(const std::string& name, const char* text) noexcept {
    size_t i = 0;
    for (; i < name.size(); ++i)
      if (text[i] != name[i]) return false;
    return text[i] == 0;
  }
  struct Known {
    std::string name;
    NameMeaning meaning;
    bool valid = false;
  };
  std::vector<std::u16string> m_names;
  std::unordered_map<std::u16string_view, size_t> m_index;  // views of m_names
  std::vector<bool> m_first;  // the name of column k is no earlier column's
  size_t m_next = 0;
  std::vector<Known> m_known;  // by position in a row
};

// Turns rows of attribute texts into records of new batches. Rows go straight into the value
// storage of the batches it makes itself; into any other batch through a cursor.
class RowSink {
 public:
  // Columns' value types from the metadata's fields (a missing field: unknown, so a string).
  void SetColumnTypes(IVDMRowsetMetaData* metaData, size_t columns);
  void SetBase64Only(bool base64Only) noexcept { m_base64Only = base64Only; }
  void SetBatches(IVDMRecordBatches* batches);
  bool HasTypes() const noexcept { return m_typesKnown; }
  // One record; texts[c] is column c's text.
  void AddRow(LONG key, const std::vector<CellText>& texts);

 private:
  void StartBatch(LONG key);
  // The value of a present text into value (VT_EMPTY on entry).
  void ReadValue(const ColumnReading& column, const CellText& text, VARIANT* value);
  // Stored text as UTF-16, in m_units.
  std::u16string_view Decoded(std::string_view bytes);
  template <class Char>
  void ReadText(const ColumnReading& column, std::basic_string_view<Char> text, VARIANT* value);
  template <class Char>
  std::basic_string<Char>& Packed();

  CComPtr<IVDMRecordBatches> m_batches;
  CComPtr<IVDMRecordBatch> m_batch;      // the current batch, the list's last
  CDMRecordBatch* m_ownBatch = nullptr;  // m_batch when this sink made it
  CComPtr<IVDMCursor> m_cursor;          // on m_batch when it did not
  std::vector<ColumnReading> m_columns;
  std::u16string m_packed;  // a binary text without its white space
  std::string m_packedBytes;
  std::vector<char16_t> m_units;  // stored text decoded
  std::vector<BYTE> m_bytes;      // hexadecimal digits decoded
  bool m_typesKnown = false;
  bool m_base64Only = false;
};

}  // namespace RowsetXmlReader
