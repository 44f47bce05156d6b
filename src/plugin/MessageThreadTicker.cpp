#include "plugin/MessageThreadTicker.h"

namespace kelto::morva
{

MessageThreadTicker* MessageThreadTicker::start(std::function<void()> tick, int intervalMs)
{
    auto* ticker = new MessageThreadTicker(std::move(tick));
    ticker->startTimer(intervalMs);
    return ticker;
}

void MessageThreadTicker::detach(MessageThreadTicker* ticker)
{
    if (ticker == nullptr)
        return;
    {
        std::lock_guard lock(ticker->tickMutex);
        ticker->tick = nullptr;
    }
    // A tick may be about to start on the message thread: the timer goes there, or at once while
    // the message thread is held or gone.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->currentThreadHasLockedMessageManager())
    {
        delete ticker;
        return;
    }
    // The message owns the only reference: it deletes the ticker when delivered, or when the queue
    // is torn down undelivered.
    const auto release = [](MessageThreadTicker* t) { delete t; };
    std::function<void()> handOver = [owned = std::shared_ptr<MessageThreadTicker>(ticker, release)] {};
    juce::MessageManager::callAsync(std::move(handOver));
}

void MessageThreadTicker::timerCallback()
{
    std::lock_guard lock(tickMutex);
    if (tick)
        tick();
}

} // namespace kelto::morva
