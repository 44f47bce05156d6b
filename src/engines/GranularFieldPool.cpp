// GRANULAR FIELD pool: two grain-field adapters sharing the common generator.
#include "engines/GranularFieldPool.h"

#include "engines/GrainFieldAdapter.h"

namespace kelto::morva
{
namespace
{

// Runs a grain-field adapter in each pool slot and routes a module's samples to the slot bound to
// its id. Both public overloads meet in processSlot, which returns silence for an unbound id.
// Controls travel as a callable, so the full set is fetched only when the adapter renders a block,
// while audio and trigger are read on each sample.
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

namespace
{

template <class Controls>
std::array<float, 2> processSlot(detail::PoolImpl<GranularFieldPool>& impl, std::uint32_t moduleId,
                                 const GranularFieldSample& sample, Controls&& controls)
{
    auto* slot = impl.find(moduleId);
    if (slot == nullptr)
        return {0.0f, 0.0f};
    // The first adapter belongs to the pool's slot, the second is the grain-field adapter inside
    // the slot state.
    const StereoFrame out = slot->adapter.adapter.process(sample, controls);
    return {out.first, out.second};
}

} // namespace

std::array<float, 2> GranularFieldPool::process(std::uint32_t moduleId, const GranularFieldControls& controls)
{
    return processSlot(*impl, moduleId, {controls.left, controls.right, controls.trigger},
                       [&]() -> const GranularFieldControls& { return controls; });
}

std::array<float, 2> GranularFieldPool::process(std::uint32_t moduleId, const GranularFieldSample& sample,
                                                const ControlSource<GranularFieldControls>& source)
{
    return processSlot(*impl, moduleId, sample, [&] { return source.build(source.context); });
}

// Matches the extern declaration in the header and has to follow the PoolImpl specialisation it
// relies on.
template class detail::PoolFrame<GranularFieldPool>;

} // namespace kelto::morva
