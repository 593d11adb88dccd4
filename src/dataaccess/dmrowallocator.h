// The storage of a record batch's rows. A row is a value vector shared by the batch and the
// records that show it (VariantVectorPtr); DMMakeRow makes one in a single allocation that holds
// the shared holder, the vector and room for its first values. The vector's allocator hands
// that room out while it is free and goes to the heap for anything else, so a row grown past
// it, a copy of it or a vector swapped with it behaves as any vector does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "atl/ccomvariant.h"

// The room beside a row's vector: its size in elements and whether a buffer occupies it.
struct DMRowRoom {
  uint32_t capacity = 0;
  bool used = false;
};

template <class T>
class DMRowAllocator {
 public:
  using value_type = T;
  // The room goes with the buffer that may occupy it: on move assignment and swap the allocator
  // travels with the buffer; a copy of a vector starts without room.
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using propagate_on_container_copy_assignment = std::false_type;
  using is_always_equal = std::false_type;

  DMRowAllocator() noexcept = default;
  explicit DMRowAllocator(DMRowRoom* room) noexcept : m_room(room) {}
  // Another element type has no use for the room.
  template <class U>
  DMRowAllocator(const DMRowAllocator<U>&) noexcept {}
  template <class U>
  struct rebind {
    using other = DMRowAllocator<U>;
  };

  DMRowAllocator select_on_container_copy_construction() const noexcept { return DMRowAllocator(); }

  T* allocate(size_t n) {
    if (m_room != nullptr && !m_room->used && n <= m_room->capacity) {
      m_room->used = true;
      return RoomData();
    }
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (m_room != nullptr && p == RoomData()) {
      m_room->used = false;
      return;
    }
    std::allocator<T>().deallocate(p, n);
  }

  bool operator==(const DMRowAllocator& other) const noexcept { return m_room == other.m_room; }

  // Where the elements of a room start: right after it, aligned for them.
  static constexpr size_t kRoomHeader = (sizeof(DMRowRoom) + alignof(T) - 1) / alignof(T) * alignof(T);

 private:
  T* RoomData() const noexcept {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(m_room) + kRoomHeader);
  }

  DMRowRoom* m_room = nullptr;
};

using DMRowVector = std::vector<CComVariant, DMRowAllocator<CComVariant>>;
// One batch row: the batch and a bound current record share it, so that a row deleted from its
// batch stays readable through a record that still shows it.
using VariantVectorPtr = std::shared_ptr<DMRowVector>;

// A row of count empty values, holder, vector and values in one allocation.
VariantVectorPtr DMMakeRow(size_t count);
