// RESONANT BODY pool: strum latch, input and output scaling around 24-sample resonator blocks.
#include "engines/ResonantBodyPool.h"

#include "engines/EnginePool.h"

#include <algorithm>
#include <cstring>

namespace kelto::morva
{
namespace
{

constexpr double partRate = 48000.0;
constexpr std::size_t partBlockSize = 24;
constexpr std::size_t partRingSize = 128;
constexpr std::size_t reverbMemoryBytes = 131072;

using PartFrame = detail::ResamplingFrame<1, float, partBlockSize, partRingSize>;

// Engine seam: one resonator part (resonant::Part) with its reverb memory.
// init: Init the part over the (zeroed) reverb memory.
// render: set model and polyphony (clamped), build the patch (knob + 0.2 x CV, 0..1) and the
// performance state (strum, internal exciter, note -96..120, fm x 12 x amount within +-48),
// and process one block of engine input (x 0.2, within +-2) into the odd and even buffers.
// Until the part is wired in here it renders silence.
struct PartEngine
{
    void init(std::byte* /*reverbMemory*/, std::size_t /*bytes*/) noexcept {}

    void render(const ResonantBodyControls& /*controls*/, bool /*strum*/,
                const std::array<float, partBlockSize>& /*input*/,
                std::array<float, partBlockSize>& odd, std::array<float, partBlockSize>& even) noexcept
    {
        odd.fill(0.0f);
        even.fill(0.0f);
    }
};

struct ResonantAdapter
{
    PartEngine part{};
    alignas(16) std::array<std::byte, reverbMemoryBytes> reverbMemory{};
    PartFrame frame{};
    ResonantBodyControls controls{};
    std::array<float, partBlockSize> odd{};
    std::array<float, partBlockSize> even{};
    std::uint8_t strumPending = 0;
    std::uint8_t strumHigh = 0;

    void initialise(double rate, std::uint32_t) noexcept
    {
        std::memset(reverbMemory.data(), 0, reverbMemory.size());
        part = PartEngine{};
        part.init(reverbMemory.data(), reverbMemory.size());
        frame.initialise(rate, partRate);
        strumPending = 0;
        strumHigh = 0;
    }

    void prepare(double rate, std::uint32_t moduleId) noexcept { initialise(rate, moduleId); }

    StereoFrame process(const ResonantBodyControls& in) noexcept
    {
        const bool high = in.strum >= 0.1f;
        if (high && strumHigh == 0)
            strumPending = 1;
        strumHigh = high ? 1 : 0;
        controls = in;

        return frame.process(
            {in.audio},
            [](const PartFrame::Input& s) { return std::clamp(finiteOrZero(s[0]) * 0.2f, -2.0f, 2.0f); },
            [this](const PartFrame::Block& block, PartFrame::Ring& ring) {
                part.render(controls, strumPending != 0, block, odd, even);
                strumPending = 0;
                for (std::size_t i = 0; i < partBlockSize; ++i)
                    ring.push({std::clamp(finiteOrZero(odd[i] * 5.0f), -10.0f, 10.0f),
                               std::clamp(finiteOrZero(even[i] * 5.0f), -10.0f, 10.0f)});
            });
    }
};

} // namespace

struct ResonantBodyPool::Impl : detail::PoolCore<ResonantAdapter, slotCount>
{
};

ResonantBodyPool::ResonantBodyPool() : impl(std::make_unique<Impl>()) {}
ResonantBodyPool::~ResonantBodyPool() = default;

void ResonantBodyPool::prepare(double sampleRate) { impl->prepare(sampleRate); }
void ResonantBodyPool::reset() { impl->reset(); }
bool ResonantBodyPool::activate(std::uint32_t moduleId) { return impl->activate(moduleId); }
void ResonantBodyPool::release(std::uint32_t moduleId) { impl->release(moduleId); }

std::array<float, 2> ResonantBodyPool::process(std::uint32_t moduleId, const ResonantBodyControls& controls)
{
    auto* slot = impl->find(moduleId);
    if (slot == nullptr)
        return {0.0f, 0.0f};
    const StereoFrame out = slot->adapter.process(controls);
    return {out.first * controls.level, out.second * controls.level};
}

double ResonantBodyPool::hostRate() const { return impl->hostRate; }
std::uint32_t ResonantBodyPool::slotModuleId(std::size_t slot) const { return impl->slotModuleId(slot); }
std::size_t ResonantBodyPool::boundSlotCount() const { return impl->boundCount(); }

} // namespace kelto::morva
