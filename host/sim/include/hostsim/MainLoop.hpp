// The stand-in host's main thread and its event loop. Work that the host runs "from the event
// loop" (posted add-on commands, page script calls, modal dialogs) is queued here and run by
// whoever drives the loop on the main thread: a test, the driver, or a modal dialog's own loop.
// Host calls that belong to the main thread check it and record any call made from elsewhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace hostsim {

// Makes the calling thread the host's main thread. Until one is named, every thread counts as
// the main thread (so single-threaded tests need not name it).
void SetMainThread();
bool IsMainThread();

// Queues a job for the main loop. Callable from any thread; the job never runs inside the call.
void PostToMainLoop(std::function<void()> job);

// Main thread only. Runs the jobs queued now and those they queue, until the queue is empty;
// returns how many ran. A job's exception propagates to the caller; the rest stay queued.
std::size_t RunPending();

// Main thread only. Runs queued jobs as they come, waiting for more, until `done()` is true
// (checked before waiting and after each job or wake), or until `limit` has passed without it:
// the limit is a safety net against a hung test, not a timer. Returns `done()`. Loops nest: a
// job may itself run RunUntil (a modal dialog does); the innermost loop runs the jobs.
bool RunUntil(const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::minutes(2));

// Wakes every waiting loop so it checks its `done()` again; for state changed off the loop.
void WakeMainLoop();

std::size_t PendingJobs();
// Drops every queued job and the named main thread (test isolation).
void ResetMainLoop();

// Called by host calls that belong to the main thread, with the call's name: off the main
// thread the name is recorded (tests fail on a non-empty list), and the call goes on.
void CheckMainThread(const char* call);
std::vector<std::string> WrongThreadCalls();
void ClearWrongThreadCalls();

}  // namespace hostsim
