// Modulation effect pool: shared slot binding with per-type limits, smoothing ramps, line
// sizing and publication. The shared modulated-delay voices (ModulationVoices) run through runVoices.
#include "modules/effects/ModulationEffectPool.h"

#include "modules/effects/ModulationVoices.h"

#include <cmath>

namespace kelto::morva
{
namespace
{

using detail::ModulationSlot;
constexpr std::uint8_t freeType = detail::freeModulationType;

// Covers the leading parameters that settingsFor reads from the smoothed values: indices 0 to 9
// for DRIFT ENSEMBLE, 0 to 10 for the other two. A new smoothed parameter must raise the count
// here too.
std::size_t smoothedCount(std::uint8_t type) noexcept
{
    return type == static_cast<std::uint8_t>(ModuleType::driftEnsemble) ? 10 : 11;
}

// Relies on the catalog keeping the modulation types in one unbroken run of enumerators, since any
// value between the two ends is accepted.
bool isModulationType(ModuleType type) noexcept
{
    const auto t = static_cast<std::uint8_t>(type);
    return t >= static_cast<std::uint8_t>(ModuleType::chromeCurrent) &&
           t <= static_cast<std::uint8_t>(ModuleType::driftEnsemble);
}

} // namespace

struct ModulationEffectPool::Impl
{
    std::array<ModulationSlot, slotCount> slots{};
    double sampleRate = defaultEffectRate;
    bool prepared = false; // lines sized

    // Free slots carry id 0, so callers must reject 0 first or they would get a free slot back.
    ModulationSlot* findById(std::uint32_t moduleId) noexcept
    {
        for (auto& s : slots)
            if (s.header.moduleId == moduleId)
                return &s;
        return nullptr;
    }

    // Needs both id and type to match, so an id bound under another type yields null.
    ModulationSlot* find(ModuleType type, std::uint32_t moduleId) noexcept
    {
        for (auto& s : slots)
            if (s.header.moduleId == moduleId && s.type == static_cast<std::uint8_t>(type))
                return &s;
        return nullptr;
    }

