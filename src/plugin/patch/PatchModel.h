// The current patch of the plug-in: one PatchSnapshot behind a mutex, with a revision counter that
// every change increments. Every whole-patch change goes through replace, which repairs the snapshot
// before it becomes current. Message thread (and the sample decode worker's commit); never audio.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kelto::morva
{

class PatchModel
{
public:
    // Installs the built-in default patch; revision is 2 afterwards.
    PatchModel();
    PatchModel(const PatchModel&) = delete;
    PatchModel& operator=(const PatchModel&) = delete;

    PatchSnapshot snapshot() const;

    // Normalises outside the lock, then installs and increments revision. Never fails.
    void replace(PatchSnapshot snapshot);

    // Single-value setters: false, with nothing changed, when refused.
    bool setHostControl(std::uint64_t slot, HostControlBinding binding);
    bool setParameter(std::uint32_t moduleId, std::uint8_t parameter, float value);
    bool setSequencerStepInPattern(std::uint32_t moduleId, std::uint8_t pattern, std::uint8_t track,
                                   std::uint8_t step, SequencerStep value);

    // Gives a module the sequencer bank its type needs (a new shared bank for a MATRIX SEQUENCER).
    static void normaliseSequencer(ModulePlacement& module);

    // Increments revision by one (release); for in-place edits made under mutex.
    void bumpRevision() noexcept { revision.fetch_add(1, std::memory_order_release); }

    mutable std::mutex mutex;
    PatchSnapshot current;
    std::atomic<std::uint64_t> revision { 1 };

private:
    static PatchSnapshot createDefaultPatch();
    static void normalise(PatchSnapshot& snapshot);
};

// Repairs one saved sample reference (storage, separators, lengths, hash, relative path, ranges).
SampleAssetReference normaliseSampleAssetReference(SampleAssetReference reference);

// Clamps every field of one sequencer pattern into range, in place.
void normalisePatternValues(SequencerPattern& pattern) noexcept;
// Clamps one step as normalisePatternValues does.
void normaliseSequencerStep(SequencerStep& step) noexcept;

} // namespace kelto::morva
