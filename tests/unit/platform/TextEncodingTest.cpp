#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/TextEncoding.h"

namespace vellora::platform {
namespace {

TEST(TextEncodingTest, AliasesOfOneCharsetShareTheirName) {
    EXPECT_EQ(TextEncoding::canonicalName("latin1"), TextEncoding::canonicalName("ISO-8859-1"));
    EXPECT_EQ(TextEncoding::canonicalName("utf8"), TextEncoding::canonicalName("UTF-8"));
    EXPECT_NE(TextEncoding::canonicalName("windows-1252"),
              TextEncoding::canonicalName("ISO-8859-1"));
    for (const std::string& unknown :
         {std::string("x-no-such"), std::string(), std::string("a\0b", 3)}) {
        EXPECT_EQ(TextEncoding::canonicalName(unknown), std::nullopt);
        EXPECT_EQ(TextEncoding::decode(std::vector<std::uint8_t>{'a'}, unknown), std::nullopt);
    }
}

TEST(TextEncodingTest, DecodingStopsAtTheFirstSequenceTheCharsetLacks) {
    struct Case {
        std::string bytes;
        std::string charset;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {"caf\xC3\xA9", "UTF-8", "café"},
        {"caf\xE9", "UTF-8", std::nullopt},
        {"\xC3", "UTF-8", std::nullopt},  // cut short
        {"caf\xE9", "ISO-8859-1", "café"},
        {"\x80", "windows-1252", "€"},
        {"\x80", "US-ASCII", std::nullopt},
        {"\x82\xA0", "Shift_JIS", "あ"},
        {"", "UTF-8", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextEncoding::decode(std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()),
                                       c.charset),
                  c.text)
            << c.charset;
    }
}

TEST(TextEncodingTest, TransformsMakeASCII) {
    EXPECT_EQ(TextEncoding::transliterate("Café Ünïcødé/1.0 (Телефон)",
                                          "Any-Latin; Latin-ASCII; [:^ASCII:] Remove"),
              "Cafe Unicode/1.0 (Telefon)");
    EXPECT_EQ(TextEncoding::transliterate("x", "No-Such-Transform"), std::nullopt);
}

}  // namespace
}  // namespace vellora::platform
