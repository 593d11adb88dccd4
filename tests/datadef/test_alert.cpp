// Alerts and the Alerts collection through the registered server: defaults, the parts of the
// message formula, comparison and copies, refused aggregation, error information, and a
// script client walking a collection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dispatch_call.h"
#include "test_alert_support.h"
#include "test_group_support.h"

using namespace alerttest;
using quodex::test::DispatchCall;

namespace {

// A string list whose Add always fails with E_OUTOFMEMORY, put in the process class table
// under CLSID_Strings by FailingStringsClass.
class ATL_NO_VTABLE FailingStrings : public CComObjectRootEx<CComMultiThreadModel>, public IVDMStrings {
 public:
  // The map lists IVDMStrings alone, so a query for another interface, even IDispatch, is refused
  // with E_NOINTERFACE. A caller has to ask for IVDMStrings or IUnknown.
  BEGIN_COM_MAP(FailingStrings)
    COM_INTERFACE_ENTRY(IVDMStrings)
  END_COM_MAP()

  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(Clone)(VARIANT_BOOL, IVDMStrings**) override { return E_NOTIMPL; }
  STDMETHOD(CopyTo)(IVDMStrings*, VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHOD(Equals)(IVDMStrings*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(get_ClassName)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(get_Count)(LONG*) override { return E_NOTIMPL; }
  STDMETHOD(get_Item)(LONG, BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(put_Item)(LONG, BSTR) override { return E_NOTIMPL; }
  STDMETHOD(get__NewEnum)(IUnknown**) override { return E_NOTIMPL; }
  // The stub methods around this one answer E_NOTIMPL, so an E_OUTOFMEMORY that reaches a test
  // from this list can only have come from Add.
  STDMETHOD(Add)(BSTR) override { return E_OUTOFMEMORY; }
  STDMETHOD(Remove)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(EnsureCapacity)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(FindIndexOf)(BSTR, LONG*) override { return E_NOTIMPL; }
  STDMETHOD(RemoveAll)() override { return E_NOTIMPL; }
};

// Holds the class registration for as long as the object lives: the constructor registers the
// factory and the destructor revokes it. Keep it in a narrow block, because while it lives
// creations of CLSID_Strings in this process are meant to get the failing list.
class FailingStringsClass {
 public:
  FailingStringsClass() {
    // A CComObjectNoLock starts with a reference count of zero. The assignment to factory_ below
    // takes the first reference, and the release of factory_ later deletes the factory.
    auto* factory = new CComObjectNoLock<CComClassFactory>();
    // CComClassFactory keeps the creator function as a plain pointer and calls it in its
    // CreateInstance, so it has to be set before the factory is registered.
    factory->SetVoid(reinterpret_cast<void*>(&CComCreator<CComObject<FailingStrings>>::CreateInstance));
    factory_ = factory;
    // REGCLS_MULTIPLEUSE keeps the registration usable after the first creation. The parse test
    // needs that, since it creates two lists while one registration is in force.
    EXPECT_EQ(CoRegisterClassObject(CLSID_Strings, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
  }
  ~FailingStringsClass() {
    // A zero cookie means that the registration failed and there is nothing to revoke. The
    // destructor body runs before factory_ is released, so the class table lets go of the factory
    // first.
    if (cookie_ != 0) CoRevokeClassObject(cookie_);
  }
  // A copy would hold the same cookie and revoke the registration a second time, or too early, so
  // copying is ruled out.
  FailingStringsClass(const FailingStringsClass&) = delete;
  FailingStringsClass& operator=(const FailingStringsClass&) = delete;

 private:
  CComPtr<IUnknown> factory_;
  DWORD cookie_ = 0;
};

// Reads the list by index from 0 to count - 1 into plain strings, so that a whole list can be
// compared in one expectation, order and duplicates included.
std::vector<std::u16string> Entries(IVDMStrings* list) {
  std::vector<std::u16string> entries;
  // Starting at -1 keeps the loop from running if get_Count fails without writing a count.
  LONG count = -1;
  EXPECT_EQ(list->get_Count(&count), S_OK);
  for (LONG i = 0; i < count; ++i) {
    CComBSTR entry;
    EXPECT_EQ(list->get_Item(i, &entry), S_OK);
    // A NULL entry becomes the visible text "(NULL)", so it cannot pass for an empty string in a
    // comparison.
    entries.push_back(Held(entry).value_or(u"(NULL)"));
  }
  return entries;
}

// Gives the description of the thread's current error object as narrow text, or "(none)" when
// there is no such object.
std::string ErrorDescription() {
  CComPtr<IErrorInfo> info;
  // GetErrorInfo hands the error object over and clears it from the thread, so one failure can be
  // read only once.
  if (GetErrorInfo(0, &info) != S_OK || !info) return "(none)";
  CComBSTR description;
  info->GetDescription(&description);
  return quodex::test::Narrow(description);
}

TEST_F(AlertTest, ANewAlertIsEnabledAndEmptyAndEqualsAnotherNewOne) {
  CComPtr<IVDMAlert> alert = NewAlert();
  // The variable holds a text before the call, so a getter that returned S_OK without writing its
  // result would be caught by the NULL check.
  CComBSTR text(u"stale");
  EXPECT_EQ(alert->get_Name(&text), S_OK);
  EXPECT_EQ(text.m_str, nullptr);
  text = u"stale";
  EXPECT_EQ(alert->get_Message(&text), S_OK);
  EXPECT_EQ(text.m_str, nullptr);
  EXPECT_TRUE(Enabled(alert));
  // The filter is read before and after the formula. Both reads have to give NULL, which shows
  // that a getter neither creates its own member nor causes the other to be created.
  EXPECT_FALSE(ConditionOf(alert)) << "nothing is made on read";
  EXPECT_FALSE(FormulaOf(alert));
  EXPECT_FALSE(ConditionOf(alert));
  // The two alerts are separate objects, so equality here rests on the values they hold and not on
  // identity.
  EXPECT_TRUE(Equal(alert, NewAlert()));
  EXPECT_EQ(alert->get_ClassName(&text), S_OK);
  EXPECT_EQ(Held(text), u"TalveroReports.Alert");

  // An empty name reads back as NULL; any nonzero Enable is true.
  ASSERT_EQ(alert->put_Name(CComBSTR(u"")), S_OK);
  EXPECT_EQ(alert->get_Name(&text), S_OK);
  EXPECT_EQ(text.m_str, nullptr);
  ASSERT_EQ(alert->put_Enable(VARIANT_FALSE), S_OK);
  EXPECT_FALSE(Enabled(alert));
  // The value 2 is neither VARIANT_TRUE, which is -1, nor VARIANT_FALSE, which is 0. Reading -1
  // back shows that the alert normalizes what it is given and does not keep the raw number.
  ASSERT_EQ(alert->put_Enable(2), S_OK);
  VARIANT_BOOL enable = 0;
  EXPECT_EQ(alert->get_Enable(&enable), S_OK);
  EXPECT_EQ(enable, VARIANT_TRUE);

  // These getters refuse a NULL out pointer even on an alert whose members are unset.
  // ParseMessageFormula behaves differently: without a formula it accepts one.
  EXPECT_EQ(alert->get_Name(nullptr), E_POINTER);
  EXPECT_EQ(alert->get_Enable(nullptr), E_POINTER);
  EXPECT_EQ(alert->get_ConditionFilter(nullptr), E_POINTER);
  EXPECT_EQ(alert->get_Message(nullptr), E_POINTER);
  EXPECT_EQ(alert->get_MessageFormula(nullptr), E_POINTER);
}

// Each case puts its text into a formula, parses it through an alert and compares the complete
// list, so a missing, extra or reordered entry fails the case.
TEST_F(AlertTest, ParseMessageFormulaListsThePartsBetweenBracesInOrder) {
  struct Case {
    const char* what;
    const OLECHAR* text;
    std::vector<std::u16string> entries;
  };
  // The parser goes from an opening brace to the next closing one, takes the text between them and
  // continues behind it. In "{a{b}c}" the first opening brace pairs with the only closing brace
  // after b, giving "a{b"; the rest, "c}", has no opening brace and adds nothing. The scan knows
  // no formula syntax, so quotes do not hide braces from it.
  const Case cases[] = {
      {"two fields", u"Total {Orders.Amount} on {Orders.Date}", {u"Orders.Amount", u"Orders.Date"}},
      {"no braces", u"Stock is low", {}},
      {"an empty pair adds nothing", u"{}{x}", {u"x"}},
      {"an opening brace without a closing one", u"{x", {}},
      {"the scan ends at an unclosed brace", u"{a} and {b", {u"a"}},
      {"braces do not nest", u"{a{b}c}", {u"a{b"}},
      {"a repeated entry is kept", u"{x} {y} {x}", {u"x", u"y", u"x"}},
      {"braces inside a string literal count", u"\"{lit}\" + {T.f}", {u"lit", u"T.f"}},
      {"a closing brace alone", u"a} {b}", {u"b"}},
      {"an empty text", u"", {}},
  };
  for (const Case& c : cases) {
    CComPtr<IVDMAlert> alert = MakeAlert(u"A", nullptr, nullptr, Formula(c.text));
    CComPtr<IVDMStrings> list;
    ASSERT_EQ(alert->ParseMessageFormula(&list), S_OK) << c.what;
    // A formula without parts still yields a list object, only an empty one. A NULL list is what
    // an alert without any formula gives.
    ASSERT_TRUE(list) << c.what;
    EXPECT_EQ(Entries(list), c.entries) << c.what;
  }
}

TEST_F(AlertTest, ParseMessageFormulaWithoutAFormulaOrWhenItsListFails) {
  // No formula: S_OK and no list, even for a NULL out pointer.
  CComPtr<IVDMAlert> alert = NewAlert();
  CComPtr<IVDMStrings> list;
  EXPECT_EQ(alert->ParseMessageFormula(&list), S_OK);
  EXPECT_FALSE(list);
  EXPECT_EQ(alert->ParseMessageFormula(nullptr), S_OK);

  // The same NULL out pointer that was accepted above is refused once a formula is held, so the
  // check for a formula comes before the check of the pointer.
  ASSERT_EQ(alert->put_MessageFormula(Formula(u"{a}{b}")), S_OK);
  EXPECT_EQ(alert->ParseMessageFormula(nullptr), E_POINTER);

  {
    // This block covers the failure to create the list at all; the next one covers a list that is
    // created but refuses an entry. The braces end the refusal before the second block starts.
    grouptest::RefusedClass refused(CLSID_Strings);
    // Clearing the thread's error object first makes sure that the description read below was set
    // by this parse and not left by an earlier call.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(alert->ParseMessageFormula(&list), E_OUTOFMEMORY);
    EXPECT_FALSE(list);
    EXPECT_NE(ErrorDescription().find(" - Strings"), std::string::npos) << ErrorDescription();
  }
  {
    // A list that refuses an entry for another reason than an empty text fails the parse.
    FailingStringsClass failing;
    // The formula is still "{a}{b}". Creation succeeds this time and the very first Add fails; its
    // code is passed on unchanged and the partly built list is not handed out.
    EXPECT_EQ(alert->ParseMessageFormula(&list), E_OUTOFMEMORY);
    EXPECT_FALSE(list);
    // Without any entry to add, the same list is handed back.
    ASSERT_EQ(alert->put_MessageFormula(Formula(u"{} no parts")), S_OK);
    // An Add call would have turned the result into E_OUTOFMEMORY, so S_OK proves that the empty
    // pair "{}" is skipped before the list is asked.
    EXPECT_EQ(alert->ParseMessageFormula(&list), S_OK);
    EXPECT_TRUE(list);
    // The list held here is a FailingStrings object, so it is let go before the block ends and the
    // registration is revoked.
    list.Release();
  }
}

TEST_F(AlertTest, AlertsCompareEveryMemberTextsWithCase) {
  struct Case {
    const char* what;
    CComPtr<IVDMAlert> a;
    CComPtr<IVDMAlert> b;
    bool equal;
  };
  // One filter object that is put into two alerts, for the case in which both sides hold the
  // identical pointer.
  CComPtr<IVDMFilter> shared = Condition(u"Shared");
  // FullAlert makes a new filter and a new formula on each call, so the first case is equal only
  // if both are compared by content. The pair with limits 100 and 200 has the same filter name on
  // both sides, which shows that the comparison reaches into the filter's items.
  const Case cases[] = {
      {"two filled alerts alike", FullAlert(), FullAlert(), true},
      {"names differ in case", FullAlert(u"Stock"), FullAlert(u"stock"), false},
      {"a NULL and an empty name", MakeAlert(nullptr, nullptr, nullptr, nullptr),
       MakeAlert(u"", nullptr, u"", nullptr), true},
      {"messages differ in case", MakeAlert(u"A", nullptr, u"Low", nullptr), MakeAlert(u"A", nullptr, u"low", nullptr),
       false},
      {"enabled and disabled", MakeAlert(u"A", nullptr, nullptr, nullptr, true),
       MakeAlert(u"A", nullptr, nullptr, nullptr, false), false},
      {"a filter on one side only", MakeAlert(u"A", Condition(u"C"), nullptr, nullptr),
       MakeAlert(u"A", nullptr, nullptr, nullptr), false},
      {"the same filter", MakeAlert(u"A", shared, nullptr, nullptr), MakeAlert(u"A", shared, nullptr, nullptr), true},
      {"filters that differ", FullAlert(u"A", 100), FullAlert(u"A", 200), false},
      {"a formula on one side only", MakeAlert(u"A", nullptr, nullptr, Formula(u"{x}")),
       MakeAlert(u"A", nullptr, nullptr, nullptr), false},
      {"formulas that differ", MakeAlert(u"A", nullptr, nullptr, Formula(u"{x}")),
       MakeAlert(u"A", nullptr, nullptr, Formula(u"{y}")), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Equal(c.a, c.b), c.equal) << c.what;
    // Each pair is also compared the other way round, because a member that is NULL on the calling
    // side and one that is NULL on the argument's side are different situations for Equals.
    EXPECT_EQ(Equal(c.b, c.a), c.equal) << c.what << " (reversed)";
  }
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(NewAlert()->Equals(nullptr, &equal), E_POINTER);
  EXPECT_EQ(NewAlert()->CopyTo(nullptr, VARIANT_TRUE), E_POINTER);
}

TEST_F(AlertTest, AShallowCopySharesFilterAndFormulaAndADeepOneClonesThem) {
  CComPtr<IVDMAlert> source = FullAlert();
  // The cases run with both values of the flag. Since VARIANT_TRUE is -1 and VARIANT_FALSE is 0,
  // !deep is true exactly for the shallow copy, the one in which the objects are expected to be
  // shared.
  for (VARIANT_BOOL deep : {VARIANT_FALSE, VARIANT_TRUE}) {
    SCOPED_TRACE(deep ? "deep" : "shallow");
    // The target held a filter and a formula of its own, and another name.
    CComPtr<IVDMAlert> target = MakeAlert(u"Other", Condition(u"Other"), u"x", Formula(u"{z}"), false);
    ASSERT_EQ(source->CopyTo(target, deep), S_OK);
    EXPECT_TRUE(Equal(target, source));
    // The target was made disabled and the source is enabled, so this holds only if the flag was
    // copied too.
    EXPECT_TRUE(Enabled(target));
    EXPECT_EQ(Same(ConditionOf(target), ConditionOf(source)), !deep);
    EXPECT_EQ(Same(FormulaOf(target), FormulaOf(source)), !deep);
    // Without these two checks a deep copy that dropped the filter or the formula could pass the
    // identity checks above, since NULL is not the same object as the source's member either.
    EXPECT_TRUE(ConditionOf(target));
    EXPECT_TRUE(FormulaOf(target));

    CComPtr<IVDMAlert> clone;
    ASSERT_EQ(source->Clone(deep, &clone), S_OK);
    EXPECT_TRUE(Equal(clone, source));
    EXPECT_EQ(Same(FormulaOf(clone), FormulaOf(source)), !deep);

    // An alert without filter and formula copies as none onto a target that had them.
    ASSERT_EQ(NewAlert()->CopyTo(target, deep), S_OK);
    // A NULL member in the source overwrites the target's member; it is not treated as nothing to
    // copy.
    EXPECT_FALSE(ConditionOf(target));
    EXPECT_FALSE(FormulaOf(target));
  }
}

TEST_F(AlertTest, AlertAndAlertsRefuseAggregationAndSupportErrorInfoForTheirOwnInterfaceOnly) {
  // The outer object only has to be some valid IUnknown, since the creation is expected to be
  // refused before it matters.
  CComPtr<IUnknown> outer = Create<IUnknown>(CLSID_Strings);
  for (const CLSID* clsid : {&CLSID_Alert, &CLSID_Alerts}) {
    // The pointer starts as a nonzero dummy that is never dereferenced, so finding NULL afterwards
    // proves that the failed creation cleared it.
    IUnknown* inner = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(CoCreateInstance(*clsid, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&inner)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(inner, nullptr);
  }

  struct Case {
    const char* what;
    CComPtr<IUnknown> object;
    const IID* own;
  };
  const Case cases[] = {
      {"Alert", CComPtr<IUnknown>(NewAlert()), &IID_IVDMAlert},
      {"Alerts", Create<IUnknown>(CLSID_Alerts), &IID_IVDMAlerts},
  };
  for (const Case& c : cases) {
    CComQIPtr<ISupportErrorInfo> support(c.object);
    ASSERT_TRUE(support) << c.what;
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(*c.own), S_OK) << c.what;
    // The list names both classes' interfaces, so an alert is also asked about IVDMAlerts and a
    // collection about IVDMAlert. The object's own interface was checked above and is skipped.
    for (const IID* other : {&IID_IDispatch, &IID_IVDMObject, &IID_ISPersistXml, &IID_IVDMAlert, &IID_IVDMAlerts}) {
      if (IsEqualIID(*other, *c.own)) continue;
      EXPECT_EQ(support->InterfaceSupportsErrorInfo(*other), S_FALSE) << c.what;
    }
    // Offering an interface and supporting error information for it are separate matters:
    // IDispatch, IVDMObject and ISPersistXml are available here although the loop above got
    // S_FALSE for them.
    for (const IID* iid : {&IID_IDispatch, &IID_ITVSAXEventHandler, &IID_ITVXmlSerialize, &IID_ISPersistXml,
                           &IID_IMarshal, &IID_IVDMObject}) {
      CComPtr<IUnknown> itf;
      EXPECT_EQ(c.object->QueryInterface(*iid, reinterpret_cast<void**>(&itf)), S_OK) << c.what;
    }
  }
}

TEST_F(AlertTest, AlertsFindAnAlertByValueAndCopyDeepOrShallow) {
  CComPtr<IVDMAlerts> alerts = Create<IVDMAlerts>(CLSID_Alerts);
  CComPtr<IVDMAlert> first = FullAlert(u"First");
  CComPtr<IVDMAlert> second = FullAlert(u"Second");
  ASSERT_EQ(alerts->Add(first), S_OK);
  ASSERT_EQ(alerts->Add(second), S_OK);

  // A deep clone is equal to the second alert but is another object, so finding it shows that the
  // search compares values.
  CComPtr<IVDMAlert> lookalike;
  ASSERT_EQ(second->Clone(VARIANT_TRUE, &lookalike), S_OK);
  // The start value -2 is neither an index nor the -1 that stands for not found, so both results
  // below must have been written by the call.
  LONG index = -2;
  EXPECT_EQ(alerts->FindIndexOf(lookalike, &index), S_OK);
  EXPECT_EQ(index, 1);
  // S_FALSE is a success code, so a caller who tests only with SUCCEEDED would take a missing
  // alert for a found one. Compare with S_OK or look at the index.
  EXPECT_EQ(alerts->FindIndexOf(FullAlert(u"Third"), &index), S_FALSE);
  EXPECT_EQ(index, -1);

  CComBSTR name;
  EXPECT_EQ(alerts->get_ClassName(&name), S_OK);
  EXPECT_EQ(Held(name), u"TalveroReports.Alerts");
  for (VARIANT_BOOL deep : {VARIANT_FALSE, VARIANT_TRUE}) {
    CComPtr<IVDMAlerts> clone;
    ASSERT_EQ(alerts->Clone(deep, &clone), S_OK);
    EXPECT_TRUE(Equal(clone, alerts));
    CComPtr<IVDMAlert> item;
    ASSERT_EQ(clone->get_Item(0, &item), S_OK);
    // Depth applies to the items: a shallow clone holds the same alert objects, a deep clone holds
    // alerts of its own. In both cases the collections compare equal.
    EXPECT_EQ(Same(item, first), !deep) << (deep ? "deep" : "shallow");
  }
}

TEST_F(AlertTest, AScriptClientWalksAlertsAndParsesTheirFormulasByName) {
  CComPtr<IVDMAlerts> alerts = Create<IVDMAlerts>(CLSID_Alerts);
  ASSERT_EQ(alerts->Add(MakeAlert(u"Low", nullptr, nullptr, Formula(u"{Orders.Amount} below {Stock.Min}"))), S_OK);
  ASSERT_EQ(alerts->Add(MakeAlert(u"Late", nullptr, nullptr, Formula(u"due {Orders.Date}"))), S_OK);

  // From here on the collection and its alerts are reached by member name through IDispatch, as a
  // script would do it, and not through their own interfaces.
  CComQIPtr<IDispatch> script(alerts.p);
  CComVariant enumerator;
  ASSERT_EQ(DispatchCall(script).Invoke(u"_NewEnum", DISPATCH_PROPERTYGET, {}, &enumerator), S_OK);
  // The enumerator arrives as a plain IUnknown, so IEnumVARIANT has to be queried from it before
  // it can be used.
  ASSERT_EQ(enumerator.vt, VT_UNKNOWN);
  CComQIPtr<IEnumVARIANT> items(enumerator.punkVal);
  ASSERT_TRUE(items);

  std::vector<std::u16string> seen;
  CComVariant item;
  ULONG fetched = 0;
  // At the end Next returns S_FALSE with nothing fetched, which stops the loop.
  while (items->Next(1, &item, &fetched) == S_OK && fetched == 1) {
    ASSERT_EQ(item.vt, VT_DISPATCH);
    DispatchCall alert(item.pdispVal);
    CComVariant name;
    ASSERT_EQ(alert.Invoke(u"Name", DISPATCH_PROPERTYGET, {}, &name), S_OK);
    CComVariant parts;
    ASSERT_EQ(alert.Invoke(u"ParseMessageFormula", DISPATCH_METHOD, {}, &parts), S_OK);
    ASSERT_EQ(parts.vt, VT_DISPATCH);
    CComQIPtr<IVDMStrings> list(parts.pdispVal);
    ASSERT_TRUE(list);
    // Builds one line per alert, the name, a colon and then the parts: "due {Orders.Date}" in the
    // alert "Late" becomes "Late: Orders.Date".
    std::u16string line = Held(name.bstrVal).value_or(u"") + u":";
    for (const std::u16string& entry : Entries(list)) line += u" " + entry;
    seen.push_back(line);
    // Next writes into the variant without releasing what it holds, so the reference to the
    // current alert has to be given back before the next round.
    item.Clear();
  }
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"Low: Orders.Amount Stock.Min", u"Late: Orders.Date"}));
}

}  // namespace
