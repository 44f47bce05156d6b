// High-pass of the feedback path: a two-pole state-variable filter per channel, both channels
// side by side in the two low lanes, each lane computing what that channel's
// own filter computes.
#pragma once

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/Lanes.h"
#include "engines/loom/Frame.h"
#include "engines/loom/FrameLanes.h"

namespace loom {

class FeedbackHighPass {
 public:
  // f in cycles per sample (below 0.5), r the damping; both channels at rest.
  void Init(float f, float r) {
    dspkit::StateVariableFilter prototype;
    prototype.SetFrequencyAndDamping(f, r);
    g_ = prototype.g_;
    r_ = prototype.r_;
    h_ = prototype.h_;
    state_1_ = {0.0f, 0.0f};
    state_2_ = {0.0f, 0.0f};
  }

  // The filter over a run of frames, its states held by the run until Save.
  class Run {
   public:
    explicit Run(const FeedbackHighPass& f)
        : g_(f.g_),
          r_(f.r_),
          h_(f.h_),
          state_1_(FrameLanes(f.state_1_)),
          state_2_(FrameLanes(f.state_2_)) {}

    // The high-pass output of one frame in lanes.
    dspkit::Lanes Process(dspkit::Lanes input) { return dspkit::SvfLanesStep(input, g_, r_, h_, state_1_, state_2_).hp; }

    void Save(FeedbackHighPass& f) const {
      f.state_1_ = LanesFrame(state_1_);
      f.state_2_ = LanesFrame(state_2_);
    }

   private:
    dspkit::Lanes g_;
    dspkit::Lanes r_;
    dspkit::Lanes h_;
    dspkit::Lanes state_1_;
    dspkit::Lanes state_2_;
  };

 private:
  float g_ = 0.0f;
  float r_ = 0.0f;
  float h_ = 0.0f;
  Frame<float> state_1_{};
  Frame<float> state_2_{};
};

}  // namespace loom
