// The boundary of every COM method of the library: no exception of any kind leaves it.
//
//   STDMETHODIMP CThing::get_Name(BSTR* pVal) {
//     return DMComBoundary([&]() -> HRESULT { ...; return S_OK; });
//   }
//
// A _com_error becomes its code, its error information set on the calling thread
// (DMError::ReportComError). A standard exception (std::bad_alloc, a failed conversion inside a
// container, ...) becomes E_OUTOFMEMORY and anything else E_FAIL; for those the thread's error
// information is cleared, so that a caller never reads a stale error for them.
//
// The persistence interfaces return the code alone and leave the thread's error information as
// it is: they use DMComBoundaryCodeOnly.
#pragma once

#include <exception>
#include <new>
#include <utility>

#include "atl/comdef.h"
#include "com/com.h"
#include "dm_error_x.h"

template <class Body>
HRESULT DMComBoundary(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const _com_error& e) {
    return DMError::ReportComError(e);
  } catch (const std::exception&) {
    SetErrorInfo(0, nullptr);
    return E_OUTOFMEMORY;
  } catch (...) {
    SetErrorInfo(0, nullptr);
    return E_FAIL;
  }
}

template <class Body>
HRESULT DMComBoundaryCodeOnly(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const _com_error& e) {
    return e.Error();
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
