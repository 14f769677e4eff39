/*
 * Checks hostsim's simulated main loop. The loop keeps a job queue that RunPending and RunUntil
 * drain on the main thread, that jobs and other threads can post to, and that other threads can
 * wake. It also records calls made off the main thread. Before each test the fixture resets the
 * queue and the wrong-thread record and marks the test thread as main, and it resets the queue
 * again afterwards, so each test starts with an empty queue.
 */
#include "hostsim/MainLoop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostsim::ResetMainLoop();
        hostsim::ClearWrongThreadCalls();
        hostsim::SetMainThread();
    }
    void TearDown() override { hostsim::ResetMainLoop(); }
};

TEST_F(MainLoopTest, PostingOnlyQueuesAndJobsQueuedByJobsRunInTheSamePass)
{
    std::vector<int> order;
    hostsim::PostToMainLoop([&] {
        order.push_back(1);
        hostsim::PostToMainLoop([&] { order.push_back(3); });
    });
    hostsim::PostToMainLoop([&] { order.push_back(2); });
    // Posting only queues a job; nothing runs until the loop is driven.
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(hostsim::PendingJobs(), 2u);
    // RunPending runs the two queued jobs and also the job the first one posted, returning 3. That
    // third job runs after job 2.
    EXPECT_EQ(hostsim::RunPending(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(hostsim::RunPending(), 0u);
}

TEST_F(MainLoopTest, RunUntilWaitsForJobsPostedFromAnotherThread)
{
    std::atomic<int> ran{0};
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i) hostsim::PostToMainLoop([&] { ++ran; });
    });
    // RunUntil keeps running jobs as they arrive from the poster thread until the predicate holds.
    // Posting from another thread is not recorded as a wrong-thread call.
    EXPECT_TRUE(hostsim::RunUntil([&] { return ran == 50; }));
    poster.join();
    EXPECT_TRUE(hostsim::WrongThreadCalls().empty());
}

TEST_F(MainLoopTest, NestedLoopRunsTheJobsThatItsOwnerWaitsFor)
{
    bool innerClosed = false;
    std::vector<std::string> order;
    hostsim::PostToMainLoop([&] {
        order.push_back("dialog opened");
        hostsim::PostToMainLoop([&] {
            order.push_back("page closes dialog");
            innerClosed = true;
        });
        // A job that calls RunUntil runs a nested loop, and the nested loop executes the job just
        // posted before the outer job continues.
        EXPECT_TRUE(hostsim::RunUntil([&] { return innerClosed; }));
        order.push_back("dialog returned");
    });
    EXPECT_TRUE(hostsim::RunUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"dialog opened", "page closes dialog", "dialog returned"}));
}

TEST_F(MainLoopTest, WakeLetsALoopSeeStateChangedElsewhere)
{
    std::atomic<bool> flag{false};
    std::thread other([&] {
        flag = true;
        // No job is posted here, so the wake alone has to make RunUntil check flag again.
        hostsim::WakeMainLoop();
    });
    EXPECT_TRUE(hostsim::RunUntil([&] { return flag.load(); }));
    other.join();
}

TEST_F(MainLoopTest, CallsFromAnotherThreadAreRecordedByName)
{
    // The main-thread call records nothing, and the off-thread call is recorded under the name it
    // passed.
    hostsim::CheckMainThread("on main");
    std::thread([] { hostsim::CheckMainThread("ACAPI_Something"); }).join();
    EXPECT_EQ(hostsim::WrongThreadCalls(), (std::vector<std::string>{"ACAPI_Something"}));
}

}  // namespace
