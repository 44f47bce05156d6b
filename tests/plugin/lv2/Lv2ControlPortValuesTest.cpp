// The LV2 control ports kept in step with the parameters: a host that applies the UI's writes to
// the port (as LV2 hosts do), one parameter, the host's blocks and the UI's idle calls.
#include "plugin/Lv2ControlPortValues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kelto::morva::test
{
namespace
{
constexpr float startValue = 0.0f;

struct PortAndParameter
{
    std::atomic<float> port { startValue };
    std::atomic<float> parameter { startValue };
    std::vector<float> hostValuesApplied; // audio thread
    Lv2ControlPortValues values { 1, [](std::size_t) { return startValue; } };

    void block()
    {
        values.readFromHost(0, port.load(), [this](float v) {
            parameter.store(v);
            hostValuesApplied.push_back(v);
            return v;
        });
    }
    void idle()
    {
        values.writeUnknownValues([this](std::size_t) { return parameter.load(); },
                                  [this](std::size_t, float v) { port.store(v); });
    }
    // Blocks and idle calls until the port and the parameter agree and stay so.
    void settle()
    {
        for (int round = 0; round < 4; ++round)
        {
            block();
            idle();
        }
    }
};

struct Step
{
    char actor; // 'h' the host sets the port, 'r' the rack moves the parameter, 'b' a block, 'i' an idle call
    float value = 0.0f;
};

struct Case
{
    const char* name;
    std::vector<Step> steps;
    float settled;
};

TEST(Lv2ControlPortValues, HostAndRackMovesSettleOnTheLaterOne)
{
    const std::vector<Case> cases {
        { "the rack's move reaches the port", { { 'r', 0.2f }, { 'i' } }, 0.2f },
        { "the host's move reaches the parameter", { { 'h', 0.7f }, { 'b' } }, 0.7f },
        { "the echo of a write does not undo a later rack move",
          { { 'r', 0.2f }, { 'i' }, { 'r', 0.3f }, { 'b' } }, 0.3f },
        { "a host move after the write wins", { { 'r', 0.2f }, { 'i' }, { 'b' }, { 'h', 0.7f }, { 'b' }, { 'i' } }, 0.7f },
        { "a host move over a write no block saw wins", { { 'r', 0.2f }, { 'i' }, { 'h', 0.7f }, { 'b' }, { 'i' } }, 0.7f },
        { "a rack move after a replaced write still reaches the host",
          { { 'r', 0.2f }, { 'i' }, { 'h', 0.7f }, { 'b' }, { 'r', 0.4f }, { 'i' } }, 0.4f },
        { "the rack moving back to a replaced write reaches the host",
          { { 'r', 0.2f }, { 'i' }, { 'h', 0.7f }, { 'b' }, { 'r', 0.2f }, { 'i' } }, 0.2f },
        { "a host move over a rack move no idle call saw wins",
          { { 'r', 0.2f }, { 'h', 0.7f }, { 'b' }, { 'i' } }, 0.7f },
    };
    for (const Case& c : cases)
    {
        PortAndParameter p;
        for (const Step& s : c.steps)
            switch (s.actor)
            {
                case 'h': p.port.store(s.value); break;
                case 'r': p.parameter.store(s.value); break;
                case 'b': p.block(); break;
                default: p.idle(); break;
            }
        p.settle();
        EXPECT_EQ(p.parameter.load(), c.settled) << c.name;
        EXPECT_EQ(p.port.load(), c.settled) << c.name;
    }
}

// The host moves the port (each move followed by a block) while the rack moves the same parameter
// (each move followed by an idle call), from disjoint sets of values. Once both stop and the two
// sides settle, the port and the parameter agree on the rack's last move or the last host value a
// block applied: never an older value of either side.
TEST(Lv2ControlPortValues, ConcurrentHostAndRackMovesSettleOnALastMove)
{
    constexpr int rounds = 400;
    constexpr int moves = 64;
    const auto hostValue = [](int k) { return 0.5f + 0.001f * static_cast<float>(k + 1); };
    const auto rackValue = [](int k) { return 0.1f + 0.001f * static_cast<float>(k + 1); };
    for (int round = 0; round < rounds; ++round)
    {
        PortAndParameter p;
        std::atomic<int> ready { 0 };
        const auto startTogether = [&ready] {
            ready.fetch_add(1);
            while (ready.load() < 2)
                std::this_thread::yield();
        };
        const auto moving = [&](auto move) {
            return std::thread([&startTogether, move] {
                startTogether();
                for (int k = 0; k < moves; ++k)
                    move(k);
            });
        };
        std::thread host = moving([&](int k) {
            p.port.store(hostValue(k));
            p.block();
            p.block();
        });
        std::thread rack = moving([&](int k) {
            p.parameter.store(rackValue(k));
            p.idle();
        });
        host.join();
        rack.join();
        p.settle();
        const float settled = p.parameter.load();
        ASSERT_EQ(p.port.load(), settled) << "round " << round;
        const bool rackLast = settled == rackValue(moves - 1);
        const bool hostLast = !p.hostValuesApplied.empty() && settled == p.hostValuesApplied.back();
        ASSERT_TRUE(rackLast || hostLast) << "round " << round << " settled on " << settled;
        for (const float v : p.hostValuesApplied)
            ASSERT_GE(v, hostValue(0)) << "a value the UI wrote moved the parameter as a host move, round " << round;
    }
}

} // namespace
} // namespace kelto::morva::test
