// The object-model templates and value wrappers in one include.
#pragma once

#include "com/com.h"
#include "atl/comdef.h"
#include "atl/ccomptr.h"
#include "atl/ccombstr.h"
#include "atl/ccomvariant.h"
#include "atl/atlsync.h"
#include "atl/registrar.h"
#include "atl/atlmodule.h"
#include "atl/atlcom.h"
#include "atl/atlenum.h"
#include "atl/atldisp.h"
