/*
 * Checks the helpers that read configuration preferences out of a JSON object. Keys are stored in
 * lower case and a lookup lowers the key it is asked for, so the spelling in the configuration
 * does not matter. Above that lookup sit three readings with different rules: a boolean with a
 * default, a number, and a direct boolean that looks only at the start of the text.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "shell/VLRPreferences.h"

namespace vellora {
namespace {

TEST(VLRPreferences, LookupsIgnoreLetterCase) {
    Json settings = Json::object();
    setVelloraSettingForKey(settings, "value", "ErrorUrl");
    EXPECT_EQ(settings, (Json{{"errorurl", "value"}}));
    EXPECT_EQ(velloraSettingForKey(settings, "ERRORURL"), "value");
    EXPECT_EQ(velloraSettingForKey(settings, "errorUrl"), "value");
    EXPECT_TRUE(velloraSettingForKey(settings, "missing").is_null());
}

TEST(VLRPreferences, BooleanReadingOfTextsAndNumbers) {
    // Only true, false, 1 and 0 are recognised, in any letter case and as text or number.
    // Everything else gives the default, which is why "yes" appears with both defaults: it reads
    // false with one and true with the other.
    const struct {
        Json value;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {"true", false, true},
        {"TRUE", false, true},
        {"True", false, true},
        {"1", false, true},
        {"false", true, false},
        {"FALSE", true, false},
        {"0", true, false},
        {"yes", false, false},
        {"yes", true, true},
        {"on", true, true},
        {"2", false, false},
        {"", true, true},
        {1, false, true},
        {0, true, false},
        {2, true, true},
        {0.5, false, false},
        {Json::array(), true, true},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        // The key is written in lower case here because these settings are built by hand, without
        // the setter that would lower it.
        const Json settings = {{"flag", c.value}};
        EXPECT_EQ(velloraBoolSettingForKey(settings, "Flag", c.defaultValue), c.expected)
            << c.value.dump() << " default " << c.defaultValue;
        EXPECT_TRUE(log.lines().empty()) << "a present value is never logged";
    }
}

TEST(VLRPreferences, AMissingBooleanIsLoggedOnEveryLookup) {
    test::LogCapture log;
    // The log line quotes the key as the caller spelt it, not its lower-case form.
    EXPECT_TRUE(velloraBoolSettingForKey(Json::object(), "AutoHideSplashScreen", true));
    EXPECT_FALSE(velloraBoolSettingForKey(Json::object(), "AutoHideSplashScreen", false));
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{
            R"(The preference key "AutoHideSplashScreen" is not defined and will default to "TRUE")",
            R"(The preference key "AutoHideSplashScreen" is not defined and will default to "FALSE")",
        }));
}

TEST(VLRPreferences, NumbersReadTheLeadingDecimalInSinglePrecision) {
    // Reading stops at the first character that cannot continue a decimal number: " 1.5abc" gives
    // 1.5, "2e" gives 2 because no exponent digits follow, and "0x10" gives 0. Text with no number
    // is 0, not the default of 250. The 0.1 row expects the float nearest to 0.1 widened to
    // double, which differs from the double 0.1.
    const struct {
        Json value;
        double expected;
    } cases[] = {
        {"250", 250},
        {" 1.5abc", 1.5},
        {"abc", 0},
        {"", 0},
        {"-3", -3},
        {"+2.5", 2.5},
        {"1e3", 1000},
        {"2e", 2},
        {".5", 0.5},
        {"0x10", 0},
        {"0.1", static_cast<double>(0.1f)},
        {3000, 3000},
        {true, 1},
    };
    for (const auto& c : cases) {
        const Json settings = {{"splashscreendelay", c.value}};
        EXPECT_EQ(velloraFloatSettingForKey(settings, "SplashScreenDelay", 250), c.expected)
            << c.value.dump();
    }
    EXPECT_EQ(velloraFloatSettingForKey(Json::object(), "SplashScreenDelay", 250), 250);
}

TEST(VLRPreferences, DirectBooleanReadingLooksAtTheFirstCharacter) {
    // After leading spaces one character decides: t, y or a digit from 1 to 9 means true. "01" is
    // therefore false, since its first character is 0, and a missing key is false as well.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"true", true}, {"YES", true}, {"y", true}, {"  t", true}, {"9", true},   {"false", false},
        {"no", false},  {"0", false},  {"", false}, {"  ", false}, {"01", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velloraDirectBoolSettingForKey(Json{{"suppresseslongpressgesture", c.text}},
                                                 "suppresseslongpressgesture"),
                  c.expected)
            << c.text;
    }
    EXPECT_FALSE(velloraDirectBoolSettingForKey(Json::object(), "suppresseslongpressgesture"));
}

}  // namespace
}  // namespace vellora
