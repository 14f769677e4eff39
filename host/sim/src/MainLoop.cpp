/*
 * Keeps one process-wide job queue that any thread can post to and only the main thread is
 * expected to drain, with all state behind one mutex. PostToMainLoop appends a job and notifies;
 * RunPending and RunUntil pop jobs one at a time and run them without holding the lock.
 * WakeMainLoop bumps a counter so a RunUntil blocked on an empty queue re-tests its condition.
 * SetMainThread records the draining thread, and CheckMainThread logs the names of calls made from
 * any other thread for WrongThreadCalls to report. ResetMainLoop drops queued jobs and forgets the
 * main thread.
 */
#include "hostsim/MainLoop.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace hostsim {

namespace {

// Every field is read and written only while holding mutex.
struct Loop {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    // Empty until SetMainThread runs; while empty, every thread passes as the main thread and
    // CheckMainThread records nothing.
    std::optional<std::thread::id> mainThread;
    std::vector<std::string> wrongThreadCalls;
    unsigned wakes = 0;  // bumped by WakeMainLoop so a waiting loop sees it
};

Loop& loop()
{
    static Loop l;
    return l;
}

// Takes the next job, or nothing when the queue is empty.
std::function<void()> takeJob(Loop& l)
{
    // An empty std::function converts to false, which is what ends the while loops in RunPending
    // and RunUntil.
    std::lock_guard<std::mutex> guard(l.mutex);
    if (l.jobs.empty()) return {};
    auto job = std::move(l.jobs.front());
    l.jobs.pop_front();
    return job;
}

}  // namespace

void SetMainThread()
{
    auto& l = loop();
    std::lock_guard<std::mutex> guard(l.mutex);
    l.mainThread = std::this_thread::get_id();
}

bool IsMainThread()
{
    auto& l = loop();
    std::lock_guard<std::mutex> guard(l.mutex);
    return !l.mainThread || *l.mainThread == std::this_thread::get_id();
}

void PostToMainLoop(std::function<void()> job)
{
    auto& l = loop();
    {
        std::lock_guard<std::mutex> guard(l.mutex);
        l.jobs.push_back(std::move(job));
    }
    // Notifying after the guard is released lets a woken waiter take the mutex without blocking on
    // this thread.
    l.wake.notify_all();
}

// Runs jobs until the queue is empty, including jobs that running jobs post, because takeJob
// re-checks the queue each time; jobs run unlocked, so they may post. Returns how many ran.
std::size_t RunPending()
{
    // A call from the wrong thread is only recorded; the jobs still run.
    CheckMainThread("hostsim::RunPending");
    std::size_t ran = 0;
    while (auto job = takeJob(loop())) {
        job();
        ++ran;
    }
    return ran;
}

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    CheckMainThread("hostsim::RunUntil");
    auto& l = loop();
    // One absolute deadline covers the whole call, so time spent running jobs counts against
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (auto job = takeJob(l)) {
            job();
            continue;
        }
        std::unique_lock<std::mutex> lock(l.mutex);
        // The counter is read under the same lock the wait uses, so a WakeMainLoop or
        // PostToMainLoop arriving after the empty-queue check still ends the wait through the
        // predicate instead of being lost.
        const unsigned seen = l.wakes;
        if (!l.wake.wait_until(lock, deadline, [&] { return !l.jobs.empty() || l.wakes != seen; })) {
            // The lock is dropped before calling done, so done may use the loop's own functions;
            // the result reports whether the condition held at the deadline.
            lock.unlock();
            return done();
        }
    }
    return true;
}

void WakeMainLoop()
{
    auto& l = loop();
    {
        std::lock_guard<std::mutex> guard(l.mutex);
        ++l.wakes;
    }
    l.wake.notify_all();
}

std::size_t PendingJobs()
{
    auto& l = loop();
    std::lock_guard<std::mutex> guard(l.mutex);
    return l.jobs.size();
}

// The wrong-thread log and the wake counter are left as they are.
void ResetMainLoop()
{
    auto& l = loop();
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(l.mutex);
        dropped.swap(l.jobs);
        l.mainThread.reset();
    }
    // Dropped jobs are destroyed outside the lock: their captures may post again.
}

void CheckMainThread(const char* call)
{
    auto& l = loop();
    std::lock_guard<std::mutex> guard(l.mutex);
    // Calls made before SetMainThread, or after ResetMainLoop, are never logged.
    if (l.mainThread && *l.mainThread != std::this_thread::get_id()) l.wrongThreadCalls.emplace_back(call);
}

std::vector<std::string> WrongThreadCalls()
{
    auto& l = loop();
    std::lock_guard<std::mutex> guard(l.mutex);
    return l.wrongThreadCalls;
}

void ClearWrongThreadCalls()
{
    auto& l = loop();
    std::lock_guard<std::mutex> guard(l.mutex);
    l.wrongThreadCalls.clear();
}

}  // namespace hostsim
