// A view of a start event's attributes that a streaming reader may offer beside
// ITVSAXAttributes: qualified names and values as UTF-8 views of the reader's own buffers,
// valid until the start event returns, so that a handler reading every attribute of many
// elements makes no BSTR for each. Reached by QueryInterface on the ITVSAXAttributes; a
// handler that gets E_NOINTERFACE reads through ITVSAXAttributes as usual.
#pragma once

#include <cstddef>
#include <string_view>

#include "com/com.h"

// {7D1E3A94-5C2B-4F86-A0D7-2B9E61C4F358}
inline constexpr IID IID_ITVSAXAttributesView = {
    0x7D1E3A94, 0x5C2B, 0x4F86, {0xA0, 0xD7, 0x2B, 0x9E, 0x61, 0xC4, 0xF3, 0x58}};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
QX_INTERFACE ITVSAXAttributesView : IUnknown {
  virtual size_t AttributeCount() noexcept = 0;
  // The qualified name and value of attribute index (from 0, below AttributeCount()).
  virtual void AttributeAt(size_t index, std::string_view* qualifiedName, std::string_view* value) noexcept = 0;
  // The same texts, each ended by a 0 byte, for a handler that need not measure them all.
  virtual void AttributeTextsAt(size_t index, const char** qualifiedName, const char** value) noexcept = 0;
};
#pragma GCC diagnostic pop
QX_DECLARE_IID(ITVSAXAttributesView, IID_ITVSAXAttributesView)
