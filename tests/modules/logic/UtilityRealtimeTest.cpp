// Every clock, logic, random and step utility renders 16-channel inputs without allocating, and keeps
// its outputs finite under extreme inputs and parameter corners.
#include "support/AllocationCounter.h"
#include "modules/logic/UtilityRig.h"

#include <cmath>

namespace kelto::morva
{
namespace
{

// Runs all the listed modules together in one rack and checks that rendering allocates nothing and
// that outputs stay finite and within 20 V. build adds one module per type and feeds its inputs,
// corners moves the parameters to their extremes, and expectFinite renders and checks. The three
// share one numbering, in which the type at index i has id 10 + i, so build has to run first and
// the loops must keep the array's order.
constexpr ModuleType utilityTypes[] = {
    ModuleType::sampleSlew, ModuleType::staticEcology, ModuleType::entropyAtlas, ModuleType::dustChoir,
    ModuleType::chaosOrbit, ModuleType::harmonyGrid, ModuleType::rhythmLattice, ModuleType::stateRiver,
    ModuleType::voltageCarousel, ModuleType::pulseOrchestra, ModuleType::logicArray, ModuleType::gateJury,
    ModuleType::edgeLantern, ModuleType::clockwork, ModuleType::ratioMesh, ModuleType::memoryGates,
    ModuleType::windowScout, ModuleType::eventMorva, ModuleType::decisionMesh,
};

class Realtime : public test::UtilityRig
{
protected:
    // A 16-voice MIDI POLY CV (pitch, gate and velocity cycling) and a fast square LFO feed every input.
    void build()
    {
        gates(1, 16);
        rack.add(2, ModuleType::lfo);
        rack.setParameter(2, 0, 40.0f);
        for (std::uint8_t n = 0; n < 16; ++n)
            noteOn(static_cast<std::uint8_t>(36 + 3 * n));
        std::uint32_t id = 10;
        for (ModuleType type : utilityTypes)
        {
            rack.add(id, type);
            std::uint8_t k = 0;
            for (const PortSpec& port : moduleSpec(type).ports)
                if (port.direction == portDirectionInput)
                {
                    // k counts this module's inputs only, and source is also the output number:
                    // inputs take outputs 0 and 1 of module 1, then output 2 of module 2, then
                    // start again.
                    const int source = k++ % 3;
                    patch(source == 2 ? 2 : 1, static_cast<std::uint8_t>(source), id, port.index);
                }
            ++id;
        }
    }
    // Every parameter at its minimum or maximum, alternating.
    void corners(std::uint32_t flip)
    {
        std::uint32_t id = 10;
        for (ModuleType type : utilityTypes)
        {
            const auto parameters = moduleSpec(type).parameters;
            // With flip 0, module 10 gets the minimum at parameter 0 and the maximum at parameter
            // 1; flip 1 swaps them. The two calls together take each parameter to both ends, but
            // not through every combination.
            for (std::size_t p = 0; p < parameters.size(); ++p)
                rack.setParameter(id, static_cast<std::uint8_t>(p),
                                  (id + p + flip) % 2 == 0 ? parameters[p].minimum : parameters[p].maximum);
            ++id;
        }
    }
    void expectFinite(std::size_t blocks)
    {
        for (std::size_t b = 0; b < blocks; ++b)
        {
            rack.renderBlock(64);
            // A failed ASSERT leaves only this method; the calling test goes on to its next step.
            for (std::uint32_t id = 10; id < 10 + std::size(utilityTypes); ++id)
                for (std::size_t port = 0; port < 38; ++port)
                    for (float v : rack.output(id, port).values)
                        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 20.0f)
                            << moduleSpec(utilityTypes[id - 10]).name << " port " << port << " = " << v;
        }
    }
};

TEST_F(Realtime, PolyphonicRenderingAllocatesNothing)
{
    build();
    // One block runs before the counter exists, so allocations made while building or on the first
    // render are not counted.
    rack.renderBlock(64);
    test::AllocationCounter counter;
    for (int b = 0; b < 200; ++b)
        rack.renderBlock(64);
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST_F(Realtime, OutputsStayFiniteAndBoundedAtParameterCorners)
{
    build();
    expectFinite(100);
    corners(0);
    expectFinite(100);
    corners(1);
    expectFinite(100);
}

} // namespace
} // namespace kelto::morva
