// VECTOR FOLD pool: 16-bit conversion in and out around 96-frame cross-modulation blocks.
#include "engines/VectorFoldPool.h"

#include "engines/EnginePool.h"

#include <algorithm>

namespace kelto::morva
{
namespace
{

constexpr double modulatorRate = 96000.0;
constexpr std::size_t modulatorBlockSize = 96;
constexpr std::size_t modulatorRingSize = 256;

using ShortPair = std::array<std::int16_t, 2>;
using ModulatorFrame = detail::ResamplingFrame<2, ShortPair, modulatorBlockSize, modulatorRingSize>;

// Engine seam: one cross-modulation processor (crossmod::Modulator).
// init: zero the modulator and Init it at 96 kHz.
// render: set drive, algorithm ((knob + 0.8 x CV) / 8), timbre, note (pitch + 60 + 12 x CV,
// -96..120) and carrier shape from the controls (non-finite values 0 before clamping) and
// process one block of (carrier, modulator) frames into (main, aux) frames.
// Until the modulator is wired in here it renders silence.
struct ModulatorEngine
{
    void init(double /*rate*/) noexcept {}

    void render(const VectorFoldControls& /*controls*/, const std::array<ShortPair, modulatorBlockSize>& /*input*/,
                std::array<ShortPair, modulatorBlockSize>& out) noexcept
    {
        out = {};
    }
};

struct VectorFoldAdapter
{
    ModulatorEngine modulator{};
    std::array<ShortPair, modulatorBlockSize> outputBlock{};
    ModulatorFrame frame{};
    VectorFoldControls controls{};

    void initialise(double rate, std::uint32_t) noexcept
    {
        modulator = ModulatorEngine{};
        modulator.init(modulatorRate);
        frame.initialise(rate, modulatorRate);
    }

    void prepare(double rate, std::uint32_t moduleId) noexcept { initialise(rate, moduleId); }

    StereoFrame process(const VectorFoldControls& in) noexcept
    {
        controls = in;
        return frame.process(
            {in.carrier, in.modulator},
            [](const ModulatorFrame::Input& s) { return ShortPair{voltsToSample16(s[0]), voltsToSample16(s[1])}; },
            [this](const ModulatorFrame::Block& block, ModulatorFrame::Ring& ring) {
                modulator.render(controls, block, outputBlock);
                for (const auto& f : outputBlock)
                    ring.push({std::clamp(finiteOrZero(sample16ToVolts(f[0])), -5.0f, 5.0f),
                               std::clamp(finiteOrZero(sample16ToVolts(f[1])), -5.0f, 5.0f)});
            });
    }
};

} // namespace

struct VectorFoldPool::Impl : detail::PoolCore<VectorFoldAdapter, slotCount>
{
};

VectorFoldPool::VectorFoldPool() : impl(std::make_unique<Impl>()) {}
VectorFoldPool::~VectorFoldPool() = default;

void VectorFoldPool::prepare(double sampleRate) { impl->prepare(sampleRate); }
void VectorFoldPool::reset() { impl->reset(); }
bool VectorFoldPool::activate(std::uint32_t moduleId) { return impl->activate(moduleId); }
void VectorFoldPool::release(std::uint32_t moduleId) { impl->release(moduleId); }

std::array<float, 2> VectorFoldPool::process(std::uint32_t moduleId, const VectorFoldControls& controls)
{
    auto* slot = impl->find(moduleId);
    if (slot == nullptr)
        return {0.0f, 0.0f};
    const StereoFrame out = slot->adapter.process(controls);
    const float level = std::clamp(finiteOrZero(controls.level), 0.0f, 1.0f);
    return {out.first * level, out.second * level};
}

double VectorFoldPool::hostRate() const { return impl->hostRate; }
std::uint32_t VectorFoldPool::slotModuleId(std::size_t slot) const { return impl->slotModuleId(slot); }
std::size_t VectorFoldPool::boundSlotCount() const { return impl->boundCount(); }

} // namespace kelto::morva
