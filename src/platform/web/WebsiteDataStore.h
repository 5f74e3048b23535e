#pragma once

#include <functional>
#include <memory>

namespace vellora::platform {

// The application's stored web data (cookies, caches, local storage, IndexedDB), which
// every web view of the application shares. WebKit's store where web views are WebKit's;
// tests put a recording one in its place. Main thread only; each completion runs once,
// in a later turn, with whether everything asked for was done.
class WebsiteDataStore {
  public:
    using Completion = std::function<void(bool ok)>;

    virtual ~WebsiteDataStore() = default;

    static std::shared_ptr<WebsiteDataStore> defaultDataStore();
    // Null puts WebKit's store back.
    static void setDefaultDataStore(std::shared_ptr<WebsiteDataStore> store);

    // Every kind of data, whenever it was stored.
    virtual void removeAllData(Completion completion) = 0;
    virtual void deleteAllCookies(Completion completion) = 0;
    // Only the cookies without an expiry date, which end with the session.
    virtual void deleteSessionCookies(Completion completion) = 0;
};

// WebKit's store of the running application's sandbox; without a display every operation
// completes with false.
std::shared_ptr<WebsiteDataStore> webKitWebsiteDataStore();

}  // namespace vellora::platform
