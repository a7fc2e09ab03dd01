// Owning holders for GLib references (GObjects, GError, g_free'd text, GBytes, GUri): one
// owner each, moved but never copied, and the destructor gives the reference back.
#pragma once

#include <glib-object.h>

#include <utility>

namespace talmeris {

template <typename T, auto Release>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T* held) : held_(held) {}
  Owned(Owned&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    reset(std::exchange(other.held_, nullptr));
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  T* get() const { return held_; }
  T* operator->() const { return held_; }
  explicit operator bool() const { return held_ != nullptr; }
  T* release() { return std::exchange(held_, nullptr); }
  void reset(T* held = nullptr) {
    if (T* old = std::exchange(held_, held)) Release(old);
  }
  // For out-parameters such as GError**: what was held is given back first.
  T** out() {
    reset();
    return &held_;
  }

 private:
  T* held_ = nullptr;
};

namespace detail {
template <typename T>
void unref_object(T* object) {
  g_object_unref(object);
}
inline void free_text(char* text) { g_free(text); }
}  // namespace detail

template <typename T>
using GObjectPtr = Owned<T, detail::unref_object<T>>;
using GErrorPtr = Owned<GError, g_error_free>;
using GCharPtr = Owned<char, detail::free_text>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GUriPtr = Owned<GUri, g_uri_unref>;

// Takes a new reference to a GObject someone else owns.
template <typename T>
GObjectPtr<T> ref_object(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace talmeris
