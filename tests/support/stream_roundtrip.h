// The streaming road in tests: an object written through the host's streaming writer into XML
// text (read back with quodex::host::SaxReader, saxreader.h), and the object's two streaming
// interfaces.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "atl/atlbase.h"
#include "com/com.h"
#include "internal_i.h"
#include "saxreader.h"
#include "xmlwriter.h"

namespace quodex::test {

inline CComPtr<ITVXmlSerialize> SerializableOf(IUnknown* object) {
  CComPtr<ITVXmlSerialize> serializable;
  EXPECT_EQ(object->QueryInterface(IID_ITVXmlSerialize, reinterpret_cast<void**>(&serializable)), S_OK);
  return serializable;
}

inline CComPtr<ITVSAXEventHandler> HandlerOf(IUnknown* object) {
  CComPtr<ITVSAXEventHandler> handler;
  EXPECT_EQ(object->QueryInterface(IID_ITVSAXEventHandler, reinterpret_cast<void**>(&handler)), S_OK);
  return handler;
}

// The object's document as text; fails the test when it cannot be written.
inline std::string Write(IUnknown* object, LPCOLESTR root = u"Root") {
  std::string xml;
  EXPECT_EQ(quodex::host::SerializeToXml(root, SerializableOf(object), &xml), S_OK);
  return xml;
}

}  // namespace quodex::test
