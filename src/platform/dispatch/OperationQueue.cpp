/*
 * One thread takes operations from the front of a list kept sorted by priority and runs them one
 * at a time with the mutex released. The mutex guards the list, running_ and the two flags. wake_
 * tells the thread about new work, resuming or stopping; idle_ tells waiters that the list has run
 * dry. Cancelling is a mark that run() checks just before main().
 */
#include "platform/dispatch/OperationQueue.h"

#include <pthread.h>

#include <algorithm>

#include "platform/dispatch/RunGuarded.h"

namespace vellora::platform {

OperationQueue::OperationQueue(std::string name) : name_(std::move(name)) {
    thread_ = std::thread([this] { run(); });
    // Thread names are cut to 15 bytes.
    pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
}

OperationQueue::~OperationQueue() {
    {
        const std::lock_guard lock(mutex_);
        for (const auto& operation : waiting_) {
            operation->cancel();
        }
        waiting_.clear();
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    if (!operation) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        const int priority = operation->queuePriority();
        // Inserts before the first operation of strictly lower priority, so equals keep their
        // arrival order: adding 0 to a waiting 4, 0, -4 puts it third.
        const auto at = std::find_if(waiting_.begin(), waiting_.end(), [priority](const auto& o) {
            return o->queuePriority() < priority;
        });
        waiting_.insert(at, std::move(operation));
    }
    wake_.notify_all();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Operation>> all;
    if (running_) {
        all.push_back(running_);
    }
    all.insert(all.end(), waiting_.begin(), waiting_.end());
    return all;
}

std::size_t OperationQueue::operationCount() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size() + (running_ ? 1 : 0);
}

void OperationQueue::setSuspended(bool suspended) {
    {
        const std::lock_guard lock(mutex_);
        suspended_ = suspended;
    }
    wake_.notify_all();
}

bool OperationQueue::isSuspended() const {
    const std::lock_guard lock(mutex_);
    return suspended_;
}

void OperationQueue::cancelAllOperations() {
    // operations() returns a copy made under the lock, so cancel(), which a subclass may override,
    // runs without the mutex held and may call back into the queue.
    for (const auto& operation : operations()) {
        operation->cancel();
    }
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return waiting_.empty() && !running_; });
}

void OperationQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || (!suspended_ && !waiting_.empty()); });
        if (stopping_) {
            return;
        }
        running_ = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        const auto operation = running_;
        lock.unlock();
        if (!operation->isCancelled()) {
            runGuarded(name_.c_str(), [&operation] { operation->main(); });
        }
        // Set before running_ is cleared, so whoever returns from waiting finds isFinished() true.
        // A cancelled operation is marked too, though its main() never ran.
        operation->finished_ = true;
        lock.lock();
        running_.reset();
        if (waiting_.empty()) {
            idle_.notify_all();
        }
    }
}

}  // namespace vellora::platform
