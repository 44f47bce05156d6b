// Phase vocoder, short-time Fourier transform and spectral frame transformation.
#include "engines/grainfield/PhaseVocoder.h"

#include <cmath>
#include <cstring>

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/Random.h"
#include "engines/grainfield/Tables.h"

namespace grainfield {

namespace {

// Bytes of one stored spectrum (2,032 floats).
constexpr size_t kTextureBytes = 8128;

// Hands out consecutive pieces of one buffer. A request that does not fit returns null and takes
// nothing, so later, smaller requests may still succeed.
struct Arena {
  uint8_t* p;
  size_t left;
  void* Take(size_t bytes) {
    if (p == nullptr || bytes > left) {
      return nullptr;
    }
    void* r = p;
    p += bytes;
    left -= bytes;
    return r;
  }
};

// Truncation of a float that may be far outside the int range.
inline float Trunc(float x) { return std::trunc(x); }

// An integer kept in a float slot of the spectrum.
inline void StoreWord(float* slot, uint32_t v) { std::memcpy(slot, &v, sizeof v); }
// Copying the bytes keeps the integer exact and avoids aliasing trouble. Such a slot must not be
// used in float arithmetic before it is rewritten.
inline uint32_t LoadWord(const float* slot) {
  uint32_t v;
  std::memcpy(&v, slot, sizeof v);
  return v;
}

}  // namespace

// Memory is taken in a fixed order: FFT work buffers, sample rings, then spectra from what
// remains. In mono both work buffers come from the first buffer; in stereo each buffer supplies
// one.
void PhaseVocoder::Init(void** buffers, const size_t* sizes, const float* window, size_t fftSize,
                        int numChannels) {
  numChannels_ = numChannels;
  fft_.Init();
  const size_t hop = fftSize / 4;
  const size_t ringBytes = 24576;
  Arena arenas[2] = {{static_cast<uint8_t*>(buffers[0]), sizes[0]},
                     {numChannels > 1 ? static_cast<uint8_t*>(buffers[1]) : nullptr,
                      numChannels > 1 ? sizes[1] : 0}};
  // One pair of work buffers serves all channels. That works because Buffer finishes one channel
  // before the next, and what must last between frames lives in the rings and textures.
  float* a = static_cast<float*>(arenas[0].Take(fftSize * sizeof(float)));
  float* b = static_cast<float*>(arenas[numChannels > 1 ? 1 : 0].Take(fftSize * sizeof(float)));
  int16_t* rings[2] = {nullptr, nullptr};
  size_t textures = FrameTransformation::kMaxTextures;
  for (int c = 0; c < numChannels; ++c) {
    rings[c] = static_cast<int16_t*>(arenas[c].Take(ringBytes));
    // The channels use the smallest count found, so position selects the same texture in each. For
    // example, 65,408 bytes less a 16,384-byte work buffer and a 24,576-byte ring leave room for 3
    // textures.
    const size_t count = arenas[c].left / kTextureBytes;
    textures = count < textures ? count : textures;
  }
  for (int c = 0; c < numChannels; ++c) {
    stft_[c].Init(&fft_, fftSize, hop, a, b, window, rings[c], &transformation_[c]);
  }
  // A separate loop, because the common texture count is known only after every channel's ring has
  // been taken.
  for (int c = 0; c < numChannels; ++c) {
    float* memory = static_cast<float*>(arenas[c].Take(textures * kTextureBytes));
    transformation_[c].Init(memory, static_cast<int32_t>(fftSize), static_cast<int32_t>(textures));
  }
}

// Each channel walks the interleaved frames with stride 2. With one channel only the left outputs
// are written.
void PhaseVocoder::Process(const Parameters& p, const FloatFrame* in, FloatFrame* out, size_t n) {
  for (int c = 0; c < numChannels_; ++c) {
    stft_[c].Process(p, reinterpret_cast<const float*>(in) + c, reinterpret_cast<float*>(out) + c, n, 2);
  }
}

// Does the heavy spectral work apart from the sample streaming in Process, at most one frame per
// channel per call, so it has to run at least once per hop to keep up.
void PhaseVocoder::Buffer() {
  for (int c = 0; c < numChannels_; ++c) {
    stft_[c].Buffer();
  }
}

// The rings hold one FFT frame plus one hop; the extra hop gives Buffer time to compute while
// Process plays samples that are already finished.
void STFT::Init(SpectralFft* fft, size_t fftSize, size_t hopSize, float* a, float* b,
                const float* window, int16_t* rings, FrameTransformation* t) {
  fft_ = fft;
  fftSize_ = static_cast<int32_t>(fftSize);
  passes_ = 11;
  hopSize_ = static_cast<int32_t>(hopSize);
  bufferSize_ = fftSize_ + hopSize_;
  // The transforms bounce between two buffers: forward from a to b, spectral changes from b to a,
  // inverse from a to b.
  fftIn_ = a;
  fftOut_ = b;
  ifftIn_ = a;
  ifftOut_ = b;
  window_ = window;
  windowStride_ = 4096 / fftSize_;
  analysis_ = rings;
  synthesis_ = rings != nullptr ? rings + bufferSize_ : nullptr;
  if (rings != nullptr) {
    std::memset(rings, 0, static_cast<size_t>(bufferSize_) * 2 * sizeof(int16_t));
  }
  writePosition_ = 0;
  // The first frame is due after one hop and must end with it. With size 4096 and hop 1024 the
  // ring has 5,120 samples, so the frame starts at 2048 and wraps round to end at 1023.
  framePosition_ = (2 * hopSize_) % bufferSize_;
  hopFill_ = 0;
  framesReady_ = 0;
  framesDone_ = 0;
  parameters_ = nullptr;
  transformation_ = t;
}

// Input is stored and output fetched at the same ring position, so a sample comes out fftSize +
// hopSize frames after it went in. Without rings the output is silence.
void STFT::Process(const Parameters& p, const float* in, float* out, size_t n, size_t stride) {
  // Only the pointer is kept and Buffer reads through it later, so the parameters must outlive
  // this call.
  parameters_ = &p;
  if (analysis_ == nullptr) {
    for (size_t i = 0; i < n; ++i) {
      out[i * stride] = 0.0f;
    }
    return;
  }
  while (n > 0) {
    // Chunks stop at hop boundaries. The ring is a whole number of hops long, so a chunk also
    // never crosses the ring's end and the inner loop needs no wrap.
    int32_t chunk = hopSize_ - hopFill_;
    if (static_cast<size_t>(chunk) > n) {
      chunk = static_cast<int32_t>(n);
    }
    for (int32_t i = 0; i < chunk; ++i) {
      analysis_[writePosition_ + i] = ClipToShort(*in * 32768.0f);
      *out = static_cast<float>(synthesis_[writePosition_ + i]) / 16384.0f;
      in += stride;
      out += stride;
    }
    writePosition_ += chunk;
    if (writePosition_ >= bufferSize_) {
      writePosition_ -= bufferSize_;
    }
    hopFill_ += chunk;
    if (hopFill_ >= hopSize_) {
      ++framesReady_;
      hopFill_ -= hopSize_;
    }
    n -= static_cast<size_t>(chunk);
  }
}

void STFT::Buffer() {
  if (framesReady_ == framesDone_ || analysis_ == nullptr || fftIn_ == nullptr || fftOut_ == nullptr) {
    return;
  }
  for (int32_t i = 0; i < fftSize_; ++i) {
    int32_t j = framePosition_ + i;
    if (j >= bufferSize_) {
      j -= bufferSize_;
    }
    fftIn_[i] = window_[i * windowStride_] * static_cast<float>(analysis_[j]);
  }
  fft_->Direct(fftIn_, fftOut_);
  // With no textures the spectrum passes through unchanged.
  if (parameters_ != nullptr && transformation_ != nullptr && transformation_->texture_count() > 0) {
    transformation_->Process(*parameters_, fftOut_, ifftIn_);
  } else {
    std::memcpy(ifftIn_, fftOut_, static_cast<size_t>(fftSize_) * sizeof(float));
  }
  fft_->Inverse(ifftIn_, ifftOut_);
  // Scales for the transform length and the overlap of frames: size 4096 and hop 1024 give 1/8192.
  const float s = 1.0f / ((static_cast<float>(fftSize_) * static_cast<float>(fftSize_) /
                           static_cast<float>(hopSize_)) / 2.0f);
  const int32_t overlap = fftSize_ - hopSize_;
  for (int32_t i = 0; i < fftSize_; ++i) {
    int32_t j = framePosition_ + i;
    if (j >= bufferSize_) {
      j -= bufferSize_;
    }
    float v = Trunc(s * ifftOut_[i] * window_[i * windowStride_]);
    // The first three hops add to what earlier frames left there. The last hop is new ground that
    // still holds output already played, so it is overwritten instead of added to.
    if (i < overlap) {
      v += static_cast<float>(synthesis_[j]);
    }
    synthesis_[j] = ClipToShort(v);
  }
  ++framesDone_;
  framePosition_ += hopSize_;
  if (framePosition_ >= bufferSize_) {
    framePosition_ -= bufferSize_;
  }
}

void FrameTransformation::Init(float* memory, int32_t fftSize, int32_t numTextures) {
  fftSize_ = fftSize;
  // The top 16 bins are left out; size 4096 gives 2,032 bins, which is exactly kTextureBytes of
  // floats.
  size_ = fftSize / 2 - 16;
  if (memory == nullptr || numTextures < 2) {
    textureCount_ = 0;
    phases_ = nullptr;
    phaseDeltas_ = nullptr;
    return;
  }
  // The last texture is given up to hold two 16-bit arrays, phases and phase deltas, which
  // together fill it exactly. This is why at least two textures are needed.
  textureCount_ = numTextures - 1;
  for (int32_t i = 0; i < numTextures; ++i) {
    textures_[i] = memory + i * size_;
  }
  phases_ = reinterpret_cast<uint16_t*>(textures_[textureCount_]);
  phaseDeltas_ = phases_ + size_;
  for (int32_t i = 0; i < textureCount_; ++i) {
    std::memset(textures_[i], 0, static_cast<size_t>(size_) * sizeof(float));
  }
  glitchAlgorithm_ = 0;
}

// Spectra hold real parts in the lower half and imaginary parts in the upper half. Both arrays are
// scratch: magnitudes go from the textures to out, warped into in, then shifted back into out, so
// the contents of in are lost.
void FrameTransformation::Process(const Parameters& p, float* in, float* out) {
  const int32_t half = fftSize_ / 2;
  in[0] = 0.0f;
  in[half] = 0.0f;
  const float ratio = dspkit::PitchRatio(p.pitch);
  // While frozen neither textures nor phase deltas are refreshed; the sound goes on from the
  // stored magnitudes and phases that keep advancing.
  if (!p.freeze) {
    RectangularToPolar(in);
    StoreMagnitudes(in, p.position, p.spectralRefreshRate);
  }
  ReplayMagnitudes(out, p.position);
  WarpMagnitudes(out, in, p.spectralWarp);
  ShiftMagnitudes(in, out, ratio);
  if (p.gate) {
    AddGlitch(out);
  }
  QuantizeMagnitudes(out, p.spectralQuantization);
  SetPhases(out, p.spectralPhaseRandomization, ratio);
  PolarToRectangular(out);
  for (int32_t k = size_; k < half; ++k) {
    out[k] = 0.0f;
    out[half + k] = 0.0f;
  }
  // Drawn only while the gate is low, so one glitch type holds for as long as the gate stays high.
  if (!p.gate) {
    glitchAlgorithm_ = static_cast<uint8_t>((dspkit::Random::NextWord() >> 16) & 3);
  }
  // PolarToRectangular starts at bin 1, which leaves a magnitude in out[0] and a raw integer phase
  // in out[half]; both must be cleared before the inverse transform.
  out[0] = 0.0f;
  out[half] = 0.0f;
}

// Angles are 16-bit with 65,536 steps per turn, so ordinary integer overflow wraps them correctly.
void FrameTransformation::RectangularToPolar(float* in) {
  const int32_t half = fftSize_ / 2;
  for (int32_t k = 1; k < size_; ++k) {
    const float x = in[k];
    const float y = in[half + k];
    const float q = x * x + y * y;
    float magnitude = 0.0f;
    uint16_t angle = 0;
    // Zero, NaN and nearly overflowing energies fall through to magnitude 0 and angle 0.
    if (q > 0.0f && q < 3.0e38f) {
      const float r = dspkit::FastInverseSqrt(q);
      magnitude = q * r;
      const float ax = std::fabs(x);
      const float ay = std::fabs(y);
      int32_t a;
      // The table is indexed by the smaller component over the magnitude, and the steeper half of
      // the quadrant is mirrored around 16384, a quarter turn. The cap at 512 protects the table
      // from rounding in the approximate root.
      if (ay <= ax) {
        int32_t i = static_cast<int32_t>(ay * r * 512.0f + 0.5f);
        a = dspkit::atan_lut[i > 512 ? 512 : i];
      } else {
        int32_t i = static_cast<int32_t>(ax * r * 512.0f + 0.5f);
        a = 16384 - dspkit::atan_lut[i > 512 ? 512 : i];
      }
      // Unfolds the first-quadrant angle by sign: for x = -1 and y = 1, an angle of 8192 becomes
      // -8192 and then 24,576, which is 135 degrees.
      if (std::signbit(x) != std::signbit(y)) {
        a = -a;
      }
      if (std::signbit(x)) {
        a += 32768;
      }
      angle = static_cast<uint16_t>(a);
    }
    in[k] = magnitude;
    // Measured against the phase that SetPhases has already advanced, and modulo a turn: from
    // 65,500 to 100 gives 136.
    phaseDeltas_[k] = static_cast<uint16_t>(angle - phases_[k]);
    phases_[k] = angle;
  }
}

void FrameTransformation::Positions(float position, int32_t* i0, int32_t* i1, float* f) const {
  position = dspkit::Clamp(position, 0.0f, 1.0f);
  const float pos = position * static_cast<float>(textureCount_ - 1);
  *i0 = static_cast<int32_t>(pos);
  if (*i0 > textureCount_ - 1) {
    *i0 = textureCount_ - 1;
  }
  *f = pos - static_cast<float>(*i0);
  *i1 = position == 1.0f || *i0 + 1 >= textureCount_ ? *i0 : *i0 + 1;
}

void FrameTransformation::StoreMagnitudes(const float* m, float position, float rate) {
  int32_t i0, i1;
  float f;
  Positions(position, &i0, &i1, &f);
  float* t0 = textures_[i0];
  float* t1 = textures_[i1];
  const float w0 = 1.0f - f;
  const float w1 = f;
  // Slow refresh: each bin is updated at random, otherwise left alone. A rate of 0.25 gives
  // threshold 16,383, so about a quarter of the bins change per frame.
  if (rate < 0.5f) {
    const float r2 = 2.0f * rate;
    const uint32_t threshold = static_cast<uint32_t>(r2 * r2 * 65535.0f);
    for (int32_t k = 0; k < size_; ++k) {
      const float g = (dspkit::Random::NextWord() >> 16) <= threshold ? 1.0f : 0.0f;
      t0[k] += w0 * g * (m[k] - t0[k]);
      t1[k] += w1 * g * (m[k] - t1[k]);
    }
    return;
  }
  // From rate 0.5 to 0.75 every bin follows the input, with a step that falls from the full
  // difference to half of it.
  const float v = 2.0f * (rate - 0.5f);
  if (v < 0.5f) {
    for (int32_t k = 0; k < size_; ++k) {
      t0[k] += (1.0f - v) * w0 * (m[k] - t0[k]);
      t1[k] += (1.0f - v) * w1 * (m[k] - t1[k]);
    }
    return;
  }
  // From 0.75 up the textures build up. The start (g = 0.5, half kept) joins the branch above
  // smoothly; at rate 1, g is 0.745 and 0.85 is kept at full weight, so a steady input settles
  // near five times its level.
  const float c = (v - 0.5f) * 0.7f + 0.5f;
  const float g = 2.0f * (c - 0.5f) * (c - 0.5f) + 0.5f;
  for (int32_t k = 0; k < size_; ++k) {
    t0[k] = g * w0 * m[k] + (1.0f - (1.0f - c) * w0) * t0[k];
    t1[k] = g * w1 * m[k] + (1.0f - (1.0f - c) * w1) * t1[k];
  }
}

void FrameTransformation::ReplayMagnitudes(float* out, float position) const {
  int32_t i0, i1;
  float f;
  Positions(position, &i0, &i1, &f);
  const float* t0 = textures_[i0];
  const float* t1 = textures_[i1];
  for (int32_t k = 0; k < size_; ++k) {
    out[k] = t0[k] + f * (t1[k] - t0[k]);
  }
}

// Bin k takes its magnitude from a position given by a cubic in k / size_, whose coefficients are
// blended from two adjacent table rows. Warp 0.3 gives 1.2: row 1 with a fifth of row 2 mixed in.
void FrameTransformation::WarpMagnitudes(const float* src, float* dst, float warp) const {
  warp = dspkit::Clamp(warp, 0.0f, 1.0f);
  const float scaled = 4.0f * warp;
  int32_t j = static_cast<int32_t>(scaled);
  // At warp 1 the row pair is 4 and 5 with blend 0, so the table needs six rows.
  if (j > 4) {
    j = 4;
  }
  const float t = scaled - static_cast<float>(j);
  float c[4];
  for (int i = 0; i < 4; ++i) {
    c[i] = kWarpPolynomials[j][i] + t * (kWarpPolynomials[j + 1][i] - kWarpPolynomials[j][i]);
  }
  const float step = 1.0f / static_cast<float>(size_);
  // Keeps i + 1 inside the spectrum.
  const float top = static_cast<float>(size_ - 2);
  float x = 0.0f;
  dst[0] = src[0];
  for (int32_t k = 1; k < size_; ++k) {
    x += step;
    float w = (c[3] + x * (c[2] + x * (c[1] + x * c[0]))) * static_cast<float>(size_);
    w = w > 0.0f ? (w < top ? w : top) : 0.0f;  // NaN becomes 0 too
    const int32_t i = static_cast<int32_t>(w);
    const float frac = w - static_cast<float>(i);
    dst[k] = src[i] + frac * (src[i + 1] - src[i]);
  }
}

void FrameTransformation::ShiftMagnitudes(const float* src, float* dst, float ratio) const {
  // The upper half of dst is free at this stage, as SetPhases fills it only later; src must be a
  // different array.
  float* scratch = dst + fftSize_ / 2;
  if (ratio == 1.0f) {
    std::memcpy(scratch, src, static_cast<size_t>(size_) * sizeof(float));
  } else if (ratio > 1.0f) {
    const float step = 1.0f / ratio;
    const float top = static_cast<float>(size_ - 2);
    scratch[0] = 0.0f;
    float p = 1.0f;
    for (int32_t k = 1; k < size_; ++k) {
      const float q = p < top ? p : top;
      const int32_t i = static_cast<int32_t>(q);
      const float frac = q - static_cast<float>(i);
      scratch[k] = src[i] + frac * (src[i + 1] - src[i]);
      p += step;
    }
  } else {
    // Shifting down scatters instead, so bins that land together add up and none is skipped. At
    // ratio 0.5, bin 4 lands on 2.5 and is split equally between bins 2 and 3.
    std::memset(scratch, 0, static_cast<size_t>(size_) * sizeof(float));
    const float top = static_cast<float>(size_ - 2);
    float p = 1.0f;
    for (int32_t k = 1; k < size_; ++k) {
      const float q = p < top ? p : top;
      const int32_t i = static_cast<int32_t>(q);
      const float frac = q - static_cast<float>(i);
      scratch[i] += (1.0f - frac) * src[k];
      scratch[i + 1] += frac * src[k];
      p += ratio;
    }
  }
  std::memcpy(dst, scratch, static_cast<size_t>(size_) * sizeof(float));
}

void FrameTransformation::AddGlitch(float* m) const {
  switch (glitchAlgorithm_) {
    case 0: {
      // Holds a bin picked with a chance of 1 in 16 and lets it grow by 1 % per bin; bins before
      // the first pick become 0.
      float held = 0.0f;
      for (int32_t k = 0; k < size_; ++k) {
        if (((dspkit::Random::NextWord() >> 16) & 0xF) == 0) {
          held = m[k];
        }
        m[k] = held;
        held *= 1.01f;
      }
      break;
    }
    case 1: {
      const uint32_t word = dspkit::Random::NextWord();
      // A step from 1 to 2.75 in quarters. The reads run ahead of the writes until p wraps, after
      // which they pick up bins already rewritten.
      const float step = static_cast<float>((word >> 16) & 7) / 4.0f + 1.0f;
      float p = 0.0f;
      for (int32_t k = 0; k < size_; ++k) {
        p += step;
        if (p >= static_cast<float>(size_)) {
          p = 0.0f;
        }
        m[k] = m[static_cast<int32_t>(p)];
      }
      break;
    }
    case 2: {
      // The first pass removes the strongest bin; the second finds the next strongest and boosts
      // it eightfold.
      for (int pass = 0; pass < 2; ++pass) {
        int32_t best = 0;
        for (int32_t k = 1; k < size_; ++k) {
          if (m[k] > m[best]) {
            best = k;
          }
        }
        m[best] = pass == 0 ? 0.0f : m[best] * 8.0f;
      }
      break;
    }
    default: {
      for (int32_t k = 0; k < size_; ++k) {
        if (((dspkit::Random::NextWord() >> 16) & 0xF) == 0) {
          m[k] *= static_cast<float>(k) / 16.0f;
        }
      }
      break;
    }
  }
}

void FrameTransformation::QuantizeMagnitudes(float* m, float q) const {
  // Truncates magnitudes to multiples of 1 / s: with s = 0.01, 250 becomes 200 and anything below
  // 100 vanishes. Between 0.48 and 0.52 nothing changes.
  if (q <= 0.48f) {
    const float s = dspkit::PitchRatio(-108.0f * (1.0f - 4.0f * q * q)) * 0.5f /
                    static_cast<float>(fftSize_);
    for (int32_t k = 0; k < size_; ++k) {
      m[k] = Trunc(s * m[k]) / s;
    }
  } else if (q >= 0.52f && size_ >= 2) {
    const float a = 2.0f * (q - 0.52f);
    float peak = m[0];
    for (int32_t k = 1; k < size_; ++k) {
      peak = m[k] > peak ? m[k] : peak;
    }
    for (int32_t k = 1; k < size_; ++k) {
      // The small constant avoids dividing by zero in silence. Strong bins sink and weaker ones
      // rise: at q = 1, a bin at the peak drops to 0.04 of it, while one at 0.25 rises to about
      // 0.41.
      const float x = m[k] / (peak + 0.0001f);
      const float y = 1.0f - x;
      m[k] = peak * (x + a * (4.0f * x * y * y * y - x));
    }
  }
}

// Puts this frame's phases into the upper half of s and advances the stored ones for the next
// frame, by the phase delta scaled with the pitch ratio.
void FrameTransformation::SetPhases(float* s, float randomization, float ratio) {
  float* held = s + fftSize_ / 2;
  for (int32_t k = 0; k < size_; ++k) {
    StoreWord(held + k, phases_[k]);
    phases_[k] = static_cast<uint16_t>(phases_[k] +
                                       static_cast<uint32_t>(ratio * static_cast<float>(phaseDeltas_[k])));
  }
  // Settings up to 0.05 add no randomness. At z = 0.5 the amount is 8192, which shifts a phase by
  // up to a quarter turn either way; at z = 1 by up to a full turn.
  const float z = dspkit::Clamp((randomization - 0.05f) * 1.06f, 0.0f, 1.0f);
  const int32_t amount = static_cast<int32_t>(z * z * 32768.0f);
  for (int32_t k = 0; k < size_; ++k) {
    const int32_t w = static_cast<int32_t>(dspkit::Random::NextWord());
    const int32_t phase = static_cast<int32_t>(LoadWord(held + k));
    // The random offset goes only into this frame's copy, so it does not accumulate in phases_.
    StoreWord(held + k, static_cast<uint32_t>(phase + (((w >> 16) * amount) >> 14)));
  }
}

void FrameTransformation::PolarToRectangular(float* s) const {
  const int32_t half = fftSize_ / 2;
  const float* held = s + half;
  for (int32_t k = 1; k < size_; ++k) {
    const float m = s[k];
    // Must be read before the sine result overwrites the same slot. The mask wraps phases that the
    // random offset pushed beyond one turn.
    const uint32_t phi = LoadWord(held + k) & 0xFFFF;
    // Dropping 6 bits leaves 1,024 table steps per turn; 256 entries further on is a quarter turn,
    // which gives the cosine. The table therefore needs 1,280 entries.
    s[k] = m * lut_sin[(phi >> 6) + 256];
    s[half + k] = m * lut_sin[phi >> 6];
  }
}

}  // namespace grainfield
