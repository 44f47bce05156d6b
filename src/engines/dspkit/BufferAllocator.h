// Bump allocator over a caller-owned arena: no rounding, no alignment, no freeing except Reset.
// Callers request sizes that keep their own alignment (typed callers ask count x element size).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dspkit {

class BufferAllocator {
 public:
  BufferAllocator() = default;
  BufferAllocator(void* memory, size_t size) { Init(memory, size); }

  void Init(void* memory, size_t size) {
    start_ = static_cast<uint8_t*>(memory);
    next_ = start_;
    size_ = memory != nullptr ? size : 0;
    free_ = size_;
  }

  // n bytes from the arena, or null (and nothing taken) when fewer than n bytes are free.
  void* Allocate(size_t n) {
    if (free_ < n) {
      return nullptr;
    }
    uint8_t* block = next_;
    next_ += n;
    free_ -= n;
    return block;
  }

  template <typename T>
  T* Allocate(size_t count) {
    if (count > free_ / sizeof(T)) {
      return nullptr;
    }
    return static_cast<T*>(Allocate(count * sizeof(T)));
  }

  // Rewinds to an empty arena.
  void Reset() {
    next_ = start_;
    free_ = size_;
  }

  size_t FreeBytes() const { return free_; }
  size_t Size() const { return size_; }
  const uint8_t* Start() const { return start_; }

 private:
  uint8_t* next_ = nullptr;
  uint8_t* start_ = nullptr;
  size_t free_ = 0;
  size_t size_ = 0;
};

}  // namespace dspkit
