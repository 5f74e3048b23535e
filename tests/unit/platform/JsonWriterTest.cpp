/*
 * Checks that JsonWriter::appendCompact adds to a string the same bytes that the JSON library's
 * dump() returns. The expected text is taken from dump() at run time, so the tests follow the
 * library's own number and escape format. Where the writer refuses a value, the string must come
 * back as it was.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/foundation/JsonWriter.h"

namespace vellora::platform {
namespace {

TEST(JsonWriter, WritesWhatTheLibraryWrites) {
    std::string controls;
    for (int c = 0; c < 0x20; ++c) {
        controls += static_cast<char>(c);
    }
    // The megabyte string puts a quote after a very long plain run, with nine more characters
    // behind it.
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
        // Text already in the string shows that the writer appends and does not overwrite.
        std::string out = "head:";
        ASSERT_TRUE(JsonWriter::appendCompact(value, out)) << value.dump().substr(0, 80);
        EXPECT_EQ(out, "head:" + value.dump()) << value.dump().substr(0, 80);
    }
}

TEST(JsonWriter, RefusesToWriteWhatTheLibraryWouldNotWriteAsIsAndKeepsTheText) {
    // The first array opens with a valid "ok", so the bad bytes come only after text that could
    // already have been written and must then be taken back.
    const Json values[] = {
        Json::array({"ok", "\xC3\x28"}),
        Json{{"\xFF", 1}},
        Json::array({Json::binary({1, 2})}),
        Json::array({std::numeric_limits<double>::quiet_NaN()}),
    };
    for (const auto& value : values) {
        std::string out = "keep";
        EXPECT_FALSE(JsonWriter::appendCompact(value, out));
        EXPECT_EQ(out, "keep");
    }
}

TEST(JsonWriter, FindsEachSpecialCharacterWhereverItFallsInARun) {
    // Runs are scanned in blocks: a quote, a control character or a multi-byte character
    // at any offset must be seen.
    const std::string specials[] = {"\n", "\"", "\x01", "\xC3\xA9", "\xF0\x9F\x98\x80"};
    for (const auto& special : specials) {
        for (std::size_t at = 0; at < 40; ++at) {
            // With at = 39 one "b" still follows, so the special is never the last character.
            const Json value = std::string(at, 'a') + special + std::string(40 - at, 'b');
            std::string out;
            ASSERT_TRUE(JsonWriter::appendCompact(value, out)) << at;
            EXPECT_EQ(out, value.dump()) << at;
        }
    }
}

}  // namespace
}  // namespace vellora::platform
