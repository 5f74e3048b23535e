/*
 * Runs small operations through OperationQueue and checks the order in which they start and hand
 * on their results. Two adapters turn a lambda into an Operation; one also passes itself to the
 * lambda, because handOnInStartOrder is told which operation is calling. The lambdas use locals of
 * the test by reference, so each test that queues work waits for the queue to finish before it
 * reads the results.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "LogCapture.h"
#include "platform/dispatch/OperationQueue.h"

namespace vellora::platform {
namespace {

class BlockOperation : public Operation {
  public:
    explicit BlockOperation(std::function<void()> work) : work_(std::move(work)) {}
    void main() override { work_(); }

  private:
    std::function<void()> work_;
};

// An operation whose work sees the operation itself, to hand on its result.
class SelfOperation : public Operation {
  public:
    explicit SelfOperation(std::function<void(Operation&)> work) : work_(std::move(work)) {}
    void main() override { work_(*this); }

  private:
    std::function<void(Operation&)> work_;
};

TEST(OperationQueue, RunsOneAtATimeHighestPriorityFirstThenInOrder) {
    OperationQueue queue("test-serial");
    std::mutex mutex;
    std::vector<std::string> order;
    std::promise<void> release;
    auto gate = release.get_future().share();
    // The first operation holds the queue while the others line up.
    queue.addOperation(std::make_shared<BlockOperation>([gate] { gate.wait(); }));
    // Priority sorts these five, and the two normal ones keep the order in which they were added.
    const struct {
        const char* name;
        int priority;
    } adds[] = {{"low", Operation::Low},
                {"normal-1", Operation::Normal},
                {"high", Operation::High},
                {"normal-2", Operation::Normal},
                {"very-low", Operation::VeryLow}};
    for (const auto& add : adds) {
        auto operation = std::make_shared<BlockOperation>([&, name = std::string(add.name)] {
            const std::lock_guard lock(mutex);
            order.push_back(name);
        });
        // Set before the operation joins the queue, so the priority is known when the next one to
        // run is picked.
        operation->setQueuePriority(add.priority);
        queue.addOperation(operation);
    }
    // The five from the loop plus the one held at the gate: an operation counts until it has
    // finished.
    EXPECT_EQ(queue.operationCount(), 6u);
    release.set_value();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string>{"high", "normal-1", "normal-2", "low", "very-low"}));
}

TEST(OperationQueue, SuspendedQueueStartsNothingAndCancelledOperationsNeverRun) {
    OperationQueue queue("test-suspend");
    // Suspended before anything is added, as a running queue could start an operation at once.
    queue.setSuspended(true);
    std::atomic<int> ran{0};
    auto kept = std::make_shared<BlockOperation>([&] { ++ran; });
    // Adding 100 tells the two apart: a total of 1 means only the kept one ran, 101 means both
    // did.
    auto cancelled = std::make_shared<BlockOperation>([&] { ran += 100; });
    queue.addOperation(kept);
    queue.addOperation(cancelled);
    // Gives a queue that ignores the suspension time to start something; without the pause, ran
    // could be 0 by mere timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(queue.operations().size(), 2u);
    cancelled->cancel();
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(kept->isFinished());
    // A cancelled operation still ends up finished although its work was skipped; otherwise
    // whoever waits for it would wait forever.
    EXPECT_TRUE(cancelled->isFinished());
}

TEST(OperationQueue, AnExceptionInAnOperationIsLoggedAndTheQueueGoesOn) {
    // Declared before the queue, so it is destroyed after it and is in place for as long as the
    // queue can log.
    test::LogCapture log;
    OperationQueue queue("test-throw");
    std::atomic<bool> after{false};
    queue.addOperation(std::make_shared<BlockOperation>([] { throw std::runtime_error("bad"); }));
    queue.addOperation(std::make_shared<BlockOperation>([&] { after = true; }));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(after);
    EXPECT_TRUE(log.contains("Uncaught exception in test-throw: bad"));
}

// Work that runs side by side must still hand its results on in the order it started:
// the thumbnail views fill in the order a single render thread would fill them.
TEST(OperationQueue, OperationsRunSideBySideAndHandOnInTheOrderTheyStarted) {
    OperationQueue queue("test-parallel", 3);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 3);
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    std::vector<int> handedOn;
    // Each waits until all three run at once (a serial queue would never get there),
    // then the last to start hands on first.
    auto makeOperation = [&](int index) {
        // The index is captured by value, since the parameter is gone by the time the work runs.
        return std::make_shared<SelfOperation>([&, index](Operation& self) {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            // The ten-second limit makes a queue that runs too few at once fail here and not hang.
            // A failed assertion leaves only this lambda, not the test.
            ASSERT_TRUE(
                changed.wait_for(lock, std::chrono::seconds(10), [&] { return started == 3; }));
            // The block handed on below locks the same mutex, so holding it across that call could
            // deadlock.
            lock.unlock();
            // Index 0, 1 and 2 sleep 30, 20 and 10 ms, so 2 asks to hand on first and has to be
            // held back for 0 and 1.
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * (3 - index)));
            queue.handOnInStartOrder(self, [&, index] {
                const std::lock_guard inner(mutex);
                handedOn.push_back(index);
            });
        });
    };
    for (int i = 0; i < 3; ++i) {
        queue.addOperation(makeOperation(i));
    }
    // One that never hands on and one cancelled before it starts hold nobody up.
    queue.addOperation(std::make_shared<BlockOperation>([] {}));
    auto cancelled = std::make_shared<BlockOperation>([] {});
    cancelled->cancel();
    queue.addOperation(cancelled);
    // 5 is its place among the six operations, counted from zero. It must get through although 3
    // and 4 hand on nothing.
    queue.addOperation(std::make_shared<SelfOperation>([&](Operation& self) {
        queue.handOnInStartOrder(self, [&] {
            const std::lock_guard lock(mutex);
            handedOn.push_back(5);
        });
    }));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(handedOn, (std::vector<int>{0, 1, 2, 5}));
}

TEST(OperationQueue, AnOperationRunOutsideAQueueHandsOnAtOnce) {
    OperationQueue queue("test-outside");
    BlockOperation alone([] {});
    bool ran = false;
    // The operation was not added to the queue, so it has no place in the start order to wait for.
    // The block has to run before the call returns, as nothing waits afterwards.
    queue.handOnInStartOrder(alone, [&] { ran = true; });
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace vellora::platform
