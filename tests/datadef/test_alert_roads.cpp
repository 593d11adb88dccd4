// Alerts and the Alerts collection on both XML roads through real text: a collection of two
// filled alerts loading back equal, the document's shape, and what a load keeps of an alert
// when elements are missing.
#include <gtest/gtest.h>

#include <string>

#include "support/xml_roads.h"
#include "test_alert_support.h"

using namespace alerttest;
namespace roads = quodex::test::roads;

namespace {

class AlertRoadsTest : public AlertTest {
 protected:
  // The two alerts differ in every member. The second is disabled, unlike a new alert, and its
  // name and message contain <, > and &, so a round trip works only if the texts are escaped on
  // saving and restored on loading.
  CComPtr<IVDMAlerts> TwoAlerts() {
    CComPtr<IVDMAlerts> alerts = Create<IVDMAlerts>(CLSID_Alerts);
    EXPECT_EQ(alerts->Add(FullAlert(u"Stock", 100)), S_OK);
    EXPECT_EQ(alerts->Add(MakeAlert(u"Late <orders>", Condition(u"Late", 7), u"Orders & more",
                                    Formula(u"{Orders.Date} + 7", u"Due"), false)),
              S_OK);
    return alerts;
  }
  // The index starts at 0, so 1 is the disabled alert of TwoAlerts.
  static CComPtr<IVDMAlert> ItemOf(IVDMAlerts* alerts, LONG index) {
    CComPtr<IVDMAlert> alert;
    EXPECT_EQ(alerts->get_Item(index, &alert), S_OK);
    return alert;
  }
};

TEST_F(AlertRoadsTest, AnAlertsCollectionOfTwoFilledAlertsLoadsBackEqualOnTheDocumentRoad) {
  CComPtr<IVDMAlerts> alerts = TwoAlerts();
  roads::Doc saved = roads::SaveDom(alerts);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(roads::Doc::Attribute(saved.root, u"version"), u"2");
  // The items stand right under the collection's element, each a nested alert.
  const auto items = saved.Children(u"Alert");
  // This has to stop the test on a wrong count, because the lines below index the items directly.
  ASSERT_EQ(items.size(), 2u) << roads::Narrow(saved.xml);
  EXPECT_EQ(roads::Doc::Attribute(items[0], u"xsi:type"), u"TalveroReports.Alert");
  EXPECT_EQ(roads::Doc::ChildText(items[0], u"Enable"), u"true");
  EXPECT_EQ(roads::Doc::ChildText(items[1], u"Enable"), u"false");
  // The text is compared in its plain form; the angle brackets are content here and not markup.
  EXPECT_EQ(roads::Doc::ChildText(items[1], u"Name"), u"Late <orders>");
  EXPECT_EQ(roads::Doc::Attribute(saved.Children(u"ConditionFilter", items[1]).at(0), u"xsi:type"),
            u"TalveroReports.Filter");
  EXPECT_EQ(roads::Doc::Attribute(saved.Children(u"MessageFormula", items[1]).at(0), u"xsi:type"),
            u"TalveroReports.FormulaField");

  CComPtr<IVDMAlerts> loaded = Create<IVDMAlerts>(CLSID_Alerts);
  // The collection holds one alert before the load. Had the load appended, it would end with three
  // items and differ from the saved two.
  ASSERT_EQ(loaded->Add(NewAlert()), S_OK) << "a load replaces what the collection held";
  ASSERT_EQ(roads::LoadDom(loaded, saved.root), S_OK);
  EXPECT_TRUE(Equal(loaded, alerts));
  // A new alert is enabled, so false here must have been read from the document.
  EXPECT_FALSE(Enabled(ItemOf(loaded, 1)));
  // The loaded alert holds a filter object of its own, so changing it cannot reach the alert that
  // was saved.
  EXPECT_FALSE(Same(ConditionOf(ItemOf(loaded, 0)), ConditionOf(ItemOf(alerts, 0))));
}

TEST_F(AlertRoadsTest, AnAlertsCollectionOfTwoFilledAlertsLoadsBackEqualOnTheStreamingRoad) {
  CComPtr<IVDMAlerts> alerts = TwoAlerts();
  std::string xml;
  ASSERT_EQ(roads::SaveStream(alerts, &xml), S_OK);
  EXPECT_NE(xml.find("<Alert"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<MessageFormula"), std::string::npos) << xml;

  CComPtr<IVDMAlerts> loaded = Create<IVDMAlerts>(CLSID_Alerts);
  ASSERT_EQ(roads::LoadStream(loaded, xml), S_OK);
  EXPECT_TRUE(Equal(loaded, alerts)) << xml;
  EXPECT_FALSE(Enabled(ItemOf(loaded, 1)));
  CComPtr<IVDMStrings> parts;
  // Parsing the loaded formula shows that its text survived: "{Orders.Date} + 7" has one pair of
  // braces and so gives one part.
  ASSERT_EQ(ItemOf(loaded, 1)->ParseMessageFormula(&parts), S_OK);
  LONG count = 0;
  EXPECT_EQ(parts->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
}

TEST_F(AlertRoadsTest, AnAlertWithoutFilterOrFormulaLoadsBackWithNoneOnBothRoads) {
  CComPtr<IVDMAlert> alert = MakeAlert(u"Plain", nullptr, u"Text only", nullptr, false);

  roads::Doc saved = roads::SaveDom(alert);
  ASSERT_EQ(saved.hr, S_OK);
  // The load target starts enabled, with other texts and with a filter and a formula, so each
  // member has to be replaced or dropped before it can equal the plain alert.
  CComPtr<IVDMAlert> fromDom = FullAlert();
  ASSERT_EQ(roads::LoadDom(fromDom, saved.root), S_OK);
  EXPECT_TRUE(Equal(fromDom, alert)) << roads::Narrow(saved.xml);
  EXPECT_FALSE(ConditionOf(fromDom)) << "a load drops the held filter";
  EXPECT_FALSE(FormulaOf(fromDom));

  std::string xml;
  ASSERT_EQ(roads::SaveStream(alert, &xml), S_OK);
  // The streaming load starts from an empty alert, so here only the name, the message and the
  // disabled flag have to arrive.
  CComPtr<IVDMAlert> fromStream = NewAlert();
  ASSERT_EQ(roads::LoadStream(fromStream, xml), S_OK);
  EXPECT_TRUE(Equal(fromStream, alert)) << xml;
  EXPECT_FALSE(ConditionOf(fromStream));
  EXPECT_FALSE(FormulaOf(fromStream));
}

TEST_F(AlertRoadsTest, TheDocumentRoadReadsEnableAsTrueOnlyForTrueInAnyCaseAndAMissingOneAsFalse) {
  struct Case {
    const char* what;
    const char16_t* xml;
    bool enabled;
  };
  // Only the word true counts, whatever its case. The number 1 is read as false, although
  // put_Enable takes any nonzero value as true.
  const Case cases[] = {
      {"true", u"<Root><Name>A</Name><Enable>true</Enable></Root>", true},
      {"TRUE", u"<Root><Name>A</Name><Enable>TRUE</Enable></Root>", true},
      {"1", u"<Root><Name>A</Name><Enable>1</Enable></Root>", false},
      {"missing", u"<Root><Name>A</Name></Root>", false},
  };
  for (const Case& c : cases) {
    // Each case loads into a new alert, which is enabled. False for the missing element therefore
    // means that the load sets the flag and does not keep the earlier value.
    CComPtr<IVDMAlert> alert = NewAlert();
    ASSERT_EQ(roads::LoadDomText(alert, c.xml), S_OK) << c.what;
    EXPECT_EQ(Enabled(alert), c.enabled) << c.what;
    CComBSTR name;
    EXPECT_EQ(alert->get_Name(&name), S_OK);
    // The name shows that the document was really read, so a false flag cannot come from a load
    // that did nothing.
    EXPECT_EQ(Held(name), u"A") << c.what;
  }
}

}  // namespace
