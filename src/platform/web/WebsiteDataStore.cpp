/*
 * Picks the process-wide store of web data: the replacement while one is set, otherwise WebKit's.
 */
#include "platform/web/WebsiteDataStore.h"

#include <utility>

namespace vellora::platform {
namespace {

std::shared_ptr<WebsiteDataStore>& replacement() {
    static std::shared_ptr<WebsiteDataStore> store;
    return store;
}

}  // namespace

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::defaultDataStore() {
    if (replacement()) {
        return replacement();
    }
    // Made at the first call that finds no replacement, then the same object each time.
    static const std::shared_ptr<WebsiteDataStore> webKit = webKitWebsiteDataStore();
    return webKit;
}

void WebsiteDataStore::setDefaultDataStore(std::shared_ptr<WebsiteDataStore> store) {
    replacement() = std::move(store);
}

}  // namespace vellora::platform
