// Power effect pool: slot binding per type, smoothing ramps, ring sizing and publication.
// The three effects (EchoAtlas, AetherVault, TriadFurnace) run through runEcho, runVault and runFurnace.
#include "modules/effects/PowerEffectPool.h"

#include "modules/effects/AetherVault.h"
#include "modules/effects/EchoAtlas.h"
#include "modules/effects/TriadFurnace.h"

#include <cmath>

namespace kelto::morva
{
namespace
{

// Counts given to header.smooth in process. The selector just past each range reaches its effect
// through the raw parameter array instead: TRIAD FURNACE smooths indices 0 to 11 and rounds raw
// index 12, its style, to pick a curve.
constexpr std::size_t echoSmoothed = 15;    // parameters 0..14 (all but freeze)
constexpr std::size_t vaultSmoothed = 11;   // parameters 0..10 (all but freeze)
constexpr std::size_t furnaceSmoothed = 12; // parameters 0..11 (all but style)

using detail::EchoSlot;
using detail::FurnaceSlot;
using detail::VaultSlot;

// Sums the power series of (x²/4)^j / (j!)², each term made from the one before, so no factorial
// is ever formed. At x = 7.5, the largest argument used here, the terms first grow (14.06, then
// 49.4) and drop below 1e-18 at j = 23, too small to change a double sum of 1 or more. x = 0 ends
// after one step and gives 1.
double besselI0(double x) noexcept
{
    const double q = x * x / 4.0;
    double sum = 1.0;
    double term = 1.0;
    for (int j = 1; j <= 31; ++j)
    {
        term *= q / (static_cast<double>(j) * j);
        sum += term;
        if (term < 1e-18)
            break;
    }
    return sum;
}

// Builds a windowed sinc of 33 taps centred on index 16. TRIAD FURNACE's halfBandTaps and oddTaps
// rely on its pattern of zeros: a change of length or centre has to be matched there and in the
// history size.
std::array<double, 33> computeHalfBand() noexcept
{
    constexpr double pi = 3.14159265358979323846;
    std::array<double, 33> h{};
    double total = 0.0;
    for (int n = 0; n <= 32; ++n)
    {
        const int m = n - 16;
        double ideal;
        // The centre needs its own case because the sinc would divide by zero. Even distances are
        // set to exactly 0, since std::sin of a rounded multiple of pi would leave a tiny residue
        // in taps the filter loops skip. Odd distances alternate in sign: m = 1 gives 0.318, m = 3
        // gives -0.106.
        if (m == 0)
            ideal = 0.5;
        else if (m % 2 == 0)
            ideal = 0.0;
        else
            ideal = std::sin(pi * m / 2.0) / (pi * m);
        const double r = static_cast<double>(m) / 16.0;
        // Tapers the taps towards both ends. At n = 8, r is -0.5 and the Bessel argument 7.5 x
        // 0.866 = 6.495; at n = 0 it is 0 and the window 1 / 268.16, about 0.0037.
        const double window = besselI0(7.5 * std::sqrt(std::max(0.0, 1.0 - r * r))) / 268.16131151518937;
        h[static_cast<std::size_t>(n)] = ideal * window;
        total += h[static_cast<std::size_t>(n)];
    }
    // A sum of 1 passes a constant signal at unchanged level. The upsampler relies on this when it
    // doubles its input to make up for the zeros it inserts.
    for (auto& c : h)
        c /= total;
    return h;
}

template <class Slot>
void publishSlot(Slot& slot, ModuleType type) noexcept
{
    detail::publishEffectRecord(slot.publication, slot.header.moduleId, type, slot.header.flags,
                                slot.header.readingFields);
}

// Ends the binding as well as the sound: bindIn takes a slot with moduleId 0 as free. The zero
// record replaces the last one published for the old module.
template <class Slot>
void freeSlot(Slot& slot) noexcept
{
    slot.clearState();
    slot.header.clear();
    detail::publishZeroRecord(slot.publication);
}

} // namespace

// The slots of each type are searched separately, so one id may be bound under two types at once;
// release then frees both.
struct PowerEffectPool::Impl
{
    std::array<EchoSlot, slotsPerType> echo{};
    std::array<VaultSlot, slotsPerType> vault{};
    std::array<FurnaceSlot, slotsPerType> furnace{};
    std::array<double, 33> halfBand = computeHalfBand();
    double sampleRate = defaultEffectRate;
    // Also false after a failed sizing. process then returns zeros for every type, TRIAD FURNACE
    // included, although it has no rings to size.
    bool prepared = false; // rings sized

    // fn is called with three unrelated slot types, so it must be a generic callable. The module
    // type is passed along for publishSlot.
    template <class Fn>
    void forEachSlot(Fn&& fn)
    {
        for (auto& s : echo)
            fn(s, ModuleType::echoAtlas);
        for (auto& s : vault)
            fn(s, ModuleType::aetherVault);
        for (auto& s : furnace)
            fn(s, ModuleType::triadFurnace);
    }

