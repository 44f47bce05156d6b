#include "modules/functions/ContourShaping.h"

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

void shapeLevelLanes(ChannelLevels& levels, std::size_t n, float curve) noexcept
{
    using fast::FloatLanes;
    const bool rising = curve > straightCurveLimit;
    const bool falling = curve < -straightCurveLimit;
    const FloatLanes one(1.0f);
    const FloatLanes exponent(rising ? 1.0f + 2.0f * curve : 1.0f - 2.0f * curve);
    for (std::size_t c = n; c % fast::laneCount != 0; ++c)
        levels[c] = 0.0f; // the spare lanes of the last group
    // A group that holds the levels of the group bent before it (channels started together) takes its
    // result.
    FloatLanes lastLevels(0.0f);
    FloatLanes lastBent(0.0f);
    bool anyBent = false;
    for (std::size_t c = 0; c < n; c += fast::laneCount)
    {
        const FloatLanes x = fast::clampLanes(fast::loadLanes(&levels[c]), 0.0f, 1.0f);
        // Every curve keeps the ends: groups of idle or full levels need no power.
        const bool bent = (rising || falling) && !xsimd::all((x == FloatLanes(0.0f)) | (x == one));
        if (!bent)
        {
            fast::storeLanes(x, &levels[c]);
            continue;
        }
        if (!anyBent || !fast::sameLaneBits(x, lastLevels))
        {
            lastLevels = x;
            // One power from the nearer end serves both directions.
            const FloatLanes power = fast::pow(rising ? x : one - x, exponent);
            lastBent = rising ? power : one - power;
            anyBent = true;
        }
        fast::storeLanes(lastBent, &levels[c]);
    }
}

void TimeFactors::workOutLanes() noexcept
{
    if (cv_.channelCount < 2)
        std::fill_n(factors_.begin(), n_, timeFactor(std::clamp(cv_.values[0] * scale_, lo_, hi_))); // one CV for all
    else
        for (std::size_t c = 0; c < n_; ++c)
            factors_[c] = timeFactor(std::clamp(readChannel(cv_, c) * scale_, lo_, hi_));
    for (std::size_t c = n_; c % fast::laneCount != 0; ++c)
        factors_[c] = 1.0f; // the spare lanes of the last group
    ready_ = true;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
