/*
 * Checks the main queue, the background pool and the timers by letting the test thread act as the
 * main thread and turning the run loop by hand. Posted work and timers run only while RunLoop is
 * being turned, so a test first schedules, then turns the loop until a condition holds or time
 * runs out. Pool work runs on its own threads, and the tests follow it through atomics or wait for
 * it with waitUntilIdle. Most work captures locals by reference, so a test must see it finish
 * before those locals go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"

namespace vellora::platform {
namespace {

using namespace std::chrono_literals;

TEST(MainQueue, PostFromTheMainThreadRunsInALaterTurnInOrder) {
    ASSERT_TRUE(MainQueue::isMainThread());
    std::vector<int> order;
    MainQueue::post([&] {
        order.push_back(1);
        // Posted while the queue is being served: must wait for the next turn.
        MainQueue::post([&] { order.push_back(3); });
    });
    MainQueue::post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty()) << "post must never run inline";

    // One turn serves what was queued when it began: 1 and 2 run, while 3, posted by the first
    // piece, is left for a later turn.
    RunLoop::runOneTurn(false);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainQueue, PostsFromOtherThreadsReachTheMainThread) {
    std::atomic<int> ranOnMain{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i) {
        posters.emplace_back([&] {
            EXPECT_FALSE(MainQueue::isMainThread());
            for (int j = 0; j < 100; ++j) {
                // Adds one only when run on the main thread, so the total of 400, from 4 threads
                // with 100 posts each, shows both that no post was lost and that none ran
                // elsewhere.
                MainQueue::post([&] { ranOnMain += MainQueue::isMainThread() ? 1 : 0; });
            }
        });
    }
    for (auto& t : posters) {
        t.join();
    }
    EXPECT_TRUE(RunLoop::runUntil([&] { return ranOnMain == 400; }));
}

TEST(MainQueue, DelayedWorkWaitsAtLeastItsDelay) {
    // Taken before the post, so the measured span cannot come out shorter than the delay itself.
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ranAt;
    bool ran = false;
    MainQueue::postDelayed(30ms, [&] {
        ranAt = std::chrono::steady_clock::now();
        ran = true;
    });
    bool zeroDelayRan = false;
    // Even without a delay the work waits for the loop. It is posted second but has to run before
    // the 30 ms piece.
    MainQueue::postDelayed(0ms, [&] { zeroDelayRan = true; });
    EXPECT_FALSE(zeroDelayRan);
    ASSERT_TRUE(RunLoop::runUntil([&] { return ran; }));
    EXPECT_TRUE(zeroDelayRan);
    EXPECT_GE(ranAt - start, 30ms);
}

TEST(MainQueue, AnExceptionInPostedWorkIsLoggedAndTheQueueGoesOn) {
    test::LogCapture log;
    bool after = false;
    MainQueue::post([] { throw std::runtime_error("boom"); });
    // Queued behind the throwing piece, so it runs only if the exception did not end the serving
    // of the queue.
    MainQueue::post([&] { after = true; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return after; }));
    EXPECT_TRUE(log.contains("Uncaught exception in main queue: boom"));
}

TEST(BackgroundQueue, RunsWorkConcurrentlyOffTheMainThread) {
    BackgroundQueue queue(2);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 8; ++i) {
        queue.submit([&] {
            const int now = ++inside;
            int seen = maxInside;
            // Raises the recorded maximum without a lock. A failed exchange reloads seen, so the
            // loop ends either when this count is stored or when another thread has stored one as
            // high.
            while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
            }
            // Keeps a piece inside long enough for the second thread to overlap with it; otherwise
            // the maximum could stay at 1.
            std::this_thread::sleep_for(5ms);
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            --inside;
            // Counted last, after the insert into the set, so once done is 8 the test can read the
            // set without the lock.
            ++done;
        });
    }
    ASSERT_TRUE(RunLoop::runUntil([&] { return done == 8; }));
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(maxInside, 2);
}

// Threads start with the work that needs them: none before any, one for work done one
// piece at a time, and never more than the pool's size under a burst.
TEST(BackgroundQueue, StartsThreadsOnlyAsWorkNeedsThem) {
    BackgroundQueue queue(3);
    EXPECT_EQ(queue.startedThreads(), 0u);
    for (int i = 0; i < 4; ++i) {
        std::atomic<bool> ran{false};
        queue.submit([&] { ran = true; });
        // The flag lives for one round of the loop, so the work must be over before the round
        // ends. Waiting also leaves the first thread free for the next piece, which is why one
        // thread is enough.
        queue.waitUntilIdle();
        EXPECT_TRUE(ran);
    }
    EXPECT_EQ(queue.startedThreads(), 1u);

    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> inside{0};
    // Six pieces meet three threads: three block on the condition and three stay queued, so inside
    // stops at 3 until the gate opens.
    for (int i = 0; i < 6; ++i) {
        queue.submit([&] {
            ++inside;
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return open; });
        });
    }
    ASSERT_TRUE(RunLoop::runUntil([&] { return inside == 3; }));
    EXPECT_EQ(queue.startedThreads(), 3u);
    {
        // The flag changes under the waiters' mutex, so no thread can check it, miss the
        // notification and then sleep for good.
        std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();
    // The mutex, condition and flag are destroyed before the queue, which was declared first, so
    // all work that uses them must have ended here.
    queue.waitUntilIdle();
    EXPECT_EQ(inside, 6);
    EXPECT_EQ(queue.startedThreads(), 3u);
}

// A run ended while a storage write was still going: the write then used stores that
// static destruction had already freed. Waiting for idle must cover queued work, work
// in progress and work that running work submits.
TEST(BackgroundQueue, WaitUntilIdleReturnsOnlyAfterAllWorkHasRun) {
    BackgroundQueue queue(2);
    std::atomic<int> done{0};
    for (int i = 0; i < 6; ++i) {
        queue.submit([&] {
            std::this_thread::sleep_for(10ms);
            ++done;
            // Submitted from inside running work, so the count must reach 6 outer plus 6 inner
            // pieces, 12 in all, before the wait returns.
            queue.submit([&] {
                std::this_thread::sleep_for(5ms);
                ++done;
            });
        });
    }
    queue.waitUntilIdle();
    EXPECT_EQ(done.load(), 12);
    queue.waitUntilIdle();  // idle already: returns at once
}

TEST(BackgroundQueue, AnExceptionStaysInsideItsWork) {
    test::LogCapture log;
    // With a single thread, the second piece can run only once the throwing one has been dealt
    // with.
    BackgroundQueue queue(1);
    std::atomic<bool> after{false};
    queue.submit([] { throw std::runtime_error("bad work"); });
    queue.submit([&] { after = true; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return after.load(); }));
    EXPECT_TRUE(log.contains("Uncaught exception in background work: bad work"));
}

TEST(Timer, RepeatsUntilInvalidatedAndStopsWhenDestroyed) {
    int fired = 0;
    Timer repeating(5ms, true, [&] { ++fired; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return fired >= 3; }));
    repeating.invalidate();
    EXPECT_FALSE(repeating.isValid());
    const int atStop = fired;
    // The condition never holds, so this just turns the loop for 30 ms, six intervals in which a
    // live timer would have fired again.
    RunLoop::runUntil([] { return false; }, 30ms);
    EXPECT_EQ(fired, atStop);

    int onceFired = 0;
    {
        // Leaves its scope before the loop turns, so the destructor has to take back a firing that
        // is still due.
        Timer once(5ms, false, [&] { ++onceFired; });
    }
    RunLoop::runUntil([] { return false; }, 30ms);
    EXPECT_EQ(onceFired, 0);

    Timer once(1ms, false, [&] { ++onceFired; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return onceFired == 1; }));
    // A timer that does not repeat becomes invalid by firing, without a call to invalidate().
    EXPECT_FALSE(once.isValid());
}

}  // namespace
}  // namespace vellora::platform

namespace vellora::platform {
namespace {

TEST(Timer, TheTimeScaleShortensIntervals) {
    Timer::setTimeScale(0.01);
    const auto start = std::chrono::steady_clock::now();
    bool fired = false;
    // At a scale of 0.01 the 3000 ms become 30 ms, far below the 1000 ms allowed.
    Timer timer(std::chrono::milliseconds(3000), false, [&] { fired = true; });
    // Not an ASSERT, so that a failure still reaches the line that restores the scale.
    EXPECT_TRUE(RunLoop::runUntil([&] { return fired; }, std::chrono::milliseconds(1000)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    // The scale is static and holds for timers in the whole process, so leaving it changed would
    // speed up later tests.
    Timer::setTimeScale(1.0);
    EXPECT_EQ(Timer::timeScale(), 1.0);
}

}  // namespace
}  // namespace vellora::platform
