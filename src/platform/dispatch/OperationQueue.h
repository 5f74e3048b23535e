#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vellora::platform {

class OperationQueue;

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
    const OperationQueue* startedBy_ = nullptr;  // set under that queue's lock
    std::uint64_t startIndex_ = 0;
    bool handedOn_ = false;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> priority_{Normal};
};

// A queue of operations on threads of its own: one operation at a time unless more are
// allowed, the waiting ones starting by priority. Suspending stops new operations from
// starting (running ones finish). An exception from main() is logged and the queue goes
// on.
class OperationQueue {
  public:
    // maxConcurrent threads run operations side by side (at least one).
    explicit OperationQueue(std::string name, int maxConcurrent = 1);
    // Cancels what waits, lets the running operation finish and ends the thread.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    const std::string& name() const { return name_; }
    int maxConcurrentOperationCount() const { return static_cast<int>(threads_.size()); }
    void addOperation(std::shared_ptr<Operation> operation);
    // Runs handOn once every operation this queue started before the given one has handed
    // on its result (or finished), so results of work that runs side by side still go out
    // in the order the work started. Runs at once for an operation this queue did not
    // start. Called at most once per operation, from its main().
    void handOnInStartOrder(Operation& operation, const std::function<void()>& handOn);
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
    // With mutex_ held: marks the index handed on and runs the held hand-ons now due.
    void finishHandOn(std::uint64_t index, std::unique_lock<std::mutex>& lock);

    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<std::shared_ptr<Operation>> waiting_;  // in running order
    std::vector<std::shared_ptr<Operation>> running_;  // in start order
    bool suspended_ = false;
    bool stopping_ = false;
    std::uint64_t nextStartIndex_ = 0;
    // Every operation started below this index has handed on.
    std::uint64_t handedOnBelow_ = 0;
    std::set<std::uint64_t> handedOnAhead_;
    std::map<std::uint64_t, std::function<void()>> heldHandOns_;
    std::vector<std::thread> threads_;
};

}  // namespace vellora::platform
