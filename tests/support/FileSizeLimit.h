#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

namespace vellora::test {

// A full disk for the length of a scope: writes past `bytes` fail with EFBIG instead of
// killing the process (SIGXFSZ is ignored meanwhile). No mount or preload needed.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::uint64_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) {
            return;
        }
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        if (active_) {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
        }
        if (previousHandler_ != SIG_ERR) {
            ::signal(SIGXFSZ, previousHandler_);
        }
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return active_; }

  private:
    rlimit saved_{};
    sighandler_t previousHandler_ = SIG_ERR;
    bool active_ = false;
};

}  // namespace vellora::test