    // An id of 0 would match the first free slot, so callers reject it beforehand. The cast gives
    // both returns the same deduced pointer type, which a bare nullptr would not.
    template <class Slots>
    static auto* findIn(Slots& slots, std::uint32_t moduleId) noexcept
    {
        for (auto& s : slots)
            if (s.header.moduleId == moduleId)
                return &s;
        return static_cast<typename Slots::value_type*>(nullptr);
    }

    // Binding an id again succeeds and leaves its running sound untouched. A new id takes the
    // first free slot; with all four held, a fifth is refused.
    template <class Slots>
    static bool bindIn(Slots& slots, std::uint32_t moduleId) noexcept
    {
        if (findIn(slots, moduleId) != nullptr)
            return true;
        for (auto& s : slots)
        {
            if (s.header.moduleId == 0)
            {
                s.clearState();
                s.header.clearRunningState();
                s.header.moduleId = moduleId;
                return true;
            }
        }
        return false;
    }

    // Effect seams: each fills the eight results, its flags and reading fields from the smoothed
    // values, the raw parameters (unsmoothed ones) and the sanitised inputs. A slot whose delay
    // memory is not sized stays silent.
    std::array<float, 8> runEcho(EchoSlot& s, const std::array<float, 32>& parameters,
                                 const std::array<float, 8>& in) const noexcept
    {
        return s.sized() ? detail::runEchoAtlas(s, parameters, in, sampleRate) : std::array<float, 8>{};
    }
    std::array<float, 8> runVault(VaultSlot& s, const std::array<float, 32>& parameters,
                                  const std::array<float, 8>& in) const noexcept
    {
        return s.sized() ? detail::runAetherVault(s, parameters, in, sampleRate) : std::array<float, 8>{};
    }
    std::array<float, 8> runFurnace(FurnaceSlot& s, const std::array<float, 32>& parameters,
                                    const std::array<float, 8>& in) const noexcept
    {
        return detail::runTriadFurnace(s, parameters, in, sampleRate, halfBand);
    }

