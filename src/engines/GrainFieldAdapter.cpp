// Grain-field adapter: trigger latch, 16-bit conversion, mode and quality at block boundaries.
#include "engines/GrainFieldAdapter.h"

#include "dsp/ClampLanes.h"
#include "engines/GrainCitadelPool.h"
#include "engines/dspkit/Random.h"

#include <cmath>

#include <algorithm>
#include <cstring>

namespace kelto::morva::detail
{

namespace
{
// The state the processor draws from: the adapter's own when it has a private one, else whichever
// is active on this thread.
std::uint32_t* randomTarget(GrainFieldAdapter& adapter) noexcept
{
    return adapter.privateRandom == 1 ? &adapter.randomState : dspkit::Random::override_;
}
} // namespace

namespace
{
constexpr std::uint32_t bankMagic = 0x4B434742u;
} // namespace

void GrainProcessorEngine::init(std::byte* large, std::size_t largeBytes, std::byte* small,
                                std::size_t smallBytes) noexcept
{
    engine.Init(large, largeBytes, small, smallBytes);
}

void GrainProcessorEngine::setPlaybackMode(std::int32_t mode) noexcept
{
    // The clamp comes before the cast, so a request of 7 selects mode 3 and no value outside 0..3
    // reaches the processor.
    engine.set_playback_mode(static_cast<grainfield::PlaybackMode>(std::clamp(mode, 0, 3)));
}

void GrainProcessorEngine::setQuality(std::int32_t quality) noexcept
{
    engine.set_quality(std::clamp(quality, 0, 3));
}

void GrainProcessorEngine::prepare() noexcept
{
    engine.Prepare();
}

void GrainProcessorEngine::render(const GranularFieldControls& c, bool trigger, bool gate,
                                  const GrainFieldBlock& input, GrainFieldBlock& out) noexcept
{
    engine.set_output_gain(fast::clampFiniteLanes(c.outputGain, 0.0f, 1.0f));
    grainfield::Parameters& p = *engine.mutable_parameters();
    // Each CV volt moves position, size and density by 0.1: 0.4 with 3 V gives 0.7, while 0.9 with
    // 5 V reaches 1.4 and is clamped to 1. Knob and CV pass finiteOrZero separately, so a NaN on
    // the CV still leaves the knob working.
    p.position = std::clamp(finiteOrZero(c.position) + 0.1f * finiteOrZero(c.positionCv), 0.0f, 1.0f);
    p.size = std::clamp(finiteOrZero(c.size) + 0.1f * finiteOrZero(c.sizeCv), 0.0f, 1.0f);
    p.density = std::clamp(finiteOrZero(c.density) + 0.1f * finiteOrZero(c.densityCv), 0.0f, 1.0f);
    // Twelve semitones per volt: 7 semitones plus 2 V gives 31, while 40 plus 1 V stops at 48.
    p.pitch = std::clamp(finiteOrZero(c.pitch) + 12.0f * finiteOrZero(c.pitchCv), -48.0f, 48.0f);
    p.texture = fast::clampFiniteLanes(c.texture, 0.0f, 1.0f);
    p.dryWet = fast::clampFiniteLanes(c.dryWet, 0.0f, 1.0f);
    p.spread = fast::clampFiniteLanes(c.spread, 0.0f, 1.0f);
    p.feedback = fast::clampFiniteLanes(c.feedback, 0.0f, 1.0f);
    p.reverb = fast::clampFiniteLanes(c.reverb, 0.0f, 1.0f);
    p.freeze = finiteOrZero(c.freeze) >= 0.5f;
    p.trigger = trigger;
    p.gate = gate;

    std::array<grainfield::ShortFrame, grainFieldBlockSize> in{};
    std::array<grainfield::ShortFrame, grainFieldBlockSize> result{};
    for (std::size_t i = 0; i < grainFieldBlockSize; ++i)
        in[i] = {input[i][0], input[i][1]};
    engine.Process(in.data(), result.data(), grainFieldBlockSize);
    for (std::size_t i = 0; i < grainFieldBlockSize; ++i)
        out[i] = {result[i].l, result[i].r};
}

// Sizes all blocks before writing, so a false return leaves out and count untouched. Each block
// costs a tag word, a length word and its payload: 4096 bytes take 2 + 1024 = 1026 words. Block
// sizes must be multiples of four bytes for the word count to cover the payload.
bool GrainProcessorEngine::saveState(std::span<std::uint32_t> out, std::uint32_t& count) noexcept
{
    engine.PreparePersistentData();
    grainfield::PersistentBlock blocks[3];
    std::size_t numBlocks = 0;
    engine.GetPersistentData(blocks, &numBlocks);
    std::size_t total = 0;
    for (std::size_t b = 0; b < numBlocks; ++b)
        total += 2 + blocks[b].size / 4;
    if (total > out.size())
        return false;
    std::size_t w = 0;
    for (std::size_t b = 0; b < numBlocks; ++b)
    {
        out[w++] = blocks[b].tag;
        // This length is in bytes, while the write index below advances in words.
        out[w++] = blocks[b].size;
        std::memcpy(out.data() + w, blocks[b].data, blocks[b].size);
        w += blocks[b].size / 4;
    }
    count = static_cast<std::uint32_t>(total);
    return true;
}

bool GrainProcessorEngine::loadState(std::span<const std::uint32_t> words) noexcept
{
    return engine.LoadPersistentData(words.data(), words.size());
}

// The random scope opens first so that draws made during set-up come from the same state as later
// blocks. currentMode and currentQuality must match the values given to the processor here,
// because renderBlock calls the setters only when they differ. The random settings and the last
// controls survive.
void GrainFieldAdapter::initialise(double rate) noexcept
{
    dspkit::RandomScope scope(randomTarget(*this));
    processor = GrainProcessorEngine{};
    std::memset(largeBuffer.data(), 0, largeBuffer.size());
    std::memset(smallBuffer.data(), 0, smallBuffer.size());
    processor.init(largeBuffer.data(), largeBuffer.size(), smallBuffer.data(), smallBuffer.size());
    processor.setPlaybackMode(0);
    processor.setQuality(0);
    processor.prepare();
    currentMode = 0;
    currentQuality = 0;
    frame.initialise(rate, grainFieldRate);
    outputBlock = {};
    // With the level forgotten, a trigger input still held high counts as a new rising edge on the
    // next sample.
    triggerHigh = 0;
    triggerLatched = 0;
}

StereoFrame GrainFieldAdapter::process(const GranularFieldControls& in) noexcept
{
    return process(GranularFieldSample{in.left, in.right, in.trigger}, [&]() -> const GranularFieldControls& { return in; });
}

void GrainFieldAdapter::renderBlock(const Frame::Block& input, Frame::Ring& ring) noexcept
{
    GrainFieldBlock samples;
    voltsToSamples16(input[0].data(), samples[0].data(), grainFieldBlockSize);
    dspkit::RandomScope scope(randomTarget(*this));
    const std::int32_t mode = std::clamp(controls.mode, 0, 3);
    const std::int32_t quality = std::clamp(controls.quality, 0, 3);
    // The setters run only on a change, since a quality change resets the audio buffer; calling
    // them every block would keep losing the recorded sound.
    if (mode != currentMode)
    {
        processor.setPlaybackMode(mode);
        currentMode = mode;
    }
    if (quality != currentQuality)
    {
        processor.setQuality(quality);
        currentQuality = quality;
    }
    processor.prepare();
    // The latch carries a rising edge seen anywhere since the last block, so a pulse that has
    // already fallen still triggers, with the gate low. Clearing it after the render makes one
    // edge fire one block only, however long the input stays high.
    processor.render(controls, triggerLatched != 0, triggerHigh != 0, samples, outputBlock);
    processor.prepare();
    triggerLatched = 0;
    // These sizes rule out padding, so the conversion below can walk 32 stereo frames as 64
    // consecutive values.
    static_assert(sizeof(StereoFrame) == 2 * sizeof(float) && sizeof(ShortFrame) == 2 * sizeof(std::int16_t));
    std::array<StereoFrame, grainFieldBlockSize> volts;
    samples16ToVolts(outputBlock[0].data(), &volts[0].first, 2 * grainFieldBlockSize);
    ring.push(volts.data(), volts.size()); // 16-bit frames are finite and within +-5 V
}

// Puts a four-word header before the processor's blocks. The header is written only once saveState
// has succeeded, so a failed save leaves those words as they were.
bool GrainFieldAdapter::saveBank(std::span<std::uint32_t> out, std::uint32_t& count) noexcept
{
    if (out.size() < 4)
        return false;
    std::uint32_t blockWords = 0;
    if (!processor.saveState(out.subspan(4), blockWords))
        return false;
    out[0] = bankMagic;
    // Mode sits in bits 8 and 9, quality in bits 0 and 1, where loadBank reads them: mode 2 with
    // quality 3 gives 0x00010203.
    out[1] = 0x00010000u + static_cast<std::uint32_t>(currentMode) * 256u + static_cast<std::uint32_t>(currentQuality);
    out[2] = blockWords;
    out[3] = 0;
    // Words 4 and 5 hold the first block's tag and length, so 6 and 7 are its first two payload
    // words.
    if (currentMode == 3)
    {
        out[6] = 0;
        out[7] = 0;
    }
    else if ((currentQuality & 1) != 0)
    {
        out[7] = 0;
    }
    count = blockWords + 4;
    return true;
}

// An empty span needs its own test because the validator accepts it. Mode and quality are set and
// prepared before the data is loaded into that configuration. The next block compares them with
// its controls, so controls carrying another mode switch the processor away again.
bool GrainFieldAdapter::loadBank(std::span<const std::uint32_t> words) noexcept
{
    dspkit::RandomScope scope(randomTarget(*this));
    if (words.empty() || !validGrainCitadelBank(words))
        return false;
    const std::int32_t mode = static_cast<std::int32_t>((words[1] >> 8) & 3u);
    const std::int32_t quality = static_cast<std::int32_t>(words[1] & 3u);
    currentMode = mode;
    currentQuality = quality;
    processor.setPlaybackMode(mode);
    processor.setQuality(quality);
    processor.prepare();
    return processor.loadState(words.subspan(4));
}

} // namespace kelto::morva::detail
