/*
 * Checks RegularExpression, a wrapper around ICU patterns that takes and returns UTF-8. The first
 * half covers options, anchoring, byte offsets, groups and replacement templates, mostly as tables
 * of pattern, text and expected result. The second half covers error messages, text that is not
 * valid UTF-8, escaping, and the patterns used for colours and allow-list entries. Most patterns
 * go through one helper, which reports a pattern that does not compile and lets the test carry on.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RegularExpression.h"

namespace vellora::platform {
namespace {

using Groups = std::vector<std::optional<std::string>>;
// Marks a group that took no part in the match, which is not the same as a group that matched an
// empty string.
constexpr std::nullopt_t none = std::nullopt;

RegularExpression compile(std::string_view pattern, unsigned options = 0) {
    std::string error;
    auto regex = RegularExpression::regularExpressionWithPattern(pattern, options, &error);
    EXPECT_TRUE(regex.has_value()) << pattern << ": " << error;
    // The fallback is an empty negative lookahead, which can never match. A bad pattern is thus
    // reported once and the caller still gets a usable object, not an empty optional.
    return regex ? *regex : *RegularExpression::regularExpressionWithPattern("(?!)");
}

TEST(RegularExpression, EachOptionChangesWhatMatches) {
    using R = RegularExpression;
    struct Case {
        const char* pattern;
        unsigned options;
        const char* text;
        bool matches;
    };
    // Most rows come in pairs with the same pattern and text, so only the option can explain the
    // different result. A lone "\r" ends a line unless Unix separators are asked for. In "don't"
    // the plain rule sees a boundary at the apostrophe, so "t" stands alone, while the Unicode
    // rule takes the whole as one word.
    const Case cases[] = {
        {"abc", 0, "xABCx", false},
        {"abc", R::CaseInsensitive, "xABCx", true},
        {"\xC3\xA9t\xC3\xA9", 0, "\xC3\x89T\xC3\x89", false},
        {"\xC3\xA9t\xC3\xA9", R::CaseInsensitive, "\xC3\x89T\xC3\x89", true},
        {"a b # comment", 0, "ab", false},
        {"a b # comment", R::AllowCommentsAndWhitespace, "ab", true},
        {"a.b*", 0, "axbb", true},
        {"a.b*", R::IgnoreMetacharacters, "axbb", false},
        {"a.b*", R::IgnoreMetacharacters, "[a.b*]", true},
        {"a.b", 0, "a\nb", false},
        {"a.b", R::DotMatchesLineSeparators, "a\nb", true},
        {"^b$", 0, "a\nb\nc", false},
        {"^b$", R::AnchorsMatchLines, "a\nb\nc", true},
        {"^b$", R::AnchorsMatchLines, "a\rb\rc", true},
        {"^b$", R::AnchorsMatchLines | R::UseUnixLineSeparators, "a\rb\rc", false},
        {"\\bt\\b", 0, "don't", true},
        {"\\bt\\b", R::UseUnicodeWordBoundaries, "don't", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compile(c.pattern, c.options).matches(c.text), c.matches)
            << c.pattern << " options " << c.options << " on " << c.text;
    }
}

TEST(RegularExpression, AnchoredAndUnanchoredMatching) {
    const RegularExpression regex = compile("ab+");
    struct Case {
        const char* text;
        bool anywhere;
        bool atStart;
        bool entire;
    };
    // In "abbc" the match starts at the beginning but leaves the "c" over, so it is not the entire
    // string. The empty text fails all three because the pattern needs at least "ab".
    const Case cases[] = {
        {"abbb", true, true, true},
        {"abbc", true, true, false},
        {"cabb", true, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(regex.matches(c.text), c.anywhere) << c.text;
        EXPECT_EQ(regex.matchesAtStart(c.text), c.atStart) << c.text;
        EXPECT_EQ(regex.matchesEntireString(c.text), c.entire) << c.text;
    }
}

TEST(RegularExpression, ColourPatternAcceptsThreeSixAndEightDigitsInAnyCase) {
    // The short form takes only "#", which is why "0xabc" is refused. The long form takes an
    // optional pair and then six digits, so four, five and seven digits fit neither.
    const RegularExpression colour = compile("^(#[0-9A-F]{3}|(0x|#)([0-9A-F]{2})?[0-9A-F]{6})$",
                                             RegularExpression::CaseInsensitive);
    const std::pair<const char*, bool> cases[] = {
        {"#abc", true},      {"#ABC", true},       {"#a0b1c2", true}, {"0xA0B1C2", true},
        {"#80a0b1c2", true}, {"0X80A0B1C2", true}, {"#abcd", false},  {"#12345", false},
        {"0xabc", false},    {"#ggg", false},      {"abc", false},    {"#abc ", false},
        {"#a0b1c2d", false}, {"", false},
    };
    for (const auto& [text, accepted] : cases) {
        EXPECT_EQ(colour.matches(text), accepted) << text;
    }
    const auto alpha = colour.firstMatchInString("0x80A0B1C2");
    ASSERT_TRUE(alpha.has_value());
    // The optional pair takes "80" first, and the six digits that must follow are still there.
    // With only six digits in all, the pair has to give its two back and its group is absent.
    EXPECT_EQ(alpha->groups, (Groups{"0x80A0B1C2", "0x80A0B1C2", "0x", "80"}));
    const auto shortForm = colour.firstMatchInString("#abc");
    ASSERT_TRUE(shortForm.has_value());
    // The short form is the other branch, so the groups for the prefix and the pair are absent,
    // not empty.
    EXPECT_EQ(shortForm->groups, (Groups{"#abc", "#abc", none, none}));
}

// In the text, the "b" starts a new literal because it is a hex digit and would otherwise be read
// as part of the escape before it.
TEST(RegularExpression, MatchesReportByteOffsetsAndAbsentGroups) {
    // "é" is two bytes in UTF-8 and one unit in UTF-16: offsets must be bytes.
    const auto matches = compile("(\xC3\xA9+)|(b)")
                             .matchesInString(
                                 "a\xC3\xA9\xC3\xA9"
                                 "b\xC3\xA9");
    ASSERT_EQ(matches.size(), 3u);
    // The "a" is byte 0 and the two accented letters fill bytes 1 to 4, so "b" is at 5 and the
    // last letter at 6. Counted in UTF-16 units, the first match would have length 2 and "b" would
    // be at 3.
    EXPECT_EQ(matches[0].offset, 1u);
    EXPECT_EQ(matches[0].length, 4u);
    EXPECT_EQ(matches[0].groups, (Groups{"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9", none}));
    EXPECT_EQ(matches[1].offset, 5u);
    EXPECT_EQ(matches[1].groups, (Groups{"b", none, "b"}));
    EXPECT_EQ(matches[2].offset, 6u);
    EXPECT_EQ(matches[2].length, 2u);

    // Characters beyond the basic plane take two UTF-16 units and four bytes.
    const auto emoji = compile("x").firstMatchInString("\xF0\x9F\x98\x80x");
    ASSERT_TRUE(emoji.has_value());
    EXPECT_EQ(emoji->offset, 4u);

    // Empty matches advance one character at a time and include the end.
    const auto empty = compile("x*").matchesInString("a\xC3\xA9");
    // The matches are at bytes 0, 1 and 3. Byte 2 lies inside the accented letter and must not be
    // reported.
    ASSERT_EQ(empty.size(), 3u);
    EXPECT_EQ(empty[1].offset, 1u);
    EXPECT_EQ(empty[2].offset, 3u);
    EXPECT_EQ(compile("x*").numberOfMatchesInString("a\xC3\xA9"), 3u);
    EXPECT_EQ(compile("z").numberOfMatchesInString("abc"), 0u);
    EXPECT_FALSE(compile("z").firstMatchInString("abc").has_value());
}

TEST(RegularExpression, ReplacementTemplatesExpandGroups) {
    struct Case {
        const char* pattern;
        const char* text;
        const char* replacement;
        const char* expected;
    };
    // With two groups, "$12" cannot mean group 12, so it is group 1 followed by a "2". An unknown
    // number gives nothing, but an unknown name stays in the text as written. A backslash makes
    // the next "$" or backslash literal. "x*" matches the empty string before "a", before "b" and
    // at the end, which gives "-a-b-".
    const Case cases[] = {
        {"(\\w+)@(\\w+)", "a@b, c@d", "$2 at $1", "b at a, d at c"},
        {"(\\w+)@(\\w+)", "a@b", "[$0]", "[a@b]"},
        {"(\\w+)@(\\w+)", "a@b", "\\$1\\\\", "$1\\"},
        {"(\\w+)@(\\w+)", "a@b", "$12", "a2"},   // only as many digits as name a group
        {"(\\w+)@(\\w+)", "a@b", "<$9>", "<>"},  // a group that does not exist
        {"(\\w+)@(\\w+)", "a@b", "$x$", "$x$"},  // "$" without a group is itself
        {"(a)|(b)", "ab", "[$1$2]", "[a][b]"},   // absent groups give nothing
        {"(?<user>\\w+)@(?<host>\\w+)", "a@b", "${host}/${user}", "b/a"},
        {"(?<user>\\w+)@\\w+", "a@b", "${nobody}", "${nobody}"},
        {"x*", "ab", "-", "-a-b-"},
        {"\xC3\xA9", "caf\xC3\xA9 \xC3\xA9t\xC3\xA9", "e", "cafe ete"},
        {"z", "abc", "$0$0", "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compile(c.pattern).stringByReplacingMatchesInString(c.text, c.replacement),
                  c.expected)
            << c.pattern << " / " << c.replacement;
    }
}

TEST(RegularExpression, InvalidPatternsAreRefusedWithTheirError) {
    struct Case {
        std::string pattern;
        unsigned options;
        const char* error;
    };
    // The last two rows differ from the others: they are refused for the encoding of the pattern
    // and for an option bit with no meaning, and their messages carry no ICU error name. Bit 7 is
    // 0x80.
    const Case cases[] = {
        {"(abc", 0, "U_REGEX_MISMATCHED_PAREN"},    {"[ab", 0, "U_REGEX_MISSING_CLOSE_BRACKET"},
        {"[b-a]", 0, "U_REGEX_INVALID_RANGE"},      {"a{2,1}", 0, "U_REGEX_MAX_LT_MIN"},
        {"*a", 0, "U_REGEX_RULE_SYNTAX"},           {"a\xFF", 0, "pattern is not valid UTF-8"},
        {"a", 1u << 7, "unknown option bits 0x80"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(RegularExpression::regularExpressionWithPattern(c.pattern, c.options, &error)
                         .has_value())
            << c.pattern;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.pattern << ": " << error;
    }
    std::string error;
    // The result is ignored because only the message matters here: the error name followed by a
    // line and a column.
    RegularExpression::regularExpressionWithPattern("ab(c", 0, &error);
    EXPECT_EQ(error, "U_REGEX_MISMATCHED_PAREN at line 1, column 4");
    // The error argument may be left out, and a bad pattern must still be refused.
    EXPECT_FALSE(RegularExpression::regularExpressionWithPattern("(").has_value());

    const RegularExpression valid = compile("a(b)(c)?", RegularExpression::CaseInsensitive);
    EXPECT_EQ(valid.pattern(), "a(b)(c)?");
    EXPECT_EQ(valid.options(), RegularExpression::CaseInsensitive);
    // The count comes from the pattern, so the optional second group is included whether or not it
    // takes part in a match.
    EXPECT_EQ(valid.numberOfCaptureGroups(), 2u);
}

TEST(RegularExpression, InvalidUtf8TextMatchesAsReplacementCharactersAndSurvivesReplacement) {
    const std::string text = std::string("a\xFF") + "b\xE2\x82";  // stray byte, truncated end
    const auto match = compile("a.b").firstMatchInString(text);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->offset, 0u);
    // The stray byte is matched as U+FFFD but still counts as the one byte it is in the text.
    // Measuring the converted text would give 5, since U+FFFD takes three bytes in UTF-8.
    EXPECT_EQ(match->length, 3u);
    EXPECT_EQ(match->groups[0], std::string("a\xFF"
                                            "b"));
    EXPECT_TRUE(compile("\\x{FFFD}$").matches(text));
    // Text outside the match is copied from the input, so both broken sequences survive and are
    // not turned into replacement characters.
    EXPECT_EQ(compile("b").stringByReplacingMatchesInString(text, "B"),
              "a\xFF"
              "B\xE2\x82");
    // Five bytes, but four characters: the unfinished sequence at the end counts as one.
    EXPECT_EQ(compile(".").numberOfMatchesInString(text), 4u);
}

TEST(RegularExpression, EscapedPatternMatchesExactlyItsText) {
    EXPECT_EQ(RegularExpression::escapedPatternForString("/a*b.c/"), "\\/a\\*b\\.c\\/");
    std::string everything;
    // Goes from the space to "~", so it covers the printable ASCII characters and with them the
    // pattern syntax.
    for (char c = 0x20; c < 0x7F; ++c) {
        everything.push_back(c);
    }
    everything += "\t\n\xC3\xA9";
    const std::string escaped = RegularExpression::escapedPatternForString(everything);
    // With comments and whitespace allowed, a bare space, newline or "#" in a pattern would be
    // skipped, so these must be escaped as well.
    for (const unsigned options : {0u, unsigned{RegularExpression::AllowCommentsAndWhitespace}}) {
        const RegularExpression regex = compile(escaped, options);
        EXPECT_TRUE(regex.matchesEntireString(everything)) << options;
        // The first character is a space. Dropping it must break the match, which proves that the
        // pattern does not ignore it.
        EXPECT_FALSE(regex.matches(everything.substr(1))) << options;
    }
}

// The allow list turns configuration entries into patterns: wildcards become ".*", a
// path ending in "/*" also matches without the slash, and "$" ends every pattern.
std::string allowListPattern(const std::string& text, bool allowWildcards) {
    // Escaping comes first, so a wildcard is looked for below in its escaped form of two
    // characters. Doing it last would escape the ".*" again.
    std::string pattern = RegularExpression::escapedPatternForString(text);
    if (allowWildcards) {
        // Both forms are two characters long, so the text keeps its length and at + 2 is just
        // behind the replacement.
        for (std::size_t at = pattern.find("\\*"); at != std::string::npos;
             at = pattern.find("\\*", at + 2)) {
            pattern.replace(at, 2, ".*");
        }
        if (pattern.ends_with("\\/.*")) {
            pattern = pattern.substr(0, pattern.size() - 4) + "(\\/.*)?";
        }
    }
    return pattern + "$";
}

TEST(RegularExpression, SplitsAllowListEntriesIntoSchemeHostPortAndPath) {
    const RegularExpression split =
        compile("^((\\*|[A-Za-z-]+):/?/?)?(((\\*\\.)?[^*/:]+)|\\*)?(:(\\d+))?(/.*)?");
    struct Case {
        const char* entry;
        std::optional<std::string> scheme;
        std::optional<std::string> host;
        std::optional<std::string> port;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"https://*.example.com/*", "https", "*.example.com", none, "/*"},
        {"http://localhost:8080/api/v1", "http", "localhost", "8080", "/api/v1"},
        {"example.org/docs/*", none, "example.org", none, "/docs/*"},
        {"tel:*", "tel", "*", none, none},
        {"my-app://", "my-app", none, none, none},
        {"*://*/*", "*", "*", none, "/*"},
        {"*", none, "*", none, none},
        {"", none, none, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto match = split.firstMatchInString(c.entry);
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->offset, 0u);
        // The whole match plus eight groups. The outer groups keep the punctuation, so the scheme
        // is read from 2 and not 1, and the port from 7 and not 6. Adding a pair of capturing
        // brackets to the pattern shifts these numbers.
        ASSERT_EQ(match->groups.size(), 9u);
        EXPECT_EQ(match->groups[2], c.scheme);
        EXPECT_EQ(match->groups[3], c.host);
        EXPECT_EQ(match->groups[7], c.port);
        EXPECT_EQ(match->groups[8], c.path);
    }
}

