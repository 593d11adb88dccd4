// The exception barrier of the platform's exported functions and COM methods.
#pragma once

#include <new>

#include "com/types.h"

namespace qx {

// Runs body and returns its result; an exception becomes E_OUTOFMEMORY (std::bad_alloc) or
// E_FAIL (anything else), so that none leaves a COM method or exported function.
template <class F>
HRESULT Guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace qx
