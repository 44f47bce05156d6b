// Time stretching by waveform-similarity overlap-add: two alternating half-overlapping windows
// whose starts are aligned by a one-bit sign correlation that runs between blocks.
#pragma once

#include <bit>

#include "engines/dspkit/Dsp.h"
#include "engines/grainfield/AudioBuffer.h"

namespace grainfield {

// Finds where one run of sign bits best matches another by sliding the source along the
// destination one bit at a time. LoadCorrelator fills both arrays and calls StartSearch;
// EvaluateNextCandidate then tries one offset per call, so the caller can spread a search over
// time. best_position may be read before the search is done and then gives the best offset so far.
class Correlator {
 public:
  static constexpr int kSourceWords = 130;
  // Twice the source, because the source slides by up to its own length: with n source words, the
  // last candidate's shifted read touches word 2n - 1.
  static constexpr int kDestinationWords = 260;

  void Init(uint32_t* source, uint32_t* destination) {
    source_ = source;
    destination_ = destination;
    offset_ = 0;
    bestMatch_ = 0;
    size_ = 0;
    done_ = true;
  }

  void StartSearch(int32_t size, int32_t offset, int32_t increment) {
    size_ = size;
    offset_ = offset;
    increment_ = increment;
    bestScore_ = 0;
    bestMatch_ = 0;
    candidate_ = 0;
    done_ = false;
  }

  void EvaluateNextCandidate() {
    if (done_) {
      return;
    }
    const int32_t c = candidate_;
    const int32_t s = c & 31;
    const int32_t w = c >> 5;
    const int32_t words = size_ / 32 > 1 ? size_ / 32 : 1;
    uint32_t score = 0;
    for (int32_t k = 0; k < words; ++k) {
      uint32_t d = destination_[w + k];
      // The earliest sample is the highest bit, so shifting left by s moves later samples up and
      // the next word fills the gap. At s = 0 that fill would shift by 32, which is undefined.
      if (s != 0) {
        d = (d << s) | (destination_[w + k + 1] >> (32 - s));
      }
      // The inverted XOR has a one wherever the two signs agree, so the score counts agreements.
      score += static_cast<uint32_t>(std::popcount(~(source_[k] ^ d)));
    }
    // On a tie the earliest candidate stays.
    if (score > bestScore_) {
      bestScore_ = score;
      bestMatch_ = c;
    }
    candidate_ = c + 1;
    done_ = candidate_ >= size_;
  }

  // Turns the best bit index into samples with the 16.16 increment: 81920 (1.25 samples) and match
  // 100 give (5120 * 100) >> 12 = 125 samples past offset_.
  int32_t best_position() const { return offset_ + (((increment_ >> 4) * bestMatch_) >> 12); }
  int32_t size() const { return size_; }
  bool done() const { return done_; }
  uint32_t* source() { return source_; }
  uint32_t* destination() { return destination_; }

 private:
  uint32_t* source_ = nullptr;
  uint32_t* destination_ = nullptr;
  int32_t offset_ = 0;
  int32_t increment_ = 0;
  int32_t size_ = 0;
  int32_t candidate_ = 0;
  uint32_t bestScore_ = 0;
  int32_t bestMatch_ = 0;
  bool done_ = true;
};

// One overlap-add window. phase_ counts source samples in 16.16 from firstSample_, and
// followerScheduled_ keeps the midpoint from starting the other window more than once.
struct Window {
  int32_t firstSample_ = 0;
  int32_t phase_ = 0;
  int32_t phaseIncrement_ = 0;
  float envelopeIncrement_ = 0.0f;
  bool done_ = true;
  bool halfDone_ = false;
  bool followerScheduled_ = false;
};

// Play renders both windows and, at a window's midpoint, calls ScheduleAlignedWindow, which takes
// the search result and clears correlatorLoaded_. LoadCorrelator and the candidate evaluations
// have to follow before the next midpoint; otherwise the next window is placed by an old or
// partial match.
class WSOLASamplePlayer {
 public:
  void Init(Correlator* correlator, int numChannels) {
    correlator_ = correlator;
    windows_[0] = Window{};
    windows_[1] = Window{};
    windowSize_ = 2048;
    numChannels_ = numChannels;
    pitch_ = 0.0f;
    smoothedPitch_ = 0.0f;
    position_ = 0.0f;
    size_ = 0.0f;
    pitchRatio_ = 1.0f;
    // Starts as true so that nothing is loaded until the first window has set searchSource_ and
    // searchTarget_.
    correlatorLoaded_ = true;
    searchSource_ = 0;
    searchTarget_ = 0;
    triggerRamp_ = 0.0f;
    triggerRampRate_ = 0.5f;
    blocksSinceTrigger_ = 0;
  }

