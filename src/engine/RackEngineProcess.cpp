// Block processing: hand-over at block start, the per-sample loop with polyphonic cable gathering,
// host controls, host audio in and out, transport.
#include "engine/RackEngine.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

void RackEngine::setHostTransport(double bpm, bool playing, double ppqPosition, bool ppqValid) noexcept
{
    const double t = std::isfinite(bpm) ? bpm : 120.0;
    tempo_ = std::clamp(t, 20.0, 300.0);
    playing_ = playing ? 1 : 0;
    songPosition_ = std::isfinite(ppqPosition) ? ppqPosition : 0.0;
    positionValid_ = ppqValid ? 1 : 0;
}

} // namespace kelto::morva
