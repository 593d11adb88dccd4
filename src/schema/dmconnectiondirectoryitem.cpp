/*
 * Implements directory items in two layers. IVDMDirectoryItemImplData copies, compares and
 * persists the members shared by item classes, and CDMConnectionDirectoryItem calls it first and
 * then handles its own connection. The shared part works on its own fields but is handed the
 * item's interface where a child has to be read through a getter. For a comparison both layers
 * report into the same result, so the outer one must check it before going on.
 */
#include "schema/dmconnectiondirectoryitem.h"

#include "foundation/copyorcomparesteps.h"
#include "foundation/passwordscrambler.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

// ---------------------------------------------------------------------------------------------
// What both item classes share

HRESULT IVDMDirectoryItemImplData::CopyOrCompareDirectoryItem(IVDMDirectoryItem* self, IVDMDirectoryItem* other,
                                                              BOOL deep, VARIANT_BOOL* equal, int mode) {
  // Plain fields are read directly, but UID and Children go through self, because their getters
  // belong to the item's interface and not to this data class. The password is compared as the
  // text held in memory, with case.
  if (mode == CloneableUtil::kCompare) {
    DMCompareSteps compare(equal);
    compare.Value(m_type, other, &IVDMDirectoryItem::get_Type)
        .Text(m_name, other, &IVDMDirectoryItem::get_Name, DMBstr::caseSensitive)
        .Children(self, &IVDMDirectoryItem::get_UID, other, &IVDMDirectoryItem::get_UID)
        .Text(m_userName, other, &IVDMDirectoryItem::get_UserName, DMBstr::caseSensitive)
        .Text(m_password, other, &IVDMDirectoryItem::get_Password, DMBstr::caseSensitive)
        .Flag(m_isLeaf, other, &IVDMDirectoryItem::get_IsLeaf)
        .Children(self, &IVDMDirectoryItem::get_Children, other, &IVDMDirectoryItem::get_Children)
        .Flag(m_childrenFetched, other, &IVDMDirectoryItem::get_ChildrenFetched);
    return compare.Result();
  }
  DMCopySteps copy(deep);
  // UID and Children are passed as held pointers with Child, which follows the deep flag; the rest
  // are plain values set through the target's setters.
  copy.Put(other, &IVDMDirectoryItem::put_Type, m_type)
      .Put(other, &IVDMDirectoryItem::put_Name, m_name.m_str)
      .Child(other, &IVDMDirectoryItem::put_UID, m_uid.p)
      .Put(other, &IVDMDirectoryItem::put_UserName, m_userName.m_str)
      .Put(other, &IVDMDirectoryItem::put_Password, m_password.m_str)
      .Put(other, &IVDMDirectoryItem::put_IsLeaf, m_isLeaf ? VARIANT_TRUE : VARIANT_FALSE)
      .Child(other, &IVDMDirectoryItem::put_Children, m_children.p)
      .Put(other, &IVDMDirectoryItem::put_ChildrenFetched, m_childrenFetched ? VARIANT_TRUE : VARIANT_FALSE);
  return copy.Result();
}

void IVDMDirectoryItemImplData::PersistDirectoryItemDom(IXMLDOMElement* element, BOOL load,
                                                        ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    // The map's default text makes an unknown or missing "Type" read as 0.
    ReadEnumText(element, u"Type", m_type, g_DirectoryItemTypeEnumTagMap);
    ReadString(element, u"Name", &m_name);
    ReadObjectMember(element, u"UID", m_uid, context);
    ReadString(element, u"UserName", &m_userName);
    // The password has its own read and write helpers, which must be used as a pair: reading with
    // ReadString what WriteEncryptedString wrote would put the stored form into m_password.
    ReadEncryptedString(element, u"Password", &m_password);
    ReadBool(element, u"IsLeaf", &m_isLeaf);
    ReadObjectMember(element, u"Children", m_children, context);
    ReadBool(element, u"ChildrenFetched", &m_childrenFetched);
    return;
  }
  // The version is written here on behalf of the whole item, so a class that calls this must not
  // write it again. Loading does not read it.
  WriteVersion(element, kPersistVersion, context);
  WriteEnumText(element, u"Type", static_cast<LONG>(m_type), g_DirectoryItemTypeEnumTagMap, context);
  WriteString(element, u"Name", m_name, context);
  WriteObject(element, u"UID", static_cast<IUnknown*>(m_uid.p), context);
  WriteString(element, u"UserName", m_userName, context);
  WriteEncryptedString(element, u"Password", m_password, context);
  WriteBool(element, u"IsLeaf", m_isLeaf);
  WriteObject(element, u"Children", static_cast<IUnknown*>(m_children.p), context);
  WriteBool(element, u"ChildrenFetched", m_childrenFetched);
}

// ---------------------------------------------------------------------------------------------
// The connection directory item

HRESULT CDMConnectionDirectoryItem::CopyOrCompare(IVDMDirectoryItem* other, BOOL deep, VARIANT_BOOL* equal,
                                                  int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;
  CComPtr<IVDMConnectionDirectoryItem> typed;
  // The argument is typed as a general directory item, so it may be of another item class that has
  // no connection. This is settled before any member is copied, so a refused copy leaves the
  // target untouched.
  if (FAILED(other->QueryInterface(IID_IVDMConnectionDirectoryItem, reinterpret_cast<void**>(&typed))) || !typed) {
    if (mode == kCopy) return E_NOINTERFACE;
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  hr = CopyOrCompareDirectoryItem(this, other, deep, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    // The shared members already differ. Stopping here keeps that answer and avoids
    // get_Connection, which would create a missing connection on each side just to compare it.
    if (*equal == VARIANT_FALSE) return S_OK;
    DMCompareSteps compare(equal);
    compare.Children(this, &CDMConnectionDirectoryItem::get_Connection, typed.p,
                     &IVDMConnectionDirectoryItem::get_Connection);
    return compare.Result();
  }
  DMCopySteps copy(deep);
  // Passes the held pointer and not the getter's result, so copying does not create a connection
  // in this object.
  copy.Child(typed.p, &IVDMConnectionDirectoryItem::put_Connection, m_connection.p);
  return copy.Result();
}

HRESULT CDMConnectionDirectoryItem::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  // The shared part runs first in both directions; on saving this puts the version and the common
  // elements ahead of "Connection".
  PersistDirectoryItemDom(element, load, context);
  if (load) {
    ReadObjectMember(element, u"Connection", m_connection, context);
  } else {
    // An item whose connection was never read or set is saved from a NULL pointer; saving does not
    // create one.
    WriteObject(element, u"Connection", static_cast<IUnknown*>(m_connection.p), context);
  }
  return S_OK;
}

STDMETHODIMP CDMConnectionDirectoryItem::get_Connection(IVDMConnection** ppVal) {
  // The first read creates a connection and keeps it in m_connection, so changes a caller makes to
  // the returned object belong to this item.
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_connection, CLSID_Connection, u"Connection", ppVal);
}

STDMETHODIMP CDMConnectionDirectoryItem::put_Connection(IVDMConnection* newVal) {
  // Replaces the held connection, releasing the old one. After NULL, the next get_Connection makes
  // a new one.
  m_connection = newVal;
  return S_OK;
}
