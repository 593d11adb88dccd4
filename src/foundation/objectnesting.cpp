#include "objectnesting.h"

#include "dmboundary.h"
#include "dm_error_x.h"

namespace {

// A plain integer: nothing to destroy at thread exit, so the library can still unload.
thread_local int t_level = 0;

}  // namespace

DMNestingLevel::DMNestingLevel() noexcept : m_entered(t_level < _xml_util::kMaxObjectNesting) {
  if (m_entered) ++t_level;
}

DMNestingLevel::~DMNestingLevel() {
  if (m_entered) --t_level;
}

HRESULT DMNestingLevel::TooDeep() noexcept {
  return DMComBoundary([]() -> HRESULT {
    DM_THROW_ERROR(PERSIST_E_NESTING_TOO_DEEP,
                   u"The objects nest more than 256 levels deep (an object may hold itself).");
  });
}

int DMNestingLevel::Current() noexcept { return t_level; }
