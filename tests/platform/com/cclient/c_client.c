/* c_client PROGID: a program in C on the platform's flat functions, declared by the platform's
   own header. It creates the class by its ProgID and releases it, then converts a text to a
   number and back. Prints one line per step; exits 0 when every step worked. */
#include <stdio.h>
#include <string.h>

#include "com/com.h"

static int Fail(const char* step, HRESULT hr) {
  printf("FAILED %s: 0x%08X\n", step, (unsigned)hr);
  return 1;
}

int main(int argc, char** argv) {
  OLECHAR progid[128];
  size_t i;
  CLSID clsid;
  IUnknown* object = NULL;
  IUnknown* again = NULL;
  VARIANT text, number;
  HRESULT hr;

  if (argc != 2 || strlen(argv[1]) >= 128) return 2;
  for (i = 0; argv[1][i] != 0; ++i) progid[i] = (OLECHAR)(unsigned char)argv[1][i]; /* ASCII */
  progid[i] = 0;

  hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
  if (FAILED(hr)) return Fail("CoInitializeEx", hr);
  hr = CLSIDFromProgID(progid, &clsid);
  if (FAILED(hr)) return Fail("CLSIDFromProgID", hr);
  hr = CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_IUnknown, (void**)&object);
  if (FAILED(hr)) return Fail("CoCreateInstance", hr);
  hr = object->lpVtbl->QueryInterface(object, &IID_IUnknown, (void**)&again);
  if (FAILED(hr) || again != object) return Fail("QueryInterface", FAILED(hr) ? hr : E_UNEXPECTED);
  again->lpVtbl->Release(again);
  if (object->lpVtbl->Release(object) != 0) return Fail("Release", E_UNEXPECTED);
  printf("created and released\n");

  VariantInit(&text);
  VariantInit(&number);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"1.234,5");
  if (text.bstrVal == NULL) return Fail("SysAllocString", E_OUTOFMEMORY);
  hr = VariantChangeTypeEx(&number, &text, 1031, 0, VT_R8);
  if (FAILED(hr) || number.vt != VT_R8 || number.dblVal != 1234.5)
    return Fail("VariantChangeTypeEx to VT_R8", FAILED(hr) ? hr : E_UNEXPECTED);
  hr = VariantChangeTypeEx(&number, &number, 1033, 0, VT_BSTR);
  if (FAILED(hr) || number.vt != VT_BSTR || SysStringLen(number.bstrVal) != 6 ||
      memcmp(number.bstrVal, u"1234.5", 6 * sizeof(OLECHAR)) != 0)
    return Fail("VariantChangeTypeEx to VT_BSTR", FAILED(hr) ? hr : E_UNEXPECTED);
  printf("converted 1.234,5 to 1234.5\n");
  VariantClear(&text);
  VariantClear(&number);

  CoFreeUnusedLibraries();
  CoUninitialize();
  printf("done\n");
  return 0;
}
