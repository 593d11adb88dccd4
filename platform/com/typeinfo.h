// Type libraries: ITypeLib and ITypeInfo over a type-library description that the IDL compiler
// generates (typelib::Library), their registration in the registry, and loading by identifier.
//
// A server carries its description as the module resource u"TYPELIB" id 1 (data = a pointer to
// the typelib::Library, handed over with RegisterModuleResources). LoadRegTypeLib finds the
// server's file in the registry, loads it if needed and asks its resources for the description.
#pragma once

#include "com/com.h"

// ---------------------------------------------------------------------------------------------
// Kinds, flags and attribute structures
enum TYPEKIND : int {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
  TKIND_MAX = 8,
};
enum INVOKEKIND : int {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};
enum SYSKIND : int {
  SYS_WIN16 = 0,
  SYS_WIN32 = 1,
  SYS_MAC = 2,
  SYS_WIN64 = 3,  // this platform's 64-bit libraries; registered under the key "linux64"
};
enum REGKIND : int {
  REGKIND_DEFAULT = 0,
  REGKIND_REGISTER = 1,
  REGKIND_NONE = 2,
};

using HREFTYPE = DWORD;
// The registry could not be read or written while (un)registering a type library.
constexpr HRESULT TYPE_E_REGISTRYACCESS = static_cast<HRESULT>(0x8002801CUL);
constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
constexpr WORD TYPEFLAG_FLICENSED = 0x4;
constexpr WORD TYPEFLAG_FPREDECLID = 0x8;
constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
constexpr WORD TYPEFLAG_FCONTROL = 0x20;
constexpr WORD TYPEFLAG_FDUAL = 0x40;
constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
constexpr WORD TYPEFLAG_FRESTRICTED = 0x200;
constexpr WORD TYPEFLAG_FAGGREGATABLE = 0x400;
constexpr WORD TYPEFLAG_FREPLACEABLE = 0x800;
constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;
constexpr WORD TYPEFLAG_FREVERSEBIND = 0x2000;
constexpr WORD TYPEFLAG_FPROXY = 0x4000;

constexpr USHORT FUNCFLAG_FRESTRICTED = 0x1;
constexpr USHORT FUNCFLAG_FSOURCE = 0x2;
constexpr USHORT FUNCFLAG_FBINDABLE = 0x4;
constexpr USHORT FUNCFLAG_FREQUESTEDIT = 0x8;
constexpr USHORT FUNCFLAG_FDISPLAYBIND = 0x10;
constexpr USHORT FUNCFLAG_FDEFAULTBIND = 0x20;
constexpr USHORT FUNCFLAG_FHIDDEN = 0x40;
constexpr USHORT FUNCFLAG_FUSESGETLASTERROR = 0x80;
constexpr USHORT FUNCFLAG_FDEFAULTCOLLELEM = 0x100;
constexpr USHORT FUNCFLAG_FUIDEFAULT = 0x200;
constexpr USHORT FUNCFLAG_FNONBROWSABLE = 0x400;
constexpr USHORT FUNCFLAG_FREPLACEABLE = 0x800;
constexpr USHORT FUNCFLAG_FIMMEDIATEBIND = 0x1000;

constexpr USHORT PARAMFLAG_NONE = 0x0;
constexpr USHORT PARAMFLAG_FIN = 0x1;
constexpr USHORT PARAMFLAG_FOUT = 0x2;
constexpr USHORT PARAMFLAG_FLCID = 0x4;
constexpr USHORT PARAMFLAG_FRETVAL = 0x8;
constexpr USHORT PARAMFLAG_FOPT = 0x10;
constexpr USHORT PARAMFLAG_FHASDEFAULT = 0x20;
constexpr USHORT PARAMFLAG_FHASCUSTDATA = 0x40;

constexpr INT IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr INT IMPLTYPEFLAG_FSOURCE = 0x2;
constexpr INT IMPLTYPEFLAG_FRESTRICTED = 0x4;
constexpr INT IMPLTYPEFLAG_FDEFAULTVTABLE = 0x8;

constexpr WORD LIBFLAG_FRESTRICTED = 0x1;
constexpr WORD LIBFLAG_FCONTROL = 0x2;
constexpr WORD LIBFLAG_FHIDDEN = 0x4;
constexpr WORD LIBFLAG_FHASDISKIMAGE = 0x8;

struct ARRAYDESC;
struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;
    ARRAYDESC* lpadesc;
    HREFTYPE hreftype;
  };
  VARTYPE vt;
};
struct IDLDESC {
  ULONG_PTR dwReserved;
  USHORT wIDLFlags;
};
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
};
struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};
// Function and variable descriptions are not offered (GetFuncDesc/GetVarDesc give E_NOTIMPL).
struct FUNCDESC;
struct VARDESC;
QX_INTERFACE ITypeComp;

