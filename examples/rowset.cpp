// Fills a rowset of 4,000 orders in six columns (a whole number, a number, a text, a yes/no
// value, a date and time, and bytes) in batches of 500 records written through cursors, saves
// it as a persisted-rowset document in a file, loads that file into a new rowset and walks
// every batch of it through a cursor, checking each value against the one written.
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "example.h"
#include "quodex_i.h"

using example::Check;

// 4,000 rows at 500 a batch make 8 full batches. The loops and the final check also allow for a
// count that does not divide evenly.
constexpr LONG kRows = 4000;
constexpr LONG kBatchSize = 500;

// One column as the metadata describes it. Fill creates the fields from this table, and main
// compares the loaded names and types with it.
struct Column {
  const char16_t* name;
  TvFieldValueTypeEnum type;
  LONG length;
};
// The position in this table is the column number that ValueOf switches on. A column added here
// needs a case there, or its cells stay empty.
constexpr Column kColumns[] = {{u"OrderId", tvFieldValueTypeInt32sField, 4},
                               {u"Amount", tvFieldValueTypeNumberField, 8},
                               {u"Customer", tvFieldValueTypeStringField, 40},
                               {u"Paid", tvFieldValueTypeBooleanField, 2},
                               {u"Ordered", tvFieldValueTypeDateTimeField, 8},
                               {u"Code", tvFieldValueTypeBlobField, 0}};
constexpr LONG kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);

// The value of a cell; every seventh customer is missing (an empty value).
static CComVariant ValueOf(LONG row, LONG column) {
  // The value depends on nothing but row and column, so CheckedRows can compute it again instead
  // of keeping what Fill wrote. It starts out empty, which is how a missing customer is expressed.
  CComVariant value;
  switch (column) {
    case 0: value = static_cast<int>(10000 + row); break;
    // Adding 0.1 gives numbers that binary floating point cannot hold exactly, so the saved text
    // must carry enough digits for the exact comparison in Same.
    case 1: value = row * 1.25 + 0.1; break;
    case 2:
      // Rows 0, 7, 14 and so on have no customer; row 27 gets the letter B, since 27 % 26 is 1.
      if (row % 7 != 0) {
        const std::u16string letter(1, static_cast<char16_t>(u'A' + row % 26));
        value = (u"Käufer \"" + letter + u"\" & Co").c_str();  // quotes and "&" to escape
      }
      break;
    case 3: value = row % 3 == 0; break;
    case 4:  // a day of 2023 at a time of day to the second
      // The type is set by hand because assigning a double would make the value a plain number.
      // 44927 is 1 January 2023, the whole part counting days and the fraction the time: row 3600
      // gives 12 November at 01:00:00.
      value.vt = VT_DATE;
      value.date = 44927.0 + row % 365 + (row % 86400) / 86400.0;
      break;
    case 5: {
      // The row's low byte, its next byte and two fixed ones: row 300 gives 2C 01 00 FF. The zero
      // inside shows whether the length is kept and not taken from a terminator.
      const unsigned char bytes[] = {static_cast<unsigned char>(row), static_cast<unsigned char>(row >> 8), 0, 0xFF};
      value.vt = VT_ARRAY | VT_UI1;
      // The variant owns the array from here on and frees it when it is destroyed.
      value.parray = SafeArrayCreateVector(VT_UI1, 0, sizeof(bytes));
      void* data = nullptr;
      Check(SafeArrayAccessData(value.parray, &data), "filling the bytes");
      std::memcpy(data, bytes, sizeof(bytes));
      SafeArrayUnaccessData(value.parray);
      break;
    }
  }
  return value;
}

// The same type and value; bytes compared one by one.
static bool Same(const CComVariant& a, const CComVariant& b) {
  // Anything but a pair of byte arrays goes to the variant's own comparison, which also tells
  // differing types apart.
  if (a.vt != (VT_ARRAY | VT_UI1) || b.vt != a.vt) return a == b;
  const LONG size = static_cast<LONG>(a.parray->rgsabound[0].cElements);
  // The sizes are compared first, so the byte comparison cannot run past the shorter array.
  return size == static_cast<LONG>(b.parray->rgsabound[0].cElements) &&
         std::memcmp(a.parray->pvData, b.parray->pvData, size) == 0;
}

