/*
 * Keeps running measurements in a map under their lower-cased names: starting adds an item,
 * stopping ends, logs and erases it, so the same name can be timed again afterwards.
 */
#include "shell/VLRTimer.h"

#include "platform/foundation/Log.h"
#include "shell/VLRPreferences.h"

namespace vellora {

using platform::Log;

VLRTimerItem::VLRTimerItem(std::string name)
    : name_(std::move(name)), started_(std::chrono::steady_clock::now()) {
}

void VLRTimerItem::log() const {
    const std::chrono::duration<double, std::milli> elapsed = ended_ - started_;
    Log::info("[VLRTimer][{}] {:f}ms", name_, elapsed.count());
}

VLRTimer& VLRTimer::shared() {
    static VLRTimer timer;
    return timer;
}

void VLRTimer::add(std::string_view name) {
    const std::string key = vlr_lowercase(name);
    // A second start under a running name keeps the first start time; "Load" and "load" share one
    // key.
    if (items_.count(key) != 0) {
        Log::format("Timer called '{}' already exists.", name);
        return;
    }
    items_.emplace(key, std::make_unique<VLRTimerItem>(std::string(name)));
}

void VLRTimer::remove(std::string_view name) {
    const auto it = items_.find(vlr_lowercase(name));
    if (it == items_.end()) {
        Log::format("Timer called '{}' does not exist.", name);
        return;
    }
    it->second->end();
    it->second->log();
    items_.erase(it);
}

}  // namespace vellora
