#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/URL.h"

namespace vellora {

// One allow-list entry compiled into tests of a URL's scheme, host, port and path.
// A component without a test accepts anything, also a URL that lacks it.
class VLRWhitelistPattern {
  public:
    // initWithScheme:host:port:path: — "*" (and, for the path, "/*") means any.
    VLRWhitelistPattern(const std::optional<std::string>& scheme,
                        const std::optional<std::string>& host,
                        const std::optional<std::string>& port,
                        const std::optional<std::string>& path);

    bool matches(const platform::URL& url) const;

    // The text as a pattern that matches it literally up to its end; with wildcards
    // "*" stands for any run of characters, and a trailing "/*" also accepts the
    // text without its final slash.
    static std::string regexFromPattern(std::string_view pattern, bool allowWildcards);

  private:
    // A component test. An expression that could not be compiled accepts nothing.
    struct Test {
        std::optional<platform::RegularExpression> expression;
        bool accepts(std::string_view component) const;
    };

    static Test compile(const std::string& pattern, unsigned options);

    std::optional<Test> scheme_;
    std::optional<Test> host_;
    std::optional<long long> port_;
    std::optional<Test> path_;
};

}  // namespace vellora
