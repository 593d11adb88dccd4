// Dates: the DATE scale and system times, date texts of the locales both ways.
#include <cmath>
#include <ctime>

#include "test_convert_util.h"

using namespace convert_test;

namespace {

constexpr LCID kNeutral = 0, kUS = 1033, kGB = 2057, kDE = 1031, kES = 1034;
constexpr double k0907 = (9 * 3600 + 7 * 60) / 86400.0;  // 09:07:00
constexpr double kMarch5 = 45356.0;                      // 5 March 2024

SYSTEMTIME Time(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

TEST(DateScale, VariantTimeToSystemTime) {
  struct Case {
    double date;
    int y, mo, d, h, mi, s, dow;
  } cases[] = {
      {0.0, 1899, 12, 30, 0, 0, 0, 6},
      {1.0, 1899, 12, 31, 0, 0, 0, 0},
      {-1.25, 1899, 12, 29, 6, 0, 0, 5},  // negative days: the fraction counts forward
      {-1.75, 1899, 12, 29, 18, 0, 0, 5},
      {-0.5, 1899, 12, 30, 12, 0, 0, 6},
      {kMarch5 + k0907, 2024, 3, 5, 9, 7, 0, 2},
      {29221.0, 1980, 1, 1, 0, 0, 0, 2},
      {2.0 + 0.6 / 86400, 1900, 1, 1, 0, 0, 1, 1},       // rounded to whole seconds
      {2.0 + 0.4 / 86400, 1900, 1, 1, 0, 0, 0, 1},
      {0.99999999, 1899, 12, 31, 0, 0, 0, 0},             // rounds into the next day
      {-657434.0, 100, 1, 1, 0, 0, 0, 5},
      {2958465.0 + 0.5, 9999, 12, 31, 12, 0, 0, 5},
  };
  for (const Case& c : cases) {
    SYSTEMTIME st;
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st)) << c.date;
    EXPECT_EQ(st.wYear, c.y) << c.date;
    EXPECT_EQ(st.wMonth, c.mo) << c.date;
    EXPECT_EQ(st.wDay, c.d) << c.date;
    EXPECT_EQ(st.wHour, c.h) << c.date;
    EXPECT_EQ(st.wMinute, c.mi) << c.date;
    EXPECT_EQ(st.wSecond, c.s) << c.date;
    EXPECT_EQ(st.wMilliseconds, 0) << c.date;
    EXPECT_EQ(st.wDayOfWeek, c.dow) << c.date;
  }
  SYSTEMTIME st;
  EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &st));
  EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &st));
  EXPECT_FALSE(VariantTimeToSystemTime(std::nan(""), &st));
}

TEST(DateScale, SystemTimeToVariantTime) {
  struct Case {
    SYSTEMTIME st;
    bool ok;
    double date;
  } cases[] = {
      {Time(2024, 3, 5, 9, 7, 0), true, kMarch5 + k0907},
      {Time(1899, 12, 29, 6, 0, 0), true, -1.25},
      {Time(1899, 12, 30, 12, 0, 0), true, 0.5},
      {Time(1980, 1, 1), true, 29221.0},
      {Time(1980, 1, 0), true, 29220.0},            // day 0: the last day of the month before
      {Time(2024, 2, 30), true, kMarch5 - 4},       // days run on into the next month
      {Time(1980, 1, 1, 0, 0, 0, 999), true, 29221.0},  // milliseconds are ignored
      {Time(29, 1, 1), true, 47119.0},              // years 0 to 49 are 20xx
      {Time(30, 1, 1), true, 47484.0},
      {Time(49, 1, 1), true, 54424.0},
      {Time(50, 1, 1), true, 18264.0},              // and 50 to 99 are 19xx
      {Time(100, 1, 1), true, -657434.0},
      {Time(9999, 12, 31), true, 2958465.0},
      {Time(10000, 1, 1), false, 0},
      {Time(1980, 13, 1), false, 0},
      {Time(1980, 0, 1), false, 0},
      {Time(1980, 1, 32), false, 0},
      {Time(1980, 1, 1, 24, 0, 0), false, 0},
      {Time(1980, 1, 1, 0, 60, 0), false, 0},
      {Time(0, 0, 0), false, 0},
  };
  for (Case& c : cases) {
    double d = -99;
    EXPECT_EQ(SystemTimeToVariantTime(&c.st, &d) != 0, c.ok) << c.st.wYear << "-" << c.st.wMonth << "-" << c.st.wDay;
    if (c.ok) {
      EXPECT_NEAR(d, c.date, 1e-9) << c.st.wYear << "-" << c.st.wMonth << "-" << c.st.wDay;
    }
  }
}

