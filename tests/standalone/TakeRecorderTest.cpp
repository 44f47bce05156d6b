// The Standalone's recorder as a musician uses it: a take holds exactly what the rack played, the
// audio thread's hand-over never allocates, the file reads as what was written while it records, a
// take that cannot be written or whose folder goes says so and keeps a valid WAV file or none, and a
// folder that cannot be written is refused.
#include "standalone/RecordBar.h"
#include "standalone/TakeRecorder.h"

#include "plugin/MorvaProcessor.h"
#include "support/AllocationCounter.h"
#include "support/RackHarness.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace kelto::morva;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;

// The rack's output, rendered block by block while a take listens; a C4 plays from the fifth block.
struct RenderedTake
{
    std::vector<float> left, right;
    std::size_t allocations = 0;
};

RenderedTake renderWhileRecording(MorvaProcessor& processor, int blocks)
{
    RenderedTake take;
    juce::AudioBuffer<float> buffer(2, block);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 4)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
        buffer.clear();
        {
            kelto::morva::test::AllocationCounter counter;
            processor.processBlock(buffer, midi);
            take.allocations += counter.allocations();
        }
        take.left.insert(take.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        take.right.insert(take.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + block);
    }
    return take;
}

struct WavContents
{
    double sampleRate = 0.0;
    unsigned channels = 0, bits = 0;
    bool floatingPoint = false;
    juce::AudioBuffer<float> frames;
};

std::optional<WavContents> readWav(const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader(
        juce::WavAudioFormat().createReaderFor(new juce::FileInputStream(file), true));
    if (reader == nullptr)
        return std::nullopt;
    WavContents wav { reader->sampleRate, reader->numChannels, reader->bitsPerSample, reader->usesFloatingPointData, {} };
    wav.frames.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&wav.frames, 0, static_cast<int>(reader->lengthInSamples), 0, true, true);
    return wav;
}

