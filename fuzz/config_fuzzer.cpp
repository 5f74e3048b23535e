// Feeds arbitrary bytes as an application's config.xml and as its Info.plist: the
// configuration reader, the allow lists read from the same file, and the property-list
// reader and writer. No file may crash them; whatever is read must be written back and
// read again as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "QuietLog.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/XmlParser.h"
#include "shell/VLRConfigParser.h"
#include "webview/VLRIntentAndNavigationFilter.h"

using namespace vellora;

namespace {

bool isLowercaseAscii(const std::string& text) {
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z') {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    const std::string text(reinterpret_cast<const char*>(data), size);

    VLRConfigParser config;
    platform::XmlParser configReader(text);
    configReader.setDelegate(&config);
    configReader.parse();
    for (const auto& [service, className] : config.pluginsDict()) {
        if (!isLowercaseAscii(service)) {
            std::abort();  // services are looked up lower-cased
        }
    }
    if (!config.settings().is_object()) {
        std::abort();
    }

    auto filter = std::make_shared<VLRIntentAndNavigationFilter>();
    platform::XmlParser listsReader(text);
    listsReader.setDelegate(filter.get());
    filter->parserDidStartDocument();
    listsReader.parse();
    filter->parserDidEndDocument();
    for (const char* address : {"https://example.org/a?b#c", "tel:+15550100", "file:///tmp/x"}) {
        (void)filter->filterUrl(*platform::URL::URLWithString(address));
    }

    const auto plist = platform::PropertyList::parse(std::span(data, size));
    if (plist) {
        for (const auto format :
             {platform::PropertyList::Format::Xml, platform::PropertyList::Format::Binary}) {
            const auto written = platform::PropertyList::serialize(*plist, format);
            if (!written) {
                std::abort();  // a value read must be writable
            }
            const auto again = platform::PropertyList::parse(*written);
            if (!again || *again != *plist) {
                std::abort();
            }
        }
    }
    return 0;
}
