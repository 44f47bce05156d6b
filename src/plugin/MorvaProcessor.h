// The plug-in's audio processor: owns the patch document, the rack engine, the 64 rack controls,
// the undo history, the sample publications and the decode worker, and turns every host block into
// one call of the engine. The editor side works on the public members directly (message thread).
#pragma once

#include "engine/RackEngine.h"
#include "plugin/DecodedSampleAsset.h"
#include "plugin/ExamplePrograms.h"
#include "plugin/HostControlParameter.h"
#include "plugin/HostStateHandover.h"
#include "plugin/MessageThreadTicker.h"
#include "plugin/MidiFloodSelection.h"
#include "plugin/RenderedBlockListener.h"
#include "plugin/SampleBufferPublication.h"
#include "plugin/SampleMemoryHolder.h"
#include "plugin/patch/MidiBindings.h"
#include "plugin/patch/PatchModel.h"
#include "workshop/assistance/AutoPatchPlanner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelto::morva
{

inline constexpr std::size_t maxBlockMidiEvents = 512;
inline constexpr std::size_t samplePublicationCount = 64;
// How often the processor's own message-thread tick runs.
inline constexpr int processorTickMs = 50;

class SharedSampleStore;

class MorvaProcessor : public juce::AudioProcessor, public juce::AsyncUpdater, public SampleMemoryHolder
{
public:
    struct GrainBankCache
    {
        std::uint64_t generation = 0; // bank generation last published for the module
        std::uint64_t revision = 0;   // bank revision last taken over from the engine
    };

    struct ModuleSamplePublication
    {
        std::atomic<std::uint32_t> moduleId { 0 }; // 0 = free
        SampleBufferPublication buffers;
        std::array<std::shared_ptr<const DecodedSampleAsset>, sampleSlotCount> assets;
        std::array<bool, sampleSlotCount> installPending {};
        std::array<std::atomic<std::uint64_t>, sampleSlotCount> firstValidGeneration {};
        bool releaseRequested = false;
    };

    struct SampleRequest
    {
        std::uint64_t generation = 0;
        SampleAssetState state = SampleAssetState::none;
        std::string message;
        bool unverified = false; // decoded from a saved reference that carries no content hash
    };

    struct ProjectHistoryEntry
    {
        PatchSnapshot snapshot;
        std::uint64_t marker = 0;
    };

    // The model's patch with live host values and the performance layer applied, and the 64 value
    // words they were taken from.
    struct CapturedHostControls
    {
        PatchSnapshot patch;
        std::array<std::uint64_t, patchHostControlCount> words {};
    };

    // A processor whose samples are kept in `store`; the plug-in's share the process's store.
    explicit MorvaProcessor(SharedSampleStore& store);
    MorvaProcessor();
    ~MorvaProcessor() override;
    MorvaProcessor(const MorvaProcessor&) = delete;
    MorvaProcessor& operator=(const MorvaProcessor&) = delete;

    // ---- juce::AudioProcessor ----
    const juce::String getName() const override { return "Kelto Redivad Morva"; }
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    // Defined in the editor's files.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    // "Current Rack", then the installed examples; choosing one loads it as one undo step, at once
    // on the message thread. Elsewhere (the audio thread too) it only stores the index, without a
    // lock or an allocation: the next tick loads it and a save before then saves its patch.
    int getNumPrograms() override;
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void handleAsyncUpdate() override;

    // Whether a whole-patch install tells the host of the rack-control values it changed: not for
    // values the host itself restored.
    enum class HostValueNotice
    {
        announce,
        silent
    };

    // ---- Engine publication (message thread, or the host's thread for a state load) ----
    // Installs a whole patch under the install mutex, then tells the host of changed values.
    void applyPatchSnapshot(PatchSnapshot snapshot, GraphUpdateKind kind, bool keepLiveValues);
    // The same without the install mutex (the caller holds it) and without telling the host.
    void installPatchSnapshot(PatchSnapshot snapshot, GraphUpdateKind kind, bool keepLiveValues, HostValueNotice notice);
    void rebuildEngineFromPatch(GraphUpdateKind kind, const PatchSnapshot* previous, std::uint32_t moduleId);
    // The patch as it sounds now (with the learned values the engine applied and the live host
    // values); a read that changes nothing. Recorded grain banks reach it once captureGrainBanks
    // took them over.
    PatchSnapshot patchSnapshot() const;
    // The same for saving, from any non-audio thread: recorded banks are copied, nothing changes.
    PatchSnapshot savedPatchSnapshot();
    // Installs a host state as a full replacement on the calling thread and has the history emptied.
    void installHostState(PatchSnapshot snapshot);
    // Empties both history stacks when a host-state load asked for it. Message thread.
    void consumeHistoryClearRequest();
    // The processor's own tick, with or without an editor: loads a waiting program and tells the
    // host of the Rack Controls learned controllers moved. Message thread.
    void serviceMessageThread();
    void captureGrainBanks();
    // Sends one command; publishes the whole graph when the ring is full.
    void enqueueEngineEdit(const PatchCommand& command);
    // The engine's producer side is shared with host-state loads on other threads: every command
    // and graph goes in under graphMutex. False when the ring is full.
    bool sendEngineCommand(const PatchCommand& command);

    // ---- Host controls (message thread unless stated) ----
    CapturedHostControls captureHostControls() const;
    // The same from a copy of the model's patch.
    CapturedHostControls captureHostControls(PatchSnapshot patch) const;
    void restoreHostControls(const PatchSnapshot* previous, bool keepLiveValues,
                             HostValueNotice notice = HostValueNotice::announce);
    // Tells the host of the values restoreHostControls queued: at once on the message thread, else
    // from there. Called with no processor lock held.
    void announceHostValues();
    std::optional<std::size_t> hostControlFor(std::uint32_t moduleId, std::uint8_t parameterIndex) const;
    bool clearHostControlInternal(std::size_t slot);
    // Ends every open gesture when another thread asked for it. Message thread.
    void consumeEndHostGesturesRequest();
    // Binds a slot to a module parameter / unbinds it, each as one undo step; refusals do nothing.
    void assignHostControl(std::size_t slot, std::uint32_t moduleId, std::uint8_t parameterIndex);
    void clearHostControl(std::size_t slot);

    // ---- MIDI learn (message thread unless stated) ----
    struct MidiLearnEvent
    {
        MidiLearnOutcome outcome = MidiLearnOutcome::noTarget;
        MidiLearnTarget target;
        SeenController controller;
    };
    // The next learnable controller the audio thread sees binds to target on scale (a Rack
    // Control's is linear). Arming the armed target again cancels.
    void armMidiLearn(MidiLearnTarget target, MidiLearnScale scale);
    void cancelMidiLearn();
    std::optional<MidiLearnTarget> armedMidiLearnTarget() const { return armedLearnTarget; }
    // Takes the controllers seen since the last call; while armed, the first learnable one is
    // bound (disarming) and reported, or else a channel-mode one is reported as not learnable
    // (still armed).
    std::optional<MidiLearnEvent> serviceMidiLearn();
    // Binds or forgets as one undo step; a refusal or no change records nothing.
    MidiLearnOutcome learnMidiController(MidiLearnTarget target, std::uint8_t channel, std::uint8_t controller,
                                         MidiLearnScale scale);
    bool forgetMidiController(MidiLearnTarget target);
    // Writes the learned values the engine applied into the patch, as automation does (no undo
    // step). Any thread but the audio thread.
    void foldLearnedValues();

    // ---- Project history (message thread) ----
    // The document to store as a step: the live patch with private, fill-free sequencer banks. Takes
    // the recorded grain banks and learned values over first, so that the step brings them back.
    PatchSnapshot projectHistorySnapshot();
    // Pushes the document from before an edit, empties redo and tells the host the state changed.
    void rememberProjectEdit(PatchSnapshot before);
    void beginProjectEdit();
    // The editor's UNDO and REDO (without the canvas refresh): false when there is nothing to move.
    bool undoProjectEdit();
    bool redoProjectEdit();

    // ---- Patch edit operations (message thread; the caller records the undo step) ----
    void setModuleParameter(std::uint32_t moduleId, std::uint8_t parameter, float value);
    // Slots 55..63 while unbound; records its own step when the value changes and no gesture is open.
    bool setPerformanceValue(std::size_t slot, float value);
    void setSequencerStep(std::uint32_t moduleId, std::uint8_t track, std::uint8_t step, SequencerStep value);
    bool replaceSequencerPattern(std::uint32_t moduleId, std::uint8_t patternIndex, SequencerPattern pattern);
    bool disconnect(std::uint32_t cableId);
    bool removeModule(std::uint32_t moduleId);

    // ---- Whole-patch edit operations (message thread; each records its own undo step) ----
    std::optional<std::uint32_t> pasteModuleCopy(const ModulePlacement& module, const std::vector<CablePlacement>& cables,
                                                 int column, int row, bool withCables);
    PatchAssistanceResult autoPatch();
    void updateWorkshop(PatchWorkshopState workshop);
    bool mapPerformanceTarget(std::size_t macro, PerformanceTarget target, std::string name);

    // ---- Sample publications (caller holds samplePublicationMutex) ----
    void serviceSampleAssetPublicationsLocked();
    // Stages a buffer (null clears) for a module's slot; false when all 64 publications serve modules
    // of the patch. A module without one claims a free publication, else one still releasing (the
    // caller then holds graphMutex, taken before samplePublicationMutex).
    bool stageSampleAssetLocked(std::uint32_t moduleId, std::uint8_t slot, std::shared_ptr<const DecodedSampleAsset> asset);
    // Audio thread: takes over new publications and fills sampleUpdates; returns the record count.
    // The block callback runs it and the engine's block between its two counts of audioBlockGate.
    std::size_t collectSampleViews() noexcept;
    // Services the publications and releases every buffer the audio thread has let go of; once no
    // block has run for a while (the host stopped processing), also the replaced buffers that wait
    // for an acknowledgement, and the published ones it never took over that a newer one waits
    // behind. True while replaced buffers still wait. Caller holds no lock.
    bool releaseReplacedSamples() override;
    // How long the audio thread runs no block before replaced buffers go without its
    // acknowledgement (tests lengthen it).
    static inline std::atomic<int> quietMsBeforeUnacknowledgedRelease { 100 };

    // ---- Plug-in state tree and sample decoding ----
    static juce::ValueTree snapshotToValueTree(const PatchSnapshot& snapshot);
    static std::optional<PatchSnapshot> valueTreeToSnapshot(const juce::ValueTree& tree);
    void scheduleSampleDecode(std::uint32_t moduleId, std::uint8_t slot, const juce::File& file, bool verifyIdentity);
    // The block callback of an offline render, before a block while saved references decode: waits
    // until no request is loading any more; each load ends by its own time-out or refusal.
    void awaitSavedSampleDecodes();

    // ---- Sample memory (any thread but the audio thread) ----
    // The budget of the processor's store for the decoded sample buffers of all processors sharing
    // it (the whole host process), and the file copies of the loads under way (2 GiB, or a quarter
    // of physical memory when that is less); a load that would pass it is refused before its copy
    // or buffer is allocated. Lowering it drops nothing already loaded. The count is taken once
    // every processor released what its audio thread no longer plays.
    void setSampleMemoryBudget(std::uint64_t bytes);
    std::uint64_t sampleMemoryBudget() const;
    std::uint64_t sampleMemoryInUse();

    // Number of MIDI events handed to the engine by the last block (tests and diagnostics).
    std::size_t lastBlockMidiEventCount() const noexcept { return lastMidiEventCount; }

    // ---- Members, in construction order ----
    SharedSampleStore& sampleStore;
    std::mutex graphMutex;
    std::map<std::uint32_t, GrainBankCache> grainBankCache;
    std::uint64_t grainBankGeneration = 0;
    std::array<const RackGraphState*, 3> retainedGrainBankGraphs {};
    std::array<std::array<std::shared_ptr<const GrainBankArray>, patchMaxModules>, 3> retainedGrainBanks {};
    std::uint64_t inspirationSeed;
    PatchModel model;
    HostControlValues hostControlValues;
    std::atomic<std::uint64_t> hostControlChangeCounter { 0 };
    std::array<HostControlParameter*, patchHostControlCount> hostParameters {};
    std::array<std::uint32_t, patchHostControlCount> hostGestureOpen {};
    std::atomic<bool> endHostGesturesRequested { false };
    std::unique_ptr<RackEngine> engine;
    std::array<RackMidiEvent, maxBlockMidiEvents> midiEvents {};
    std::array<SamplePlaybackUpdate, samplePublicationCount * sampleSlotCount> sampleUpdates {};
    std::atomic<bool> resetRequested { false };
    // Set on the message thread; it must outlive the processor's audio callbacks.
    std::atomic<RenderedBlockListener*> renderedBlockListener { nullptr };
    std::array<ModuleSamplePublication, samplePublicationCount> samplePublications;
    std::mutex samplePublicationMutex;
    // Odd while a block takes the sample publications over and plays; counted up at both ends.
    std::atomic<std::uint64_t> audioBlockGate { 0 };
    std::mutex sampleRequestMutex;
    std::uint64_t sampleLoadEpoch = 1;
    std::uint64_t sampleRequestCounter = 0;
    std::map<std::pair<std::uint32_t, std::uint8_t>, SampleRequest> sampleRequests;
    std::condition_variable sampleRequestEnded; // a decode job ended; with sampleRequestMutex
    std::atomic<bool> savedSamplesPending { false }; // an install scheduled saved references
    std::uint64_t historyMarker = 1;
    std::uint64_t lastHistoryMarker = 1;
    std::vector<ProjectHistoryEntry> undoHistory;
    std::vector<ProjectHistoryEntry> redoHistory;
    juce::ThreadPool decodePool { 1 };
    std::shared_ptr<HostStateHandover> hostStateHandover = std::make_shared<HostStateHandover>();
    ExamplePrograms programs;

private:
    static BusesProperties morvaBuses();
    // The patch of program index, or none (an index out of range, a file that does not read).
    std::optional<PatchSnapshot> programPatch(int index);
    // Loads the program chosen off the message thread, if one waits, as one undo step. Message thread.
    void loadPendingProgram();
    // rememberProjectEdit without telling the host; the caller holds the install mutex.
    void rememberProjectEditLocked(PatchSnapshot before);
    // UNDO or REDO: moves the newest entry of from onto the document; false when from is empty.
    bool stepProjectHistory(std::vector<ProjectHistoryEntry>& from, std::vector<ProjectHistoryEntry>& to);

    // Under samplePublicationMutex: true when no block runs and none has started for the quiet time.
    bool audioQuietLocked();
    // Under samplePublicationMutex, while the audio thread is quiet: takes back the publications
    // it has not taken over, so that their buffers go and what waits behind them is published.
    void withdrawUntakenLocked();
    // Under samplePublicationMutex: no block has started since the audio thread was seen quiet.
    bool noBlockSinceQuietLocked();
    std::uint64_t quietGate = ~0ull; // audioBlockGate when last seen to change
    std::chrono::steady_clock::time_point quietSince {};

    // MIDI that arrived in blocks without samples, kept for the next block that has samples.
    std::array<RackMidiEvent, maxBlockMidiEvents> heldMidiEvents {};
    std::size_t heldMidiEventCount = 0;
    // What a block keeps when more events arrive than maxBlockMidiEvents.
    MidiFloodSelection midiFlood;
    std::size_t lastMidiEventCount = 0;
    // Slots whose new value the host still has to hear of (message thread delivers it).
    std::atomic<std::uint64_t> hostNotifyMask { 0 };

    // MIDI learn: the armed target, and per channel and controller the engine's application count
    // that the patch has taken (under the fold mutex, taken before the patch-model mutex).
    std::optional<MidiLearnTarget> armedLearnTarget;
    MidiLearnScale armedLearnScale = MidiLearnScale::linear;
    mutable std::mutex midiLearnFoldMutex;
    std::array<std::uint32_t, midiChannelCount * midiControllerCount> foldedLearnCounts {};
    // A copy of the model's patch with the learned values the engine applied since the last fold.
    PatchSnapshot learnedPatch() const;

    // Started last in the constructor and detached first in the destructor.
    MessageThreadTicker* ticker = nullptr;
};

} // namespace kelto::morva
