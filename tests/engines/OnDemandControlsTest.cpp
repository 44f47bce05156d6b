// The block-engine pools given their controls on demand: the same samples as controls passed
// on every sample, one build per rendered block, and knob changes taken at the next block.
#include "engines/GranularFieldPool.h"
#include "engines/ParticleLoomPool.h"
#include "engines/ResonantBodyPool.h"
#include "engines/VectorFoldPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace kelto::morva;

namespace
{

// Busy controls of sample n for each pool (knobs move every 150 samples), and the per-sample
// part of them.
template <class Pool>
struct Busy;

// Every specialisation builds its controls from n alone, so a pool handed them on each sample and
// a pool that asks for them later see equal values for the same n.
template <>
struct Busy<VectorFoldPool>
{
    using Controls = VectorFoldControls;
    // Rate and block size serve only to predict the number of builds: at a 48 kHz host, 1200
    // samples become 2400 engine samples, which is 25 blocks of 96.
    static constexpr double engineRate = 96000.0;
    static constexpr double blockSize = 96.0;
    static Controls at(int n)
    {
        Controls c;
        c.carrier = 4.0f * std::sin(0.03f * static_cast<float>(n));
        c.modulator = 3.0f * std::sin(0.011f * static_cast<float>(n));
        // Integer division holds a value for 150 samples. One block spans 48 host samples at 48
        // kHz, so the step at 150 falls inside a block and both pools must take it at the same
        // later point.
        c.algorithm = static_cast<float>((n / 150) % 9);
        c.timbre = 0.1f * static_cast<float>((n / 150) % 10);
        // The two pools run in turn, so noise drawn from a shared generator would differ between
        // them; the remainder of 3 keeps the shape at 0 to 2.
        c.carrierShape = (n / 300) % 3; // shape 3 fades to noise from the shared generator
        c.level = n < 500 ? 1.0f : 0.5f;
        return c;
    }
    static VectorFoldSample sample(const Controls& c) { return {c.carrier, c.modulator, c.level}; }
};

template <>
struct Busy<ParticleLoomPool>
{
    using Controls = ParticleLoomControls;
    static constexpr double engineRate = 48000.0;
    static constexpr double blockSize = 12.0;
    static Controls at(int n)
    {
        Controls c;
        c.left = 4.0f * std::sin(0.03f * static_cast<float>(n));
        c.right = -c.left;
        c.density = 0.1f * static_cast<float>((n / 150) % 10);
        c.pitch = static_cast<float>((n / 150) % 5) - 2.0f;
        c.mix = 0.5f;
        c.media = (n / 400) % 4;
        c.freeze = (n % 300) < 100 ? 0.6f : 0.0f;
        c.level = n < 500 ? 1.0f : 0.5f;
        return c;
    }
    static ParticleLoomSample sample(const Controls& c) { return {c.left, c.right, c.freeze, c.level}; }
};

template <>
struct Busy<ResonantBodyPool>
{
    using Controls = ResonantBodyControls;
    static constexpr double engineRate = 48000.0;
    static constexpr double blockSize = 24.0;
    static Controls at(int n)
    {
        Controls c;
        c.audio = 2.0f * std::sin(0.05f * static_cast<float>(n));
        c.note = 48.0f + static_cast<float>((n / 150) % 12);
        c.structure = 0.1f * static_cast<float>((n / 150) % 10);
        c.model = (n / 300) % 6;
        c.polyphony = 1 + (n / 200) % 4;
        // A strum lasts 10 samples and a block of 24 lasts longer, so the pulse can begin and end
        // between two builds; it therefore has to travel with the per-sample part.
        c.strum = (n % 250) < 10 ? 1.0f : 0.0f;
        c.level = n < 500 ? 1.0f : 0.5f;
        return c;
    }
    static ResonantBodySample sample(const Controls& c) { return {c.audio, c.strum, c.level}; }
};

template <>
struct Busy<GranularFieldPool>
{
    using Controls = GranularFieldControls;
    static constexpr double engineRate = 32000.0;
    static constexpr double blockSize = 32.0;
    static Controls at(int n)
    {
        Controls c;
        c.left = 4.0f * std::sin(0.03f * static_cast<float>(n));
        c.right = c.left * 0.5f;
        c.density = 0.1f * static_cast<float>((n / 150) % 10);
        c.size = 0.5f;
        c.dryWet = 0.7f;
        c.mode = (n / 300) % 4;
        c.trigger = (n % 200) < 20 ? 5.0f : 0.0f;
        return c;
    }
    static GranularFieldSample sample(const Controls& c) { return {c.left, c.right, c.trigger}; }
};

template <class Pool>
class OnDemandControls : public ::testing::Test
{
};

using BlockPools = ::testing::Types<VectorFoldPool, ParticleLoomPool, ResonantBodyPool, GranularFieldPool>;
TYPED_TEST_SUITE(OnDemandControls, BlockPools);

TYPED_TEST(OnDemandControls, GiveTheSameSamplesAndAreBuiltOncePerBlock)
{
    using B = Busy<TypeParam>;
    struct Source
    {
        int sample = 0;
        int builds = 0;
    };
    for (double rate : {48000.0, 44100.0})
    {
        auto direct = std::make_unique<TypeParam>();
        auto lazy = std::make_unique<TypeParam>();
        direct->prepare(rate);
        lazy->prepare(rate);
        ASSERT_TRUE(direct->activate(5));
        ASSERT_TRUE(lazy->activate(5));
        Source source;
        // The context arrives as a pointer to const, but the Source behind it is a plain local, so
        // casting const away to count the builds is well defined.
        const ControlSource<typename B::Controls> from{&source, [](const void* context) {
                                                           auto& s = *const_cast<Source*>(static_cast<const Source*>(context));
                                                           ++s.builds;
                                                           return B::at(s.sample);
                                                       }};
        constexpr int samples = 1200;
        for (int n = 0; n < samples; ++n)
        {
            // Set before the lazy pool runs, since the callback reads it during that call and must
            // return the controls of this very sample.
            source.sample = n;
            const auto c = B::at(n);
            const auto expected = direct->process(5, c);
            const auto got = lazy->process(5, B::sample(c), from);
            // Exact equality, so a knob change taken one block early or late fails as soon as it
            // alters the sound.
            ASSERT_EQ(got[0], expected[0]) << rate << " Hz, sample " << n;
            ASSERT_EQ(got[1], expected[1]) << rate << " Hz, sample " << n;
        }
        // Engine samples divided by block size: at 44.1 kHz the loom pool gives 1200 * 48000 /
        // 44100 / 12, about 108.8. The margin leaves room for the block left unfinished at the
        // end.
        const double blocks = samples * B::engineRate / rate / B::blockSize;
        EXPECT_NEAR(source.builds, blocks, 1.5) << rate << " Hz";
    }
}

} // namespace
