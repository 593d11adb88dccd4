// Record through the registered server: the value-list operations and their codes, values
// handed in as views of the record's own values, the enumerator over live values, copies and
// comparisons; FindValueIndex on the class itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dataaccess/dmrecord.h"
#include "test_batch_support.h"

using namespace datest;

namespace {

class RecordTest : public DataAccessTest {};

TEST_F(RecordTest, BadIndexesAndNullPointersAreRefusedWithoutChange) {
  CComPtr<IVDMRecord> record = MakeRecord({I4(7), Str(u"abc")});
  ASSERT_TRUE(record);
  CComVariant value(42);
  struct Case {
    const char* call;
    std::function<HRESULT()> run;
    HRESULT expected;
  };
  CComVariant out;
  const std::vector<Case> cases = {
      {"Item get -1", [&] { return record->get_Item(-1, &out); }, DISP_E_BADINDEX},
      {"Item get Count", [&] { return record->get_Item(2, &out); }, DISP_E_BADINDEX},
      {"Item get NULL out", [&] { return record->get_Item(0, nullptr); }, E_POINTER},
      {"Item put -1", [&] { return record->put_Item(-1, value); }, DISP_E_BADINDEX},
      {"Item put Count", [&] { return record->put_Item(2, value); }, DISP_E_BADINDEX},
      {"Insert -1", [&] { return record->Insert(-1, &value); }, E_INVALIDARG},
      {"Insert Count + 1", [&] { return record->Insert(3, &value); }, E_INVALIDARG},
      {"Insert NULL value", [&] { return record->Insert(0, nullptr); }, E_POINTER},
      {"Remove -1", [&] { return record->Remove(-1); }, E_INVALIDARG},
      {"Remove Count", [&] { return record->Remove(2); }, E_INVALIDARG},
      {"BindItem -1", [&] { return record->BindItem(-1, &out); }, E_INVALIDARG},
      {"BindItem Count", [&] { return record->BindItem(2, &out); }, E_INVALIDARG},
      {"BindItem NULL out", [&] { return record->BindItem(0, nullptr); }, E_POINTER},
      {"EnsureCapacity 0", [&] { return record->EnsureCapacity(0); }, S_OK},
      {"EnsureCapacity -5", [&] { return record->EnsureCapacity(-5); }, S_OK},
      {"EnsureCapacity 100", [&] { return record->EnsureCapacity(100); }, S_OK},
      {"Count NULL out", [&] { return record->get_Count(nullptr); }, E_POINTER},
      {"_NewEnum NULL out", [&] { return record->get__NewEnum(nullptr); }, E_POINTER},
      {"ClassName NULL out", [&] { return record->get_ClassName(nullptr); }, E_POINTER},
      {"Clone NULL out", [&] { return record->Clone(VARIANT_TRUE, nullptr); }, E_POINTER},
      {"CopyTo NULL", [&] { return record->CopyTo(nullptr, VARIANT_TRUE); }, E_POINTER},
      {"Equals NULL result", [&] { return record->Equals(record, nullptr); }, E_POINTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(c.run(), c.expected);
    EXPECT_TRUE(SameRow(ValuesOf(record), {I4(7), Str(u"abc")}));
  }
}

TEST_F(RecordTest, ValuesAreAddedInsertedReplacedAndRemovedInOrder) {
  CComPtr<IVDMRecord> record = MakeRecord();
  CComVariant b = Str(u"b"), d = I4(4), x = Null();
  EXPECT_EQ(record->Add(Str(u"a")), S_OK);
  EXPECT_EQ(record->Insert(1, &d), S_OK) << "index Count appends";
  EXPECT_EQ(record->Insert(1, &b), S_OK);
  EXPECT_EQ(record->Insert(0, &x), S_OK);
  EXPECT_TRUE(SameRow(ValuesOf(record), {Null(), Str(u"a"), Str(u"b"), I4(4)}));
  EXPECT_EQ(record->put_Item(3, Str(u"d")), S_OK);
  EXPECT_EQ(record->Remove(0), S_OK);
  EXPECT_TRUE(SameRow(ValuesOf(record), {Str(u"a"), Str(u"b"), Str(u"d")}));

  // Item gives a copy of its own; BindItem the held value itself.
  CComVariant copy, view;
  ASSERT_EQ(record->get_Item(1, &copy), S_OK);
  ASSERT_EQ(record->BindItem(1, &view), S_OK);
  EXPECT_EQ(std::u16string(copy.bstrVal), u"b");
  EXPECT_NE(copy.bstrVal, view.bstrVal);
  CComVariant again;
  ASSERT_EQ(record->BindItem(1, &again), S_OK);
  EXPECT_EQ(view.bstrVal, again.bstrVal) << "both views show the one held string";
  view.vt = VT_EMPTY;  // a view is not the caller's to clear
  again.vt = VT_EMPTY;

  EXPECT_EQ(record->RemoveAll(), S_OK);
  LONG count = -1;
  EXPECT_EQ(record->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(record->Remove(0), E_INVALIDARG) << "nothing left to remove";
}

TEST_F(RecordTest, AViewOfTheRecordsOwnValueCanBeWrittenBackIntoIt) {
  CComPtr<IVDMRecord> record = MakeRecord({Str(u"first"), Str(u"second")});
  VARIANT view;
  VariantInit(&view);
  ASSERT_EQ(record->BindItem(0, &view), S_OK);
  EXPECT_EQ(record->put_Item(0, view), S_OK) << "the new value is copied before the old one goes";
  ASSERT_EQ(record->BindItem(1, &view), S_OK);
  EXPECT_EQ(record->Insert(0, &view), S_OK);
  ASSERT_EQ(record->BindItem(0, &view), S_OK);
  EXPECT_EQ(record->Add(view), S_OK);
  EXPECT_TRUE(SameRow(ValuesOf(record), {Str(u"second"), Str(u"first"), Str(u"second"), Str(u"second")}));
}

TEST_F(RecordTest, AValueThatCannotBeCopiedFailsAndLeavesTheRecordAsItWas) {
  CComPtr<IVDMRecord> record = MakeRecord({I4(1)});
  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x7FF;  // no such type
  EXPECT_TRUE(FAILED(record->Add(bad)));
  EXPECT_TRUE(FAILED(record->Insert(0, &bad)));
  EXPECT_TRUE(FAILED(record->put_Item(0, bad)));
  EXPECT_TRUE(SameRow(ValuesOf(record), {I4(1)}));
}

TEST_F(RecordTest, TheEnumeratorReadsTheLiveValues) {
  CComPtr<IVDMRecord> record = MakeRecord({I4(1), I4(2), I4(3)});
  CComPtr<IUnknown> unknown;
  ASSERT_EQ(record->get__NewEnum(&unknown), S_OK);
  CComPtr<IEnumVARIANT> values;
  ASSERT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&values)), S_OK);

