// Real-input fast Fourier transform of 2^L points (3 <= L <= 12), forward and inverse, in the
// packed half-complex layout: entries 0 .. N/2 hold Re X[k], entries N/2 + k (k = 1 .. N/2 - 1)
// hold -Im X[k], with X[k] = sum x[n] e^(-2 pi i k n / N). A radix-4 stage with bit reversal and
// an eight-point stage are followed by split passes whose twiddles come from one stored step per
// pass by repeated complex rotation (no twiddle table, no trigonometry at run time). The input
// array is used as the second working buffer and is overwritten; neither direction scales, so
// the inverse of the forward transform returns N times the signal. Audio-thread safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dspkit {

// One (cos, sin) step per pass, theta = pi / 2^k for k = 3 .. kLog2 - 1, plus the running twiddle.
template <typename T, size_t kLog2>
class RotationPhasor {
  static_assert(kLog2 >= 3 && kLog2 <= 12, "passes exist for 8 to 4,096 points");

 public:
  static constexpr size_t kNumSteps = kLog2 - 3;

  void Init() {
    static constexpr float kSteps[9][2] = {
        {0.923879504f, 0.382683426f}, {0.980785251f, 0.195090324f},
        {0.99518472f, 0.0980171412f}, {0.99879545f, 0.0490676761f},
        {0.999698818f, 0.024541229f}, {0.999924719f, 0.0122715384f},
        {0.999981165f, 0.00613588467f}, {0.999995291f, 0.00306795677f},
        {0.999998808f, 0.00153398013f},
    };
    for (size_t k = 0; k < kNumSteps; ++k) {
      steps_[k][0] = static_cast<T>(kSteps[k][0]);
      steps_[k][1] = static_cast<T>(kSteps[k][1]);
    }
    cos_ = sin_ = step_cos_ = step_sin_ = T(0);
  }

  // Twiddle and step of pass k (3 .. kLog2 - 1): cos, sin of pi / 2^k.
  void Start(size_t pass) {
    step_cos_ = cos_ = steps_[pass - 3][0];
    step_sin_ = sin_ = steps_[pass - 3][1];
  }

  void Rotate() {
    const T c = cos_ * step_cos_ - sin_ * step_sin_;
    const T s = cos_ * step_sin_ + step_cos_ * sin_;
    cos_ = c;
    sin_ = s;
  }

  T Cos() const { return cos_; }
  T Sin() const { return sin_; }

 private:
  T steps_[kNumSteps > 0 ? kNumSteps : 1][2] = {};
  T cos_ = T(0);
  T sin_ = T(0);
  T step_cos_ = T(0);
  T step_sin_ = T(0);
};

namespace fft_detail {

constexpr std::array<uint8_t, 256> MakeBitReversal() {
  std::array<uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = 0;
    for (unsigned b = 0; b < 8; ++b) {
      r |= ((i >> b) & 1u) << (7 - b);
    }
    table[i] = static_cast<uint8_t>(r);
  }
  return table;
}

inline constexpr std::array<uint8_t, 256> kBitReversal = MakeBitReversal();

template <typename T>
inline constexpr T kSqrtHalf = T(0.707106769f);

}  // namespace fft_detail

// Forward transform of N = 2^log2 points, 3 <= log2 <= kLog2 (any other size does nothing).
template <typename T, size_t kLog2, typename Phasor>
void DirectTransform(T* in, T* out, const uint8_t* bit_rev, Phasor* phasor, size_t log2) {
  if (log2 < 3 || log2 > kLog2) {
    return;
  }
  const size_t n = size_t(1) << log2;
  const size_t quarter = n / 4;

  // Radix-4 first stage with bit reversal, in -> out.
  for (size_t i = 0; i < n; i += 4) {
    const size_t r = ((bit_rev[i >> 8] | (size_t(bit_rev[i & 252]) << 8)) >> (16 - log2));
    const T a0 = in[r];
    const T a1 = in[r + quarter];
    const T a2 = in[r + 2 * quarter];
    const T a3 = in[r + 3 * quarter];
    out[i] = (a0 + a2) + (a1 + a3);
    out[i + 1] = a0 - a2;
    out[i + 2] = (a0 + a2) - (a1 + a3);
    out[i + 3] = a1 - a3;
  }

  // Eight-point stage, out -> in.
  for (size_t g = 0; g < n; g += 8) {
    const T* b = out + g;
    T* c = in + g;
    const T t = (b[5] - b[7]) * fft_detail::kSqrtHalf<T>;
    const T u = (b[5] + b[7]) * fft_detail::kSqrtHalf<T>;
    c[0] = b[0] + b[4];
    c[4] = b[0] - b[4];
    c[2] = b[2];
    c[6] = b[6];
    c[1] = b[1] + t;
    c[3] = b[1] - t;
    c[5] = b[3] + u;
    c[7] = u - b[3];
  }

  T* src = in;
  T* dst = out;
  for (size_t k = 3; k < log2; ++k) {
    const size_t d = size_t(1) << k;
    const size_t h = d / 2;
    for (size_t s = 0; s < n; s += 2 * d) {
      dst[s] = src[s] + src[s + d];
      dst[s + d] = src[s] - src[s + d];
      dst[s + h] = src[s + h];
      dst[s + d + h] = src[s + d + h];
      phasor->Start(k);
      for (size_t j = 1; j < h; ++j) {
        const T c = phasor->Cos();
        const T sn = phasor->Sin();
        const T a = src[s + d + j];
        const T b = src[s + d + h + j];
        const T v = a * c - sn * b;
        const T w = a * sn + c * b;
        dst[s + j] = src[s + j] + v;
        dst[s + d - j] = src[s + j] - v;
        dst[s + d + j] = src[s + h + j] + w;
        dst[s + 2 * d - j] = w - src[s + h + j];
        phasor->Rotate();
      }
    }
    T* swap = src;
    src = dst;
    dst = swap;
  }
  if (src != out) {
    for (size_t i = 0; i < n; ++i) {
      out[i] = src[i];
    }
  }
}

