// MATRIX SEQUENCER under every clock source with a busy pattern: no allocation, finite outputs,
// playheads in range, and byte values outside their ranges (zero lengths and divisions, huge
// positions) playing without a fault.
#include "modules/sequencer/SequencerRig.h"
#include "support/AllocationCounter.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace kelto::morva
{
namespace
{
using namespace matrix;

// Feeds the sequencer a bank of pseudo-random bytes and checks that it keeps rendering finite,
// in-range and repeatable output. Each test calls fillWithOddBytes first, because that writes the
// steps, track settings, lanes and chain fields that the later renders play. The allocation test
// then renders blocks under the internal, host and external clock and calls checkOutputs between
// the stages. The other two go through step() one sample at a time: one compares a run with its
// own replay, the other folds the outputs into a hash.
class MatrixRealtime : public test::SequencerRig
{
protected:
    void fillWithOddBytes()
    {
        // The seed is fixed and x advances once per step and once per track, so an added, dropped
        // or reordered draw changes the whole bank and with it the print pinned in
        // OddBytesPlayThePinnedOutputPrint.
        std::uint32_t x = 12345;
        for (SequencerPattern& p : bank().patterns)
        {
            for (auto& track : p.steps)
                for (SequencerStep& s : track)
                {
                    x = x * 1664525u + 1013904223u;
                    s = SequencerStep { static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x >> 11),
                                        static_cast<std::uint8_t>(x >> 16), static_cast<std::uint8_t>(x >> 3),
                                        static_cast<std::uint8_t>(x >> 20), static_cast<std::uint8_t>(x >> 5),
                                        static_cast<std::uint8_t>(x >> 24), static_cast<std::int8_t>(x >> 13),
                                        static_cast<std::uint8_t>(x >> 17), static_cast<std::uint8_t>((x >> 9) & 1) };
                }
            for (std::size_t t = 0; t < 16; ++t)
            {
                x = x * 1664525u + 1013904223u;
                // Lengths and divisions of 0 and above range arrive unclamped from every path.
                p.tracks[t] = SequencerTrackSettings { static_cast<std::uint8_t>(x >> 4), static_cast<std::uint8_t>(t < 4 ? 0 : x >> 12),
                                                       static_cast<std::uint8_t>(t < 8 ? 0 : x >> 20), static_cast<std::uint8_t>(x >> 24),
                                                       0, 0, static_cast<std::uint8_t>(x >> 28) };
            }
            for (std::size_t l = 0; l < 4; ++l)
            {
                p.laneLength[l] = static_cast<std::uint8_t>(l == 0 ? 0 : 200);
                // Lanes 0 and 1 get 0, lane 2 gets 200, and lane 3 gets 44, because 300 wraps in a
                // byte (300 - 256).
                p.laneDivision[l] = static_cast<std::uint8_t>(l == 1 ? 0 : 100 * l);
                p.laneSlew[l] = 1;
                p.laneCurve[l] = static_cast<std::uint8_t>(l * 3);
                p.laneDirection[l] = static_cast<std::uint8_t>(l + 1);
                for (std::size_t i = 0; i < 16; ++i)
                    p.laneValues[l][i] = static_cast<std::uint8_t>((i * 37) % 128);
            }
        }
        bank().chainEnabled = 1;
        bank().chainLength = 0;
        bank().fillMask = 0xA5A5;
    }
    // A failed ASSERT leaves this helper only, so the calling test carries on with its next stage.
    void checkOutputs()
    {
        for (std::size_t port = 0; port < 38; ++port)
            for (std::size_t c = 0; c < 16; ++c)
                ASSERT_TRUE(std::isfinite(out(port, c))) << port;
        for (std::size_t t = 0; t < 16; ++t)
            ASSERT_TRUE(playhead(t) < 16 || playhead(t) == noStep);
        ASSERT_LT(engine.activeSequencerPattern(seq), 8u);
    }
};

TEST_F(MatrixRealtime, EveryClockSourcePlaysOddBytesWithoutAllocating)
{
    fillWithOddBytes();
    param(pSwing, 0.75f);
    param(pTempo, 300.0f);
    source(transposeSource, inTranspose, 1.5f);
    // This block runs before a counter exists, so allocations made while patching or in the first
    // block are not counted.
    rack.renderBlock(64);
    {
        test::AllocationCounter counter;
        for (int b = 0; b < 200; ++b)
            rack.renderBlock(64);
        EXPECT_EQ(counter.allocations(), 0u) << "internal clock";
    }
    checkOutputs();

    hostLock();
    // Above 2^53 a double can no longer hold a fraction, so 1e17 has none, and 1e300 exceeds every
    // 64-bit integer.
    for (double quarters : { -1e300, 0.3, 1e17, 1e300 })
    {
        rack.transport(150.0, true, quarters, true);
        test::AllocationCounter counter;
        rack.renderBlock(64);
        EXPECT_EQ(counter.allocations(), 0u);
        checkOutputs();
    }

    param(pClockMode, 0.0f);
    source(clockSource, inClock);
    {
        test::AllocationCounter counter;
        // Level 5 on even blocks and 0 on odd ones makes a clock period of 2 * 37 = 74 samples.
        for (int k = 0; k < 100; ++k)
        {
            set(clockSource, k % 2 == 0 ? 5.0f : 0.0f);
            rack.renderBlock(37);
        }
        EXPECT_EQ(counter.allocations(), 0u) << "external clock";
    }
    checkOutputs();
}

TEST_F(MatrixRealtime, TheSamePatchReplaysIdentically)
{
    fillWithOddBytes();
    std::vector<float> first;
    for (int k = 0; k < 3000; ++k)
    {
        step();
        first.push_back(gate(5) + pitch(9) + lane(3));
    }
    // The held pitch is rewound together with the position: a track carries it from sample to
    // sample, so the second run would otherwise start from the end of the first.
    slot().sequencerTick = 0;
    slot().sequencerTickPhase = 0.0;
    state().heldPitch.fill(0.0f);
    for (int k = 0; k < 3000; ++k)
    {
        step();
        ASSERT_EQ(gate(5) + pitch(9) + lane(3), first[static_cast<std::size_t>(k)]) << k;
    }
}

// A hash of every output bit, channel count and playhead, sample by sample, pinned: a faster track
// loop has to play the busy pattern exactly as the plain one did.
TEST_F(MatrixRealtime, OddBytesPlayThePinnedOutputPrint)
{
    fillWithOddBytes();
    param(pSwing, 0.3f);
    param(pTempo, 400.0f);
    source(transposeSource, inTranspose, 0.25f);
    std::uint64_t hash = 0xCBF29CE484222325ull;
    const auto mix = [&](std::uint32_t word) { hash = (hash ^ word) * 0x100000001B3ull; };
    for (int k = 0; k < 24000; ++k)
    {
        step();
        for (std::size_t port = 0; port < 38; ++port)
        {
            mix(static_cast<std::uint32_t>(channels(port)));
            // Hashing the bits tells 0.0 from -0.0, which a float comparison would not.
            for (std::size_t c = 0; c < 16; ++c)
                mix(std::bit_cast<std::uint32_t>(out(port, c)));
        }
        for (std::size_t t = 0; t < 16; ++t)
            mix(playhead(t));
    }
    EXPECT_EQ(hash, 0x1b7241332e7bf244ull) << std::hex << hash;
}

} // namespace
} // namespace kelto::morva
