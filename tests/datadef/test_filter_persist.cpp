// Filters on both XML roads through real text: a filter of range items over two kinds of
// field, constant and range values and an operator item loads back equal; the document's
// shape; a list of filters; what a load keeps when an element is missing or unknown.
#include <gtest/gtest.h>

#include <string>

#include "atl/comdef.h"
#include "foundation/persistdom.h"
#include "objectfactory.h"
#include "persistcontext.h"
#include "support/stream_roundtrip.h"
#include "test_filter_support.h"

using namespace filtertest;
using quodex::test::XmlDoc;

namespace {

class FilterPersistTest : public FilterTest {
 protected:
  static CComPtr<ISPersistXmlContext> Context() {
    CComPtr<ISPersistXmlObjectFactory> factory;
    EXPECT_EQ(quodex::host::CreatePersistXmlObjectFactory(&factory), S_OK);
    CComPtr<ISPersistXmlContext> context;
    EXPECT_EQ(quodex::host::CreatePersistXmlContext(0, factory, &context), S_OK);
    return context;
  }

  // The document road: the object saved as the element "Item" of a new document, the text
  // parsed again and the object read back from it as a new object.
  template <class I>
  static CComPtr<I> ThroughDom(IUnknown* object, XmlDoc* saved) {
    CComPtr<I> result;
    try {
      XmlDoc doc = XmlDoc::New();
      _xml_util::WriteObject(doc.root, u"Item", object, Context());
      *saved = doc.Reparse();
      CComPtr<IUnknown> read;
      _xml_util::ReadObject(saved->root, u"Item", &read, nullptr, Context());
      if (read) read->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&result));
    } catch (const _com_error& e) {
      ADD_FAILURE() << "document road failed: 0x" << std::hex << e.Error();
    }
    EXPECT_TRUE(result);
    return result;
  }

  // The streaming road: the host writer's text read back by the host reader as a new object.
  template <class I>
  static CComPtr<I> ThroughStream(IUnknown* object) {
    const std::string text = quodex::test::Write(object);
    quodex::host::SaxReader reader;
    CComPtr<I> result;
    EXPECT_EQ(reader.ReadObject(text, __uuidof(I), reinterpret_cast<void**>(&result)), S_OK)
        << reader.ErrorDescription() << "\n" << text;
    return result;
  }

  // Loads the document's root element into the object as it is.
  static HRESULT LoadInto(IUnknown* object, const std::u16string& xml) {
    CComQIPtr<ISPersistXml> persist(object);
    return persist->Load(XmlDoc::Parse(xml).root, Context());
  }

  CComPtr<IVDMFilter> Sample(const OLECHAR* name) {
    CComPtr<IVDMValues> amounts = Values({CComVariant(5)});
    CComVariant low(1), high(10);
    EXPECT_EQ(amounts->AddRangeValue(low, tvRangeValueBoundTypeInclusive, high, tvRangeValueBoundTypeExclusive), S_OK);
    CComPtr<IVDMFilter> filter =
        Filter({Range(DBField(u"Amount"), tvSelectionOperationOneOf, amounts), Operator(u"and"),
                Range(FormulaField(u"Total", u"{Orders.Amount} * 2"), tvSelectionOperationGreaterThan,
                      Values({CComVariant(2.5)}), false)},
               name);
    EXPECT_EQ(filter->put_FreeEditingText(CComBSTR(u"typed by the user")), S_OK);
    EXPECT_EQ(filter->put_FormulaNullTreatment(tvTreatNullAsDefaultValue), S_OK);
    return filter;
  }
};

