/*
 * Runs JsonSerialization::read beside Json::parse on the same texts and requires the two to agree
 * on what is accepted, on the values and on the kinds of numbers. Json::parse runs without
 * exceptions, so a refusal shows as a discarded value to set against a result that has no value
 * but an error text. One table covers short texts, bare values included; another covers long
 * strings and block offsets inside containers. The last tests fix what that comparison does not:
 * independence from the program's locale, and the place and wording given in an error.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "platform/foundation/JsonSerialization.h"

namespace vellora::platform {
namespace {

// The same value and, all the way down, the same kinds (an unsigned 5 is not a signed 5).
bool sameTree(const Json& a, const Json& b) {
    // Must come first: == calls a signed 5 and an unsigned 5 equal. Once it passes, testing a
    // alone for array or object is enough for both.
    if (a.type() != b.type()) {
        return false;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameTree(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        // Equal sizes and unique keys mean that finding each key of a in b proves the key sets
        // equal. Member order is not compared.
        for (auto it = a.begin(); it != a.end(); ++it) {
            // The contains test guards the lookup, because operator[] on a const object needs the
            // key to exist.
            if (!b.contains(it.key()) || !sameTree(it.value(), b[it.key()])) {
                return false;
            }
        }
        return true;
    }
    // Leaves have the same kind by now, so == compares only their values; 0.0 and -0.0 count as
    // equal.
    return a == b;
}

// Every text a page may send is read exactly as the JSON library reads it: the same
// texts refused, the same values, the same number kinds.
TEST(JsonReader, ReadsAndRefusesWhatTheLibraryReaderDoes) {
    // Some odd-looking texts are accepted: a repeated key keeps its last value, so {"a":1,"a":2}
    // gives 2, and 1e-400 becomes zero. By contrast 1e400 is refused, since it has no finite
    // double.
    const std::string cases[] = {
        // values and containers
        "0",
        "-0",
        "7",
        "-7",
        "1.5",
        "-1.5e3",
        "1E5",
        "2e+2",
        "3e-2",
        "true",
        "false",
        "null",
        R"("")",
        "[]",
        "{}",
        "[[],{}]",
        R"({"a":{"b":[1,{"c":null}]}})",
        " \t\r\n[ 1 , 2 ] \n",
        R"({"a":1,"a":2})",
        R"({"b":1,"a":2})",
        // the edges of 64-bit integers
        "18446744073709551615",
        "18446744073709551616",
        "9223372036854775807",
        "-9223372036854775808",
        "-9223372036854775809",
        "123456789012345678901234567890",
        "1e-400",
        "-1e-400",
        "1e400",
        "-1e400",
        "0.000000000000000000001",
        // escapes and Unicode
        R"("a\"b\\c\/d\b\f\n\r\t")",
        R"("\u0041\u00e9\u4e2d\ud83d\ude00")",
        R"("\u0000")",
        "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\"",
        R"("\ud83d")",
        R"("\ude00")",
        R"("\ud83d\u0041")",
        R"("\ud83dx")",
        R"("\u12")",
        R"("\x")",
        "\"tab\there\"",
        "\"\xC0\x80\"",
        "\"\xED\xA0\x80\"",
        "\"\xF5\x80\x80\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xE0\x80\x80\"",
        "\"\xC3\"",
        "\"\xE4\xB8\"",
        "\"\x80\"",
        "\xEF\xBB\xBF[1]",
        // malformed
        "",
        "   ",
        "[",
        "]",
        "[1,]",
        "[,1]",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\":1,}",
        "{a:1}",
        "[1 2]",
        "[1] x",
        "01",
        "-",
        "1.",
        ".5",
        "1e",
        "1e+",
        "+1",
        "--1",
        "tru",
        "nul",
        "nulll",
        "[true false]",
        "\"unterminated",
        "{\"a\":1",
        "[\"a\"",
        "'a'",
        "NaN",
        "Infinity",
        "[1]]",
        "{}}",
        "\"\\",
        "[\"\\u",
        "{\"a\" 1}",
        "{1:2}",
        "[\"\xFF\"]",
        "[\"\xC0\xAF\"]",
        "[\"cut \xE2\x82\"]",
        std::string("[\"a\0b\"]", 7),
    };
    for (const std::string& text : cases) {
        const Json expected = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        // Bare values such as 7 or true are complete texts for Json::parse, so the read must allow
        // them too.
        const auto read =
            JsonSerialization::read(text, JsonSerialization::ReadStyle::AllowFragments);
        // Catches a reader that is too strict as well as one that is too lax. Past this line, a
        // present value also means that expected is not discarded and can be compared and dumped.
        ASSERT_EQ(read.value.has_value(), !expected.is_discarded()) << text << ": " << read.error;
        if (read.value) {
            EXPECT_TRUE(sameTree(*read.value, expected))
                << text << " read as " << read.value->dump() << ", expected " << expected.dump();
        } else {
            // Only the shared phrase is required, so the detail in the message may differ from one
            // malformed text to another.
            EXPECT_NE(read.error.find("JSON text did not parse"), std::string::npos) << text;
        }
    }
}

TEST(JsonReader, ReadsLongStringsAndEveryKindOfRunAsTheLibraryDoes) {
    const std::string big = std::string(100000, 'a') + "\xC3\xA9" + std::string(3, 'b') +
                            "\xF0\x9F\x98\x80" + std::string(70000, 'c');
    // The deepest text sits exactly at kMaxNestingDepth. Json::parse accepts it, so the reader
    // must accept that depth as well.
    std::vector<std::string> texts = {
        R"(["BridgeEcho123","BridgeEcho","echo",[{"id":7,"name":"item 7","tags":["a","b"]}]])",
        "[\"" + big + "\"]",
        "{\"" + big + "\":\"" + big + "\"}",
        // raw multi-byte characters between runs of every length around a block
        "[\"\xC3\xA9\",\"a\xC3\xA9\",\"abcdefg\xE2\x82\xAC\",\"abcdefgh\xF0\x9F\x98\x80"
        "i\",\"abcdefghijklmnop\x7F\"]",
        std::string(JsonSerialization::kMaxNestingDepth, '[') +
            std::string(JsonSerialization::kMaxNestingDepth, ']'),
    };
    // Strings are scanned in blocks: an escape, a quote, a control character or a
    // multi-byte character (whole or cut) at any offset must be seen.
    const std::string specials[] = {"\\n",  "\\\"", "\\u0001", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                    "\x01", "\xC3", "\""};
    // Adds 8 x 40 = 320 texts, and not all are valid JSON. A raw 0x01 or a lone 0xC3 must be
    // refused, and a bare quote ends the string early, leaving the 'b' run as stray text.
    for (const std::string& special : specials) {
        for (std::size_t at = 0; at < 40; ++at) {
            texts.push_back("[\"" + std::string(at, 'a') + special + std::string(40 - at, 'b') +
                            "\"]");
        }
    }
    for (const auto& text : texts) {
        const Json expected = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        const auto read =
            JsonSerialization::read(text, JsonSerialization::ReadStyle::ContainerOnly);
        // Both outcomes occur in this table, so a special byte missed at a single offset shows up
        // as text accepted here and refused by the library, or as a different value.
        ASSERT_EQ(read.value.has_value(), !expected.is_discarded()) << text.substr(0, 80);
        if (read.value) {
            EXPECT_TRUE(sameTree(*read.value, expected)) << text.substr(0, 80);
        }
    }
}

TEST(JsonReader, NumbersKeepTheirPointInAnyLocale) {
    // GTK sets the program's locale from the environment; in many, strtod reads ','.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // scripts/install-deps makes tr_TR.UTF-8, which writes 2,5.
    if (std::setlocale(LC_NUMERIC, "tr_TR.UTF-8") == nullptr) {
        // A failed setlocale leaves the locale unchanged, so nothing has to be restored before
        // skipping.
        GTEST_SKIP() << "tr_TR.UTF-8 is not on this machine (scripts/install-deps makes it)";
    }
    // Confirms the premise: if the point were still '.', the read below would prove nothing about
    // locales.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    // A conversion that expects ',' would stop at the point and take 2.5 as 2. The other two lie
    // below the smallest normal double, about 2.2e-308; 1e-320 can still be held as a subnormal,
    // 2.5e-400 cannot.
    const auto read = JsonSerialization::read("[2.5, 1e-320, 2.5e-400]",
                                              JsonSerialization::ReadStyle::ContainerOnly);
    // Restored before the result is checked, because a failing ASSERT returns at once and would
    // leave the comma locale set for later tests in this process.
    std::setlocale(LC_NUMERIC, before.c_str());
    ASSERT_TRUE(read.value) << read.error;
    EXPECT_EQ((*read.value)[0].get<double>(), 2.5);
    EXPECT_GT((*read.value)[1].get<double>(), 0.0) << "a subnormal stays a subnormal";
    // Underflow gives zero and is not an error.
    EXPECT_EQ((*read.value)[2].get<double>(), 0.0);
}

TEST(JsonReader, RefusalsSayWhereAndWhat) {
    const auto read =
        JsonSerialization::read(R"({"a": [1, 2 x]})", JsonSerialization::ReadStyle::ContainerOnly);
    ASSERT_FALSE(read.value);
    // Bytes count from zero: '{' is 0, '[' is 6, '2' is 10 and the stray 'x' is 12. The position
    // is that of the unexpected character, not the end of the last good value.
    EXPECT_NE(read.error.find("expected ',' or ']' at byte 12"), std::string::npos) << read.error;
}

}  // namespace
}  // namespace vellora::platform
