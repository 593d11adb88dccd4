// AdoNetDataSet through the registered server: creation plain and aggregated, the interface
// table, class name, clone, copy and compare with the wrapper and the delegate.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "atl/atlbase.h"
#include "com/com.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "support/quodex_server.h"

using quodex::test::QuodexServerTest;
using quodex::test::TestDataSetWrapper;

namespace {

// Two different non-null values that stand in for delegates. They point to no real object, so they
// may be stored, copied and compared but must not be dereferenced.
void* const kDelegateA = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234));
void* const kDelegateB = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5678));

class AdoNetDataSetTest : public QuodexServerTest {
 protected:
  // Both setters run even for the default arguments, so a plain Make() also checks that null is
  // accepted for the wrapper and the delegate.
  CComPtr<IVDMAdoNetDataSet> Make(IVDMAdoNetDataSetWrapper* wrapper = nullptr, void* delegate = nullptr) {
    CComPtr<IVDMAdoNetDataSet> data = Create<IVDMAdoNetDataSet>(CLSID_AdoNetDataSet);
    if (data) {
      EXPECT_EQ(data->put_AdoNetDataSetWrapper(wrapper), S_OK);
      EXPECT_EQ(data->put_DotNetDelegate(delegate), S_OK);
    }
    return data;
  }

  // The result owns the reference that the getter handed out. A test that only compares the raw
  // pointer lets the temporary release it at the end of the statement.
  static CComPtr<IVDMAdoNetDataSetWrapper> WrapperOf(IVDMAdoNetDataSet* data) {
    CComPtr<IVDMAdoNetDataSetWrapper> wrapper;
    EXPECT_EQ(data->get_AdoNetDataSetWrapper(&wrapper), S_OK);
    return wrapper;
  }

  static void* DelegateOf(IVDMAdoNetDataSet* data) {
    // Starts as a non-null value, so a getter that returned S_OK without writing would not pass
    // for an empty delegate.
    void* delegate = reinterpret_cast<void*>(1);
    EXPECT_EQ(data->get_DotNetDelegate(&delegate), S_OK);
    return delegate;
  }

  static VARIANT_BOOL Equal(IVDMAdoNetDataSet* a, IVDMAdoNetDataSet* b) {
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a result that Equals never wrote
    // matches no expectation.
    VARIANT_BOOL equal = 7;
    EXPECT_EQ(a->Equals(b, &equal), S_OK);
    return equal;
  }
};

TEST_F(AdoNetDataSetTest, NewDataSetHoldsNeitherWrapperNorDelegateAndNamesItsClass) {
  CComPtr<IVDMAdoNetDataSet> data = Make();
  ASSERT_TRUE(data);
  EXPECT_EQ(WrapperOf(data).p, nullptr);
  EXPECT_EQ(DelegateOf(data), nullptr);

  // The junk start value is never read as a string: the ASSERT on the next line leaves the test if
  // the call fails.
  BSTR name = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(data->get_ClassName(&name), S_OK);
  EXPECT_EQ(std::u16string(name), u"TalveroReports.AdoNetDataSet");
  SysFreeString(name);
  EXPECT_EQ(data->get_ClassName(nullptr), E_POINTER);
}