TEST(DateText, FromDateInTheLocalesForms) {
  struct Case {
    double date;
    LCID lcid;
    ULONG flags;
    const char* text;
  } cases[] = {
      {kMarch5 + k0907, kUS, 0, "3/5/2024 9:07:00 AM"},
      {kMarch5 + k0907, kGB, 0, "05/03/2024 09:07:00"},
      {kMarch5 + k0907, kDE, 0, "05.03.2024 09:07:00"},
      {kMarch5 + k0907, kNeutral, 0, "03/05/2024 09:07:00"},
      {kMarch5 + 0.75, kUS, 0, "3/5/2024 6:00:00 PM"},
      {kMarch5 + 0.75, kGB, 0, "05/03/2024 18:00:00"},
      {kMarch5, kUS, 0, "3/5/2024"},  // the time is left out when it is 0:00:00
      {kMarch5, kDE, 0, "05.03.2024"},
      {0.5, kUS, 0, "12:00:00 PM"},   // the date is left out on the zero day
      {0.5, kDE, 0, "12:00:00"},
      {0.0, kUS, 0, "12:00:00 AM"},
      {-1.25, kUS, 0, "12/29/1899 6:00:00 AM"},
      {kMarch5 + k0907, kUS, VAR_DATEVALUEONLY, "3/5/2024"},
      {kMarch5 + k0907, kUS, VAR_TIMEVALUEONLY, "9:07:00 AM"},
      {-657434.0, kGB, 0, "01/01/100"},  // years below 1000 are not padded
      {-657434.0, kUS, 0, "1/1/100"},
      {-657434.0, kDE, 0, "01.01.100"},
      {-657434.0, kES, 0, "1/1/100"},
      {kMarch5 + 0.75, kES, 0, "5/3/2024 18:00:00"},
  };
  for (const Case& c : cases) {
    Bstr b;
    ASSERT_EQ(VarBstrFromDate(c.date, c.lcid, c.flags, &b), S_OK) << c.text;
    EXPECT_EQ(b.u8(), c.text);
    // The same through VariantChangeTypeEx (no flags there).
    if (c.flags) continue;
    Var src, dst;
    src->vt = VT_DATE;
    src->date = c.date;
    ASSERT_EQ(VariantChangeTypeEx(&dst, &src, c.lcid, 0, VT_BSTR), S_OK);
    EXPECT_EQ(B8(dst->bstrVal), c.text);
  }
  Bstr b;
  EXPECT_EQ(VarBstrFromDate(1e10, kUS, 0, &b), E_INVALIDARG);
  EXPECT_EQ(VarBstrFromDate(1.0, 0x1234, 0, &b), E_INVALIDARG);
}

// The flags of VariantChangeTypeEx to VT_BSTR reach the date text: calendars, and the locale's
// own forms with VARIANT_USE_NLS and VARIANT_NOUSEROVERRIDE.
TEST(DateText, FlagsOfTheConversionToText) {
  struct Case {
    double date;
    LCID lcid;
    USHORT flags;
    HRESULT hr;
    const char* text;
  } cases[] = {
      {kMarch5, kUS, VARIANT_CALENDAR_THAI, S_OK, "3/5/2567"},
      {kMarch5 + k0907, kDE, VARIANT_CALENDAR_THAI, S_OK, "05.03.2567 09:07:00"},
      {kMarch5, kGB, VARIANT_CALENDAR_HIJRI, S_OK, "24/08/1445"},
      {-657434.0, kUS, VARIANT_CALENDAR_HIJRI, E_INVALIDARG, nullptr},  // before the Hijri era
      {kMarch5, kUS, VARIANT_CALENDAR_GREGORIAN, S_OK, "3/5/2024"},
      {kMarch5 + k0907, kUS, VARIANT_USE_NLS, S_OK, "3/5/2024 9:07:00 AM"},
      {kMarch5, kES, VARIANT_USE_NLS | VARIANT_NOUSEROVERRIDE, S_OK, "5/3/2024"},
      {0.0, kUS, VARIANT_USE_NLS, S_OK, "12:00:00 AM"},  // midnight of the zero day is a time
      {0.0, kDE, VARIANT_USE_NLS, S_OK, "00:00:00"},
      {0.0, kUS, VARIANT_CALENDAR_THAI, S_OK, "12:00:00 AM"},
  };
  for (const Case& c : cases) {
    Var src, dst;
    src->vt = VT_DATE;
    src->date = c.date;
    EXPECT_EQ(VariantChangeTypeEx(&dst, &src, c.lcid, c.flags, VT_BSTR), c.hr) << c.date << " flags " << c.flags;
    if (c.text) {
      EXPECT_EQ(B8(dst->bstrVal), c.text) << c.date << " flags " << c.flags;
    }
  }
  // VarBstrFromDate takes its own flags for the same; midnight as a time is "12:00:00 AM".
  Bstr thai, midnight;
  ASSERT_EQ(VarBstrFromDate(kMarch5, kUS, VAR_CALENDAR_THAI, &thai), S_OK);
  EXPECT_EQ(thai.u8(), "3/5/2567");
  ASSERT_EQ(VarBstrFromDate(kMarch5, kUS, VAR_TIMEVALUEONLY | LOCALE_USE_NLS, &midnight), S_OK);
  EXPECT_EQ(midnight.u8(), "12:00:00 AM");
}

