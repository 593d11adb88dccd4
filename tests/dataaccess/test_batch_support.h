// What the data-access tests share: the registered server with record batches filled through
// their cursors and read back as plain values, and a printable form of VARIANT values.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/ccomvariant.h"
#include "atl/comdef.h"
#include "com/com.h"
#include "foundation/variantutil_x.h"
#include "quodex_i.h"
#include "support/quodex_server.h"

namespace datest {

using Row = std::vector<CComVariant>;

inline CComVariant I4(LONG value) { return CComVariant(static_cast<int>(value)); }
inline CComVariant Str(const OLECHAR* text) { return CComVariant(text); }
inline CComVariant Null() {
  CComVariant v;
  v.vt = VT_NULL;
  return v;
}
// A blob (VT_ARRAY | VT_UI1) of the bytes.
inline CComVariant Blob(std::initializer_list<unsigned char> bytes) {
  CComVariant v;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  if (array != nullptr && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    unsigned char* out = static_cast<unsigned char*>(data);
    for (unsigned char b : bytes) *out++ = b;
    SafeArrayUnaccessData(array);
  }
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = array;
  return v;
}

// The type and the text of a value, for messages.
inline std::string Describe(const VARIANT& value) {
  std::string out = "vt=" + std::to_string(value.vt);
  CComVariant text;
  if (value.vt != VT_EMPTY && value.vt != VT_NULL &&
      SUCCEEDED(VariantChangeType(&text, const_cast<VARIANT*>(&value), 0, VT_BSTR)) && text.bstrVal != nullptr) {
    out += " \"";
    for (const OLECHAR* c = text.bstrVal; *c != 0; ++c) out += *c < 0x80 ? static_cast<char>(*c) : '?';
    out += "\"";
  }
  return out;
}

// The same type and an equal value.
inline bool Same(const VARIANT& a, const VARIANT& b) { return a.vt == b.vt && VariantUtil::AreEqual(a, b); }

inline ::testing::AssertionResult SameRow(const Row& actual, const Row& expected) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " values, expected " << expected.size();
  }
  for (size_t i = 0; i < actual.size(); ++i) {
    if (!Same(actual[i], expected[i])) {
      return ::testing::AssertionFailure() << "value " << i << ": " << Describe(actual[i]) << ", expected "
                                           << Describe(expected[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// The values of a record, read with Item.
inline Row ValuesOf(IVDMRecord* record) {
  Row values;
  LONG count = 0;
  EXPECT_EQ(record->get_Count(&count), S_OK);
  for (LONG i = 0; i < count; ++i) {
    CComVariant value;
    EXPECT_EQ(record->get_Item(i, &value), S_OK);
    values.push_back(value);
  }
  return values;
}

inline CComPtr<IVDMRecord> CurrentOf(IVDMCursor* cursor) {
  CComPtr<IVDMRecord> record;
  EXPECT_EQ(cursor->get_CurrentRecord(&record), S_OK);
  return record;
}

inline CComPtr<IVDMCursor> CursorOf(IVDMRecordBatch* batch, TvCursorTypeEnum type = tvCursorTypeReadAndWrite) {
  CComPtr<IVDMCursor> cursor;
  EXPECT_EQ(batch->CreateCursor(type, 0, &cursor), S_OK);
  return cursor;
}

// Every row of the batch, walked with a new cursor.
inline std::vector<Row> RowsOf(IVDMRecordBatch* batch) {
  std::vector<Row> rows;
  CComPtr<IVDMCursor> cursor = CursorOf(batch, tvCursorTypeReadOnly);
  CComPtr<IVDMRecord> record = CurrentOf(cursor);
  for (HRESULT hr = cursor->MoveFirst(); hr == S_OK; hr = cursor->MoveNext(nullptr)) rows.push_back(ValuesOf(record));
  return rows;
}

inline ::testing::AssertionResult SameRows(const std::vector<Row>& actual, const std::vector<Row>& expected) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " rows, expected " << expected.size();
  }
  for (size_t i = 0; i < actual.size(); ++i) {
    ::testing::AssertionResult row = SameRow(actual[i], expected[i]);
    if (!row) return ::testing::AssertionFailure() << "row " << i << ": " << row.message();
  }
  return ::testing::AssertionSuccess();
}

class DataAccessTest : public quodex::test::QuodexServerTest {
 protected:
  // The code of a raising call (S_OK when it raises nothing); its error information goes to
  // the thread.
  template <class F>
  static HRESULT Raised(F&& call) {
    try {
      call();
    } catch (const _com_error& e) {
      CComPtr<IErrorInfo> info;
      info.Attach(e.ErrorInfo());
      SetErrorInfo(0, info);
      return e.Error();
    }
    return S_OK;
  }

  CComPtr<IVDMRecord> MakeRecord(const Row& values = {}) {
    CComPtr<IVDMRecord> record = Create<IVDMRecord>(CLSID_Record);
    for (const CComVariant& value : values) EXPECT_EQ(record->Add(value), S_OK);
    return record;
  }

  // A batch of the rows, written through a cursor (AddNew, then Add on its current record).
  CComPtr<IVDMRecordBatch> MakeBatch(const std::vector<Row>& rows, LONG key = 0) {
    CComPtr<IVDMRecordBatch> batch = Create<IVDMRecordBatch>(CLSID_RecordBatch);
    EXPECT_EQ(batch->put_FirstRecordKey(key), S_OK);
    CComPtr<IVDMCursor> cursor = CursorOf(batch);
    CComPtr<IVDMRecord> record = CurrentOf(cursor);
    for (const Row& row : rows) {
      EXPECT_EQ(cursor->AddNew(), S_OK);
      for (const CComVariant& value : row) EXPECT_EQ(record->Add(value), S_OK);
    }
    return batch;
  }
};

}  // namespace datest
