// Modulation effect pool: shared slot binding with per-type limits, smoothing ramps, line
// sizing and publication. The shared modulated-delay algorithm plugs into runVoices.
#include "modules/effects/ModulationEffectPool.h"

#include <cmath>

namespace kelto::morva
{
namespace
{

constexpr std::uint8_t freeType = 97;

// Running state of one slot with its start values (activation, release, reset).
struct ModulationState
{
    std::array<double, 4> voiceGains{1.0, 0.0, 0.0, 0.0};
    std::array<std::array<double, 4>, 2> smoothedDelays{};
    std::array<double, 2> feedbackSignal{};
    std::array<double, 2> toneLowpass{};
    std::array<double, 2> previousLowpass{};
    std::array<double, 2> lowCutOutput{};
    std::array<double, 2> wetLowpass{};
    double lfoPhase = 0.0;
    double wanderPhase = 0.0;
    double toneCoefficient = 0.0;
    double lowCutCoefficient = 0.0;
    double delaySmoothing = 0.0;
    double polarity = 1.0;
    std::uint32_t coefficientCounter = 0;
    bool initialised = false;
    bool resetArmed = false;
};

struct ModulationSlot
{
    std::uint8_t type = freeType;
    detail::EffectSlotHeader<16> header{};
    detail::EffectPublication publication{};
    std::array<detail::EffectRing, 2> lines{};
    ModulationState state{};

    void clearState() noexcept
    {
        for (auto& line : lines)
            line.clear();
        state = ModulationState{};
        header.clearRunningState();
    }

    void free() noexcept
    {
        clearState();
        header.clear();
        type = freeType;
        detail::publishZeroRecord(publication);
    }
};

std::size_t smoothedCount(std::uint8_t type) noexcept
{
    return type == static_cast<std::uint8_t>(ModuleType::driftEnsemble) ? 10 : 11;
}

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

    ModulationSlot* findById(std::uint32_t moduleId) noexcept
    {
        for (auto& s : slots)
            if (s.header.moduleId == moduleId)
                return &s;
        return nullptr;
    }

    ModulationSlot* find(ModuleType type, std::uint32_t moduleId) noexcept
    {
        for (auto& s : slots)
            if (s.header.moduleId == moduleId && s.type == static_cast<std::uint8_t>(type))
                return &s;
        return nullptr;
    }

    // Effect seam: the shared modulated short-delay algorithm for the slot's type, filling the
    // results (left, right, wet left, wet right, motion), flags and reading fields. Silent until
    // the effects' signal processing lands.
    static std::array<float, 8> runVoices(ModulationSlot&, const std::array<float, 32>&,
                                          const std::array<float, 8>&) noexcept
    {
        return {};
    }
};

ModulationEffectPool::ModulationEffectPool() : impl(std::make_unique<Impl>()) {}
ModulationEffectPool::~ModulationEffectPool() = default;

void ModulationEffectPool::prepare(double rate)
{
    const double sr = clampEffectRate(rate);
    impl->sampleRate = sr;
    const std::size_t length = static_cast<std::size_t>(std::ceil(0.1 * sr)) + 16;
    for (auto& s : impl->slots)
    {
        for (auto& line : s.lines)
            line.resize(length);
        s.clearState();
    }
    impl->prepared = true;
}

bool ModulationEffectPool::activate(ModuleType type, std::uint32_t moduleId)
{
    if (!isModulationType(type) || moduleId == 0)
        return false;
    if (auto* held = impl->findById(moduleId))
        return held->type == static_cast<std::uint8_t>(type);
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
    s->header.smooth(parameters, smoothedCount(s->type), detail::rampLength(0.01, impl->sampleRate));
    return Impl::runVoices(*s, parameters, in);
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
