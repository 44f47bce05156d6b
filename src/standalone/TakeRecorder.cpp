#include "standalone/TakeRecorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kelto::morva
{

namespace
{
constexpr int channels = 2;
constexpr int bitsPerSample = 32;
constexpr int bytesPerFrame = channels * bitsPerSample / 8;
constexpr int writeChunkFrames = 16384;
constexpr auto writerPause = std::chrono::milliseconds(10);
constexpr auto headerInterval = std::chrono::seconds(1); // how often the header on disk catches up
} // namespace

TakeRecorder::~TakeRecorder() { stop(); }

juce::String TakeRecorder::start(const juce::File& file, double sampleRate)
{
    stop();
    if (!(sampleRate > 0.0))
        return "No audio device is running.";
    if (file.exists())
        return file.getFileName() + " already exists.";
    const auto folder = file.getParentDirectory();
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return "Cannot make the folder " + folder.getFullPathName() + ".";
    auto output = std::make_unique<juce::FileOutputStream>(file);
    if (output->failedToOpen())
        return "Cannot write in " + folder.getFullPathName() + ": " + output->getStatus().getErrorMessage() + ".";
    writer.reset(juce::WavAudioFormat().createWriterFor(output.get(), sampleRate, juce::AudioChannelSet::stereo(), bitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        output.reset();
        file.deleteFile();
        return "Cannot write a WAV file at " + juce::String(sampleRate, 0) + " Hz.";
    }
    stream = output.release(); // the writer owns it now
    headerBytes = stream->getPosition();
    takeFile = file;
    rate = sampleRate;
    const int capacity = static_cast<int>(std::ceil(sampleRate * queueSeconds));
    order = std::make_unique<juce::AbstractFifo>(capacity);
    queue.setSize(channels, capacity);
    failed.store(Failure::none, std::memory_order_release);
    taken.store(0, std::memory_order_release);
    finishing.store(false, std::memory_order_release);
    writing = std::thread([this] { write(); });
    armed.store(true, std::memory_order_seq_cst);
    return {};
}

std::int64_t TakeRecorder::stop()
{
    if (writer == nullptr)
        return 0;
    // No block is handed over after this: either the audio thread saw the take disarmed, or it
    // was handing a block over and is waited for.
    armed.store(false, std::memory_order_seq_cst);
    while (handingOver.load(std::memory_order_seq_cst))
        std::this_thread::yield();
    finishing.store(true, std::memory_order_release);
    writing.join();
    writer.reset(); // writes the header and closes the file
    stream = nullptr;
    order.reset();
    queue.setSize(0, 0);
    if (const auto removed = removal(); removed != Failure::none)
    {
        failed.store(removed, std::memory_order_release);
        return 0;
    }
    if (takeFile.getSize() < headerBytes + bytesPerFrame)
    {
        takeFile.deleteFile(); // no audio reached it
        return 0;
    }
    return keepWholeFrames(takeFile, headerBytes, bytesPerFrame);
}

// Why the take's file is gone; none while it is there.
TakeRecorder::Failure TakeRecorder::removal() const
{
    if (takeFile.existsAsFile())
        return Failure::none;
    return takeFile.getParentDirectory().isDirectory() ? Failure::fileRemoved : Failure::folderRemoved;
}

void TakeRecorder::fail(Failure why) noexcept
{
    armed.store(false, std::memory_order_seq_cst);
    auto none = Failure::none;
    failed.compare_exchange_strong(none, why, std::memory_order_acq_rel);
}

void TakeRecorder::blockRendered(const float* left, const float* right, int frames) noexcept
{
    handingOver.store(true, std::memory_order_seq_cst);
    if (armed.load(std::memory_order_seq_cst))
    {
        if (order->getFreeSpace() < frames)
            fail(Failure::overflow);
        else
        {
            const auto slot = order->write(frames);
            for (int channel = 0; channel < channels; ++channel)
            {
                const float* source = channel == 0 ? left : right;
                queue.copyFrom(channel, slot.startIndex1, source, slot.blockSize1);
                if (slot.blockSize2 > 0)
                    queue.copyFrom(channel, slot.startIndex2, source + slot.blockSize1, slot.blockSize2);
            }
            taken.fetch_add(frames, std::memory_order_release);
        }
    }
    handingOver.store(false, std::memory_order_seq_cst);
}

// The writer thread: writes what the queue holds, and the header about once a second, until the
// take finishes or its file cannot be written. After an overflow it still writes what came before.
void TakeRecorder::write()
{
    const auto writeRun = [this](int start, int frames) {
        const float* run[channels] = { queue.getReadPointer(0, start), queue.getReadPointer(1, start) };
        return frames == 0 || writer->writeFromFloatArrays(run, channels, frames);
    };
    const auto writable = [this] {
        const auto why = failed.load(std::memory_order_acquire);
        return why == Failure::none || why == Failure::overflow;
    };
    auto nextHeader = std::chrono::steady_clock::now() + headerInterval;
    while (writable())
    {
        if (std::chrono::steady_clock::now() >= nextHeader)
        {
            updateHeader();
            nextHeader = std::chrono::steady_clock::now() + headerInterval;
            continue;
        }
        const bool last = finishing.load(std::memory_order_acquire);
        const int ready = order->getNumReady();
        if (ready == 0)
        {
            if (last)
                return;
            std::this_thread::sleep_for(writerPause);
            continue;
        }
        const auto slot = order->read(std::min(ready, writeChunkFrames));
        if (!writeRun(slot.startIndex1, slot.blockSize1) || !writeRun(slot.startIndex2, slot.blockSize2))
            fail(Failure::writeFailed);
    }
}

// Makes the header's sizes say the frames written so far and puts the file on the disk; a take
// whose file went stops.
void TakeRecorder::updateHeader()
{
    if (const auto removed = removal(); removed != Failure::none)
    {
        fail(removed);
        return;
    }
    const bool rewritten = writer->flush();
    stream->flush();
    if (!rewritten || stream->getStatus().failed())
        fail(Failure::writeFailed);
}

std::int64_t keepWholeFrames(const juce::File& file, std::int64_t headerBytes, int frameBytes)
{
    char kind[4] = {};
    if (juce::FileInputStream in(file); !in.openedOk() || in.read(kind, 4) != 4)
        return 0;
    const bool rf64 = std::equal(kind, kind + 4, "RF64");
    std::int64_t frames = std::max<std::int64_t>(0, (file.getSize() - headerBytes) / frameBytes);
    if (!rf64) // a RIFF size has 32 bits
        frames = std::min<std::int64_t>(frames, (0xFFFFFFFFll - headerBytes) / frameBytes);
    const std::int64_t dataBytes = frames * frameBytes;
    juce::FileOutputStream out(file);
    if (!out.openedOk() || !out.setPosition(headerBytes + dataBytes) || out.truncate().failed())
        return 0;
    const std::int64_t riffBytes = headerBytes + dataBytes - 8;
    const auto word = [](std::int64_t value) { return static_cast<int>(static_cast<std::uint32_t>(value)); };
    // RF64 keeps its sizes in the ds64 chunk after "RF64", its size, "WAVE", "ds64" and its size;
    // RIFF in its own size and in the data chunk's, just before the frames.
    const bool sized = rf64 ? out.setPosition(20) && out.writeInt64(riffBytes) && out.writeInt64(dataBytes)
                            : out.setPosition(4) && out.writeInt(word(riffBytes)) && out.setPosition(headerBytes - 4)
                                  && out.writeInt(word(dataBytes));
    out.flush();
    return sized && out.getStatus().wasOk() ? frames : 0;
}

} // namespace kelto::morva
