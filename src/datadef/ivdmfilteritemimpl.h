// What both kinds of filter item share: IVDMFilterItemImpl, the dual interface I of the kind
// (I derives from IVDMFilterItem) over the library's type information with the five reserved
// methods of IVDMFilterItem.
//
//   class CDMThingFilterItem : ...,
//       public Cloneable<CDMThingFilterItem, IVDMFilterItemImpl<IVDMThingFilterItem>, IVDMFilterItem>, ...
//
// Clone, CopyTo, Equals and ClassName come from Cloneable with IVDMFilterItem as their
// interface, so an item may be copied into or compared with an item of the other kind: each
// kind's CopyOrCompare opens with BeginValueCopyOrCompare (ivdmvalueimpl.h), which asks the
// other item for the kind's own interface (a copy into the other kind gives E_NOINTERFACE, a
// comparison FALSE). The kind supplies ComputeText and DisplayText.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "fields/ivdmvalueimpl.h"
#include "foundation/dmproperty.h"
#include "quodex_i.h"

template <class I>
class ATL_NO_VTABLE IVDMFilterItemImpl : public IDispatchImpl<I, &__uuidof(I), &LIBID_TalveroReportsQuodexLib, 12, 0> {
 public:
  DM_RESERVED_METHODS(5)
};
