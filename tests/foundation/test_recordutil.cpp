// Copying and comparing records value by value, against a small record of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "foundation/ivdmrecordutil.h"
#include "support/stack_dispatch.h"

namespace {

// An ordered list of values behind IVDMRecord, with a log of the calls the utilities make and
// a way to make one of them fail.
class TestRecord final : public quodex::test::StackDispatch<IVDMRecord> {
 public:
  TestRecord() = default;
  explicit TestRecord(std::vector<CComVariant> values) : m_values(std::move(values)) {}
  // Records live on the stack, so references do not control their lifetime. The count must be back
  // at 1 here, which catches a utility that keeps or forgets to release a reference. A smart
  // pointer to a record must therefore be declared after it, to be destroyed first.
  ~TestRecord() { EXPECT_EQ(1u, refs()) << "references left on a record"; }

  // The operation (as logged) that fails, its code and the description of the error
  // information it sets; which call of it fails (1 = the first).
  void FailOn(const std::string& op, HRESULT hr, int nth = 1, const char16_t* description = nullptr) {
    m_failOp = op;
    m_failHr = hr;
    m_failAt = nth;
    m_failDescription = description;
  }

  const std::vector<CComVariant>& values() const { return m_values; }
  const std::vector<std::string>& log() const { return m_log; }

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    // Other interfaces are refused.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IVDMRecord) {
      *ppv = static_cast<IVDMRecord*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The methods down to Remove are ones the utilities are not expected to use; calling one fails
  // the running test through Unexpected.
  STDMETHODIMP Clone(VARIANT_BOOL, IVDMRecord**) override { return Unexpected("Clone"); }
  STDMETHODIMP CopyTo(IVDMRecord*, VARIANT_BOOL) override { return Unexpected("CopyTo"); }
  STDMETHODIMP Equals(IVDMRecord*, VARIANT_BOOL*) override { return Unexpected("Equals"); }
  STDMETHODIMP get_ClassName(BSTR*) override { return Unexpected("ClassName"); }
  STDMETHODIMP get_Item(LONG, VARIANT*) override { return Unexpected("get_Item"); }
  STDMETHODIMP put_Item(LONG, VARIANT) override { return Unexpected("put_Item"); }
  STDMETHODIMP get__NewEnum(IUnknown**) override { return Unexpected("_NewEnum"); }
  STDMETHODIMP Insert(LONG, VARIANT*) override { return Unexpected("Insert"); }
  STDMETHODIMP Remove(LONG) override { return Unexpected("Remove"); }

  STDMETHODIMP get_Count(LONG* count) override {
    if (HRESULT hr = Enter("Count"); FAILED(hr)) return hr;
    *count = static_cast<LONG>(m_values.size());
    return S_OK;
  }
  STDMETHODIMP RemoveAll() override {
    if (HRESULT hr = Enter("RemoveAll"); FAILED(hr)) return hr;
    m_values.clear();
    return S_OK;
  }
  STDMETHODIMP EnsureCapacity(LONG capacity) override {
    if (HRESULT hr = Enter("EnsureCapacity " + std::to_string(capacity)); FAILED(hr)) return hr;
    m_values.reserve(static_cast<size_t>(capacity));
    return S_OK;
  }
  STDMETHODIMP Add(VARIANT value) override {
    if (HRESULT hr = Enter("Add"); FAILED(hr)) return hr;
    // VariantCopy duplicates strings and arrays. That is needed because the incoming value may
    // come from BindItem, whose pointers still belong to the source record.
    CComVariant copy;
    HRESULT hr = VariantCopy(&copy, &value);
    if (FAILED(hr)) return hr;
    m_values.push_back(std::move(copy));
    return S_OK;
  }
  // The caller must not clear the value it gets, since its string or array is still owned by the
  // record, and must not use it after the record is emptied or destroyed. The call is logged
  // before the index is checked, so a bad index shows up in the log.
  STDMETHODIMP BindItem(LONG index, VARIANT* value) override {
    if (HRESULT hr = Enter("BindItem " + std::to_string(index)); FAILED(hr)) return hr;
    if (index < 0 || static_cast<size_t>(index) >= m_values.size()) return E_INVALIDARG;
    *value = m_values[static_cast<size_t>(index)];  // shallow: the record keeps the value
    return S_OK;
  }

