/*
 * Keeps large results in a token-keyed map between publish, which returns a URL, and take, which
 * hands the result over and forgets it. One mutex guards the origin and the map together, so a
 * change of origin and the clearing of old results appear as one step.
 */
#include "shell/VLRLargeResults.h"

#include <fmt/format.h>

#include <random>

namespace vellora {
namespace {

// 128 random bits: the URL is the only key, and other frames must not guess it.
std::string newToken() {
    // Guards the shared device, which the standard does not promise to be usable from several
    // threads. publish takes this lock while holding mutex_, so code under it must not call back
    // into the class.
    static std::mutex mutex;
    static std::random_device device;
    const std::lock_guard lock(mutex);
    std::string token;
    for (int i = 0; i < 4; ++i) {
        // Zero padding keeps each 32-bit draw at eight digits, so 0x1f gives "0000001f" and a
        // token has 32 characters.
        token += fmt::format("{:08x}", static_cast<std::uint32_t>(device()));
    }
    return token;
}

}  // namespace

VLRLargeResults& VLRLargeResults::shared() {
    static VLRLargeResults results;
    return results;
}

void VLRLargeResults::setOrigin(std::optional<std::string> origin) {
    const std::lock_guard lock(mutex_);
    origin_ = std::move(origin);
    waiting_.clear();
}

void VLRLargeResults::dropWaiting() {
    const std::lock_guard lock(mutex_);
    waiting_.clear();
}

std::optional<std::string> VLRLargeResults::publish(
    std::shared_ptr<const platform::ResourceData> data, std::string contentType) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex_);
    if (!origin_ || !data) {
        return std::nullopt;
    }
    // Expired entries are swept here, on the next publish; no timer runs.
    std::erase_if(waiting_, [now](const auto& entry) { return entry.second.deadline < now; });
    std::string token = newToken();
    std::string url = *origin_;
    url.append(kPathPrefix).append(token);
    // The token moves into the map as its key, so the URL has to be complete before this.
    waiting_[std::move(token)] =
        Waiting{{std::move(data), std::move(contentType)}, now + kLifetime};
    return url;
}

std::optional<VLRLargeResults::Result> VLRLargeResults::take(std::string_view path) {
    if (!path.starts_with(kPathPrefix)) {
        return std::nullopt;
    }
    const std::lock_guard lock(mutex_);
    const auto found = waiting_.find(path.substr(kPathPrefix.size()));
    if (found == waiting_.end()) {
        return std::nullopt;
    }
    // Moved out before the erase, which destroys the entry; a second request for the path then
    // finds nothing.
    Result result = std::move(found->second.result);
    waiting_.erase(found);
    return result;
}

std::size_t VLRLargeResults::waitingCount() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace vellora
