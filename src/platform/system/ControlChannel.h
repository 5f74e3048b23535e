#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vellora::platform {

// A running program's control socket: a request is one line, answered with one line.
// Sockets live in a folder of the user's runtime folder that only the user may enter
// (mode 0700, owned by the user); a folder that is not so is not used.
class ControlChannel {
  public:
    static constexpr std::size_t kMaxLine = 8192;

    // The socket for the name inside the user's control folder; nothing for a name that is
    // not a plain file name (letters, digits, '.', '-', '_', not starting with '.').
    static std::optional<std::filesystem::path> socketPathFor(const std::string& name);

    // Sends the request and waits for the answer (at most timeoutSeconds); nothing when
    // nobody listens at the path or no answer comes.
    static std::optional<std::string> request(const std::filesystem::path& socket,
                                              const std::string& line, unsigned timeoutSeconds);

    // Listens at the path; each request reaches onRequest on the main thread and its
    // return value is the answer. Null when another program listens there or the folder
    // is not the user's alone.
    static std::unique_ptr<ControlChannel> listen(
        const std::filesystem::path& socket,
        std::function<std::string(const std::string&)> onRequest);

    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

  private:
    struct Impl;
    explicit ControlChannel(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace vellora::platform