  template <int resolution>
  void LoadCorrelator(const AudioBuffer<resolution>* buffers) {
    if (correlatorLoaded_) {
      return;
    }
    const float scale = dspkit::Clamp(static_cast<float>(windowSize_) / 2048.0f, 1.0f, 2.0f);
    // Longer windows and higher pitches are sampled more coarsely, which bounds the search: at
    // ratio 1.25, windows of 2,048 and of 4,096 samples both give 1,639 bits.
    const float ratio = pitchRatio_ > 1.25f ? pitchRatio_ : 1.25f;
    const int32_t step = static_cast<int32_t>(scale * 65536.0f * ratio);
    const int32_t bits = ReadSignBits(buffers, step, searchSource_, windowSize_,
                                      correlator_->source(), Correlator::kSourceWords);
    ReadSignBits(buffers, step, searchTarget_ - windowSize_, 2 * windowSize_,
                 correlator_->destination(), Correlator::kDestinationWords - 1);
    // The offset is the centre of the window that candidate 0 would start, because
    // ScheduleAlignedWindow expects a centre and subtracts half a window.
    correlator_->StartSearch(bits, searchTarget_ - windowSize_ + windowSize_ / 2, step);
    correlatorLoaded_ = true;
  }

  // Sign bits of the (left plus right) linear reads, 32 to a word, first bit highest.
  template <int resolution>
  int32_t ReadSignBits(const AudioBuffer<resolution>* buffers, int32_t increment, int32_t start,
                       int32_t count, uint32_t* bits, int32_t maxWords) const {
    start = buffers[0].Wrap(start);
    int32_t written = 0;
    uint32_t word = 0;
    int32_t words = 0;
    for (int64_t p = 0; (p >> 16) < count && words < maxWords; p += increment) {
      const int32_t i = start + static_cast<int32_t>(p >> 16);
      const float t = static_cast<float>(p & 0xFFFF) / 65536.0f;
      float v = buffers[0].ReadLinear(i, t);
      if (numChannels_ == 2) {
        v += buffers[1].ReadLinear(i, t);
      }
      word = (word << 1) | (v > 0.0f ? 1u : 0u);
      ++written;
      if ((written & 31) == 0) {
        bits[words++] = word;
        word = 0;
      }
    }
    // A partial word moves up so that its first bit is the highest: 1,639 reads make 51 full words
    // and 7 bits shifted by 25, and the returned count rounds up to 1,664.
    if ((written & 31) != 0 && words < maxWords) {
      bits[words++] = word << (32 - (written & 31));
    }
    // One more zero word so that a shifted read past the last one stays defined.
    bits[words] = 0;
    return words * 32;
  }

  template <int resolution>
  void ScheduleAlignedWindow(const AudioBuffer<resolution>* buffers, Window* w) {
    const int32_t bufferSize = buffers[0].size();
    const int32_t start = correlator_->best_position();
    correlatorLoaded_ = false;
    w->phase_ = 0;
    // This window keeps the ratio and length that were current during its search; both are updated
    // only further down, for the next window.
    w->phaseIncrement_ = static_cast<int32_t>(pitchRatio_ * 65536.0f);
    w->firstSample_ = buffers[0].Wrap(bufferSize - windowSize_ / 2 + start);
    w->envelopeIncrement_ = 2.0f / static_cast<float>(windowSize_);
    w->done_ = false;
    w->halfDone_ = false;
    w->followerScheduled_ = false;

    const float d = pitch_ - smoothedPitch_;
    // The pitch moves by at most 12 per window: a jump from 0 to 30 passes through 12 and 24.
    const float step = d < 0.0f ? (-d < 12.0f ? -d : 12.0f) : (d < 12.0f ? d : 12.0f);
    smoothedPitch_ += d < 0.0f ? -step : step;
    pitchRatio_ = dspkit::PitchRatio(smoothedPitch_);
    const float inverse = dspkit::PitchRatio(-smoothedPitch_);

    const int32_t target = static_cast<int32_t>(dspkit::PitchRatio((size_ - 1.0f) * 60.0f) * 4096.0f);
    const int32_t error = target - windowSize_;
    if (error > 64 || error < -64) {
      // Closes a 32nd of the gap and rounds down to a multiple of 4: 2,048 with a target of 4,096
      // becomes 2,112. Growth stops once less than 128 is missing, since the step is then below 4.
      windowSize_ += error >> 5;
      windowSize_ = (windowSize_ / 4) * 4;
    }
    int32_t room = bufferSize - (static_cast<int32_t>(inverse * 2.0f * static_cast<float>(windowSize_)) +
                                 2 * windowSize_);
    // When the windows leave no room in the ring, position_ has no effect.
    if (room < 0) {
      room = 0;
    }
    // The next window overlaps this one from its centre onwards, so the sound from there is what
    // the search has to match.
    searchSource_ = start;
    searchTarget_ = buffers[0].head() - windowSize_ - static_cast<int32_t>(position_ * static_cast<float>(room));
  }

