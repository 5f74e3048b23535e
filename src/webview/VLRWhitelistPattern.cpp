/*
 * Turns the parts of an allow-list entry into tests and runs them against a URL. The constructor
 * leaves a component unset when the entry omits it or gives its wildcard; scheme, host and path
 * are compiled through regexFromPattern(), the port is read as a number. matches() then goes
 * through the set components and stops at the first that fails.
 */
#include "webview/VLRWhitelistPattern.h"

#include <cctype>
#include <limits>

namespace vellora {
namespace {

using platform::RegularExpression;

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The leading integer of the text, as a number reader of the phone would take it:
// blanks skipped, optional sign, 0 without digits, clamped when out of range.
long long integerValue(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    constexpr long long kMax = std::numeric_limits<long long>::max();
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0; ++at) {
        const int digit = text[at] - '0';
        // Checked before multiplying, as signed overflow is undefined. After 922337203685477580 a
        // 7 still fits and gives the maximum exactly; an 8 is clamped.
        if (value > (kMax - digit) / 10) {
            return negative ? std::numeric_limits<long long>::min() : kMax;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

}  // namespace

bool VLRWhitelistPattern::Test::accepts(std::string_view component) const {
    // The whole component: "$" alone would also accept a final line break ("%0A").
    return expression && expression->matchesEntireString(component);
}

VLRWhitelistPattern::Test VLRWhitelistPattern::compile(const std::string& pattern,
                                                       unsigned options) {
    return Test{RegularExpression::regularExpressionWithPattern(pattern, options)};
}

VLRWhitelistPattern::VLRWhitelistPattern(const std::optional<std::string>& scheme,
                                         const std::optional<std::string>& host,
                                         const std::optional<std::string>& port,
                                         const std::optional<std::string>& path) {
    if (scheme && *scheme != "*") {
        scheme_ = compile(regexFromPattern(*scheme, false), RegularExpression::CaseInsensitive);
    }
    if (host && *host != "*") {
        // "*.example.com" loses its first two characters and leaves "example.com".
        // "a.b.example.com" passes, "badexample.com" does not, because the optional prefix has to
        // end in a dot.
        if (host->starts_with("*.")) {
            // The domain itself and any name ending in a dot and the domain.
            host_ = compile("([a-z0-9.-]*\\.)?" + regexFromPattern(host->substr(2), false),
                            RegularExpression::CaseInsensitive);
        } else {
            host_ = compile(regexFromPattern(*host, false), RegularExpression::CaseInsensitive);
        }
    }
    if (port && *port != "*") {
        port_ = integerValue(*port);
    }
    if (path && *path != "/*") {
        // No options here: the path is compared with its case, unlike scheme and host.
        path_ = compile(regexFromPattern(*path, true), 0);
    }
}

bool VLRWhitelistPattern::matches(const platform::URL& url) const {
    if (scheme_ && !scheme_->accepts(url.scheme())) {
        return false;
    }
    if (host_) {
        const auto host = url.host();
        // A host test needs a host, so a URL without one is rejected; the port below works the
        // same way.
        if (!host || !host_->accepts(*host)) {
            return false;
        }
    }
    if (port_) {
        const auto port = url.port();
        if (!port || *port != *port_) {
            return false;
        }
    }
    return !path_ || path_->accepts(url.path());
}

std::string VLRWhitelistPattern::regexFromPattern(std::string_view pattern, bool allowWildcards) {
    std::string regex = RegularExpression::escapedPatternForString(pattern);
    if (allowWildcards) {
        replaceAll(regex, "\\*", ".*");
        constexpr std::string_view kAnyBelow = "\\/.*";
        if (regex.ends_with(kAnyBelow)) {
            regex = regex.substr(0, regex.size() - kAnyBelow.size()) + "(\\/.*)?";
        }
    }
    return regex + "$";
}

}  // namespace vellora