 private:
  // Each implemented method calls this before doing its work, so a call made to fail is logged but
  // changes nothing in the record.
  HRESULT Enter(const std::string& op) {
    m_log.push_back(op);
    // Only the word before the first space is matched: "BindItem 2" gives "BindItem". Without a
    // space, find gives npos and the whole text is the name.
    const std::string name = op.substr(0, op.find(' '));
    // The countdown moves only on matching calls. With nth = 3 it goes to 2, 1, then 0, and the
    // third call fails; the fourth takes it to -1 and succeeds again. With no failure set,
    // m_failOp is empty and matches no operation.
    if (name == m_failOp && --m_failAt == 0) {
      if (m_failDescription != nullptr) {
        CComPtr<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(&create))) {
          create->SetDescription(const_cast<LPOLESTR>(m_failDescription));
          CComPtr<IErrorInfo> info;
          create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
          // This puts the description in the thread's error slot, where the tests look for it
          // after the utility returns.
          SetErrorInfo(0, info);
        }
      }
      return m_failHr;
    }
    return S_OK;
  }
  HRESULT Unexpected(const char* op) {
    ADD_FAILURE() << "the record utilities called " << op;
    return E_NOTIMPL;
  }

  std::vector<CComVariant> m_values;
  std::vector<std::string> m_log;
  std::string m_failOp;
  HRESULT m_failHr = S_OK;
  int m_failAt = 0;
  // The text is not copied, so it must outlive the record; the tests pass literals.
  const char16_t* m_failDescription = nullptr;
};

CComVariant Null() {
  CComVariant v;
  v.vt = VT_NULL;
  return v;
}

// A VT_BSTR with a null pointer, which CompareRecords is expected to tell apart from an empty
// string.
CComVariant NullString() {
  CComVariant v;
  v.vt = VT_BSTR;
  v.bstrVal = nullptr;
  return v;
}

CComVariant Blob(std::initializer_list<BYTE> bytes) {
  CComVariant v;
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  // An empty list has no bytes to copy. The array belongs to the returned variant, which frees it.
  if (bytes.size() != 0) std::memcpy(v.parray->pvData, bytes.begin(), bytes.size());
  return v;
}

// Six values covering an integer, a string, a double, VT_NULL, VT_EMPTY and a byte array. The
// string and the array, at positions 1 and 5, are those that need a real copy.
std::vector<CComVariant> SampleValues() {
  return {CComVariant(7), CComVariant(u"text"), CComVariant(2.5), Null(), CComVariant(), Blob({1, 2, 3})};
}

VARIANT_BOOL Compare(IVDMRecord* a, IVDMRecord* b) {
  // 5 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a result that was never written does
  // not pass for an answer.
  VARIANT_BOOL equal = 5;
  EXPECT_EQ(S_OK, IVDMRecordUtil::CompareRecords(a, b, &equal));
  return equal;
}

TEST(CopyRecord, TargetHoldsCopiesOfTheValuesInOrder) {
  TestRecord source(SampleValues());
  TestRecord target({CComVariant(u"old"), CComVariant(1)});
  ASSERT_EQ(S_OK, IVDMRecordUtil::CopyRecord(&source, &target));
  // The log is compared whole, so it also shows that the count is read once and each value bound
  // once, in order.
  EXPECT_EQ((std::vector<std::string>{"Count", "BindItem 0", "BindItem 1", "BindItem 2", "BindItem 3", "BindItem 4",
                                      "BindItem 5"}),
            source.log());
  EXPECT_EQ((std::vector<std::string>{"RemoveAll", "EnsureCapacity 6", "Add", "Add", "Add", "Add", "Add", "Add"}),
            target.log());
  ASSERT_EQ(6u, target.values().size());
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(source.values()[i].vt, target.values()[i].vt) << i;
  // Strings and blobs are the target's own copies, equal to the source's.
  EXPECT_NE(source.values()[1].bstrVal, target.values()[1].bstrVal);
  EXPECT_EQ(u"text", std::u16string(target.values()[1].bstrVal));
  EXPECT_NE(source.values()[5].parray, target.values()[5].parray);
  // These comparisons add entries of their own to both logs, so they have to come after the log
  // checks.
  EXPECT_EQ(VARIANT_TRUE, Compare(&source, &target));
  EXPECT_EQ(VARIANT_TRUE, Compare(&target, &source));
}