  template <int resolution>
  void Play(const AudioBuffer<resolution>* buffers, const Parameters& p, float* out, size_t n) {
    // Counted before the trigger is handled, so the division below sees at least 1.
    ++blocksSinceTrigger_;
    if (p.trigger) {
      triggerRampRate_ = dspkit::Clamp(1.0f / static_cast<float>(blocksSinceTrigger_), 0.0001f, 0.1f);
      blocksSinceTrigger_ = 0;
      triggerRamp_ = 0.0f;
    }
    triggerRamp_ += triggerRampRate_;
    if (triggerRamp_ > 1.0f) {
      triggerRamp_ = 1.0f;
    }
    pitch_ = p.pitch;
    // A trigger throws the position back towards 1, and the ramp returns it over about the last
    // trigger interval, in no fewer than 10 blocks. With triggers 50 blocks apart and p.position
    // at 0.2, the first block gives 0.2 + 0.8 * 0.98 = 0.984.
    position_ = p.position + (1.0f - p.position) * (1.0f - triggerRamp_);
    size_ = p.size;
    if (windows_[0].done_ && windows_[1].done_) {
      // Window 0 starts alone, and this flag keeps window 1 from scheduling a follower over it.
      windows_[1].followerScheduled_ = true;
      ScheduleAlignedWindow(buffers, &windows_[0]);
    }
    for (size_t t = 0; t < n; ++t) {
      float l = 0.0f;
      float r = 0.0f;
      for (Window& w : windows_) {
        if (w.done_) {
          continue;
        }
        // The envelope position follows source samples, not output samples: it reaches 1 at half
        // the window and 2 at its end, whatever the pitch.
        const float e = w.envelopeIncrement_ * static_cast<float>(w.phase_ >> 16);
        w.done_ = e >= 2.0f;
        w.halfDone_ = e >= 1.0f;
        const float gain = e < 1.0f ? e : 2.0f - e;
        const int32_t i = w.firstSample_ + (w.phase_ >> 16);
        const float frac = static_cast<float>(w.phase_ & 0xFFFF) / 65536.0f;
        const float vl = buffers[0].ReadHermite(i, frac);
        if (numChannels_ == 1) {
          l += gain * vl;
          r += gain * vl;
        } else {
          l += gain * vl;
          r += gain * buffers[1].ReadHermite(i, frac);
        }
        w.phase_ += w.phaseIncrement_;
      }
      for (int k = 0; k < 2; ++k) {
        Window& w = windows_[k];
        if (w.halfDone_ && !w.followerScheduled_) {
          w.followerScheduled_ = true;
          Window& other = windows_[1 - k];
          ScheduleAlignedWindow(buffers, &other);
          // The follower is first heard on the next sample. Starting one increment in makes it run
          // as if it had begun here at gain 0, so at equal pitch the two gains add up to about 1.
          other.phase_ = other.phaseIncrement_;
        }
      }
      out[2 * t] = l;
      out[2 * t + 1] = r;
    }
  }

  int32_t window_size() const { return windowSize_; }
  float pitch_ratio() const { return pitchRatio_; }

 private:
  Correlator* correlator_ = nullptr;
  Window windows_[2];
  int32_t windowSize_ = 2048;
  int32_t numChannels_ = 2;
  float pitch_ = 0.0f;
  float smoothedPitch_ = 0.0f;
  float position_ = 0.0f;
  float size_ = 0.0f;
  float pitchRatio_ = 1.0f;
  bool correlatorLoaded_ = true;
  int32_t searchSource_ = 0;
  int32_t searchTarget_ = 0;
  float triggerRamp_ = 0.0f;
  float triggerRampRate_ = 0.5f;
  int32_t blocksSinceTrigger_ = 0;
};

}  // namespace grainfield
