// Headless rack harness shared by tests and benchmarks: builds a rack by patch commands, feeds MIDI,
// transport and host controls, and renders blocks into growing left/right buffers. No JUCE.
#pragma once

#include "engine/RackEngine.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kelto::morva::test
{

// Module ids of the default patch's eight modules.
namespace defaultPatch
{
inline constexpr std::uint32_t midiCv = 1, vco = 2, vcf = 3, vca = 4, mainOutput = 5, contour = 6, lfo = 7,
                               mixer = 8;
}

class RackHarness
{
public:
    explicit RackHarness(double sampleRate = 48000.0);

    RackEngine& engine() { return *engine_; }
    const RackEngine& engine() const { return *engine_; }
    double sampleRate() const { return engine_->sampleRate(); }

    // Patch commands, applied at once (as the block start would).
    void command(const PatchCommand& command);
    void add(std::uint32_t moduleId, ModuleType type);
    void remove(std::uint32_t moduleId);
    void connect(std::uint32_t cableId, std::uint32_t from, std::uint8_t output, std::uint32_t to, std::uint8_t input,
                 bool replace = false);
    void disconnect(std::uint32_t cableId);
    void setParameter(std::uint32_t moduleId, std::uint8_t index, float value);
    // The built-in default patch: MIDI POLY CV -> MORVA VCO -> CASCADE VCF -> CURVE VCA -> MAIN OUTPUT,
    // CONTOUR on the VCA, ORBIT LFO on the cutoff, QUAD MIX unwired.
    void buildDefaultPatch();

    // MIDI for the next rendered block (offsets within that block).
    void midi(const RackMidiEvent& event);
    void noteOn(std::uint8_t note, float velocity = 1.0f, std::int32_t offset = 0);
    void noteOff(std::uint8_t note, std::int32_t offset = 0);
    void transport(double bpm, bool playing, double ppq, bool ppqValid);
    void setHostControls(const HostControlValues* values) { hostControls_ = values; }
    void setHostInput(std::span<const float> left, std::span<const float> right);

    // Renders `samples` in blocks of `blockSize`, appending to left() and right().
    void render(std::size_t samples, std::size_t blockSize = 64);
    // One block with the queued MIDI, written to the scratch buffers only (nothing allocates).
    void renderBlock(std::size_t blockSize);
    void clearOutput();

    const std::vector<float>& left() const { return left_; }
    const std::vector<float>& right() const { return right_; }
    std::span<const float> blockLeft(std::size_t n) const { return { scratchLeft_.data(), n }; }
    std::span<const float> blockRight(std::size_t n) const { return { scratchRight_.data(), n }; }
    const PolySignal& output(std::uint32_t moduleId, std::size_t port) const;

    static constexpr std::size_t maxBlock = 4096;

private:
    std::unique_ptr<RackEngine> engine_;
    std::vector<RackMidiEvent> pending_;
    std::vector<RackMidiEvent> blockEvents_;
    std::vector<float> scratchLeft_, scratchRight_;
    std::vector<float> hostLeft_, hostRight_;
    std::size_t hostPosition_ = 0;
    const HostControlValues* hostControls_ = nullptr;
    std::vector<float> left_, right_;
};

// Measurements of rendered sound.
double rms(std::span<const float> samples);
float peak(std::span<const float> samples);
bool allFinite(std::span<const float> samples);
// Frequency from rising zero crossings (linear interpolation between samples).
double zeroCrossingFrequency(std::span<const float> samples, double sampleRate);

} // namespace kelto::morva::test
