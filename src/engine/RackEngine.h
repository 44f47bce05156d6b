// The rack engine: the audio-thread object that holds up to 64 module slots and 256 cables, runs
// them sample by sample with polyphonic cable gathering, applies patch commands, handles MIDI,
// transport and host controls, records sequencer notes and keeps the readings for the editor.
// Everything it touches on the audio thread is allocated when it is built; afterwards nothing it
// runs allocates, locks or fails (bad values are clamped or replaced).
#pragma once

#include "engine/CableRecord.h"
#include "engine/EnginePools.h"
#include "engine/GrainRecall.h"
#include "engine/HostControlValues.h"
#include "engine/MidiLearn.h"
#include "engine/MidiState.h"
#include "engine/ModuleReadingPublications.h"
#include "engine/ModuleReadings.h"
#include "engine/ModuleSlot.h"
#include "engine/OutputReading.h"
#include "engine/PatchCommand.h"
#include "engine/PerformanceGraph.h"
#include "engine/PolySignal.h"
#include "engine/RackGraphState.h"
#include "engine/RackMidiEvent.h"
#include "engine/RateTables.h"
#include "engine/RecordedSequencerEvent.h"
#include "engine/RunPlan.h"
#include "engine/SamplePlayback.h"
#include "engine/ScopeFrame.h"
#include "engine/SpscRing.h"
#include "modules/ModuleContext.h"
#include "modules/shared/PrismWaveBank.h"
#include "engine/HostControlBinding.h"
#include "engine/SequencerBank.h"
#include "engines/dspkit/Random.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace kelto::morva
{

inline constexpr double minimumEngineRate = 8000.0;
inline constexpr double maximumEngineRate = 384000.0;
inline constexpr std::size_t engineBankCount = 4;
inline constexpr std::size_t commandRingSize = 16384;
inline constexpr std::size_t patternRingSize = 16;
inline constexpr std::uint32_t noSlot = 0xFFFFFFFFu;

// One module type's processing of one sample.
using ModuleProcess = void (*)(ModuleContext&) noexcept;
// The processing of a type; none for a type that has no processing.
ModuleProcess moduleProcess(ModuleType type) noexcept;
// The same processing built for AVX2, eight channels per vector; only for a CPU that has AVX2.
ModuleProcess wideModuleProcess(ModuleType type) noexcept;
// Whether this CPU (and its operating system) runs AVX2.
bool cpuHasWideLanes() noexcept;

class RackEngine
{
public:
    using PolySignal = ::kelto::morva::PolySignal;
    using ModuleSlot = ::kelto::morva::ModuleSlot;
    using CableRecord = ::kelto::morva::CableRecord;
    using MidiState = ::kelto::morva::MidiState;
    using MidiVoice = ::kelto::morva::MidiVoice;
    using GrainRecall = ::kelto::morva::GrainRecall;

    struct QueuedCommand
    {
        std::uint64_t sequence = 0;
        PatchCommand command {};
    };
    struct QueuedPatternCommand
    {
        std::uint64_t sequence = 0;
        SequencerPatternCommand command {};
    };

    // Message thread, once: allocates everything the audio thread will use.
    RackEngine();
    ~RackEngine();
    RackEngine(const RackEngine&) = delete;
    RackEngine& operator=(const RackEngine&) = delete;

    // Never while process runs. Clamps the rate to 8,000..384,000 Hz, derives the rate constants,
    // prepares the pools and restarts every slot's signals; modules, cables and banks stay.
    void prepare(double sampleRate);

    // Audio thread: returns the runtime to the empty rack (rates, transport, rings and counters stay).
    void resetRuntime() noexcept;
    // Audio thread: the slot's 38 current and 38 previous outputs become cleared signals.
    void clearSignalHistory(std::size_t slot) noexcept;
    // Index of the first active slot holding moduleId; noSlot when none (also for id 0).
    std::uint32_t findModuleSlot(std::uint32_t moduleId) const noexcept;
    static float inputValue(const PolySignal& signal, std::size_t channel) noexcept
    {
        return readChannel(signal, channel);
    }

    // ---- Block processing (audio thread) ----
    void setHostTransport(double bpm, bool playing, double ppqPosition, bool ppqValid) noexcept;
    void process(float* outLeft, float* outRight, int numSamples, std::span<const RackMidiEvent> midi,
                 const HostControlValues* hostControls, std::span<const SamplePlaybackUpdate> sampleViews,
                 const float* inLeft, const float* inRight) noexcept;
    bool setSamplePlaybackView(std::uint32_t moduleId, std::uint8_t slot, SamplePlaybackView view) noexcept;

    // ---- Command rings and graph hand-over ----
    // Message thread (one producer): false when the ring is full (the command is not queued; the
    // caller publishes a whole graph instead). Each call consumes one sequence number.
    bool enqueue(const PatchCommand& command) noexcept;
    bool enqueueSequencerPattern(const SequencerPatternCommand& command) noexcept;
    // Message thread, under the publisher's graph mutex: fill the buffer in place, then publish it.
    // The latest publication wins; an untaken earlier one is discarded.
    RackGraphState& graphWriteBuffer() noexcept { return (*graphBuffers_)[graphWriterIndex_]; }
    void publishGraphUpdate(GraphUpdateKind kind) noexcept;
    // Audio thread: a newly published graph, then both rings in sequence order (block start).
    void drainCommands() noexcept;
    void applyPendingGraph() noexcept;
    void applyGraph(const RackGraphState& graph) noexcept;
    void apply(const SequencerPatternCommand& command) noexcept;
    // Any thread: the generation of the graph the engine applied last. The engine reads a graph (and
    // the patch memory it points to) only while applying it; once this value has reached a later
    // generation, no earlier graph is read again.
    std::uint64_t acknowledgedGraphGeneration() const noexcept
    {
        return acknowledgedGeneration_.load(std::memory_order_acquire);
    }
    // Audio thread (and tests).
    std::uint64_t lastAppliedGeneration() const noexcept { return lastAppliedGeneration_; }
    std::uint64_t lastAppliedStructureGeneration() const noexcept { return lastAppliedStructureGeneration_; }

    // ---- Performance morph and macros (audio thread) ----
    void updatePerformance(const HostControlValues* hostValues, bool snap) noexcept;
    float macroValue(std::size_t macro) const noexcept { return macroValues_[macro & 7]; }
    float morphPosition() const noexcept { return morphPosition_; }
    std::uint32_t performanceCounter() const noexcept { return performanceCounter_; }
    bool performanceSnapPending() const noexcept { return performanceSnap_ == 1; }

    // ---- Patch commands (audio thread) ----
    void apply(const PatchCommand& command) noexcept;
    int findFreeModuleSlot() const noexcept;
    std::uint32_t findCableSlot(std::uint32_t cableId) const noexcept;
    std::uint32_t findFreeCableSlot() const noexcept;
    void rebuildRouting() noexcept;

    // ---- MIDI (audio thread) ----
    void handleMidi(const RackMidiEvent& event) noexcept;
    void recordMidiNote(const RackMidiEvent& event) noexcept;
    void finishRecordedMidiNote(std::uint8_t note) noexcept;
    bool pushRecordedSequencerEvent(const RecordedSequencerEvent& event) noexcept;
    // Message thread.
    bool popRecordedSequencerEvent(RecordedSequencerEvent& event) noexcept;
    static float shapeEnvelope(float x, float curve) noexcept;
    // The learned bindings as the last graph published them, the controllers seen and applied.
    MidiLearnState& midiLearn() noexcept { return midiLearn_; }
    const MidiLearnState& midiLearn() const noexcept { return midiLearn_; }
    // The Rack Control that drives a module parameter, noRackControl when none (audio thread).
    std::uint8_t rackControlOf(std::uint32_t moduleId, std::uint8_t parameter) const noexcept;

    // ---- GRAIN CITADEL bank-load notices: pushed by the module's processing (audio thread),
    // popped by the processor (message thread). A full ring drops the notice. ----
    bool pushGrainRecall(const GrainRecall& recall) noexcept;
    bool popGrainRecall(GrainRecall& recall) noexcept;

    // ---- Module processing (audio thread) ----
    void processModule(std::size_t slot, const PortSignals& inputs, PortSignals& outputs) noexcept;
    // The AVX2 build of the module processing where the CPU has it (the default), else the baseline
    // build. Both give the same bits; message thread, before processing.
    void useWideLanes(bool wide) noexcept;
    bool wideLanes() const noexcept { return wideLanes_; }
    // A block whose every signal has one channel runs each module over runs of samples where the rack
    // allows it (the default); off, every block runs sample by sample. Both give the same bits.
    // Message thread, before processing.
    void useRuns(bool on) noexcept;
    // The samples of the last block that ran in runs.
    std::size_t samplesInRunsLastBlock() const noexcept { return samplesInRuns_; }
    // The output activity meters run while someone shows them (the default). Off, the block loop
    // skips them and they read 0. Switched on, every module is metered. Message thread; the audio
    // thread takes it at block start.
    void setMetering(bool on) noexcept;
    // While metering is on, a module that nobody shows may go unmetered: the block loop folds none of
    // its outputs and clears only those read within a block, and its meters follow only each block's
    // last values (never above what full metering reads). Its sound, output readings and module
    // readings stay the same. Metered again, its meters count every sample from the next block on.
    // Message thread; a module the engine holds under another id, or not yet, stays metered.
    void setModuleMetered(std::uint32_t moduleId, bool metered) noexcept;
    // Whether the module is metered while metering is on.
    bool moduleMetered(std::uint32_t moduleId) const noexcept;

    // ---- Simple readers (message thread, lock-free) ----
    std::size_t activeModuleCount() const noexcept;
    std::size_t activeCableCount() const noexcept;
    float moduleDisplayValue(std::uint32_t moduleId) const noexcept;
    OutputReading outputReading(std::uint32_t moduleId, std::size_t port) const noexcept;
    float outputActivity(std::uint32_t moduleId, std::size_t port) const noexcept;
    bool moduleResetPending(std::uint32_t moduleId) const noexcept;
    std::uint32_t sequencerPlayhead(std::uint32_t moduleId, std::size_t track) const noexcept;
    std::uint32_t activeSequencerPattern(std::uint32_t moduleId) const noexcept;
    // Module processing: the MATRIX SEQUENCER's published playhead of each track and active pattern.
    void setSequencerPlayhead(std::size_t slot, std::size_t track, std::uint32_t step) noexcept
    {
        playheads_[slot][track].store(step, std::memory_order_relaxed);
    }
    void setActiveSequencerPattern(std::size_t slot, std::uint32_t pattern) noexcept
    {
        activePatterns_[slot].store(pattern, std::memory_order_relaxed);
    }

    // ---- Module readings (message thread, lock-free) ----
    EnvelopeReading envelopeReading(std::uint32_t moduleId, std::size_t index) const noexcept;
    TerrainContourReading terrainContourReading(std::uint32_t moduleId, std::size_t index) const noexcept;
    CascadeResponseReading cascadeResponseReading(std::uint32_t moduleId) const noexcept;
    std::optional<LadderResponseReading> ladderResponseReading(std::uint32_t moduleId) const noexcept;
    std::optional<DiodeResponseReading> diodeResponseReading(std::uint32_t moduleId) const noexcept;
    std::optional<TwinResponseReading> twinResponseReading(std::uint32_t moduleId) const noexcept;
    std::optional<FormantResponseReading> formantResponseReading(std::uint32_t moduleId) const noexcept;
    std::optional<SpectralResponseReading> spectralResponseReading(std::uint32_t moduleId) const noexcept;
    std::optional<ToneResponseReading> toneResponseReading(std::uint32_t moduleId) const noexcept;
    std::optional<PhaseCanopyReading> phaseCanopyReading(std::uint32_t moduleId) const noexcept;
    std::optional<MemoryTerraceReading> memoryTerraceReading(std::uint32_t moduleId) const noexcept;
    std::optional<SidebandReading> sidebandReading(std::uint32_t moduleId) const noexcept;
    std::optional<PrismReading> prismReading(std::uint32_t moduleId) const noexcept;
    std::optional<HarmonicReading> harmonicReading(std::uint32_t moduleId) const noexcept;
    std::optional<CarouselReading> carouselSnapshot(std::uint32_t moduleId) const noexcept;
    CarouselReading carouselReading(std::uint32_t moduleId) const noexcept;
    // SCOPE's last published frame; none before its first or for another type.
    std::optional<ScopeFrame> scopeFrame(std::uint32_t moduleId) const noexcept;
    // The slot's publications (tests and the block end).
    const SlotReadings& slotReadings(std::size_t slot) const noexcept { return readings_[slot]; }

    // ---- State for module processing and tests ----
    double sampleRate() const noexcept { return sampleRate_; }
    float samplePeriod() const noexcept { return samplePeriod_; }
    const DerivedConstants& derivedConstants() const noexcept { return derived_; }
    std::int32_t rampLength() const noexcept { return rampLength_; }
    const SidebandRate& sidebandRate() const noexcept { return sidebandRate_; }
    const HarmonicSine& harmonicSine() const noexcept { return harmonicSine_; }
    const PrismWaveBank& prismBank() const noexcept { return *prismBank_; }

    ModuleSlot& slot(std::size_t index) noexcept
    {
        slotPristine_[index] = 0; // a caller may change a free slot: the next addition clears it
        return slots_[index];
    }
    const ModuleSlot& slot(std::size_t index) const noexcept { return slots_[index]; }
    const CableRecord& cable(std::size_t index) const noexcept { return cables_[index]; }
    std::span<const std::uint16_t> routingList(std::size_t slot) const noexcept
    {
        return { routing_[slot].data(), routingCounts_[slot] };
    }
    const PortSignals& currentOutputs(std::size_t slot) const noexcept { return outputs_[slot]; }
    MidiState& midiState() noexcept { return midi_; }
    const MidiState& midiState() const noexcept { return midi_; }
    const SequencerBank& bank(std::size_t index) const noexcept { return banks_[index]; }
    // Writable access counts as an edit: the bank's revision moves on.
    SequencerBank& bank(std::size_t index) noexcept
    {
        touchBank(index);
        return banks_[index];
    }
    // Moves on with every edit of bank `index`: what a module worked out from the bank holds while
    // the number stays.
    std::uint64_t bankRevision(std::size_t index) const noexcept { return bankRevisions_[index]; }
    bool bankInUse(std::size_t index) const noexcept { return bankInUse_[index] == 1; }
    const HeldRecordedNotes& heldRecordedNotes(std::size_t bank) const noexcept { return heldNotes_[bank]; }
    const HostControlBinding& hostControlBinding(std::size_t slot) const noexcept { return hostRecords_[slot].binding; }
    std::uint64_t hostControlBoundWord(std::size_t slot) const noexcept { return hostRecords_[slot].valueWord; }
    std::uint64_t lastAppliedHostWord(std::size_t slot) const noexcept { return lastAppliedHostWords_[slot]; }
    std::uint32_t publishedModuleId(std::size_t slot) const noexcept
    {
        return publishedIds_[slot].load(std::memory_order_relaxed);
    }
    std::uint64_t recordedEventOverflowCount() const noexcept { return recordedOverflow_.load(std::memory_order_relaxed); }
    const PerformanceGraph& performanceGraph() const noexcept { return performance_; }

    double tempo() const noexcept { return tempo_; }
    double songPosition() const noexcept { return songPosition_; }
    bool transportPlaying() const noexcept { return playing_ == 1; }
    bool transportPositionValid() const noexcept { return positionValid_ == 1; }
    float hostInputLeft() const noexcept { return hostInLeft_; }
    float hostInputRight() const noexcept { return hostInRight_; }

    // Module processing: adds to the rack's stereo output sums of the current sample.
    void addToRackOutput(float left, float right) noexcept
    {
        rackOutLeft_ += left;
        rackOutRight_ += right;
    }
    // The rack's output sums of the current sample so far.
    float rackOutputLeft() const noexcept { return rackOutLeft_; }
    float rackOutputRight() const noexcept { return rackOutRight_; }
    void setDisplayValue(std::size_t slot, float value) noexcept
    {
        displayValues_[slot].store(value, std::memory_order_relaxed);
    }

    EnginePools& pools() noexcept { return pools_; }
    GrainCitadelPool& grainCitadelPool() noexcept { return pools_.grainCitadel; }

private:
    struct HostControlRecord
    {
        HostControlBinding binding {};
        std::uint64_t valueWord = 0;
    };

    void resetPublishedSlot(std::size_t slot) noexcept;
    void applyHostControls(const HostControlValues& values) noexcept;
    void planSteps() noexcept;
    void buildGatherPlan() noexcept;
    void clearGatheredInputs() noexcept;
    void trackOutputPeaks(std::size_t slot, std::size_t width) noexcept;
    // What a sample does with the outputs that a slot's last run wrote, before the slot runs again.
    enum class OutputWork : std::uint8_t
    {
        clearAll,      // every carried output cleared
        foldAndClear,  // every carried output joins the block peaks, then is cleared
        clearRead,     // only the outputs read within a block cleared: nothing reads the others
        foldMetered,   // a metered slot folds and clears every output, another clears its read ones
    };
    // How the block meters its slots.
    enum class Metering : std::uint8_t
    {
        off,  // no slot: the meters read 0
        none, // no slot per sample: every slot's meters take only the block's last two samples
        some, // the steps marked metered per sample, the others as with none
        all,  // every slot per sample
    };
    // The work of a sample of a block: its first, its last (a block of one sample: both) or another.
    static OutputWork sampleWork(Metering metering, bool first, bool last) noexcept;
    // One sample of every occupied slot: the template holds each build's loop, slotLoop gives the
    // loop of the build the engine runs.
    template <OutputWork Work, bool Wide>
    void runSlots() noexcept;
    using SlotLoop = void (RackEngine::*)() noexcept;
    SlotLoop slotLoop(OutputWork work) const noexcept;
    void listReadOutputs() noexcept;
    static bool feedsAnInput(const CableRecord& cable) noexcept;
    void planRuns() noexcept;
    bool runsServe(Metering metering) const noexcept;
    bool runsFit() const noexcept;
    // The sample a run from `first` ends before: the block's end, the run capacity, the next MIDI
    // event, the next performance update; one sample where events fell on `first`.
    int runEnd(int first, int numSamples, std::span<const RackMidiEvent> midi, std::size_t nextEvent,
               bool eventsAtFirst) const noexcept;
    void runMono(int first, int length, bool fold, float* outLeft, float* outRight) noexcept;
    // A block in runs starts with each fed input of one channel, as gathering from mono outputs leaves it.
    void prepareRunInputs() noexcept;
    void runSample(int i, int numSamples, SlotLoop firstLoop, SlotLoop middleLoop, SlotLoop lastLoop, float* outLeft,
                   float* outRight) noexcept;
    void gatherRunInputs(const RunStep& step, std::size_t length) noexcept;
    // The per-sample work of the samples after a run's first (its first did it all): counters, the
    // host input and the song position.
    void advanceRunSamples(int first, int length, const float* inLeft, const float* inRight) noexcept;
    Metering takeMetering() noexcept;
    void publishMeters(std::size_t slot, std::size_t width, float decay) noexcept;
    void publishSlotReadings(std::size_t slot) noexcept;
    void publishModuleReading(std::size_t slot) noexcept;
    void publishCounts() noexcept;
    void takeGraph() noexcept;
    float hostPosition(const HostControlValues* hostValues, std::size_t hostSlot, float current) const noexcept;
    // The output the morph CV reads; none when its slot or port lies outside the rack.
    const PolySignal* morphSource() const noexcept;
    std::size_t publishedSlot(std::uint32_t moduleId) const noexcept;
    void addModule(const PatchCommand& command) noexcept;
    void removeModule(std::uint32_t moduleId) noexcept;
    void connect(const PatchCommand& command, bool replace) noexcept;
    void removeCable(std::size_t record) noexcept;
    void editSequencer(const PatchCommand& command) noexcept;
    void setBankSettings(const PatchCommand& command) noexcept;
    void setParameter(const PatchCommand& command) noexcept;
    void setParameterInSlot(std::size_t slot, const PatchCommand& command) noexcept;
    void clearHeldNotes(std::size_t bank) noexcept;
    void applyLearnedController(const SeenController& seen) noexcept;
    void moveLearnedRackControl(std::size_t rackControl, float position) noexcept;
    void setLearnedParameter(std::uint32_t moduleId, std::uint8_t parameter, float value) noexcept;

    // 1. Rates
    double sampleRate_ = 44100.0;
    float samplePeriod_ = 1.0f / 44100.0f;

    // 2. Performance state
    PerformanceGraph performance_ {};
    std::array<float, 8> macroValues_ {};
    float morphPosition_ = 0.0f;
    std::uint32_t performanceCounter_ = 0;
    std::uint8_t performanceSnap_ = 1;

    // 3. Graph hand-over: three buffers in one allocation
    std::unique_ptr<std::array<RackGraphState, 3>> graphBuffers_;
    std::uint32_t graphWriterIndex_ = 2;
    std::uint32_t graphReaderIndex_ = 0;
    std::atomic<std::uint32_t> graphSharedIndex_ { 1 };

    // 4. GRAIN CITADEL bank-load ring
    std::unique_ptr<std::array<GrainRecall, grainRecallRingSize>> grainRecalls_;
    std::atomic<std::uint64_t> grainRecallRead_ { 0 };
    std::atomic<std::uint64_t> grainRecallWrite_ { 0 };

    // 5. Host controls
    std::array<HostControlRecord, hostControlCount> hostRecords_ {};
    std::array<std::uint64_t, hostControlCount> lastAppliedHostWords_ {};

    // 6. Counters
    std::uint64_t sequenceCounter_ = 0;
    std::uint64_t lastAppliedGeneration_ = 0;
    std::uint64_t structureGenerationCounter_ = 0;
    std::uint64_t lastAppliedStructureGeneration_ = 0;

    std::atomic<std::uint64_t> acknowledgedGeneration_ { 0 };
    std::array<std::uint8_t, rackSlotCount> slotPristine_ {}; // 1: the free slot is in the default state
    bool replayingGraph_ = false; // graph application rebuilds routing and counts once, at its end
    bool quietGrainActions_ = false; // replaying a module the graph just added: its buttons request nothing
    QueuedCommand pendingCommand_ {};        // drain: the popped patch command (P)
    QueuedPatternCommand pendingPattern_ {}; // drain: the popped pattern command (Q)

    // 7. Command ring and sequencer-pattern ring
    std::unique_ptr<std::array<QueuedCommand, commandRingSize>> commandRing_;
    std::atomic<std::uint64_t> commandRead_ { 0 };
    std::atomic<std::uint64_t> commandWrite_ { 0 };
    std::unique_ptr<std::array<QueuedPatternCommand, patternRingSize>> patternRing_;
    std::atomic<std::uint64_t> patternRead_ { 0 };
    std::atomic<std::uint64_t> patternWrite_ { 0 };

    // 8. Recorded-note ring
    SpscRing<RecordedSequencerEvent, recordedEventRingSize> recordedEvents_;
    std::atomic<std::uint64_t> recordedOverflow_ { 0 };

    // 9. Module slots, in processing order
    std::array<ModuleSlot, rackSlotCount> slots_;

    // 10. Sequencer banks
    std::array<SequencerBank, engineBankCount> banks_ {};
    std::array<std::uint8_t, engineBankCount> bankInUse_ {};
    std::array<std::uint64_t, engineBankCount> bankRevisions_ {};
    void touchBank(std::size_t index) noexcept { ++bankRevisions_[index]; }
    std::array<HeldRecordedNotes, engineBankCount> heldNotes_ {};

    // 11. Cable table and 12. routing lists
    std::array<CableRecord, rackCableCount> cables_ {};
    std::array<std::array<std::uint16_t, rackCableCount>, rackSlotCount> routing_ {};
    std::array<std::uint16_t, rackSlotCount> routingCounts_ {};

    // 13. Output signals
    // One bank: a slot's outputs hold the last sample's values until the slot runs again, so a slot
    // hears a later slot (and itself) one sample late and an earlier slot from the same sample.
    std::array<PortSignals, rackSlotCount> outputs_ {};

    // 14./21. MIDI voices, clock and controller state
    MidiState midi_ {};

    // 15. Readings for the editor
    // (single words, relaxed atomics: written by the audio thread, read by the message thread)
    std::array<std::atomic<std::uint32_t>, rackSlotCount> publishedIds_ {};
    std::array<std::array<std::atomic<std::uint32_t>, 16>, rackSlotCount> playheads_ {};
    std::array<std::atomic<std::uint32_t>, rackSlotCount> activePatterns_ {};
    std::array<std::array<std::atomic<float>, modulePortCount>, rackSlotCount> activity_ {};
    std::array<std::array<std::atomic<std::uint64_t>, modulePortCount>, rackSlotCount> outputReadings_ {};
    std::array<std::atomic<float>, rackSlotCount> displayValues_ {};
    std::array<std::atomic<std::uint8_t>, rackSlotCount> resetFlags_ {};
    std::atomic<std::uint32_t> publishedModuleCount_ { 0 };
    std::atomic<std::uint32_t> publishedCableCount_ { 0 };
    std::array<SlotReadings, rackSlotCount> readings_ {};

    // Which parameters may be scene or macro targets, per type (built at construction).
    std::array<std::array<std::uint8_t, 32>, moduleTypeCount> performanceAllowed_ {};

    // 16.-19. Derived constants and shared tables
    DerivedConstants derived_ {};
    SidebandRate sidebandRate_ {};
    HarmonicSine harmonicSine_ {};
    std::int32_t rampLength_ = 240;

    // 20. The PRISM TABLE wave bank
    std::shared_ptr<const PrismWaveBank> prismBank_;

    // 22. Host audio and the rack output
    float rackOutLeft_ = 0.0f;
    float rackOutRight_ = 0.0f;
    float hostInLeft_ = 0.0f;
    float hostInRight_ = 0.0f;

    // 23. Transport
    double tempo_ = 120.0;
    double songPosition_ = 0.0;
    std::uint8_t playing_ = 0;
    std::uint8_t positionValid_ = 0;

    // Block-local state
    struct PeakLanes;
    struct GatherTarget;
    // One occupied slot's step in the block's sample loop, one cache line: its processing and what it is
    // handed, its fed inputs in the gathering plan (those fed by one cable, then those fed by several),
    // its carried outputs with their peaks and its outputs read within a block.
    struct alignas(64) SlotStep
    {
        ModuleProcess process = nullptr;
        ModuleContext* context = nullptr; // built with the plan
        const GatherTarget* firstTarget = nullptr;
        const GatherTarget* firstStacked = nullptr;
        const GatherTarget* endTarget = nullptr;
        PolySignal* outputs = nullptr;
        PeakLanes* peaks = nullptr;
        std::uint8_t slot = 0;
        std::uint8_t width = 0;
        std::uint16_t firstRead = 0; // into readOutputs_
        std::uint8_t readCount = 0;
        std::uint8_t metered = 1; // this block folds its outputs every sample (set at block start)
    };
    std::array<SlotStep, rackSlotCount> steps_ {}; // the occupied slots, in slot order
    std::array<std::optional<ModuleContext>, rackSlotCount> stepContexts_ {};
    std::size_t activeSlotCount_ = 0;
    bool gatherPlanStale_ = true; // the steps and the gathering plan follow the routing's last rebuild
    bool wideLanes_ = cpuHasWideLanes();
    std::atomic<bool> metering_ { true };
    bool meteredLastBlock_ = true; // audio thread: metering_ as the last block took it
    // Each occupied slot's gathered inputs, kept from sample to sample: a fed input holds its cables'
    // sum in its first channelCount channels (the rest 0); every other input is clear.
    std::array<PortSignals, rackSlotCount> slotInputs_ {};
    // The largest |value| of each metered output over the block so far, in eight lanes that the block
    // end folds into one; meters take it at block end.
    struct alignas(32) PeakLanes
    {
        std::array<float, 8> lanes {};
    };
    std::array<std::array<PeakLanes, modulePortCount>, rackSlotCount> blockPeaks_ {};

    // The gathering plan, rebuilt at the first block start after the routing changed: each slot's fed inputs
    // (those fed by one cable, then the others, each group in first-cable order) and, per input, the output
    // signals of its used cables in routing-list order.
    struct GatherTarget
    {
        PolySignal* input = nullptr;
        const PolySignal* source = nullptr; // the first cable's
        const PolySignal* const* firstSource = nullptr; // into gatherSources_
        const PolySignal* const* endSource = nullptr;
    };
    std::array<const PolySignal*, rackCableCount> gatherSources_ {};
    std::array<GatherTarget, rackCableCount> gatherTargets_ {};
    // Each occupied slot's carried outputs that a cable or the morph CV reads, once each, in port order.
    std::array<PolySignal*, rackCableCount + 1> readOutputs_ {};

    // The sound engines' random state of this rack, 33 when built and after every reset: the active
    // state on the audio thread while a block runs, so racks on other threads, racks before this one
    // and patches this rack played before never change what it plays.
    std::uint32_t randomState_ = dspkit::Random::kInitialState;

    // MIDI learn: the applied table, the seen-controller ring and the applied values.
    MidiLearnState midiLearn_;

    // Per slot, the id of the module there that goes unmetered; 0 (or another module's id) for none.
    // Kept out of the block loop's tables, whose places in memory steer its speed.
    std::array<std::atomic<std::uint32_t>, rackSlotCount> unmeteredIds_ {};

    // Runs of mono samples: the plan made with the steps, and its run lines.
    RunPlan runs_ {};
    bool runsOn_ = true;
    std::size_t samplesInRuns_ = 0;

    // SCOPE's frames, one publication per slot; kept past the block loop's tables too.
    std::array<ScopePublication, rackSlotCount> scopes_ {};

    // 24. The pools (constructed last, destroyed first)
    EnginePools pools_;
};

} // namespace kelto::morva
