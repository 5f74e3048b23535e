#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"

namespace vellora::platform {

struct Notification {
    std::string name;
    // Identity of the poster, used by observers' filters; never dereferenced here.
    const void* object = nullptr;
    // What the notification carries (a URL, a size, ...).
    std::any payload;
    Json userInfo;
};

// Named notifications delivered synchronously on the posting thread. An observer
// belongs to an owner and is dropped once the owner is gone, so no observer ever
// calls into a destroyed object.
class NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;
    using ObserverId = std::uint64_t;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification; a null object accepts any poster.
    ObserverId addObserver(std::weak_ptr<const void> owner, std::string name, const void* object,
                           Handler handler);
    void removeObserver(ObserverId id);
    // Removes every observer of this owner.
    void removeObserver(const void* owner);

    void postNotification(Notification notification);
    void postNotificationName(std::string name, const void* object = nullptr);

  private:
    struct Observer {
        ObserverId id;
        std::weak_ptr<const void> owner;
        const void* ownerAddress;
        std::string name;
        const void* object;
        std::shared_ptr<Handler> handler;
    };

    bool isRegistered(ObserverId id);

    std::mutex mutex_;
    std::vector<Observer> observers_;
    ObserverId nextId_ = 1;
};

}  // namespace vellora::platform