TEST_F(FilterPersistTest, AFilterLoadsBackEqualOnBothRoads) {
  CComPtr<IVDMFilter> filter = Sample(u"Big orders");
  const Text formula = ComputeText(filter.p);
  ASSERT_TRUE(formula);
  XmlDoc saved;
  CComPtr<IVDMFilter> fromDom = ThroughDom<IVDMFilter>(filter, &saved);
  CComPtr<IVDMFilter> fromStream = ThroughStream<IVDMFilter>(filter);
  for (IVDMFilter* loaded : {fromDom.p, fromStream.p}) {
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(Equal(filter.p, loaded));
    EXPECT_EQ(ComputeText(loaded), formula);
    EXPECT_EQ(DisplayText(loaded, tvFieldDisplayNameName, 1031), DisplayText(filter.p, tvFieldDisplayNameName, 1031));
  }

  // The document: version, the members in order, the items directly under "FilterItems".
  CComPtr<IXMLDOMElement> item = saved.Child(u"Item");
  ASSERT_TRUE(item);
  EXPECT_EQ(XmlDoc::Attribute(item, u"version"), u"2");
  EXPECT_EQ(XmlDoc::Attribute(item, u"xsi:type"), u"TalveroReports.Filter");
  const char16_t* order[] = {u"Name", u"FreeEditingText", u"FilterItems", u"FormulaNullTreatment"};
  CComPtr<IXMLDOMNode> node;
  item->get_firstChild(&node);
  for (const char16_t* name : order) {
    ASSERT_TRUE(node) << Narrow(name);
    CComBSTR tag;
    node->get_nodeName(&tag);
    EXPECT_EQ(std::u16string(tag.m_str), name);
    CComPtr<IXMLDOMNode> next;
    node->get_nextSibling(&next);
    node = next;
  }
  EXPECT_FALSE(node);
  CComBSTR treatment;
  XmlDoc::ChildOf(item, u"FormulaNullTreatment")->get_text(&treatment);
  EXPECT_EQ(std::u16string(treatment.m_str), u"Default");
  CComPtr<IXMLDOMElement> items = XmlDoc::ChildOf(item, u"FilterItems");
  EXPECT_EQ(XmlDoc::ChildCount(items), 3);
  CComPtr<IXMLDOMElement> first = XmlDoc::ChildOf(items, u"FilterItem");
  EXPECT_EQ(XmlDoc::Attribute(first, u"xsi:type"), u"TalveroReports.FieldRangeFilterItem");
  CComBSTR operation, inclusive;
  XmlDoc::ChildOf(first, u"Operation")->get_text(&operation);
  XmlDoc::ChildOf(first, u"Inclusive")->get_text(&inclusive);
  EXPECT_EQ(std::u16string(operation.m_str), u"OneOf");
  EXPECT_EQ(std::u16string(inclusive.m_str), u"true");
}

