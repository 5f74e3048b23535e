#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellora::platform {

// A unit of background work for an OperationQueue. Subclasses put the work in main();
// cancel() only marks the operation (main() reads isCancelled() where it matters); one
// cancelled before it starts never runs.
class Operation : public std::enable_shared_from_this<Operation> {
  public:
    // Higher runs first among waiting operations; equal priorities keep their order.
    enum QueuePriority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    virtual ~Operation() = default;
    virtual void main() = 0;
    virtual void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool isFinished() const { return finished_; }
    int queuePriority() const { return priority_; }
    // Read when the operation is added to a queue.
    void setQueuePriority(int priority) { priority_ = priority; }

  private:
    friend class OperationQueue;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> priority_{Normal};
};

// A serial queue of operations on its own thread: one operation at a time, the waiting
// ones by priority. Suspending stops new operations from starting (a running one
// finishes). An exception from main() is logged and the queue goes on.
class OperationQueue {
  public:
    explicit OperationQueue(std::string name);
    // Cancels what waits, lets the running operation finish and ends the thread.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    const std::string& name() const { return name_; }
    void addOperation(std::shared_ptr<Operation> operation);
    // The running operation first, then the waiting ones in the order they will run.
    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operationCount() const;
    void setSuspended(bool suspended);
    bool isSuspended() const;
    void cancelAllOperations();
    // Blocks until nothing waits or runs (a suspended queue with work never gets there).
    void waitUntilAllOperationsAreFinished();

  private:
    void run();

    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<std::shared_ptr<Operation>> waiting_;  // in running order
    std::shared_ptr<Operation> running_;
    bool suspended_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vellora::platform
