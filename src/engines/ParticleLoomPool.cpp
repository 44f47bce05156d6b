// PARTICLE LOOM pool: freeze flags, medium changes, input and output scaling around 12-frame
// blocks of the granular delay texture processor.
#include "engines/ParticleLoomPool.h"

#include "engines/EnginePool.h"

#include <algorithm>
#include <cstring>

namespace kelto::morva
{
namespace
{

constexpr double loomRate = 48000.0;
constexpr std::size_t loomBlockSize = 12;
constexpr std::size_t loomRingSize = 256;
constexpr std::size_t recordingBufferBytes = 262144;
constexpr std::size_t workBufferBytes = 65536;

struct LoomInput
{
    float left = 0.0f;
    float right = 0.0f;
    bool freeze = false;
};

using LoomFrame = detail::ResamplingFrame<2, LoomInput, loomBlockSize, loomRingSize>;

// Engine seam: one granular delay texture processor (loom::Processor).
// init: Init over the three recording buffers and the work buffer (all zeroed).
// configure: select the recording medium (0..3).
// render: build the four randomised parameters, density and mix parameters from the controls
// and process one block of (x 0.2, within +-2) frames with their freeze flags.
// Until the processor is wired in here it renders silence.
struct LoomEngine
{
    void init(std::array<std::byte*, 3> /*recording*/, std::size_t /*recordingBytes*/, std::byte* /*work*/,
              std::size_t /*workBytes*/) noexcept
    {
    }

    void configure(std::int32_t /*media*/) noexcept {}

    void render(const ParticleLoomControls& /*controls*/, const std::array<LoomInput, loomBlockSize>& /*input*/,
                std::array<StereoFrame, loomBlockSize>& out) noexcept
    {
        out = {};
    }
};

struct ParticleAdapter
{
    LoomEngine processor{};
    alignas(16) std::array<std::array<std::byte, recordingBufferBytes>, 3> recording{};
    alignas(16) std::array<std::byte, workBufferBytes> work{};
    std::array<StereoFrame, loomBlockSize> outputBlock{};
    LoomFrame frame{};
    ParticleLoomControls controls{};
    std::int32_t currentMedia = 3;

    void initialise(double rate, std::uint32_t) noexcept
    {
        for (auto& buffer : recording)
            std::memset(buffer.data(), 0, buffer.size());
        std::memset(work.data(), 0, work.size());
        processor = LoomEngine{};
        processor.init({recording[0].data(), recording[1].data(), recording[2].data()}, recordingBufferBytes,
                       work.data(), workBufferBytes);
        currentMedia = 3;
        frame.initialise(rate, loomRate);
    }

    void prepare(double rate, std::uint32_t moduleId) noexcept { initialise(rate, moduleId); }

    StereoFrame process(const ParticleLoomControls& in) noexcept
    {
        controls = in;
        const bool freeze = in.freeze >= 0.5f;
        return frame.process(
            {in.left, in.right},
            [freeze](const LoomFrame::Input& s) {
                return LoomInput{std::clamp(finiteOrZero(s[0]) * 0.2f, -2.0f, 2.0f),
                                 std::clamp(finiteOrZero(s[1]) * 0.2f, -2.0f, 2.0f), freeze};
            },
            [this](const LoomFrame::Block& block, LoomFrame::Ring& ring) {
                const std::int32_t media = std::clamp(controls.media, 0, 3);
                if (media != currentMedia)
                {
                    processor.configure(media);
                    currentMedia = media;
                }
                processor.render(controls, block, outputBlock);
                for (const auto& f : outputBlock)
                    ring.push({std::clamp(finiteOrZero(f.first * 5.0f), -10.0f, 10.0f),
                               std::clamp(finiteOrZero(f.second * 5.0f), -10.0f, 10.0f)});
            });
    }
};

} // namespace

struct ParticleLoomPool::Impl : detail::PoolCore<ParticleAdapter, slotCount>
{
};

ParticleLoomPool::ParticleLoomPool() : impl(std::make_unique<Impl>()) {}
ParticleLoomPool::~ParticleLoomPool() = default;

void ParticleLoomPool::prepare(double sampleRate) { impl->prepare(sampleRate); }
void ParticleLoomPool::reset() { impl->reset(); }
bool ParticleLoomPool::activate(std::uint32_t moduleId) { return impl->activate(moduleId); }
void ParticleLoomPool::release(std::uint32_t moduleId) { impl->release(moduleId); }

std::array<float, 2> ParticleLoomPool::process(std::uint32_t moduleId, const ParticleLoomControls& controls)
{
    auto* slot = impl->find(moduleId);
    if (slot == nullptr)
        return {0.0f, 0.0f};
    const StereoFrame out = slot->adapter.process(controls);
    return {out.first * controls.level, out.second * controls.level};
}

double ParticleLoomPool::hostRate() const { return impl->hostRate; }
std::uint32_t ParticleLoomPool::slotModuleId(std::size_t slot) const { return impl->slotModuleId(slot); }
std::size_t ParticleLoomPool::boundSlotCount() const { return impl->boundCount(); }

} // namespace kelto::morva
