#include "webview/VLRBridgeAccess.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/SandboxAccess.h"

namespace vellora {

using platform::Log;

namespace {

std::string lowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return lower;
}

// Service names separated by commas or white space, in lower case.
std::set<std::string> serviceNames(const std::string& text) {
    std::set<std::string> names;
    std::string name;
    const auto flush = [&] {
        if (!name.empty()) {
            names.insert(lowercased(name));
            name.clear();
        }
    };
    for (const char c : text) {
        if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            flush();
        } else {
            name += c;
        }
    }
    flush();
    return names;
}

}  // namespace

void VLRBridgeAccess::setOwnPages(std::optional<std::string> schemeAndHost,
                                  std::filesystem::path bundleFolder) {
    ownOrigin_ = schemeAndHost ? platform::URL::URLWithString(*schemeAndHost) : std::nullopt;
    bundleFolder_ = std::move(bundleFolder);
}

void VLRBridgeAccess::didStartElement(const std::string& elementName,
                                      const std::map<std::string, std::string>& attributes) {
    if (elementName != "allow-bridge") {
        return;
    }
    const auto href = attributes.find("href");
    if (href == attributes.end() || href->second.empty()) {
        Log::write("Bridge: an <allow-bridge> entry without href is ignored");
        return;
    }
    // Only web origins can be named: "*" or another scheme would open the bridge to
    // every page, or to documents without an origin of their own.
    const std::string lower = lowercased(href->second);
    if (!lower.starts_with("https://") && !lower.starts_with("http://")) {
        Log::format(
            "Bridge: the <allow-bridge> entry '{}' is ignored: it must name an http or https "
            "origin",
            href->second);
        return;
    }
    VLRBridgeGrant grant;
    if (const auto plugins = attributes.find("plugins"); plugins != attributes.end()) {
        grant.services = serviceNames(plugins->second);
    }
    entries_.push_back({href->second, VLRWhitelist({href->second}), std::move(grant)});
}

void VLRBridgeAccess::logOptedInOrigins() const {
    for (const Entry& entry : entries_) {
        if (!entry.grant.services) {
            Log::format("Bridge: pages of '{}' may call every plug-in", entry.href);
        } else if (entry.grant.services->empty()) {
            Log::format("Bridge: pages of '{}' may call no plug-in", entry.href);
        } else {
            Log::format("Bridge: pages of '{}' may call the plug-ins {}", entry.href,
                        fmt::join(*entry.grant.services, ", "));
        }
    }
}

bool VLRBridgeAccess::isOwnPage(const platform::URL& url) const {
    const std::string scheme = lowercased(url.scheme());
    if (scheme == "file") {
        return !bundleFolder_.empty() &&
               platform::SandboxAccess::isInside(url.filePath(), bundleFolder_);
    }
    return ownOrigin_ && scheme == lowercased(ownOrigin_->scheme()) &&
           lowercased(url.host().value_or("")) == lowercased(ownOrigin_->host().value_or("")) &&
           url.port() == ownOrigin_->port();
}

std::optional<VLRBridgeGrant> VLRBridgeAccess::grantFor(
    const std::optional<platform::URL>& documentURL) const {
    if (!documentURL) {
        return std::nullopt;
    }
    if (isOwnPage(*documentURL)) {
        return VLRBridgeGrant::everyPlugin();
    }
    const std::string scheme = lowercased(documentURL->scheme());
    if (scheme != "https" && scheme != "http") {
        return std::nullopt;
    }
    for (const Entry& entry : entries_) {
        if (entry.whitelist.URLIsAllowed(*documentURL, false)) {
            return entry.grant;
        }
    }
    return std::nullopt;
}

}  // namespace vellora
