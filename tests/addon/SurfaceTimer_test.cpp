#include "addon/sev_SurfaceTimer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/ScopedEnv.hpp"

namespace {

using pemtrix::services::GsTimer;
using pemtrix::services::GsTimerTrigger;

// Counts ticks and lets a test wait for a count; the safety limit only keeps a broken timer from
// hanging the run.
class Ticks {
public:
    void Add()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            ++count;
        }
        changed.notify_all();
    }
    bool WaitFor(int n)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(60), [&] { return count >= n; });
    }
    int Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return count;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
};

TEST(SurfaceTimer, TicksNeverOverlapAndEachWaitsForItsRelease)
{
    Ticks ticks;
    std::atomic<int> released{0};
    std::atomic<bool> overlapped{false};
    {
        GsTimer timer;
        timer.Initialise([&](std::shared_ptr<GsTimerTrigger>) {
            if (ticks.Count() != released) overlapped = true;
            ticks.Add();
        }, 0);
        for (int i = 1; i <= 200; ++i) {
            ASSERT_TRUE(ticks.WaitFor(i));
            ++released;
            timer.getTrigger()->Trigger();
        }
        ASSERT_TRUE(ticks.WaitFor(201));
    }
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(ticks.Count(), 201) << "the last tick got no release, so no tick followed it";
}

TEST(SurfaceTimer, AReleaseBeforeTheThreadWaitsIsNotLost)
{
    Ticks ticks;
    GsTimer timer;
    // The callback releases before it returns, so every release comes before the wait for it.
    timer.Initialise([&](std::shared_ptr<GsTimerTrigger> trigger) {
        trigger->Trigger();
        ticks.Add();
    }, 0);
    EXPECT_TRUE(ticks.WaitFor(100));
}

TEST(SurfaceTimer, StoppingEndsEitherWaitWithoutAnotherTick)
{
    struct Case {
        const char* where;
        int seconds;
        int ticksBeforeStop;
    };
    const Case cases[] = {
        {"in the period (an hour)", 3600, 0},
        {"waiting for the release", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Ticks ticks;
        auto timer = std::make_unique<GsTimer>();
        timer->Initialise([&](std::shared_ptr<GsTimerTrigger>) { ticks.Add(); }, c.seconds);
        ASSERT_TRUE(ticks.WaitFor(c.ticksBeforeStop));
        timer.reset();  // returns once the thread has ended
        EXPECT_EQ(ticks.Count(), c.ticksBeforeStop);
    }
}

TEST(SurfaceTimer, StoppingDuringATickLetsTheTickFinishAndEndsWithoutAnother)
{
    Ticks ticks;
    std::mutex gate;
    // Made before the gate is closed and stopped after it opens, so that a test that fails
    // before the stop does not leave the timer joining a tick that waits at the gate.
    std::unique_ptr<GsTimer> timer;
    std::unique_lock<std::mutex> closed(gate);
    timer = std::make_unique<GsTimer>();
    timer->Initialise([&](std::shared_ptr<GsTimerTrigger>) {
        ticks.Add();
        std::lock_guard<std::mutex> wait(gate);
    }, 0);
    ASSERT_TRUE(ticks.WaitFor(1));
    auto trigger = timer->getTrigger();
    std::thread stopper([&] { timer.reset(); });
    while (!trigger->ExitRequested()) std::this_thread::yield();
    closed.unlock();
    stopper.join();
    EXPECT_EQ(ticks.Count(), 1);
}

// A tick waits for the release of the tick before, and its period counts from that release. The
// test holds each release for two periods after the tick, as a busy host holds its command: a
// timer that went on without the release would tick meanwhile, which shows in the number of
// releases each tick saw given before it. No tick can come sooner than a period after the release
// it waited for, since the timer waits on the monotonic clock, however slow the machine: the one
// kind of time bound that cannot fail a sound timer. A timer that counted the period from its tick
// breaks it at the first tick after a release held that long. A release given in the tick, before
// the thread waits for it, starts the period as well.
TEST(SurfaceTimer, EachPeriodCountsFromTheReleaseOfTheTickBefore)
{
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kPeriod{30};
    constexpr int kTicks = 5;
    struct Case {
        const char* when;
        bool releasedInTheTick;  // before the thread begins to wait for the release
    };
    for (const Case& c : {Case{"released two periods after the tick", false}, Case{"released before the wait", true}}) {
        SCOPED_TRACE(c.when);
        std::mutex lock;
        std::vector<Clock::time_point> tickTimes, releaseTimes;
        std::vector<int> releasesBefore;  // how many releases each tick saw given before it
        int released = 0;
        const auto release = [&](GsTimerTrigger& trigger) {
            {
                std::lock_guard<std::mutex> guard(lock);
                releaseTimes.push_back(Clock::now());
                ++released;
            }
            trigger.Trigger();
        };
        Ticks ticks;
        const Clock::time_point started = Clock::now();
        {
            GsTimer timer;
            timer.Initialise([&](std::shared_ptr<GsTimerTrigger> trigger) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    tickTimes.push_back(Clock::now());
                    releasesBefore.push_back(released);
                }
                if (c.releasedInTheTick) release(*trigger);
                ticks.Add();
            }, kPeriod);
            for (int i = 1; i <= kTicks; ++i) {
                ASSERT_TRUE(ticks.WaitFor(i));
                if (c.releasedInTheTick) continue;
                std::this_thread::sleep_for(2 * kPeriod);
                release(*timer.getTrigger());
            }
            ASSERT_TRUE(ticks.WaitFor(kTicks + 1));
        }
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_GE(tickTimes.size(), std::size_t(kTicks + 1));
        for (int i = 0; i <= kTicks; ++i) EXPECT_EQ(releasesBefore[i], i) << "releases given before tick " << i + 1;
        const auto us = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); };
        EXPECT_GE(us(tickTimes[0] - started), us(kPeriod)) << "the first period counts from the start";
        for (int i = 0; i < kTicks; ++i) {
            EXPECT_GE(us(tickTimes[i + 1] - releaseTimes[i]), us(kPeriod)) << "microseconds from a release to tick " << i + 2;
        }
    }
}