    // Effect seam: the shared modulated short-delay algorithm for the slot's type, filling the
    // results (left, right, wet left, wet right, motion), flags and reading fields. A slot whose
    // lines are not sized stays silent.
    std::array<float, 8> runVoices(ModulationSlot& s, const std::array<float, 32>& parameters,
                                   const std::array<float, 8>& in) const noexcept
    {
        return s.sized() ? detail::runModulationVoices(s, parameters, in, sampleRate) : std::array<float, 8>{};
    }
};

ModulationEffectPool::ModulationEffectPool() : impl(std::make_unique<Impl>()) {}
// Defined here because unique_ptr can only delete Impl where it is a complete type.
ModulationEffectPool::~ModulationEffectPool() = default;

void ModulationEffectPool::prepare(double rate)
{
    const double sr = clampEffectRate(rate);
    impl->sampleRate = sr;
    // A tenth of a second plus 16 samples of headroom, for example 4816 at a rate of 48,000.
    const std::size_t length = detail::modulationLineLength(sr);
    bool ok = true;
    for (auto& s : impl->slots)
        for (auto& line : s.lines)
            ok = ok && line.resize(length);
    if (!ok) // the effects stay silent; the rest of the rack keeps playing
        for (auto& s : impl->slots)
            for (auto& line : s.lines)
                line.release();
    for (auto& s : impl->slots)
        s.clearState();
    impl->prepared = ok;
}

bool ModulationEffectPool::activate(ModuleType type, std::uint32_t moduleId)
{
    if (!isModulationType(type) || moduleId == 0)
        return false;
    // Activating a held id again changes nothing: it succeeds for the same type and fails for
    // another, which needs a release first.
    if (auto* held = impl->findById(moduleId))
        return held->type == static_cast<std::uint8_t>(type);
    // With three types capped at four, a type below its cap leaves at most 4 + 4 + 3 = 11 slots
    // taken, so the search below finds a free one.
    std::size_t ofType = 0;
    for (const auto& s : impl->slots)
        if (s.header.moduleId != 0 && s.type == static_cast<std::uint8_t>(type))
            ++ofType;
    if (ofType >= slotsPerType)
        return false;
    for (auto& s : impl->slots)
    {
        if (s.header.moduleId == 0)
        {
            // Clears before binding, so the new module doesn't start from the running state of the
            // slot's previous holder.
            s.clearState();
            s.header.moduleId = moduleId;
            s.type = static_cast<std::uint8_t>(type);
            return true;
        }
    }
    return false;
}

void ModulationEffectPool::release(std::uint32_t moduleId)
{
    // Without this check id 0 would match every free slot.
    if (moduleId == 0)
        return;
    for (auto& s : impl->slots)
        if (s.header.moduleId == moduleId)
            s.free();
}

void ModulationEffectPool::reset()
{
    for (auto& s : impl->slots)
        s.free();
}

void ModulationEffectPool::beginBlock()
{
    // Bit 2 marks limiting. The voices carry it from sample to sample and rebuild the other flags
    // each time, so it has to be dropped here once per block.
    for (auto& s : impl->slots)
        s.header.flags &= ~(1u << 2);
}

std::array<float, 8> ModulationEffectPool::process(ModuleType type, std::uint32_t moduleId,
                                                   const std::array<float, 32>& parameters,
                                                   const PowerEffectInputs& inputs)
{
    // Before the first prepare the lines have no memory: the effects stay silent.
    if (moduleId == 0 || !impl->prepared || !isModulationType(type))
        return {};
    auto* s = impl->find(type, moduleId);
    if (s == nullptr)
        return {};
    const std::array<float, 8> in = detail::sanitiseEffectInputs(inputs);
    // Must run before the voices, which take their settings from the smoothed values. The raw
    // parameters are still passed on, because the choir's voice count and the CHROME CURRENT
    // polarity switch are read from them directly.
    s->header.smooth(parameters, smoothedCount(s->type), detail::rampLength(0.01, impl->sampleRate));
    return impl->runVoices(*s, parameters, in);
}

void ModulationEffectPool::endBlock()
{
    for (auto& s : impl->slots)
        if (s.header.moduleId != 0 && s.header.processedOnce())
            detail::publishEffectRecord(s.publication, s.header.moduleId, static_cast<ModuleType>(s.type),
                                        s.header.flags, s.header.readingFields);
}

std::optional<PowerEffectReading> ModulationEffectPool::reading(std::uint32_t moduleId) const
{
    if (moduleId == 0)
        return std::nullopt;
    // Searches the published records by id and leaves the slot headers alone, as the audio thread
    // changes those.
    for (const auto& s : impl->slots)
        if (auto r = detail::readEffectRecord(s.publication, moduleId))
            return r;
    return std::nullopt;
}

double ModulationEffectPool::sampleRate() const { return impl->sampleRate; }

std::uint8_t ModulationEffectPool::slotType(std::size_t slot) const
{
    return slot < slotCount ? impl->slots[slot].type : freeType;
}

std::uint32_t ModulationEffectPool::slotModuleId(std::size_t slot) const
{
    return slot < slotCount ? impl->slots[slot].header.moduleId : 0;
}

float ModulationEffectPool::smoothedValue(ModuleType type, std::uint32_t moduleId, std::size_t k) const
{
    // The limit of 16 is the size of the smoothed value array, not the count a type uses.
    if (moduleId == 0 || k >= 16)
        return 0.0f;
    if (auto* s = impl->find(type, moduleId))
        return s->header.values[k];
    return 0.0f;
}

std::size_t ModulationEffectPool::delayMemoryBytes() const
{
    std::size_t total = 0;
    for (const auto& s : impl->slots)
        for (const auto& line : s.lines)
            total += line.bytes();
    return total;
}

} // namespace kelto::morva
