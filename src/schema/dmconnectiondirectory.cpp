/*
 * Implements the root record of a directory tree: two texts and the top-level item list, with
 * copying, comparing and persistence over those same three members. Comparing goes through
 * get_Roots, which creates a missing list, while copying and saving pass on the held pointer, NULL
 * included.
 */
#include "schema/dmconnectiondirectory.h"

#include "foundation/copyorcomparesteps.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

HRESULT CDMConnectionDirectory::CopyOrCompare(IVDMConnectionDirectory* other, BOOL deep, VARIANT_BOOL* equal,
                                              int mode) {
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    DMCompareSteps compare(equal);
    // The item lists are compared before the two texts. This can create an empty list in either
    // object.
    compare.Children(this, &CDMConnectionDirectory::get_Roots, other, &IVDMConnectionDirectory::get_Roots)
        .Text(m_name, other, &IVDMConnectionDirectory::get_Name, DMBstr::caseSensitive)
        .Text(m_remoteId, other, &IVDMConnectionDirectory::get_RemoteID, DMBstr::caseSensitive);
    return compare.Result();
  }
  DMCopySteps copy(deep);
  copy.Child(other, &IVDMConnectionDirectory::put_Roots, m_roots.p)
      .Put(other, &IVDMConnectionDirectory::put_Name, m_name.m_str)
      .Put(other, &IVDMConnectionDirectory::put_RemoteID, m_remoteId.m_str);
  return copy.Result();
}

HRESULT CDMConnectionDirectory::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    ReadString(element, u"Name", &m_name);
    ReadString(element, u"RemoteID", &m_remoteId);
    // The roots are stored as "RootItems", not under the property's name, so this text must agree
    // with the one used for saving.
    ReadObjectMember(element, u"RootItems", m_roots, context);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteString(element, u"Name", m_name, context);
  WriteString(element, u"RemoteID", m_remoteId, context);
  WriteObject(element, u"RootItems", static_cast<IUnknown*>(m_roots.p), context);
  return S_OK;
}

STDMETHODIMP CDMConnectionDirectory::get_Roots(IVDMDirectoryItems** ppVal) {
  // Reading changes the object when no list is held: the list made here stays in m_roots, so later
  // reads return the same one.
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_roots, CLSID_DirectoryItems, u"DirectoryItems", ppVal);
}

STDMETHODIMP CDMConnectionDirectory::put_Roots(IVDMDirectoryItems* newVal) {
  m_roots = newVal;
  return S_OK;
}
