#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vellora::platform {

// Lets a second start of an application hand its URL to the instance already running
// with the same sandbox home, over a Unix socket only this user can reach (in the user's
// runtime folder, mode 0700). A message is one line of at most kMaxMessage bytes.
class InstanceChannel {
  public:
    static constexpr std::size_t kMaxMessage = 8192;

    // Where the instance for that home listens.
    static std::filesystem::path socketPathFor(const std::filesystem::path& home);

    // Sends the message to the instance listening at the path; false when none answers.
    static bool send(const std::filesystem::path& socket, const std::string& message);

    // Listens at the path (taking over a file a crashed instance left); messages reach
    // onMessage on the main thread. Null when it cannot listen.
    static std::unique_ptr<InstanceChannel> listen(
        const std::filesystem::path& socket, std::function<void(const std::string&)> onMessage);

    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

  private:
    struct Impl;
    explicit InstanceChannel(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vellora::platform
