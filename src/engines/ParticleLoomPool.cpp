// PARTICLE LOOM pool: freeze flags, medium changes, input and output scaling around 12-frame
// blocks of the granular delay texture processor.
#include "engines/ParticleLoomPool.h"

#include "dsp/OscillatorLanes.h"
#include "engines/EnginePool.h"
#include "engines/dspkit/BufferAllocator.h"
#include "engines/dspkit/LaneForms.h"
#include "engines/loom/Processor.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace kelto::morva
{
namespace
{

constexpr double loomRate = 48000.0;
constexpr std::size_t loomBlockSize = 12;
constexpr std::size_t loomRingSize = 256;
constexpr std::size_t recordingBufferBytes = loom::kRecordingBufferSize;
constexpr std::size_t workBufferBytes = loom::kReverbBufferSize;
static_assert(recordingBufferBytes % 16 == 0, "every buffer carved from the arena stays aligned");

// One engine sample as collected: input volts and FREEZE as they arrive, converted a block at a time.
struct LoomInput
{
    float left = 0.0f;
    float right = 0.0f;
    float freeze = 0.0f; // FREEZE x 0.1
};
static_assert(offsetof(LoomInput, right) == offsetof(LoomInput, left) + sizeof(float), "left and right in one pair");

using LoomFrame = detail::ResamplingFrame<2, LoomInput, loomBlockSize, loomRingSize>;

// Controls of the module to the processor's records; every control non-finite -> 0.
inline loom::RandomizedParameter randomized(float value, float amount, float cv, bool patched) noexcept
{
    return {finiteOrZero(value), finiteOrZero(amount), finiteOrZero(cv), patched};
}

inline float unit(float value) noexcept
{
    return std::clamp(finiteOrZero(value), 0.0f, 1.0f);
}

// Input volts of a frame to the processor's scale, x 0.2 (non-finite -> 0), left and right in
// lanes; the processor holds them within +-2.
inline void engineInput(const LoomInput& volts, loom::Frame<float>& frame) noexcept
{
    const dspkit::Lanes pair{volts.left, volts.right, 0.0f, 0.0f};
    dspkit::StoreHalf(&frame.l, finiteOrZeroLanes(pair) * 0.2f);
}

// One granular delay texture processor (loom::Processor) at 48 kHz on the slot's buffers.
struct LoomEngine
{
    static_assert(std::is_trivially_copyable_v<loom::Processor>);

    loom::Processor processor;
    std::array<loom::Frame<float>, loomBlockSize> in{};
    std::array<loom::Frame<float>, loomBlockSize> out{};
    std::array<bool, loomBlockSize> freeze{};

    // Zeroes the processor in place (it is plain data) and sets it up on the buffers.
    void init(std::uint8_t* const recording[loom::kSegmentCount], std::uint16_t* reverb) noexcept
    {
        std::memset(static_cast<void*>(&processor), 0, sizeof(processor));
        processor.Init(recording, reverb);
    }

    void configure(std::int32_t media) noexcept { processor.Configure(media, false); }

    // One block of collected input into `out`.
    void render(const ParticleLoomControls& c, const std::array<LoomInput, loomBlockSize>& input) noexcept
    {
        const bool timePatched = c.timePatched != 0;
        const bool sizePatched = c.sizePatched != 0;
        const bool shapePatched = c.shapePatched != 0;
        const bool pitchPatched = c.pitchPatched != 0;
        loom::Parameters parameters{};
        parameters.time = randomized(c.time, timePatched ? 1.0f : c.timeSpread, c.timeCv * 0.1f, timePatched);
        parameters.size = randomized(c.size, sizePatched ? 1.0f : 0.0f, c.sizeCv * 0.1f, sizePatched);
        parameters.shape = randomized(c.shape, shapePatched ? 1.0f : 0.0f, c.shapeCv * 0.1f, shapePatched);
        parameters.pitch = randomized(c.pitch, pitchPatched ? 1.0f : c.pitchSpread, c.pitchCv * 12.0f, pitchPatched);
        parameters.exclusiveGrains = false;
        const loom::ModulatedParameter density{unit(c.density),
                                               std::clamp(finiteOrZero(c.densityCv * 0.1f), -1.0f, 1.0f)};
        const loom::Processor::MixParameters mix{unit(c.feedback), unit(c.mix), unit(c.reverb), false};

        for (std::size_t i = 0; i < loomBlockSize; ++i)
        {
            engineInput(input[i], in[i]);
            freeze[i] = input[i].freeze >= 0.5f;
        }
        processor.Process(loom::SEED_BUTTON_LATCHED, nullptr, freeze.data(), density, parameters, mix, in.data(),
                          out.data(), loomBlockSize);
    }
};

struct ParticleAdapter
{
    LoomEngine processor{};
    // The engine's memory, allocated with the pool: three recording buffers and the reverb ring.
    alignas(16) std::array<std::uint8_t, 3 * recordingBufferBytes + workBufferBytes> arena{};
    LoomFrame frame{};
    std::int32_t currentMedia = 3;

    void initialise(double rate, std::uint32_t) noexcept
    {
        std::memset(arena.data(), 0, arena.size());
        dspkit::BufferAllocator allocator(arena.data(), arena.size());
        std::uint8_t* buffers[loom::kSegmentCount];
        for (auto& buffer : buffers)
            buffer = allocator.Allocate<std::uint8_t>(recordingBufferBytes);
        auto* reverb = allocator.Allocate<std::uint16_t>(workBufferBytes / sizeof(std::uint16_t));
        processor.init(buffers, reverb);
        currentMedia = 3;
        frame.initialise(rate, loomRate);
    }

    void prepare(double rate, std::uint32_t moduleId) noexcept { initialise(rate, moduleId); }

    // One block through the processor into the ring. Kept out of line: it runs once per 12
    // frames, and the per-sample path stays short without it.
    [[gnu::noinline]] void renderBlock(const ParticleLoomControls& c, const LoomFrame::Block& block,
                                       LoomFrame::Ring& ring) noexcept
    {
        const std::int32_t media = std::clamp(c.media, 0, 3);
        if (media != currentMedia)
        {
            processor.configure(media);
            currentMedia = media;
        }
        processor.render(c, block);
        // Output frames in volts: x 5, non-finite 0, within +-10, four values at a time.
        static_assert(sizeof(processor.out) == 2 * loomBlockSize * sizeof(float) &&
                      2 * loomBlockSize % dspkit::Lanes::size == 0);
        std::array<StereoFrame, loomBlockSize> volts;
        const float* values = &processor.out[0].l;
        for (std::size_t i = 0; i < 2 * loomBlockSize; i += dspkit::Lanes::size)
            dspkit::StoreLanes(&volts[0].first + i, fast::clampFiniteLanes(dspkit::LoadLanes(values + i) * 5.0f, 10.0f));
        ring.push(volts.data(), volts.size());
    }

    // An engine sample as collected: the interpolated input and this host sample's FREEZE.
    static auto collected(const ParticleLoomSample& in) noexcept
    {
        return [&in](const LoomFrame::Input& s) { return LoomInput{s[0], s[1], in.freeze}; };
    }

    // One host sample; controls() gives this sample's controls when a block is rendered. One for one
    // within a block, as nearly every sample at 48 kHz runs, renders nothing and runs inline; the
    // rest runs in a separate function.
    template <class Controls>
    StereoFrame process(const ParticleLoomSample& in, Controls& controls) noexcept
    {
        if (frame.passesWithinBlock()) [[likely]]
            return frame.passWithinBlock({in.left, in.right}, collected(in));
        return processOutOfLine(in, controls);
    }

private:
    template <class Controls>
    [[gnu::noinline]] StereoFrame processOutOfLine(const ParticleLoomSample& in, Controls& controls) noexcept
    {
        return frame.process({in.left, in.right}, collected(in),
                             [&](const LoomFrame::Block& block, LoomFrame::Ring& ring) { renderBlock(controls(), block, ring); });
    }
};

} // namespace

template <>
struct detail::PoolImpl<ParticleLoomPool> : detail::PoolCore<ParticleAdapter, ParticleLoomPool::slotCount>
{
};

namespace
{

template <class Controls>
std::array<float, 2> processSlot(detail::PoolImpl<ParticleLoomPool>& impl, std::uint32_t moduleId,
                                 const ParticleLoomSample& sample, Controls&& controls)
{
    auto* slot = impl.find(moduleId);
    if (slot == nullptr)
        return {0.0f, 0.0f};
    const StereoFrame out = slot->adapter.process(sample, controls);
    const float level = finiteOrZero(sample.level);
    return {out.first * level, out.second * level};
}

} // namespace

std::array<float, 2> ParticleLoomPool::process(std::uint32_t moduleId, const ParticleLoomControls& controls)
{
    return processSlot(*impl, moduleId, {controls.left, controls.right, controls.freeze, controls.level},
                       [&]() -> const ParticleLoomControls& { return controls; });
}

std::array<float, 2> ParticleLoomPool::process(std::uint32_t moduleId, const ParticleLoomSample& sample,
                                               const ControlSource<ParticleLoomControls>& source)
{
    return processSlot(*impl, moduleId, sample, [&] { return source.build(source.context); });
}

template class detail::PoolFrame<ParticleLoomPool>;

} // namespace kelto::morva
