#include "platform/dispatch/OperationQueue.h"

#include <pthread.h>

#include <algorithm>

#include "platform/dispatch/RunGuarded.h"

namespace vellora::platform {

OperationQueue::OperationQueue(std::string name, int maxConcurrent) : name_(std::move(name)) {
    for (int i = 0; i < std::max(1, maxConcurrent); ++i) {
        threads_.emplace_back([this] { run(); });
        // Thread names are cut to 15 bytes.
        pthread_setname_np(threads_.back().native_handle(), name_.substr(0, 15).c_str());
    }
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
    for (auto& thread : threads_) {
        thread.join();
    }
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
    std::vector<std::shared_ptr<Operation>> all = running_;
    all.insert(all.end(), waiting_.begin(), waiting_.end());
    return all;
}

std::size_t OperationQueue::operationCount() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size() + running_.size();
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
    idle_.wait(lock, [this] { return waiting_.empty() && running_.empty(); });
}

void OperationQueue::handOnInStartOrder(Operation& operation, const std::function<void()>& handOn) {
    std::unique_lock lock(mutex_);
    if (operation.startedBy_ != this || operation.handedOn_) {
        lock.unlock();
        handOn();
        return;
    }
    operation.handedOn_ = true;
    if (handedOnBelow_ < operation.startIndex_) {
        heldHandOns_.emplace(operation.startIndex_, handOn);
        return;
    }
    lock.unlock();
    handOn();
    lock.lock();
    finishHandOn(operation.startIndex_, lock);
}

void OperationQueue::finishHandOn(std::uint64_t index, std::unique_lock<std::mutex>& lock) {
    // Only the hand-on held at exactly handedOnBelow_ can be due, and only one thread
    // takes it, so held hand-ons run one after another in start order.
    for (;;) {
        handedOnAhead_.insert(index);
        while (!handedOnAhead_.empty() && *handedOnAhead_.begin() == handedOnBelow_) {
            handedOnAhead_.erase(handedOnAhead_.begin());
            ++handedOnBelow_;
        }
        const auto due = heldHandOns_.find(handedOnBelow_);
        if (due == heldHandOns_.end()) {
            return;
        }
        index = due->first;
        const auto handOn = std::move(due->second);
        heldHandOns_.erase(due);
        lock.unlock();
        runGuarded(name_.c_str(), handOn);
        lock.lock();
    }
}

void OperationQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || (!suspended_ && !waiting_.empty()); });
        if (stopping_) {
            return;
        }
        const auto operation = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        operation->startedBy_ = this;
        operation->startIndex_ = nextStartIndex_++;
        running_.push_back(operation);
        lock.unlock();
        if (!operation->isCancelled()) {
            runGuarded(name_.c_str(), [&operation] { operation->main(); });
        }
        operation->finished_ = true;
        lock.lock();
        if (!operation->handedOn_) {
            operation->handedOn_ = true;
            finishHandOn(operation->startIndex_, lock);
        }
        running_.erase(std::find(running_.begin(), running_.end(), operation));
        if (waiting_.empty() && running_.empty()) {
            idle_.notify_all();
        }
    }
}

}  // namespace vellora::platform
