// Test stand-ins for the data definition's groups and group options, which the group-name and
// summary fields hold. They live in the test program only (never in libquodex.so) and are the
// least classes the fields call, built on the library's framework templates:
//   StandInGroup             (CLSID_Group): ConditionField and Options with plain puts (no
//                            default options are made), copied and compared member by member,
//                            both XML roads;
//   StandInGroupOptions      (CLSID_GroupOptions): no members;
//   StandInDateGroupOptions  (CLSID_DateGroupOptions): DateCondition, persisted through its tag
//                            map; copies only to and equals only date options.
// Every other method gives E_NOTIMPL. GroupStandInClasses puts their class objects into the
// process class table for as long as it lives, so that the fields' Group getter and the host's
// object factory create them.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/elementmap.h"
#include "foundation/enumxmltag.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/sax_util.h"
#include "internal_i.h"
#include "quodex_i.h"

namespace quodex::test {

class ATL_NO_VTABLE StandInGroup
    : public CDMObjectRoot<StandInGroup>,
      public Cloneable<StandInGroup, IDispatchImpl<IVDMGroup, &IID_IVDMGroup, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMGroup>,
      public ITVSAXEventHandlerImpl<StandInGroup>,
      public ITVXmlSerializeImpl<StandInGroup>,
      public ISXmlSerializableImpl<StandInGroup>,
      public IVDMObjectImpl<StandInGroup, IVDMGroup> {
 public:
  DM_DECLARE_CLASS_NAME(Group)
  using Creator = CComCreator<CComObject<StandInGroup>>;

  BEGIN_COM_MAP(StandInGroup)
    COM_INTERFACE_ENTRY(IVDMGroup)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  HRESULT CopyOrCompare(IVDMGroup* other, BOOL deep, VARIANT_BOOL* equal, int mode);
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(StandInGroup)
    DM_ELEMENT_OBJECT(u"ConditionField", m_conditionField)
    DM_ELEMENT_OBJECT(u"Options", m_options)
  DM_END_ELEMENT_MAP()

  STDMETHOD(get_ConditionField)(IVDMField** ppVal) override;
  STDMETHOD(put_ConditionField)(IVDMField* newVal) override;
  STDMETHOD(get_Options)(IVDMGroupOptions** ppVal) override;
  STDMETHOD(put_Options)(IVDMGroupOptions* newVal) override;

 protected:
  CComPtr<IVDMField> m_conditionField;
  CComPtr<IVDMGroupOptions> m_options;
};

class ATL_NO_VTABLE StandInGroupOptions
    : public CDMObjectRoot<StandInGroupOptions>,
      public Cloneable<StandInGroupOptions,
                       IDispatchImpl<IVDMGroupOptions, &IID_IVDMGroupOptions, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMGroupOptions>,
      public ITVSAXEventHandlerImpl<StandInGroupOptions>,
      public ITVXmlSerializeImpl<StandInGroupOptions>,
      public ISXmlSerializableImpl<StandInGroupOptions>,
      public IVDMObjectImpl<StandInGroupOptions, IVDMGroupOptions> {
 public:
  DM_DECLARE_CLASS_NAME(GroupOptions)
  using Creator = CComCreator<CComObject<StandInGroupOptions>>;

  BEGIN_COM_MAP(StandInGroupOptions)
    COM_INTERFACE_ENTRY(IVDMGroupOptions)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // No members: any two options are equal.
  HRESULT CopyOrCompare(IVDMGroupOptions* other, BOOL deep, VARIANT_BOOL* equal, int mode);
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  // An element map without entries.
  static const ::ElementMapEntry* GetElementMap() noexcept {
    static constexpr ::ElementMapEntry kNoEntries[] = {::ElementMapEntry{}};
    return kNoEntries;
  }

  STDMETHOD(get_ConditionFormulas)(IVDMGroupOptionsConditionFormulas**) override { return E_NOTIMPL; }
  STDMETHOD(put_ConditionFormulas)(IVDMGroupOptionsConditionFormulas*) override { return E_NOTIMPL; }
  STDMETHOD(reserved3)() override { return E_NOTIMPL; }
  STDMETHOD(reserved2)() override { return E_NOTIMPL; }
  STDMETHOD(reserved1)() override { return E_NOTIMPL; }
};

class ATL_NO_VTABLE StandInDateGroupOptions
    : public CDMObjectRoot<StandInDateGroupOptions>,
      public Cloneable<StandInDateGroupOptions,
                       IDispatchImpl<IVDMDateGroupOptions, &IID_IVDMDateGroupOptions, &LIBID_TalveroReportsQuodexLib,
                                     12, 0>,
                       IVDMGroupOptions>,
      public ITVSAXEventHandlerImpl<StandInDateGroupOptions>,
      public ITVXmlSerializeImpl<StandInDateGroupOptions>,
      public ISXmlSerializableImpl<StandInDateGroupOptions>,
      public IVDMObjectImpl<StandInDateGroupOptions, IVDMGroupOptions> {
 public:
  DM_DECLARE_CLASS_NAME(DateGroupOptions)
  using Creator = CComCreator<CComObject<StandInDateGroupOptions>>;

  BEGIN_COM_MAP(StandInDateGroupOptions)
    COM_INTERFACE_ENTRY(IVDMDateGroupOptions)
    COM_INTERFACE_ENTRY(IVDMGroupOptions)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Options of another kind: a copy gives E_NOINTERFACE, a comparison false.
  HRESULT CopyOrCompare(IVDMGroupOptions* other, BOOL deep, VARIANT_BOOL* equal, int mode);
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(StandInDateGroupOptions)
    DM_ELEMENT_ENUM(u"DateCondition", m_condition, _xml_util::g_DateConditionEnumTagMap)
  DM_END_ELEMENT_MAP()

  STDMETHOD(get_ConditionFormulas)(IVDMGroupOptionsConditionFormulas**) override { return E_NOTIMPL; }
  STDMETHOD(put_ConditionFormulas)(IVDMGroupOptionsConditionFormulas*) override { return E_NOTIMPL; }
  STDMETHOD(reserved3)() override { return E_NOTIMPL; }
  STDMETHOD(reserved2)() override { return E_NOTIMPL; }
  STDMETHOD(reserved1)() override { return E_NOTIMPL; }
  STDMETHOD(get_DateCondition)(TvDateConditionEnum* pVal) override;
  STDMETHOD(put_DateCondition)(TvDateConditionEnum newVal) override;

 protected:
  TvDateConditionEnum m_condition = tvDateConditionDaily;
};

// The three stand-ins in the process class table under CLSID_Group, CLSID_GroupOptions and
// CLSID_DateGroupOptions for as long as this object lives.
class GroupStandInClasses {
 public:
  GroupStandInClasses();
  ~GroupStandInClasses();
  GroupStandInClasses(const GroupStandInClasses&) = delete;
  GroupStandInClasses& operator=(const GroupStandInClasses&) = delete;

 private:
  struct Registration {
    IUnknown* factory = nullptr;
    DWORD cookie = 0;
  };
  Registration Register(REFCLSID clsid, _ATL_CREATORFUNC* creator);
  Registration m_registrations[3];
};

}  // namespace quodex::test
