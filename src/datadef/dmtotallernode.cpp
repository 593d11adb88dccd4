/*
 * Holds one node of a tree of groups and copies, compares and stores it together with what hangs
 * below it. The scalar properties are plain reads and writes, while the child list and the group
 * path are objects that their getters may create. CopyOrCompare and PersistDom handle only this
 * node's own members and pass the two objects on to clone, compare or persist themselves, which is
 * how the work descends through the tree. Copying and saving read the members directly and so
 * create nothing, but comparing goes through the getters.
 */
#include "dmtotallernode.h"

#include "foundation/dmboundary.h"
#include "foundation/dmbstr_x.h"
#include "foundation/dmproperty.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

// The same names stand in the element map of the class, and a change must be made in both places
// to keep the two roads compatible.
constexpr LPCOLESTR kNameElement = u"Name";
constexpr LPCOLESTR kRecordCountElement = u"RecordCount";
constexpr LPCOLESTR kFirstRecordKeyElement = u"FirstRecordKey";
constexpr LPCOLESTR kChildrenElement = u"Children";
constexpr LPCOLESTR kGroupPathElement = u"GroupPath";
constexpr LPCOLESTR kOptionsElement = u"Options";

// The nested object of a child element, kept when it answers I (else NULL).
template <class I>
void ReadChild(IXMLDOMElement* element, LPCOLESTR name, ISPersistXmlContext* context, CComPtr<I>& member) {
  // Must come first: it forgets the object from before the load, and the query below writes into
  // the bare pointer without releasing what it held.
  member.Release();
  CComPtr<IUnknown> object;
  _xml_util::ReadObject(element, name, &object, nullptr, context);
  // An object of another kind is dropped without an error. The member then stays NULL, and the
  // next read through the getter makes an empty one.
  if (object) object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&member));
}

}  // namespace

STDMETHODIMP CDMTotallerNode::get_Name(BSTR* pVal) { return DMGetText(m_name, pVal); }

STDMETHODIMP CDMTotallerNode::put_Name(BSTR newVal) { return m_name.AssignBSTR(newVal); }

STDMETHODIMP CDMTotallerNode::get_FirstRecordKey(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_firstRecordKey;
  return S_OK;
}

STDMETHODIMP CDMTotallerNode::put_FirstRecordKey(LONG newVal) {
  m_firstRecordKey = newVal;
  return S_OK;
}

STDMETHODIMP CDMTotallerNode::get_RecordCount(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_recordCount;
  return S_OK;
}

STDMETHODIMP CDMTotallerNode::put_RecordCount(LONG newVal) {
  m_recordCount = newVal;
  return S_OK;
}

STDMETHODIMP CDMTotallerNode::get_Children(IVDMTotallerNodes** pVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_children, CLSID_TotallerNodes, u"TotallerNodes", pVal);
}

STDMETHODIMP CDMTotallerNode::put_Children(IVDMTotallerNodes* newVal) {
  // The list is shared with the caller, not copied. A list that contains this node or one of its
  // ancestors would form a ring of references that counting never frees.
  m_children = newVal;
  return S_OK;
}

STDMETHODIMP CDMTotallerNode::get_Options(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_options;
  return S_OK;
}

STDMETHODIMP CDMTotallerNode::put_Options(LONG newVal) {
  m_options = newVal;
  return S_OK;
}

STDMETHODIMP CDMTotallerNode::get_GroupPath(IVDMGroupPath** pVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_groupPath, CLSID_GroupPath, u"GroupPath", pVal);
}

STDMETHODIMP CDMTotallerNode::put_GroupPath(IVDMGroupPath* newVal) {
  m_groupPath = newVal;
  return S_OK;
}

