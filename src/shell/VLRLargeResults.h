#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/ResourceData.h"

namespace vellora {

// Results too large to cross to the page as text wait here until the page fetches each,
// once, from the application's scheme. As text, a result of many megabytes is base64 or
// JSON in a reply and then UTF-16 in the engine, several copies at once in this process;
// fetched, its bytes go to the web process as they are. Thread-safe: plug-ins answer
// from any thread.
class VLRLargeResults {
  public:
    // Results whose text would be at least this long go by fetch.
    static constexpr std::size_t kMinimumTextLength = 1U << 20;
    // The path under the application's origin; files of the www folder never start so.
    static constexpr std::string_view kPathPrefix = "/_app_result_/";
    // A result the page has not fetched by then (it went away) is dropped.
    static constexpr std::chrono::seconds kLifetime{60};

    struct Result {
        std::shared_ptr<const platform::ResourceData> data;
        std::string contentType;
    };

    static VLRLargeResults& shared();

    // The origin ("app://localhost") the page fetches from, or nothing while the page is
    // not served by the application's scheme (then results go as text). Setting it drops
    // what waits: a new page does not fetch the old one's results.
    void setOrigin(std::optional<std::string> origin);
    // A new page starts: what the old one did not fetch is dropped.
    void dropWaiting();
    // The URL of a result to fetch once, or nothing when results go as text.
    std::optional<std::string> publish(std::shared_ptr<const platform::ResourceData> data,
                                       std::string contentType);
    // The result waiting under the path, which it leaves; nothing for any other path.
    std::optional<Result> take(std::string_view path);
    std::size_t waitingCount() const;

  private:
    struct Waiting {
        Result result;
        std::chrono::steady_clock::time_point deadline;
    };

    mutable std::mutex mutex_;
    std::optional<std::string> origin_;
    std::map<std::string, Waiting, std::less<>> waiting_;
};

}  // namespace vellora
