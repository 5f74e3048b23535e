/*
 * Checks Base64 in both directions with the published vectors and with every byte value, and then
 * checks that the decoder is strict. Decoding returns an optional, so an empty result for empty
 * text can be told from a refusal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Base64.h"

namespace vellora::platform {
namespace {

// The braces hold two iterators, which cannot become bytes, so the vector's range constructor is
// chosen and not a list of two elements.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
    // The lengths 0 to 6 go through each padding case twice: one leftover byte gives two equals
    // signs, two give one, and a full group of three gives none.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Base64::encode(bytesOf(plain)), encoded) << plain;
        const auto decoded = Base64::decode(encoded);
        ASSERT_TRUE(decoded.has_value()) << encoded;
        EXPECT_EQ(*decoded, bytesOf(plain)) << encoded;
    }
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) {
        // The bytes run down from 255 to 0, so values above 127 come first. As 256 is 85 groups of
        // three and one byte more, the padding is exercised too.
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    }
    const std::string encoded = Base64::encode(all);
    EXPECT_EQ(encoded.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(Base64::decode(encoded), all);
}

TEST(Base64, StrictDecoderRefusesAnythingOutsideTheStandardForm) {
    const char* invalid[] = {
        "Zg=",         // length not a multiple of four
        "Zg",          // padding missing
        "Zm9v\nYmFy",  // line break
        "Zm9v YmFy",   // space
        "Zm-_",        // URL-safe alphabet
        "Z===",        // too much padding
        "Zg==Zm9v",    // padding in the middle
        "=Zm9",        // padding first
        "Zm9\x80",     // byte outside ASCII
    };
    for (const char* text : invalid) {
        // A bad input gives no partial result: "Zg==Zm9v" is refused as a whole, although its
        // first four characters would decode on their own.
        EXPECT_FALSE(Base64::decode(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace vellora::platform
