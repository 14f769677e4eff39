// The surface timer: a thread that asks for one building-material scan every few seconds and
// waits until that scan is done before it counts again, so ticks never overlap. It knows nothing
// of commands or scans: it runs the callback it is given, and whoever handles the tick releases
// it through the trigger.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

namespace pemtrix::services {

// Joins a release (Trigger) with the one thread that waits for it, and carries the timer's exit
// request. A release that nobody waits for yet is kept until the next wait takes it; a second
// release before that wait adds nothing.
class GsTimerTrigger {
public:
    // Releases the waiting timer thread, or lets its next wait return at once. Any thread.
    void Trigger();
    // Blocks until a release or the exit request, and takes the release.
    void WaitForTrigger();

    // The timer's side: sets the exit request, which ends every wait at once and for good.
    void RequestExit();
    bool ExitRequested() const;
    // Waits `period` (not at all for 0 or less) or until the exit request; true when it is set.
    bool WaitPeriodOrExit(std::chrono::milliseconds period);

private:
    mutable boost::mutex mutex;
    boost::condition_variable changed;
    bool released = false;
    bool exitRequest = false;
};

// The thread body: wait the period, tick, wait for the release; until the exit request.
void threadLoop(std::chrono::milliseconds period, std::function<void(std::shared_ptr<GsTimerTrigger>)> callback,
                std::shared_ptr<GsTimerTrigger> trigger);
void threadLoop(int seconds, std::function<void(std::shared_ptr<GsTimerTrigger>)> callback, std::shared_ptr<GsTimerTrigger> trigger);

// The test seam that shortens the add-on's period: milliseconds, in place of the add-on's five
// seconds, so that tests of the loaded module wait milliseconds for a tick rather than seconds.
inline constexpr const char* kPeriodVariable = "KORVELIN_TIMER_PERIOD_MS";

// The period the add-on starts its timer with: `seconds`; in a build with the test seams
// (TB_TEST_SEAMS) the milliseconds of KORVELIN_TIMER_PERIOD_MS instead, when that is a number of
// one to nine digits (text/SeamMilliseconds.hpp). A build without the seams ignores the setting
// and does not even name it, so whoever sets the host's environment cannot make the add-on scan
// without pause.
std::chrono::milliseconds AddOnTimerPeriod(int seconds);

class GsTimer {
public:
    using Callback = std::function<void(std::shared_ptr<GsTimerTrigger>)>;

    // The add-on's one timer, made on the first call; it lives until DropInstance or until the
    // add-on's static objects are destroyed.
    static std::shared_ptr<GsTimer> getInstance();
    // Lets go of that timer, which stops it and joins its thread here unless a share of it is held
    // elsewhere; the next getInstance makes a fresh one. For the add-on's unload step.
    static void DropInstance();

    // Tests make timers of their own; the add-on uses getInstance.
    GsTimer();
    // Sets the exit request, releases the trigger and joins the thread: a thread in either wait
    // ends at once, one inside the callback ends as soon as the callback returns, without
    // another tick. Never throws.
    ~GsTimer();
    GsTimer(const GsTimer&) = delete;
    GsTimer& operator=(const GsTimer&) = delete;

    // Stores the callback and starts the thread with a period of `seconds`. Once per timer: a
    // later call changes nothing.
    void Initialise(Callback callback, int seconds);
    // The same with a finer period.
    void Initialise(Callback callback, std::chrono::milliseconds period);
    bool IsRunning() const { return thread != nullptr; }

    std::shared_ptr<GsTimerTrigger> getTrigger() const { return trigger; }

private:
    std::shared_ptr<GsTimerTrigger> trigger;
    Callback callback;
    // Last, so that it starts after and stops before everything it uses.
    std::shared_ptr<std::thread> thread;

    static std::shared_ptr<GsTimer> instance;
    static std::mutex instanceLock;
};

}  // namespace pemtrix::services
