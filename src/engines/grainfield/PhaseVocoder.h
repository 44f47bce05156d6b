// Spectral playback: a phase vocoder cutting each channel into 4,096-sample frames at a hop
// of 1,024 (16-bit analysis and synthesis rings), and the frame transformation that stores,
// blends, warps, transposes, damages and quantizes magnitude spectra and advances the phases.
// Sample transfer runs in the audio block; the transforms run between blocks (Buffer).
#pragma once

#include "engines/dspkit/Fft.h"
#include "engines/grainfield/Types.h"

namespace grainfield {

using SpectralFft = dspkit::RealFFT<float, 4096, dspkit::RotationPhasor>;

class FrameTransformation {
 public:
  static constexpr int32_t kMaxTextures = 7;

  void Init(float* memory, int32_t fftSize, int32_t numTextures);
  void Process(const Parameters& p, float* in, float* out);

  void RectangularToPolar(float* in);
  void StoreMagnitudes(const float* m, float position, float rate);
  void ReplayMagnitudes(float* out, float position) const;
  void WarpMagnitudes(const float* src, float* dst, float warp) const;
  void ShiftMagnitudes(const float* src, float* dst, float ratio) const;
  void AddGlitch(float* m) const;
  void QuantizeMagnitudes(float* m, float q) const;
  void SetPhases(float* s, float randomization, float ratio);
  void PolarToRectangular(float* s) const;

  int32_t texture_count() const { return textureCount_; }
  const float* texture(int i) const { return textures_[i]; }
  void set_glitch_algorithm(uint8_t a) { glitchAlgorithm_ = a & 3; }

 private:
  void Positions(float position, int32_t* i0, int32_t* i1, float* f) const;

  int32_t fftSize_ = 4096;
  int32_t textureCount_ = 0;
  int32_t size_ = 2032;
  float* textures_[kMaxTextures] = {};
  uint16_t* phases_ = nullptr;
  uint16_t* phaseDeltas_ = nullptr;
  uint8_t glitchAlgorithm_ = 0;
};

class STFT {
 public:
  void Init(SpectralFft* fft, size_t fftSize, size_t hopSize, float* a, float* b,
            const float* window, int16_t* rings, FrameTransformation* t);
  void Process(const Parameters& p, const float* in, float* out, size_t n, size_t stride);
  void Buffer();

 private:
  SpectralFft* fft_ = nullptr;
  int32_t fftSize_ = 4096;
  int32_t passes_ = 11;
  int32_t hopSize_ = 1024;
  int32_t bufferSize_ = 5120;
  float* fftIn_ = nullptr;
  float* fftOut_ = nullptr;
  float* ifftIn_ = nullptr;
  float* ifftOut_ = nullptr;
  const float* window_ = nullptr;
  int32_t windowStride_ = 1;
  int16_t* analysis_ = nullptr;
  int16_t* synthesis_ = nullptr;
  int32_t writePosition_ = 0;
  int32_t framePosition_ = 0;
  int32_t hopFill_ = 0;
  uint32_t framesReady_ = 0;
  uint32_t framesDone_ = 0;
  const Parameters* parameters_ = nullptr;
  FrameTransformation* transformation_ = nullptr;
};

class PhaseVocoder {
 public:
  // buffers / sizes: the channel memories (numChannels of them), laid out as byte arenas.
  void Init(void** buffers, const size_t* sizes, const float* window, size_t fftSize, int numChannels);
  void Process(const Parameters& p, const FloatFrame* in, FloatFrame* out, size_t n);
  void Buffer();

  const FrameTransformation& transformation(int c) const { return transformation_[c]; }
  FrameTransformation& transformation(int c) { return transformation_[c]; }

 private:
  SpectralFft fft_;
  STFT stft_[2];
  FrameTransformation transformation_[2];
  int32_t numChannels_ = 0;
};

}  // namespace grainfield
