// The plate reverb's runs: stages over whole runs, a run ending where a stage would wrap.
#include <algorithm>

#include "engines/dspkit/Int16Runs.h"
#include "engines/grainfield/Effects.h"

namespace grainfield {

namespace {
constexpr float kScale = 4096.0f;
constexpr int32_t kSmearWrite = 100;
// The first all-pass as {write, read} offsets (the smearing writes into it), then the others.
constexpr int32_t kFirst[2] = {0, 112};
constexpr int32_t kInput[3][2] = {{114, 275}, {277, 517}, {519, 917}};
constexpr int32_t kLeftDelayRead = 11602;
constexpr int32_t kRightDelayRead = 8022;
// Branches as {read, write} of two all-passes and the delay's write; the first all-pass's
// coefficient takes the branch's sign, the second the other.
constexpr int32_t kLeft[5] = {2571, 919, 4610, 2573, 4612};
constexpr int32_t kRight[5] = {9936, 8024, 11600, 9938, 11602};
// Every offset a stage reads or writes whole runs at.
constexpr uint32_t kRunOffsets[] = {0,    100,  112,  114,  275,  277,   517,   519,   917,  919,
                                    2571, 2573, 4610, 4612, 8024, 9936, 9938, 11600, 11602};
// The smearing and the first all-pass go over chunks this short.
constexpr size_t kChunk = 8;
// Within these the smearing reads the first all-pass's writes of more than a chunk before and its
// own of more than a chunk after, and the left delay reads past the run and no further than the
// memory's end (so only the first all-pass's coming writes, which it reads before): the stages
// keep their order over a run.
constexpr float kSmearRunLow = static_cast<float>(kChunk);
constexpr float kSmearRunHigh = 90.0f;
constexpr float kDelayRunLow = static_cast<float>(Reverb::kRun);
constexpr float kDelayRunHigh = 4781.0f;  // reads at most the memory's last entry
}  // namespace

void Reverb::Process(FloatFrame* frames, size_t n) {
  for (size_t start = 0, m = 0; start < n; start += m) {
    if (clear_ < 0) [[unlikely]] {
      clear_ = Clearance();
    }
    // A run ends where a stage would wrap around the ring's end.
    m = std::min({n - start, kRun, static_cast<size_t>(clear_) + 1});
    clear_ -= static_cast<int32_t>(m);
    Run run;
    if (Prepare(frames + start, m, run)) [[likely]] {
      // The left delay's reads reach the first all-pass's coming writes: they go first.
      ReadLeftDelay(run, 0, m);
      InputStages(run, 0, m);
      Branches(run, 0, m);
    } else {
      ProcessEachFrame(run, m);
    }
    for (size_t i = 0; i < m; ++i) {
      const size_t k = m - 1 - i;
      FloatFrame& f = frames[start + i];
      f.l += amount_ * (2.0f * run.left[k] - f.l);
      f.r += amount_ * (2.0f * run.right[k] - f.r);
    }
  }
}

bool Reverb::Prepare(const FloatFrame* frames, size_t n, Run& run) {
  // The write position and the modulation are local copies: the run written may not change them.
  int32_t write = writeIndex_;
  Modulation modulation = modulation_;
  bool regular = modulation.regular;
  for (size_t i = 0; i < n; ++i) {
    const size_t k = n - 1 - i;
    write = write == 0 ? kSize - 1 : write - 1;
    if ((write & 31) == 0) {
      lfo1_.Step();
      lfo2_.Step();
      Modulate();
      modulation = modulation_;
      regular &= modulation.regular;
    }
    run.smear[k] = modulation.smear;
    run.delay[k] = modulation.delay;
    run.left[k] = (frames[i].l + frames[i].r) * inputGain_;
  }
  writeIndex_ = write;
  return regular;
}

void Reverb::Modulate() {
  const float smear = (lfo1_.value() + 0.5f) * 60.0f + 10.0f;
  const float delay = (lfo2_.value() + 0.5f) * 100.0f + 4680.0f;
  modulation_ = {smear, delay,
                 smear >= kSmearRunLow && smear < kSmearRunHigh && delay >= kDelayRunLow &&
                     delay < kDelayRunHigh};
}

void Reverb::InputStages(Run& run, size_t from, size_t n) {
  const int32_t position = writeIndex_ + static_cast<int32_t>(from);
  const float k = diffusion_;
  float* a = run.left + from;
  // The smearing and the first all-pass over chunks, oldest first: each reads the other's writes
  // of more than a chunk before.
  for (size_t end = n; end > 0;) {
    const size_t begin = end > kChunk ? end - kChunk : 0;
    const size_t length = end - begin;
    const int32_t at = position + static_cast<int32_t>(begin);
    float smeared[kChunk];
    dspkit::InterpolatedRun(memory_, kSize - 1, static_cast<uint32_t>(at), run.smear + from + begin,
                            kScale, smeared, length);
    dspkit::StoreRun(At(at + kSmearWrite), smeared, kScale, length);
    dspkit::AllpassRun(At(at + kFirst[1]), At(at + kFirst[0]), k, kScale, a + begin, length);
    end = begin;
  }
  for (const auto& line : kInput) {
    dspkit::AllpassRun(At(position + line[1]), At(position + line[0]), k, kScale, a, n);
  }
}

void Reverb::ReadLeftDelay(Run& run, size_t from, size_t n) const {
  const int32_t position = writeIndex_ + static_cast<int32_t>(from) + kLeftDelayRead;
  dspkit::InterpolatedRun(memory_, kSize - 1, static_cast<uint32_t>(position), run.delay + from,
                          kScale, run.delay + from, n);
}

void Reverb::Branches(Run& run, size_t from, size_t n) {
  const int32_t position = writeIndex_ + static_cast<int32_t>(from);
  float* left = run.left + from;
  float* right = run.right + from;
  std::copy_n(left, n, right);
  ProcessBranch(position, kLeft, -1.0f, run.delay + from, lowpassState1_, left, n);
  float delayed[kRun];
  for (size_t j = 0; j < n; ++j) {
    delayed[j] = Entry(position + static_cast<int32_t>(j) + kRightDelayRead);
  }
  ProcessBranch(position, kRight, 1.0f, delayed, lowpassState2_, right, n);
}

void Reverb::ProcessBranch(int32_t position, const int32_t (&stages)[5], float sign,
                           const float* delayed, float& lowpassState, float* a, size_t n) {
  dspkit::DampedFeedbackRun(lowpass_, reverbTime_, delayed, lowpassState, a, n);
  const float k = sign * diffusion_;
  dspkit::AllpassRun(At(position + stages[0]), At(position + stages[1]), k, kScale,
                     a, n);
  dspkit::AllpassRun(At(position + stages[2]), At(position + stages[3]), -k,
                     kScale, a, n);
  dspkit::StoreRun(At(position + stages[4]), a, kScale, n);
}

void Reverb::ProcessEachFrame(Run& run, size_t n) {
  for (size_t j = n; j-- > 0;) {
    InputStages(run, j, 1);
    ReadLeftDelay(run, j, 1);
    Branches(run, j, 1);
  }
}

int32_t Reverb::Clearance() const {
  return dspkit::RunClearance(static_cast<uint32_t>(writeIndex_), kRunOffsets, kSize - 1);
}

}  // namespace grainfield