TEST_F(FilterPersistTest, AListOfFiltersLoadsBackEqualOnBothRoads) {
  CComPtr<IVDMFilters> filters = Create<IVDMFilters>(CLSID_Filters);
  ASSERT_EQ(filters->Add(Sample(u"one")), S_OK);
  ASSERT_EQ(filters->Add(Create<IVDMFilter>(CLSID_Filter)), S_OK);
  XmlDoc saved;
  CComPtr<IVDMFilters> fromDom = ThroughDom<IVDMFilters>(filters, &saved);
  CComPtr<IVDMFilters> fromStream = ThroughStream<IVDMFilters>(filters);
  for (IVDMFilters* loaded : {fromDom.p, fromStream.p}) {
    ASSERT_NE(loaded, nullptr);
    LONG count = 0;
    EXPECT_EQ(loaded->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(Equal(filters.p, loaded));
  }
  EXPECT_EQ(XmlDoc::ChildCount(saved.Child(u"Item")), 2);
  EXPECT_TRUE(XmlDoc::ChildOf(saved.Child(u"Item"), u"Filter"));
}

TEST_F(FilterPersistTest, AMissingOrUnknownEnumTextKeepsTheLoadersValue) {
  struct Case {
    const char* what;
    const char16_t* xml;
    TvFormulaNullTreatmentEnum treatment;
    bool holdsList;
  };
  const Case filterCases[] = {
      {"no treatment", u"<Root><Name>F</Name></Root>", tvTreatNullAsDefaultValue, false},
      {"unknown treatment", u"<Root><FormulaNullTreatment>Sometimes</FormulaNullTreatment></Root>",
       tvTreatNullAsDefaultValue, false},
      {"known treatment", u"<Root><FormulaNullTreatment>Exception</FormulaNullTreatment></Root>",
       tvTreatNullAsException, false},
      {"a list", u"<Root><FilterItems xsi:type=\"TalveroReports.FilterItems\"/></Root>", tvTreatNullAsDefaultValue,
       true},
  };
  for (const Case& c : filterCases) {
    CComPtr<IVDMFilter> filter = Sample(u"kept?");
    EXPECT_EQ(LoadInto(filter, c.xml), S_OK) << c.what;
    TvFormulaNullTreatmentEnum treatment{};
    EXPECT_EQ(filter->get_FormulaNullTreatment(&treatment), S_OK);
    EXPECT_EQ(treatment, c.treatment) << c.what;
    XmlDoc resaved = XmlDoc::New();
    EXPECT_EQ(CComQIPtr<ISPersistXml>(filter)->Save(resaved.root, 0, nullptr), S_OK);
    EXPECT_EQ(XmlDoc::HasAttribute(resaved.Child(u"FilterItems"), u"xsi:type"), c.holdsList) << c.what;
    // The held list is released by the load: without the element the text is the free text.
    EXPECT_EQ(Show(ComputeText(filter.p)), Show(std::nullopt)) << c.what;
    CComPtr<IVDMFilterItems> items;
    EXPECT_EQ(filter->get_FilterItems(&items), S_OK);
    LONG count = -1;
    EXPECT_EQ(items->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0) << c.what;
  }

  struct RangeCase {
    const char* what;
    const char16_t* xml;
    TvSelectionOperationEnum operation;
    VARIANT_BOOL inclusive;
  };
  const RangeCase rangeCases[] = {
      {"nothing: Inclusive reads false", u"<Root/>", tvSelectionOperationLike, VARIANT_FALSE},
      {"unknown operation", u"<Root><Inclusive>TRUE</Inclusive><Operation>Near</Operation></Root>",
       tvSelectionOperationLike, VARIANT_TRUE},
      {"lower-case tag text", u"<Root><Operation>isnull</Operation></Root>", tvSelectionOperationLike, VARIANT_FALSE},
      {"known operation", u"<Root><Operation>IsNull</Operation></Root>", tvSelectionOperationIsNull, VARIANT_FALSE},
  };
  for (const RangeCase& c : rangeCases) {
    CComPtr<IVDMFieldRangeFilterItem> item = Range(DBField(u"Amount"), tvSelectionOperationLike);
    EXPECT_EQ(LoadInto(item, c.xml), S_OK) << c.what;
    TvSelectionOperationEnum operation{};
    VARIANT_BOOL inclusive = VARIANT_FALSE;
    EXPECT_EQ(item->get_Operation(&operation), S_OK);
    EXPECT_EQ(item->get_Inclusive(&inclusive), S_OK);
    EXPECT_EQ(operation, c.operation) << c.what;
    EXPECT_EQ(inclusive, c.inclusive) << c.what;
    CComPtr<IVDMField> field;
    EXPECT_EQ(item->get_RangeField(&field), S_OK);
    EXPECT_FALSE(field) << c.what << ": the held field is released";
  }

  // The streaming road keeps the operation for an unknown text too.
  CComPtr<IVDMFieldRangeFilterItem> item = Range(DBField(u"Amount"), tvSelectionOperationLike);
  quodex::host::SaxReader reader;
  EXPECT_EQ(reader.Read("<Root><Operation>Near</Operation></Root>", quodex::test::HandlerOf(item)), S_OK);
  TvSelectionOperationEnum operation{};
  EXPECT_EQ(item->get_Operation(&operation), S_OK);
  EXPECT_EQ(operation, tvSelectionOperationLike);
}

}  // namespace
