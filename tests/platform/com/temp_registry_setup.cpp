// Every test of this program runs against its own empty registry file.
#include "support/temp_registry.h"

QUODEX_TEMP_REGISTRY_FOR_EACH_TEST();
