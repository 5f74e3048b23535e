/*
 * Holds a JSON reader and compact writer to the results of the general JSON library, with expected
 * values computed by the library during the run. A read may decline by returning an empty result,
 * and JsonSerialization::read still gives the value or the error for such text. Successful reads
 * are compared by value and, where numbers occur, by number kind. The writer either appends to the
 * caller's string exactly what dump() gives, or refuses and leaves that string as it was.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/foundation/JsonFastPath.h"
#include "platform/foundation/JsonSerialization.h"

namespace vellora::platform {
namespace {

// The bound is inclusive: kLimit nested arrays must be read, kLimit + 1 must be declined.
constexpr std::size_t kLimit = JsonSerialization::kMaxNestingDepth;

// The value written with the kind of every number, which == alone does not tell apart
// (1, 1u and 1.0 compare equal).
std::string typed(const Json& value) {
    // For the text [1,-2,1.5] this gives "[u1,i-2,f1.5,]". Comparing text also tells -0.0 from
    // 0.0, which are equal as doubles.
    switch (value.type()) {
        case Json::value_t::number_integer:
            return "i" + value.dump();
        case Json::value_t::number_unsigned:
            return "u" + value.dump();
        case Json::value_t::number_float:
            return "f" + value.dump();
        case Json::value_t::array: {
            std::string out = "[";
            for (const Json& element : value) {
                out += typed(element) + ",";
            }
            return out + "]";
        }
        case Json::value_t::object: {
            std::string out = "{";
            for (auto it = value.cbegin(); it != value.cend(); ++it) {
                // Dumping the key quotes and escapes it, so a brace or quote inside a key cannot
                // pass for structure.
                out += Json(it.key()).dump() + ":" + typed(it.value()) + ",";
            }
            return out + "}";
        }
        default:
            return value.dump();
    }
}

TEST(JsonFastPath, ReadsWhatTheLibraryReadsToTheSameValue) {
    // Counted from the first 'a', the two-byte character starts at 100000, a multiple of eight,
    // and the four-byte one covers 100005 to 100008, across the next multiple.
    const std::string big = std::string(100000, 'a') + "\xC3\xA9" + std::string(3, 'b') +
                            "\xF0\x9F\x98\x80" + std::string(70000, 'c');
    // Neighbours at the integer edges change kind: 18446744073709551615 still fits an unsigned
    // 64-bit integer, while the number after it becomes a float. Likewise 0 is unsigned but -0 is
    // a signed zero.
    const std::string texts[] = {
        R"(["BridgeEcho123","BridgeEcho","echo",[{"id":7,"name":"item 7","tags":["a","b"],"score":3.5}]])",
        " [ 1 , -2 , 0 , -0 , 18446744073709551615 , 18446744073709551616 , -9223372036854775808 ,"
        " -9223372036854775809 , 1.5 , -0.0 , 1e3 , 2E-3 , 1.25e+2 , 4.9e-324 ] ",
        R"({"b":1,"a":[true,false,null],"b":"last one wins","":{}})",
        // Escapes of every kind, a pair written as escapes, and U+0000.
        R"(["\"\\\/\b\f\n\r\t","\u00e9\u20ac\ud83d\ude00","nul\u0000in","\u0041BC"])",
        // Raw multi-byte characters between runs of every length around eight bytes.
        "[\"\xC3\xA9\",\"a\xC3\xA9\",\"abcdefg\xE2\x82\xAC\",\"abcdefgh\xF0\x9F\x98\x80"
        "i\",\"abcdefghijklmnop\x7F\"]",
        "[\"" + big + "\"]",
        "{\"" + big + "\":\"" + big + "\"}",
        std::string(kLimit, '[') + std::string(kLimit, ']'),
        "\t\r\n[]\n",
        "[[],{},[[{}]]]",
    };
    for (const auto& text : texts) {
        const auto fast = JsonFastPath::read(text, kLimit);
        // Declining is a failure here, and stopping keeps *fast from being used on an empty
        // result.
        ASSERT_TRUE(fast) << text.substr(0, 120);
        const Json library = Json::parse(text);
        EXPECT_EQ(typed(*fast), typed(library)) << text.substr(0, 120);
    }
}

TEST(JsonFastPath, FindsEachSpecialCharacterWhereverItFallsInARun) {
    // Runs are scanned in blocks: an escape, a quote, a control character or a
    // multi-byte character at any offset must be seen, in reading and in writing.
    const std::string specials[] = {"\\n", "\\\"", "\\u0001", "\xC3\xA9", "\xF0\x9F\x98\x80"};
    for (const auto& special : specials) {
        // The filler is 40 bytes in total, so at = 7 puts seven before the special and 33 after
        // it; a four-byte character then covers offsets 7 to 10.
        for (std::size_t at = 0; at < 40; ++at) {
            const std::string text =
                "[\"" + std::string(at, 'a') + special + std::string(40 - at, 'b') + "\"]";
            const auto fast = JsonFastPath::read(text, kLimit);
            ASSERT_TRUE(fast) << text;
            const Json library = Json::parse(text);
            // Plain == is enough, since these arrays hold one string and no numbers.
            EXPECT_EQ(*fast, library) << text;
            std::string out;
            ASSERT_TRUE(JsonFastPath::appendCompact(library, out)) << text;
            EXPECT_EQ(out, library.dump()) << text;
        }
    }
}

TEST(JsonFastPath, LeavesToTheLibraryWhatItCannotReadTheSameWay) {
    // Each is either an error, which the library words, or read differently by the
    // library than plain parsing would (a byte order mark skipped, an underflow to zero).
    const std::string texts[] = {
        "",
        "   ",
        "[1,]",
        "[1 2]",
        "{\"a\" 1}",
        "{\"a\":1,}",
        "{1:2}",
        "[01]",
        "[1.]",
        "[.5]",
        "[1e]",
        "[-]",
        "[+1]",
        "[1e400]",
        "[-1e400]",
        "[1e-400]",
        "[tru]",
        "[nul]",
        "[\"unterminated]",
        "[\"tab\there\"]",
        "[\"bad escape \\x\"]",
        "[\"short \\u12\"]",
        "[\"lone high \\ud83d\"]",
        "[\"lone low \\ude00\"]",
        "[\"high then other \\ud83d\\u0041\"]",
        "[\"\xFF\"]",
        "[\"\xC0\xAF\"]",          // overlong
        "[\"\xED\xA0\x80\"]",      // a surrogate written in UTF-8
        "[\"\xF4\x90\x80\x80\"]",  // beyond U+10FFFF
        "[\"cut \xE2\x82\"]",
        "\xEF\xBB\xBF[1]",  // byte order mark
        "[1] x",
        "[1]]",
        std::string("[\"a\0b\"]", 7),
        std::string(kLimit + 1, '[') + std::string(kLimit + 1, ']'),
        std::string(100000, '['),
    };
    // The text with a NUL inside is built with its length, 7; without it the string would end
    // after the 'a'.
    for (const auto& text : texts) {
        EXPECT_FALSE(JsonFastPath::read(text, kLimit)) << text.substr(0, 80);
    }
    // The library's answer then stands, errors and their words included.
    EXPECT_FALSE(JsonSerialization::read("[1,]", JsonSerialization::ReadStyle::AllowFragments)
                     .error.empty());
    // The library skips the byte order mark and reads [1], so a declined fast read does not mean
    // the text is refused.
    const auto skipped =
        JsonSerialization::read("\xEF\xBB\xBF[1]", JsonSerialization::ReadStyle::ContainerOnly);
    ASSERT_TRUE(skipped.value);
    // The parsed 1 is unsigned and this one signed; == compares them by value.
    EXPECT_EQ(*skipped.value, Json::array({1}));
}

TEST(JsonFastPath, WritesWhatTheLibraryWrites) {
    std::string controls;
    // Covers U+0000 to U+001F, which JSON does not allow raw inside a string, so each has to come
    // out as an escape.
    for (int c = 0; c < 0x20; ++c) {
        controls += static_cast<char>(c);
    }
    // The double values also check spelling: 100.0 must keep its ".0", and 1e21 is written with an
    // exponent. The quote after 1048576 plain bytes needs an escape late in a long run.
    const Json values[] = {
        Json::parse(R"({"z":[1,-2,3.5,-0.0,1e300,5e-324,true,false,null],"a":{"":""}})"),
        Json::array({std::numeric_limits<std::uint64_t>::max(),
                     std::numeric_limits<std::int64_t>::min(), 0.1, 100.0, 1e21}),
        Json::array({controls + "\"\\/\x7F", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                     std::string(1 << 20, 'x') + "\"" + std::string(9, 'y')}),
        Json{{"key \"quoted\"\n", "\xF0\x9F\x98\x80"}},
        Json("plain"),
        Json::array(),
        Json::object(),
    };
    for (const auto& value : values) {
        // Text already in the string must survive, which shows that the writer appends and does
        // not overwrite.
        std::string out = "head:";
        ASSERT_TRUE(JsonFastPath::appendCompact(value, out)) << value.dump().substr(0, 80);
        EXPECT_EQ(out, "head:" + value.dump()) << value.dump().substr(0, 80);
    }
}

TEST(JsonFastPath, RefusesToWriteWhatTheLibraryWouldNotWriteAsIsAndKeepsTheText) {
    // Json{{"\xFF", 1}} is an object with one member, so the bad byte sits in a key. The library
    // throws on invalid UTF-8 and writes NaN as null.
    const Json values[] = {
        Json::array({"ok", "\xC3\x28"}),
        Json{{"\xFF", 1}},
        Json::array({Json::binary({1, 2})}),
        Json::array({std::numeric_limits<double>::quiet_NaN()}),
    };
    for (const auto& value : values) {
        std::string out = "keep";
        EXPECT_FALSE(JsonFastPath::appendCompact(value, out));
        // In the first value the bad bytes come after "ok", so output begun before the refusal
        // must not remain.
        EXPECT_EQ(out, "keep");
    }
}

}  // namespace
}  // namespace vellora::platform
