#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::platform {

// A compiled regular expression (ICU syntax) over UTF-8 text. Offsets and lengths are
// in bytes of the text given. Bytes that are not valid UTF-8 are matched as U+FFFD, one
// per ill-formed sequence, and come back unchanged inside matches, groups and the
// unmatched parts of a replacement.
//
// Copies share the compiled pattern, which never changes; every call makes its own
// matcher, so one object may be used from several threads at once.
class RegularExpression {
  public:
    enum Option : unsigned {
        CaseInsensitive = 1u << 0,
        AllowCommentsAndWhitespace = 1u << 1,
        IgnoreMetacharacters = 1u << 2,
        DotMatchesLineSeparators = 1u << 3,
        AnchorsMatchLines = 1u << 4,
        UseUnixLineSeparators = 1u << 5,
        UseUnicodeWordBoundaries = 1u << 6,
    };

    struct Match {
        std::size_t offset;
        std::size_t length;
        // groups[0] is the whole match; a group that took no part in it is nothing.
        std::vector<std::optional<std::string>> groups;
    };

    // Nothing for a pattern that does not compile, is not valid UTF-8, or with option
    // bits not listed above; *error then names the reason (for a syntax error the ICU
    // error name with its line and column in the pattern).
    static std::optional<RegularExpression> regularExpressionWithPattern(
        std::string_view pattern, unsigned options = 0, std::string* error = nullptr);

    const std::string& pattern() const;
    unsigned options() const;
    std::size_t numberOfCaptureGroups() const;

    bool matches(std::string_view text) const;  // a match anywhere in the text
    bool matchesEntireString(std::string_view text) const;
    // A match that begins at the first character and may end anywhere.
    bool matchesAtStart(std::string_view text) const;

    std::optional<Match> firstMatchInString(std::string_view text) const;
    std::vector<Match> matchesInString(std::string_view text) const;
    std::size_t numberOfMatchesInString(std::string_view text) const;

    // Every match replaced by the template: "$n" is group n (as many digits as still
    // name a group), "${name}" a named group, a group that took no part gives nothing;
    // "\" takes the next character literally; any other "$" is itself.
    std::string stringByReplacingMatchesInString(std::string_view text,
                                                 std::string_view replacementTemplate) const;

    // The text with every character that has a meaning in a pattern, and "/", preceded
    // by a backslash, so that it matches itself ("*" becomes "\*", "/" becomes "\/").
    static std::string escapedPatternForString(std::string_view text);

  private:
    struct Compiled;

    explicit RegularExpression(std::shared_ptr<const Compiled> compiled);

    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace vellora::platform