TEST(RegularExpression, AllowListPatternsMatchWholeComponentsFromTheStart) {
    struct Case {
        std::string pattern;
        unsigned options;
        const char* component;
        bool allowed;
    };
    const unsigned caseless = RegularExpression::CaseInsensitive;
    // The optional prefix must end in a dot. It can take "a.b." from "a.b.example.com", but in
    // "badexample.com" there is no dot after "bad", so the entry does not match.
    const std::string subdomains = "([a-z0-9.-]*\\.)?" + allowListPattern("example.com", false);
    const std::string folder = allowListPattern("/docs/*", true);
    // The folder rows use no options, so paths differ by case while schemes and hosts do not. In
    // "/a+b(c)" the plus and the brackets stand for themselves, which is why "/aab(c)" is refused.
    const Case cases[] = {
        {allowListPattern("https", false), caseless, "HTTPS", true},
        {allowListPattern("https", false), caseless, "http", false},
        {allowListPattern("https", false), caseless, "httpsx", false},
        {subdomains, caseless, "example.com", true},
        {subdomains, caseless, "WWW.Example.COM", true},
        {subdomains, caseless, "a.b.example.com", true},
        {subdomains, caseless, "badexample.com", false},
        {subdomains, caseless, "example.com.evil.org", false},
        {subdomains, caseless, "exampleXcom", false},
        {folder, 0, "/docs", true},
        {folder, 0, "/docs/", true},
        {folder, 0, "/docs/a/b.html", true},
        {folder, 0, "/docsx", false},
        {folder, 0, "/DOCS/a", false},
        {allowListPattern("/a*b", true), 0, "/a/x/b", true},
        {allowListPattern("/a*b", true), 0, "/a/x/bc", false},
        {allowListPattern("/a+b(c)", true), 0, "/a+b(c)", true},
        {allowListPattern("/a+b(c)", true), 0, "/aab(c)", false},
    };
    for (const Case& c : cases) {
        // Matching from the start, together with the "$" at the end of the pattern, covers the
        // whole component. Searching anywhere would let text in front of it through.
        EXPECT_EQ(compile(c.pattern, c.options).matchesAtStart(c.component), c.allowed)
            << c.pattern << " on " << c.component;
    }
    EXPECT_EQ(folder, "\\/docs(\\/.*)?$");
}

TEST(RegularExpression, CopiesShareOnePatternAcrossThreads) {
    std::optional<RegularExpression> original = compile("(\\d+)-(\\d+)");
    std::vector<RegularExpression> copies(4, *original);
    original.reset();  // copies keep the compiled pattern alive

    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<int> failures(copies.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < copies.size(); ++t) {
        // The number t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&copies, &failures, t] {
            for (int i = 0; i < 300; ++i) {
                const std::string text = fmt::format("x{}-{}y", i, t);
                // Four threads use only two of the copies, so each copy is searched by two
                // threads. For i = 12 and t = 3 the text is "x12-3y", and the match must start at
                // byte 1 with the groups "12" and "3". A mix-up between threads would show as
                // foreign numbers.
                const auto match = copies[t % 2].firstMatchInString(text);
                if (!match || match->offset != 1 || match->groups[1] != std::to_string(i) ||
                    match->groups[2] != std::to_string(t)) {
                    ++failures[t];
                }
            }
        });
    }
    // Joined before the counts are read, and before the vector goes away, since destroying a
    // thread that is still joinable ends the process.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(copies.size(), 0));
}

}  // namespace
}  // namespace vellora::platform
