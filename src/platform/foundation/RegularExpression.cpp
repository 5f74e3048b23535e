/*
 * Searches UTF-8 text with ICU, which works on UTF-16, and answers in bytes of the caller's text.
 * Compiling checks the option bits and the encoding, then stores the ICU pattern with its group
 * count in a record that is not changed afterwards. A search converts the text to UTF-16 along
 * with a table from units to bytes, makes a matcher on it and maps the bounds it finds back
 * through that table. The find, count and replace calls share one loop that hands each match to a
 * callback, which decides whether to go on. The anchored tests run a matcher of their own, as they
 * need only a yes or no.
 */
#include "platform/foundation/RegularExpression.h"

#include <fmt/format.h>
#include <unicode/errorcode.h>
#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>
#include <utility>

namespace vellora::platform {

struct RegularExpression::Compiled {
    std::string pattern;
    unsigned options = 0;
    std::unique_ptr<icu::RegexPattern> regex;
    // Capture groups without group 0, the whole match: "(a)(b)" gives 2, and each Match then holds
    // 3 entries.
    std::int32_t groupCount = 0;
};

namespace {

// A new Option needs an entry here and a branch in icuFlags: without the first it is refused,
// without the second it is accepted and does nothing.
constexpr unsigned kKnownOptions =
    RegularExpression::CaseInsensitive | RegularExpression::AllowCommentsAndWhitespace |
    RegularExpression::IgnoreMetacharacters | RegularExpression::DotMatchesLineSeparators |
    RegularExpression::AnchorsMatchLines | RegularExpression::UseUnixLineSeparators |
    RegularExpression::UseUnicodeWordBoundaries;

// The bits must be translated one by one because ICU numbers its flags differently:
// CaseInsensitive is 1 here, while 1 means Unix line endings to ICU.
std::uint32_t icuFlags(unsigned options) {
    std::uint32_t flags = 0;
    if ((options & RegularExpression::CaseInsensitive) != 0) {
        flags |= UREGEX_CASE_INSENSITIVE;
    }
    if ((options & RegularExpression::AllowCommentsAndWhitespace) != 0) {
        flags |= UREGEX_COMMENTS;
    }
    if ((options & RegularExpression::IgnoreMetacharacters) != 0) {
        flags |= UREGEX_LITERAL;
    }
    if ((options & RegularExpression::DotMatchesLineSeparators) != 0) {
        flags |= UREGEX_DOTALL;
    }
    if ((options & RegularExpression::AnchorsMatchLines) != 0) {
        flags |= UREGEX_MULTILINE;
    }
    if ((options & RegularExpression::UseUnixLineSeparators) != 0) {
        flags |= UREGEX_UNIX_LINES;
    }
    if ((options & RegularExpression::UseUnicodeWordBoundaries) != 0) {
        flags |= UREGEX_UWORD;
    }
    return flags;
}

// UTF-8 text as the UTF-16 that ICU matches on, with the byte offset of every UTF-16
// unit (and of the end) so that results can be given back in bytes of the original.
struct Utf16Text {
    icu::UnicodeString units;
    // For "a", a two-byte letter and a four-byte emoji this holds 0, 1, 3, 3, 7: both halves of a
    // surrogate pair point at the character's first byte, and the last entry is the length of the
    // text.
    std::vector<std::size_t> byteOffsets;
    // Looked at for patterns only; a search goes ahead with the replacement characters.
    bool wellFormed = true;
    bool tooLarge = false;  // ICU strings stop at 2^31 units

