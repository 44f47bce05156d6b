/*
 * Runs one decode from the stale check to the outcome, without holding the request mutex while the
 * file is read. Since a newer request or load may arrive meanwhile, whatever writes an outcome
 * compares epoch and generation again under that mutex. Success goes through
 * commitDecodedSampleLoad, different content through failSampleRequest, and other failures are
 * recorded in place.
 */
#include "plugin/SampleDecodeJob.h"

#include "plugin/ExampleFolder.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/SampleDecodeService.h"
#include "plugin/SampleFileReader.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

SampleDecodeJob::SampleDecodeJob(MorvaProcessor& p, std::uint32_t module, std::uint8_t sampleSlot, juce::File f,
                                 std::uint64_t epoch, std::uint64_t generation, std::string hash)
    : juce::ThreadPoolJob("Kelto sample decode"),
      processor(&p),
      moduleId(module),
      slot(sampleSlot),
      file(std::move(f)),
      loadEpoch(epoch),
      requestGeneration(generation),
      expectedHash(std::move(hash))
{
}

SampleDecodeJob::~SampleDecodeJob() = default;

namespace
{
// Wakes an offline block waiting for its samples whichever way the job ends.
struct EndNotice
{
    std::condition_variable& ended;
    ~EndNotice() { ended.notify_all(); }
};
} // namespace

juce::ThreadPoolJob::JobStatus SampleDecodeJob::runJob()
{
    if (shouldExit())
        return jobHasFinished;
    MorvaProcessor& p = *processor;
    const EndNotice notice { p.sampleRequestEnded };
    // Call with sampleRequestMutex held. A job queued with generation 7 is stale once its slot's
    // request carries 10, or once the load epoch has moved on.
    const auto current = [&] {
        const auto entry = p.sampleRequests.find({ moduleId, slot });
        return entry != p.sampleRequests.end() && p.sampleLoadEpoch == loadEpoch
            && entry->second.generation == requestGeneration;
    };
    {
        std::lock_guard lock(p.sampleRequestMutex);
        if (!current())
            return jobHasFinished;
    }
    if (auto* hook = decodeStartedHook.load(std::memory_order_acquire))
        hook(moduleId, slot);

    SampleDecodeResult result = decodeSampleFile(p.sampleStore, file, {}, [this] { return shouldExit(); }, expectedHash,
                                                 installedExamplesFolder());
    // A stopped decode records nothing, so its result never reaches the request.
    if (result.stopped || shouldExit())
        return jobHasFinished;

    if (result.failure == static_cast<std::uint8_t>(SampleDecodeFailure::differentContent))
    {
        // Takes sampleRequestMutex itself, so it is called without the lock.
        failSampleRequest(p, moduleId, slot, loadEpoch, requestGeneration, SampleAssetState::differentFile,
                          std::move(result.message));
        return jobHasFinished;
    }
    if (result.failure != 0 || result.asset == nullptr)
    {
        std::lock_guard lock(p.sampleRequestMutex);
        if (current())
        {
            MorvaProcessor::SampleRequest& request = p.sampleRequests[{ moduleId, slot }];
            // Only an absent file counts as missing; another failure, or a result without an
            // asset, reads as a failed load.
            request.state = result.failure == static_cast<std::uint8_t>(SampleDecodeFailure::noFile)
                ? SampleAssetState::missing
                : SampleAssetState::loadFailed;
            request.message = std::move(result.message);
        }
        return jobHasFinished;
    }

    const std::shared_ptr<const DecodedSampleAsset> asset = std::move(result.asset);
    SampleAssetReference reference;
    reference.storage = SampleStorage::linked;
    reference.location = file.getFullPathName().toStdString();
    reference.hash = asset->hash;
    reference.name = file.getFileNameWithoutExtension().toStdString(); // the asset may be another file's
    reference.frames = static_cast<std::uint64_t>(asset->buffer.getNumSamples());
    // Rounded to a whole number, 44099.6 giving 44100; the clamp comes before the cast because a
    // double outside the target's range has no defined conversion.
    reference.sampleRate = static_cast<std::uint32_t>(std::clamp(std::round(asset->sampleRate), 0.0, 4294967295.0));
    reference.channels = static_cast<std::uint8_t>(std::min(asset->buffer.getNumChannels(), 2));

    // Last chance to leave without touching the patch; the commit does not ask shouldExit.
    if (shouldExit())
        return jobHasFinished;
    commitDecodedSampleLoad(p, moduleId, slot, loadEpoch, requestGeneration, std::move(reference), asset);
    return jobHasFinished;
}

} // namespace kelto::morva
