/*
 * Builds, prepares and tears down the plug-in processor around a RackEngine and a sample store
 * shared with other holders. The constructor registers the host parameters, connects learned
 * controllers to them, builds the engine's graph from the patch and only then joins the store and
 * starts the periodic tick. The destructor first cuts off those callers, then ends the background
 * work.
 */
#include "plugin/MorvaProcessor.h"

#include "plugin/PluginStateTree.h"
#include "plugin/SharedSampleStore.h"

#include <limits>

namespace kelto::morva
{

juce::AudioProcessor::BusesProperties MorvaProcessor::morvaBuses()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

MorvaProcessor::MorvaProcessor() : MorvaProcessor(SharedSampleStore::instance()) {}

MorvaProcessor::MorvaProcessor(SharedSampleStore& store)
    : juce::AudioProcessor(morvaBuses()),
      sampleStore(store),
      inspirationSeed(static_cast<std::uint64_t>(juce::Random::getSystemRandom().nextInt64())),
      engine(std::make_unique<RackEngine>())
{
    const PatchSnapshot initial = model.snapshot();
    for (std::size_t slot = 0; slot < patchHostControlCount; ++slot)
    {
        auto parameter = std::make_unique<HostControlParameter>(slot, hostControlValues.slots[slot], hostControlChangeCounter,
                                                                initial.hostControls[slot].value);
        // addParameter takes ownership, so hostParameters keeps a plain pointer for direct access
        // by slot.
        hostParameters[slot] = parameter.get();
        addParameter(parameter.release());
    }
    // The output meters run only while the editor's rack canvas shows them.
    engine->setMetering(false);
    // A learned controller moves a Rack Control as the host would; the message thread tells the host.
    engine->midiLearn().setRackControlWriter({ [](void* self, std::size_t slot, float position) noexcept {
                                                   auto& p = *static_cast<MorvaProcessor*>(self);
                                                   // setValue does not notify the host. The slot's bit
                                                   // records that this is still to be done: slot 3 sets
                                                   // the value 8. One 64-bit mask limits the slots to
                                                   // 64.
                                                   p.hostParameters[slot]->setValue(position);
                                                   p.hostNotifyMask.fetch_or(std::uint64_t { 1 } << slot,
                                                                             std::memory_order_acq_rel);
                                               },
                                               this });
    undoHistory.reserve(64);
    redoHistory.reserve(64);
    restoreHostControls(nullptr, false, HostValueNotice::silent);
    rebuildEngineFromPatch(GraphUpdateKind::fullReplacement, nullptr, 0);
    sampleStore.addHolder(*this);
    // Started last, because the tick may run as soon as the timer does and uses the members set up
    // above.
    ticker = MessageThreadTicker::start([this] { serviceMessageThread(); }, processorTickMs);
}

MorvaProcessor::~MorvaProcessor()
{
    // Detaching waits for a tick under way and lets none follow, so the tick cannot reach a
    // half-destroyed processor.
    MessageThreadTicker::detach(ticker);
    sampleStore.removeHolder(*this);
    // Asks running jobs to stop and waits for them without a time limit.
    decodePool.removeAllJobs(true, -1);
    cancelPendingUpdate();
}

void MorvaProcessor::prepareToPlay(double sampleRate, int)
{
    captureGrainBanks();
    engine->prepare(sampleRate);
    rebuildEngineFromPatch(GraphUpdateKind::fullReplacement, nullptr, 0);
}

double MorvaProcessor::getTailLengthSeconds() const
{
    // Tells the host that sound may go on indefinitely after the input ends.
    return std::numeric_limits<double>::infinity();
}

bool MorvaProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const juce::AudioChannelSet input = layouts.getMainInputChannelSet();
    const juce::AudioChannelSet output = layouts.getMainOutputChannelSet();
    // The input may be absent, but an output is required. Mono and stereo may be mixed between the
    // two.
    const bool inputOk = input.isDisabled() || input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
    const bool outputOk = output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
    return inputOk && outputOk;
}

void MorvaProcessor::setSampleMemoryBudget(std::uint64_t bytes)
{
    // The budget is the store's, so a change made here applies to every processor using the same
    // store.
    sampleStore.setBudget(bytes);
}

std::uint64_t MorvaProcessor::sampleMemoryBudget() const
{
    return sampleStore.budget();
}

std::uint64_t MorvaProcessor::sampleMemoryInUse()
{
    return sampleStore.bytesInUse();
}

// Runs on the message thread; JUCE merges several triggers before it into one call. The display
// update flags a change of state outside the parameters.
void MorvaProcessor::handleAsyncUpdate()
{
    announceHostValues();
    updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
}

} // namespace kelto::morva

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership of the processor.
    return new kelto::morva::MorvaProcessor();
}
