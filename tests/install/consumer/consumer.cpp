// Creates an object of the registered server by its ProgID, clones it, compares the clone and
// writes it through the streaming writer. Exit status 0 when every step succeeded.
#include <cstdio>
#include <string>

#include "atl/atlbase.h"
#include "com/com.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "xmlwriter.h"

static int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
  return 1;
}

int main() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) return Fail("CoInitializeEx", hr);
  int status = 0;
  {
    CLSID clsid;
    hr = CLSIDFromProgID(u"TalveroReports.AdoNetDataSet", &clsid);
    if (FAILED(hr)) return Fail("CLSIDFromProgID", hr);
    CComPtr<IVDMAdoNetDataSet> data;
    hr = data.CoCreateInstance(clsid);
    if (FAILED(hr)) return Fail("CoCreateInstance", hr);
    CComPtr<IVDMAdoNetDataSet> copy;
    hr = data->Clone(VARIANT_TRUE, &copy);
    if (FAILED(hr)) return Fail("Clone", hr);
    VARIANT_BOOL equal = VARIANT_FALSE;
    hr = data->Equals(copy, &equal);
    if (FAILED(hr) || equal != VARIANT_TRUE) return Fail("Equals", FAILED(hr) ? hr : E_FAIL);
    CComQIPtr<ITVXmlSerialize> serialize(copy);
    std::string xml;
    hr = serialize ? quodex::host::SerializeToXml(u"DataSet", serialize, &xml) : E_NOINTERFACE;
    if (FAILED(hr)) return Fail("SerializeToXml", hr);
    std::printf("%s\n", xml.c_str());
  }
  CoUninitialize();
  return status;
}
