#include "dmrowallocator.h"

#include <cstdint>

namespace {

// What the row being made asks of its holder's block: room for that many values, and where
// to report the room. Set around allocate_shared, so that the allocator the holder keeps (for
// freeing its block) has no state and takes no space in it.
struct RowRequest {
  size_t values = 0;
  DMRowRoom* room = nullptr;
};
thread_local RowRequest* t_request = nullptr;

// The allocator of a row's shared holder: the holder's block is followed by the room of the
// row's values.
template <class T>
struct RowBlockAllocator {
  using value_type = T;

  RowBlockAllocator() noexcept = default;
  template <class U>
  RowBlockAllocator(const RowBlockAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    constexpr size_t align = alignof(DMRowRoom) > alignof(CComVariant) ? alignof(DMRowRoom) : alignof(CComVariant);
    const size_t head = (sizeof(T) * n + align - 1) / align * align;
    // A row too wide for a room's count keeps its values on the heap.
    const size_t inRoom = t_request != nullptr && t_request->values <= UINT32_MAX ? t_request->values : 0;
    void* block = ::operator new(head + DMRowAllocator<CComVariant>::kRoomHeader + inRoom * sizeof(CComVariant));
    DMRowRoom* room = ::new (static_cast<unsigned char*>(block) + head) DMRowRoom{static_cast<uint32_t>(inRoom), false};
    if (t_request != nullptr) t_request->room = room;
    return static_cast<T*>(block);
  }
  void deallocate(T* p, size_t) noexcept { ::operator delete(p); }

  template <class U>
  bool operator==(const RowBlockAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace

VariantVectorPtr DMMakeRow(size_t count) {
  RowRequest request{count, nullptr};
  t_request = &request;
  VariantVectorPtr row;
  try {
    row = std::allocate_shared<DMRowVector>(RowBlockAllocator<DMRowVector>());
  } catch (...) {
    t_request = nullptr;
    throw;
  }
  t_request = nullptr;
  // The vector takes the room's allocator (swap carries it), then its values in the room.
  DMRowVector placed((DMRowAllocator<CComVariant>(request.room)));
  row->swap(placed);
  row->resize(count);
  return row;
}
