// The processor's sample decoding service: the worker's outcome steps (failure recording, commit
// into the patch and the sample publication) and the installation path for saved references,
// which come from patch files or host state and are therefore untrusted.
#pragma once

#include "plugin/DecodedSampleAsset.h"
#include "plugin/patch/PatchSnapshot.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kelto::morva
{

class MorvaProcessor;

// Any thread: sets a current request's state and message; a stale request is left alone.
void failSampleRequest(MorvaProcessor& processor, std::uint32_t moduleId, std::uint8_t slot, std::uint64_t loadEpoch,
                       std::uint64_t requestGeneration, SampleAssetState state, std::string message);

// Decode worker: stores the verified reference in the patch and stages the buffer for the audio
// thread, when the request is still current.
void commitDecodedSampleLoad(MorvaProcessor& processor, std::uint32_t moduleId, std::uint8_t slot,
                             std::uint64_t loadEpoch, std::uint64_t requestGeneration, SampleAssetReference reference,
                             std::shared_ptr<const DecodedSampleAsset> asset);

// A saved location as a file to open: an absolute path, or "~/" under the user's home folder.
// Anything else ("~user" forms, relative paths, embedded NULs) gives an empty file.
juce::File resolveSavedSampleLocation(const std::string& location);

// The file a saved reference names: for a linked one its location as resolveSavedSampleLocation
// gives it; for a managed one its relative location inside installedExamplesFolder(), only when
// that names a regular file beneath the folder (no symbolic link leading out of it), else an empty
// file.
juce::File sampleReferenceFile(const SampleAssetReference& reference);

// Message thread, patch installation: decodes a saved reference, verifying its content hash when it
// carries one; a reference without one is decoded unverified and its request marked so. A managed
// reference that names no file is left unrequested (the panel shows it not loaded).
void scheduleSavedSampleDecode(MorvaProcessor& processor, std::uint32_t moduleId, std::uint8_t slot,
                               const SampleAssetReference& reference);

} // namespace kelto::morva