TEST(CopyRecord, EmptySourceEmptiesTheTarget) {
  TestRecord source;
  TestRecord target(SampleValues());
  ASSERT_EQ(S_OK, IVDMRecordUtil::CopyRecord(&source, &target));
  EXPECT_TRUE(target.values().empty());
  // With no values to copy the capacity request is still made, with 0, and no Add follows.
  EXPECT_EQ((std::vector<std::string>{"RemoveAll", "EnsureCapacity 0"}), target.log());
}

TEST(CopyRecord, OntoItselfLeavesTheRecordAsItIs) {
  TestRecord record(SampleValues());
  ASSERT_EQ(S_OK, IVDMRecordUtil::CopyRecord(&record, &record));
  // Not one call is made, not even Count. The check for the same record has to come before
  // RemoveAll, which would otherwise destroy the values about to be copied.
  EXPECT_TRUE(record.log().empty());
  TestRecord original(SampleValues());
  EXPECT_EQ(6u, record.values().size());
  EXPECT_EQ(VARIANT_TRUE, Compare(&record, &original));
  // Also when the same record is reached through another interface pointer.
  CComPtr<IVDMRecord> again;
  // The query adds a reference. Because again is declared after record, it is destroyed first and
  // the record's count is back at 1 for its destructor.
  ASSERT_EQ(S_OK, record.QueryInterface(IID_IVDMRecord, reinterpret_cast<void**>(&again)));
  ASSERT_EQ(S_OK, IVDMRecordUtil::CopyRecord(again, &record));
  EXPECT_EQ(6u, record.values().size());
}

TEST(CopyRecord, FailureStopsTheCopyWithItsCodeAndErrorInformation) {
  struct Case {
    bool onSource;
    const char* op;
    int nth;
    HRESULT hr;
    size_t valuesLeft;  // in the target (which starts with 2)
  };
  // valuesLeft follows from the order of the copy. A failing Count or RemoveAll leaves the 2 old
  // values; a failing EnsureCapacity comes after the removal and leaves 0. The third BindItem
  // fails after 2 values were added, the fourth Add after 3. Nothing is rolled back.
  const Case cases[] = {
      {true, "Count", 1, E_FAIL, 2},
      {false, "RemoveAll", 1, E_ACCESSDENIED, 2},
      {false, "EnsureCapacity", 1, E_OUTOFMEMORY, 0},
      {true, "BindItem", 3, E_INVALIDARG, 2},
      {false, "Add", 4, E_OUTOFMEMORY, 3},
  };
  for (const Case& c : cases) {
    TestRecord source(SampleValues());
    TestRecord target({CComVariant(1), CComVariant(2)});
    (c.onSource ? source : target).FailOn(c.op, c.hr, c.nth, u"record trouble");
    // Clears what an earlier case or test left on the thread, so the description found below can
    // only come from this copy.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(c.hr, IVDMRecordUtil::CopyRecord(&source, &target)) << c.op;
    EXPECT_EQ(c.valuesLeft, target.values().size()) << c.op;
    // The thread's error information carries the record's own description.
    CComPtr<IErrorInfo> info;
    ASSERT_EQ(S_OK, GetErrorInfo(0, &info)) << c.op;
    ASSERT_NE(nullptr, info.p);
    CComBSTR description;
    info->GetDescription(&description);
    // A std::u16string cannot be built from a null pointer, so a missing description is replaced
    // by an empty text and fails the comparison instead.
    EXPECT_EQ(u"record trouble", std::u16string(description ? description.m_str : u"")) << c.op;
  }
}

TEST(CopyRecord, NullRecords) {
  TestRecord record(SampleValues());
  EXPECT_EQ(E_POINTER, IVDMRecordUtil::CopyRecord(nullptr, &record));
  EXPECT_EQ(E_POINTER, IVDMRecordUtil::CopyRecord(&record, nullptr));
  // The first call had this record as its target, so a null source must be noticed before the
  // target is emptied.
  EXPECT_EQ(6u, record.values().size());
}

