// The Standalone's recorder: what the rack outputs, as a stereo 32-bit float WAV file at the
// device's rate. The audio thread only copies each block into a lock-free queue; a writer thread of
// the take's own writes the file and, about once a second, rewrites its RIFF sizes and puts it on
// the disk, so that a take cut off by a crash reads as what was written. A take that cannot be
// written (the disk is full, the file cannot grow), whose file or folder was removed, or whose queue
// overflows (the disk did not keep up) stops taking blocks, and the audio goes on; stopping then
// keeps every frame that reached the file, as a valid WAV file, and removes a file that holds none.
#pragma once

#include "plugin/RenderedBlockListener.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <thread>

namespace kelto::morva
{

class TakeRecorder : public RenderedBlockListener
{
public:
    enum class Failure
    {
        none,
        writeFailed,   // the disk is full or the file cannot be written
        overflow,      // the queue overflowed: the disk did not keep up
        fileRemoved,   // the take's file was removed: its audio is lost
        folderRemoved  // the take's folder was removed: its audio is lost
    };

    static constexpr double queueSeconds = 8.0;

    TakeRecorder() = default;
    ~TakeRecorder(); // finishes a take still open
    TakeRecorder(const TakeRecorder&) = delete;
    TakeRecorder& operator=(const TakeRecorder&) = delete;

    // ---- Message thread ----
    // Opens a take in a new file (which must not exist yet): empty when it records, else why not.
    juce::String start(const juce::File& file, double sampleRate);
    // Ends the open take: every block handed over before is written, and the file is closed with
    // the frames it holds, or removed when it holds none. Returns the frames kept.
    std::int64_t stop();
    bool isOpen() const noexcept { return writer != nullptr; }
    // Why the open (or last) take stopped taking blocks; none while it records.
    Failure failure() const noexcept { return failed.load(std::memory_order_acquire); }
    // Frames handed over to the open take so far.
    std::int64_t framesTaken() const noexcept { return taken.load(std::memory_order_acquire); }
    double sampleRate() const noexcept { return rate; }
    const juce::File& file() const noexcept { return takeFile; }

    // ---- Audio thread ----
    void blockRendered(const float* left, const float* right, int frames) noexcept override;

private:
    void write();
    void updateHeader();
    void fail(Failure why) noexcept;
    Failure removal() const;

    juce::File takeFile;
    double rate = 0.0;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* stream = nullptr; // the writer's
    std::int64_t headerBytes = 0;
    std::unique_ptr<juce::AbstractFifo> order;
    juce::AudioBuffer<float> queue;
    std::atomic<bool> armed { false };
    std::atomic<bool> handingOver { false };
    std::atomic<bool> finishing { false };
    std::atomic<Failure> failed { Failure::none };
    std::atomic<std::int64_t> taken { 0 };
    std::thread writing;
};

// Cuts a WAV file that stopped short to the whole frames after its header and makes its RIFF (or
// RF64) and data sizes say so. Returns the frames it holds.
std::int64_t keepWholeFrames(const juce::File& file, std::int64_t headerBytes, int frameBytes);

} // namespace kelto::morva