TEST_F(AdoNetDataSetTest, InterfaceTableAnswersEachInterfaceOfTheSameObject) {
  CComPtr<IVDMAdoNetDataSet> data = Make();
  CComPtr<IUnknown> identity;
  // COM identity is the IUnknown pointer: two interfaces belong to one object exactly when both
  // return the same pointer for IID_IUnknown. The loop below compares against this one.
  ASSERT_EQ(data->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  for (const IID* iid : {&IID_IVDMAdoNetDataSet, &IID_IDispatch, &IID_IMarshal, &IID_IVDMObject}) {
    CComPtr<IUnknown> itf;
    ASSERT_EQ(data->QueryInterface(*iid, reinterpret_cast<void**>(&itf)), S_OK);
    CComPtr<IUnknown> back;
    ASSERT_EQ(itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back.p, identity.p) << "the marshaler is aggregated with the object";
  }
  CComPtr<IUnknown> none;
  EXPECT_EQ(data->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
}

TEST_F(AdoNetDataSetTest, WrapperIsACountedReferenceAndTheDelegateAPlainPointer) {
  CComPtr<IVDMAdoNetDataSet> data = Make();
  {
    // The block drops the test's own reference at its end. The wrapper still counted afterwards is
    // therefore held by the data set alone, and putting null brings the count to 0.
    CComPtr<IVDMAdoNetDataSetWrapper> wrapper = TestDataSetWrapper::Make(u"<a/>");
    ASSERT_EQ(data->put_AdoNetDataSetWrapper(wrapper), S_OK);
  }
  EXPECT_EQ(TestDataSetWrapper::live, 1) << "the data set keeps the wrapper alive";
  EXPECT_EQ(TestDataSetWrapper::From(WrapperOf(data))->xml, CComBSTR(u"<a/>"));
  ASSERT_EQ(data->put_AdoNetDataSetWrapper(nullptr), S_OK);
  EXPECT_EQ(TestDataSetWrapper::live, 0) << "replacing the wrapper releases the old one";
  EXPECT_EQ(data->get_AdoNetDataSetWrapper(nullptr), E_POINTER);

  ASSERT_EQ(data->put_DotNetDelegate(kDelegateA), S_OK);
  EXPECT_EQ(DelegateOf(data), kDelegateA);
  // Clears the error information of this thread first, so that what GetErrorInfo finds below must
  // come from the failing getter.
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(data->get_DotNetDelegate(nullptr), E_POINTER);
  CComPtr<IErrorInfo> info;
  EXPECT_EQ(GetErrorInfo(0, &info), S_OK) << "the NULL out pointer is reported with error information";
  EXPECT_TRUE(info);
}

TEST_F(AdoNetDataSetTest, EqualityOfWrapperAndDelegate) {
  CComPtr<IVDMAdoNetDataSetWrapper> shared = TestDataSetWrapper::Make(u"<a/>");
  CComPtr<IVDMAdoNetDataSetWrapper> sameText = TestDataSetWrapper::Make(u"<a/>");
  CComPtr<IVDMAdoNetDataSetWrapper> otherText = TestDataSetWrapper::Make(u"<b/>");
  // The pointers are borrowed from the three smart pointers above, which outlive the table.
  // wrapperEqualsCalls tells how the answer was reached: 0 when both sides share a wrapper or at
  // least one has none, 1 when two different wrappers had to be compared.
  struct Case {
    const char* what;
    IVDMAdoNetDataSetWrapper* wrapperA;
    void* delegateA;
    IVDMAdoNetDataSetWrapper* wrapperB;
    void* delegateB;
    VARIANT_BOOL expected;
    int wrapperEqualsCalls;
  } cases[] = {
      {"the same wrapper and delegate", shared, kDelegateA, shared, kDelegateA, VARIANT_TRUE, 0},
      {"the same wrapper, other delegates", shared, kDelegateA, shared, kDelegateB, VARIANT_FALSE, 0},
      {"equal wrappers", shared, kDelegateA, sameText, kDelegateA, VARIANT_TRUE, 1},
      {"unequal wrappers", shared, kDelegateA, otherText, kDelegateA, VARIANT_FALSE, 1},
      {"only one wrapper", shared, nullptr, nullptr, nullptr, VARIANT_FALSE, 0},
      {"no wrapper on either side", nullptr, kDelegateB, nullptr, kDelegateB, VARIANT_TRUE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same three wrappers serve every row, so their counters go back to zero before each
    // comparison.
    for (IVDMAdoNetDataSetWrapper* w : {shared.p, sameText.p, otherText.p}) TestDataSetWrapper::From(w)->equalsCalls = 0;
    CComPtr<IVDMAdoNetDataSet> a = Make(c.wrapperA, c.delegateA);
    CComPtr<IVDMAdoNetDataSet> b = Make(c.wrapperB, c.delegateB);
    EXPECT_EQ(Equal(a, b), c.expected);
    int calls = 0;
    // Summing over all three wrappers makes the count independent of which side's wrapper was
    // asked.
    for (IVDMAdoNetDataSetWrapper* w : {shared.p, sameText.p, otherText.p}) calls += TestDataSetWrapper::From(w)->equalsCalls;
    EXPECT_EQ(calls, c.wrapperEqualsCalls);
  }
}

TEST_F(AdoNetDataSetTest, EqualsOfTheObjectItselfAndFailures) {
  CComPtr<IVDMAdoNetDataSetWrapper> wrapper = TestDataSetWrapper::Make(u"<a/>");
  CComPtr<IVDMAdoNetDataSet> a = Make(wrapper, kDelegateA);
  EXPECT_EQ(Equal(a, a), VARIANT_TRUE);
  EXPECT_EQ(TestDataSetWrapper::From(wrapper)->equalsCalls, 0) << "an object equals itself without a comparison";

  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(a->Equals(nullptr, &equal), E_POINTER);
  CComPtr<IVDMAdoNetDataSet> b = Make(TestDataSetWrapper::Make(u"<a/>"), kDelegateA);
  EXPECT_EQ(a->Equals(b, nullptr), E_POINTER);

  // The failure is set on the wrapper of a, the object whose Equals is called, so its return shows
  // that the left side's wrapper does the comparing. The HRESULT comes through unchanged.
  TestDataSetWrapper::From(wrapper)->equalsResult = E_ACCESSDENIED;
  EXPECT_EQ(a->Equals(b, &equal), E_ACCESSDENIED) << "the wrapper's failure ends the comparison";
}

TEST_F(AdoNetDataSetTest, ShallowCloneSharesTheWrapperAndDeepCloneHoldsItsClone) {
  CComPtr<IVDMAdoNetDataSetWrapper> wrapper = TestDataSetWrapper::Make(u"<rows/>");
  CComPtr<IVDMAdoNetDataSet> data = Make(wrapper, kDelegateA);

  CComPtr<IVDMAdoNetDataSet> shallow;
  ASSERT_EQ(data->Clone(VARIANT_FALSE, &shallow), S_OK);
  EXPECT_FALSE(AtlIsSameObject(shallow, data));
  // A shallow clone holds the very same wrapper pointer, and the wrapper's own Clone is not called
  // for it.
  EXPECT_EQ(WrapperOf(shallow).p, wrapper.p);
  EXPECT_EQ(DelegateOf(shallow), kDelegateA);
  EXPECT_EQ(TestDataSetWrapper::From(wrapper)->cloneCalls, 0);

  CComPtr<IVDMAdoNetDataSet> deep;
  ASSERT_EQ(data->Clone(VARIANT_TRUE, &deep), S_OK);
  CComPtr<IVDMAdoNetDataSetWrapper> deepWrapper = WrapperOf(deep);
  ASSERT_TRUE(deepWrapper);
  EXPECT_NE(deepWrapper.p, wrapper.p);
  EXPECT_EQ(TestDataSetWrapper::From(deepWrapper)->xml, CComBSTR(u"<rows/>"));
  EXPECT_EQ(TestDataSetWrapper::From(wrapper)->cloneCalls, 1);
  // The depth flag is passed on to the wrapper, so the wrapper's content is cloned deeply as well.
  EXPECT_EQ(TestDataSetWrapper::From(wrapper)->lastCloneDepth, VARIANT_TRUE);
  // The delegate is a bare pointer and is carried over as it is, even by a deep clone.
  EXPECT_EQ(DelegateOf(deep), kDelegateA);
  // The wrappers are different objects here, so equality rests on their content.
  EXPECT_EQ(Equal(deep, data), VARIANT_TRUE);

  // A change to the source's wrapper shows in the shallow clone only.
  TestDataSetWrapper::From(wrapper)->xml = u"<changed/>";
  // Data set and shallow clone share one wrapper and so change together, while the deep clone
  // still holds the rows text and now differs.
  EXPECT_EQ(Equal(shallow, data), VARIANT_TRUE);
  EXPECT_EQ(Equal(deep, data), VARIANT_FALSE);
}

TEST_F(AdoNetDataSetTest, CloneFailures) {
  CComPtr<IVDMAdoNetDataSetWrapper> wrapper = TestDataSetWrapper::Make(u"<rows/>");
  CComPtr<IVDMAdoNetDataSet> data = Make(wrapper, kDelegateA);
  EXPECT_EQ(data->Clone(VARIANT_TRUE, nullptr), E_POINTER);

  TestDataSetWrapper::From(wrapper)->cloneResult = E_OUTOFMEMORY;
  // Starts non-null so that the check below proves Clone itself sets the out pointer to null when
  // it fails.
  IVDMAdoNetDataSet* clone = reinterpret_cast<IVDMAdoNetDataSet*>(1);
  EXPECT_EQ(data->Clone(VARIANT_TRUE, &clone), E_OUTOFMEMORY);
  EXPECT_EQ(clone, nullptr) << "the half-made clone is released";
}

TEST_F(AdoNetDataSetTest, CopyToReplacesTheTargetsWrapperAndDelegate) {
  CComPtr<IVDMAdoNetDataSetWrapper> wrapper = TestDataSetWrapper::Make(u"<rows/>");
  CComPtr<IVDMAdoNetDataSet> source = Make(wrapper, kDelegateA);
  // The target begins with a wrapper and a delegate of its own, so both must really be replaced
  // for the checks to hold.
  CComPtr<IVDMAdoNetDataSet> target = Make(TestDataSetWrapper::Make(u"<old/>"), kDelegateB);

  ASSERT_EQ(source->CopyTo(target, VARIANT_FALSE), S_OK);
  EXPECT_EQ(WrapperOf(target).p, wrapper.p);
  EXPECT_EQ(DelegateOf(target), kDelegateA);

  // A source without a wrapper, deep-copied, leaves the target without one.
  CComPtr<IVDMAdoNetDataSet> empty = Make();
  ASSERT_EQ(empty->CopyTo(target, VARIANT_TRUE), S_OK);
  EXPECT_EQ(WrapperOf(target).p, nullptr);
  EXPECT_EQ(DelegateOf(target), nullptr);

  EXPECT_EQ(source->CopyTo(nullptr, VARIANT_TRUE), E_POINTER);
  // Copying onto itself does nothing, not even a clone of the wrapper.
  EXPECT_EQ(source->CopyTo(source, VARIANT_TRUE), S_OK);
  // The zero covers both copies made from this source: the shallow one handed on the pointer, and
  // the one onto itself stopped early.
  EXPECT_EQ(TestDataSetWrapper::From(wrapper)->cloneCalls, 0);
  EXPECT_EQ(WrapperOf(source).p, wrapper.p);
}

TEST_F(AdoNetDataSetTest, IVDMObjectReachesTheSameOperations) {
  CComPtr<IVDMAdoNetDataSet> data = Make(TestDataSetWrapper::Make(u"<rows/>"), kDelegateA);
  CComPtr<IVDMObject> object;
  ASSERT_EQ(data->QueryInterface(IID_IVDMObject, reinterpret_cast<void**>(&object)), S_OK);

  CComPtr<IVDMObject> clone;
  // Through the base interface the clone arrives as IVDMObject, so the test has to query for the
  // data set interface before it can use it as one.
  ASSERT_EQ(object->Clone(VARIANT_TRUE, &clone), S_OK);
  CComPtr<IVDMAdoNetDataSet> typedClone;
  ASSERT_EQ(clone->QueryInterface(IID_IVDMAdoNetDataSet, reinterpret_cast<void**>(&typedClone)), S_OK);
  EXPECT_FALSE(AtlIsSameObject(typedClone, data));
  VARIANT_BOOL equal = VARIANT_FALSE;
  ASSERT_EQ(object->Equals(clone, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
  EXPECT_EQ(object->Clone(VARIANT_TRUE, nullptr), E_POINTER);

  CComPtr<IVDMAdoNetDataSet> target = Make();
  // The target is passed as its base interface; the copy must find the data set behind it to reach
  // the wrapper and the delegate.
  ASSERT_EQ(object->CopyTo(target, VARIANT_FALSE), S_OK);
  EXPECT_EQ(WrapperOf(target).p, WrapperOf(data).p);

  // Another class does not give IVDMAdoNetDataSet: E_POINTER, the target left as it was.
  CComPtr<IVDMAdoNetDataSetWrapper> stranger = TestDataSetWrapper::Make(u"<stranger/>");
  EXPECT_EQ(object->CopyTo(stranger, VARIANT_TRUE), E_POINTER);
  EXPECT_EQ(TestDataSetWrapper::From(stranger)->xml, CComBSTR(u"<stranger/>"));
  equal = VARIANT_TRUE;
  EXPECT_EQ(object->Equals(stranger, &equal), E_POINTER);
}

// ---------------------------------------------------------------------------------------------
// Aggregation

// An outer object that aggregates one inner object and hands every other interface to it.
class Outer : public IUnknown {
 public:
  // Passes this object as the controlling unknown. COM allows only IID_IUnknown in such a
  // creation, and the pointer returned is the inner object's own unknown, the one whose Release
  // does not lead back to the outer object.
  HRESULT Init(REFCLSID clsid) {
    return CoCreateInstance(clsid, this, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&inner_));
  }
  // Releasing the inner object's own unknown ends its life together with the outer one. Init may
  // have failed or never been called, hence the check for null.
  virtual ~Outer() {
    if (inner_ != nullptr) inner_->Release();
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    // The outer object must answer IUnknown itself; handing the question on would expose the inner
    // object's identity and break the rule of one identity per object.
    if (IsEqualIID(iid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    // Covers questions that arrive before Init has stored the inner object, or when there is none.
    if (inner_ == nullptr) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    // No AddRef here: the inner object counts the interface it returns, and for an aggregated
    // interface that count lands on the outer object.
    return inner_->QueryInterface(iid, ppv);
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override {
    // The count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  IUnknown* inner() const { return inner_; }

 private:
  // Starts at 1 for the code that calls new, which gives that reference back with Release.
  std::atomic<ULONG> refs_{1};
  // An owned reference to the inner object's own unknown, null until Init succeeds.
  IUnknown* inner_ = nullptr;
};

TEST_F(AdoNetDataSetTest, AggregatedDataSetAnswersForItsOuterObject) {
  // Created on the heap because the last Release deletes it.
  auto* outer = new Outer;
  ASSERT_EQ(outer->Init(CLSID_AdoNetDataSet), S_OK);
  ASSERT_NE(outer->inner(), nullptr);
  // The inner object alone keeps the server loaded; S_FALSE means that it may not be unloaded yet.
  EXPECT_EQ(server().CanUnloadNow(), S_FALSE);

  CComPtr<IVDMAdoNetDataSet> data;
  ASSERT_EQ(outer->QueryInterface(IID_IVDMAdoNetDataSet, reinterpret_cast<void**>(&data)), S_OK);
  for (const IID* iid : {&IID_IVDMAdoNetDataSet, &IID_IMarshal, &IID_IVDMObject}) {
    CComPtr<IUnknown> itf;
    ASSERT_EQ(data->QueryInterface(*iid, reinterpret_cast<void**>(&itf)), S_OK);
    CComPtr<IUnknown> identity;
    ASSERT_EQ(itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity.p, static_cast<IUnknown*>(outer)) << "identity is the outer object's";
  }

  // The controlling unknown is the outer object: a copy onto the outer object is a copy onto
  // itself, and it equals itself.
  CComPtr<IVDMAdoNetDataSetWrapper> wrapper = TestDataSetWrapper::Make(u"<rows/>");
  ASSERT_EQ(data->put_AdoNetDataSetWrapper(wrapper), S_OK);
  // The data set has to recognise itself although its identity is now the outer object. Missing
  // that, the deep copy would clone the wrapper, and the count below would be 1.
  EXPECT_EQ(data->CopyTo(data, VARIANT_TRUE), S_OK);
  EXPECT_EQ(TestDataSetWrapper::From(wrapper)->cloneCalls, 0);
  EXPECT_EQ(Equal(data, data), VARIANT_TRUE);

  // A clone is a plain object of its own.
  CComPtr<IVDMAdoNetDataSet> clone;
  // The clone is created without an outer object, so it has its own identity and its own reference
  // count.
  ASSERT_EQ(data->Clone(VARIANT_FALSE, &clone), S_OK);
  CComPtr<IUnknown> cloneIdentity;
  ASSERT_EQ(clone->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&cloneIdentity)), S_OK);
  EXPECT_NE(cloneIdentity.p, static_cast<IUnknown*>(outer));
  EXPECT_EQ(Equal(clone, data), VARIANT_TRUE);

  // Each of these pointers keeps a server object alive, and data also holds a count on the outer
  // object. All must be gone before the last Release can destroy the outer and inner objects and
  // CanUnloadNow can return S_OK.
  clone.Release();
  cloneIdentity.Release();
  data.Release();
  outer->Release();
  EXPECT_EQ(server().CanUnloadNow(), S_OK);
}

TEST_F(AdoNetDataSetTest, AggregationAsksForIUnknownOnly) {
  auto* outer = new Outer;
  // Starts non-null so that the null afterwards is known to come from the failed creation.
  IUnknown* inner = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_AdoNetDataSet, outer, CLSCTX_INPROC_SERVER, IID_IVDMAdoNetDataSet,
                             reinterpret_cast<void**>(&inner)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(inner, nullptr);
  // Init was never called, so the destructor finds no inner object to release.
  outer->Release();
}

}  // namespace
