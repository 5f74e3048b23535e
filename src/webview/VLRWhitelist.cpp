#include "webview/VLRWhitelist.h"

#include <algorithm>
#include <array>

#include "platform/foundation/Log.h"
#include "platform/foundation/RegularExpression.h"

namespace vellora {
namespace {

using platform::Log;
using platform::RegularExpression;

// scheme (2), host (3), port (7), path (8); every part may be missing, so every entry
// gives a match, and what follows the match is ignored.
const RegularExpression& entrySplitter() {
    static const RegularExpression splitter = *RegularExpression::regularExpressionWithPattern(
        R"(^((\*|[A-Za-z-]+):/?/?)?(((\*\.)?[^*/:]+)|\*)?(:(\d+))?(/.*)?)");
    return splitter;
}

std::string lowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return lower;
}

}  // namespace

VLRWhitelist::VLRWhitelist(const std::vector<std::string>& array)
    : whitelist_(std::vector<VLRWhitelistPattern>()), permittedSchemes_(std::set<std::string>()) {
    for (const auto& origin : array) {
        addWhiteListEntry(origin);
    }
}

void VLRWhitelist::addWhiteListEntry(const std::string& origin) {
    if (!whitelist_) {
        return;
    }
    if (origin == "*") {
        Log::write("Unlimited access to network resources");
        whitelist_.reset();
        permittedSchemes_.reset();
        return;
    }
    const auto match = entrySplitter().firstMatchInString(origin);
    if (!match) {
        return;  // not expected: every part of an entry is optional
    }
    const auto group = [&](std::size_t index) -> const std::optional<std::string>& {
        return match->groups.at(index);
    };
    const auto& scheme = group(2);
    const auto& host = group(3);
    const auto& port = group(7);
    const auto& path = group(8);

    // The split ignores what follows its match, so "https://*example.com" silently
    // allows every https host: say what the entry became.
    const auto& whole = group(0);
    if (!whole || whole->size() < origin.size()) {
        Log::format(
            "WARNING: allow-list entry '{}' is read as '{}://{}{}{}'; the text '{}' is ignored",
            origin, scheme.value_or("http(s)"), host.value_or("*"), port ? ":" + *port : "",
            path.value_or("/*"), origin.substr(whole ? whole->size() : 0));
    }

    if (!scheme) {
        // A bare host stands for both web schemes.
        whitelist_->emplace_back(std::string("http"), host, port, path);
        whitelist_->emplace_back(std::string("https"), host, port, path);
    } else {
        whitelist_->emplace_back(scheme, host, port, path);
    }

    if (permittedSchemes_ && scheme) {
        if (*scheme == "*") {
            permittedSchemes_.reset();
        } else {
            permittedSchemes_->insert(*scheme);
        }
    }
}

bool VLRWhitelist::schemeIsAllowed(std::string_view scheme) const {
    static constexpr std::array<std::string_view, 4> kWebSchemes = {"http", "https", "ftp", "ftps"};
    const std::string lower = lowercased(scheme);
    if (std::find(kWebSchemes.begin(), kWebSchemes.end(), lower) != kWebSchemes.end()) {
        return true;
    }
    // Entries keep their schemes as written, so an upper-case custom scheme never matches.
    return !permittedSchemes_ || permittedSchemes_->contains(lower);
}

bool VLRWhitelist::URLIsAllowed(const platform::URL& url) const {
    return URLIsAllowed(url, true);
}

bool VLRWhitelist::URLIsAllowed(const platform::URL& url, bool logFailure) const {
    if (!whitelist_) {
        return true;
    }
    if (schemeIsAllowed(url.scheme()) &&
        std::any_of(whitelist_->begin(), whitelist_->end(),
                    [&](const VLRWhitelistPattern& pattern) { return pattern.matches(url); })) {
        return true;
    }
    if (logFailure) {
        Log::write(errorStringForURL(url));
    }
    return false;
}

std::string VLRWhitelist::errorStringForURL(const platform::URL& url) const {
    return fmt::format(fmt::runtime(whitelistRejectionFormatString), url.absoluteString());
}

}  // namespace vellora
