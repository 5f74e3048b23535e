/*
 * Checks what a plug-in result turns into on its way to script. The factories pair a status with a
 * message, converting bytes to a tagged base64 object as they store it, and argumentsAsJSON()
 * writes that message as the text script receives. A message JSON cannot express gives no text and
 * one kind of log line. Status numbers are checked too, since script sees them as plain integers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "LogCapture.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

using S = VLRCommandStatus;

TEST(VLRCommandStatus, NumbersAndTextsAreTheWireFormat) {
    // The rows must stay in numeric order from 0, because the loop compares each status with a
    // running counter: NoResult is 0, OK is 1, and Error, the tenth row, is 9. Inserting a status
    // in the middle would shift all later numbers.
    const std::pair<S, const char*> table[] = {
        {S::NoResult, "No result"},
        {S::OK, "OK"},
        {S::ClassNotFound, "Class not found"},
        {S::IllegalAccess, "Illegal access"},
        {S::InstantiationError, "Instantiation error"},
        {S::MalformedUrl, "Malformed url"},
        {S::IOError, "IO error"},
        {S::InvalidAction, "Invalid action"},
        {S::JSONError, "JSON error"},
        {S::Error, "Error"},
    };
    std::uint32_t number = 0;
    for (const auto& [status, text] : table) {
        EXPECT_EQ(static_cast<std::uint32_t>(status), number++);
        EXPECT_EQ(VLRCommandStatusText(status), text);
    }
}

TEST(VLRPluginResult, EachFactoryEncodesItsMessageAsScriptReceivesIt) {
    const Bytes threeBytes{0, 1, 2};
    // The integer rows go past what a double can hold exactly: 9007199254740993 is 2 to the power
    // 53 plus 1, and 18446744073709551615 is the largest unsigned 64-bit value, so a detour
    // through floating point would change their digits. In the multipart row the single byte FF
    // becomes "/w==", padded to four characters. The hand-made ArrayBuffer rows show that an
    // object which merely looks like a buffer is still escaped and keeps its extra members.
    const struct {
        const char* what;
        VLRPluginResult result;
        const char* script;
    } cases[] = {
        {"no message", VLRPluginResult::resultWithStatus(S::OK), "null"},
        {"init", VLRPluginResult(), "null"},
        {"string with quote, backslash, line break",
         VLRPluginResult::resultWithStatusMessageAsString(S::OK, "a\"b\\c\nd"), R"("a\"b\\c\nd")"},
        {"array", VLRPluginResult::resultWithStatusMessageAsArray(S::OK, Json{1, "two", nullptr}),
         R"([1,"two",null])"},
        {"dictionary", VLRPluginResult::resultWithStatusMessageAsDictionary(S::OK, Json{{"k", 1}}),
         R"({"k":1})"},
        {"int -5", VLRPluginResult::resultWithStatusMessageAsInt(S::OK, -5), "-5"},
        {"64-bit integer",
         VLRPluginResult::resultWithStatusMessageAsNSInteger(S::OK, -9007199254740993LL),
         "-9007199254740993"},
        {"64-bit unsigned",
         VLRPluginResult::resultWithStatusMessageAsNSUInteger(S::OK, 18446744073709551615ULL),
         "18446744073709551615"},
        {"double", VLRPluginResult::resultWithStatusMessageAsDouble(S::OK, 0.5), "0.5"},
        {"bool true", VLRPluginResult::resultWithStatusMessageAsBool(S::OK, true), "true"},
        {"bool false", VLRPluginResult::resultWithStatusMessageAsBool(S::OK, false), "false"},
        {"array buffer", VLRPluginResult::resultWithStatusMessageAsArrayBuffer(S::OK, threeBytes),
         R"({"VLRType":"ArrayBuffer","data":"AAEC"})"},
        {"empty array buffer",
         VLRPluginResult::resultWithStatusMessageAsArrayBuffer(S::OK,
                                                               std::span<const std::uint8_t>()),
         R"({"VLRType":"ArrayBuffer","data":""})"},
        {"multipart",
         VLRPluginResult::resultWithStatusMessageAsMultipart(
             S::OK, Json{"text", Json::binary({0xFF}), Json::binary({0, 1, 2})}),
         R"({"VLRType":"MultiPart","messages":["text",{"VLRType":"ArrayBuffer","data":"/w=="},)"
         R"({"VLRType":"ArrayBuffer","data":"AAEC"}]})"},
        {"a hand-made ArrayBuffer object whose data needs escaping",
         VLRPluginResult(S::OK, Json{{"VLRType", "ArrayBuffer"}, {"data", "a\"b"}}),
         R"({"VLRType":"ArrayBuffer","data":"a\"b"})"},
        {"an ArrayBuffer object with a third member",
         VLRPluginResult(S::OK, Json{{"VLRType", "ArrayBuffer"}, {"data", "AA=="}, {"x", 1}}),
         R"({"VLRType":"ArrayBuffer","data":"AA==","x":1})"},
        {"error object", VLRPluginResult::resultWithStatusMessageToErrorObject(S::Error, 1),
         R"({"code":1})"},
    };
    for (const auto& c : cases) {
        const auto encoded = c.result.argumentsAsJSON();
        ASSERT_TRUE(encoded.has_value()) << c.what;
        EXPECT_EQ(*encoded, c.script) << c.what;
        // Parsing the text must give back the stored message, so for byte results message() holds
        // the tagged dictionary and not the raw bytes.
        EXPECT_EQ(Json::parse(*encoded), c.result.message()) << c.what;
    }
}

TEST(VLRPluginResult, StatusAndKeepCallbackAndAssociatedObject) {
    auto result = VLRPluginResult::resultWithStatusMessageAsString(S::IOError, "x");
    EXPECT_EQ(result.status(), S::IOError);
    EXPECT_FALSE(result.keepCallback());
    result.setKeepCallbackAsBool(true);
    EXPECT_TRUE(result.keepCallback());
    result.setKeepCallback(false);
    EXPECT_FALSE(result.keepCallback());

    // The associated object travels beside the message: the JSON text checked below is still just
    // the string given to the factory.
    result.setAssociatedObject(std::string("carried, never sent"));
    EXPECT_EQ(std::any_cast<std::string>(result.associatedObject()), "carried, never sent");
    EXPECT_EQ(*result.argumentsAsJSON(), R"("x")");

    EXPECT_FALSE(VLRPluginResult::isVerbose());
    VLRPluginResult::setVerbose(true);
    EXPECT_TRUE(VLRPluginResult::isVerbose());
    // The flag is static and so shared by all results in the process; it is put back to keep later
    // tests quiet.
    VLRPluginResult::setVerbose(false);
}

TEST(VLRPluginResult, MessagesJsonCannotCarryAreReportedNotCrashed) {
    // In the UTF-8 row, C3 opens a two-byte sequence but 28 is no continuation byte. NaN and
    // infinity have no JSON number form. Each of these must give an empty optional, neither an
    // exception nor a null written in place of the value.
    const struct {
        const char* what;
        Json message;
    } cases[] = {
        {"raw bytes", Json{{"data", Json::binary({1, 2})}}},
        {"invalid UTF-8", Json("\xC3\x28")},
        {"not a number", Json{1.0, std::numeric_limits<double>::quiet_NaN()}},
        {"infinity", Json(std::numeric_limits<double>::infinity())},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        EXPECT_FALSE(VLRPluginResult(S::OK, c.message).argumentsAsJSON().has_value()) << c.what;
        // The prefix names an array even where the message is a lone string, number or dictionary.
        EXPECT_TRUE(log.containsPrefix("NSArray JSONString error: ")) << c.what;
    }
}

}  // namespace
}  // namespace vellora
