#pragma once

#include <optional>
#include <string>

namespace vellora::platform {

// What the application says it is playing, for whatever shows it (the simulator's
// status, a desktop's media controls). Main thread only.
struct NowPlayingInfo {
    std::string title;
    std::string url;
    bool isVideo = false;
    double elapsedSeconds = 0;
    std::optional<double> durationSeconds;
    // 1 while playing, 0 while paused.
    double playbackRate = 0;

    bool operator==(const NowPlayingInfo&) const = default;
};

class NowPlayingInfoCenter {
  public:
    static NowPlayingInfoCenter& defaultCenter();

    const std::optional<NowPlayingInfo>& nowPlayingInfo() const { return info_; }
    void setNowPlayingInfo(std::optional<NowPlayingInfo> info) { info_ = std::move(info); }

  private:
    NowPlayingInfoCenter() = default;

    std::optional<NowPlayingInfo> info_;
};

}  // namespace vellora::platform
