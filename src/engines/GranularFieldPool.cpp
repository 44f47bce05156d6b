// GRANULAR FIELD pool: two grain-field adapters sharing the common generator.
#include "engines/GranularFieldPool.h"

#include "engines/GrainFieldAdapter.h"

namespace kelto::morva
{
namespace
{

struct GranularFieldSlotState
{
    detail::GrainFieldAdapter adapter{};

    void initialise(double rate, std::uint32_t) noexcept { adapter.initialise(rate); }
    void prepare(double rate, std::uint32_t) noexcept { adapter.initialise(rate); }
};

} // namespace

struct GranularFieldPool::Impl : detail::PoolCore<GranularFieldSlotState, slotCount>
{
};

GranularFieldPool::GranularFieldPool() : impl(std::make_unique<Impl>()) {}
GranularFieldPool::~GranularFieldPool() = default;

void GranularFieldPool::prepare(double sampleRate) { impl->prepare(sampleRate); }
void GranularFieldPool::reset() { impl->reset(); }
bool GranularFieldPool::activate(std::uint32_t moduleId) { return impl->activate(moduleId); }
void GranularFieldPool::release(std::uint32_t moduleId) { impl->release(moduleId); }

std::array<float, 2> GranularFieldPool::process(std::uint32_t moduleId, const GranularFieldControls& controls)
{
    auto* slot = impl->find(moduleId);
    if (slot == nullptr)
        return {0.0f, 0.0f};
    const StereoFrame out = slot->adapter.adapter.process(controls);
    return {out.first, out.second};
}

double GranularFieldPool::hostRate() const { return impl->hostRate; }
std::uint32_t GranularFieldPool::slotModuleId(std::size_t slot) const { return impl->slotModuleId(slot); }
std::size_t GranularFieldPool::boundSlotCount() const { return impl->boundCount(); }

} // namespace kelto::morva