TEST(DateText, ReadingTheLocalesFormsAndIso8601) {
  struct Case {
    const char16_t* text;
    LCID lcid;
    HRESULT hr;
    double date;
  } cases[] = {
      {u"3/5/2024 9:07:00 AM", kUS, S_OK, kMarch5 + k0907},
      {u"05/03/2024 09:07:00", kGB, S_OK, kMarch5 + k0907},
      {u"05.03.2024 09:07:00", kDE, S_OK, kMarch5 + k0907},
      {u"03/05/2024 09:07:00", kNeutral, S_OK, kMarch5 + k0907},
      {u"3/5/2024", kGB, S_OK, kMarch5 + 59},  // 3 May in day-month order
      {u"2024-03-05T09:07:00", kUS, S_OK, kMarch5 + k0907},
      {u"2024-03-05T09:07:00", kGB, S_OK, kMarch5 + k0907},
      {u"2024-03-05T09:07:00", kDE, S_OK, kMarch5 + k0907},
      {u"2024-03-05", kDE, S_OK, kMarch5},
      {u"2024-03-05 09:07", kUS, S_OK, kMarch5 + k0907},
      {u"3/5/2024 6:00 PM", kUS, S_OK, kMarch5 + 0.75},
      {u"3/5/2024 12:00 AM", kUS, S_OK, kMarch5},
      {u"9:07", kUS, S_OK, k0907},            // a time alone is on the zero day
      {u"12:30 PM", kUS, S_OK, 0.5 + 1.0 / 48},
      {u"5 PM", kUS, S_OK, 17.0 / 24},
      {u"5 March 2024", kGB, S_OK, kMarch5},
      {u"March 5, 2024", kUS, S_OK, kMarch5},
      {u"5-Mar-2024", kUS, S_OK, kMarch5},
      {u"5. M\u00E4rz 2024", kDE, S_OK, kMarch5},
      {u"13/5/2024", kUS, S_OK, kMarch5 + 69},  // no month 13: read day first
      {u"3/5/24", kUS, S_OK, kMarch5},          // two-digit years: 00-49 are 20xx
      {u"3/5/49", kUS, S_OK, 54424.0 + 63},
      {u"3/5/50", kUS, S_OK, 18264.0 + 63},     // and 50-99 19xx
      {u"12/29/1899 6:00:00 AM", kUS, S_OK, -1.25},
      {u"31/2/2024", kGB, DISP_E_TYPEMISMATCH, 0},
      {u"2/30/2024", kUS, DISP_E_TYPEMISMATCH, 0},
      {u"25:00", kUS, DISP_E_TYPEMISMATCH, 0},
      {u"9:60", kUS, DISP_E_TYPEMISMATCH, 0},
      {u"13:00 PM", kUS, S_OK, 13.0 / 24},
      {u"hello", kUS, DISP_E_TYPEMISMATCH, 0},
      {u"", kUS, DISP_E_TYPEMISMATCH, 0},
      {u"1/2/3/4", kUS, DISP_E_TYPEMISMATCH, 0},
      {u"5", kUS, DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    DATE d = -99;
    HRESULT hr = VarDateFromStr(c.text, c.lcid, 0, &d);
    EXPECT_EQ(hr, c.hr) << U8(c.text) << " lcid " << c.lcid;
    if (hr == S_OK && c.hr == S_OK) {
      EXPECT_NEAR(d, c.date, 1e-9) << U8(c.text) << " lcid " << c.lcid;
    }
    if (FAILED(hr)) {
      EXPECT_EQ(d, -99) << "the result is left alone";
    }
  }
  DATE d;
  ASSERT_EQ(VarDateFromStr(u"3/5/2024 9:07:00 AM", kUS, VAR_DATEVALUEONLY, &d), S_OK);
  EXPECT_EQ(d, kMarch5);
  ASSERT_EQ(VarDateFromStr(u"3/5/2024 9:07:00 AM", kUS, VAR_TIMEVALUEONLY, &d), S_OK);
  EXPECT_NEAR(d, k0907, 1e-12);
}

// The current year's 1 January as a DATE.
double ThisYear() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  SYSTEMTIME st = Time(tm.tm_year + 1900, 1, 1);
  double d = 0;
  SystemTimeToVariantTime(&st, &d);
  return d;
}

