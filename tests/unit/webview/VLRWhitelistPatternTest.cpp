/*
 * Checks how one allow-list pattern is turned into regular expressions and matched against URLs.
 * The first test fixes the exact regex text made from a pattern, with and without wildcards. The
 * second builds patterns from scheme, host, port and path and runs them against parsed URLs, so it
 * covers the regex, the decoding and the case rules together. Both tests loop over tables, and a
 * new rule is best added as a row with a near miss beside it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "webview/VLRWhitelistPattern.h"

namespace vellora {
namespace {

using Text = std::optional<std::string>;
// Stands for a component that was not given, which leaves that part of the URL untested: four of
// them match even "weird:opaque".
constexpr std::nullopt_t any = std::nullopt;

// Parses a table's URL text. EXPECT_TRUE records a failure without leaving the function, and
// ASSERT_TRUE cannot be used where a value is returned, so a return value is still needed after a
// failed parse.
platform::URL url(const char* text) {
    auto parsed = platform::URL::URLWithString(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? *parsed : *platform::URL::URLWithString("");
}

TEST(VLRWhitelistPattern, TurnsTextIntoAnAnchoredPattern) {
    const struct {
        const char* text;
        bool allowWildcards;
        const char* regex;
    } cases[] = {
        {"example.com", false, R"(example\.com$)"},
        {"a*b", false, R"(a\*b$)"},
        {"/a*b", true, R"(\/a.*b$)"},
        {"/a/*/b", true, R"(\/a\/.*\/b$)"},
        // A trailing "/*" also takes the folder without its final slash.
        {"/docs/*", true, R"(\/docs(\/.*)?$)"},
        {"/*", true, R"((\/.*)?$)"},
        {"/docs/*", false, R"(\/docs\/\*$)"},
        {"/a+b?(c)[d]^$|", true, R"(\/a\+b\?\(c\)\[d\]\^\$\|$)"},
        {"", true, "$"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLRWhitelistPattern::regexFromPattern(c.text, c.allowWildcards), c.regex)
            << c.text << (c.allowWildcards ? " with wildcards" : "");
    }
}

// Rows set near misses beside matches. "*.example.com" takes example.com itself and subdomains of
// any depth, but "badexample.com" fails because a dot must precede the name. "/a*z" takes "/abcz"
// but not "/abcz/", since the match must end at the "z". Port "08080" matches 8080, so a leading
// zero makes no difference.
TEST(VLRWhitelistPattern, TestsOnlyTheComponentsItWasGiven) {
    const struct {
        Text scheme, host, port, path;
        const char* url;
        bool matches;
    } cases[] = {
        {any, any, any, any, "weird:opaque", true},
        {"*", "*", "*", "/*", "x-y://h:1/p", true},
        {"https", any, any, any, "HTTPS://a/b", true},
        {"https", any, any, any, "https-not://a/b", false},
        {"https", any, any, any, "http://a/b", false},
        // A host test needs a host.
        {"https", "example.com", any, any, "https:/example.com", false},
        {"https", "example.com", any, any, "https://EXAMPLE.com", true},
        {"https", "example.com", any, any, "https://example.com.evil.net", false},
        {"https", "example.com", any, any, "https://wwwexample.com", false},
        {"https", "*.example.com", any, any, "https://example.com", true},
        {"https", "*.example.com", any, any, "https://a.B.Example.COM/x", true},
        {"https", "*.example.com", any, any, "https://badexample.com", false},
        {"https", "*.example.com", any, any, "https://example.com.evil.net", false},
        // A port must be given explicitly, even the scheme's own.
        {"http", "h", "8080", any, "http://h:8080/", true},
        {"http", "h", "8080", any, "http://h/", false},
        {"http", "h", "80", any, "http://h/", false},
        {"http", "h", "80", any, "http://h:80/", true},
        {"http", "h", "08080", any, "http://h:8080/", true},
        // Paths are compared decoded and case-sensitively.
        {"https", "h", any, "/docs/*", "https://h/docs", true},
        {"https", "h", any, "/docs/*", "https://h/docs/", true},
        {"https", "h", any, "/docs/*", "https://h/docs/a/b.html?q#f", true},
        {"https", "h", any, "/docs/*", "https://h/docsearch", false},
        {"https", "h", any, "/docs/*", "https://h/Docs/a", false},
        {"https", "h", any, "/docs/*", "https://h", false},
        {"https", "h", any, "/a b", "https://h/a%20b", true},
        {"https", "h", any, "/a.b", "https://h/axb", false},
        {"https", "h", any, "/a*z", "https://h/abcz", true},
        {"https", "h", any, "/a*z", "https://h/abcz/", false},
        // "$" of the pattern also matches before a final line break; the whole decoded
        // component must match, so an encoded one is refused.
        {"https", "h", any, "/exact", "https://h/exact%0A", false},
        {"https", "h", any, "/exact", "https://h/exact%0D%0A", false},
        {"https", "example.com", any, any, "https://example.com%0A/", false},
        {"https", "*.example.com", any, any, "https://a.example.com%0A/", false},
        {"https", "h", any, "/docs/*", "https://h/docs%0A", false},
    };
    for (const auto& c : cases) {
        // The arguments go in the order scheme, host, port, path, the same as the columns of the
        // table.
        const VLRWhitelistPattern pattern(c.scheme, c.host, c.port, c.path);
        EXPECT_EQ(pattern.matches(url(c.url)), c.matches)
            << c.scheme.value_or("(any)") << " " << c.host.value_or("(any)") << " "
            << c.port.value_or("(any)") << " " << c.path.value_or("(any)") << " vs " << c.url;
    }
}

}  // namespace
}  // namespace vellora