// ---------------------------------------------------------------------------------------------
// The interfaces
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

QX_INTERFACE ITypeInfo : IUnknown {
  STDMETHOD(GetTypeAttr)(TYPEATTR** ppTypeAttr) PURE;
  STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) PURE;
  STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** ppFuncDesc) PURE;
  STDMETHOD(GetVarDesc)(UINT index, VARDESC** ppVarDesc) PURE;
  STDMETHOD(GetNames)(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) PURE;
  STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* pRefType) PURE;
  STDMETHOD(GetImplTypeFlags)(UINT index, INT* pImplTypeFlags) PURE;
  STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) PURE;
  STDMETHOD(Invoke)(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                    EXCEPINFO* pExcepInfo, UINT* puArgErr) PURE;
  STDMETHOD(GetDocumentation)(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                              BSTR* pBstrHelpFile) PURE;
  STDMETHOD(GetDllEntry)(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                         WORD* pwOrdinal) PURE;
  STDMETHOD(GetRefTypeInfo)(HREFTYPE hRefType, ITypeInfo** ppTInfo) PURE;
  STDMETHOD(AddressOfMember)(MEMBERID memid, INVOKEKIND invKind, PVOID* ppv) PURE;
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) PURE;
  STDMETHOD(GetMops)(MEMBERID memid, BSTR* pBstrMops) PURE;
  STDMETHOD(GetContainingTypeLib)(ITypeLib** ppTLib, UINT* pIndex) PURE;
  STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* pTypeAttr) PURE;
  STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* pFuncDesc) PURE;
  STDMETHOD_(void, ReleaseVarDesc)(VARDESC* pVarDesc) PURE;
};
QX_DECLARE_IID(ITypeInfo, IID_ITypeInfo)
using LPTYPEINFO = ITypeInfo*;

QX_INTERFACE ITypeLib : IUnknown {
  STDMETHOD_(UINT, GetTypeInfoCount)() PURE;
  STDMETHOD(GetTypeInfo)(UINT index, ITypeInfo** ppTInfo) PURE;
  STDMETHOD(GetTypeInfoType)(UINT index, TYPEKIND* pTKind) PURE;
  STDMETHOD(GetTypeInfoOfGuid)(REFGUID guid, ITypeInfo** ppTinfo) PURE;
  STDMETHOD(GetLibAttr)(TLIBATTR** ppTLibAttr) PURE;
  STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) PURE;
  STDMETHOD(GetDocumentation)(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                              BSTR* pBstrHelpFile) PURE;
  STDMETHOD(IsName)(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) PURE;
  STDMETHOD(FindName)(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                      USHORT* pcFound) PURE;
  STDMETHOD_(void, ReleaseTLibAttr)(TLIBATTR* pTLibAttr) PURE;
};
QX_DECLARE_IID(ITypeLib, IID_ITypeLib)
using LPTYPELIB = ITypeLib*;

#pragma GCC diagnostic pop

