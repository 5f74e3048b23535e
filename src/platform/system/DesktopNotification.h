#pragma once

#include <cstdint>
#include <string>

namespace vellora::platform {

// Notifications on the desktop's notification service, sent as the application (its
// bundle identifier names it there). Main thread only.
class DesktopNotification {
  public:
    // False (logged once) when there is no service to reach, or the identifier cannot
    // name a desktop application.
    static bool send(std::uint64_t id, const std::string& title, const std::string& body);
};

}  // namespace vellora::platform
