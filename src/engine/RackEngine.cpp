// Rack engine state and lifecycle: construction, prepare, runtime reset and the slot helpers.
#include "engine/RackEngine.h"
#include "engine/PerformanceParameter.h"
#include "modules/shared/HarmonicVoice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelto::morva
{

namespace
{

// Slots are freed by copying from this constant. A ModuleSlot holds over 32 KB of raw storage, too
// much to build as a stack temporary each time. Its type is midiCv and its bankIndex is
// noSequencerBank.
constinit const ModuleSlot defaultSlot {};

// Length in whole samples, rounded to the nearest and never below 1, so that a short pulse
// survives a low rate and the reciprocal taken in deriveConstants cannot divide by zero. At 48,000
// Hz, 0.0005 s gives 24 samples.
std::int32_t pulseLength(double seconds, double rate) noexcept
{
    return static_cast<std::int32_t>(std::max(1L, std::lround(seconds * rate)));
}

DerivedConstants deriveConstants(double sr) noexcept
{
    DerivedConstants d;
    d.pulse3ms = pulseLength(0.003, sr);
    d.pulse05ms = pulseLength(0.0005, sr);
    d.pulse1ms = pulseLength(0.001, sr);
    d.pulse5ms = pulseLength(0.005, sr);
    // One-pole smoothing coefficient with a time constant of 1 ms: at 48,000 Hz, 1 - exp(-1/48),
    // about 0.0206 of the remaining distance per sample.
    d.smoothing1ms = static_cast<float>(1.0 - std::exp(-1.0 / (0.001 * sr)));
    // exp(-2 pi f / sr) with f = 5 Hz, about 0.99935 at 48,000 Hz.
    d.pole5Hz = static_cast<float>(std::exp(-10.0 * std::numbers::pi / sr));
    // Taken from the rounded pulse length, not from 0.003 s, so pulse3ms steps of this size add up
    // to 1. It must therefore follow the pulse3ms assignment.
    d.reciprocalPulse3ms = static_cast<float>(1.0 / static_cast<double>(d.pulse3ms));
    d.rampStep2ms = static_cast<float>(1.0 / (0.002 * sr));
    return d;
}

// Sets only the members that depend on the rate; tanhTable in the same struct does not, and the
// constructor fills it once. The two decays are exp(-2 pi f / sr) for f = 1 Hz and 7.5 Hz.
void setSidebandRate(SidebandRate& rate, double sr) noexcept
{
    rate.sampleRate = sr;
    rate.halfSamplePeriod = 0.5 / sr;
    rate.decay2Pi = std::exp(-2.0 * std::numbers::pi / sr);
    rate.decay15Pi = std::exp(-15.0 * std::numbers::pi / sr);
}

// Uses the full clear, which zeroes all 16 values of a port whatever its count says, so it does
// not need the precondition of clearCarriedChannels.
void clearSignals(PortSignals& signals) noexcept
{
    for (PolySignal& signal : signals)
        clearSignal(signal);
}

} // namespace

RackEngine::RackEngine()
{
    // 1. Rates: 44,100 Hz reported, constants of 48,000 Hz until the first prepare.
    sampleRate_ = 44100.0;
    // Follows the reported 44,100 Hz, unlike the constants derived below. prepare brings all of
    // them to one rate.
    samplePeriod_ = static_cast<float>(1.0 / 44100.0);
    derived_ = deriveConstants(48000.0);
    setSidebandRate(sidebandRate_, 48000.0);
    rampLength_ = derived_.pulse5ms;

    // 3., 4., 6. The four heap blocks of the hand-over state.
    graphBuffers_ = std::make_unique<std::array<RackGraphState, 3>>();
    grainRecalls_ = std::make_unique<std::array<GrainRecall, grainRecallRingSize>>();
    commandRing_ = std::make_unique<std::array<QueuedCommand, commandRingSize>>();
    patternRing_ = std::make_unique<std::array<QueuedPatternCommand, patternRingSize>>();

    // 9. Shared tables, computed in double precision.
    for (std::size_t i = 0; i < tanhTableSize; ++i)
        sidebandRate_.tanhTable[i] = static_cast<float>(std::tanh(static_cast<double>(i) / 512.0));
    fillHarmonicSine(harmonicSine_);

    // 10. The PRISM TABLE wave bank, held until destruction.
    prismBank_ = prismWaveBank();

    // 11., 12. MIDI, transport, host audio.
    midi_ = MidiState {};
    tempo_ = 120.0;
    songPosition_ = 0.0;
    playing_ = 0;
    positionValid_ = 0;

    // Performance targets: which parameters each type lets scenes and macros move.
    for (std::size_t t = 0; t < moduleTypeCount; ++t)
        for (std::size_t p = 0; p < 32; ++p)
            performanceAllowed_[t][p] = performanceParameter(static_cast<ModuleType>(t), p) ? 1 : 0;

    // 13. The pools are members constructed after everything above; 14.
    slotPristine_.fill(1);
    // Comes last because it works on the members set up above. No slot of a new engine is active,
    // so its slot loop skips them all, and the pristine flags have to be set by the fill just
    // before.
    resetRuntime();
}

RackEngine::~RackEngine() = default;

// Adapts the engine to a sample rate while keeping the modules, cables and sequencer banks.
// Signals, meters and published readings restart from zero, because they belong to the processing
// before the change.
void RackEngine::prepare(double rate)
{
    // std::clamp would pass NaN through, so non-finite rates are sorted out first: plus infinity
    // gives the maximum, NaN and minus infinity the minimum, since both fail the comparison with
    // 0.
    const double sr = std::isfinite(rate) ? std::clamp(rate, minimumEngineRate, maximumEngineRate)
                                          : (rate > 0 ? maximumEngineRate : minimumEngineRate);
    sampleRate_ = sr;
    samplePeriod_ = static_cast<float>(1.0 / sr);
    derived_ = deriveConstants(sr);
    rampLength_ = derived_.pulse5ms;
    setSidebandRate(sidebandRate_, sr);

    pools_.prepare(sr);

    // MIDI clock and controllers; the voices stay.
    midi_.running = 0;
    // The fields are reset one by one because assigning MidiState {}, as resetRuntime does, would
    // clear the voices too.
    midi_.clockSeen = 0;
    midi_.positionValid = 0;
    midi_.clockPulse = midi_.startPulse = midi_.stopPulse = midi_.continuePulse = 0;
    midi_.tick = 0;
    midi_.samplesSinceClock = 0;
    midi_.clockPeriod = 0.0;
    midi_.controllers.fill(0.0f);
    midi_.lastController = noController;
    midi_.lastControllerValue = 0.0f;

    for (std::size_t s = 0; s < rackSlotCount; ++s)
    {
        clearSignalHistory(s);
        for (auto& meter : activity_[s])
            meter.store(0.0f, std::memory_order_relaxed);
        prepareModuleState(slots_[s]);
        // prepareModuleState has had access to the slot, even a free one, so it no longer counts
        // as an untouched copy of defaultSlot.
        slotPristine_[s] = 0;
    }
    for (std::size_t s = 0; s < rackSlotCount; ++s)
    {
        // A zero word unpacks to 0 channels, which means no reading.
        for (auto& word : outputReadings_[s])
            word.store(0, std::memory_order_relaxed);
        resetFlags_[s].store(0, std::memory_order_relaxed);
        readings_[s].clear(slots_[s].type, true);
    }
}

// Empties the rack: modules, banks, cables, signals, MIDI and published readings go back to their
// start values. The sample rate, derived constants, shared tables and command rings are left as
// they are.
void RackEngine::resetRuntime() noexcept
{
    // 1. Host controls and performance state.
    hostRecords_.fill(HostControlRecord {});
    lastAppliedHostWords_.fill(0);
    performance_ = PerformanceGraph {};
    macroValues_.fill(0.0f);
    morphPosition_ = 0.0f;
    performanceCounter_ = 0;
    performanceSnap_ = 1;

    // 2. Slots; the records of the types that published are republished as zero. A free slot is
    // already in the default state (every path that frees a slot writes it), so only used ones are.
    for (std::size_t s = 0; s < rackSlotCount; ++s)
        if (slots_[s].active == 1)
        {
            // Must run before the slot is overwritten: it needs the module's type, and defaultSlot
            // would replace that with midiCv.
            readings_[s].clear(slots_[s].type, false);
            slots_[s] = defaultSlot;
            slotPristine_[s] = 1;
        }

    // 3. Banks.
    for (std::size_t b = 0; b < engineBankCount; ++b)
    {
        banks_[b] = SequencerBank {};
        touchBank(b);
        bankInUse_[b] = 0;
        clearHeldNotes(b);
    }

    // 4. Cables and routing.
    cables_.fill(CableRecord {});
    routingCounts_.fill(0);

    // 5. Signals.
    for (std::size_t s = 0; s < rackSlotCount; ++s)
        clearSignalHistory(s);

    // 6. MIDI and readings.
    midi_ = MidiState {};
    for (std::size_t s = 0; s < rackSlotCount; ++s)
    {
        publishedIds_[s].store(0, std::memory_order_relaxed);
        for (auto& head : playheads_[s])
            head.store(0xFFFFFFFFu, std::memory_order_relaxed);
        // All ones means no pattern, as it means no playhead above; the getters return the same
        // value for an unknown module.
        activePatterns_[s].store(0xFFFFFFFFu, std::memory_order_relaxed);
        for (auto& meter : activity_[s])
            meter.store(0.0f, std::memory_order_relaxed);
        for (auto& word : outputReadings_[s])
            word.store(0, std::memory_order_relaxed);
        displayValues_[s].store(0.0f, std::memory_order_relaxed);
        resetFlags_[s].store(0, std::memory_order_relaxed);
    }
    // Follows the clearing of slots and cables, so both counts are published as 0.
    publishCounts();

    // 7. Pools and the random state.
    pools_.reset();
    // Restarting from the fixed initial state makes the random sequence repeat after each reset.
    randomState_ = dspkit::Random::kInitialState;
}

void RackEngine::clearSignalHistory(std::size_t slot) noexcept
{
    clearSignals(outputs_[slot]);
}

void RackEngine::clearHeldNotes(std::size_t bank) noexcept
{
    heldNotes_[bank].fill(HeldRecordedNote {});
}

// Scans the plain slot records, so it belongs to the thread that edits them. Readers on other
// threads go through publishedSlot and its atomic ids. A miss gives noSlot here, but rackSlotCount
// there.
std::uint32_t RackEngine::findModuleSlot(std::uint32_t moduleId) const noexcept
{
    for (std::size_t s = 0; s < rackSlotCount; ++s)
        if (slots_[s].active == 1 && slots_[s].moduleId == moduleId)
            return static_cast<std::uint32_t>(s);
    return noSlot;
}

// Audio thread, after every module or cable change: the counts the message thread reads.
void RackEngine::publishCounts() noexcept
{
    std::uint32_t modules = 0;
    for (const auto& s : slots_)
        modules += s.active == 1 ? 1 : 0;
    std::uint32_t cables = 0;
    for (const auto& c : cables_)
        cables += c.active == 1 ? 1 : 0;
    // The two stores are independent, so a reader may briefly see a new module count beside an old
    // cable count.
    publishedModuleCount_.store(modules, std::memory_order_relaxed);
    publishedCableCount_.store(cables, std::memory_order_relaxed);
}

std::size_t RackEngine::activeModuleCount() const noexcept
{
    return publishedModuleCount_.load(std::memory_order_relaxed);
}

std::size_t RackEngine::activeCableCount() const noexcept
{
    return publishedCableCount_.load(std::memory_order_relaxed);
}

// resetRuntime publishes id 0 for every slot, so a search for 0 can match an empty one; callers
// for which that matters test for 0 themselves. Callers must compare the result with rackSlotCount
// before indexing.
std::size_t RackEngine::publishedSlot(std::uint32_t moduleId) const noexcept
{
    for (std::size_t s = 0; s < rackSlotCount; ++s)
        if (publishedIds_[s].load(std::memory_order_relaxed) == moduleId)
            return s;
    return rackSlotCount;
}

float RackEngine::moduleDisplayValue(std::uint32_t moduleId) const noexcept
{
    const std::size_t s = publishedSlot(moduleId);
    return s < rackSlotCount ? displayValues_[s].load(std::memory_order_relaxed) : 0.0f;
}

OutputReading RackEngine::outputReading(std::uint32_t moduleId, std::size_t port) const noexcept
{
    if (port >= modulePortCount)
        return {};
    const std::size_t s = publishedSlot(moduleId);
    if (s >= rackSlotCount)
        return {};
    // Value and channel count share one atomic word, so they come from the same publication. Upper
    // half 4 with lower half 0x41200000 reads as 10 V on 4 channels.
    return unpackOutputReading(outputReadings_[s][port].load(std::memory_order_relaxed));
}

float RackEngine::outputActivity(std::uint32_t moduleId, std::size_t port) const noexcept
{
    if (port >= modulePortCount)
        return 0.0f;
    const std::size_t s = publishedSlot(moduleId);
    return s < rackSlotCount ? activity_[s][port].load(std::memory_order_relaxed) : 0.0f;
}

// Switching on also forgets every per-module exclusion, so all modules start metered. Switching
// off leaves the exclusions stored.
void RackEngine::setMetering(bool on) noexcept
{
    if (on)
        for (std::atomic<std::uint32_t>& id : unmeteredIds_)
            id.store(0, std::memory_order_relaxed);
    metering_.store(on, std::memory_order_relaxed);
}

void RackEngine::setModuleMetered(std::uint32_t moduleId, bool metered) noexcept
{
    if (moduleId == 0)
        return;
    const std::size_t s = publishedSlot(moduleId);
    if (s >= rackSlotCount)
        return;
    std::atomic<std::uint32_t>& unmetered = unmeteredIds_[s];
    // The entry holds the excluded module's id instead of a flag, so it lapses by itself when the
    // slot changes owner: if module 12 was excluded and module 31 takes the slot, 12 differs from
    // 31 and 31 is metered.
    const std::uint32_t wanted = metered ? 0 : moduleId;
    // Repeated calls with the same setting skip the store and leave the shared cache line
    // unwritten.
    if (unmetered.load(std::memory_order_relaxed) != wanted)
        unmetered.store(wanted, std::memory_order_relaxed);
}

bool RackEngine::moduleMetered(std::uint32_t moduleId) const noexcept
{
    const std::size_t s = publishedSlot(moduleId);
    // Id 0 and unknown modules count as metered. The range test must stand before the array
    // access, as a miss gives an index one past the end. The global switch of setMetering is not
    // consulted.
    return moduleId == 0 || s >= rackSlotCount || unmeteredIds_[s].load(std::memory_order_relaxed) != moduleId;
}

bool RackEngine::moduleResetPending(std::uint32_t moduleId) const noexcept
{
    if (moduleId == 0)
        return false;
    const std::size_t s = publishedSlot(moduleId);
    return s < rackSlotCount && resetFlags_[s].load(std::memory_order_relaxed) != 0;
}

std::uint32_t RackEngine::sequencerPlayhead(std::uint32_t moduleId, std::size_t track) const noexcept
{
    if (track >= 16)
        return 0xFFFFFFFFu;
    const std::size_t s = publishedSlot(moduleId);
    return s < rackSlotCount ? playheads_[s][track].load(std::memory_order_relaxed) : 0xFFFFFFFFu;
}

std::uint32_t RackEngine::activeSequencerPattern(std::uint32_t moduleId) const noexcept
{
    const std::size_t s = publishedSlot(moduleId);
    return s < rackSlotCount ? activePatterns_[s].load(std::memory_order_relaxed) : 0xFFFFFFFFu;
}

} // namespace kelto::morva
