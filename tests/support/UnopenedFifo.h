#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace vellora::test {

// A named pipe that tells whether anything opened it for reading: a writer waits on it
// in the background, and its open returns only when a reader comes. Nothing about a
// reader's own open (blocking or not) can hide it.
class UnopenedFifo {
  public:
    explicit UnopenedFifo(std::filesystem::path path) : path_(std::move(path)) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        if (made_) {
            writer_ = std::thread([this] {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
                if (!released_) {
                    opened_ = true;
                }
                if (fd >= 0) {
                    ::close(fd);
                }
            });
        }
    }
    ~UnopenedFifo() {
        if (made_) {
            // Our own reader lets the writer go.
            released_ = true;
            const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            writer_.join();
            if (fd >= 0) {
                ::close(fd);
            }
            ::unlink(path_.c_str());
        }
    }
    UnopenedFifo(const UnopenedFifo&) = delete;
    UnopenedFifo& operator=(const UnopenedFifo&) = delete;

    bool made() const { return made_; }
    const std::filesystem::path& path() const { return path_; }
    // Whether a reader opened the pipe so far.
    bool opened() const { return opened_; }

  private:
    std::filesystem::path path_;
    bool made_ = false;
    std::atomic<bool> released_{false};
    std::atomic<bool> opened_{false};
    std::thread writer_;
};

}  // namespace vellora::test
