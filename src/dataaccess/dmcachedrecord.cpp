#include "dmcachedrecord.h"

#include <utility>

void CDMCachedRecord::Bind(VariantVectorPtr row) noexcept {
  // The row shown before is let go only once the new one is held.
  VariantVectorPtr previous = std::exchange(m_values, std::move(row));
}
