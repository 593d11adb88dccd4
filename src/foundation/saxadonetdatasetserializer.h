// The serializer of the AdoNetDataSet's wrapper on the streaming road: the wrapper travels as
// its XML text. Writing a data set without a wrapper writes no element; reading the text makes
// a new wrapper through the COM runtime (the .NET wrapper class), hands it the text, and only
// then replaces the wrapper held before.
#pragma once

#include "atl/atlbase.h"
#include "com/com.h"
#include "quodex_i.h"
#include "sax_util.h"

namespace _sax_util {

class CSAXAdoNetDataSetSerializer final : public CSAXScalarSerializer {
 public:
  constexpr CSAXAdoNetDataSetSerializer() noexcept : CSAXScalarSerializer(SaxValueCode::kString) {}
  void Write(LPCOLESTR name, void* member, MemberKind kind, void* second, ITVXmlWriter* writer, void* writerArgument,
             const void* writeArgument) const override;
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;

  template <class M>
  static constexpr bool kAcceptsMember = std::is_same_v<M, CComPtr<IVDMAdoNetDataSetWrapper>>;
};

inline constexpr CSAXAdoNetDataSetSerializer g_SAXAdoNetDataSetSerializer{};

}  // namespace _sax_util
