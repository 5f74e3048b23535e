/*
 * Keeps a list of observers and calls the matching ones in the order they were added. One mutex
 * guards the list and the id counter. A post holds it while collecting deliveries, releases it
 * while handlers run, and takes it again briefly before each one to see whether the observer is
 * still registered. Observers whose owner is gone are swept out at the next post.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace vellora::platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(std::weak_ptr<const void> owner,
                                                               std::string name, const void* object,
                                                               Handler handler) {
    std::lock_guard lock(mutex_);
    const ObserverId id = nextId_++;
    // Read before owner is moved from. The plain address lets removeObserver(owner) match even
    // after the weak pointer has expired, as it has inside the owner's destructor.
    const void* address = owner.lock().get();
    observers_.push_back(Observer{id, std::move(owner), address, std::move(name), object,
                                  std::make_shared<Handler>(std::move(handler))});
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [id](const Observer& o) { return o.id == id; });
}

void NotificationCenter::removeObserver(const void* owner) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [owner](const Observer& o) { return o.ownerAddress == owner; });
}

void NotificationCenter::postNotification(Notification notification) {
    // A copy of what one call needs, so handlers may change observers_ during delivery. An
    // observer added by a handler is not among the copies and first hears the next post.
    struct Delivery {
        ObserverId id;
        std::shared_ptr<const void> owner;  // keeps the owner alive during its handler
        std::shared_ptr<Handler> handler;
    };
    std::vector<Delivery> deliveries;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(observers_, [](const Observer& o) { return o.owner.expired(); });
        for (const auto& o : observers_) {
            if (!o.name.empty() && o.name != notification.name) {
                continue;
            }
            if (o.object != nullptr && o.object != notification.object) {
                continue;
            }
            // The owner may have gone since the sweep above, so the lock can still fail.
            if (auto owner = o.owner.lock()) {
                deliveries.push_back({o.id, std::move(owner), o.handler});
            }
        }
    }
    // Handlers run outside the lock: they may post or (un)subscribe themselves.
    for (const auto& d : deliveries) {
        if (isRegistered(d.id)) {  // an earlier handler may have removed it
            (*d.handler)(notification);
        }
    }
}

bool NotificationCenter::isRegistered(ObserverId id) {
    std::lock_guard lock(mutex_);
    return std::any_of(observers_.begin(), observers_.end(),
                       [id](const Observer& o) { return o.id == id; });
}

void NotificationCenter::postNotificationName(std::string name, const void* object) {
    postNotification(Notification{std::move(name), object, {}, {}});
}

}  // namespace vellora::platform
