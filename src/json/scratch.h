// Storage kept from line to line, and how it is freed after a huge line.
#ifndef MIRELIGHT_JSON_SCRATCH_H_
#define MIRELIGHT_JSON_SCRATCH_H_

#include <cstddef>
#include <memory>

namespace mirelight {

// Room for items that a line's work writes through a pointer, kept for the
// next line. It makes room for all that a line may need before anything is
// written, so growing keeps nothing. `size` is for an owner that counts the
// items in use here; the storage itself never reads it.
template <typename T>
struct Scratch {
  std::unique_ptr<T[]> data;
  size_t size = 0;
  size_t capacity = 0;

  // Room for `n` items from the start, which it returns.
  T* reserve(size_t n) {
    if (capacity < n) {
      data = std::make_unique_for_overwrite<T[]>(n);
      capacity = n;
    }
    return data.get();
  }
  // The bytes of its storage.
  size_t bytes() const { return capacity * sizeof(T); }
  // Frees the storage when it holds more than `limit` bytes, as after a
  // huge line.
  void trim(size_t limit) {
    if (bytes() > limit) {
      *this = Scratch();
    }
  }
};

// The bytes of the storage of `buffer`, a std::vector or std::string.
template <typename Buffer>
size_t bufferBytes(const Buffer& buffer) {
  return buffer.capacity() * sizeof(typename Buffer::value_type);
}

// Frees the storage of `buffer`, a std::vector or std::string, when it
// holds more than `limit` bytes, as Scratch::trim does.
template <typename Buffer>
void trimBuffer(Buffer& buffer, size_t limit) {
  if (bufferBytes(buffer) > limit) {
    Buffer().swap(buffer);
  }
}

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_SCRATCH_H_