    explicit Utf16Text(std::string_view utf8) {
        // UTF-8 never turns into more UTF-16 units than it has bytes, so this limit keeps the unit
        // count and the 32-bit index below in range.
        if (utf8.size() > static_cast<std::size_t>(INT32_MAX / 2)) {
            tooLarge = true;
            // Makes the pattern check, which tests wellFormed alone, refuse an oversized pattern
            // too. byteOffsets stays empty here, so byteOffset must not be called.
            wellFormed = false;
            return;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
        const auto length = static_cast<std::int32_t>(utf8.size());
        byteOffsets.reserve(utf8.size() + 1);
        std::int32_t i = 0;
        while (i < length) {
            const std::int32_t start = i;
            UChar32 c = 0;
            // Moves i past the character or ill-formed sequence, which is why start is saved
            // first; c is negative for an ill-formed one.
            U8_NEXT(bytes, i, length, c);
            if (c < 0) {
                c = 0xFFFD;  // an ill-formed sequence stands as one replacement character
                wellFormed = false;
            }
            units.append(c);
            for (int n = U16_LENGTH(c); n > 0; --n) {
                byteOffsets.push_back(static_cast<std::size_t>(start));
            }
        }
        byteOffsets.push_back(utf8.size());
    }

    // Takes 0 up to and including the number of units, unchecked. The -1 that ICU gives for an
    // unused group has to be filtered out before the call.
    std::size_t byteOffset(std::int64_t unit) const {
        return byteOffsets[static_cast<std::size_t>(unit)];
    }
};

// Reads the matcher's current match, so it may be called only after a successful find. input must
// be the conversion of this same text, since offsets from one cut the other.
RegularExpression::Match matchFrom(const icu::RegexMatcher& matcher, std::int32_t groupCount,
                                   const Utf16Text& input, std::string_view text) {
    RegularExpression::Match match{0, 0, {}};
    match.groups.reserve(static_cast<std::size_t>(groupCount) + 1);
    for (std::int32_t group = 0; group <= groupCount; ++group) {
        UErrorCode status = U_ZERO_ERROR;
        const std::int64_t start = matcher.start64(group, status);
        const std::int64_t end = matcher.end64(group, status);
        if (U_FAILURE(status) || start < 0) {
            // The placeholder keeps later groups at their own index: "(a)|(b)" on "b" gives "b",
            // nothing, "b".
            match.groups.emplace_back(std::nullopt);
            continue;
        }
        const std::size_t first = input.byteOffset(start);
        const std::size_t last = input.byteOffset(end);
        if (group == 0) {
            match.offset = first;
            match.length = last - first;
        }
        match.groups.emplace_back(std::string(text.substr(first, last - first)));
    }
    return match;
}

// Calls visit(match) for each match from the start of the text while it answers true.
template <typename Visit>
void forEachMatch(const icu::RegexPattern& regex, std::int32_t groupCount, std::string_view text,
                  Visit&& visit) {
    // The matcher refers to this string without copying it, so input must outlive it.
    const Utf16Text input(text);
    UErrorCode status = U_ZERO_ERROR;
    // Oversized text counts as having no match, so a replacement returns it unchanged.
    if (input.tooLarge) {
        return;
    }
    std::unique_ptr<icu::RegexMatcher> matcher(regex.matcher(input.units, status));
    if (U_FAILURE(status)) {
        return;
    }
    // A failure inside a search (stack or time limits) ends the matches found so far.
    while (matcher->find(status) && U_SUCCESS(status)) {
        // Each find resumes where the last match ended and steps on by itself after an empty one:
        // "x*" on "ab" is visited at 0, 1 and 2, and then the loop ends.
        if (!visit(matchFrom(*matcher, groupCount, input, text))) {
            return;
        }
    }
}

}  // namespace

RegularExpression::RegularExpression(std::shared_ptr<const Compiled> compiled)
    : compiled_(std::move(compiled)) {
}

// Each failure leaves through fail, which writes *error only when the caller gave one. On success
// *error keeps what it held before.
std::optional<RegularExpression> RegularExpression::regularExpressionWithPattern(
    std::string_view pattern, unsigned options, std::string* error) {
    auto fail = [error](std::string reason) -> std::optional<RegularExpression> {
        if (error != nullptr) {
            *error = std::move(reason);
        }
        return std::nullopt;
    };
    if ((options & ~kKnownOptions) != 0) {
        // Names only the offending bits: options 0x81 are reported as 0x80.
        return fail(fmt::format("unknown option bits {:#x}", options & ~kKnownOptions));
    }
    const Utf16Text patternUnits(pattern);
    // Otherwise the pattern would be compiled with U+FFFD in place of the bad bytes and match
    // something other than what was asked for.
    if (!patternUnits.wellFormed) {
        return fail("pattern is not valid UTF-8");
    }
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> regex(
        icu::RegexPattern::compile(patternUnits.units, icuFlags(options), parseError, status));
    if (U_FAILURE(status) || !regex) {
        // parseError starts zeroed and ICU counts lines from 1, so 0 means that no position was
        // reported.
        if (parseError.line > 0) {
            return fail(fmt::format("{} at line {}, column {}", u_errorName(status),
                                    parseError.line, parseError.offset));
        }
        return fail(u_errorName(status));
    }
    auto compiled = std::make_shared<Compiled>();
    compiled->pattern = std::string(pattern);
    compiled->options = options;
    // The group count is known to matchers only.
    std::unique_ptr<icu::RegexMatcher> probe(regex->matcher(status));
    if (U_FAILURE(status) || !probe) {
        return fail(u_errorName(status));
    }
    compiled->groupCount = probe->groupCount();
    // Moving the pointer leaves the pattern object where it is, so probe, which is still alive,
    // keeps a valid reference to it.
    compiled->regex = std::move(regex);
    return RegularExpression(std::move(compiled));
}

const std::string& RegularExpression::pattern() const {
    return compiled_->pattern;
}

unsigned RegularExpression::options() const {
    return compiled_->options;
}

std::size_t RegularExpression::numberOfCaptureGroups() const {
    return static_cast<std::size_t>(compiled_->groupCount);
}

bool RegularExpression::matches(std::string_view text) const {
    return firstMatchInString(text).has_value();
}

// Not the same as comparing the length of the first match: "a|ab" finds "a" first in "ab", but
// here the matcher backtracks to "ab" and the answer is true. A failure such as a reached stack
// limit counts as no match.
bool RegularExpression::matchesEntireString(std::string_view text) const {
    const Utf16Text input(text);
    if (input.tooLarge) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->regex->matcher(input.units, status));
    return U_SUCCESS(status) && matcher->matches(status) && U_SUCCESS(status);
}

// "b" is found in "ab" by matches but not here, as the matcher does not move on from the start.
bool RegularExpression::matchesAtStart(std::string_view text) const {
    const Utf16Text input(text);
    if (input.tooLarge) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->regex->matcher(input.units, status));
    return U_SUCCESS(status) && matcher->lookingAt(status) && U_SUCCESS(status);
}

