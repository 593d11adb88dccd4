// The streaming serializer of an owner's "ConditionFormulas" member (group options, top-N
// sorts): a counted pointer to a condition-formula map of interface I. The map is written as
// the member's object only when it holds entries; a NULL member or an empty map is written as
// no object, so an empty map never reaches the stream with content. Reading is the object
// serializer's: code 2, and the delivered object asked for I replaces the member.
//
//   DM_ELEMENT_CONDITION_FORMULAS(u"ConditionFormulas", m_conditionFormulas)
#pragma once

#include <type_traits>

#include "atl/atlbase.h"
#include "com/com.h"
#include "foundation/elementmap.h"
#include "foundation/sax_util.h"
#include "quodex_i.h"

namespace _sax_util {

template <class I>
class CSAXConditionFormulasSerializer final : public CSAXObjectSerializerBase {
  static_assert(std::is_base_of_v<IVDMDataConditionFormulas, I>, "a condition-formula map interface");

 public:
  constexpr CSAXConditionFormulasSerializer() noexcept = default;

  void Write(LPCOLESTR name, void* member, MemberKind kind, void*, ITVXmlWriter* writer, void* writerArgument,
             const void*) const override {
    if (kind != MemberKind::Word || member == nullptr || writer == nullptr) RaiseUnexpected();
    I* map = static_cast<CComPtr<I>*>(member)->p;
    LONG count = 0;
    if (map != nullptr) {
      const HRESULT hr = map->get_Count(&count);
      if (FAILED(hr)) _com_issue_error(hr);
    }
    WriteObject(name, count > 0 ? map : nullptr, writer, writerArgument);
  }

  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override {
    g_SAXObjectSerializer<I>.Value(entryName, path, member, kind, second, value, code, argument);
  }

  template <class M>
  static constexpr bool kAcceptsMember = std::is_same_v<M, CComPtr<I>>;
};

template <class I>
inline constexpr CSAXConditionFormulasSerializer<I> g_SAXConditionFormulasSerializer{};

}  // namespace _sax_util

// An owner's condition-formula member (CComPtr<I>), with I's identifier as the argument.
#define DM_ELEMENT_CONDITION_FORMULAS(name, member)                                                            \
  ::MakeElementEntry<_DMElementMapClass, &_DMElementMapClass::member>(                                         \
      (name),                                                                                                  \
      ::_sax_util::g_SAXConditionFormulasSerializer<typename decltype(_DMElementMapClass::member)::_PtrClass>, \
      &__uuidof(typename decltype(_DMElementMapClass::member)::_PtrClass)),
