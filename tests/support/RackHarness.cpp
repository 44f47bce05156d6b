/*
 * Runs one RackEngine without a host. Patch edits become PatchCommands that are applied at once,
 * while MIDI events wait in pending_ for the next block. renderBlock hands the engine one block of
 * events and host input and leaves the audio in the scratch buffers; render repeats it and appends
 * each block to left_ and right_. The free functions at the end measure sample spans: level, peak,
 * finiteness and pitch.
 */
#include "RackHarness.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::test
{

RackHarness::RackHarness(double sampleRate)
    : engine_(std::make_unique<RackEngine>())
{
    engine_->prepare(sampleRate);
    pending_.reserve(1024);
    blockEvents_.reserve(1024);
    scratchLeft_.assign(maxBlock, 0.0f);
    scratchRight_.assign(maxBlock, 0.0f);
}

void RackHarness::command(const PatchCommand& c)
{
    engine_->apply(c);
}

void RackHarness::add(std::uint32_t moduleId, ModuleType type)
{
    PatchCommand c;
    c.kind = static_cast<std::uint8_t>(PatchCommandKind::addModule);
    c.moduleId = moduleId;
    c.moduleType = type;
    command(c);
}

void RackHarness::remove(std::uint32_t moduleId)
{
    PatchCommand c;
    c.kind = static_cast<std::uint8_t>(PatchCommandKind::removeModule);
    c.moduleId = moduleId;
    command(c);
}

void RackHarness::connect(std::uint32_t cableId, std::uint32_t from, std::uint8_t output, std::uint32_t to,
                          std::uint8_t input, bool replace)
{
    PatchCommand c;
    c.kind = static_cast<std::uint8_t>(replace ? PatchCommandKind::connectReplace : PatchCommandKind::connectStack);
    c.cableId = cableId;
    c.moduleId = from;
    c.index = output;
    c.destinationModuleId = to;
    c.destinationPort = input;
    command(c);
}

void RackHarness::disconnect(std::uint32_t cableId)
{
    PatchCommand c;
    c.kind = static_cast<std::uint8_t>(PatchCommandKind::disconnect);
    c.cableId = cableId;
    command(c);
}

void RackHarness::setParameter(std::uint32_t moduleId, std::uint8_t index, float value)
{
    PatchCommand c;
    c.kind = static_cast<std::uint8_t>(PatchCommandKind::setParameter);
    c.moduleId = moduleId;
    c.index = index;
    c.value = value;
    command(c);
}

// Modules go in before the cables that name them. The mixer is added without a cable, and the vca
// feeds both sides of the main output.
void RackHarness::buildDefaultPatch()
{
    using namespace defaultPatch;
    add(midiCv, ModuleType::midiCv);
    add(vco, ModuleType::vco);
    add(vcf, ModuleType::vcf);
    add(vca, ModuleType::vca);
    add(mainOutput, ModuleType::audioOutput);
    add(contour, ModuleType::adsr);
    add(lfo, ModuleType::lfo);
    add(mixer, ModuleType::mixer);
    connect(1, midiCv, 0, vco, 0);     // pitch -> pitch
    connect(2, midiCv, 1, contour, 0); // gate -> gate
    connect(3, vco, 1, vcf, 0);        // saw -> audio
    connect(4, lfo, 0, vcf, 1);        // sine -> cutoff CV
    connect(5, vcf, 0, vca, 0);        // lowpass -> audio
    connect(6, contour, 0, vca, 1);    // envelope -> cv
    connect(7, vca, 0, mainOutput, 0); // audio -> left
    connect(8, vca, 0, mainOutput, 1); // audio -> right
}

// The event's offset counts from the start of the next block rendered. That block takes the whole
// queue, so later blocks of the same render call get none of it.
void RackHarness::midi(const RackMidiEvent& event)
{
    pending_.push_back(event);
}

void RackHarness::noteOn(std::uint8_t note, float velocity, std::int32_t offset)
{
    midi(RackMidiEvent { offset, static_cast<std::uint8_t>(RackMidiEventKind::NoteOn), note, velocity, 0 });
}

void RackHarness::noteOff(std::uint8_t note, std::int32_t offset)
{
    midi(RackMidiEvent { offset, static_cast<std::uint8_t>(RackMidiEventKind::NoteOff), note, 0.0f, 0 });
}

void RackHarness::transport(double bpm, bool playing, double ppq, bool ppqValid)
{
    engine_->setHostTransport(bpm, playing, ppq, ppqValid);
}

void RackHarness::setHostInput(std::span<const float> left, std::span<const float> right)
{
    hostLeft_.assign(left.begin(), left.end());
    hostRight_.assign(right.begin(), right.end());
    hostPosition_ = 0;
}

void RackHarness::renderBlock(std::size_t blockSize)
{
    blockSize = std::min(blockSize, maxBlock);
    // Cleared first because the swap makes this vector the new queue. Swapping instead of copying
    // lets both keep their reserved storage.
    blockEvents_.clear();
    std::swap(blockEvents_, pending_);
    // Stable, so events at one offset keep the order they were queued in, such as a note-off
    // before a new note-on.
    std::stable_sort(blockEvents_.begin(), blockEvents_.end(),
                     [](const RackMidiEvent& a, const RackMidiEvent& b) { return a.sampleOffset < b.sampleOffset; });
    const float* inL = nullptr;
    const float* inR = nullptr;
    // Host input goes in only while a whole block of it is left, judged per channel: with 1000
    // samples and blocks of 256, the blocks at 0, 256 and 512 get input and the fourth gets null.
    if (hostPosition_ + blockSize <= hostLeft_.size())
        inL = hostLeft_.data() + hostPosition_;
    if (hostPosition_ + blockSize <= hostRight_.size())
        inR = hostRight_.data() + hostPosition_;
    hostPosition_ += blockSize;
    engine_->process(scratchLeft_.data(), scratchRight_.data(), static_cast<int>(blockSize), blockEvents_,
                     hostControls_, {}, inL, inR);
    blockEvents_.clear();
}

void RackHarness::render(std::size_t samples, std::size_t blockSize)
{
    while (samples > 0)
    {
        // 600 samples in blocks of 256 render as 256, 256 and 88. blockSize must be above 0, or
        // samples would never shrink.
        const std::size_t n = std::min({ samples, blockSize, maxBlock });
        renderBlock(n);
        left_.insert(left_.end(), scratchLeft_.begin(), scratchLeft_.begin() + static_cast<std::ptrdiff_t>(n));
        right_.insert(right_.end(), scratchRight_.begin(), scratchRight_.begin() + static_cast<std::ptrdiff_t>(n));
        samples -= n;
    }
}

// Drops only the recording: engine state, queued events and the host input position carry on, so a
// test can discard a settling stretch.
void RackHarness::clearOutput()
{
    left_.clear();
    right_.clear();
}

const PolySignal& RackHarness::output(std::uint32_t moduleId, std::size_t port) const
{
    // Static, so the returned reference stays valid when the module is not in the rack.
    static const PolySignal none {};
    const std::uint32_t slot = engine_->findModuleSlot(moduleId);
    return slot == noSlot ? none : engine_->currentOutputs(slot)[port];
}

double rms(std::span<const float> samples)
{
    if (samples.empty())
        return 0.0;
    double sum = 0.0;
    for (float s : samples)
        sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// A NaN sample is passed over, since the comparison inside std::max is false for it; allFinite is
// the check that catches it.
float peak(std::span<const float> samples)
{
    float p = 0.0f;
    for (float s : samples)
        p = std::max(p, std::fabs(s));
    return p;
}

bool allFinite(std::span<const float> samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); });
}

double zeroCrossingFrequency(std::span<const float> samples, double sampleRate)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
    {
        const float a = samples[i - 1];
        const float b = samples[i];
        if (a < 0.0f && b >= 0.0f)
        {
            // Interpolated between the samples: -1 at index 9 and 3 at index 10 cross at 9.25.
            // With a below 0 and b not, the divisor is above 0.
            const double t = static_cast<double>(i - 1) + static_cast<double>(-a) / static_cast<double>(b - a);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    if (crossings == 0)
        return 0.0;
    // The first crossing only opens the span, so crossings counts whole periods: rises at 10, 110
    // and 210 at 48000 Hz give 48000 * 2 / 200 = 480 Hz.
    return sampleRate * crossings / (last - first);
}

} // namespace kelto::morva::test