std::optional<RegularExpression::Match> RegularExpression::firstMatchInString(
    std::string_view text) const {
    std::optional<Match> first;
    forEachMatch(*compiled_->regex, compiled_->groupCount, text, [&first](Match match) {
        first = std::move(match);
        // Ends the loop, so the text after the first match is not searched.
        return false;
    });
    return first;
}

std::vector<RegularExpression::Match> RegularExpression::matchesInString(
    std::string_view text) const {
    std::vector<Match> all;
    forEachMatch(*compiled_->regex, compiled_->groupCount, text, [&all](Match match) {
        all.push_back(std::move(match));
        return true;
    });
    return all;
}

// Matches do not overlap: "aa" counts once in "aaa" and twice in "aaaa".
std::size_t RegularExpression::numberOfMatchesInString(std::string_view text) const {
    std::size_t count = 0;
    forEachMatch(*compiled_->regex, compiled_->groupCount, text, [&count](const Match&) {
        ++count;
        return true;
    });
    return count;
}

// Copies the text between matches from the original bytes and expands the template anew for each
// match: "b" replaced by "[$0]" in "abc" appends "a", "[b]" and, after the loop, "c".
std::string RegularExpression::stringByReplacingMatchesInString(
    std::string_view text, std::string_view replacementTemplate) const {
    const auto groupCount = static_cast<std::size_t>(compiled_->groupCount);
    auto appendGroup = [](std::string& out, const Match& match, std::size_t group) {
        // A number beyond the last group adds nothing, just as an unused group does: "$7" vanishes
        // when there are two groups.
        if (group < match.groups.size() && match.groups[group]) {
            out += *match.groups[group];
        }
    };

    std::string out;
    std::size_t copied = 0;
    forEachMatch(*compiled_->regex, compiled_->groupCount, text, [&](const Match& match) {
        out += text.substr(copied, match.offset - copied);
        copied = match.offset + match.length;
        const std::string_view tmpl = replacementTemplate;
        for (std::size_t i = 0; i < tmpl.size(); ++i) {
            const char c = tmpl[i];
            // Tested before "$", so "\$1" gives the text "$1". A backslash that ends the template
            // has nothing to take and is copied itself.
            if (c == '\\' && i + 1 < tmpl.size()) {
                out.push_back(tmpl[++i]);
                continue;
            }
            if (c != '$' || i + 1 == tmpl.size()) {
                out.push_back(c);
                continue;
            }
            const char next = tmpl[i + 1];
            if (next >= '0' && next <= '9') {
                // The first digit always counts; more digits while they still name a group.
                std::size_t group = static_cast<std::size_t>(next - '0');
                // With 12 groups "$123" is group 12 and then "3"; with 5 groups "$12" is group 1
                // and then "2". Stopping at groupCount also keeps the number from overflowing on a
                // long run of digits.
                std::size_t end = i + 2;
                while (end < tmpl.size() && tmpl[end] >= '0' && tmpl[end] <= '9') {
                    const std::size_t longer =
                        group * 10 + static_cast<std::size_t>(tmpl[end] - '0');
                    if (longer > groupCount) {
                        break;
                    }
                    group = longer;
                    ++end;
                }
                appendGroup(out, match, group);
                i = end - 1;
                continue;
            }
            if (next == '{') {
                const std::size_t close = tmpl.find('}', i + 2);
                if (close != std::string_view::npos) {
                    const std::string_view name = tmpl.substr(i + 2, close - i - 2);
                    UErrorCode status = U_ZERO_ERROR;
                    const std::int32_t group = compiled_->regex->groupNumberFromName(
                        name.data(), static_cast<std::int32_t>(name.size()), status);
                    if (U_SUCCESS(status) && group >= 0) {
                        appendGroup(out, match, static_cast<std::size_t>(group));
                        i = close;
                        continue;
                    }
                }
            }
            // Reached for "$" before an ordinary character, an unclosed brace or an unknown name.
            // Only the "$" is written and the rest is read as template text, so "${x}" comes out
            // unchanged when no group is named x.
            out.push_back(c);
        }
        return true;
    });
    // With no match copied is still 0, and the whole text is returned.
    out += text.substr(copied);
    return out;
}

// Works on single bytes, which cannot split a character: the listed ones are ASCII, and the bytes
// of longer UTF-8 characters are 0x80 or above. Blanks and "#" are listed because they have a
// meaning under AllowCommentsAndWhitespace.
std::string RegularExpression::escapedPatternForString(std::string_view text) {
    static constexpr std::string_view kSpecial = "\\*?+[](){}^$|./# \t\n\r\f";
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        if (kSpecial.find(c) != std::string_view::npos) {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace vellora::platform
