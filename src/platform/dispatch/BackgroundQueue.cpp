/*
 * Worker threads take closures from one locked deque and run them outside the lock, several at a
 * time. submit() wakes one worker, and a worker counts itself in running_ while it works, so
 * waitUntilIdle() can tell an empty deque from finished work. The destructor sets stopping_, which
 * ends the workers and releases waiters.
 */
#include "platform/dispatch/BackgroundQueue.h"

#include <algorithm>

#include "platform/dispatch/RunGuarded.h"

namespace vellora::platform {

BackgroundQueue& BackgroundQueue::shared() {
    // hardware_concurrency() may return 0 when the count is unknown; max still gives two threads.
    static BackgroundQueue queue(std::max(2u, std::thread::hardware_concurrency()));
    return queue;
}

BackgroundQueue::BackgroundQueue(unsigned threadCount) {
    threads_.reserve(threadCount);
    for (unsigned i = 0; i < threadCount; ++i) {
        threads_.emplace_back([this] { workerLoop(); });
    }
}

BackgroundQueue::~BackgroundQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.clear();
    }
    wake_.notify_all();
    idle_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void BackgroundQueue::submit(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void BackgroundQueue::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return stopping_ || (pending_.empty() && running_ == 0); });
}

void BackgroundQueue::workerLoop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_) {
                return;
            }
            work = std::move(pending_.front());
            pending_.pop_front();
            // Counted under the same lock as the pop, so no waiter sees an empty deque while this
            // item has yet to run.
            ++running_;
        }
        runGuarded("background work", work);
        work = nullptr;  // what the work holds is released before it counts as done
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        idle_.notify_all();
    }
}

}  // namespace vellora::platform
