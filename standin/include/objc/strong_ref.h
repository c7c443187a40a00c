// StrongRef: how platform objects keep references to other objects, what a __strong instance
// variable is under automatic reference counting. It retains what it is given, retains again when
// copied, moves without touching the count, and releases when it lets go, so no class of the
// platform pairs retain and release by hand.
//
// Threads: a StrongRef is as thread-safe as a pointer (the counts themselves are atomic).
#ifndef STANDIN_INCLUDE_OBJC_STRONG_REF_H_
#define STANDIN_INCLUDE_OBJC_STRONG_REF_H_

#include <cstddef>
#include <type_traits>
#include <utility>

namespace objc {

// `T` is NSObject or a class derived from it, possibly const (CGPathRef's CGPath).
template <typename T>
class StrongRef {
 public:
  StrongRef() = default;
  StrongRef(std::nullptr_t) {}  // NOLINT: null converts as it does for a pointer
  // Retains `object` (may be null).
  explicit StrongRef(T* object) : object_(object) { Retain(object_); }
  StrongRef(const StrongRef& other) : object_(other.object_) { Retain(object_); }
  StrongRef(StrongRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ~StrongRef() { Release(object_); }

  // Takes over a reference the caller owns (a new object, a retained result) without retaining.
  static StrongRef Adopt(T* object) {
    StrongRef adopted;
    adopted.object_ = object;
    return adopted;
  }

  StrongRef& operator=(const StrongRef& other) {
    Reset(other.object_);
    return *this;
  }
  StrongRef& operator=(StrongRef&& other) noexcept {
    if (this != &other) Release(std::exchange(object_, std::exchange(other.object_, nullptr)));
    return *this;
  }
  // Retains `object` and releases what was held, in that order, so assigning the object already
  // held is safe.
  StrongRef& operator=(T* object) {
    Reset(object);
    return *this;
  }

  void Reset(T* object = nullptr) {
    Retain(object);
    Release(std::exchange(object_, object));
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  operator T*() const { return object_; }  // NOLINT: used where the pointer is, as under ARC

 private:
  using Mutable = std::remove_const_t<T>;

  static void Retain(T* object) {
    if (object != nullptr) const_cast<Mutable*>(object)->retain();
  }
  static void Release(T* object) {
    if (object != nullptr) const_cast<Mutable*>(object)->release();
  }

  T* object_ = nullptr;
};

}  // namespace objc

#endif  // STANDIN_INCLUDE_OBJC_STRONG_REF_H_
