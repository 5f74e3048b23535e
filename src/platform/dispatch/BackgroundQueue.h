#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vellora::platform {

// A concurrent queue on a pool of up to threadCount threads, each started when work finds
// no thread waiting for it. No order between submitted work is promised. The shared
// queue serves background work of the whole program.
class BackgroundQueue {
  public:
    static BackgroundQueue& shared();

    explicit BackgroundQueue(unsigned threadCount);
    ~BackgroundQueue();  // discards work not yet started, waits for running work
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    void submit(std::function<void()> work);
    // Returns once all submitted work, also work submitted meanwhile, has run. At the
    // end of a run this lets writes finish before the stores they use are destroyed.
    void waitUntilIdle();
    // The most threads the queue runs at once.
    unsigned threadCount() const { return threadCount_; }
    // How many it has started so far.
    unsigned startedThreads() const;

  private:
    void workerLoop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    const unsigned threadCount_;
    unsigned running_ = 0;
    std::size_t waiting_ = 0;  // threads waiting for work
    std::deque<std::function<void()>> pending_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vellora::platform
