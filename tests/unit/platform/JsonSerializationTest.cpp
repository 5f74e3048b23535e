/*
 * Pins down the limits of reading and writing JSON: how deep values may nest, what text a refused
 * write leaves behind, and which values JSON cannot carry. Values and texts of a chosen depth come
 * from three helpers that loop instead of recursing, so building a test case cannot itself exhaust
 * the stack. Depths are tried right at the limit, one past it and at 100,000, for arrays as well
 * as objects. Failures must come back as an empty result with an error text.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/foundation/JsonSerialization.h"

namespace vellora::platform {
namespace {

constexpr std::size_t kLimit = JsonSerialization::kMaxNestingDepth;

// Built without recursion: `levels` arrays (or objects under "k") around a 1.
Json nested(std::size_t levels, bool objects = false) {
    // The result has exactly as many containers as levels: nested(0) is the bare 1, nested(2) is
    // [[1]], and with objects it is {"k":{"k":1}}.
    Json value = 1;
    for (std::size_t i = 0; i < levels; ++i) {
        Json outer = objects ? Json::object() : Json::array();
        if (objects) {
            // Moving matters here: a copy would walk the whole value on each pass, and
            // recursively.
            outer["k"] = std::move(value);
        } else {
            outer.push_back(std::move(value));
        }
        value = std::move(outer);
    }
    return value;
}

std::string nestedText(std::size_t levels) {
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

std::string nestedObjectText(std::size_t levels) {
    // Two levels give {"k":{"k":1}}. The closing braces are added in one go because they need no
    // keys.
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) {
        text += "{\"k\":";
    }
    return text + "1" + std::string(levels, '}');
}

TEST(JsonSerialization, ReadingStopsAtTheNestingLimitInsteadOfOverflowingTheStack) {
    // A page can post text nested 100,000 deep; every recursive copy or write of
    // the value it decodes to would overflow the stack.
    const struct {
        const char* what;
        std::string text;
        bool readable;
    } cases[] = {
        {"at the limit", nestedText(kLimit), true},
        {"one deeper", nestedText(kLimit + 1), false},
        {"100,000 arrays", nestedText(100000), false},
        {"100,000 objects", nestedObjectText(100000), false},
        {"deep but unterminated", std::string(100000, '['), false},
    };
    for (const auto& c : cases) {
        // The unterminated case has no closing brackets at all, so the depth has to be noticed
        // while the text is still being read.
        const auto read =
            JsonSerialization::read(c.text, JsonSerialization::ReadStyle::ContainerOnly);
        EXPECT_EQ(read.value.has_value(), c.readable) << c.what;
        if (!c.readable) {
            EXPECT_FALSE(read.error.empty()) << c.what;
        } else {
            // Measuring the decoded value shows that it came back whole and was not cut off at the
            // limit.
            EXPECT_EQ(JsonSerialization::nestingDepth(*read.value), kLimit) << c.what;
        }
    }
    const auto tooDeep = JsonSerialization::read(nestedText(kLimit + 1),
                                                 JsonSerialization::ReadStyle::ContainerOnly);
    EXPECT_NE(tooDeep.error.find("nested deeper than 512"), std::string::npos) << tooDeep.error;
}

TEST(JsonSerialization, WritingRefusesValuesNestedBeyondTheLimit) {
    const struct {
        const char* what;
        Json value;
        bool writable;
    } cases[] = {
        {"arrays at the limit", nested(kLimit), true},
        {"objects at the limit", nested(kLimit, true), true},
        {"arrays one deeper", nested(kLimit + 1), false},
        {"objects 100,000 deep", nested(100000, true), false},
        {"deep inside a wide array", Json::array({1, "two", Json::object(), nested(100000)}),
         false},
    };
    // The wide array adds a level of its own around the deep value, which sits last, behind three
    // harmless elements. Looking at the first element only would miss it.
    for (const auto& c : cases) {
        const auto written =
            JsonSerialization::write(c.value, JsonSerialization::WriteStyle::Compact);
        EXPECT_EQ(written.text.has_value(), c.writable) << c.what;
        // Text already in the buffer shows two things: a successful append goes after it, and a
        // refused one leaves it as it was.
        std::string out = "head:";
        std::string error;
        EXPECT_EQ(JsonSerialization::appendCompact(c.value, out, error), c.writable) << c.what;
        if (c.writable) {
            // Both ways of writing must agree to the byte, apart from the text that was there
            // before.
            EXPECT_EQ(out, "head:" + *written.text) << c.what;
        } else {
            EXPECT_EQ(out, "head:") << c.what << ": a refused value left text behind";
            EXPECT_EQ(error, "Nesting too deep in JSON write") << c.what;
        }
    }
}

TEST(JsonSerialization, AppendingRefusesWhatJsonCannotCarryAndKeepsTheTextBefore) {
    const struct {
        const char* what;
        Json value;
    } cases[] = {
        {"byte buffer", Json::array({Json::binary({1, 2})})},
        {"not finite", Json::array({1, std::numeric_limits<double>::infinity()})},
        {"invalid UTF-8 deep in a string", Json{{"a", Json::array({"ok", "\xFF"})}}},
    };
    for (const auto& c : cases) {
        // In the second and third cases good values come before the bad one, so whatever was
        // appended for them has to be gone again after the refusal.
        std::string out = "keep";
        std::string error;
        EXPECT_FALSE(JsonSerialization::appendCompact(c.value, out, error)) << c.what;
        EXPECT_EQ(out, "keep") << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(JsonSerialization, NumbersBeyondDoubleRangeAreRefusedNotDropped) {
    // The largest double is about 1.8e308, so 1e400 has no finite value. The error must quote the
    // number so that the sender can find it.
    const auto read =
        JsonSerialization::read("[1e400]", JsonSerialization::ReadStyle::ContainerOnly);
    EXPECT_FALSE(read.value);
    EXPECT_NE(read.error.find("1e400"), std::string::npos) << read.error;
}

TEST(JsonSerialization, NestingDepthCountsContainersOnly) {
    EXPECT_EQ(JsonSerialization::nestingDepth(Json(3)), 0u);
    EXPECT_EQ(JsonSerialization::nestingDepth(Json::array()), 1u);
    // The longest chain counts: outer array 1, object 2, the array under "a" 3, the empty array
    // inside it 4. The last element reaches only 2, and the number 1 adds nothing.
    EXPECT_EQ(JsonSerialization::nestingDepth(Json::parse(R"([1,{"a":[[]]},[]])")), 4u);
    EXPECT_GT(JsonSerialization::nestingDepth(nested(100000)), kLimit)
        << "the walk stops past the limit but still says so";
}

}  // namespace
}  // namespace vellora::platform
