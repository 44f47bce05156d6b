// VECTOR FOLD pool: 16-bit conversion in and out around 96-frame cross-modulation blocks.
#include "engines/VectorFoldPool.h"

#include "engines/EnginePool.h"
#include "engines/crossmod/Modulator.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace kelto::morva
{
namespace
{

constexpr double modulatorRate = 96000.0;
constexpr std::size_t modulatorBlockSize = 96;
constexpr std::size_t modulatorRingSize = 256;

// Input frames stay in volts until a block is converted to 16 bits as a whole.
// At host rates of 96 kHz over a power of two (up to 8) the time keeping is skipped.
using ModulatorFrame = detail::ResamplingFrame<2, std::array<float, 2>, modulatorBlockSize, modulatorRingSize, 8>;

// Controls to the modulator's parameters: every value non-finite -> 0 before clamping.
inline float controlValue(float value, float lo, float hi) noexcept
{
    return std::clamp(finiteOrZero(value), lo, hi);
}

// One cross-modulation processor (crossmod::Modulator) at 96 kHz.
struct ModulatorEngine
{
    static_assert(std::is_trivially_copyable_v<crossmod::Modulator>);
    static_assert(sizeof(crossmod::ShortFrame) == 2 * sizeof(std::int16_t));

    crossmod::Modulator modulator;
    std::array<crossmod::ShortFrame, modulatorBlockSize> in{};
    std::array<crossmod::ShortFrame, modulatorBlockSize> out{};

    // Zeroes the modulator in place (it is plain data) and initialises it.
    void init(double rate) noexcept
    {
        std::memset(static_cast<void*>(&modulator), 0, sizeof(modulator));
        modulator.Init(static_cast<float>(rate));
    }

    // One block of input frames in volts into `out`.
    void render(const VectorFoldControls& controls, const ModulatorFrame::Block& input) noexcept
    {
        crossmod::ModulatorParameters* p = modulator.EditableParameters();
        p->drive[0] = controlValue(controls.carrierDrive, 0.0f, 1.0f);
        p->drive[1] = controlValue(controls.modulatorDrive, 0.0f, 1.0f);
        p->algorithm = controlValue((controls.algorithm + 0.8f * controls.algorithmCv) / 8.0f, 0.0f, 1.0f);
        p->timbre = controlValue(controls.timbre + 0.1f * controls.timbreCv, 0.0f, 1.0f);
        p->phase_shift = 0.0f;
        p->note = controlValue(controls.pitch + 60.0f + 12.0f * controls.pitchCv, -96.0f, 120.0f);
        p->carrier_shape = std::clamp(controls.carrierShape, 0, 3);

        voltsToSamples16(input[0].data(), reinterpret_cast<std::int16_t*>(in.data()), modulatorBlockSize);
        modulator.Process(in.data(), out.data(), modulatorBlockSize);
    }
};

struct VectorFoldAdapter
{
    ModulatorEngine modulator{};
    ModulatorFrame frame{};

    void initialise(double rate, std::uint32_t) noexcept
    {
        modulator.init(modulatorRate);
        frame.initialise(rate, modulatorRate);
    }

    void prepare(double rate, std::uint32_t moduleId) noexcept { initialise(rate, moduleId); }

    // One block through the modulator into the ring. Kept out of line: it runs once per 96
    // engine frames, and the per-sample path stays short without it.
    [[gnu::noinline]] void renderBlock(const VectorFoldControls& controls, const ModulatorFrame::Block& block,
                                       ModulatorFrame::Ring& ring) noexcept
    {
        modulator.render(controls, block);
        static_assert(sizeof(crossmod::ShortFrame) == 2 * sizeof(std::int16_t) && sizeof(StereoFrame) == 2 * sizeof(float));
        std::array<StereoFrame, modulatorBlockSize> volts;
        samples16ToVolts(reinterpret_cast<const std::int16_t*>(modulator.out.data()), &volts[0].first,
                         2 * modulatorBlockSize);
        ring.push(volts.data(), volts.size()); // finite and within +-5 V
    }

    // One host sample; controls() gives this sample's controls when a block is rendered. Whole
    // steps within a block, as nearly every sample at 48 or 96 kHz runs, render nothing and run
    // inline; the rest runs in a separate function.
    template <class Controls>
    StereoFrame process(float carrier, float modulatorIn, Controls& controls) noexcept
    {
        if (frame.passesWithinBlock()) [[likely]]
            return frame.passWithinBlock({carrier, modulatorIn}, asCollected);
        return processOutOfLine(carrier, modulatorIn, controls);
    }

private:
    // The interpolated input as the block keeps it.
    static constexpr auto asCollected = [](const ModulatorFrame::Input& s) { return s; };

    template <class Controls>
    [[gnu::noinline]] StereoFrame processOutOfLine(float carrier, float modulatorIn, Controls& controls) noexcept
    {
        return frame.process({carrier, modulatorIn}, asCollected,
                             [&](const ModulatorFrame::Block& block, ModulatorFrame::Ring& ring) {
                                 renderBlock(controls(), block, ring);
                             });
    }
};

} // namespace

template <>
struct detail::PoolImpl<VectorFoldPool> : detail::PoolCore<VectorFoldAdapter, VectorFoldPool::slotCount>
{
};

namespace
{

template <class Controls>
std::array<float, 2> processSlot(detail::PoolImpl<VectorFoldPool>& impl, std::uint32_t moduleId,
                                 const VectorFoldSample& sample, Controls&& controls)
{
    auto* slot = impl.find(moduleId);
    if (slot == nullptr)
        return {0.0f, 0.0f};
    const StereoFrame out = slot->adapter.process(sample.carrier, sample.modulator, controls);
    const float level = std::clamp(finiteOrZero(sample.level), 0.0f, 1.0f);
    return {out.first * level, out.second * level};
}

} // namespace

std::array<float, 2> VectorFoldPool::process(std::uint32_t moduleId, const VectorFoldControls& controls)
{
    return processSlot(*impl, moduleId, {controls.carrier, controls.modulator, controls.level},
                       [&]() -> const VectorFoldControls& { return controls; });
}

std::array<float, 2> VectorFoldPool::process(std::uint32_t moduleId, const VectorFoldSample& sample,
                                             const ControlSource<VectorFoldControls>& source)
{
    return processSlot(*impl, moduleId, sample, [&] { return source.build(source.context); });
}

template class detail::PoolFrame<VectorFoldPool>;

} // namespace kelto::morva
