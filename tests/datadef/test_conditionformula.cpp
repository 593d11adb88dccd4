// Condition formulas and their two id-keyed maps, through the registered server: the formula's
// members and comparison, the map operations (lookups that add nothing, the formula made on
// first read, NULL entries), and the maps' copy and comparison.
#include <gtest/gtest.h>

#include <string>

#include "support/quodex_server.h"
#include "support/xml_roads.h"

using quodex::test::QuodexServerTest;
using quodex::test::roads::As;
using quodex::test::roads::Text;

namespace {

// A formula of the caller's whose Clone fails (a deep copy of a map holding it fails there).
class ATL_NO_VTABLE UnclonableFormula : public CComObjectRootEx<CComMultiThreadModel>, public IVDMDataConditionFormula {
 public:
  // Only the formula interface is listed, so the object can be put into a map but answers no query
  // for IDispatch or for the XML interfaces.
  BEGIN_COM_MAP(UnclonableFormula)
    COM_INTERFACE_ENTRY(IVDMDataConditionFormula)
  END_COM_MAP()

  static CComPtr<IVDMDataConditionFormula> Make() {
    // CreateInstance gives an object with a reference count of zero, and the CComPtr that is
    // returned takes the first reference. If the creation fails, made stays NULL and the caller
    // gets an empty pointer.
    CComObject<UnclonableFormula>* made = nullptr;
    CComObject<UnclonableFormula>::CreateInstance(&made);
    return CComPtr<IVDMDataConditionFormula>(made);
  }

  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  // E_ACCESSDENIED sets this failure apart from the E_NOTIMPL of the other methods. A test that
  // sees it knows that Clone was called and that its code was passed on unchanged.
  STDMETHOD(Clone)(VARIANT_BOOL, IVDMDataConditionFormula** ppVal) override {
    *ppVal = nullptr;
    return E_ACCESSDENIED;
  }
  STDMETHOD(CopyTo)(IVDMDataConditionFormula*, VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHOD(Equals)(IVDMDataConditionFormula*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(get_ClassName)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(get_Syntax)(TvFormulaSyntaxEnum*) override { return E_NOTIMPL; }
  STDMETHOD(put_Syntax)(TvFormulaSyntaxEnum) override { return E_NOTIMPL; }
  STDMETHOD(get_Text)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(put_Text)(BSTR) override { return E_NOTIMPL; }
  STDMETHOD(get_FormulaNullTreatment)(TvFormulaNullTreatmentEnum*) override { return E_NOTIMPL; }
  STDMETHOD(put_FormulaNullTreatment)(TvFormulaNullTreatmentEnum) override { return E_NOTIMPL; }
};

class ConditionFormulaTest : public QuodexServerTest {
 protected:
  // Builds a formula with all three members set. The default arguments equal the values a new
  // formula starts with, so a test names only what it wants to differ.
  CComPtr<IVDMDataConditionFormula> Formula(LPCOLESTR text, TvFormulaSyntaxEnum syntax = tvFormulaSyntaxTalvero,
                                            TvFormulaNullTreatmentEnum treatment = tvTreatNullAsException) {
    CComPtr<IVDMDataConditionFormula> formula = Create<IVDMDataConditionFormula>(CLSID_DataConditionFormula);
    EXPECT_EQ(formula->put_Syntax(syntax), S_OK);
    // A NULL text goes in as a NULL BSTR and u"" as an allocated empty one. The comparison test
    // needs both forms, because a formula keeps them apart when its text is read.
    EXPECT_EQ(formula->put_Text(text != nullptr ? CComBSTR(text) : CComBSTR()), S_OK);
    EXPECT_EQ(formula->put_FormulaNullTreatment(treatment), S_OK);
    return formula;
  }

  // Takes the base interface that both map classes offer, so one helper serves either. The start
  // value -1 is no possible count and would show a getter that wrote nothing.
  static LONG Count(IVDMDataConditionFormulas* map) {
    LONG count = -1;
    EXPECT_EQ(map->get_Count(&count), S_OK);
    return count;
  }
  // Looks an id up without adding it. The result code is part of the check, since a NULL pointer
  // alone is ambiguous: S_FALSE with NULL means that the id is missing, S_OK with NULL that the
  // map holds a NULL entry under it.
  static CComPtr<IVDMDataConditionFormula> Item(IVDMDataConditionFormulas* map, LONG id, HRESULT expected = S_OK) {
    CComPtr<IVDMDataConditionFormula> formula;
    EXPECT_EQ(map->get_InternalItem(id, &formula), expected) << "id " << id;
    return formula;
  }
  static std::u16string TextOf(IVDMDataConditionFormula* formula) {
    CComBSTR text;
    EXPECT_EQ(formula->get_Text(&text), S_OK);
    return Text(text);
  }
};

TEST_F(ConditionFormulaTest, AFormulaStartsAsTalveroSyntaxWithoutTextAndHandsItsTextOutAsHeld) {
  CComPtr<IVDMDataConditionFormula> formula = Create<IVDMDataConditionFormula>(CLSID_DataConditionFormula);
  // The variables start with values other than the expected defaults, so the checks below pass
  // only if the getters write them.
  TvFormulaSyntaxEnum syntax = tvFormulaSyntaxSQL;
  TvFormulaNullTreatmentEnum treatment = tvTreatNullAsDefaultValue;
  CComBSTR text(u"stale");
  EXPECT_EQ(formula->get_Syntax(&syntax), S_OK);
  EXPECT_EQ(formula->get_Text(&text), S_OK);
  EXPECT_EQ(formula->get_FormulaNullTreatment(&treatment), S_OK);
  EXPECT_EQ(syntax, tvFormulaSyntaxTalvero);
  EXPECT_EQ(text.m_str, nullptr);
  EXPECT_EQ(treatment, tvTreatNullAsException);

  // An empty text stays an empty text, not NULL; enum values are stored unchecked.
  ASSERT_EQ(formula->put_Text(CComBSTR(u"")), S_OK);
  ASSERT_EQ(formula->get_Text(&text), S_OK);
  // The pointer is checked first because a NULL BSTR also has length 0; the length alone could not
  // tell an empty text from none.
  ASSERT_NE(text.m_str, nullptr);
  EXPECT_EQ(text.Length(), 0u);
  // The value 9 is cast in to show that the setter checks no range. Code that reads the syntax
  // must therefore be ready for a number that it does not know.
  ASSERT_EQ(formula->put_Syntax(static_cast<TvFormulaSyntaxEnum>(9)), S_OK);
  ASSERT_EQ(formula->get_Syntax(&syntax), S_OK);
  EXPECT_EQ(syntax, 9);

  EXPECT_EQ(formula->get_Syntax(nullptr), E_POINTER);
  EXPECT_EQ(formula->get_Text(nullptr), E_POINTER);
  EXPECT_EQ(formula->get_FormulaNullTreatment(nullptr), E_POINTER);
  CComBSTR name;
  EXPECT_EQ(formula->get_ClassName(&name), S_OK);
  EXPECT_EQ(Text(name), u"TalveroReports.DataConditionFormula");
}

TEST_F(ConditionFormulaTest, FormulasCompareByAllThreeMembersTheTextCaseSensitivelyWithNullEqualToEmpty) {
  // Only side B has a syntax and a treatment column. Side A keeps the defaults of the Formula
  // helper, so a case that changes one of them in B differs in just that member.
  struct Case {
    const char* what;
    LPCOLESTR textA;
    LPCOLESTR textB;
    TvFormulaSyntaxEnum syntaxB;
    TvFormulaNullTreatmentEnum treatmentB;
    bool equal;
  };
  const Case cases[] = {
      {"same", u"{T.a} > 1", u"{T.a} > 1", tvFormulaSyntaxTalvero, tvTreatNullAsException, true},
      {"NULL and empty text", nullptr, u"", tvFormulaSyntaxTalvero, tvTreatNullAsException, true},
      {"texts differ in case", u"count", u"Count", tvFormulaSyntaxTalvero, tvTreatNullAsException, false},
      {"syntax differs", u"x", u"x", tvFormulaSyntaxBasic, tvTreatNullAsException, false},
      {"treatment differs", u"x", u"x", tvFormulaSyntaxTalvero, tvTreatNullAsDefaultValue, false},
  };
  for (const Case& c : cases) {
    CComPtr<IVDMDataConditionFormula> a = Formula(c.textA);
    CComPtr<IVDMDataConditionFormula> b = Formula(c.textB, c.syntaxB, c.treatmentB);
    EXPECT_EQ(Equal(a, b), c.equal) << c.what;
    // The reversed call matters for the NULL and empty pair, where each side has to accept the
    // other's form of having no text.
    EXPECT_EQ(Equal(b, a), c.equal) << c.what << " (reversed)";
  }

  // Syntax and treatment are set to values other than the defaults, so a clone that left one of
  // them out would not equal the source.
  CComPtr<IVDMDataConditionFormula> source = Formula(u"5", tvFormulaSyntaxBasic, tvTreatNullAsDefaultValue);
  CComPtr<IVDMDataConditionFormula> copy;
  ASSERT_EQ(source->Clone(VARIANT_TRUE, &copy), S_OK);
  EXPECT_FALSE(AtlIsSameObject(source, copy));
  EXPECT_TRUE(Equal(copy, source));
  VARIANT_BOOL equal = VARIANT_TRUE;
  // Comparing with NULL is an error and not simply unequal. A caller has to check for NULL before
  // calling Equals.
  EXPECT_EQ(source->Equals(nullptr, &equal), E_POINTER);
  EXPECT_EQ(source->CopyTo(nullptr, VARIANT_TRUE), E_POINTER);
}

TEST_F(ConditionFormulaTest, OnlyTheFormulaInterfaceSupportsErrorInformationAndTheMapsOfferNone) {
  CComPtr<IVDMDataConditionFormula> formula = Create<IVDMDataConditionFormula>(CLSID_DataConditionFormula);
  CComPtr<ISupportErrorInfo> support = As<ISupportErrorInfo>(formula);
  ASSERT_TRUE(support);
  // S_FALSE for the inherited interfaces means that a client which holds the formula as IDispatch
  // should not expect rich error information from it.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVDMDataConditionFormula), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ISPersistXml), S_FALSE);

  CComPtr<IVDMTopNConditionFormulas> topN = Create<IVDMTopNConditionFormulas>(CLSID_TopNConditionFormulas);
  CComPtr<IVDMGroupOptionsConditionFormulas> group =
      Create<IVDMGroupOptionsConditionFormulas>(CLSID_GroupOptionsConditionFormulas);
  // The maps answer no query for ISupportErrorInfo at all, which is a stronger statement than the
  // formula's S_FALSE for single interfaces.
  EXPECT_FALSE(As<ISupportErrorInfo>(topN));
  EXPECT_FALSE(As<ISupportErrorInfo>(group));
  // Both classes answer for the common map interface. The id-based calls of this fixture go
  // through it, while get_Formula and put_Formula take ids typed for each class.
  EXPECT_TRUE(As<IVDMDataConditionFormulas>(topN));
  EXPECT_TRUE(As<IVDMDataConditionFormulas>(group));
}

TEST_F(ConditionFormulaTest, FormulaGetMakesADefaultFormulaOnceAndLookupsOfMissingIdsAddNothing) {
  CComPtr<IVDMTopNConditionFormulas> map = Create<IVDMTopNConditionFormulas>(CLSID_TopNConditionFormulas);
  EXPECT_EQ(Count(map), 0);
  CComPtr<IVDMDataConditionFormula> made;
  // On this typed getter a read can change the map: when the id is missing it makes a formula with
  // default members, stores it and returns it, so the count goes from 0 to 1.
  ASSERT_EQ(map->get_Formula(tvTopNCount, &made), S_OK);
  ASSERT_TRUE(made);
  TvFormulaSyntaxEnum syntax = tvFormulaSyntaxSQL;
  TvFormulaNullTreatmentEnum treatment = tvTreatNullAsDefaultValue;
  made->get_Syntax(&syntax);
  made->get_FormulaNullTreatment(&treatment);
  EXPECT_EQ(syntax, tvFormulaSyntaxTalvero);
  EXPECT_EQ(treatment, tvTreatNullAsException);
  EXPECT_EQ(Count(map), 1);

  // The object handed out is the one the map holds and not a copy, so a change made through the
  // returned pointer changes the map's entry.
  EXPECT_TRUE(AtlIsSameObject(Item(map, tvTopNCount), made));
  CComPtr<IVDMDataConditionFormula> again;
  ASSERT_EQ(map->get_Formula(tvTopNCount, &again), S_OK);
  EXPECT_TRUE(AtlIsSameObject(again, made)) << "a held formula is handed out, not replaced";
  // The plain lookup differs from get_Formula: for the missing id 7 it returns S_FALSE and NULL,
  // and the count stays 1. Use it to ask whether an id exists.
  EXPECT_EQ(Item(map, 7, S_FALSE).p, nullptr);
  EXPECT_EQ(Count(map), 1);

  // The formula for this id exists already, so a NULL out pointer is refused even when nothing has
  // to be made.
  EXPECT_EQ(map->get_Formula(tvTopNCount, nullptr), E_POINTER);
  EXPECT_EQ(map->get_InternalItem(7, nullptr), E_POINTER);
  EXPECT_EQ(map->get_Count(nullptr), E_POINTER);
  // Removing an id that is not there succeeds and changes nothing, so callers need no lookup
  // before they remove.
  EXPECT_EQ(map->RemoveFormula(static_cast<TvTopNConditionFormulaTypeEnum>(3)), S_OK) << "missing id";
  EXPECT_EQ(map->RemoveFormula(tvTopNCount), S_OK);
  EXPECT_EQ(Count(map), 0);
}

TEST_F(ConditionFormulaTest, ANullEntryCountsLooksUpAsNullAndIsReplacedByFormulaGet) {
  CComPtr<IVDMGroupOptionsConditionFormulas> map =
      Create<IVDMGroupOptionsConditionFormulas>(CLSID_GroupOptionsConditionFormulas);
  // Putting NULL does not remove the id; it stores an entry without a formula. That entry counts,
  // and RemoveFormula or RemoveAll is needed to get rid of it.
  ASSERT_EQ(map->put_InternalItem(tvGroupName, nullptr), S_OK);
  EXPECT_EQ(Count(map), 1);
  EXPECT_EQ(Item(map, tvGroupName, S_OK).p, nullptr);
  CComPtr<IVDMDataConditionFormula> made;
  // For get_Formula a NULL entry is as good as a missing one. It fills the entry in place, so the
  // count stays 1 and the next lookup finds the new formula.
  ASSERT_EQ(map->get_Formula(tvGroupName, &made), S_OK);
  ASSERT_TRUE(made);
  EXPECT_EQ(Count(map), 1);
  EXPECT_TRUE(AtlIsSameObject(Item(map, tvGroupName), made));

  // Any long id is taken; Formula put replaces; RemoveAll empties.
  CComPtr<IVDMDataConditionFormula> other = Formula(u"x");
  ASSERT_EQ(map->put_InternalItem(-40, other), S_OK);
  // The same formula object now stands under two ids, and the map accepts that. The put replaced
  // the formula made above without adding an entry, so with id -40 the count is 2.
  ASSERT_EQ(map->put_Formula(tvGroupName, other), S_OK);
  EXPECT_TRUE(AtlIsSameObject(Item(map, tvGroupName), other));
  EXPECT_EQ(Count(map), 2);
  ASSERT_EQ(map->RemoveAll(), S_OK);
  EXPECT_EQ(Count(map), 0);
}

TEST_F(ConditionFormulaTest, ACopyLeavesTheTargetWithExactlyTheSourcesIdsDeepOrShared) {
  CComPtr<IVDMGroupOptionsConditionFormulas> source =
      Create<IVDMGroupOptionsConditionFormulas>(CLSID_GroupOptionsConditionFormulas);
  CComPtr<IVDMDataConditionFormula> formula = Formula(u"{T.a}", tvFormulaSyntaxBasic);
  // The source gets one entry with a formula and one NULL entry, so the copy has to carry both
  // kinds.
  ASSERT_EQ(source->put_Formula(tvSortDirection, formula), S_OK);
  ASSERT_EQ(source->put_InternalItem(5, nullptr), S_OK);

  for (VARIANT_BOOL deep : {VARIANT_TRUE, VARIANT_FALSE}) {
    CComPtr<IVDMGroupOptionsConditionFormulas> target =
        Create<IVDMGroupOptionsConditionFormulas>(CLSID_GroupOptionsConditionFormulas);
    // The target starts with an id that the source does not have. A copy that only added entries
    // would leave three of them, not two.
    ASSERT_EQ(target->put_Formula(tvGroupName, Formula(u"old")), S_OK);
    ASSERT_EQ(source->CopyTo(target, deep), S_OK);
    EXPECT_EQ(Count(target), 2);
    EXPECT_EQ(Item(target, tvGroupName, S_FALSE).p, nullptr) << "an id the source lacks is gone";
    EXPECT_EQ(Item(target, 5).p, nullptr) << "a NULL entry stays NULL";
    CComPtr<IVDMDataConditionFormula> copied = Item(target, tvSortDirection);
    ASSERT_TRUE(copied);
    // Equality holds for the deep and for the shared copy, because maps are compared by the
    // content of their formulas.
    EXPECT_TRUE(Equal(target, source));
    if (deep) {
      EXPECT_FALSE(AtlIsSameObject(copied, formula));
      EXPECT_TRUE(Equal(copied, formula));
      // Changing the copy is how the test proves that it is independent: the source keeps "{T.a}"
      // and the maps stop being equal. In the shallow round the same change would reach the
      // source, because both maps hold one object.
      ASSERT_EQ(copied->put_Text(CComBSTR(u"changed")), S_OK);
      EXPECT_EQ(TextOf(formula), u"{T.a}") << "the source's formula is not touched";
      EXPECT_FALSE(Equal(target, source));
    } else {
      EXPECT_TRUE(AtlIsSameObject(copied, formula));
    }
  }

  // A clone is a copy into a new map of the same class.
  CComPtr<IVDMDataConditionFormulas> clone;
  // Clone returns the common interface, so the query below is what shows that the new map has the
  // source's class and typed getters.
  ASSERT_EQ(source->Clone(VARIANT_TRUE, &clone), S_OK);
  EXPECT_TRUE(As<IVDMGroupOptionsConditionFormulas>(clone));
  EXPECT_TRUE(Equal(clone, source));
}

TEST_F(ConditionFormulaTest, AFailingCloneStopsADeepCopyWithItsCodeAndErrorInformation) {
  CComPtr<IVDMTopNConditionFormulas> source = Create<IVDMTopNConditionFormulas>(CLSID_TopNConditionFormulas);
  // The entries are copied in the order of their ids here, and the formula that cannot be cloned
  // stands in the middle. This leaves one entry before the failure and one behind it.
  ASSERT_EQ(source->put_InternalItem(0, Formula(u"copied")), S_OK);
  ASSERT_EQ(source->put_InternalItem(1, UnclonableFormula::Make()), S_OK);
  ASSERT_EQ(source->put_InternalItem(2, Formula(u"never reached")), S_OK);
  CComPtr<IVDMTopNConditionFormulas> target = Create<IVDMTopNConditionFormulas>(CLSID_TopNConditionFormulas);
  ASSERT_EQ(target->put_InternalItem(5, Formula(u"old")), S_OK);

  // Clearing the thread's error object ties the error information found below to this copy.
  SetErrorInfo(0, nullptr);
  // The caller gets the code of the formula's Clone as it is, not a general failure code.
  EXPECT_EQ(source->CopyTo(target, VARIANT_TRUE), E_ACCESSDENIED);
  CComPtr<IErrorInfo> info;
  EXPECT_EQ(GetErrorInfo(0, &info), S_OK);
  EXPECT_TRUE(info) << "the failure carries error information";
  // A failed copy is not undone. The old id 5 is removed, id 0 is copied, id 1 fails and id 2 is
  // not reached, which leaves one entry. After a failure callers must treat the target as changed.
  EXPECT_EQ(Count(target), 1) << "emptied, then the entries before the failing one";
  EXPECT_EQ(TextOf(Item(target, 0)), u"copied");

  // A shallow copy does not clone, so it goes through.
  EXPECT_EQ(source->CopyTo(target, VARIANT_FALSE), S_OK);
  // The shallow copy again empties the target first, so it ends with the ids 0, 1 and 2 and the
  // entry left from the failed copy is not counted twice.
  EXPECT_EQ(Count(target), 3);
}

TEST_F(ConditionFormulaTest, MapsCompareIdByIdAnIdTheOtherLacksCountingAsNull) {
  // Makes a map with a single entry, so that each comparison below fits on one line. The formula
  // may be NULL, which stores a NULL entry.
  auto Map = [&](LONG id, IVDMDataConditionFormula* formula) {
    CComPtr<IVDMTopNConditionFormulas> map = Create<IVDMTopNConditionFormulas>(CLSID_TopNConditionFormulas);
    EXPECT_EQ(map->put_InternalItem(id, formula), S_OK);
    return map;
  };
  CComPtr<IVDMTopNConditionFormulas> empty = Create<IVDMTopNConditionFormulas>(CLSID_TopNConditionFormulas);
  CComPtr<IVDMTopNConditionFormulas> emptyToo = Create<IVDMTopNConditionFormulas>(CLSID_TopNConditionFormulas);
  EXPECT_TRUE(Equal(empty, emptyToo));

  EXPECT_TRUE(Equal(Map(0, Formula(u"3")), Map(0, Formula(u"3")))) << "equal, distinct formulas";
  // For id 0 the second map has nothing, so formula "3" is compared with NULL and the maps differ,
  // although each holds one formula with the same text.
  EXPECT_FALSE(Equal(Map(0, Formula(u"3")), Map(1, Formula(u"3")))) << "equal counts, different ids";
  // An id the other lacks compares as a NULL formula: NULL entries under different ids match.
  EXPECT_TRUE(Equal(Map(0, nullptr), Map(1, nullptr)));
  EXPECT_TRUE(Equal(Map(0, nullptr), Map(0, nullptr)));
  // A NULL entry equals another NULL but not a formula, even when both stand under the same id.
  EXPECT_FALSE(Equal(Map(0, nullptr), Map(0, Formula(u"3"))));
  EXPECT_FALSE(Equal(Map(0, Formula(u"3")), Map(0, Formula(u"4"))));
  EXPECT_FALSE(Equal(Map(0, Formula(u"3")), empty));

  // The result variable is only there to be a valid out pointer, so the E_POINTER below is caused
  // by the missing map.
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(empty->Equals(nullptr, &equal), E_POINTER);
}

}  // namespace