// ---------------------------------------------------------------------------------------------
// The type-library description that the IDL compiler generates. Everything is constant data
// of the server that carries it; strings are UTF-16 literals.
namespace typelib {

// The default value of an optional parameter (defaultvalue(...) in the IDL).
struct DefaultValue {
  VARTYPE vt;  // VT_EMPTY (none), VT_I4, VT_R8 or VT_BSTR
  LONGLONG intValue;
  double realValue;
  const OLECHAR* text;
};

struct Param {
  const OLECHAR* name;
  VARTYPE vt;          // the automation type of the value: VT_I4 (also enums), VT_BSTR, VT_DISPATCH ...
  USHORT flags;        // PARAMFLAG_*
  bool byRef;          // the C++ parameter points at a value of type vt ([out] and pointer parameters)
  const IID* iid;      // interface parameters: the interface asked for; nullptr for IUnknown
  const OLECHAR* typeName;  // the type as the IDL spells it
  DefaultValue defaultValue;
};

class Args;
// Converts the arguments of one call, calls the member through the vtable and stores the
// member's HRESULT in args.callResult. Returns S_OK when the member was called, else the error of
// the argument that could not be converted.
using Thunk = HRESULT (*)(void* instance, Args& args, VARIANT* result);

struct Func {
  const OLECHAR* name;
  MEMBERID memid;
  INVOKEKIND invkind;
  USHORT funcFlags;    // FUNCFLAG_*
  SHORT vtableIndex;   // the member's slot, counted from the first slot of IUnknown
  const OLECHAR* helpString;
  const Param* params;
  USHORT paramCount;
  Thunk thunk;         // nullptr when the interface cannot be called through Invoke
};

struct Const {
  const OLECHAR* name;
  LONG value;
  const OLECHAR* helpString;
};

struct Impl {
  const OLECHAR* name;
  const IID* iid;  // nullptr for an interface that is only declared so far
  INT flags;       // IMPLTYPEFLAG_*
};

struct Type {
  TYPEKIND kind;  // TKIND_DISPATCH (dual interfaces), TKIND_INTERFACE, TKIND_ENUM, TKIND_COCLASS
  const OLECHAR* name;
  const GUID* guid;  // nullptr for an enumeration without uuid
  const OLECHAR* helpString;
  WORD typeFlags;  // TYPEFLAG_*
  const IID* baseIid;
  const OLECHAR* baseName;
  const Func* funcs;
  USHORT funcCount;
  const Const* consts;
  USHORT constCount;
  const Impl* impls;
  USHORT implCount;
  USHORT vtableSlots;  // interfaces: slots of the whole vtable, base interfaces included
};

struct Library {
  const OLECHAR* name;
  const GUID* libid;
  WORD majorVersion;
  WORD minorVersion;
  LCID lcid;
  const OLECHAR* helpString;
  WORD libFlags;
  const Type* types;
  UINT typeCount;
};

// One converted argument, owned by the thunk: cleared (strings freed, interfaces released) when
// it goes out of scope.
struct ArgValue {
  VARIANT v;
  void* ref = nullptr;  // by-reference parameters: the storage the member reads or writes
  ArgValue() { VariantInit(&v); }
  ~ArgValue() { VariantClear(&v); }
  ArgValue(const ArgValue&) = delete;
  ArgValue& operator=(const ArgValue&) = delete;
};

// The arguments of one Invoke, bound to the member's parameters by ITypeInfo::Invoke.
class Args {
 public:
  Args(const Func* func, DISPPARAMS* params, const int* binding, UINT* argErr)
      : func_(func), params_(params), binding_(binding), argErr_(argErr) {}
  // The argument of parameter `index`, converted to the parameter's type with VariantChangeType:
  // interfaces are asked for the parameter's interface, a missing optional parameter gets its
  // default value (or, for a VARIANT, VT_ERROR with DISP_E_PARAMNOTFOUND). A failure sets the
  // index of the argument in rgvarg through puArgErr and gives DISP_E_TYPEMISMATCH
  // (DISP_E_OVERFLOW for a number out of range).
  QX_PLATFORM_API HRESULT Get(UINT index, ArgValue& out);

  HRESULT callResult = S_OK;

 private:
  HRESULT Fail(UINT index, HRESULT hr);
  const Func* func_;
  DISPPARAMS* params_;
  const int* binding_;  // per parameter: its index in rgvarg, or -1 when not given
  UINT* argErr_;
};

// An ITypeLib over a description. The type library works on its own copy of the description
// (all but the thunks), so it and its ITypeInfos stay readable after the module whose data held
// `library` is unloaded. `module` is a dlopen handle the type library keeps open while it lives
// (closed on the last release), or nullptr.
QX_PLATFORM_API HRESULT CreateTypeLib(const Library* library, void* module, ITypeLib** ppTLib);

}  // namespace typelib

// ---------------------------------------------------------------------------------------------
// Registration and loading
//
// RegisterTypeLib writes, under HKEY_CLASSES_ROOT:
//   TypeLib\{libid}\<major>.<minor>            default: the library's help string
//   TypeLib\{libid}\<major>.<minor>\<lcid>\linux64  default: the full path of the library file
//   TypeLib\{libid}\<major>.<minor>\FLAGS      default: the library flags in decimal
//   TypeLib\{libid}\<major>.<minor>\HELPDIR    default: the help folder (the file's folder if none)
//   Interface\{iid} for every dual or oleautomation interface: default the interface name, the
//   subkeys ProxyStubClsid32 (default {00020424-0000-0000-C000-000000000046}) and TypeLib (default
//   {libid}, value Version = "<major>.<minor>").
WINOLEAUTAPI RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
// Removes the keys above; the library key itself goes when no version is left under it.
WINOLEAUTAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);
// Loads the type library registered under libid: the version asked for, or failing that the highest
// minor version of the same major version. TYPE_E_LIBNOTREGISTERED when none is registered.
WINOLEAUTAPI LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib);
// Loads the type library that the module file carries (loading the module if needed).
WINOLEAUTAPI LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
WINOLEAUTAPI LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** pptlib);