template <typename T, size_t kLog2, typename Phasor>
void DirectTransform(T* in, T* out, const uint8_t* bit_rev, Phasor* phasor) {
  DirectTransform<T, kLog2, Phasor>(in, out, bit_rev, phasor, kLog2);
}

// Inverse transform from the packed layout to N times the signal, 3 <= log2 <= kLog2.
template <typename T, size_t kLog2, typename Phasor>
void InverseTransform(T* in, T* out, const uint8_t* bit_rev, Phasor* phasor, size_t log2) {
  if (log2 < 3 || log2 > kLog2) {
    return;
  }
  const size_t n = size_t(1) << log2;
  const size_t quarter = n / 4;

  T* src = in;
  T* dst = out;
  for (size_t k = log2 - 1; k >= 3; --k) {
    const size_t d = size_t(1) << k;
    const size_t h = d / 2;
    for (size_t s = 0; s < n; s += 2 * d) {
      dst[s] = src[s] + src[s + d];
      dst[s + d] = src[s] - src[s + d];
      dst[s + h] = T(2) * src[s + h];
      dst[s + d + h] = T(2) * src[s + d + h];
      phasor->Start(k);
      for (size_t j = 1; j < h; ++j) {
        const T c = phasor->Cos();
        const T sn = phasor->Sin();
        dst[s + j] = src[s + j] + src[s + d - j];
        dst[s + h + j] = src[s + d + j] - src[s + 2 * d - j];
        const T p = src[s + j] - src[s + d - j];
        const T q = src[s + d + j] + src[s + 2 * d - j];
        dst[s + d + j] = p * c + sn * q;
        dst[s + d + h + j] = q * c - sn * p;
        phasor->Rotate();
      }
    }
    T* swap = src;
    src = dst;
    dst = swap;
  }
  if (src != out) {
    for (size_t i = 0; i < n; ++i) {
      out[i] = src[i];
    }
  }

  // Eight-point stage, out -> in.
  for (size_t g = 0; g < n; g += 8) {
    const T* b = out + g;
    T* c = in + g;
    const T t = b[1] - b[3];
    const T u = b[5] + b[7];
    c[0] = b[0] + b[4];
    c[4] = b[0] - b[4];
    c[2] = T(2) * b[2];
    c[6] = T(2) * b[6];
    c[1] = b[1] + b[3];
    c[3] = b[5] - b[7];
    c[5] = (t + u) * fft_detail::kSqrtHalf<T>;
    c[7] = (u - t) * fft_detail::kSqrtHalf<T>;
  }

  // Radix-4 last stage with bit reversal, in -> out.
  for (size_t i = 0; i < n; i += 4) {
    const size_t r = ((bit_rev[i >> 8] | (size_t(bit_rev[i & 252]) << 8)) >> (16 - log2));
    const T* c = in + i;
    const T p = c[0] + c[2];
    const T q = c[0] - c[2];
    out[r] = p + T(2) * c[1];
    out[r + n / 2] = p - T(2) * c[1];
    out[r + quarter] = q + T(2) * c[3];
    out[r + 3 * quarter] = q - T(2) * c[3];
  }
}

template <typename T, size_t kLog2, typename Phasor>
void InverseTransform(T* in, T* out, const uint8_t* bit_rev, Phasor* phasor) {
  InverseTransform<T, kLog2, Phasor>(in, out, bit_rev, phasor, kLog2);
}

// A transform object of up to kSize points (a power of two, 8 .. 4,096).
template <typename T, size_t kSize, template <typename, size_t> class PhasorT>
class RealFFT {
 public:
  static constexpr size_t Log2(size_t n) { return n <= 1 ? 0 : 1 + Log2(n / 2); }
  static constexpr size_t kLog2 = Log2(kSize);
  static_assert((size_t(1) << kLog2) == kSize, "the size is a power of two");
  using Phasor = PhasorT<T, kLog2>;

  // Entry i is i with its eight bits reversed.
  static constexpr const uint8_t* bit_rev_256_lut_ = fft_detail::kBitReversal.data();

  void Init() { phasor_.Init(); }

  // in is overwritten with working data; out (a different array of N values) gets the result.
  void Direct(T* in, T* out) { DirectTransform<T, kLog2, Phasor>(in, out, bit_rev_256_lut_, &phasor_); }
  void Direct(T* in, T* out, size_t log2) {
    DirectTransform<T, kLog2, Phasor>(in, out, bit_rev_256_lut_, &phasor_, log2);
  }
  void Inverse(T* in, T* out) { InverseTransform<T, kLog2, Phasor>(in, out, bit_rev_256_lut_, &phasor_); }
  void Inverse(T* in, T* out, size_t log2) {
    InverseTransform<T, kLog2, Phasor>(in, out, bit_rev_256_lut_, &phasor_, log2);
  }

 private:
  Phasor phasor_;
};

}  // namespace dspkit
