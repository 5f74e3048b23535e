#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/ui/Image.h"

namespace vellora {

class ReaderThumbRequest;

// The process-wide memory cache of page thumbnails, and the thumbnail folders on disk.
// An entry is an image (cost: its width x height x 4 in points) or a placeholder (cost 2)
// that marks a load under way. Over the cost limit, the images used longest ago go
// first; placeholders stay, so repeated requests never queue the same work twice.
class ReaderThumbCache {
  public:
    static constexpr std::uint64_t kTotalCostLimit = 0x200000;
    static constexpr std::uint64_t kPlaceholderCost = 2;

    static ReaderThumbCache& sharedInstance();
    ReaderThumbCache() = default;
    ReaderThumbCache(const ReaderThumbCache&) = delete;
    ReaderThumbCache& operator=(const ReaderThumbCache&) = delete;

    // The cached image for the request's key, or nothing: a placeholder, either found
    // (a load is under way) or just stored along with a new load queued for the request
    // (normal queue priority when priority is true, low otherwise). Main thread.
    std::shared_ptr<const platform::Image> thumbRequest(
        const std::shared_ptr<ReaderThumbRequest>& request, bool priority);
    void setObject(std::shared_ptr<const platform::Image> image, const std::string& key);
    // Removes the key's entry only if it is a placeholder.
    void removeNullForKey(const std::string& key);
    void removeAllObjects();

    // What the cache holds for a key: nothing, a placeholder (null image) or an image.
    std::optional<std::shared_ptr<const platform::Image>> objectForKey(const std::string& key);
    std::uint64_t totalCost();

    static std::filesystem::path appCachesPath();
    // caches / GUID, or an empty path when the GUID is not a GUID's text form (it names
    // a folder, so it must not be able to leave the caches folder).
    static std::filesystem::path thumbCachePathForGUID(const std::string& guid);
    // Sets the folder's modification time to now; nothing when it does not exist.
    static void touchThumbCacheWithGUID(const std::string& guid);

  private:
    struct Entry {
        std::shared_ptr<const platform::Image> image;  // null: placeholder
        std::uint64_t cost = 0;
        std::list<std::string>::iterator recent;  // position in recentlyUsed_
    };
    void store(const std::string& key, std::shared_ptr<const platform::Image> image);
    void evict();

    std::recursive_mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> recentlyUsed_;  // front: most recent
    std::uint64_t totalCost_ = 0;
};

}  // namespace vellora
