// The small in-process server the runtime tests load: one class, "QuodexTest.Widget".
#pragma once

#include "com/com.h"

inline constexpr CLSID CLSID_TestWidget = {0x6B1D3F0A, 0x52C4, 0x4E8B, {0x9A, 0x1E, 0x3C, 0x7D, 0x21, 0x90, 0x44, 0xA1}};
inline constexpr IID IID_ITestWidget = {0x6B1D3F0B, 0x52C4, 0x4E8B, {0x9A, 0x1E, 0x3C, 0x7D, 0x21, 0x90, 0x44, 0xA1}};
inline constexpr const char16_t* kTestWidgetProgID = u"QuodexTest.Widget";

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
QX_INTERFACE ITestWidget : IUnknown {
  STDMETHOD(Add)(LONG a, LONG b, LONG* result) PURE;
  // The full path of the server's own file, as GetModuleFileNameW gives it.
  STDMETHOD(get_ModulePath)(BSTR* path) PURE;
};
#pragma GCC diagnostic pop
QX_DECLARE_IID(ITestWidget, IID_ITestWidget)
