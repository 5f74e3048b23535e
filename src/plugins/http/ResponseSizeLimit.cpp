#include "plugins/http/ResponseSizeLimit.h"

#include <string>

#include "shell/VLRPreferences.h"

namespace vellora {

std::uint64_t responseSizeLimit(const Json& settings) {
    const Json value = velloraSettingForKey(settings, "HttpMaxResponseSize");
    std::string text = value.is_string() ? value.get<std::string>() : std::string();
    text.erase(0, text.find_first_not_of(" \t"));
    text.erase(text.find_last_not_of(" \t") + 1);
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return kDefaultMaxResponseSize;
    }
    const std::uint64_t limit = std::stoull(text);
    return limit > 0 ? limit : kDefaultMaxResponseSize;
}

}  // namespace vellora
