// A counted pointer to an object of the support library that has AddRef and Release.
#pragma once

#include <utility>

namespace VUDar400 {

template <class T>
class SRefPtr {
 public:
  SRefPtr() noexcept = default;
  SRefPtr(std::nullptr_t) noexcept {}
  // Adds a reference to p.
  explicit SRefPtr(T* p) noexcept : m_p(p) {
    if (m_p != nullptr) m_p->AddRef();
  }
  SRefPtr(const SRefPtr& that) noexcept : SRefPtr(that.m_p) {}
  SRefPtr(SRefPtr&& that) noexcept : m_p(std::exchange(that.m_p, nullptr)) {}
  ~SRefPtr() { Reset(); }
  SRefPtr& operator=(SRefPtr that) noexcept {
    std::swap(m_p, that.m_p);
    return *this;
  }

  // Takes over a reference the caller owns.
  static SRefPtr Adopt(T* p) noexcept {
    SRefPtr r;
    r.m_p = p;
    return r;
  }
  // Hands the reference to the caller.
  T* Detach() noexcept { return std::exchange(m_p, nullptr); }
  void Reset() noexcept {
    if (T* p = std::exchange(m_p, nullptr)) p->Release();
  }

  T* get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  T& operator*() const noexcept { return *m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

}  // namespace VUDar400
