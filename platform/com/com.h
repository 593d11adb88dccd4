// Everything of the COM runtime and OLE Automation.
#pragma once

#include "com/types.h"
#include "com/oleauto.h"
#include "com/objbase.h"
