#include "addon/sev_SurfaceTimer.hpp"

#include <boost/chrono/duration.hpp>
#include <boost/chrono/system_clocks.hpp>

#include "text/SeamMilliseconds.hpp"

namespace pemtrix::services {

std::shared_ptr<GsTimer> GsTimer::instance;
std::mutex GsTimer::instanceLock;

void GsTimerTrigger::Trigger()
{
    {
        boost::lock_guard<boost::mutex> guard(mutex);
        released = true;
    }
    changed.notify_all();
}

void GsTimerTrigger::WaitForTrigger()
{
    boost::unique_lock<boost::mutex> lock(mutex);
    changed.wait(lock, [this] { return released || exitRequest; });
    released = false;
}

void GsTimerTrigger::RequestExit()
{
    {
        boost::lock_guard<boost::mutex> guard(mutex);
        exitRequest = true;
    }
    changed.notify_all();
}

bool GsTimerTrigger::ExitRequested() const
{
    boost::lock_guard<boost::mutex> guard(mutex);
    return exitRequest;
}

bool GsTimerTrigger::WaitPeriodOrExit(std::chrono::milliseconds period)
{
    boost::unique_lock<boost::mutex> lock(mutex);
    if (period.count() > 0) {
        // A release during the period is kept for WaitForTrigger; only the exit request ends
        // this wait early.
        const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(period.count());
        changed.wait_until(lock, deadline, [this] { return exitRequest; });
    }
    return exitRequest;
}

void threadLoop(std::chrono::milliseconds period, std::function<void(std::shared_ptr<GsTimerTrigger>)> callback,
                std::shared_ptr<GsTimerTrigger> trigger)
{
    while (!trigger->WaitPeriodOrExit(period)) {
        try {
            if (callback) callback(trigger);
        } catch (...) {
            // An exception leaving this thread would end the host. A tick that failed posts
            // nothing, so no release comes and the timer waits until it is stopped.
        }
        trigger->WaitForTrigger();
    }
}

void threadLoop(int seconds, std::function<void(std::shared_ptr<GsTimerTrigger>)> callback, std::shared_ptr<GsTimerTrigger> trigger)
{
    threadLoop(std::chrono::seconds(seconds), std::move(callback), std::move(trigger));
}

std::chrono::milliseconds AddOnTimerPeriod(int seconds)
{
#if TB_TEST_SEAMS
    if (const auto period = pemtrix::text::SeamMillisecondsSetting(kPeriodVariable)) return *period;
#endif
    return std::chrono::seconds(seconds);
}

std::shared_ptr<GsTimer> GsTimer::getInstance()
{
    if (std::shared_ptr<GsTimer> existing = std::atomic_load(&instance)) return existing;
    std::lock_guard<std::mutex> guard(instanceLock);
    if (!std::atomic_load(&instance)) std::atomic_store(&instance, std::make_shared<GsTimer>());
    return std::atomic_load(&instance);
}

void GsTimer::DropInstance()
{
    std::shared_ptr<GsTimer> dropped;
    {
        std::lock_guard<std::mutex> guard(instanceLock);
        dropped = std::atomic_exchange(&instance, std::shared_ptr<GsTimer>());
    }
    // dropped goes here, outside the lock, joining the thread.
}

GsTimer::GsTimer() : trigger(std::make_shared<GsTimerTrigger>()) {}

GsTimer::~GsTimer()
{
    if (trigger) {
        trigger->RequestExit();
        trigger->Trigger();
    }
    if (!thread) return;
    if (thread->get_id() == std::this_thread::get_id()) {
        // Dropped by its own callback: the thread holds its own share of the trigger and ends
        // after this tick.
        thread->detach();
    } else if (thread->joinable()) {
        thread->join();
    }
}

void GsTimer::Initialise(Callback callback_, int seconds)
{
    Initialise(std::move(callback_), std::chrono::seconds(seconds));
}

void GsTimer::Initialise(Callback callback_, std::chrono::milliseconds period)
{
    if (thread) return;
    callback = std::move(callback_);
    thread = std::make_shared<std::thread>([period, callback = callback, trigger = trigger] { threadLoop(period, callback, trigger); });
}

}  // namespace pemtrix::services
