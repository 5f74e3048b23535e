// Feeds arbitrary text as the URLs WebKit hands over (navigations, scheme requests,
// failing addresses) and as allow-list entries: the URL parser and its relative
// resolution, and the allow lists' verdicts. The first line is the URL, the next the base
// it is resolved against, the rest allow-list entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "QuietLog.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "webview/VLRIntentAndNavigationFilter.h"
#include "webview/VLRWhitelist.h"

using namespace vellora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string address;
    std::string baseText;
    std::getline(in, address);
    std::getline(in, baseText);
    std::vector<std::string> entries;
    for (std::string entry; std::getline(in, entry) && entries.size() < 16;) {
        entries.push_back(entry);
    }

    for (const auto& url :
         {platform::URL::URLWithString(address), platform::URL::URLWithWebString(address)}) {
        if (!url) {
            continue;
        }
        // What the parser gives back, it reads again as the same URL.
        const auto again = platform::URL::URLWithString(url->absoluteString());
        if (!again || again->absoluteString() != url->absoluteString()) {
            std::abort();
        }
        (void)url->host();
        (void)url->path();
        if (url->isFileURL()) {
            (void)url->filePath();
        }
        const VLRWhitelist intents(entries);
        const VLRWhitelist navigations(entries);
        (void)intents.URLIsAllowed(*url, false);
        (void)VLRIntentAndNavigationFilter::filterUrl(*url, intents, navigations);
        if (const auto base = platform::URL::URLWithString(baseText)) {
            (void)platform::URL::URLWithStringRelativeToURL(address, *base);
        }
    }
    (void)platform::URL::stringByRemovingPercentEncoding(address);
    return 0;
}
