// A message-thread timer for an object that other threads may destroy: its owner detaches it from
// any thread, a tick under way finishes first and none follows, and the timer itself is deleted on
// the message thread.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

namespace kelto::morva
{

class MessageThreadTicker final : private juce::Timer
{
public:
    // Calls tick on the message thread every intervalMs until detached. Any thread.
    static MessageThreadTicker* start(std::function<void()> tick, int intervalMs);
    // Stops the ticks and hands the ticker to the message thread for deletion. Any thread.
    static void detach(MessageThreadTicker* ticker);

private:
    explicit MessageThreadTicker(std::function<void()> tickToCall) : tick(std::move(tickToCall)) {}
    ~MessageThreadTicker() override { stopTimer(); }
    void timerCallback() override;

    std::mutex tickMutex;
    std::function<void()> tick; // empty once detached
};

} // namespace kelto::morva
