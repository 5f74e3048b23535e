/*
 * Checks how one entry of a command batch becomes a command object and how a plug-in then reads
 * its arguments. commandFromJson() tests the shape of the entry and gives back nothing, with a log
 * line, when it does not fit. The constructor turns base64 buffers among the arguments into bytes,
 * and argumentAtIndex() reads the result with a fallback.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "shell/VLRInvokedUrlCommand.h"

namespace vellora {
namespace {

TEST(VLRInvokedUrlCommand, BuildsFromACommandEntry) {
    const auto command =
        VLRInvokedUrlCommand::commandFromJson(Json::parse(R"(["Svc1","File","read",["a",2]])"));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->callbackId(), "Svc1");
    EXPECT_EQ(command->className(), "File");
    EXPECT_EQ(command->methodName(), "read");
    EXPECT_EQ(command->arguments(), Json::parse(R"(["a",2])"));

    // A null callback id is a valid entry, unlike a numeric one: it yields a command with an empty
    // optional, so a caller must test callbackId() before using it.
    const auto noCallback =
        VLRInvokedUrlCommand::commandFromJson(Json::parse(R"([null,"File","read",[]])"));
    ASSERT_TRUE(noCallback);
    EXPECT_FALSE(noCallback->callbackId().has_value());
}

TEST(VLRInvokedUrlCommand, RefusesEntriesOfTheWrongShapeWithALogLine) {
    // Each entry breaks the shape in one way, so an entry that is accepted points to the single
    // check that let it through.
    const char* entries[] = {
        R"(["id","Svc","act"])",             // three elements
        R"(["id","Svc","act",[],"extra"])",  // five elements
        R"([1,"Svc","act",[]])",             // numeric callback id
        R"(["id",null,"act",[]])",           // no service
        R"(["id","Svc",7,[]])",              // numeric action
        R"(["id","Svc","act",{"a":1}])",     // arguments not an array
        R"({"callbackId":"id"})",            // not an array at all
        R"("text")",
    };
    for (const char* entry : entries) {
        // A fresh capture for each entry keeps the log line of an earlier refusal from satisfying
        // the check for a later one.
        test::LogCapture log;
        EXPECT_FALSE(VLRInvokedUrlCommand::commandFromJson(Json::parse(entry))) << entry;
        EXPECT_TRUE(
            log.containsPrefix("ERROR: Command entry refused; expected [callbackId, "
                               "service, action, arguments], got "))
            << entry;
    }
}

// AAEC is the base64 text of the bytes 0, 1 and 2. An element is decoded only when it sits
// directly in the argument array, has the ArrayBuffer type and carries data; empty data still
// counts and gives an empty byte value, while a missing data member leaves the dictionary alone.
TEST(VLRInvokedUrlCommand, DecodesTopLevelArrayBuffersOnly) {
    const Json given = Json::parse(R"([
        "s",
        {"VLRType":"ArrayBuffer","data":"AAEC"},
        {"VLRType":"ArrayBuffer"},
        [{"VLRType":"ArrayBuffer","data":"AAEC"}],
        {"VLRType":"MultiPart","messages":[]},
        {"VLRType":"ArrayBuffer","data":""}
    ])");
    const VLRInvokedUrlCommand command(given, "cb", "Svc", "act");

    EXPECT_EQ(command.arguments()[0], "s");
    EXPECT_EQ(command.arguments()[1], Json::binary({0, 1, 2}));
    EXPECT_EQ(command.arguments()[2], given[2]) << "no data: stays a dictionary";
    EXPECT_EQ(command.arguments()[3], given[3]) << "nested: stays as it came";
    EXPECT_EQ(command.arguments()[4], given[4]) << "multipart arguments are not decoded";
    EXPECT_EQ(command.arguments()[5], Json::binary({}));
    EXPECT_TRUE(given[1].is_object()) << "the caller's array is never changed";
}

TEST(VLRInvokedUrlCommand, InvalidBase64BecomesANullArgumentWithALogLine) {
    // These fail for different reasons: three characters without padding, a line break inside the
    // text, and characters outside the base64 alphabet. The bad argument becomes null in its own
    // place, so the arguments around it keep their indexes.
    for (const char* data : {"AAE", "AA\nEC", "$$$$"}) {
        test::LogCapture log;
        const VLRInvokedUrlCommand command(
            Json::array({"keep", {{"VLRType", "ArrayBuffer"}, {"data", data}}}), "cb", "File",
            "write");
        EXPECT_EQ(command.arguments(), Json::array({"keep", nullptr})) << data;
        EXPECT_TRUE(
            log.contains("ERROR: Argument 1 of 'File.write' is an ArrayBuffer whose data "
                         "is not valid base64; it is passed as null."))
            << data;
    }
    // Data that is not a string at all also ends as null, where a missing data member would have
    // left the dictionary in place.
    const VLRInvokedUrlCommand numeric(Json::array({{{"VLRType", "ArrayBuffer"}, {"data", 5}}}),
                                       "cb", "File", "write");
    EXPECT_TRUE(numeric.arguments()[0].is_null());
}

TEST(VLRInvokedUrlCommand, ArgumentAccessorsFallBackToTheDefault) {
    const VLRInvokedUrlCommand command(Json::parse(R"(["text", 5, null])"), "cb", "Svc", "act");
    const Json fallback = "default";
    // The fallback is used when the index is past the end, the argument is null, or a class is
    // asked for and does not match. Without a class the number 5 is returned as it is, even though
    // the fallback is a string.
    const struct {
        const char* what;
        Json actual;
        Json expected;
    } cases[] = {
        {"in range", command.argumentAtIndex(0), "text"},
        {"past the end, no default", command.argumentAtIndex(5), nullptr},
        {"past the end", command.argumentAtIndex(5, fallback), fallback},
        {"null argument", command.argumentAtIndex(2, fallback), fallback},
        {"no type check without class", command.argumentAtIndex(1, fallback), 5},
        {"wrong class", command.argumentAtIndex(1, fallback, VLRArgumentClass::String), fallback},
        {"right class", command.argumentAtIndex(1, fallback, VLRArgumentClass::Number), 5},
        {"string is no number", command.argumentAtIndex(0, 0, VLRArgumentClass::Number), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace vellora
