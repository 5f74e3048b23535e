#include "platform/dispatch/BackgroundQueue.h"

#include <algorithm>

#include "platform/dispatch/RunGuarded.h"

namespace vellora::platform {

BackgroundQueue& BackgroundQueue::shared() {
    // hardware_concurrency() may return 0 when the count is unknown; max still gives two threads.
    static BackgroundQueue queue(std::max(2u, std::thread::hardware_concurrency()));
    return queue;
}

BackgroundQueue::BackgroundQueue(unsigned threadCount) : threadCount_(std::max(1u, threadCount)) {
    threads_.reserve(threadCount_);
}

BackgroundQueue::~BackgroundQueue() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.clear();
        threads.swap(threads_);
    }
    wake_.notify_all();
    idle_.notify_all();
    for (auto& thread : threads) {
        thread.join();
    }
}

void BackgroundQueue::submit(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
        // A thread starts only when no waiting one is left for this work, so a program
        // that never works in the background never pays for the pool.
        if (!stopping_ && pending_.size() > waiting_ && threads_.size() < threadCount_) {
            threads_.emplace_back([this] { workerLoop(); });
        }
    }
    wake_.notify_one();
}

unsigned BackgroundQueue::startedThreads() const {
    std::lock_guard lock(mutex_);
    return static_cast<unsigned>(threads_.size());
}

void BackgroundQueue::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return stopping_ || (pending_.empty() && running_ == 0); });
}

void BackgroundQueue::workerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Counted as waiting in the same turn of the lock that finished its last work, so
        // work submitted once the queue is idle never starts another thread.
        ++waiting_;
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        --waiting_;
        if (stopping_) {
            return;
        }
        std::function<void()> work = std::move(pending_.front());
        pending_.pop_front();
        ++running_;
        lock.unlock();
        runGuarded("background work", work);
        work = nullptr;  // what the work holds is released before it counts as done
        lock.lock();
        --running_;
        idle_.notify_all();
    }
}

}  // namespace vellora::platform