static CComPtr<IVDMRowset> Fill() {
  CComPtr<IVDMRowset> rowset;
  Check(rowset.CoCreateInstance(CLSID_Rowset), "creating the rowset");
  CComPtr<IVDMRowsetMetaData> metaData;
  Check(rowset->get_MetaData(&metaData), "reading the metadata");
  CComPtr<IVDMFields> fields;
  Check(metaData->get_DataFields(&fields), "reading the metadata's fields");
  // The fields are added in table order, which makes a value's position in a record match its
  // column.
  for (const Column& column : kColumns) {
    CComPtr<IVDMField> field;
    Check(field.CoCreateInstance(CLSID_DBField), "creating a field");
    Check(field->put_Name(CComBSTR(column.name)), "naming the field");
    Check(field->put_Type(column.type), "typing the field");
    Check(field->put_Length(column.length), "giving the field its length");
    Check(fields->Add(field), "adding the field");
  }
  Check(rowset->put_BatchSize(kBatchSize), "setting the batch size");
  Check(rowset->put_TotalRecordCount(kRows), "setting the record count");
  CComPtr<IVDMRecordBatches> batches;
  Check(rowset->get_RecordBatches(&batches), "reading the batches");
  for (LONG first = 0; first < kRows; first += kBatchSize) {
    CComPtr<IVDMRecordBatch> batch;
    Check(batch.CoCreateInstance(CLSID_RecordBatch), "creating a batch");
    // The key is the row number of the batch's first record: 0, 500, up to 3500. CheckedRows
    // starts from it to know which values to expect.
    Check(batch->put_FirstRecordKey(first), "keying the batch");
    CComPtr<IVDMCursor> cursor;
    Check(batch->CreateCursor(tvCursorTypeReadAndWrite, 0, &cursor), "opening a cursor");
    CComPtr<IVDMRecord> record;  // follows the cursor
    Check(cursor->get_CurrentRecord(&record), "reading the current record");
    // The second condition cuts the last batch short when the rows do not fill it; with 4,200 rows
    // it would hold 200.
    for (LONG row = first; row < first + kBatchSize && row < kRows; ++row) {
      // A record must be added before its values. The record object fetched once above then stands
      // for the new one, and the values are appended to it in column order.
      Check(cursor->AddNew(), "adding a record");
      for (LONG column = 0; column < kColumnCount; ++column) Check(record->Add(ValueOf(row, column)), "adding a value");
    }
    Check(batches->Add(batch), "adding the batch");
  }
  return rowset;
}

// Walks every batch with a read-only cursor, counting the rows walked and those whose values
// are all the ones written under the row number the batch's key gives.
static LONG CheckedRows(IVDMRowset* rowset, LONG* batchCount, LONG* walked) {
  CComPtr<IVDMRecordBatches> batches;
  Check(rowset->get_RecordBatches(&batches), "reading the batches");
  // The batch count is overwritten, but the rows walked are added to what the caller passes in, so
  // that counter has to start at zero.
  Check(batches->get_Count(batchCount), "counting the batches");
  LONG good = 0;
  for (LONG b = 0; b < *batchCount; ++b) {
    CComPtr<IVDMRecordBatch> batch;
    Check(batches->get_Item(b, &batch), "reading a batch");
    LONG row = 0;
    Check(batch->get_FirstRecordKey(&row), "reading the batch's key");
    CComPtr<IVDMCursor> cursor;
    Check(batch->CreateCursor(tvCursorTypeReadOnly, 0, &cursor), "opening a cursor");
    CComPtr<IVDMRecord> record;
    Check(cursor->get_CurrentRecord(&record), "reading the current record");
    // Check returns the code of a successful call, so the loop runs while a move gives S_OK and
    // stops at another success code, the sign that no record is left. A failing move ends the
    // program.
    for (HRESULT hr = Check(cursor->MoveFirst(), "moving"); hr == S_OK;
         hr = Check(cursor->MoveNext(nullptr), "moving"), ++row) {
      ++*walked;
      LONG count = 0;
      Check(record->get_Count(&count), "counting the values");
      // A record with the wrong number of values counts as bad without being read, and reading
      // stops at the first value that differs.
      bool same = count == kColumnCount;
      for (LONG column = 0; same && column < kColumnCount; ++column) {
        CComVariant value;
        Check(record->get_Item(column, &value), "reading a value");
        same = Same(value, ValueOf(row, column));
      }
      if (same) ++good;
    }
  }
  return good;
}

