// Drives the objects as a script host does: every object is made from its ProgID and reached
// only through IDispatch, each member looked up by name. Builds a database of two tables, walks
// them with _NewEnum, clones the database and compares the clone, and shows the error
// information a failing call hands back.
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "atl/ccomvariant.h"
#include "example.h"

using example::Check;

// An object reached by name, as a script sees it.
class Scripted {
 public:
  explicit Scripted(IDispatch* object) : object_(object) {}

  static Scripted Create(const char16_t* progId) {
    CLSID clsid{};
    Check(CLSIDFromProgID(progId, &clsid), "looking up the ProgID");
    CComPtr<IDispatch> object;
    Check(object.CoCreateInstance(clsid), "creating the object");
    return Scripted(object);
  }

  // The member called with the arguments in their written order; a failure the object reports
  // (DISP_E_EXCEPTION) gives the error's description in *error and its code in *code.
  HRESULT Try(const char16_t* name, WORD flags, std::initializer_list<CComVariant> args, CComVariant* result,
              std::string* error = nullptr, SCODE* code = nullptr) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    Check(object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), "looking up a name");
    std::vector<VARIANTARG> reversed(std::rbegin(args), std::rend(args));
    DISPID named = DISPID_PROPERTYPUT;
    const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), put ? &named : nullptr,
                      static_cast<UINT>(reversed.size()), put ? 1u : 0u};
    EXCEPINFO excep{};
    UINT argErr = 0;
    const HRESULT hr = object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &excep, &argErr);
    if (hr == DISP_E_EXCEPTION && excep.pfnDeferredFillIn != nullptr) excep.pfnDeferredFillIn(&excep);
    if (error != nullptr) *error = example::Utf8(excep.bstrDescription);
    if (code != nullptr) *code = excep.scode;
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
    return hr;
  }

  CComVariant Get(const char16_t* name, std::initializer_list<CComVariant> args = {}) {
    CComVariant result;
    Check(Try(name, DISPATCH_PROPERTYGET, args, &result), "reading a property");
    return result;
  }
  void Put(const char16_t* name, const CComVariant& value) {
    Check(Try(name, DISPATCH_PROPERTYPUT, {value}, nullptr), "setting a property");
  }
  IDispatch* object() const { return object_; }

  CComVariant Call(const char16_t* name, std::initializer_list<CComVariant> args = {}) {
    CComVariant result;
    Check(Try(name, DISPATCH_METHOD, args, &result), "calling a method");
    return result;
  }

 private:
  CComPtr<IDispatch> object_;
};

int main() {
  Check(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx");
  bool ok = false;
  {
    Scripted database = Scripted::Create(u"TalveroReports.Database");
    Scripted tables(database.Get(u"Tables").pdispVal);
    for (const char16_t* name : {u"Orders", u"Customers"}) {
      Scripted table = Scripted::Create(u"TalveroReports.Table");
      table.Put(u"Name", CComVariant(name));
      table.Put(u"Alias", CComVariant(std::u16string(name, 1).c_str()));
      tables.Call(u"Add", {CComVariant(table.object())});
    }
    std::printf("a script built a database of %d tables:", static_cast<int>(tables.Get(u"Count").lVal));

    // For Each: the list's _NewEnum hands out the tables in order.
    CComVariant walk = tables.Get(u"_NewEnum");
    CComQIPtr<IEnumVARIANT> items(walk.punkVal);
    for (CComVariant item; items && items->Next(1, &item, nullptr) == S_OK; item.Clear()) {
      Scripted table(item.pdispVal);
      std::printf(" %s (%s)", example::Utf8(table.Get(u"Name").bstrVal).c_str(),
                  example::Utf8(table.Get(u"Alias").bstrVal).c_str());
    }
    std::printf("\n");

    // Clone and Equals take their arguments as a script passes them.
    Scripted clone(database.Call(u"Clone", {CComVariant(true)}).pdispVal);
    const CComVariant equal = database.Call(u"Equals", {CComVariant(clone.object())});
    std::printf("its deep clone Equals it: %s\n", example::YesNo(equal.boolVal));

    // A failing call: the code and the error information's description come back to the script.
    std::string error;
    SCODE code = S_OK;
    CComVariant missing;
    const HRESULT hr = tables.Try(u"Item", DISPATCH_PROPERTYGET, {CComVariant(7)}, &missing, &error, &code);
    std::printf("Tables.Item(7) of two tables fails: Invoke 0x%08X, the object's code 0x%08X%s%s\n",
                static_cast<unsigned>(hr), static_cast<unsigned>(code), error.empty() ? "" : ", ", error.c_str());
    ok = equal.vt == VT_BOOL && equal.boolVal == VARIANT_TRUE && hr == DISP_E_EXCEPTION && code == DISP_E_BADINDEX;
  }
  CoUninitialize();
  return ok ? 0 : 1;
}