  VARIANT got[2];
  ULONG fetched = 0;
  ASSERT_EQ(values->Next(1, got, &fetched), S_OK);
  EXPECT_TRUE(Same(got[0], I4(1)));
  VariantClear(&got[0]);

  CComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(values->Clone(&clone), S_OK);
  ASSERT_EQ(record->put_Item(1, Str(u"two")), S_OK);
  ASSERT_EQ(clone->Next(1, got, &fetched), S_OK);
  EXPECT_TRUE(Same(got[0], Str(u"two"))) << "the clone stands at the same place and reads the record as it is now";
  VariantClear(&got[0]);

  // The record shrinks under the enumerator: what is gone is not read.
  ASSERT_EQ(record->Remove(2), S_OK);
  ASSERT_EQ(record->Remove(1), S_OK);
  EXPECT_EQ(values->Next(2, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(values->Skip(1), S_FALSE);
  EXPECT_EQ(values->Reset(), S_OK);
  EXPECT_EQ(values->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_TRUE(Same(got[0], I4(1)));
  VariantClear(&got[0]);
}

TEST_F(RecordTest, FindValueIndexNeedsTheSameTypeAndTheSameLetterCase) {
  struct Case {
    const char* name;
    Row held;
    CComVariant searched;
    LONG expected;
  };
  const std::vector<Case> cases = {
      {"empty record", {}, I4(1), -1},
      {"VT_I4 1 found", {Str(u"x"), I4(1)}, I4(1), 1},
      {"VT_I2 1 is not VT_I4 1", {I4(1)}, CComVariant(static_cast<short>(1)), -1},
      {"upper case is not lower case", {Str(u"abc")}, Str(u"ABC"), -1},
      {"same text", {Str(u"ABC"), Str(u"abc")}, Str(u"abc"), 1},
      {"VT_NULL finds VT_NULL", {I4(0), Null(), Null()}, Null(), 1},
      {"VT_NULL does not find VT_EMPTY", {CComVariant()}, Null(), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CComObject<CDMRecord>* record = nullptr;
    ASSERT_EQ(CComObject<CDMRecord>::CreateInstance(&record), S_OK);
    CComPtr<IVDMRecord> held(record);
    for (const CComVariant& value : c.held) ASSERT_EQ(record->Add(value), S_OK);
    LONG index = 99;
    CComVariant searched(c.searched);
    EXPECT_EQ(record->FindValueIndex(&searched, &index), S_OK);
    EXPECT_EQ(index, c.expected);
    EXPECT_EQ(record->FindValueIndex(&searched, nullptr), E_POINTER);
  }
}

TEST_F(RecordTest, CopiesHoldTheirOwnValuesWhateverTheDepth) {
  CComPtr<IVDMRecord> source = MakeRecord({Str(u"text"), I4(3), Null()});
  CComPtr<IVDMRecord> target = MakeRecord({I4(99)});
  ASSERT_EQ(source->CopyTo(target, VARIANT_FALSE), S_OK);
  EXPECT_TRUE(SameRow(ValuesOf(target), ValuesOf(source)));
  CComVariant mine, theirs;
  source->BindItem(0, &mine);
  target->BindItem(0, &theirs);
  EXPECT_NE(mine.bstrVal, theirs.bstrVal) << "a shallow copy still copies strings";
  mine.vt = theirs.vt = VT_EMPTY;

  CComPtr<IVDMRecord> clone;
  ASSERT_EQ(source->Clone(VARIANT_FALSE, &clone), S_OK);
  EXPECT_FALSE(AtlIsSameObject(clone, source));
  EXPECT_TRUE(SameRow(ValuesOf(clone), ValuesOf(source)));
  CComBSTR name;
  ASSERT_EQ(clone->get_ClassName(&name), S_OK);
  EXPECT_EQ(std::u16string(name.m_str), u"TalveroReports.Record");

  // A record copied onto itself stays as it is.
  EXPECT_EQ(source->CopyTo(source, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(SameRow(ValuesOf(source), {Str(u"text"), I4(3), Null()}));
}

TEST_F(RecordTest, RecordsCompareValueByValue) {
  struct Case {
    const char* name;
    Row a, b;
    VARIANT_BOOL expected;
  };
  const std::vector<Case> cases = {
      {"two empty records", {}, {}, VARIANT_TRUE},
      {"VT_EMPTY matches VT_NULL", {CComVariant(), I4(1)}, {Null(), I4(1)}, VARIANT_TRUE},
      {"VT_I4 1 equals VT_R8 1.0", {I4(1)}, {CComVariant(1.0)}, VARIANT_TRUE},
      {"another count", {I4(1)}, {I4(1), I4(1)}, VARIANT_FALSE},
      {"letter case counts", {Str(u"a")}, {Str(u"A")}, VARIANT_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IVDMRecord> a = MakeRecord(c.a), b = MakeRecord(c.b);
    VARIANT_BOOL equal = 7;
    EXPECT_EQ(a->Equals(b, &equal), S_OK);
    EXPECT_EQ(equal, c.expected);
  }
}

}  // namespace
