/*
 * Keeps one mutex-guarded count of running network work and drives the indicator from it. On the
 * main thread a change is shown at once, under the lock.
 */
#include "platform/net/NetworkActivityIndicator.h"

#include <mutex>

#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Application.h"

namespace vellora::platform {
namespace {

std::mutex gMutex;
int gCount = 0;

// The model is main-thread only; from elsewhere the current count is shown a turn later.
void show(bool visible) {
    if (MainQueue::isMainThread()) {
        Application::shared().setNetworkActivityIndicatorVisible(visible);
        return;
    }
    // The posted turn takes the lock itself and reads the count afresh, not `visible`: a start and
    // a stop that both ran before it leave the indicator hidden.
    MainQueue::post([] {
        const std::lock_guard lock(gMutex);
        Application::shared().setNetworkActivityIndicatorVisible(gCount > 0);
    });
}

}  // namespace

void NetworkActivityIndicator::start() {
    const std::lock_guard lock(gMutex);
    ++gCount;
    show(true);
}

void NetworkActivityIndicator::stop() {
    const std::lock_guard lock(gMutex);
    // A surplus stop leaves the count at zero, never negative.
    if (gCount == 0) {
        return;
    }
    --gCount;
    if (gCount == 0) {
        show(false);
    }
}

int NetworkActivityIndicator::count() {
    const std::lock_guard lock(gMutex);
    return gCount;
}

void NetworkActivityIndicator::reset() {
    const std::lock_guard lock(gMutex);
    gCount = 0;
    show(false);
}

}  // namespace vellora::platform
