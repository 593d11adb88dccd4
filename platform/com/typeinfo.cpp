// Type libraries over the descriptions that the IDL compiler generates: ITypeLib, ITypeInfo
// (names, documentation, attributes and Invoke through the generated thunks), registration in
// the registry and loading by identifier or by file.
#include "com/typeinfo.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "com/runtime_internal.h"

namespace {

using typelib::Args;
using typelib::ArgValue;
using typelib::Const;
using typelib::Func;
using typelib::Impl;
using typelib::Library;
using typelib::Param;
using typelib::Type;

// Member and parameter names compare ignoring the case of the letters A to Z.
bool SameName(const OLECHAR* a, const OLECHAR* b) {
  // A missing name matches nothing, not even another missing name. GetIDsOfNames relies on this
  // when a parameter has no name.
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    OLECHAR x = *a, y = *b;
    if (x >= u'A' && x <= u'Z') x = static_cast<OLECHAR>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<OLECHAR>(y - u'A' + u'a');
    // Also ends the comparison when one text is shorter, since its zero differs from the other's
    // letter. "Value" equals "vALUE", while letters outside A to Z must match exactly.
    if (x != y) return false;
    if (!x) return true;
  }
}

// A copy of a text for an out parameter; a NULL text gives NULL.
HRESULT CopyText(const OLECHAR* text, BSTR* out) {
  // A caller that passes no pointer does not want the text, which counts as success.
  if (!out) return S_OK;
  *out = nullptr;
  if (!text) return S_OK;
  *out = SysAllocString(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The out parameters of GetDocumentation: the name and help text (each may be NULL), no help
// context or file. On failure nothing is left allocated.
HRESULT Documentation(const OLECHAR* name, const OLECHAR* doc, BSTR* pBstrName, BSTR* pBstrDocString,
                      DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  // The outputs are cleared before anything is allocated, so an early return leaves no undefined
  // pointer in them.
  if (pdwHelpContext) *pdwHelpContext = 0;
  if (pBstrHelpFile) *pBstrHelpFile = nullptr;
  if (pBstrDocString) *pBstrDocString = nullptr;
  if (FAILED(CopyText(name, pBstrName))) return E_OUTOFMEMORY;
  if (FAILED(CopyText(doc, pBstrDocString))) {
    // The name was already handed out, so it is taken back; the caller would not free it after a
    // failure.
    if (pBstrName) {
      SysFreeString(*pBstrName);
      *pBstrName = nullptr;
    }
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Tells the types whose members are functions from the rest, for which the code below looks at
// constants instead.
bool IsInterface(const Type& t) { return t.kind == TKIND_DISPATCH || t.kind == TKIND_INTERFACE; }

// The base of an interface when it is described by the same library.
const Type* BaseOf(const Library& lib, const Type& t) {
  // Gives nullptr as well when the base lives in another library, so a walk up the bases stops at
  // the edge of this one. A type that names itself as its base is skipped.
  if (!IsInterface(t) || !t.baseIid) return nullptr;
  for (UINT i = 0; i < lib.typeCount; ++i) {
    const Type& b = lib.types[i];
    if (&b != &t && IsInterface(b) && b.guid && IsEqualGUID(*b.guid, *t.baseIid)) return &b;
  }
  return nullptr;
}

// Calls f for each member of the interface and of its bases, most derived first, until f
// returns true; gives that member or nullptr.
template <class F>
const Func* FindFunc(const Library& lib, const Type& t, F&& f) {
  const Type* cur = &t;
  // The limit of 64 levels ends the walk when bases refer to each other in a circle. Because
  // derived members come first, a redefinition hides the base member with the same identifier.
  for (int depth = 0; cur && depth < 64; ++depth, cur = BaseOf(lib, *cur)) {
    for (USHORT i = 0; i < cur->funcCount; ++i) {
      if (f(cur->funcs[i])) return &cur->funcs[i];
    }
  }
  return nullptr;
}

// The return value and the locale are supplied by the call machinery, so callers do not count them
// among the arguments.
bool IsInput(const Param& p) { return !(p.flags & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID)); }
// A parameter with a default value may be left out even when it is not flagged optional.
bool IsOptional(const Param& p) { return (p.flags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) != 0; }

// Where a value of type vt lies inside a VARIANT, for by-reference parameters.
void* StorageOf(VARIANT& v, VARTYPE vt) {
  // A DECIMAL overlays the whole VARIANT, including the type field, so it has its own address. The
  // other values start at the same place in the union, so the address of llVal serves for them.
  if (vt == VT_VARIANT) return &v;
  if (vt == VT_DECIMAL) return &v.decVal;
  return &v.llVal;
}

// Fills an EXCEPINFO from the thread's error information after a member failed.
void FillExcepInfo(EXCEPINFO* ei, HRESULT hr) {
  *ei = EXCEPINFO{};
  ei->scode = hr;
  IErrorInfo* info = nullptr;
  // GetErrorInfo hands over the thread's error object and clears it, so it can be fetched once.
  // Without one, only scode is filled. The texts become the property of whoever owns the
  // EXCEPINFO.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    info->GetSource(&ei->bstrSource);
    info->GetDescription(&ei->bstrDescription);
    info->GetHelpFile(&ei->bstrHelpFile);
    info->GetHelpContext(&ei->dwHelpContext);
    info->Release();
  }
}

// ---------------------------------------------------------------------------------------------
// A copy of a description that owns its texts, identifiers and tables. A type library works on
// one, so it stays readable after the server whose data held the original is unloaded (a client
// may keep type information longer than any object of the server). The thunks stay pointers into
// the server: Invoke calls them only with a live object of it, which keeps the server loaded.
class LibraryCopy {
 public:
  // Throws std::bad_alloc.
  explicit LibraryCopy(const Library& from) : lib_(from) {
    // lib_ begins as a plain copy whose pointers still lead into the source; the following steps
    // replace them one by one with owned copies.
    lib_.name = Text(from.name);
    lib_.libid = Id(from.libid);
    lib_.helpString = Text(from.helpString);
    // A missing table must also have a count of zero, because the count drives the loops here and
    // in the lookups.
    if (!from.types) lib_.typeCount = 0;
    types_.assign(from.types, from.types + lib_.typeCount);
    for (Type& t : types_) CopyType(t);
    // types_ is not resized after this, so the pointer stays valid for the life of the copy.
    lib_.types = types_.data();
  }
  // A copied object would have a lib_ that points into the storage of the first one.
  LibraryCopy(const LibraryCopy&) = delete;
  LibraryCopy& operator=(const LibraryCopy&) = delete;

  const Library& get() const { return lib_; }

 private:
  // The returned pointer stays good while further texts are added, because the deque does not move
  // its strings. A missing text stays missing rather than becoming empty.
  const OLECHAR* Text(const OLECHAR* s) { return s ? texts_.emplace_back(s).c_str() : nullptr; }
  const GUID* Id(const GUID* g) { return g ? &ids_.emplace_back(*g) : nullptr; }

  // A table of count items taken from `from` (nothing when it is missing), owned by `store`.
  template <class T>
  T* Table(std::deque<std::vector<T>>& store, const T* from, USHORT& count) {
    // count is a reference to the count field of the copied description, so clearing it keeps
    // table and count in agreement.
    if (!from) count = 0;
    std::vector<T>& items = store.emplace_back(from, from + count);
    return items.data();
  }

  // On entry t is a member-by-member copy whose pointers still lead to the source. Names,
  // identifiers and nested tables are replaced in place, from the outside in: a function table is
  // copied first, then the texts and parameters of its entries. A pointer field that is not
  // replaced here would keep referring to the server's data and dangle once that is unloaded.
  void CopyType(Type& t) {
    t.name = Text(t.name);
    t.guid = Id(t.guid);
    t.helpString = Text(t.helpString);
    t.baseIid = Id(t.baseIid);
    t.baseName = Text(t.baseName);
    Func* funcs = Table(funcs_, t.funcs, t.funcCount);
    for (USHORT i = 0; i < t.funcCount; ++i) {
      Func& f = funcs[i];
      f.name = Text(f.name);
      f.helpString = Text(f.helpString);
      Param* params = Table(params_, f.params, f.paramCount);
      for (USHORT k = 0; k < f.paramCount; ++k) {
        Param& p = params[k];
        p.name = Text(p.name);
        p.iid = Id(p.iid);
        p.typeName = Text(p.typeName);
        p.defaultValue.text = Text(p.defaultValue.text);
      }
      // Stored only now because the description's own pointer is to constant data, while the loop
      // above needs to change the entries.
      f.params = params;
    }
    t.funcs = funcs;
    Const* consts = Table(consts_, t.consts, t.constCount);
    for (USHORT i = 0; i < t.constCount; ++i) {
      consts[i].name = Text(consts[i].name);
      consts[i].helpString = Text(consts[i].helpString);
    }
    t.consts = consts;
    Impl* impls = Table(impls_, t.impls, t.implCount);
    for (USHORT i = 0; i < t.implCount; ++i) {
      impls[i].name = Text(impls[i].name);
      impls[i].iid = Id(impls[i].iid);
    }
    t.impls = impls;
  }

  // Deques: adding an element leaves the earlier ones where they are.
  std::deque<std::u16string> texts_;
  std::deque<GUID> ids_;
  std::vector<Type> types_;
  std::deque<std::vector<Func>> funcs_;
  std::deque<std::vector<Param>> params_;
  std::deque<std::vector<Const>> consts_;
  std::deque<std::vector<Impl>> impls_;
  // Its pointers lead into the containers above, so it is of use only as long as they live.
  Library lib_;
};

// ---------------------------------------------------------------------------------------------
class TypeLibImpl;

// A view of one type in a library's copied description. It holds a counted reference to the
// TypeLibImpl, so a client may release the library first and go on using the type. Lookups go
// through FindFunc and so include the bases found in the same library. GetIDsOfNames turns names
// into numbers and Invoke takes those numbers back. Unsupported methods answer E_NOTIMPL, and
// those with a pointer result clear it.
class TypeInfoImpl final : public ITypeInfo {
 public:
  TypeInfoImpl(TypeLibImpl* lib, UINT index);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITypeInfo)) {
      *ppv = static_cast<ITypeInfo*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetTypeAttr(TYPEATTR** ppTypeAttr) override;
  STDMETHODIMP GetTypeComp(ITypeComp** ppTComp) override {
    if (ppTComp) *ppTComp = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetFuncDesc(UINT, FUNCDESC** ppFuncDesc) override {
    if (ppFuncDesc) *ppFuncDesc = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetVarDesc(UINT, VARDESC** ppVarDesc) override {
    if (ppVarDesc) *ppVarDesc = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
  STDMETHODIMP GetRefTypeOfImplType(UINT, HREFTYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP GetImplTypeFlags(UINT, INT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
  STDMETHODIMP Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                      EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  STDMETHODIMP GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                BSTR* pBstrHelpFile) override;
  STDMETHODIMP GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetRefTypeInfo(HREFTYPE, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP AddressOfMember(MEMBERID, INVOKEKIND, PVOID* ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP CreateInstance(IUnknown*, REFIID, PVOID* ppvObj) override {
    if (ppvObj) *ppvObj = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetMops(MEMBERID, BSTR* pBstrMops) override {
    if (pBstrMops) *pBstrMops = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
  // The attributes are one block without owned pointers, so freeing that block is enough. It pairs
  // with the allocation in GetTypeAttr.
  STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR* pTypeAttr) override { CoTaskMemFree(pTypeAttr); }
  // GetFuncDesc gives out no description, so there is nothing to free here; the same holds for
  // ReleaseVarDesc and GetVarDesc.
  STDMETHODIMP_(void) ReleaseFuncDesc(FUNCDESC*) override {}
  STDMETHODIMP_(void) ReleaseVarDesc(VARDESC*) override {}

 private:
  ~TypeInfoImpl();
  const Library& lib() const;

  std::atomic<ULONG> refs_{1};
  // A counted reference, taken in the constructor and given back in the destructor.
  TypeLibImpl* owner_;
  UINT index_;
  // Refers into the owner's copied table, so it is valid only while owner_ is held.
  const Type& type_;
};

// Owns the copied description and, when it was given one, the handle of the module it came from.
// Type information objects are made on demand, and each adds a reference here, so the copy and the
// module outlive them all.
class TypeLibImpl final : public ITypeLib {
 public:
  // Copies the description (throws std::bad_alloc).
  TypeLibImpl(const Library& lib, void* module) : copy_(lib), lib_(&copy_.get()), module_(module) {}

  const Library& lib() const { return *lib_; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITypeLib)) {
      *ppv = static_cast<ITypeLib*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --refs_;
    if (n == 0) {
      // The handle is saved because the member vanishes with the object. The destructor runs
      // first, and only then may the module go.
      void* module = module_;
      delete this;
      // The module that this library opened stays loaded while the library lives.
      if (module) dlclose(module);
    }
    return n;
  }

  STDMETHODIMP_(UINT) GetTypeInfoCount() override { return lib_->typeCount; }
  // Each call makes a new object with a reference for the caller, so two requests for the same
  // index give different pointers.
  STDMETHODIMP GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_INVALIDARG;
    *ppTInfo = nullptr;
    if (index >= lib_->typeCount) return TYPE_E_ELEMENTNOTFOUND;
    *ppTInfo = new (std::nothrow) TypeInfoImpl(this, index);
    return *ppTInfo ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP GetTypeInfoType(UINT index, TYPEKIND* pTKind) override {
    if (!pTKind) return E_INVALIDARG;
    if (index >= lib_->typeCount) return TYPE_E_ELEMENTNOTFOUND;
    *pTKind = lib_->types[index].kind;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override {
    if (!ppTinfo) return E_INVALIDARG;
    *ppTinfo = nullptr;
    for (UINT i = 0; i < lib_->typeCount; ++i) {
      const GUID* g = lib_->types[i].guid;
      // Types without an identifier are passed over. The first match wins, and GetTypeInfo creates
      // the object.
      if (g && IsEqualGUID(*g, guid)) return GetTypeInfo(i, ppTinfo);
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  STDMETHODIMP GetLibAttr(TLIBATTR** ppTLibAttr) override {
    if (!ppTLibAttr) return E_INVALIDARG;
    auto* a = static_cast<TLIBATTR*>(CoTaskMemAlloc(sizeof(TLIBATTR)));
    *ppTLibAttr = a;
    if (!a) return E_OUTOFMEMORY;
    *a = TLIBATTR{};
    // libid can be read without a test because CreateTypeLib refuses a description that lacks one.
    a->guid = *lib_->libid;
    a->lcid = lib_->lcid;
    // RegisterTypeLib passes this value to PlatformKey, which turns it into the key "linux64";
    // LoadRegTypeLib looks under the same key.
    a->syskind = SYS_WIN64;
    a->wMajorVerNum = lib_->majorVersion;
    a->wMinorVerNum = lib_->minorVersion;
    a->wLibFlags = lib_->libFlags;
    return S_OK;
  }
  STDMETHODIMP GetTypeComp(ITypeComp** ppTComp) override {
    if (ppTComp) *ppTComp = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                BSTR* pBstrHelpFile) override {
    const OLECHAR* name;
    const OLECHAR* doc;
    // An index of -1 asks about the library itself. The range test below checks the sign before
    // converting to unsigned, so other negative values are refused.
    if (index == -1) {
      name = lib_->name;
      doc = lib_->helpString;
    } else if (index >= 0 && static_cast<UINT>(index) < lib_->typeCount) {
      name = lib_->types[index].name;
      doc = lib_->types[index].helpString;
    } else {
      return TYPE_E_ELEMENTNOTFOUND;
    }
    return Documentation(name, doc, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
  }
  STDMETHODIMP IsName(LPOLESTR, ULONG, BOOL* pfName) override {
    if (pfName) *pfName = FALSE;
    return E_NOTIMPL;
  }
  STDMETHODIMP FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT* pcFound) override {
    if (pcFound) *pcFound = 0;
    return E_NOTIMPL;
  }
  STDMETHODIMP_(void) ReleaseTLibAttr(TLIBATTR* pTLibAttr) override { CoTaskMemFree(pTLibAttr); }

 private:
  ~TypeLibImpl() = default;

  std::atomic<ULONG> refs_{1};
  // Must be declared before lib_, whose initialiser takes the address of the description inside
  // it.
  const LibraryCopy copy_;
  const Library* lib_;  // copy_'s description
  // NULL when there is nothing to close, as when LoadTypeLibEx found the module already loaded.
  void* module_;
};

// The index must be below the type count, since the reference is bound without a test; GetTypeInfo
// checks it beforehand.
TypeInfoImpl::TypeInfoImpl(TypeLibImpl* lib, UINT index)
    : owner_(lib), index_(index), type_(lib->lib().types[index]) {
  owner_->AddRef();
}

// This may release the last reference to the library and so destroy the table that type_ refers
// to; nothing may use type_ afterwards.
TypeInfoImpl::~TypeInfoImpl() { owner_->Release(); }

ULONG TypeInfoImpl::Release() {
  const ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

const Library& TypeInfoImpl::lib() const { return owner_->lib(); }

// The block is released with ReleaseTypeAttr. The counts cover what this type declares itself, not
// the members of its bases that GetNames and Invoke can also find.
HRESULT TypeInfoImpl::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (!ppTypeAttr) return E_INVALIDARG;
  auto* a = static_cast<TYPEATTR*>(CoTaskMemAlloc(sizeof(TYPEATTR)));
  *ppTypeAttr = a;
  if (!a) return E_OUTOFMEMORY;
  *a = TYPEATTR{};
  if (type_.guid) a->guid = *type_.guid;
  a->lcid = lib().lcid;
  a->memidConstructor = MEMBERID_NIL;
  a->memidDestructor = MEMBERID_NIL;
  a->typekind = type_.kind;
  a->cFuncs = type_.funcCount;
  a->cVars = type_.constCount;
  a->wTypeFlags = type_.typeFlags;
  switch (type_.kind) {
    case TKIND_DISPATCH:
    case TKIND_INTERFACE:
      a->cImplTypes = type_.baseIid ? 1 : 0;
      a->cbSizeInstance = sizeof(void*);
      // The table size is in bytes: 7 slots of 8 bytes on a 64-bit system give 56.
      a->cbSizeVft = static_cast<WORD>(type_.vtableSlots * sizeof(void*));
      a->cbAlignment = alignof(void*);
      break;
    case TKIND_COCLASS:
      a->cImplTypes = type_.implCount;
      a->cbSizeInstance = sizeof(void*);
      a->cbAlignment = alignof(void*);
      break;
    // Types other than interfaces and classes get the size and alignment of a LONG.
    default:
      a->cbSizeInstance = sizeof(LONG);
      a->cbAlignment = alignof(LONG);
      break;
  }
  return S_OK;
}

HRESULT TypeInfoImpl::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
  if (!pcNames || (!rgBstrNames && cMaxNames)) return E_INVALIDARG;
  *pcNames = 0;
  // Holds borrowed pointers into the library's copy; only the strings made further down are
  // allocated.
  std::vector<const OLECHAR*> names;
  try {
    if (IsInterface(type_)) {
      // A property's get and put share one identifier, so the first one declared supplies the
      // parameter names.
      const Func* f = FindFunc(lib(), type_, [&](const Func& x) { return x.memid == memid; });
      if (!f) return TYPE_E_ELEMENTNOTFOUND;
      names.push_back(f->name);
      USHORT count = f->paramCount;
      // The value assigned by a property put has no name.
      if ((f->invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) && count > 0) --count;
      for (USHORT i = 0; i < count; ++i) names.push_back(f->params[i].name);
    } else {
      for (USHORT i = 0; i < type_.constCount; ++i) {
        // Constants have no identifier of their own in the table; it is formed from their
        // position. The constant at index 2 answers to 0x40000002.
        if (static_cast<MEMBERID>(0x40000000 + i) == memid) names.push_back(type_.consts[i].name);
      }
      if (names.empty()) return TYPE_E_ELEMENTNOTFOUND;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  UINT n = 0;
  // Extra names are dropped without an error when the caller's array is too small. For a method
  // "Add" with parameters a and b and cMaxNames 2, the result is "Add", "a" and a count of 2.
  for (; n < cMaxNames && n < names.size(); ++n) {
    rgBstrNames[n] = SysAllocString(names[n]);
    if (!rgBstrNames[n]) {
      // The caller gets all of its strings or none: those already made are freed and *pcNames
      // stays zero.
      for (UINT k = 0; k < n; ++k) {
        SysFreeString(rgBstrNames[k]);
        rgBstrNames[k] = nullptr;
      }
      return E_OUTOFMEMORY;
    }
  }
  *pcNames = n;
  return S_OK;
}

HRESULT TypeInfoImpl::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  if (!rgszNames || !pMemId) return E_INVALIDARG;
  if (cNames == 0) return E_INVALIDARG;
  // Filled in advance so that names that are not found keep MEMBERID_NIL, which the loop below
  // also uses as its test for a miss.
  for (UINT i = 0; i < cNames; ++i) pMemId[i] = MEMBERID_NIL;
  if (!IsInterface(type_)) return DISP_E_UNKNOWNNAME;
  const Func* f = FindFunc(lib(), type_, [&](const Func& x) { return SameName(x.name, rgszNames[0]); });
  if (!f) return DISP_E_UNKNOWNNAME;
  const MEMBERID memid = f->memid;
  pMemId[0] = memid;
  HRESULT hr = S_OK;
  // The other names are parameters of that member (of its get or its put, whichever has them).
  for (UINT i = 1; i < cNames; ++i) {
    // The search is used for its walk over get and put, and the function writes the result itself,
    // so the return value is not needed. Returning true stops at the first accessor that has the
    // name.
    FindFunc(lib(), type_, [&](const Func& x) {
      if (x.memid != memid) return false;
      for (USHORT k = 0; k < x.paramCount; ++k) {
        if (SameName(x.params[k].name, rgszNames[i])) {
          // The number is the position in the full parameter list, counting return value and
          // locale parameters too. Invoke indexes the same list with it.
          pMemId[i] = k;
          return true;
        }
      }
      return false;
    });
    // An unknown parameter name makes the whole call fail, yet the loop goes on so that the other
    // names still get their numbers.
    if (pMemId[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// Picks the member by identifier and call kind, works out which argument feeds which parameter,
// then leaves conversion and the call to the generated thunk, which gets its values through Args.
// Failures found before or during conversion are returned as they are; a failure of the member
// itself becomes DISP_E_EXCEPTION with details in pExcepInfo.
HRESULT TypeInfoImpl::Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* dp, VARIANT* pVarResult,
                             EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  try {
    if (!IsInterface(type_)) return DISP_E_MEMBERNOTFOUND;
    if (!pvInstance || !dp) return E_INVALIDARG;
    // The binding below indexes both arrays by these counts, and the subtraction of named from
    // total arguments must not go below zero.
    if ((dp->cArgs && !dp->rgvarg) || dp->cNamedArgs > dp->cArgs || (dp->cNamedArgs && !dp->rgdispidNamedArgs))
      return E_INVALIDARG;
    const Func* func =
        FindFunc(lib(), type_, [&](const Func& x) { return x.memid == memid && (x.invkind & wFlags) != 0; });
    if (!func || !func->thunk) return DISP_E_MEMBERNOTFOUND;

    // Bind the arguments to the parameters: positional arguments stand at the end of rgvarg in
    // reverse order, named arguments at its start.
    const USHORT np = func->paramCount;
    // For each parameter, the index of its argument in rgvarg, or -1 while it has none. Args::Get
    // reads this table.
    std::vector<int> binding(np, -1);
    std::vector<USHORT> inputs;
    for (USHORT i = 0; i < np; ++i) {
      if (IsInput(func->params[i])) inputs.push_back(i);
    }
    const UINT named = dp->cNamedArgs;
    const UINT positional = dp->cArgs - named;
    // Only input parameters can take positional arguments, so a locale or return value in the list
    // does not use one up.
    if (positional > inputs.size()) return DISP_E_BADPARAMCOUNT;
    // With three arguments of which one is named, rgvarg[0] is the named one; the first input
    // parameter gets rgvarg[2] and the second rgvarg[1].
    for (UINT k = 0; k < positional; ++k) binding[inputs[k]] = static_cast<int>(dp->cArgs - 1 - k);
    const bool put = (func->invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) != 0;
    for (UINT j = 0; j < named; ++j) {
      const DISPID id = dp->rgdispidNamedArgs[j];
      int p = -1;
      if (id == DISPID_PROPERTYPUT) {
        // The assigned value goes to the last input parameter, after any index parameters.
        if (put && !inputs.empty()) p = inputs.back();
      } else if (id >= 0 && id < np && IsInput(func->params[id])) {
        p = id;
      }
      // An argument is refused when it names no input parameter or one that already has a value,
      // whether by position or by an earlier name. Since named arguments come first in rgvarg, j
      // is also the index to report.
      if (p < 0 || binding[p] != -1) {
        if (puArgErr) *puArgErr = j;
        return DISP_E_PARAMNOTFOUND;
      }
      binding[p] = static_cast<int>(j);
    }
    for (USHORT i : inputs) {
      // Missing arguments are looked for only after both kinds are bound, because a name may fill
      // a gap that the positional ones left.
      if (binding[i] == -1 && !IsOptional(func->params[i])) {
        return named ? DISP_E_PARAMNOTOPTIONAL : DISP_E_BADPARAMCOUNT;
      }
    }

    // Initialises without freeing, so the caller must not pass a VARIANT that still owns
    // something.
    if (pVarResult) VariantInit(pVarResult);
    // Args receives a pointer to the table, so binding has to live until the thunk returns.
    Args args(func, dp, binding.data(), puArgErr);
    const HRESULT hr = func->thunk(pvInstance, args, pVarResult);
    if (FAILED(hr)) return hr;
    // The thunk's own result tells whether the arguments could be passed; callResult holds what
    // the member answered. Only the latter counts as an exception for the caller.
    if (FAILED(args.callResult)) {
      if (pExcepInfo) FillExcepInfo(pExcepInfo, args.callResult);
      return DISP_E_EXCEPTION;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    // No C++ exception may leave an interface method, so whatever else is thrown becomes an error
    // code.
    return E_UNEXPECTED;
  }
}

HRESULT TypeInfoImpl::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                       BSTR* pBstrHelpFile) {
  const OLECHAR* name = nullptr;
  const OLECHAR* doc = nullptr;
  // MEMBERID_NIL asks about the type itself; RegisterTypeLib uses this to get an interface's name.
  if (memid == MEMBERID_NIL) {
    name = type_.name;
    doc = type_.helpString;
  } else if (IsInterface(type_)) {
    const Func* f = FindFunc(lib(), type_, [&](const Func& x) { return x.memid == memid; });
    if (!f) return TYPE_E_ELEMENTNOTFOUND;
    name = f->name;
    doc = f->helpString;
  } else {
    const USHORT i = static_cast<USHORT>(memid - 0x40000000);
    if (memid < 0x40000000 || i >= type_.constCount) return TYPE_E_ELEMENTNOTFOUND;
    name = type_.consts[i].name;
    doc = type_.consts[i].helpString;
  }
  return Documentation(name, doc, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
}

HRESULT TypeInfoImpl::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  if (!ppTLib) return E_INVALIDARG;
  *ppTLib = owner_;
  // The caller receives its own reference, separate from the one this object holds.
  owner_->AddRef();
  if (pIndex) *pIndex = index_;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Registry helpers

std::u16string GuidText(REFGUID g) {
  OLECHAR buf[40];
  // The text with braces has 38 characters and a terminating zero, so it fits. A failed conversion
  // gives an empty text.
  const int n = StringFromGUID2(g, buf, 40);
  return n > 0 ? std::u16string(buf) : std::u16string();
}

// Widens each byte on its own, which is right only for plain ASCII such as the numbers formatted
// below.
std::u16string Ascii(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// Both numbers are decimal, so 1 and 10 give "1.10". ParseVersion reads the same form, and the two
// have to be changed together.
std::u16string VersionText(WORD major, WORD minor) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%u.%u", static_cast<unsigned>(major), static_cast<unsigned>(minor));
  return Ascii(buf);
}

// Hexadecimal without padding or prefix: 1033 gives "409" and the neutral locale gives "0".
std::u16string LcidText(LCID lcid) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(lcid));
  return Ascii(buf);
}

const char16_t* PlatformKey(SYSKIND syskind) {
  switch (syskind) {
    case SYS_WIN16:
      return u"win16";
    case SYS_WIN32:
      return u"win32";
    case SYS_MAC:
      return u"mac";
    // SYS_WIN64, the value that GetLibAttr reports, ends up here.
    default:
      return u"linux64";
  }
}

LONG SetKeyValue(const std::u16string& path, const char16_t* valueName, const std::u16string& text) {
  HKEY key = nullptr;
  // Creates the key with any parents that are absent, or opens the existing one. A NULL valueName
  // sets the key's default value.
  LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                            &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return rc;
}

// The text of a REG_SZ value, or false.
bool QueryText(HKEY root, const std::u16string& path, const char16_t* valueName, std::u16string* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  bool ok = false;
  // The first query learns type and size, the second fetches the data. Values of another type are
  // treated as absent, and *out changes only on success.
  if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // The extra zeroed character ends the text even when the stored value has no terminator.
    std::vector<BYTE> data(size + sizeof(char16_t), 0);
    if (RegQueryValueExW(key, valueName, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
      out->assign(reinterpret_cast<const char16_t*>(data.data()));
      ok = true;
    }
  }
  RegCloseKey(key);
  return ok;
}

// The names of the subkeys of a key (empty when it does not exist).
std::vector<std::u16string> SubKeys(HKEY root, const std::u16string& path) {
  std::vector<std::u16string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    OLECHAR buf[256];
    // Reset in each round because the call replaces it with the length of the name it found.
    DWORD len = 256;
    if (RegEnumKeyExW(key, i, buf, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // The names are gathered in full before the caller sees them, so callers can delete keys while
    // going through the list.
    names.emplace_back(buf, len);
  }
  RegCloseKey(key);
  return names;
}

bool KeyExists(const std::u16string& path) {
  HKEY key = nullptr;
  // A key that exists but cannot be opened for reading also counts as absent.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// "major.minor" in decimal.
bool ParseVersion(const std::u16string& s, unsigned* major, unsigned* minor) {
  unsigned parts[2] = {0, 0};
  int part = 0;
  bool digit = false;
  for (char16_t c : s) {
    if (c == u'.') {
      // A dot needs a digit before it and may occur once, so ".1" and "1.2.3" fail here.
      if (!digit || part == 1) return false;
      part = 1;
      digit = false;
    } else if (c >= u'0' && c <= u'9') {
      parts[part] = parts[part] * 10 + static_cast<unsigned>(c - u'0');
      // Testing after each digit keeps the number within a WORD and stops the multiplication from
      // ever overflowing.
      if (parts[part] > 0xFFFF) return false;
      digit = true;
    } else {
      return false;
    }
  }
  // Refuses "1" and "1.", which lack a minor number. The outputs are set only after the whole text
  // has passed.
  if (!digit || part != 1) return false;
  *major = parts[0];
  *minor = parts[1];
  return true;
}

// ---------------------------------------------------------------------------------------------
// Modules

struct ModuleQuery {
  // Device and inode together identify the file, so a symbolic link or a relative path still finds
  // the loaded module.
  dev_t dev;
  ino_t ino;
  HMODULE found = nullptr;
};

// readlink adds no terminating zero, so the string is built from the returned length. An empty
// result means that the link could not be read.
std::string ProgramPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

int VisitModule(dl_phdr_info* info, size_t, void* data) {
  auto* q = static_cast<ModuleQuery*>(data);
  std::string name = info->dlpi_name ? info->dlpi_name : "";
  // The loader lists the main program with an empty name, so its path is looked up separately.
  if (name.empty()) name = ProgramPath();
  struct stat st{};
  // Returning zero lets dl_iterate_phdr go on to the next module; a nonzero result ends the
  // search.
  if (name.empty() || stat(name.c_str(), &st) != 0 || st.st_dev != q->dev || st.st_ino != q->ino) return 0;
  // The handle of a module is the address where its first segment is mapped, as dladdr gives it.
  const void* first = reinterpret_cast<const void*>(info->dlpi_addr);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    // p_vaddr is relative to the load address, so the sum is where the segment really lies. It
    // need not be zero for the first loadable segment.
    if (info->dlpi_phdr[i].p_type == PT_LOAD) {
      first = reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
      break;
    }
  }
  Dl_info dl{};
  if (dladdr(first, &dl) && dl.dli_fbase) q->found = dl.dli_fbase;
  return q->found ? 1 : 0;
}

// The handle of the loaded module whose file is `path`, or nullptr.
HMODULE FindLoadedModule(const std::string& path) {
  // The search does not add to the module's load count, so the result gives no right to close it.
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return nullptr;
  ModuleQuery q{st.st_dev, st.st_ino};
  dl_iterate_phdr(VisitModule, &q);
  return q.found;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Argument conversion for the generated thunks

namespace typelib {

// index is a position in rgvarg, not a parameter number, because that is what callers of Invoke
// expect in puArgErr.
HRESULT Args::Fail(UINT index, HRESULT hr) {
  if (argErr_) *argErr_ = index;
  return hr;
}

// Produces the value for one parameter in four stages: a locale is supplied, an omitted argument
// gets its default, a matching reference is passed through, and anything else is converted into
// out.v. For by-reference parameters out.ref tells the thunk where the value is, either in the
// caller's data or inside out.v, so out must stay in place until the call is over.
HRESULT Args::Get(UINT index, ArgValue& out) {
  if (index >= func_->paramCount) return E_INVALIDARG;
  const Param& p = func_->params[index];
  // An ArgValue may be used again, so what it held before is released first.
  VariantClear(&out.v);
  out.ref = nullptr;
  if (p.flags & PARAMFLAG_FLCID) {
    out.v.vt = p.vt;
    out.v.lVal = static_cast<LONG>(LOCALE_USER_DEFAULT);
    if (p.byRef) out.ref = StorageOf(out.v, p.vt);
    return S_OK;
  }
  const int at = binding_[index];
  const VARIANT* src = at >= 0 ? &params_->rgvarg[at] : nullptr;
  // VT_ERROR with DISP_E_PARAMNOTFOUND is how callers leave out an optional argument.
  if (src && IsOptional(p) && src->vt == VT_ERROR && src->scode == DISP_E_PARAMNOTFOUND) src = nullptr;

  if (!src) {
    if (p.flags & PARAMFLAG_FHASDEFAULT) {
      VARIANT d;
      VariantInit(&d);
      switch (p.defaultValue.vt) {
        case VT_BSTR:
          d.vt = VT_BSTR;
          d.bstrVal = SysAllocString(p.defaultValue.text ? p.defaultValue.text : u"");
          if (!d.bstrVal) return E_OUTOFMEMORY;
          break;
        case VT_R8:
          d.vt = VT_R8;
          d.dblVal = p.defaultValue.realValue;
          break;
        default:
          // The default takes the smallest type that holds it: 5 becomes VT_I4, 3000000000 becomes
          // VT_I8. It is then converted to the parameter's type unless that is VARIANT.
          if (p.defaultValue.intValue >= INT32_MIN && p.defaultValue.intValue <= INT32_MAX) {
            d.vt = VT_I4;
            d.lVal = static_cast<LONG>(p.defaultValue.intValue);
          } else {
            d.vt = VT_I8;
            d.llVal = p.defaultValue.intValue;
          }
          break;
      }
      HRESULT hr = S_OK;
      if (p.vt == VT_VARIANT) {
        // Ownership of the default moves to out.v, so d is not cleared in this branch; the other
        // branch makes a new value and clears it.
        out.v = d;
      } else {
        hr = VariantChangeType(&out.v, &d, 0, p.vt);
        VariantClear(&d);
      }
      if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    } else if (p.vt == VT_VARIANT) {
      // A VARIANT parameter can itself say that it was left out, so the member receives the same
      // marker that callers use.
      out.v.vt = VT_ERROR;
      out.v.scode = DISP_E_PARAMNOTFOUND;
    } else {
      out.v.vt = p.vt;  // a zero value of the parameter's type
    }
    if (p.byRef) out.ref = StorageOf(out.v, p.vt);
    return S_OK;
  }

  const UINT argIndex = static_cast<UINT>(at);
  if (p.byRef) {
    if (p.vt == VT_VARIANT) {
      // A VARIANT* parameter sees the caller's VARIANT (or the one it refers to).
      out.ref = src->vt == (VT_BYREF | VT_VARIANT) ? static_cast<void*>(src->pvarVal)
                                                   : static_cast<void*>(const_cast<VARIANT*>(src));
      return S_OK;
    }
    // With an exact type match the member works directly on the caller's variable, and what it
    // writes appears there. Interface pointers with a known iid are excluded, because the caller's
    // pointer may be to a different interface and must go through QueryInterface.
    if (src->vt == (VT_BYREF | p.vt) && !(p.iid && (p.vt == VT_UNKNOWN || p.vt == VT_DISPATCH))) {
      out.ref = src->byref;
      return S_OK;
    }
    // Only an [in] pointer can take a value of another type: it points at the converted copy.
    if (p.flags & PARAMFLAG_FOUT) return Fail(argIndex, DISP_E_TYPEMISMATCH);
  }

  HRESULT hr = S_OK;
  if (p.vt == VT_VARIANT) {
    hr = VariantCopy(&out.v, src);
    if (FAILED(hr)) return Fail(argIndex, hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH);
  } else if (p.vt == VT_UNKNOWN || p.vt == VT_DISPATCH) {
    const VARIANT* s = src;
    // Looks through one level of reference, so a script variable that holds an object is accepted
    // like the object itself.
    if (s->vt == (VT_BYREF | VT_VARIANT) && s->pvarVal) s = s->pvarVal;
    IUnknown* unk = nullptr;
    switch (s->vt) {
      // An empty VARIANT stands for a null interface pointer: unk stays nullptr and no error is
      // given.
      case VT_EMPTY:
        break;
      case VT_UNKNOWN:
        unk = s->punkVal;
        break;
      case VT_DISPATCH:
        unk = s->pdispVal;
        break;
      case VT_BYREF | VT_UNKNOWN:
        unk = s->ppunkVal ? *s->ppunkVal : nullptr;
        break;
      case VT_BYREF | VT_DISPATCH:
        unk = s->ppdispVal ? *s->ppdispVal : nullptr;
        break;
      default:
        return Fail(argIndex, DISP_E_TYPEMISMATCH);
    }
    out.v.vt = p.vt;
    out.v.punkVal = nullptr;
    if (unk) {
      if (p.iid) {
        void* q = nullptr;
        if (FAILED(unk->QueryInterface(*p.iid, &q)) || !q) return Fail(argIndex, DISP_E_TYPEMISMATCH);
        // The reference from QueryInterface now belongs to out.v, whose VariantClear releases it.
        // An IUnknown pointer can hold it because COM interfaces begin with the methods of
        // IUnknown.
        out.v.punkVal = static_cast<IUnknown*>(q);
      } else {
        // Balances the release that VariantClear will do; the caller's VARIANT keeps its own
        // reference.
        unk->AddRef();
        out.v.punkVal = unk;
      }
    }
  } else if (p.vt & VT_ARRAY) {
    hr = VariantCopyInd(&out.v, src);
    if (FAILED(hr)) return Fail(argIndex, hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH);
    // Arrays are copied but their elements are not converted, so an array of VT_R8 is refused
    // where one of VT_I4 is declared.
    if (out.v.vt != p.vt) {
      VariantClear(&out.v);
      return Fail(argIndex, DISP_E_TYPEMISMATCH);
    }
  } else {
    VARIANT deref;
    VariantInit(&deref);
    const VARIANT* from = src;
    if (src->vt & VT_BYREF) {
      // Conversion works on a plain value, so a reference is first replaced by a copy of what it
      // points to.
      hr = VariantCopyInd(&deref, src);
      if (FAILED(hr)) return Fail(argIndex, hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH);
      from = &deref;
    }
    hr = VariantChangeType(&out.v, from, 0, p.vt);
    VariantClear(&deref);
    if (FAILED(hr)) {
      VariantInit(&out.v);
      // Overflow stays visible to the caller: 70000 for a VT_I2 parameter gives DISP_E_OVERFLOW,
      // while a text that is no number gives DISP_E_TYPEMISMATCH.
      return Fail(argIndex, hr == DISP_E_OVERFLOW || hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH);
    }
  }
  // The member sees the address of the converted copy, so changes it makes there do not reach the
  // caller's argument.
  if (p.byRef) out.ref = StorageOf(out.v, p.vt);
  return S_OK;
}

// On success the new library takes over module and closes it with its last Release. On failure the
// handle stays with the caller, which is why LoadTypeLibEx closes it itself.
HRESULT CreateTypeLib(const Library* library, void* module, ITypeLib** ppTLib) {
  if (!ppTLib) return E_INVALIDARG;
  *ppTLib = nullptr;
  if (!library || !library->libid) return E_INVALIDARG;
  try {
    *ppTLib = new TypeLibImpl(*library, module);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace typelib

// ---------------------------------------------------------------------------------------------
// Registration and loading

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
  if (!ptlib || !szFullPath || !*szFullPath) return E_INVALIDARG;
  try {
    TLIBATTR* attr = nullptr;
    HRESULT hr = ptlib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    // The attributes are copied by value so that the block can be returned at once, before the
    // later exits.
    const TLIBATTR a = *attr;
    ptlib->ReleaseTLibAttr(attr);
    BSTR name = nullptr, doc = nullptr;
    hr = ptlib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    // The help text serves as the title, with the library's name as the fallback when it is absent
    // or empty.
    const std::u16string title(doc && *doc ? doc : (name ? name : u""));
    SysFreeString(name);
    SysFreeString(doc);

    const std::u16string libid = GuidText(a.guid);
    const std::u16string version = VersionText(a.wMajorVerNum, a.wMinorVerNum);
    const std::u16string base = u"TypeLib\\" + libid + u"\\" + version;
    const std::u16string path(szFullPath);
    std::u16string helpDir;
    if (szHelpDir) {
      helpDir = szHelpDir;
    } else {
      const size_t slash = path.find_last_of(u'/');
      // "/opt/app/lib.so" gives "/opt/app", and "/lib.so" keeps its slash and gives "/". A file
      // name without a folder leaves the help folder empty.
      helpDir = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash == 0 ? 1 : slash);
    }
    char flags[16];
    std::snprintf(flags, sizeof flags, "%u", static_cast<unsigned>(a.wLibFlags & ~LIBFLAG_FHASDISKIMAGE));

    // For version 1.0 and neutral locale the path is stored at TypeLib\{libid}\1.0\0\linux64, with
    // FLAGS and HELPDIR beside the locale. Writing stops at the first failure, and values written
    // before it remain.
    if (SetKeyValue(base, nullptr, title) != ERROR_SUCCESS ||
        SetKeyValue(base + u"\\" + LcidText(a.lcid) + u"\\" + PlatformKey(a.syskind), nullptr, path) !=
            ERROR_SUCCESS ||
        SetKeyValue(base + u"\\FLAGS", nullptr, Ascii(flags)) != ERROR_SUCCESS ||
        SetKeyValue(base + u"\\HELPDIR", nullptr, helpDir) != ERROR_SUCCESS)
      return TYPE_E_REGISTRYACCESS;

    // Interfaces that the Automation marshaler serves name their type library.
    const UINT count = ptlib->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
      TYPEKIND kind;
      if (FAILED(ptlib->GetTypeInfoType(i, &kind)) || (kind != TKIND_DISPATCH && kind != TKIND_INTERFACE)) continue;
      ITypeInfo* ti = nullptr;
      if (FAILED(ptlib->GetTypeInfo(i, &ti))) continue;
      TYPEATTR* ta = nullptr;
      hr = ti->GetTypeAttr(&ta);
      if (FAILED(hr)) {
        ti->Release();
        return hr;
      }
      const GUID iid = ta->guid;
      // Plain interfaces qualify only when flagged as Automation compatible or dual; the others
      // get no registry entry here.
      const bool automation = kind == TKIND_DISPATCH || (ta->wTypeFlags & (TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL));
      ti->ReleaseTypeAttr(ta);
      BSTR itfName = nullptr;
      hr = automation ? ti->GetDocumentation(MEMBERID_NIL, &itfName, nullptr, nullptr, nullptr) : S_OK;
      // The result of GetDocumentation is examined only after this, so the type information is
      // released on each path.
      ti->Release();
      if (!automation) continue;
      if (FAILED(hr)) return hr;
      const std::u16string itfKey = u"Interface\\" + GuidText(iid);
      const std::u16string itfTitle(itfName ? itfName : u"");
      SysFreeString(itfName);
      if (SetKeyValue(itfKey, nullptr, itfTitle) != ERROR_SUCCESS ||
          SetKeyValue(itfKey + u"\\ProxyStubClsid32", nullptr, u"{00020424-0000-0000-C000-000000000046}") !=
              ERROR_SUCCESS ||
          SetKeyValue(itfKey + u"\\TypeLib", nullptr, libid) != ERROR_SUCCESS ||
          SetKeyValue(itfKey + u"\\TypeLib", u"Version", version) != ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind) {
  try {
    const std::u16string libid = GuidText(libID);
    const std::u16string version = VersionText(wVerMajor, wVerMinor);
    const std::u16string libKey = u"TypeLib\\" + libid;
    const std::u16string base = libKey + u"\\" + version;
    if (!KeyExists(base)) return TYPE_E_REGISTRYACCESS;
    const std::u16string lcidKey = base + u"\\" + LcidText(lcid);
    // The result is not looked at: a platform that was not registered does not stop the cleanup
    // that follows.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (lcidKey + u"\\" + PlatformKey(syskind)).c_str());
    // The locale key goes only when no other platform is registered below it.
    if (KeyExists(lcidKey) && SubKeys(HKEY_CLASSES_ROOT, lcidKey).empty())
      RegDeleteKeyW(HKEY_CLASSES_ROOT, lcidKey.c_str());

    // The version stays while another locale is registered under it.
    for (const std::u16string& sub : SubKeys(HKEY_CLASSES_ROOT, base)) {
      // Any subkey besides these two is a locale still in use, so the interfaces and the version
      // are left alone and the call succeeds.
      if (qx_rt::FoldAscii(sub) != u"flags" && qx_rt::FoldAscii(sub) != u"helpdir") return S_OK;
    }
    std::vector<std::u16string> itfs;
    for (const std::u16string& iid : SubKeys(HKEY_CLASSES_ROOT, u"Interface")) {
      std::u16string owner, ver;
      const std::u16string tl = u"Interface\\" + iid + u"\\TypeLib";
      // Library and version must both match. An interface that version 2.0 has since claimed keeps
      // its entry when 1.0 is removed.
      if (QueryText(HKEY_CLASSES_ROOT, tl, nullptr, &owner) && qx_rt::FoldAscii(owner) == qx_rt::FoldAscii(libid) &&
          QueryText(HKEY_CLASSES_ROOT, tl, u"Version", &ver) && ver == version)
        itfs.push_back(iid);
    }
    for (const std::u16string& iid : itfs) RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Interface\\" + iid).c_str());
    if (RegDeleteTreeW(HKEY_CLASSES_ROOT, base.c_str()) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    // The library's own key is deleted once no version is left under it.
    if (SubKeys(HKEY_CLASSES_ROOT, libKey).empty()) RegDeleteKeyW(HKEY_CLASSES_ROOT, libKey.c_str());
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** pptlib) {
  if (!pptlib) return E_INVALIDARG;
  *pptlib = nullptr;
  if (!szFile || !*szFile) return E_INVALIDARG;
  try {
    const std::string path = qx_rt::ToUtf8(szFile);
    // Stays NULL when the module was loaded already. The exits below close only what this call has
    // opened.
    void* handle = nullptr;
    HMODULE module = FindLoadedModule(path);
    if (!module) {
      // Loading the module runs its static initialisers, which hand its resources over.
      handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) return TYPE_E_CANTLOADLIBRARY;
      // The handle from dlopen is not the module's address, which the resource lookup needs, so
      // the module is searched for again.
      module = FindLoadedModule(path);
    }
    const void* data = nullptr;
    SIZE_T size = 0;
    if (!module || FAILED(FindModuleResource(module, u"TYPELIB", 1, &data, &size)) || !data ||
        size != sizeof(Library)) {
      if (handle) dlclose(handle);
      return TYPE_E_CANTLOADLIBRARY;
    }
    // From here on a successful result owns the handle, and releasing the library is what closes
    // it.
    HRESULT hr = typelib::CreateTypeLib(static_cast<const Library*>(data), handle, pptlib);
    if (FAILED(hr)) {
      if (handle) dlclose(handle);
      return hr;
    }
    // REGKIND_DEFAULT and REGKIND_NONE both load without touching the registry.
    if (regkind == REGKIND_REGISTER) {
      hr = RegisterTypeLib(*pptlib, szFile, nullptr);
      if (FAILED(hr)) {
        (*pptlib)->Release();
        *pptlib = nullptr;
        return hr;
      }
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) { return LoadTypeLibEx(szFile, REGKIND_DEFAULT, pptlib); }

// Finds the file for a library identifier in the registry, loads it and confirms that it holds the
// requested library. The lookup follows the key layout that RegisterTypeLib writes, so both must
// change together.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib) {
  if (!pptlib) return E_INVALIDARG;
  *pptlib = nullptr;
  try {
    const std::u16string libKey = u"TypeLib\\" + GuidText(rguid);
    // The version asked for, else the highest minor version above it with the same major.
    std::u16string version;
    unsigned bestMinor = 0;
    for (const std::u16string& sub : SubKeys(HKEY_CLASSES_ROOT, libKey)) {
      unsigned major = 0, minor = 0;
      if (!ParseVersion(sub, &major, &minor) || major != wVerMajor || minor < wVerMinor) continue;
      // With 1.0, 1.2, 1.5 and 2.0 registered, a request for 1.1 gives 1.5. A request for 1.2
      // gives 1.2, as the exact match below ends the search even after a higher one was seen.
      if (version.empty() || minor > bestMinor) {
        version = sub;
        bestMinor = minor;
      }
      if (minor == wVerMinor) {
        version = sub;
        break;
      }
    }
    if (version.empty()) return TYPE_E_LIBNOTREGISTERED;
    const std::u16string base = libKey + u"\\" + version + u"\\";
    std::u16string path;
    // From the exact locale to its primary language and then to neutral: 0x409 tries "409", "9"
    // and "0".
    const LCID tries[] = {lcid, static_cast<LCID>(lcid & 0x3FF), 0};
    bool found = false;
    for (LCID l : tries) {
      if (QueryText(HKEY_CLASSES_ROOT, base + LcidText(l) + u"\\" + PlatformKey(SYS_WIN64), nullptr, &path) &&
          !path.empty()) {
        found = true;
        break;
      }
    }
    if (!found) return TYPE_E_LIBNOTREGISTERED;
    ITypeLib* tl = nullptr;
    // The library is registered already, so loading must not write the registry again.
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &tl);
    if (FAILED(hr)) return hr;
    TLIBATTR* attr = nullptr;
    hr = tl->GetLibAttr(&attr);
    if (FAILED(hr)) {
      tl->Release();
      return hr;
    }
    // The registered path may by now hold a different library, so the identifier in the file
    // decides.
    const bool same = IsEqualGUID(attr->guid, rguid);
    tl->ReleaseTLibAttr(attr);
    if (!same) {
      tl->Release();
      return TYPE_E_LIBNOTREGISTERED;
    }
    *pptlib = tl;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