// The first frames of a take equal the rendered ones, bit for bit.
void expectSameBits(const WavContents& wav, const RenderedTake& played, std::size_t frames)
{
    ASSERT_EQ(wav.channels, 2u);
    ASSERT_EQ(static_cast<std::size_t>(wav.frames.getNumSamples()), frames);
    ASSERT_LE(frames, played.left.size());
    EXPECT_EQ(std::memcmp(wav.frames.getReadPointer(0), played.left.data(), frames * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(wav.frames.getReadPointer(1), played.right.data(), frames * sizeof(float)), 0);
}

// Polls until the take stopped itself, for up to ten seconds.
bool waitForFailure(const TakeRecorder& recorder)
{
    for (int i = 0; i < 1000 && recorder.failure() == TakeRecorder::Failure::none; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return recorder.failure() != TakeRecorder::Failure::none;
}

// Polls the file until a plain reader finds frames in it, for up to ten seconds.
std::optional<WavContents> waitForFramesOnDisk(const juce::File& file, int frames)
{
    for (int i = 0; i < 1000; ++i)
    {
        if (auto wav = readWav(file); wav.has_value() && wav->frames.getNumSamples() == frames)
            return wav;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// A processor whose rendered blocks go to a recorder, with a take started in a file of a folder of
// the test's own.
struct RecordingRig
{
    test_support::TemporaryFolder folder;
    juce::File file;
    TakeRecorder recorder;
    MorvaProcessor processor;
    juce::String refusal;

    RecordingRig(const char* folderName, const char* path)
        : folder(folderName), file(folder.getChildFile(path))
    {
        processor.prepareToPlay(rate, block);
        processor.renderedBlockListener.store(&recorder);
        refusal = recorder.start(file, rate);
    }
};

constexpr const char* fileLimitVariable = "MORVA_TAKE_FILE_LIMIT";
constexpr const char* roomForAudioVariable = "MORVA_TAKE_ROOM_FOR_AUDIO";
} // namespace

TEST(TakeRecorder, ATakeIsBitIdenticalToTheRacksOutputAndTheHandOverNeverAllocates)
{
    RecordingRig rig("takes", "take.wav");
    ASSERT_EQ(rig.refusal, "");
    const auto played = renderWhileRecording(rig.processor, 200);
    EXPECT_EQ(played.allocations, 0u) << "the audio thread only copies into the take's queue";
    EXPECT_EQ(rig.recorder.framesTaken(), 200 * block);
    EXPECT_GT(test::rms(played.left), 0.01) << "the take holds a note, not silence";

    EXPECT_EQ(rig.recorder.stop(), 200 * block);
    EXPECT_FALSE(rig.recorder.isOpen());
    EXPECT_EQ(rig.recorder.failure(), TakeRecorder::Failure::none);
    const auto wav = readWav(rig.file);
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav->sampleRate, rate);
    EXPECT_EQ(wav->bits, 32u);
    EXPECT_TRUE(wav->floatingPoint);
    expectSameBits(*wav, played, played.left.size());
}

TEST(TakeRecorder, WhileItRecordsTheFileReadsAsTheFramesWrittenSoFar)
{
    RecordingRig rig("take-header", "take.wav");
    ASSERT_EQ(rig.refusal, "");
    const auto played = renderWhileRecording(rig.processor, 100);
    // What a reader finds if the take were cut off now, by a crash or a power loss.
    const auto wav = waitForFramesOnDisk(rig.file, 100 * block);
    ASSERT_TRUE(wav.has_value()) << "the header on disk declares every frame written";
    expectSameBits(*wav, played, played.left.size());
    EXPECT_TRUE(rig.recorder.isOpen());
    EXPECT_EQ(rig.recorder.stop(), 100 * block);
}

TEST(TakeRecorder, ARemovedFolderOrFileStopsTheTakeAndSaysNothingWasKept)
{
    struct Case
    {
        bool wholeFolder;
        TakeRecorder::Failure failure;
        const char* ending;
    };
    const Case cases[] = {
        { true, TakeRecorder::Failure::folderRemoved, "/takes was removed; nothing was kept." },
        { false, TakeRecorder::Failure::fileRemoved, "take.wav was removed from " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.ending);
        RecordingRig rig("take-removed", "takes/take.wav");
        const auto takes = rig.file.getParentDirectory();
        ASSERT_EQ(rig.refusal, "");
        renderWhileRecording(rig.processor, 10);
        ASSERT_TRUE(c.wholeFolder ? takes.deleteRecursively() : rig.file.deleteFile());
        const auto played = renderWhileRecording(rig.processor, 10);
        ASSERT_TRUE(waitForFailure(rig.recorder)) << "the take stops itself";
        EXPECT_EQ(rig.recorder.failure(), c.failure);
        EXPECT_EQ(played.allocations, 0u);
        EXPECT_EQ(rig.recorder.stop(), 0);
        EXPECT_EQ(rig.recorder.failure(), c.failure);
        const auto text = takeEndText(rig.recorder.failure(), false, 0, rate, rig.file);
        EXPECT_TRUE(text.startsWith("Recording stopped: ")) << text;
        EXPECT_TRUE(text.contains(c.ending)) << text;
        EXPECT_FALSE(rig.file.exists());
    }
}

TEST(TakeRecorder, AFullDiskStopsTheTakeWithItsMessageAndKeepsAValidWavOrNoFile)
{
    if (std::getenv(fileLimitVariable) != nullptr)
        GTEST_SKIP() << "the child of this test";
    struct Case
    {
        const char* limit;
        const char* roomForAudio;
    };
    // A disk that fills during the take, and one that is full from its start (not even a header fits).
    const Case cases[] = { { "100000", "1" }, { "16", "0" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.limit);
        // The take runs in a child of this executable whose files may not grow beyond the limit.
        const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
        juce::ChildProcess child;
        ASSERT_TRUE(child.start(juce::StringArray { "/usr/bin/env", juce::String(fileLimitVariable) + "=" + c.limit,
                                                    juce::String(roomForAudioVariable) + "=" + c.roomForAudio, self,
                                                    "--gtest_filter=TakeRecorder.FullDiskChild" }));
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE(child.waitForProcessToFinish(60000));
        EXPECT_EQ(child.getExitCode(), 0u) << output;
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output;
    }
}

TEST(TakeRecorder, FullDiskChild)
{
    const char* limitText = std::getenv(fileLimitVariable);
    if (limitText == nullptr)
        GTEST_SKIP() << "runs only as the child of TakeRecorder.AFullDiskStopsTheTakeWithItsMessageAndKeepsAValidWavOrNoFile";
    const auto limit = static_cast<rlim_t>(std::atoll(limitText));
    const char* roomText = std::getenv(roomForAudioVariable);
    const bool roomForAudio = roomText != nullptr && roomText[0] == '1';
    // A write beyond the limit fails (with the signal ignored) as it does on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit fileLimit { limit, limit };
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &fileLimit), 0);

    RecordingRig rig("full-disk", "take.wav");
    ASSERT_EQ(rig.refusal, "");
    const auto played = renderWhileRecording(rig.processor, 400); // 4 s, far beyond the limit
    ASSERT_TRUE(waitForFailure(rig.recorder));
    EXPECT_EQ(rig.recorder.failure(), TakeRecorder::Failure::writeFailed);
    EXPECT_EQ(played.allocations, 0u);
    const auto frames = rig.recorder.stop();
    EXPECT_EQ(rig.recorder.failure(), TakeRecorder::Failure::writeFailed);
    const auto text = takeEndText(rig.recorder.failure(), false, frames, rate, rig.file);
    const juce::String stopped = "Recording stopped: the disk is full or the file cannot be written";
    if (!roomForAudio)
    {
        EXPECT_EQ(frames, 0);
        EXPECT_EQ(text, stopped + "; nothing was kept.");
        EXPECT_FALSE(rig.file.exists()) << "a file that received no audio is removed";
        return;
    }
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames * 8, static_cast<std::int64_t>(limit));
    EXPECT_EQ(text, stopped + ". Kept 0:01 as take.wav in " + rig.folder.get().getFullPathName() + ".");
    EXPECT_LE(rig.file.getSize(), static_cast<std::int64_t>(limit));
    const auto wav = readWav(rig.file);
    ASSERT_TRUE(wav.has_value()) << "a valid WAV file";
    expectSameBits(*wav, played, static_cast<std::size_t>(frames));
}

TEST(TakeRecorder, AFolderThatCannotBeWrittenOrATakenNameIsRefused)
{
    test_support::TemporaryFolder folder("unwritable");
    const auto notAFolder = folder.getChildFile("plain-file");
    ASSERT_TRUE(notAFolder.replaceWithText("x"));
    struct Case
    {
        juce::File file;
        const char* refusal;
    };
    const Case cases[] = {
        { notAFolder.getChildFile("take.wav"), "Cannot make the folder" },
        { notAFolder, "plain-file already exists." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.refusal);
        TakeRecorder recorder;
        EXPECT_TRUE(recorder.start(c.file, rate).contains(c.refusal));
        EXPECT_FALSE(recorder.isOpen());
        EXPECT_EQ(recorder.stop(), 0);
    }
    EXPECT_EQ(notAFolder.loadFileAsString(), "x");
}
