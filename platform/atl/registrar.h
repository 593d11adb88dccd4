// The registrar: runs registry scripts (.rgs) that describe keys and values to write at
// registration and to remove at unregistration.
//
// Script form, whitespace separated; names and values may be quoted with ' ('' inside a
// quoted text is one quote):
//   HKCR { NoRemove CLSID { ForceRemove %ClassUUID% = s '%HelpString%' { ... } } }
// - a root key (HKCR, HKCU, HKLM or their long names) followed by a block;
// - key:    [ForceRemove | NoRemove] name [= s 'text' | = d 123] [{ ... }]
// - value:  [NoRemove] val name = s 'text' | val name = d 123 (decimal, 0x.. or &H.. hex)
// - Delete name: removes the key (with everything below it) at registration.
// %Name% is replaced by the replacement of that name (names compare without case);
// %% is one per cent sign. An unknown name or a malformed script gives DISP_E_EXCEPTION
// before anything is written.
// Registration creates every key and sets every value; a ForceRemove key is first removed
// whole. Unregistration removes the values it names, removes a ForceRemove key whole, and
// removes any other key that is left without subkeys, except NoRemove keys and the roots.
#pragma once

#include "com/com.h"

struct _ATL_REGMAP_ENTRY {
  LPCOLESTR szKey;
  LPCOLESTR szData;
};

// Runs the script text. replacements ends with an entry whose szKey is NULL (may be NULL).
QX_PLATFORM_API HRESULT AtlRegistryRunScript(LPCOLESTR script, const _ATL_REGMAP_ENTRY* replacements, BOOL bRegister);
// Runs the script held by the module as resource u"REGISTRY" with the id (UTF-8 text, or
// UTF-16 with its byte-order mark).
QX_PLATFORM_API HRESULT AtlRegistryRunResource(HMODULE hModule, int id, const _ATL_REGMAP_ENTRY* replacements,
                                               BOOL bRegister);
