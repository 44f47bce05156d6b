// A stereo frame in the two low float lanes, left in lane 0, and back.
#pragma once

#include "engines/dspkit/LaneForms.h"
#include "engines/loom/Frame.h"

namespace loom {

inline dspkit::Lanes FrameLanes(const Frame<float>& frame) { return dspkit::LoadHalf(&frame.l); }

inline Frame<float> LanesFrame(dspkit::Lanes lanes) {
  Frame<float> frame;
  dspkit::StoreHalf(&frame.l, lanes);
  return frame;
}

}  // namespace loom
