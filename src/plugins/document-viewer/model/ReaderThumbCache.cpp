/*
 * Keeps page thumbnails in memory within a cost budget and maps document GUIDs to their folders on
 * disk. A lookup that misses stores a placeholder and queues a fetch. The fetch, or the render it
 * leads to, later puts an image in the placeholder's place through setObject, while a failed
 * render or a cancellation takes the placeholder out. The map, the recency list and the running
 * total change together under one mutex; the folder functions use none of them.
 */
#include "plugins/document-viewer/model/ReaderThumbCache.h"

#include <sys/stat.h>

#include <cmath>

#include "platform/foundation/Sandbox.h"
#include "plugins/document-viewer/model/ReaderDocument.h"
#include "plugins/document-viewer/model/ReaderThumbFetch.h"
#include "plugins/document-viewer/model/ReaderThumbQueue.h"
#include "plugins/document-viewer/model/ReaderThumbRequest.h"

namespace vellora {

namespace {

// An image of 150 x 200 points costs 120000, so 17 such images fit under the limit of 2097152 and
// an 18th pushes one out. A NaN or negative product fails the comparison and costs 0, which keeps
// it away from the unsigned cast.
std::uint64_t imageCost(const platform::Image& image) {
    const platform::Size size = image.size();
    const double cost = std::trunc(size.width * size.height * 4);
    return cost > 0 ? static_cast<std::uint64_t>(cost) : 0;
}

}  // namespace

ReaderThumbCache& ReaderThumbCache::sharedInstance() {
    static ReaderThumbCache cache;
    return cache;
}

std::shared_ptr<const platform::Image> ReaderThumbCache::thumbRequest(
    const std::shared_ptr<ReaderThumbRequest>& request, bool priority) {
    const std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(request->cacheKey()); found != entries_.end()) {
        // Splicing moves the list node without invalidating iterators, so the position stored in
        // the entry stays right.
        recentlyUsed_.splice(recentlyUsed_.begin(), recentlyUsed_, found->second.recent);
        return found->second.image;
    }
    store(request->cacheKey(), nullptr);
    auto fetch = std::make_shared<ReaderThumbFetch>(request);
    fetch->setQueuePriority(priority ? platform::Operation::Normal : platform::Operation::Low);
    // Set before the fetch is queued: a fetch that ran first could already have put its render in
    // the view's slot, and this call would then overwrite it.
    request->setViewOperation(fetch);
    ReaderThumbQueue::sharedInstance().addLoadOperation(fetch);
    return nullptr;
}

void ReaderThumbCache::setObject(std::shared_ptr<const platform::Image> image,
                                 const std::string& key) {
    // Storing null would leave a placeholder with no load behind it, and later requests for the
    // key would wait on it.
    if (!image) {
        return;
    }
    const std::lock_guard lock(mutex_);
    store(key, std::move(image));
}

// The caller holds mutex_. An existing entry is charged anew: its old cost comes off before the
// new one goes on, so an image of cost 120000 over a placeholder raises the total by 119998.
void ReaderThumbCache::store(const std::string& key, std::shared_ptr<const platform::Image> image) {
    const std::uint64_t cost = image ? imageCost(*image) : kPlaceholderCost;
    auto found = entries_.find(key);
    if (found != entries_.end()) {
        totalCost_ -= found->second.cost;
        recentlyUsed_.splice(recentlyUsed_.begin(), recentlyUsed_, found->second.recent);
    } else {
        recentlyUsed_.push_front(key);
        found = entries_.emplace(key, Entry{}).first;
        found->second.recent = recentlyUsed_.begin();
    }
    found->second.image = std::move(image);
    found->second.cost = cost;
    totalCost_ += cost;
    // Last, because it may erase the very entry that found refers to.
    evict();
}

// Walks from the least recently used end towards the front, passing over placeholders. An image
// that alone costs more than the limit is reached last, after the other images have gone, and is
// then dropped too.
void ReaderThumbCache::evict() {
    auto at = recentlyUsed_.end();
    while (totalCost_ > kTotalCostLimit && at != recentlyUsed_.begin()) {
        --at;
        const auto found = entries_.find(*at);
        if (!found->second.image) {
            continue;
        }
        totalCost_ -= found->second.cost;
        entries_.erase(found);
        // erase returns the neighbour on the older side, so the next decrement lands on the next
        // more recent key.
        at = recentlyUsed_.erase(at);
    }
}

void ReaderThumbCache::removeNullForKey(const std::string& key) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    // A cancellation that comes after the image was stored leaves that image in place.
    if (found != entries_.end() && !found->second.image) {
        totalCost_ -= found->second.cost;
        recentlyUsed_.erase(found->second.recent);
        entries_.erase(found);
    }
}

void ReaderThumbCache::removeAllObjects() {
    const std::lock_guard lock(mutex_);
    entries_.clear();
    recentlyUsed_.clear();
    totalCost_ = 0;
}

std::optional<std::shared_ptr<const platform::Image>> ReaderThumbCache::objectForKey(
    const std::string& key) {
    const std::lock_guard lock(mutex_);
    // Reading here does not count as use: the recency order stays as it was.
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    return found->second.image;
}

std::uint64_t ReaderThumbCache::totalCost() {
    const std::lock_guard lock(mutex_);
    return totalCost_;
}

std::filesystem::path ReaderThumbCache::appCachesPath() {
    return platform::Sandbox::current().caches();
}

std::filesystem::path ReaderThumbCache::thumbCachePathForGUID(const std::string& guid) {
    if (!ReaderDocument::isGUIDText(guid)) {
        return {};
    }
    return appCachesPath() / guid;
}

void ReaderThumbCache::touchThumbCacheWithGUID(const std::string& guid) {
    const auto folder = thumbCachePathForGUID(guid);
    struct stat info {};
    // A plain file with the folder's name is left alone as well.
    if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return;
    }
    std::error_code ignored;
    std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now(),
                                     ignored);
}

}  // namespace vellora