TEST(CompareRecords, Cases) {
  struct Case {
    std::vector<CComVariant> a;
    std::vector<CComVariant> b;
    VARIANT_BOOL equal;
  };
  // VT_EMPTY and VT_NULL are equal to each other, but VT_EMPTY is not equal to 0. Numbers compare
  // across types (1 and 1.0), strings by case, arrays by content, and both order and count matter.
  const Case cases[] = {
      {{}, {}, VARIANT_TRUE},
      {{CComVariant()}, {Null()}, VARIANT_TRUE},
      {{Null(), CComVariant()}, {CComVariant(), Null()}, VARIANT_TRUE},
      {{CComVariant(1)}, {CComVariant(1.0)}, VARIANT_TRUE},
      {{NullString()}, {CComVariant(u"")}, VARIANT_FALSE},
      {{CComVariant(u"a")}, {CComVariant(u"A")}, VARIANT_FALSE},
      {{CComVariant(1)}, {CComVariant(1), CComVariant(2)}, VARIANT_FALSE},
      {{CComVariant(1), CComVariant(2)}, {CComVariant(2), CComVariant(1)}, VARIANT_FALSE},
      {{Blob({4, 5})}, {Blob({4, 5})}, VARIANT_TRUE},
      {{Blob({4, 5})}, {Blob({4, 6})}, VARIANT_FALSE},
      {{CComVariant()}, {CComVariant(0)}, VARIANT_FALSE},
      {SampleValues(), SampleValues(), VARIANT_TRUE},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each case is compared both ways, so the answer must not depend on which record comes first.
    TestRecord a(cases[i].a), b(cases[i].b);
    EXPECT_EQ(cases[i].equal, Compare(&a, &b)) << "case " << i;
    EXPECT_EQ(cases[i].equal, Compare(&b, &a)) << "case " << i;
  }
}

TEST(CompareRecords, StopsAtTheFirstDifference) {
  TestRecord a({CComVariant(1), CComVariant(2), CComVariant(3)});
  TestRecord b({CComVariant(1), CComVariant(9), CComVariant(3)});
  EXPECT_EQ(VARIANT_FALSE, Compare(&a, &b));
  // The values at index 1 are 2 and 9, so index 2 is never bound although it holds equal values.
  EXPECT_EQ((std::vector<std::string>{"Count", "BindItem 0", "BindItem 1"}), a.log());
  // Different counts end the comparison before any value is read.
  TestRecord c({CComVariant(1)});
  TestRecord d;
  EXPECT_EQ(VARIANT_FALSE, Compare(&c, &d));
  EXPECT_EQ((std::vector<std::string>{"Count"}), c.log());
}

TEST(CompareRecords, FailuresAndNullArguments) {
  TestRecord a(SampleValues()), b(SampleValues());
  // The second BindItem is the one for index 1. The records hold the same values, so the
  // comparison gets past index 0 and reaches it.
  b.FailOn("BindItem", E_INVALIDARG, 2, u"no such value");
  SetErrorInfo(0, nullptr);
  VARIANT_BOOL equal = 5;
  EXPECT_EQ(E_INVALIDARG, IVDMRecordUtil::CompareRecords(&a, &b, &equal));
  CComPtr<IErrorInfo> info;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
  ASSERT_NE(nullptr, info.p);
  CComBSTR description;
  info->GetDescription(&description);
  EXPECT_EQ(u"no such value", std::u16string(description ? description.m_str : u""));

  TestRecord c(SampleValues());
  c.FailOn("Count", E_FAIL);
  EXPECT_EQ(E_FAIL, IVDMRecordUtil::CompareRecords(&a, &c, &equal));
  EXPECT_EQ(E_POINTER, IVDMRecordUtil::CompareRecords(&a, &b, nullptr));
  EXPECT_EQ(E_POINTER, IVDMRecordUtil::CompareRecords(nullptr, &b, &equal));
  EXPECT_EQ(E_POINTER, IVDMRecordUtil::CompareRecords(&a, nullptr, &equal));
  // Leaves no error information on the thread for the tests that run after this one.
  SetErrorInfo(0, nullptr);
}

}  // namespace