    // Preparing thread: sizes every ring; false when some memory could not be had, in which
    // case every ring is released so the effects stay silent.
    bool sizeRings(double sr) noexcept
    {
        // After the first failure && skips every further resize, and the block below releases
        // those that succeeded.
        bool ok = true;
        for (auto& s : echo)
            for (auto& ring : s.rings)
                ok = ok && ring.resize(detail::echoRingLength(sr));
        for (auto& s : vault)
        {
            for (auto& ring : s.lines)
                ok = ok && ring.resize(detail::vaultLineLength(sr));
            for (auto& ring : s.predelay)
                ok = ok && ring.resize(detail::vaultPredelayLength(sr));
            for (auto& ring : s.diffusers)
                ok = ok && ring.resize(detail::vaultDiffuserLength(sr));
        }
        if (!ok)
        {
            for (auto& s : echo)
                for (auto& ring : s.rings)
                    ring.release();
            for (auto& s : vault)
            {
                for (auto& ring : s.lines)
                    ring.release();
                for (auto& ring : s.predelay)
                    ring.release();
                for (auto& ring : s.diffusers)
                    ring.release();
            }
        }
        return ok;
    }
};

PowerEffectPool::PowerEffectPool() : impl(std::make_unique<Impl>()) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
PowerEffectPool::~PowerEffectPool() = default;

void PowerEffectPool::prepare(double rate)
{
    const double sr = clampEffectRate(rate);
    impl->sampleRate = sr;
    // A failed allocation leaves the effects silent; the rest of the rack keeps playing.
    impl->prepared = impl->sizeRings(sr);
    // Filter states, coefficients and ramps belong to the old rate, so they are cleared once the
    // new sizes are in place. header.clear is not called, as it would drop the bindings.
    impl->forEachSlot([](auto& s, ModuleType) {
        s.clearState();
        s.header.clearRunningState();
    });
}

bool PowerEffectPool::activate(ModuleType type, std::uint32_t moduleId)
{
    if (moduleId == 0)
        return false;
    switch (type)
    {
        case ModuleType::echoAtlas: return Impl::bindIn(impl->echo, moduleId);
        case ModuleType::aetherVault: return Impl::bindIn(impl->vault, moduleId);
        case ModuleType::triadFurnace: return Impl::bindIn(impl->furnace, moduleId);
        default: return false;
    }
}

// No type is given, so all three arrays are searched. Without the check for 0 every free slot
// would match and be cleared again.
void PowerEffectPool::release(std::uint32_t moduleId)
{
    if (moduleId == 0)
        return;
    impl->forEachSlot([moduleId](auto& s, ModuleType) {
        if (s.header.moduleId == moduleId)
            freeSlot(s);
    });
}

// Unbinds every module too; each needs a new activate before process gives it sound.
void PowerEffectPool::reset()
{
    impl->forEachSlot([](auto& s, ModuleType) { freeSlot(s); });
}

// Flag bit 2 and the furnace's output peaks build up over a block: TRIAD FURNACE sets the bit when
// an output passes 12 V before limiting, and keeps the larger peak. They are cleared here, before
// the block's first process, and published by endBlock.
void PowerEffectPool::beginBlock()
{
    impl->forEachSlot([](auto& s, ModuleType) {
        if (s.header.moduleId != 0)
            s.header.flags &= ~(1u << 2);
    });
    for (auto& s : impl->furnace)
        s.outputPeaks = {};
}

// Handles one sample. Each call advances the smoothing ramps before the effect reads them, so a
// second call for the same sample would run both ramps and effect ahead.
std::array<float, 8> PowerEffectPool::process(ModuleType type, std::uint32_t moduleId,
                                              const std::array<float, 32>& parameters, const PowerEffectInputs& inputs)
{
    // Before the first prepare the rings have no memory: the effects stay silent.
    if (moduleId == 0 || !impl->prepared)
        return {};
    const std::array<float, 8> in = detail::sanitiseEffectInputs(inputs);
    const double sr = impl->sampleRate;
    switch (type)
    {
        case ModuleType::echoAtlas:
            if (auto* s = Impl::findIn(impl->echo, moduleId))
            {
                s->header.smooth(parameters, echoSmoothed, detail::rampLength(0.008, sr));
                return impl->runEcho(*s, parameters, in);
            }
            return {};
        case ModuleType::aetherVault:
            if (auto* s = Impl::findIn(impl->vault, moduleId))
            {
                s->header.smooth(parameters, vaultSmoothed, detail::rampLength(0.01, sr));
                return impl->runVault(*s, parameters, in);
            }
            return {};
        case ModuleType::triadFurnace:
            if (auto* s = Impl::findIn(impl->furnace, moduleId))
            {
                s->header.smooth(parameters, furnaceSmoothed, detail::rampLength(0.008, sr));
                return impl->runFurnace(*s, parameters, in);
            }
            return {};
        default: return {};
    }
}

// Publishes once per block, after the last process, so a record carries the whole block's flags
// and peaks.
void PowerEffectPool::endBlock()
{
    impl->forEachSlot([](auto& s, ModuleType type) {
        if (s.header.moduleId != 0 && s.header.processedOnce())
            publishSlot(s, type);
    });
}

// Looks only at the published records, never at the live headers that process changes. For an id
// bound under two types, the first match in the order echo, vault, furnace wins.
std::optional<PowerEffectReading> PowerEffectPool::reading(std::uint32_t moduleId) const
{
    if (moduleId == 0)
        return std::nullopt;
    for (const auto& s : impl->echo)
        if (auto r = detail::readEffectRecord(s.publication, moduleId))
            return r;
    for (const auto& s : impl->vault)
        if (auto r = detail::readEffectRecord(s.publication, moduleId))
            return r;
    for (const auto& s : impl->furnace)
        if (auto r = detail::readEffectRecord(s.publication, moduleId))
            return r;
    return std::nullopt;
}

// The rate after clampEffectRate, which may differ from the one given to prepare.
double PowerEffectPool::sampleRate() const { return impl->sampleRate; }

// Computed once with the Impl and independent of the rate; the reference lasts as long as the
// pool.
const std::array<double, 33>& PowerEffectPool::halfBandCoefficients() const { return impl->halfBand; }

// Reads the live header rather than the published record, so it shows values in mid-ramp. The
// bound on k guards the array access.
float PowerEffectPool::smoothedValue(ModuleType type, std::uint32_t moduleId, std::size_t k) const
{
    if (moduleId == 0 || k >= 16)
        return 0.0f;
    switch (type)
    {
        case ModuleType::echoAtlas:
            if (auto* s = Impl::findIn(impl->echo, moduleId))
                return s->header.values[k];
            return 0.0f;
        case ModuleType::aetherVault:
            if (auto* s = Impl::findIn(impl->vault, moduleId))
                return s->header.values[k];
            return 0.0f;
        case ModuleType::triadFurnace:
            if (auto* s = Impl::findIn(impl->furnace, moduleId))
                return s->header.values[k];
            return 0.0f;
        default: return 0.0f;
    }
}

// Free slots count as well, since sizeRings sizes rings whether or not a module is bound. TRIAD
// FURNACE adds nothing: its histories sit inside the slot.
std::size_t PowerEffectPool::delayMemoryBytes() const
{
    std::size_t total = 0;
    for (const auto& s : impl->echo)
        for (const auto& ring : s.rings)
            total += ring.bytes();
    for (const auto& s : impl->vault)
    {
        for (const auto& ring : s.lines)
            total += ring.bytes();
        for (const auto& ring : s.predelay)
            total += ring.bytes();
        for (const auto& ring : s.diffusers)
            total += ring.bytes();
    }
    return total;
}

} // namespace kelto::morva
