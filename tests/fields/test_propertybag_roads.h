// What the string-list and property-bag tests share: the user's default locale pinned for the
// locale-aware comparisons, and the two XML roads through real text of tests/support.
#pragma once

#include <cstdlib>

#include "support/xml_roads.h"

namespace bagtest {

// Texts compare in the user's default locale: pinned before any test reads it.
inline const bool kLocalePinned = ::setenv("QUODEX_USER_LOCALE", "en_US", 1) == 0;

using quodex::test::roads::As;
using quodex::test::roads::Doc;
using quodex::test::roads::LoadDom;
using quodex::test::roads::LoadDomText;
using quodex::test::roads::LoadStream;
using quodex::test::roads::Narrow;
using quodex::test::roads::ParseXml;
using quodex::test::roads::SaveDom;
using quodex::test::roads::SaveStream;
using quodex::test::roads::Text;

}  // namespace bagtest
