// GRAIN CITADEL pool: parameter smoothing, action edges, bank selection, save and load, the
// CV fall-backs (own jack, AUX, smooth random), gains and mutes around a grain-field adapter;
// per-block status records and bank publications for the message thread.
#include "engines/GrainCitadelPool.h"

#include "engine/RealtimeSnapshot.h"
#include "engines/GrainFieldAdapter.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kelto::morva
{
namespace
{

constexpr std::uint32_t bankMagic = 0x4B434742u;  // "KCGB", K in the most significant byte
constexpr std::uint32_t statTag = 0x74617473u;    // "stat" in memory order
constexpr std::uint32_t buffTag = 0x66667562u;    // "buff" in memory order
// Two bank words share one 64-bit entry, so a bank of n words fills (n + 1) / 2 entries. The
// capacity has to stay even, or a full bank would need one entry more than this.
constexpr std::size_t packedWordsPerBank = grainBankCapacityWords / 2;
constexpr std::size_t statusWords = 14;

// Parameter indices.
constexpr std::size_t pInputGain = 5;
constexpr std::size_t pOutputGain = 10;
constexpr std::size_t pDepthFirst = 11;
constexpr std::size_t pTime = 20;
constexpr std::size_t pMode = 21;
constexpr std::size_t pHold = 22;
constexpr std::size_t pInputMute = 24;
constexpr std::size_t pOutputMute = 25;
constexpr std::size_t pBank = 26;
constexpr std::size_t pRandomRate = 29;
constexpr std::size_t pRandomEnable = 30;

// Base parameter of each modulated control (position, size, pitch, density, shape, feedback,
// pan, mix, space).
constexpr std::array<std::size_t, 9> modulatedBase = {0, 1, 2, 3, 4, 6, 7, 8, 9};
// Action parameters and their request bits: trigger, save, reload, save-arm.
constexpr std::array<std::size_t, 4> actionParameter = {23, 27, 28, 31};

// process raises 1u << k for actionParameter[k], while request shifts by the enum value. Both
// orders must agree, so trigger, save, reload and saveArm have to be numbered 0 to 3.
constexpr std::uint32_t bitTrigger = 1u << static_cast<std::uint32_t>(GrainCitadelAction::trigger);
constexpr std::uint32_t bitSave = 1u << static_cast<std::uint32_t>(GrainCitadelAction::save);
constexpr std::uint32_t bitReload = 1u << static_cast<std::uint32_t>(GrainCitadelAction::reload);
constexpr std::uint32_t bitSaveArm = 1u << static_cast<std::uint32_t>(GrainCitadelAction::saveArm);

// Zero maps to zero here and would stay there, so the seed must not be zero; a non-zero state
// never reaches zero.
std::uint32_t xorshift(std::uint32_t s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Uses the upper 24 bits, giving -5 up to just under 5. For example 0x80000000 becomes 8388608 *
// 10 / 16777216 - 5 = 0.
float randomVolts(std::uint32_t s) noexcept
{
    return static_cast<float>(static_cast<double>(s >> 8) * 10.0 / 16777216.0 - 5.0);
}

// Recording length of the processor's buffers for a time setting.
double bufferSeconds(std::int32_t time) noexcept
{
    // Odd time settings use the larger buffer, and settings 0 and 1 halve the sample count but run
    // at the higher rate. Setting 0 gives 65408 / 2 - 8 = 32696 samples, or about 1.02 s; setting
    // 3 gives 118776 samples, or about 7.42 s. validGrainCitadelBank uses the same sample counts
    // as its head limits, so change both together.
    const double bytes = (time & 1) != 0 ? 118784.0 : 65408.0;
    const double samples = bytes / (time < 2 ? 2.0 : 1.0) - 8.0;
    return samples / (time < 2 ? 32000.0 : 16000.0);
}

// One linear ramp of smoothingLength samples toward the latest input.
struct ParameterSmoother
{
    // The ramp adds up in double precision; current is the float copy handed out.
    double value = 0.0;
    double step = 0.0;
    float target = 0.0f;
    float current = 0.0f;
    std::int32_t remaining = 0;
    std::uint8_t initialised = 0;

    // The first input is taken at once, so a fresh slot does not fade in from zero. A later change
    // starts a new ramp from the value reached so far: from 0 to 1 with length 240, each call adds
    // 1/240 and the 240th call arrives. The length must be at least 1 because it divides the
    // distance, and x must not be NaN, which would differ from target on each call and restart the
    // ramp.
    float next(float x, std::uint32_t length) noexcept
    {
        if (initialised == 0)
        {
            target = current = x;
            value = x;
            initialised = 1;
        }
        else if (x != target)
        {
            target = x;
            remaining = static_cast<std::int32_t>(length);
            step = (static_cast<double>(x) - value) / remaining;
        }
        if (remaining > 0)
        {
            value += step;
            // Landing exactly on the target removes the rounding error that the repeated additions
            // leave.
            if (--remaining == 0)
                value = target;
            current = static_cast<float>(value);
        }
        return current;
    }
};

struct RawBank
{
    std::array<std::uint32_t, grainBankCapacityWords> words{};
    std::uint32_t count = 0; // 0 = empty
};

// Lock-free publication of a slot's four banks.
struct AtomicBanks
{
    // Odd while a publication is being written and even when it is complete. Readers compare the
    // value before and after copying to detect a write in between.
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::uint64_t> revision{0};
    std::atomic<std::uint32_t> id{0};
    std::array<std::atomic<std::uint32_t>, 4> count{};
    std::array<std::array<std::atomic<std::uint64_t>, packedWordsPerBank>, 4> packed{};

    // Only banks whose bit is set in mask are rewritten; the others keep their earlier contents.
    // Only one thread may publish at a time, since a second writer would make the sequence even in
    // the middle of a write.
    void publish(std::uint32_t moduleId, std::uint64_t bankGeneration, std::uint64_t bankRevision,
                 const std::array<RawBank, 4>& banks, std::uint32_t mask) noexcept
    {
        sequence.fetch_add(1);
        for (std::size_t b = 0; b < 4; ++b)
        {
            if ((mask & (1u << b)) == 0)
                continue;
            const std::uint32_t n = banks[b].count;
            count[b].store(n);
            if (n == 0 || n == 0xFFFFFFFFu)
                continue;
            const auto& w = banks[b].words;
            for (std::size_t i = 0; i < (static_cast<std::size_t>(n) + 1) / 2; ++i)
            {
                // The last entry of an odd-sized bank gets a zero upper half: three words are
                // stored as (w1, w0) and (0, w2).
                const std::uint64_t high = 2 * i + 1 < n ? w[2 * i + 1] : 0u;
                packed[b][i].store(static_cast<std::uint64_t>(w[2 * i]) | (high << 32));
            }
        }
        // The identity is stored inside the same odd-sequence window as the words, so a reader
        // cannot accept a new id or revision together with old bank contents.
        id.store(moduleId);
        generation.store(bankGeneration);
        revision.store(bankRevision);
        sequence.fetch_add(1);
    }
};

// State of one bound module. Bank and status readers use only bankPublication and status, not the
// plain fields, so a change to banks stays invisible to them until publishBanks is called.
struct Slot
{
    std::uint8_t active = 0;
    std::uint32_t moduleId = 0;
    std::uint64_t bankGeneration = 0;
    // Not cleared by initialise or free, only counted up. A reader that remembers the last
    // revision therefore still notices a change after the slot is bound again.
    std::uint64_t bankRevision = 0;
    // Only entries 0 to 19 and 29 are used; the other parameters bypass smoothing.
    std::array<ParameterSmoother, GrainCitadelPool::parameterCount> smoothers{};
    std::array<float, GrainCitadelPool::parameterCount> effective{};
    ParameterSmoother inputMuteRamp{};
    ParameterSmoother outputMuteRamp{};
    // Previous level of each action parameter. It starts at 0, so a parameter that is already high
    // on the first sample counts as a press.
    std::array<std::uint8_t, 4> actionHigh{};
    std::array<float, 9> modulated{};

    // Status values read by endBlock.
    float randomValue = 0.0f;
    float inputGainValue = 0.0f;
    float outputGainValue = 0.0f;
    std::array<float, 2> inputLevel{};
    std::array<float, 2> outputLevel{};
    float peakIn = 0.0f;
    float peakOut = 0.0f;
    float bufferFill = 0.0f;
    float statusRate = 0.0f;
    std::array<std::uint8_t, 9> cvSource{};
    std::uint64_t publishedGeneration = 0;
    std::uint64_t publishedRevision = 0;
    std::uint8_t statusMode = 0;
    std::uint8_t statusTime = 0;
    std::uint8_t statusBank = 0;
    std::uint8_t statusOccupancy = 0;
    std::uint8_t statusFrozen = 0;
    std::uint8_t statusInputMute = 0;
    std::uint8_t statusOutputMute = 0;
    std::uint8_t statusRandom = 0;
    std::uint8_t statusArmed = 0;
    std::uint8_t statusError = 0;
    std::uint8_t statusValid = 0; // processed since initialisation

    std::uint32_t randomGeneratorState = 0;
    double randomPhase = 0.0;
    double recordedSeconds = 0.0;
    // Seconds left in the save-arm window. A save-arm request sets it to 5, each process call
    // takes off one sample period, and a completed save ends it. While it is above zero, selecting
    // another bank does not load that bank, so a save can be aimed at a different bank without
    // replacing the sound first.
    double armRemaining = 0.0;
    float randomPrevious = 0.0f;
    float randomCurrent = 0.0f;

    // The value -1 means that nothing has been processed yet. It makes the first sample count as a
    // time change, and for selectedBank it keeps the first selection from being taken as a bank
    // change that loads.
    std::int32_t currentTime = -1;
    std::int32_t currentMode = -1;
    std::int32_t selectedBank = -1;

    std::uint32_t pendingActions = 0;
    // Set by restoreBanks and consumed by the next process call, whether or not the selected bank
    // holds data.
    std::uint8_t loadPending = 0;
    std::uint8_t bankError = 0;

    detail::GrainFieldAdapter adapter{};
    std::array<RawBank, 4> banks{};
    AtomicBanks bankPublication{};
    RealtimeSnapshot<statusWords> status{};

    // Bit b of mask selects bank b, so 15 publishes all four. Raise bankRevision before calling
    // this, or readers holding the old revision will see nothing new.
    void publishBanks(std::uint32_t mask) noexcept
    {
        bankPublication.publish(moduleId, bankGeneration, bankRevision, banks, mask);
    }

    // The id is present but the active bit is clear, so reading does not take this record as live
    // data until a processed block has been published.
    void publishZeroStatus(std::uint32_t id) noexcept
    {
        std::array<std::uint64_t, statusWords> words{};
        words[11] = static_cast<std::uint64_t>(id) << 32;
        status.publish(words);
    }

    void emptyBanks() noexcept
    {
        for (auto& bank : banks)
            bank.count = 0;
    }

    // Binding (activate, with the new id) or rate change (prepare, keeping the id).
    void initialise(std::uint32_t id, double hostRate) noexcept
    {
        active = 1;
        moduleId = id;
        // The banks are emptied further down and the generation returns to 0, so after a rate
        // change restoreBanks has to supply the banks again.
        bankGeneration = 0;
        smoothers = {};
        effective = {};
        inputMuteRamp = {};
        outputMuteRamp = {};
        actionHigh = {};
        modulated = {};
        randomValue = inputGainValue = outputGainValue = 0.0f;
        inputLevel = {};
        outputLevel = {};
        peakIn = peakOut = bufferFill = statusRate = 0.0f;
        cvSource = {};
        publishedGeneration = publishedRevision = 0;
        statusMode = statusTime = statusBank = statusOccupancy = 0;
        statusFrozen = statusInputMute = statusOutputMute = statusRandom = 0;
        statusArmed = statusError = statusValid = 0;
        randomPhase = recordedSeconds = armRemaining = 0.0;
        randomPrevious = 0.0f;
        pendingActions = 0;
        loadPending = 0;
        bankError = 0;
        currentTime = currentMode = selectedBank = -1;
        emptyBanks();

        // The odd multiplier gives distinct ids distinct products, and binding the same id again
        // repeats the same random sequence. The XOR would be zero only when p equals the constant,
        // and 1 replaces that case because xorshift cannot leave zero.
        const std::uint32_t p = id * 0x9E3779B9u;
        std::uint32_t s = p == 0xA341316Cu ? 1u : (p ^ 0xA341316Cu);
        s = xorshift(s);
        randomGeneratorState = s;
        // Together with randomPrevious at 0, this makes the first random segment glide from 0 V to
        // the first drawn voltage.
        randomCurrent = randomVolts(s);

        adapter.privateRandom = 1;
        adapter.randomState = id ^ 0x73CDA211u;
        adapter.initialise(hostRate);

        ++bankRevision;
        publishBanks(15);
        publishZeroStatus(id);
    }

    // Release and reset: slot freed, banks emptied and republished, status zeroed.
    void free() noexcept
    {
        active = 0;
        // Cleared before publishing, so the bank publication carries id 0 and banks() stops
        // answering for the old module.
        moduleId = 0;
        emptyBanks();
        bankGeneration = 0;
        ++bankRevision;
        publishBanks(15);
        publishZeroStatus(0);
    }

    // The word layout must mirror unpackStatus. Words 0 to 9 hold float pairs, word 10 holds two
    // bits per control source, word 11 the flags, and words 12 and 13 the bank generation and
    // revision as copied by endBlock.
    std::array<std::uint64_t, statusWords> statusRecord() const noexcept
    {
        std::array<std::uint64_t, statusWords> w{};
        w[0] = packFloatPair(modulated[0], modulated[1]);
        w[1] = packFloatPair(modulated[2], modulated[3]);
        w[2] = packFloatPair(modulated[4], modulated[5]);
        w[3] = packFloatPair(modulated[6], modulated[7]);
        w[4] = packFloatPair(modulated[8], randomValue);
        w[5] = packFloatPair(inputGainValue, outputGainValue);
        w[6] = packFloatPair(inputLevel[0], inputLevel[1]);
        w[7] = packFloatPair(outputLevel[0], outputLevel[1]);
        w[8] = packFloatPair(peakIn, peakOut);
        w[9] = packFloatPair(bufferFill, statusRate);
        for (std::size_t k = 0; k < 9; ++k)
            w[10] |= static_cast<std::uint64_t>(cvSource[k] & 3u) << (2 * k);
        // The flags fill bits 0 to 16 and the module id the upper 32 bits. Mode 3, time 1 and bank
        // 2 give 3 + 4 + 32 = 39 in the low six bits.
        w[11] = (statusMode & 3u) | ((statusTime & 3u) << 2) | ((statusBank & 3u) << 4) |
                ((statusOccupancy & 15u) << 6) | (static_cast<std::uint64_t>(statusFrozen & 1u) << 10) |
                (static_cast<std::uint64_t>(statusInputMute & 1u) << 11) |
                (static_cast<std::uint64_t>(statusOutputMute & 1u) << 12) |
                (static_cast<std::uint64_t>(statusRandom & 1u) << 13) |
                (static_cast<std::uint64_t>(statusArmed & 1u) << 14) |
                (static_cast<std::uint64_t>(statusError & 1u) << 15) |
                (static_cast<std::uint64_t>(statusValid & 1u) << 16) | (static_cast<std::uint64_t>(moduleId) << 32);
        w[12] = publishedGeneration;
        w[13] = publishedRevision;
        return w;
    }
};

// Inverse of statusRecord. valid only says that a record was read; active carries the bit telling
// whether the slot has processed a sample since initialisation.
GrainCitadelReading unpackStatus(const std::array<std::uint64_t, statusWords>& w) noexcept
{
    GrainCitadelReading r;
    for (std::size_t i = 0; i < 10; ++i)
    {
        r.values[2 * i] = lowHalfFloat(w[i]);
        r.values[2 * i + 1] = highHalfFloat(w[i]);
    }
    for (std::size_t k = 0; k < 9; ++k)
        r.cvSource[k] = static_cast<std::uint8_t>((w[10] >> (2 * k)) & 3u);
    const std::uint64_t s = w[11];
    r.mode = static_cast<std::uint8_t>(s & 3u);
    r.time = static_cast<std::uint8_t>((s >> 2) & 3u);
    r.bank = static_cast<std::uint8_t>((s >> 4) & 3u);
    r.occupancy = static_cast<std::uint8_t>((s >> 6) & 15u);
    r.frozen = static_cast<std::uint8_t>((s >> 10) & 1u);
    r.inputMute = static_cast<std::uint8_t>((s >> 11) & 1u);
    r.outputMute = static_cast<std::uint8_t>((s >> 12) & 1u);
    r.random = static_cast<std::uint8_t>((s >> 13) & 1u);
    r.armed = static_cast<std::uint8_t>((s >> 14) & 1u);
    r.error = static_cast<std::uint8_t>((s >> 15) & 1u);
    r.active = static_cast<std::uint8_t>((s >> 16) & 1u);
    r.generation = w[12];
    r.revision = w[13];
    r.valid = 1;
    return r;
}

} // namespace

// An empty span is accepted and stands for an empty bank. Otherwise the words must be a four-word
// header, a "stat" block, and one or two "buff" blocks whose number and size follow from the time
// setting.
bool validGrainCitadelBank(std::span<const std::uint32_t> w)
{
    const std::size_t n = w.size();
    if (n == 0)
        return true;
    // Eleven words are needed so that the fixed fields up to w[10] can be read; the upper bound
    // lets an accepted bank fit into RawBank.
    if (n < 11 || n > grainBankCapacityWords)
        return false;
    if (w[0] != bankMagic)
        return false;
    // Only the time bits (0 and 1) and the mode bits (8 and 9) may vary.
    if ((w[1] & ~0x303u) != 0x00010000u)
        return false;
    if (w[2] != n - 4 || w[3] != 0)
        return false;
    if (w[4] != statTag || w[5] != 12)
        return false;
    const std::uint32_t time = w[1] & 3u;
    const bool spectral = (w[1] & 0x300u) == 0x300u;
    // The stat block repeats the time setting and the spectral flag, and both must agree with the
    // header, from which process takes mode and time after a load.
    if ((w[8] & 0xFFu) != time)
        return false;
    if ((((w[8] >> 8) & 0xFFu) == 1u) != spectral)
        return false;
    const bool mono = (time & 1u) != 0;
    const std::int64_t bufferBytes = mono ? 118784 : 65408;
    const std::int64_t limit = (time & 2u) == 0 ? bufferBytes / 2 - 8 : bufferBytes - 8;
    // The signed conversion turns values from 0x80000000 up into negative numbers, which the range
    // check then rejects.
    const auto head0 = static_cast<std::int32_t>(w[6]);
    if (head0 < 0 || head0 >= limit)
        return false;
    if (!mono)
    {
        const auto head1 = static_cast<std::int32_t>(w[7]);
        if (head1 < 0 || head1 >= limit)
            return false;
    }
    if (w[9] != buffTag || w[10] != static_cast<std::uint32_t>(bufferBytes) ||
        n < 11 + static_cast<std::size_t>(bufferBytes) / 4)
        return false;
    // One buffer gives 11 + 118784 / 4 = 29707 words. Two buffers give 11 + 16352 = 16363 words,
    // then a two-word block header and another 16352 words, 32717 in total.
    if (mono)
        return n == 29707;
    // The size test comes first so that w[16363] and w[16364] exist when they are read.
    if (n < 16365 || w[16363] != buffTag || w[16364] != static_cast<std::uint32_t>(bufferBytes))
        return false;
    return n == 32717;
}

struct GrainCitadelPool::Impl
{
    std::array<Slot, slotCount> slots{};
    double hostRate = defaultHostRate;
    // 240 samples are 5 ms at 48 kHz, the ramp time prepare also uses.
    std::uint32_t smoothingLength = 240;

    Slot* find(std::uint32_t id) noexcept
    {
        for (auto& slot : slots)
            if (slot.active == 1 && slot.moduleId == id)
                return &slot;
        return nullptr;
    }

    GrainCitadelOutput process(Slot& s, const std::array<float, parameterCount>& parameters,
                               const GrainCitadelInputs& in) noexcept;
};

// Runs one sample, and the order of the sections matters. Requests are collected before the bank
// load, a load may replace time and mode before the adapter runs, and a save follows the adapter
// because it needs the mode and time the adapter has actually reached. pendingActions is consumed
// only after that.
GrainCitadelOutput GrainCitadelPool::Impl::process(Slot& s, const std::array<float, parameterCount>& parameters,
                                                   const GrainCitadelInputs& in) noexcept
{
    // 1. Effective values: indices 0..19 and 29 smoothed, the rest at once.
    for (std::size_t i = 0; i < parameterCount; ++i)
    {
        // Non-finite input is replaced before smoothing, because a NaN would remain in the ramp's
        // running value.
        const float p = finiteOrZero(parameters[i]);
        // Selectors and switches bypass the ramp: a smoothed bank change from 0 to 3 would pass
        // through banks 1 and 2 and could load them.
        s.effective[i] = (i < 20 || i == pRandomRate) ? s.smoothers[i].next(p, smoothingLength) : p;
    }
    const auto& e = s.effective;

    // 2. Action edges.
    for (std::size_t k = 0; k < 4; ++k)
    {
        // Only the rise to 0.5 or more makes a request; holding the parameter high does not repeat
        // it. The bits join those already set by request.
        const bool high = e[actionParameter[k]] >= 0.5f;
        if (high && s.actionHigh[k] == 0)
            s.pendingActions |= 1u << k;
        s.actionHigh[k] = high ? 1 : 0;
    }

    // 3. Selectors.
    std::int32_t time = std::clamp(roundToInt(e[pTime]), 0, 3);
    std::int32_t mode = std::clamp(roundToInt(e[pMode]), 0, 3);
    const std::int32_t bank = std::clamp(roundToInt(e[pBank]), 0, 3);

    // 4. Save-arm window.
    s.armRemaining = std::max(0.0, ((s.pendingActions & bitSaveArm) != 0 ? 5.0 : s.armRemaining) - 1.0 / hostRate);

    // 5. Output starts cleared.
    GrainCitadelOutput out;

    // 6. Bank loading.
    const auto& selected = s.banks[static_cast<std::size_t>(bank)];
    // There are three reasons to load: a reload request, restored banks with data in the selected
    // one, and a bank change outside the save-arm window. An empty bank after a restore is passed
    // over silently, while a reload or a change to an empty bank sets the error.
    const bool load = (s.pendingActions & bitReload) != 0 || (s.loadPending != 0 && selected.count != 0) ||
                      (s.selectedBank >= 0 && bank != s.selectedBank && s.armRemaining == 0.0);
    bool loaded = false;
    if (load)
    {
        if (selected.count == 0)
        {
            // The error stays set until a later load succeeds or the slot is initialised again.
            s.bankError = 1;
        }
        else if (s.adapter.loadBank(std::span<const std::uint32_t>(selected.words.data(), selected.count)))
        {
            // The bank's own time and mode replace the parameters for this call only. The next
            // call reads the parameters again, so the caller has to bring them in line with
            // loadedMode and loadedTime to stay in the loaded setting.
            time = static_cast<std::int32_t>(selected.words[1] & 3u);
            mode = static_cast<std::int32_t>((selected.words[1] >> 8) & 3u);
            out.bankLoaded = 1;
            out.loadedMode = static_cast<std::uint32_t>(mode);
            out.loadedTime = static_cast<std::uint32_t>(time);
            s.bankError = 0;
            // Longer than the longest buffer, about 7.42 s, so the fill display reads 1 after a
            // load.
            s.recordedSeconds = 8.0;
            loaded = true;
        }
        else
        {
            s.bankError = 1;
        }
    }
    s.loadPending = 0;
    s.selectedBank = bank;

    // 7. Time or mode changes restart the recording clock, except a change into another
    // non-spectral mode.
    if (time != s.currentTime || mode != s.currentMode)
    {
        // Going from mode 0 to 2 keeps the clock, while entering or leaving mode 3, or any time
        // change, sets it to zero. A load is exempt so that its full-buffer value survives.
        if (!loaded && (time != s.currentTime || mode == 3 || s.currentMode == 3))
            s.recordedSeconds = 0.0;
        s.currentTime = time;
        s.currentMode = mode;
    }

    // 8. Hold.
    const bool frozen = e[pHold] >= 0.5f || in.hold >= 1.0f;

    // 9. Smooth random source.
    const double rate = std::clamp(static_cast<double>(finiteOrZero(e[pRandomRate])), 1.0, 100.0);
    // The phase runs even while the random source is switched off, so enabling it joins the curve
    // in progress. One subtraction per wrap is enough as long as the rate is below the host rate.
    s.randomPhase += rate / hostRate;
    if (s.randomPhase >= 1.0)
    {
        s.randomGeneratorState = xorshift(s.randomGeneratorState);
        s.randomPhase -= 1.0;
        s.randomPrevious = s.randomCurrent;
        s.randomCurrent = randomVolts(s.randomGeneratorState);
    }
    float randomValue = 0.0f;
    if (e[pRandomEnable] >= 0.5f)
    {
        // The weight t * t * (3 - 2t) has zero slope at both ends, so neighbouring segments join
        // without a corner. From -2 V to 4 V at t = 0.25 the weight is 0.15625 and the result is
        // -1.0625 V.
        const double t = s.randomPhase;
        randomValue = static_cast<float>(s.randomPrevious +
                                         (static_cast<double>(s.randomCurrent) - s.randomPrevious) * t * t * (3.0 - 2.0 * t));
    }

    // 10, 11. CV fall-backs and modulation.
    for (std::size_t k = 0; k < 9; ++k)
    {
        float v;
        // The first connected source wins: own jack, then AUX, then random. A patched jack at 0 V
        // still blocks the others.
        if (in.patched[k] != 0)
        {
            s.cvSource[k] = 2;
            v = in.cv[k];
        }
        else if (in.auxPatched != 0)
        {
            s.cvSource[k] = 1;
            v = in.aux;
        }
        else
        {
            s.cvSource[k] = 0;
            v = randomValue;
        }
        const float base = e[modulatedBase[k]];
        // Depths 11 to 19 run parallel to modulatedBase, so both must keep the same control order.
        const float depth = e[pDepthFirst + k];
        // Pitch moves 12 per volt and stays within -48 to 48: a base of 0, 1 V on vOct and 0.5 V
        // at full depth give 18. The other controls move 0.1 per volt at full depth, so 5 V adds
        // 0.5.
        if (k == 2)
            s.modulated[k] = std::clamp(finiteOrZero(base + 12.0f * in.vOct + 12.0f * depth * v), -48.0f, 48.0f);
        else
            s.modulated[k] = std::clamp(finiteOrZero(base + 0.1f * depth * v), 0.0f, 1.0f);
    }

    // 12, 13. Mutes and gains.
    const float inputMute = s.inputMuteRamp.next(e[pInputMute] >= 0.5f ? 0.0f : 1.0f, smoothingLength);
    const float outputMute = s.outputMuteRamp.next(e[pOutputMute] >= 0.5f ? 0.0f : 1.0f, smoothingLength);
    // The mute factor is applied after the limit, so it fades to silence over the smoothing length
    // whatever the gain. On the CV, 5 V adds 1.0 to the gain.
    const float inputGain = std::clamp(finiteOrZero(e[pInputGain] + 0.2f * in.inVca), 0.0f, 2.0f) * inputMute;
    const float outputGain = std::clamp(finiteOrZero(e[pOutputGain] + 0.2f * in.outVca), 0.0f, 2.0f);

    // 14. Engine controls.
    GranularFieldControls c;
    c.left = std::clamp(finiteOrZero(in.left * inputGain), -5.0f, 5.0f);
    // Without a right cable the left input feeds both sides.
    c.right = std::clamp(finiteOrZero((in.rightPatched != 0 ? in.right : in.left) * inputGain), -5.0f, 5.0f);
    c.position = s.modulated[0];
    c.size = s.modulated[1];
    c.pitch = s.modulated[2];
    c.density = s.modulated[3];
    c.texture = s.modulated[4];
    c.feedback = s.modulated[5];
    c.spread = s.modulated[6];
    c.dryWet = s.modulated[7];
    c.reverb = s.modulated[8];
    // The sample that loads a bank counts as frozen, here as well as in the recording clock and
    // the status.
    c.freeze = (frozen || loaded) ? 1.0f : 0.0f;
    // A requested trigger appears as 10 V for a single sample, since the request is dropped at the
    // end of this call.
    c.trigger = (s.pendingActions & bitTrigger) != 0 ? 10.0f : in.trigger;
    c.mode = mode;
    c.quality = time;
    // The output mute goes through the engine's own gain, whereas the output gain multiplies the
    // engine's result below.
    c.outputGain = outputMute;

    // 15. Engine.
    const StereoFrame engineOut = s.adapter.process(c);
    // The finite check has to come before the clamp, because std::clamp lets a NaN through.
    out.left = std::clamp(finiteOrZero(engineOut.first * outputGain), -10.0f, 10.0f);
    out.right = std::clamp(finiteOrZero(engineOut.second * outputGain), -10.0f, 10.0f);

    // 16. Save: waits until the adapter runs the requested mode and time.
    if ((s.pendingActions & bitSave) != 0)
    {
        if (s.adapter.currentMode == mode && s.adapter.currentQuality == time)
        {
            auto& target = s.banks[static_cast<std::size_t>(bank)];
            if (s.adapter.saveBank(target.words, target.count))
            {
                ++s.bankRevision;
                s.publishBanks(1u << bank);
            }
            else
            {
                s.bankError = 1;
            }
            // Ending the window here lets the next bank change load again.
            s.armRemaining = 0.0;
            s.pendingActions = 0;
        }
        else
        {
            // Only the save is carried over to the next sample; the other requests have been
            // handled and must not repeat. The bank is read anew on each call, so a delayed save
            // goes to the bank selected when it completes.
            s.pendingActions = bitSave;
        }
    }
    else
    {
        s.pendingActions = 0;
    }

    // 17. Recording clock.
    if (!(frozen || loaded))
        s.recordedSeconds += 1.0 / hostRate;

    // 18. Status values.
    s.randomValue = randomValue;
    s.inputGainValue = inputGain;
    s.outputGainValue = outputGain;
    s.inputLevel = {c.left, c.right};
    s.outputLevel = {out.left, out.right};
    // The peaks build up over the block until beginBlock clears them.
    s.peakIn = std::max({s.peakIn, std::fabs(c.left), std::fabs(c.right)});
    s.peakOut = std::max({s.peakOut, std::fabs(out.left), std::fabs(out.right)});
    s.bufferFill = static_cast<float>(std::clamp(s.recordedSeconds / bufferSeconds(time), 0.0, 1.0));
    s.statusRate = static_cast<float>(hostRate);
    s.statusMode = static_cast<std::uint8_t>(mode);
    s.statusTime = static_cast<std::uint8_t>(time);
    s.statusBank = static_cast<std::uint8_t>(bank);
    s.statusOccupancy = 0;
    for (std::size_t b = 0; b < 4; ++b)
        if (s.banks[b].count != 0)
            s.statusOccupancy |= static_cast<std::uint8_t>(1u << b);
    s.statusFrozen = (frozen || loaded) ? 1 : 0;
    s.statusInputMute = e[pInputMute] >= 0.5f ? 1 : 0;
    s.statusOutputMute = e[pOutputMute] >= 0.5f ? 1 : 0;
    s.statusRandom = e[pRandomEnable] >= 0.5f ? 1 : 0;
    s.statusArmed = s.armRemaining > 0.0 ? 1 : 0;
    s.statusError = s.bankError;
    s.statusValid = 1;
    return out;
}

GrainCitadelPool::GrainCitadelPool() : impl(std::make_unique<Impl>()) {}
GrainCitadelPool::~GrainCitadelPool() = default;

// The ramp lasts 5 ms, 480 samples at 96 kHz for example, and at least one sample because the
// smoother divides by it. Active slots start over under the same id.
void GrainCitadelPool::prepare(double sampleRate)
{
    impl->hostRate = clampHostRate(sampleRate);
    impl->smoothingLength = static_cast<std::uint32_t>(std::max<std::int32_t>(1, roundToInt(impl->hostRate * 0.005)));
    for (auto& slot : impl->slots)
        if (slot.active == 1)
            slot.initialise(slot.moduleId, impl->hostRate);
}

void GrainCitadelPool::reset()
{
    for (auto& slot : impl->slots)
        if (slot.active == 1)
            slot.free();
}

// Id 0 marks a free slot and is refused. Binding an id that is already active succeeds without
// touching its state; false otherwise means that all slots are taken.
bool GrainCitadelPool::activate(std::uint32_t moduleId)
{
    if (moduleId == 0)
        return false;
    if (impl->find(moduleId) != nullptr)
        return true;
    for (auto& slot : impl->slots)
    {
        if (slot.active != 1)
        {
            slot.initialise(moduleId, impl->hostRate);
            return true;
        }
    }
    return false;
}

void GrainCitadelPool::release(std::uint32_t moduleId)
{
    if (auto* slot = impl->find(moduleId))
        slot->free();
}

GrainCitadelOutput GrainCitadelPool::process(std::uint32_t moduleId, const std::array<float, parameterCount>& parameters,
                                             const GrainCitadelInputs& inputs)
{
    auto* slot = impl->find(moduleId);
    if (slot == nullptr)
        return {};
    return impl->process(*slot, parameters, inputs);
}

// The request waits for the module's next process call, and repeats before then merge into one.
// The range check also keeps the shift within the four defined bits.
void GrainCitadelPool::request(std::uint32_t moduleId, GrainCitadelAction action)
{
    const auto bit = static_cast<std::uint32_t>(action);
    if (bit > 3)
        return;
    if (auto* slot = impl->find(moduleId))
        slot->pendingActions |= 1u << bit;
}

void GrainCitadelPool::beginBlock()
{
    for (auto& slot : impl->slots)
    {
        if (slot.active == 1)
        {
            slot.peakIn = 0.0f;
            slot.peakOut = 0.0f;
        }
    }
}

// Call this after the block's process calls; it is the only place where live status values are
// published. Generation and revision are copied first because statusRecord reads the copies.
void GrainCitadelPool::endBlock()
{
    for (auto& slot : impl->slots)
    {
        if (slot.active != 1)
            continue;
        slot.publishedGeneration = slot.bankGeneration;
        slot.publishedRevision = slot.bankRevision;
        slot.status.publish(slot.statusRecord());
    }
}

// Replaces all four banks. A null pointer empties them, and a bank that fails validation is stored
// as empty. The generation is published with them, so banks() answers only a caller that passes
// the same number.
void GrainCitadelPool::restoreBanks(std::uint32_t moduleId, const std::array<std::vector<std::uint32_t>, 4>* banks,
                                    std::uint64_t generation)
{
    auto* slot = impl->find(moduleId);
    if (slot == nullptr)
        return;
    slot->bankGeneration = generation;
    for (std::size_t b = 0; b < 4; ++b)
    {
        auto& bank = slot->banks[b];
        bank.count = 0;
        if (banks == nullptr)
            continue;
        const auto& source = (*banks)[b];
        // This check also bounds the size, so the copy below stays inside bank.words.
        if (!validGrainCitadelBank(source))
            continue;
        std::copy(source.begin(), source.end(), bank.words.begin());
        bank.count = static_cast<std::uint32_t>(source.size());
    }
    slot->loadPending = 1;
    ++slot->bankRevision;
    slot->publishBanks(15);
}

// Slots 0 and 1 are searched by index, so a different slotCount needs changes here too. A failed
// read ends the search with a default reading; two successful reads without an active match return
// zero values with valid set to 1.
GrainCitadelReading GrainCitadelPool::reading(std::uint32_t moduleId) const
{
    std::array<std::uint64_t, statusWords> words{};
    GrainCitadelReading zero;
    zero.valid = 1;

    if (!impl->slots[0].status.read(words))
        return {};
    if ((words[11] >> 32) == moduleId)
    {
        const GrainCitadelReading first = unpackStatus(words);
        if (first.active != 0)
            return first;
    }
    if (!impl->slots[1].status.read(words))
        return {};
    if ((words[11] >> 32) == moduleId)
    {
        const GrainCitadelReading second = unpackStatus(words);
        if (second.active != 0)
            return second;
    }
    return zero;
}

// Copies a matching slot's banks without locking, with up to three attempts per slot. No result
// can mean an unknown id, another generation, an unchanged revision, or a writer that kept
// interfering. Resizing the vectors may allocate memory.
std::optional<GrainCitadelBankSnapshot> GrainCitadelPool::banks(std::uint32_t moduleId, std::uint64_t generation,
                                                                std::uint64_t lastRevision) const
{
    for (const auto& slot : impl->slots)
    {
        const AtomicBanks& p = slot.bankPublication;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const std::uint64_t sequence = p.sequence.load();
            if ((sequence & 1u) != 0)
                continue;
            if (p.id.load() != moduleId || p.generation.load() != generation || p.revision.load() == lastRevision)
                break; // this slot does not answer
            GrainCitadelBankSnapshot snapshot;
            bool possible = true;
            for (std::size_t b = 0; b < 4 && possible; ++b)
            {
                const std::uint32_t c = p.count[b].load();
                // The bound is checked before the count is used for resizing and indexing.
                if (c > grainBankCapacityWords)
                {
                    possible = false;
                    break;
                }
                auto& words = snapshot.banks[b];
                words.resize(c);
                for (std::size_t i = 0; i < c; ++i)
                {
                    const std::uint64_t pair = p.packed[b][i / 2].load();
                    words[i] = static_cast<std::uint32_t>((i & 1u) == 0 ? pair : pair >> 32);
                }
            }
            if (!possible)
                continue;
            snapshot.revision = p.revision.load();
            snapshot.generation = p.generation.load();
            // An unchanged sequence shows that no publication started during the copy; otherwise
            // the mixed contents are discarded and the copy is tried again.
            if (p.sequence.load() == sequence)
                return snapshot;
        }
    }
    return std::nullopt;
}

double GrainCitadelPool::hostRate() const { return impl->hostRate; }
std::uint32_t GrainCitadelPool::smoothingLength() const { return impl->smoothingLength; }

// Returns 0 for a free slot and for an index out of range.
std::uint32_t GrainCitadelPool::slotModuleId(std::size_t slot) const
{
    return slot < slotCount && impl->slots[slot].active == 1 ? impl->slots[slot].moduleId : 0;
}

std::size_t GrainCitadelPool::boundSlotCount() const
{
    std::size_t n = 0;
    for (const auto& slot : impl->slots)
        n += slot.active == 1 ? 1 : 0;
    return n;
}

} // namespace kelto::morva
