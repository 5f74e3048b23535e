#pragma once

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vellora {

// Which plug-ins a page may call: every one, or only the services named (in lower case).
struct VLRBridgeGrant {
    std::optional<std::set<std::string>> services;

    static VLRBridgeGrant everyPlugin() { return {}; }

    bool allows(std::string_view service) const {
        if (!services) {
            return true;
        }
        std::string lower(service);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        return services->contains(lower);
    }
};

}  // namespace vellora
