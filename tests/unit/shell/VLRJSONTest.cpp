/*
 * Checks the JSON writer and the two parsers, whose failures come back as an empty result plus a
 * log line, and the small helpers that treat a deque as a first-in, first-out queue.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "LogCapture.h"
#include "shell/VLRJSON.h"
#include "shell/VLRQueueHelpers.h"

namespace vellora {
namespace {

TEST(VLRJSON, ArraysAreCompactAndDictionariesIndented) {
    EXPECT_EQ(vlr_JSONString(Json::parse(R"([1, "a", {"b": true}])")), R"([1,"a",{"b":true}])");
    EXPECT_EQ(vlr_JSONString(Json::parse(R"({"b": [1]})")), "{\n  \"b\": [\n    1\n  ]\n}");
}

TEST(VLRJSON, WritingWhatJsonCannotCarryLogsAndReturnsNothing) {
    test::LogCapture log;
    // JSON has no form for raw bytes, and the byte FF below can never occur in UTF-8, so both
    // values must be refused and not written in some altered form.
    EXPECT_FALSE(vlr_JSONString(Json::array({Json::binary({1})})));
    EXPECT_TRUE(log.containsPrefix("NSArray JSONString error: "));
    EXPECT_FALSE(vlr_JSONString(Json{{"k", "\xFF"}}));
    EXPECT_TRUE(log.containsPrefix("NSDictionary JSONString error: "));
}

TEST(VLRJSON, ObjectParsingWantsAContainerAndFragmentParsingTakesScalars) {
    EXPECT_EQ(vlr_JSONObject(R"([1,{"a":"b"}])"), Json::parse(R"([1,{"a":"b"}])"));
    EXPECT_EQ(vlr_JSONFragment("\"text\""), Json("text"));
    EXPECT_EQ(vlr_JSONFragment("42"), Json(42));
    EXPECT_EQ(vlr_JSONFragment("null"), Json(nullptr));

    test::LogCapture log;
    EXPECT_FALSE(vlr_JSONObject("42"));
    EXPECT_TRUE(log.containsPrefix("NSString JSONObject error: "));
    EXPECT_FALSE(vlr_JSONObject("[1,"));
    // A syntax error repeats the rejected text at the end of its log line; the invalid UTF-8 case
    // further down must leave that text out.
    EXPECT_TRUE(log.lines().back().ends_with(", Malformed Data: [1,"));
    log.clear();
    EXPECT_FALSE(vlr_JSONFragment("\"\xFF\""));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("NSString JSONObject error: "));
    EXPECT_EQ(log.lines()[0].find("Malformed Data"), std::string::npos);
}

TEST(VLRQueueHelpers, TakeFromTheFront) {
    std::deque<int> queue;
    // An empty queue is a normal state for all three readers: they return a null pointer or an
    // empty optional. A non-null head stays in the queue until it is dequeued or popped.
    EXPECT_EQ(vlr_queueHead(queue), nullptr);
    EXPECT_FALSE(vlr_dequeue(queue));
    EXPECT_FALSE(vlr_pop(queue));
    vlr_enqueue(queue, 1);
    vlr_enqueue(queue, 2);
    vlr_enqueue(queue, 3);
    EXPECT_EQ(*vlr_queueHead(queue), 1);
    EXPECT_EQ(vlr_dequeue(queue), 1);
    EXPECT_EQ(vlr_pop(queue), 2) << "pop takes from the front, not the back";
    EXPECT_EQ(queue, std::deque<int>{3});
}

}  // namespace
}  // namespace vellora
