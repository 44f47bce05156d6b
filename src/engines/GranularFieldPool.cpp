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

template <>
struct detail::PoolImpl<GranularFieldPool> : detail::PoolCore<GranularFieldSlotState, GranularFieldPool::slotCount>
{
};

std::array<float, 2> GranularFieldPool::process(std::uint32_t moduleId, const GranularFieldControls& controls)
{
    auto* slot = impl->find(moduleId);
    if (slot == nullptr)
        return {0.0f, 0.0f};
    const StereoFrame out = slot->adapter.adapter.process(controls);
    return {out.first, out.second};
}

std::array<float, 2> GranularFieldPool::process(std::uint32_t moduleId, const GranularFieldSample& sample,
                                                const ControlSource<GranularFieldControls>& source)
{
    auto* slot = impl->find(moduleId);
    if (slot == nullptr)
        return {0.0f, 0.0f};
    const StereoFrame out = slot->adapter.adapter.process(sample, [&] { return source.build(source.context); });
    return {out.first, out.second};
}

template class detail::PoolFrame<GranularFieldPool>;

} // namespace kelto::morva
