// What the collection tests share: reading the test collection and its items with the results
// checked.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "atl/atlbase.h"
#include "com/com.h"
#include "testcoll_i.h"

namespace collection_test {

// The item's name, "<null>" for a NULL item.
inline std::u16string NameOf(ITestItem* item) {
  if (item == nullptr) return u"<null>";
  CComBSTR name;
  EXPECT_EQ(item->get_Name(&name), S_OK);
  return name.m_str != nullptr ? std::u16string(name.m_str) : std::u16string();
}

inline CComPtr<ITestItem> ItemAt(ITestItems* coll, LONG index) {
  CComPtr<ITestItem> item;
  EXPECT_EQ(coll->get_Item(index, &item), S_OK);
  return item;
}

inline LONG CountOf(ITestItems* coll) {
  LONG count = -1;
  EXPECT_EQ(coll->get_Count(&count), S_OK);
  return count;
}

// Equals of a with b (7 when the call leaves it unset).
inline VARIANT_BOOL Equal(ITestItems* a, ITestItems* b) {
  VARIANT_BOOL equal = 7;
  EXPECT_EQ(a->Equals(b, &equal), S_OK);
  return equal;
}

}  // namespace collection_test