int main() {
  Check(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx");
  bool ok = false;
  {
    CComPtr<IVDMRowset> rowset = Fill();
    std::printf("filled a rowset: %ld rows of %ld columns (int, number, string, boolean, dateTime, bin.hex) "
                "in batches of %ld, written through cursors\n",
                static_cast<long>(kRows), static_cast<long>(kColumnCount), static_cast<long>(kBatchSize));

    // The file is created in the working directory and removed again at the end of the block.
    const std::filesystem::path file = std::filesystem::absolute("rowset.xml");
    const CComBSTR path(file.u16string().c_str());
    Check(rowset->SaveToXML(CComVariant(path)), "saving the rowset document");
    std::printf("saved it as a persisted-rowset document: %s, %ju bytes\n", file.filename().c_str(),
                static_cast<uintmax_t>(std::filesystem::file_size(file)));

    CComPtr<IVDMRowset> loaded;
    Check(loaded.CoCreateInstance(CLSID_Rowset), "creating a rowset");
    Check(loaded->LoadFromXML(CComVariant(path)), "loading the rowset document");
    CComPtr<IVDMRowsetMetaData> metaData;
    Check(loaded->get_MetaData(&metaData), "reading the metadata");
    CComPtr<IVDMFields> fields;
    Check(metaData->get_DataFields(&fields), "reading the metadata's fields");
    LONG fieldCount = 0;
    Check(fields->get_Count(&fieldCount), "counting the fields");
    // A differing field count skips the loop, which keeps the index within the column table.
    bool typed = fieldCount == kColumnCount;
    std::string names;
    for (LONG i = 0; typed && i < fieldCount; ++i) {
      CComPtr<IVDMField> field;
      Check(fields->get_Item(i, &field), "reading a field");
      CComBSTR name;
      Check(field->get_Name(&name), "reading the field's name");
      TvFieldValueTypeEnum type{};
      Check(field->get_Type(&type), "reading the field's type");
      typed = type == kColumns[i].type && name == kColumns[i].name;
      // The list of names ends with the first field that does not match, as the loop stops there.
      names += (i > 0 ? ", " : "") + example::Utf8(name);
    }
    std::printf("loaded it into a new rowset: %ld fields rebuilt from its schema (%s), names and types as "
                "written: %s\n",
                static_cast<long>(fieldCount), names.c_str(), typed ? "yes" : "no");

    LONG batchCount = 0, walked = 0;
    const LONG good = CheckedRows(loaded, &batchCount, &walked);
    std::printf("walked its %ld batches through cursors: %ld rows, %ld of them holding the values written\n",
                static_cast<long>(batchCount), static_cast<long>(walked), static_cast<long>(good));
    // The rows walked and the good rows must both be 4,000, which rules out surplus rows as well
    // as wrong ones. The expected batch count rounds up: (4000 + 499) / 500 is 8.
    ok = typed && walked == kRows && good == kRows && batchCount == (kRows + kBatchSize - 1) / kBatchSize;
    std::filesystem::remove(file);
  }
  // The rowsets and their fields were released at the end of the block, before COM is shut down
  // here.
  CoUninitialize();
  return ok ? 0 : 1;
}