HRESULT CDMTotallerNode::CopyOrCompare(IVDMTotallerNode* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    // A difference is a successful answer: the result goes into the flag and the call itself
    // returns S_OK.
    const auto differ = [equal] {
      *equal = VARIANT_FALSE;
      return S_OK;
    };
    CComBSTR name;
    if (FAILED(hr = other->get_Name(&name))) return hr;
    if (!DMBstr::IsEqual(m_name, name)) return differ();
    LONG value = 0;
    if (FAILED(hr = other->get_RecordCount(&value))) return hr;
    // The default counts as a value: a new node holds -1 and differs from one loaded without a
    // count, which holds 0.
    if (value != m_recordCount) return differ();
    if (FAILED(hr = other->get_FirstRecordKey(&value))) return hr;
    if (value != m_firstRecordKey) return differ();
    CComPtr<IVDMTotallerNodes> myChildren, theirChildren;
    if (FAILED(hr = get_Children(&myChildren)) || FAILED(hr = other->get_Children(&theirChildren))) return hr;
    // The plain values are checked before this, so counts of 12 and 13 end the comparison before
    // any child list is made or walked.
    if (!ObjectsEqual<IVDMTotallerNodes>(myChildren, theirChildren)) return differ();
    CComPtr<IVDMGroupPath> myPath, theirPath;
    if (FAILED(hr = get_GroupPath(&myPath)) || FAILED(hr = other->get_GroupPath(&theirPath))) return hr;
    if (!ObjectsEqual<IVDMGroupPath>(myPath, theirPath)) return differ();
    if (FAILED(hr = other->get_Options(&value))) return hr;
    // Every bit counts here, even those a save drops, so a node holding such a bit differs from
    // its reloaded copy.
    if (value != m_options) return differ();
    return S_OK;
  }

  // The chain stops at the first failure and hr keeps its code. Properties already put stay
  // changed in the other node.
  if (FAILED(hr = other->put_Name(m_name)) || FAILED(hr = other->put_RecordCount(m_recordCount)) ||
      FAILED(hr = other->put_FirstRecordKey(m_firstRecordKey)))
    return hr;
  CComPtr<IVDMTotallerNodes> children;
  // A child that is absent here is put as NULL, which also clears a list the other node held
  // before.
  if (FAILED(hr = DMChildForCopy<IVDMTotallerNodes>(m_children, deep, children)) ||
      FAILED(hr = other->put_Children(children)))
    return hr;
  CComPtr<IVDMGroupPath> path;
  if (FAILED(hr = DMChildForCopy<IVDMGroupPath>(m_groupPath, deep, path)) || FAILED(hr = other->put_GroupPath(path)))
    return hr;
  return other->put_Options(m_options);
}

HRESULT CDMTotallerNode::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    ReadString(element, kNameElement, &m_name);
    ReadLong(element, kRecordCountElement, &m_recordCount);
    ReadLong(element, kFirstRecordKeyElement, &m_firstRecordKey);
    ReadChild<IVDMTotallerNodes>(element, kChildrenElement, context, m_children);
    ReadChild<IVDMGroupPath>(element, kGroupPathElement, context, m_groupPath);
    DMBstr options;
    ReadText(element, kOptionsElement, options);
    // Replaces the flags as a whole; bits set before the load are not merged in.
    m_options = TextToFlags(g_TotallerNodeOptionsEnumTagMap, options, 0);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteString(element, kNameElement, m_name, context);
  WriteLong(element, kRecordCountElement, m_recordCount);
  WriteLong(element, kFirstRecordKeyElement, m_firstRecordKey);
  // Children never made are not made for the save: their elements stay empty.
  WriteObject(element, kChildrenElement, static_cast<IUnknown*>(m_children.p), context);
  WriteObject(element, kGroupPathElement, static_cast<IUnknown*>(m_groupPath.p), context);
  BSTR flags = nullptr;
  // A failure is raised here, after the elements above have already been written.
  DM_CHECK_HRESULT(FlagsToText(g_TotallerNodeOptionsEnumTagMap, m_options, &flags));
  // Attach hands the string over to a temporary, so it needs no separate release.
  WriteText(element, kOptionsElement, DMBstr::Attach(flags), context);
  return S_OK;
}
