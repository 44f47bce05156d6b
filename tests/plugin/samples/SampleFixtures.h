// Sample files written by the tests themselves with JUCE's writers into a temporary folder, and a
// processor with sampler modules in its patch.
#pragma once

#include "plugin/MorvaProcessor.h"
#include "plugin/SampleDecodeJob.h"
#include "plugin/SampleFileReader.h"
#include "plugin/SharedSampleStore.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <stdlib.h>
#include <unistd.h>

namespace samples_test
{
using namespace kelto::morva;

inline constexpr std::uint32_t clipId = 100, sliceId = 101, hitId = 102, vcoId = 103;

// Frame i of channel c of the test signal: a ramp on the left, a sine on the right.
inline float testSignal(int channel, int frame, int frames)
{
    if (channel == 0)
        return -0.5f + static_cast<float>(frame) / static_cast<float>(frames);
    return 0.5f * std::sin(2.0f * 3.14159265f * static_cast<float>(frame) / 64.0f);
}

// A folder of this test's own: the process id and a random suffix, created atomically by mkdtemp,
// so tests running in parallel never share one. Only this folder is removed.
struct TempFolder
{
    juce::File root = make();
    ~TempFolder() { root.deleteRecursively(); }
    juce::File file(const juce::String& name) const { return root.getChildFile(name); }

    static juce::File make()
    {
        const juce::String base = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName();
        std::string pattern = (base + "/morva-samples-" + juce::String(::getpid()) + "-XXXXXX").toStdString();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no temporary folder");
        return juce::File(juce::String(pattern));
    }
};

// Writes `frames` frames through JUCE's writer for the file's extension (".wave" through WAV).
inline bool writeSample(const juce::File& file, int channels, double rate, int frames, int bits = 16,
                        std::function<float(int, int)> signal = {})
{
    file.deleteFile();
    juce::String ext = file.getFileExtension().toLowerCase();
    std::unique_ptr<juce::AudioFormat> format;
    if (ext == ".wav" || ext == ".wave")
        format = std::make_unique<juce::WavAudioFormat>();
    else if (ext == ".aif" || ext == ".aiff")
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (ext == ".flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else if (ext == ".ogg")
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    else
        return false;
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream.get(), rate, static_cast<unsigned>(channels), bits, {}, ext == ".ogg" ? 5 : 0));
    if (writer == nullptr)
        return false;
    stream.release();
    juce::AudioBuffer<float> buffer(channels, std::max(frames, 1));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i, signal ? signal(c, i) : testSignal(c, i, frames));
    return writer->writeFromAudioSampleBuffer(buffer, 0, frames);
}

inline std::string fileHash(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return sha256Hex(bytes.getData(), bytes.getSize());
}

inline void truncateFile(const juce::File& file, juce::int64 size)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    bytes.setSize(static_cast<std::size_t>(size));
    file.replaceWithData(bytes.getData(), bytes.getSize());
}

// A temporary folder and a sample store of the test's own (outliving every processor a test makes
// with it), for tests of the reader itself.
struct ReaderFixture : ::testing::Test
{
    SharedSampleStore store;
    TempFolder folder;
};

// A processor whose patch holds one CLIP CELL, SLICE HARBOR, HIT CONSTELLATION and MORVA VCO.
struct ProcessorFixture : ReaderFixture
{
    std::unique_ptr<MorvaProcessor> processor = std::make_unique<MorvaProcessor>(store);
    MorvaProcessor& p = *processor;

    void SetUp() override
    {
        PatchSnapshot s = p.model.snapshot();
        int x = 0;
        for (auto [id, type] : { std::pair { clipId, ModuleType::clipCell }, std::pair { sliceId, ModuleType::sliceHarbor },
                                 std::pair { hitId, ModuleType::hitConstellation }, std::pair { vcoId, ModuleType::vco } })
        {
            ModulePlacement m {};
            m.id = id;
            m.type = type;
            m.row = 1;
            m.xHp = x;
            x += 24;
            const ModuleSpec& spec = moduleSpec(type);
            for (std::size_t i = 0; i < spec.parameters.size(); ++i)
                m.parameters[i] = spec.parameters[i].defaultValue;
            s.modules.push_back(m);
        }
        p.applyPatchSnapshot(std::move(s), GraphUpdateKind::edit, false);
        p.prepareToPlay(48000.0, 64);
    }
    void TearDown() override { SampleDecodeJob::decodeStartedHook.store(nullptr); }

    std::optional<MorvaProcessor::SampleRequest> request(std::uint32_t id, std::uint8_t slot)
    {
        std::lock_guard lock(p.sampleRequestMutex);
        auto entry = p.sampleRequests.find({ id, slot });
        if (entry == p.sampleRequests.end())
            return std::nullopt;
        return entry->second;
    }
    // Waits until the decode worker has nothing left to do.
    void settle()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (p.decodePool.getNumJobs() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(p.decodePool.getNumJobs(), 0);
    }
    SampleAssetReference saved(std::uint32_t id, std::uint8_t slot)
    {
        const PatchSnapshot s = p.model.snapshot();
        const ModulePlacement* m = s.findModule(id);
        return m != nullptr ? m->samples[slot] : SampleAssetReference {};
    }
    std::shared_ptr<const DecodedSampleAsset> asset(std::uint32_t id, std::uint8_t slot)
    {
        std::lock_guard lock(p.samplePublicationMutex);
        for (auto& publication : p.samplePublications)
            if (publication.moduleId.load() == id && !publication.releaseRequested)
                return publication.assets[slot];
        return nullptr;
    }
    // Installs the current patch with one slot's reference replaced.
    void install(std::uint32_t id, std::uint8_t slot, SampleAssetReference reference, GraphUpdateKind kind)
    {
        PatchSnapshot s = p.model.snapshot();
        s.findModule(id)->samples[slot] = std::move(reference);
        p.applyPatchSnapshot(std::move(s), kind, false);
    }
    // The processor's state with CLIP CELL's first slot naming a fresh WAV by path alone, without its
    // content hash, and that hash: a plug-in restoring the state must decode the file to learn it.
    std::pair<juce::MemoryBlock, std::string> stateNamingAnUnhashedSample()
    {
        const juce::File f = folder.file("hosted.wav");
        EXPECT_TRUE(writeSample(f, 1, 48000.0, 900));
        {
            std::lock_guard lock(p.model.mutex);
            SampleAssetReference& ref = p.model.current.findModule(clipId)->samples[0];
            ref.location = f.getFullPathName().toStdString();
            ref.name = "hosted";
            p.model.bumpRevision();
        }
        juce::MemoryBlock state;
        p.getStateInformation(state);
        return { state, fileHash(f) };
    }
};

inline bool holdsText(const juce::MemoryBlock& bytes, const std::string& text)
{
    return std::string_view(static_cast<const char*>(bytes.getData()), bytes.getSize()).find(text) != std::string_view::npos;
}

// Runs the message loop until `done` holds, for at most 20 s; says whether it held.
template <typename Done>
bool dispatchUntil(Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    return done();
}

} // namespace samples_test
