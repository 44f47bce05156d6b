// Circular recording memory of one channel: 16-bit linear (resolution 0) or 8-bit mu-law
// (resolution 3) samples with an 8-sample guard copy of the start after the end, a write head
// and a freeze tail that fades recording back in after a freeze. Reads return full scale 1.0.
#pragma once

#include <cstring>

#include "engines/grainfield/Tables.h"
#include "engines/grainfield/Types.h"

namespace grainfield {

// Holds one channel's recent input in a ring over memory the caller owns. Init must run first,
// since it sets the size and head the rest depends on. WriteFade records at the head or, while
// writing is off, leaves the ring untouched and captures incoming samples in the freeze tail,
// which it blends into the recording once writing resumes. The interpolating reads fold any index
// into the ring, then rely on the guard copies instead of testing each neighbour for a wrap.
template <int resolution>
class AudioBuffer {
 public:
  static_assert(resolution == 0 || resolution == 3, "16-bit or 8-bit companded");

  void Init(void* memory, size_t bytes, int16_t* freeze_tail) {
    samples_ = static_cast<int16_t*>(memory);
    codes_ = static_cast<uint8_t*>(memory);
    const size_t capacity = resolution == 0 ? bytes / 2 : bytes;
    size_ = static_cast<int32_t>(capacity) - 8;
    if (resolution == 0) {
      std::memset(memory, 0, capacity * 2);
    } else {
      std::memset(memory, 0x7F, capacity);
    }
    write_head_ = 0;
    freeze_tail_ = freeze_tail;
    freeze_tail_count_ = 0;
  }

  void WriteFade(const float* in, int n, int stride, bool write) {
    if (!write) {
      while (freeze_tail_count_ < 256 && n > 0) {
        freeze_tail_[freeze_tail_count_++] = ClipToShort(*in * 32767.0f);
        in += stride;
        --n;
      }
      return;
    }
    // This shortcut skips the per-sample checks: a head of 8 or more needs no guard copies, and a
    // head below size - n cannot reach the end within the block.
    if (resolution == 0 && freeze_tail_count_ == 0 && write_head_ >= 8 && write_head_ < size_ - n) {
      for (int i = 0; i < n; ++i) {
        samples_[write_head_ + i] = ClipToShort(in[i * stride] * 32767.0f);
      }
      write_head_ += n;
      return;
    }
    for (int i = 0; i < n; ++i) {
      float x = in[i * stride];
      if (freeze_tail_count_ > 0) {
        // The count runs down as the tail index runs up: from 256, the first sample takes 255/256
        // of tail entry 1 and the last blended one 1/256 of entry 255.
        const int32_t c = --freeze_tail_count_;
        if (c > 0) {
          x += static_cast<float>(c) / 256.0f *
               (static_cast<float>(freeze_tail_[256 - c]) / 32768.0f - x);
        }
      }
      const int16_t v = ClipToShort(x * 32768.0f);
      Store(write_head_, v);
      if (write_head_ < 8) {
        Store(size_ + write_head_, v);
      }
      ++write_head_;
      if (write_head_ >= size_) {
        write_head_ = 0;
      }
    }
  }

  // Sample i (0 <= i < size + 8) at full scale 1.0.
  inline float At(int32_t i) const {
    if (resolution == 0) {
      return static_cast<float>(samples_[i]) / 32768.0f;
    }
    return static_cast<float>(lut_ulaw[codes_[i]]) / 32768.0f;
  }

  // Any integer index folded into 0 .. size - 1.
  inline int32_t Wrap(int32_t i) const {
    // The remainder keeps the sign of i, so -1 stays -1 and becomes size - 1.
    i %= size_;
    return i < 0 ? i + size_ : i;
  }

  inline float ReadLinear(int32_t i, float t) const {
    i = Wrap(i);
    const float a = At(i);
    return a + t * (At(i + 1) - a);
  }

  // Hermite between x[i + 1] and x[i + 2].
  inline float ReadHermite(int32_t i, float t) const {
    // At i = size - 1 this reads up to size + 2, inside the guard copy.
    i = Wrap(i);
    const float a = At(i);
    const float b = At(i + 1);
    const float c = At(i + 2);
    const float d = At(i + 3);
    const float k = (c - a) * 0.5f;
    const float v = b - c;
    const float w = k + v;
    const float m = w + v + (d - b) * 0.5f;
    return b + ((m * t - (w + m)) * t + k) * t;
  }

  int32_t size() const { return size_; }
  int32_t head() const { return write_head_; }
  void set_head(int32_t head) {
    write_head_ = head >= 0 && head < size_ ? head : 0;
    // Dropping the tail makes the next write start without a fade from older input.
    freeze_tail_count_ = 0;
  }

 private:
  inline void Store(int32_t i, int16_t v) {
    if (resolution == 0) {
      samples_[i] = v;
    } else {
      codes_[i] = EncodeULaw(v);
    }
  }

  int16_t* samples_ = nullptr;
  uint8_t* codes_ = nullptr;
  int32_t size_ = 0;
  int32_t write_head_ = 0;
  int16_t* freeze_tail_ = nullptr;
  int32_t freeze_tail_count_ = 0;
};

}  // namespace grainfield