TEST(SurfaceTimer, StoppingATimerThatNeverStartedReturnsAtOnce)
{
    auto timer = std::make_unique<GsTimer>();
    auto trigger = timer->getTrigger();
    timer.reset();
    EXPECT_TRUE(trigger->ExitRequested());
    trigger->WaitForTrigger();  // released by the stop, so this returns
}

TEST(SurfaceTimer, ASecondInitialiseChangesNothing)
{
    Ticks first, second;
    GsTimer timer;
    timer.Initialise([&](std::shared_ptr<GsTimerTrigger>) { first.Add(); }, 0);
    timer.Initialise([&](std::shared_ptr<GsTimerTrigger>) { second.Add(); }, 0);
    ASSERT_TRUE(first.WaitFor(1));
    timer.getTrigger()->Trigger();
    ASSERT_TRUE(first.WaitFor(2));
    EXPECT_EQ(second.Count(), 0);
}

TEST(SurfaceTimer, TheSingletonIsMadeOnceUntilDroppedWhichStopsIt)
{
    auto a = GsTimer::getInstance();
    auto b = GsTimer::getInstance();
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a->IsRunning());

    // Running and in a long period: the drop stops it at once, without another tick.
    Ticks ticks;
    a->Initialise([&](std::shared_ptr<GsTimerTrigger>) { ticks.Add(); }, 3600);
    std::weak_ptr<GsTimer> dropped = a;
    const auto trigger = a->getTrigger();
    a.reset();
    b.reset();
    GsTimer::DropInstance();
    EXPECT_TRUE(dropped.expired()) << "the drop let go of the last share, which joined the thread";
    EXPECT_TRUE(trigger->ExitRequested());
    EXPECT_EQ(ticks.Count(), 0);
    const auto fresh = GsTimer::getInstance();
    EXPECT_FALSE(fresh->IsRunning()) << "a fresh timer, ready for the add-on's next start";
    GsTimer::DropInstance();
}

// The add-on's period and the seam that shortens it for tests: milliseconds as the seam reader
// reads them (its cases are in tests/text) replace the five seconds; anything else leaves them.
TEST(SurfaceTimer, TheAddOnsPeriodIsItsSecondsUnlessTheSeamGivesMilliseconds)
{
    using std::chrono::milliseconds;
    struct Case {
        const char* value;  // nullptr: not set
        milliseconds period;
    };
    const Case cases[] = {
        {nullptr, milliseconds(5000)}, {"250", milliseconds(250)}, {"0", milliseconds(0)}, {"250ms", milliseconds(5000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        std::optional<tbtools::ScopedEnv> env;
        if (c.value) env.emplace(pemtrix::services::kPeriodVariable, c.value);
        else ::unsetenv(pemtrix::services::kPeriodVariable);
        EXPECT_EQ(pemtrix::services::AddOnTimerPeriod(5), c.period);
    }
}

}  // namespace