// "." separates dates only where the locale's dates use it; bare numbers are read in the
// locale's order and, where that cannot hold them, in the other orders; blanks, designators
// and fractions of seconds.
TEST(DateText, SeparatorsAndTheOrderOfBareNumbers) {
  const LCID dotless[] = {kNeutral, kUS, kGB, kES};
  for (LCID lcid : dotless) {
    DATE d = -99;
    ASSERT_EQ(VarDateFromStr(u"2.5", lcid, 0, &d), S_OK) << lcid;
    EXPECT_NEAR(d, (2 * 60 + 5) / 1440.0, 1e-9) << "2:05 in lcid " << lcid;
    EXPECT_EQ(VarDateFromStr(u"02.01.1970", lcid, 0, &d), DISP_E_TYPEMISMATCH) << lcid;
    EXPECT_EQ(VarDateFromStr(u"09:07:00.5", lcid, 0, &d), DISP_E_TYPEMISMATCH) << lcid;
  }
  DATE d = -99;
  ASSERT_EQ(VarDateFromStr(u"02.01.1970", kDE, 0, &d), S_OK);
  EXPECT_EQ(d, 25570.0);
  ASSERT_EQ(VarDateFromStr(u"2.5", kDE, 0, &d), S_OK);
  SYSTEMTIME st;
  ASSERT_TRUE(VariantTimeToSystemTime(d, &st));
  EXPECT_EQ(st.wDay, 2);
  EXPECT_EQ(st.wMonth, 5);
  EXPECT_EQ(d - std::floor(d), 0.0);
  SYSTEMTIME jan1;
  ASSERT_TRUE(VariantTimeToSystemTime(ThisYear(), &jan1));
  EXPECT_EQ(st.wYear, jan1.wYear) << "of the current year";

  struct Case {
    const char16_t* text;
    LCID lcid;
    HRESULT hr;
    double date;
  } cases[] = {
      {u"09:07:00.5", kDE, DISP_E_TYPEMISMATCH, 0},
      {u"2024-03-05T09:07:00.5", kUS, DISP_E_TYPEMISMATCH, 0},
      {u"2024-03-05T09:07:00.5", kDE, DISP_E_TYPEMISMATCH, 0},
      {u"3/5/2024\u30009:07", kUS, S_OK, kMarch5 + k0907},  // the ideographic space is a blank
      {u"\u30005.3.2024\u3000", kDE, S_OK, kMarch5},
      {u"13:00 AM", kUS, S_OK, 13.0 / 24},  // an hour above 12 keeps its value
      {u"13:00 AM", kGB, S_OK, 13.0 / 24},
      {u"9.07 PM", kUS, S_OK, 0.5 + k0907},
      {u"30 2", kUS, S_OK, 47515.0},       // no day 30 of February: February 2030
      {u"30 2", kDE, S_OK, 47515.0},
      {u"Jan 35", kUS, S_OK, 49310.0},     // 35 is no day: January 2035
      {u"14 2 3", kUS, S_OK, 41673.0},     // no month 14: year, month, day
      {u"14 2 3", kDE, S_OK, 37666.0},     // day, month, year as the locale writes it
      {u"14 2 3", kGB, S_OK, 37666.0},
      {u"31 12 49", kUS, S_OK, 54788.0},   // neither month 31 nor day 49: day, month, year
      {u"31 12 49", kES, S_OK, 54788.0},
      {u"31 12 49", kNeutral, S_OK, 54788.0},
      {u"2 30 5", kUS, DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    DATE v = -99;
    HRESULT hr = VarDateFromStr(c.text, c.lcid, 0, &v);
    EXPECT_EQ(hr, c.hr) << U8(c.text) << " lcid " << c.lcid;
    if (hr == S_OK && c.hr == S_OK) {
      EXPECT_NEAR(v, c.date, 1e-9) << U8(c.text) << " lcid " << c.lcid;
    }
  }
}

// Every date the locales write reads back to the same DATE.
TEST(DateText, RoundTripsInEveryLocale) {
  const double dates[] = {kMarch5 + k0907, kMarch5, 0.75, -1.25, -700.5, 2958465.0 + 86399.0 / 86400, 1.0 / 86400};
  for (LCID lcid : {kNeutral, kUS, kGB, kDE, kES}) {
    for (double date : dates) {
      Var src, text, back;
      src->vt = VT_DATE;
      src->date = date;
      ASSERT_EQ(VariantChangeTypeEx(&text, &src, lcid, 0, VT_BSTR), S_OK);
      ASSERT_EQ(VariantChangeTypeEx(&back, &text, lcid, 0, VT_DATE), S_OK) << B8(text->bstrVal);
      EXPECT_NEAR(back->date, date, 1e-9) << B8(text->bstrVal) << " lcid " << lcid;
    }
  }
}

}  // namespace
