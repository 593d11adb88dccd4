// ITVSAXEventHandler for a class T with an element map (elementmap.h): the caller's parser
// sends the events of the object's element, with paths relative to it ("Formula/ID"; the
// object's own element has the empty path), and the element map's serializers store the
// values.
//
// - StartElement of the object's own element (empty or NULL path) resets every member of the
//   map (containers are emptied, single values kept) and answers code 2.
// - StartElement of another element: code 0 and S_FALSE when the map does not know the path
//   (the caller skips the element); otherwise the serializer's code and S_OK.
// - EndElement: S_OK for the object's own element, S_FALSE for an unknown path.
// - A value event for an unknown path gives E_UNEXPECTED; otherwise the serializer stores the
//   value or refuses it with E_UNEXPECTED when the code or the member's kind does not fit.
// The object holds no reading state: the parser keeps the position. No error information is
// set by these operations; a failure is returned as its code.
#pragma once

#include "atl/atlbase.h"
#include "com/com.h"
#include "dmboundary.h"
#include "elementmap.h"
#include "internal_i.h"
#include "sax_util.h"

template <class T>
class ATL_NO_VTABLE ITVSAXEventHandlerImpl : public ITVSAXEventHandler {
 public:
  // Resets every member of a map (chained maps included) in the part.
  static void ResetMembers(const ElementMapEntry* map, void* part) { ResetElementMap(map, part); }

  STDMETHOD(StartElement)(LPCOLESTR path, ITVSAXAttributes* pAttributes, LONG* pCode) override {
    if (pCode == nullptr) return E_POINTER;
    return DMComBoundaryCodeOnly([&]() -> HRESULT {
      if (path == nullptr || *path == 0) {
        ResetMembers(T::GetElementMap(), Part());
        *pCode = SaxValueCode::kObject;
        return S_OK;
      }
      const ElementMatch match = FindElementEntry(T::GetElementMap(), Part(), path);
      if (!match) {
        *pCode = SaxValueCode::kNone;
        return S_FALSE;
      }
      LONG code = SaxValueCode::kNone;
      match.entry->serializer->StartElement(match.entry->name, path, pAttributes, match.Member(), match.entry->kind,
                                            match.Second(), &code);
      *pCode = code;
      return S_OK;
    });
  }

  STDMETHOD(EndElement)(LPCOLESTR path) override {
    return DMComBoundaryCodeOnly([&]() -> HRESULT {
      if (path == nullptr || *path == 0) return S_OK;
      const ElementMatch match = FindElementEntry(T::GetElementMap(), Part(), path);
      if (!match) return S_FALSE;
      match.entry->serializer->EndElement(match.entry->name, path, match.Member(), match.entry->kind,
                                          match.Second());
      return S_OK;
    });
  }

  STDMETHOD(ReservedEvent)(void*) override { return E_NOTIMPL; }

  STDMETHOD(ObjectValue)(LPCOLESTR path, IUnknown* pValue) override {
    return Deliver(path, static_cast<const void*>(pValue), SaxValueCode::kObject);
  }
  STDMETHOD(StringValue)(LPCOLESTR path, LPCOLESTR value) override {
    return Deliver(path, static_cast<const void*>(value), SaxValueCode::kString);
  }
  STDMETHOD(LongValue)(LPCOLESTR path, LONG value) override { return Deliver(path, &value, SaxValueCode::kLong); }
  STDMETHOD(ULongValue)(LPCOLESTR path, ULONG value) override { return Deliver(path, &value, SaxValueCode::kULong); }
  STDMETHOD(DoubleValue)(LPCOLESTR path, DOUBLE value) override {
    return Deliver(path, &value, SaxValueCode::kDouble);
  }
  STDMETHOD(VariantValue)(LPCOLESTR path, VARIANT value) override {
    return Deliver(path, &value, SaxValueCode::kVariant);
  }
  // The serializers take a boolean as a byte holding 0 or 1.
  STDMETHOD(BoolValue)(LPCOLESTR path, VARIANT_BOOL value) override {
    const BYTE set = value != VARIANT_FALSE ? 1 : 0;
    return Deliver(path, &set, SaxValueCode::kBool);
  }

 private:
  void* Part() noexcept { return static_cast<void*>(static_cast<T*>(this)); }

  HRESULT Deliver(LPCOLESTR path, const void* value, LONG code) noexcept {
    return DMComBoundaryCodeOnly([&]() -> HRESULT {
      const ElementMatch match = FindElementEntry(T::GetElementMap(), Part(), path);
      if (!match) return E_UNEXPECTED;
      match.entry->serializer->Value(match.entry->name, path, match.Member(), match.entry->kind, match.Second(),
                                     value, code, match.entry->argument);
      return S_OK;
    });
  }
};
