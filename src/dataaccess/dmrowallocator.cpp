#include "dmrowallocator.h"

#include <cstdint>

namespace {

// The allocator of a row's shared holder: the holder's block is followed by the room of the
// row's values, which it reports through room when it makes the block.
template <class T>
struct RowBlockAllocator {
  using value_type = T;

  RowBlockAllocator(size_t values, DMRowRoom** room) noexcept : m_values(values), m_room(room) {}
  template <class U>
  RowBlockAllocator(const RowBlockAllocator<U>& other) noexcept : m_values(other.m_values), m_room(other.m_room) {}

  T* allocate(size_t n) {
    constexpr size_t align = alignof(std::max_align_t);
    const size_t head = (sizeof(T) * n + align - 1) / align * align;
    const size_t bytes = head + DMRowAllocator<CComVariant>::kRoomHeader + m_values * sizeof(CComVariant);
    void* block = ::operator new(bytes);
    if (m_room != nullptr) *m_room = ::new (static_cast<unsigned char*>(block) + head) DMRowRoom{m_values, false};
    return static_cast<T*>(block);
  }
  void deallocate(T* p, size_t) noexcept { ::operator delete(p); }

  template <class U>
  bool operator==(const RowBlockAllocator<U>& other) const noexcept {
    return m_values == other.m_values;
  }

  size_t m_values;
  DMRowRoom** m_room;
};

}  // namespace

VariantVectorPtr DMMakeRow(size_t count) {
  DMRowRoom* room = nullptr;
  VariantVectorPtr row = std::allocate_shared<DMRowVector>(RowBlockAllocator<DMRowVector>(count, &room));
  // The vector takes the room's allocator (swap carries it), then its values in the room.
  DMRowVector placed((DMRowAllocator<CComVariant>(room)));
  row->swap(placed);
  row->resize(count);
  return row;
}
