// A client's call through IDispatch by name, as script clients make it: the name looked up with
// GetIDsOfNames, the arguments given in their written order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/ccomvariant.h"
#include "com/com.h"
#include "support/xmldoc.h"

namespace quodex::test {

class DispatchCall {
 public:
  explicit DispatchCall(IDispatch* object) : object_(object) {}

  DISPID Id(const char16_t* name) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << Narrow(name);
    return id;
  }

  // Invokes the member with the arguments in their written order; the result into *result.
  HRESULT Invoke(const char16_t* name, WORD flags, std::vector<CComVariant> args, CComVariant* result) {
    std::vector<VARIANTARG> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXCEPINFO excep{};
    UINT argErr = 0;
    return object_->Invoke(Id(name), IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &excep, &argErr);
  }

 private:
  IDispatch* object_;
};

}  // namespace quodex::test
