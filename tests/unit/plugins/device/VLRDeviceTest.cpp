/*
 * Checks what the Device and AppVersion plug-ins report and where they take it from: machine
 * facts, the simulated screen profile, the user defaults and the bundle's information files. Two
 * tests send commands through the controller's queue and read the replies back from the scripts
 * its engine evaluated; the other two call VLRDevice directly and need no controller.
 */
#include <gtest/gtest.h>

#include "DevicePluginSupport.h"
#include "LogCapture.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/MachineFacts.h"

namespace vellora {
namespace {

using test::DevicePluginTest;

TEST_F(DevicePluginTest, DeviceInfoHasEveryKeyWithItsType) {
    start();
    run(Json::array({Json::array({"d1", "Device", "getDeviceInfo", Json::array()})}));
    const Json info = replyTo("d1");
    ASSERT_TRUE(info.is_object()) << info.dump();
    const struct {
        const char* key;
        Json::value_t type;
    } keys[] = {
        {"manufacturer", Json::value_t::string}, {"model", Json::value_t::string},
        {"platform", Json::value_t::string},     {"version", Json::value_t::string},
        {"uuid", Json::value_t::string},         {"vellora", Json::value_t::string},
        {"isVirtual", Json::value_t::boolean},   {"isiOSAppOnMac", Json::value_t::boolean},
    };
    // Together with the loop below, the equal count rules out extra keys: eight entries, and each
    // of the eight listed is present.
    EXPECT_EQ(info.size(), std::size(keys)) << info.dump();
    for (const auto& k : keys) {
        ASSERT_TRUE(info.contains(k.key)) << k.key;
        EXPECT_EQ(info[k.key].type(), k.type) << k.key;
    }
    const auto& machine = platform::MachineFacts::current();
    EXPECT_EQ(info["platform"], "Linux");
    EXPECT_EQ(info["vellora"], "6.2.0");
    EXPECT_EQ(info["version"], machine.osVersion);
    // The product name may be empty on some machines; the model then falls back to the machine
    // value, so the expectation follows the same choice.
    EXPECT_EQ(info["model"], machine.product.empty() ? machine.machine : machine.product);
    EXPECT_FALSE(info["model"].get<std::string>().empty());
    EXPECT_FALSE(info["manufacturer"].get<std::string>().empty());
    EXPECT_EQ(info["isiOSAppOnMac"], false);
    // The whole string must match: upper-case hexadecimal in the version 4 UUID layout, with a 4
    // opening the third group and 8, 9, A or B opening the fourth.
    EXPECT_TRUE(
        std::regex_match(info["uuid"].get<std::string>(),
                         std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                    "[0-9A-F]{12}")))
        << info["uuid"];
}

TEST_F(DevicePluginTest, IsVirtualWhileAPhoneOrTabletIsSimulated) {
    const struct {
        platform::DeviceProfile profile;
        bool isVirtual;
    } cases[] = {
        {platform::DeviceProfile::phone(), true},
        {platform::DeviceProfile::tablet(), true},
        {platform::DeviceProfile::desktop(), false},
    };
    for (const auto& c : cases) {
        // Changes the shared main screen, so the next case sees it too; the fixture's TearDown
        // resets it.
        platform::Screen::main().setProfile(c.profile);
        EXPECT_EQ(VLRDevice().deviceProperties()["isVirtual"], c.isVirtual) << c.profile.name;
    }
}

TEST_F(DevicePluginTest, InstallationIdentifierIsKeptUntilTheDefaultsLoseIt) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // With nothing stored yet, this call creates the identifier and saves it; the next call must
    // find it instead of making another.
    const std::string first = VLRDevice::uniqueAppInstanceIdentifier(defaults);
    EXPECT_EQ(VLRDevice::uniqueAppInstanceIdentifier(defaults), first);
    // Stored on disk at once: another store on the same file reads it.
    platform::UserDefaults reread(platform::Sandbox::current().preferences(), defaults.domain());
    EXPECT_EQ(reread.objectForKey("VLRUUID"), first);

    defaults.removeObjectForKeyAndSynchronize("VLRUUID");
    const std::string second = VLRDevice::uniqueAppInstanceIdentifier(defaults);
    EXPECT_NE(second, first);
    EXPECT_EQ(defaults.objectForKey("VLRUUID"), second);

    // A value of the wrong kind is no identifier: a new one replaces it.
    defaults.setObjectForKeyAndSynchronize(Json(42), "VLRUUID");
    const std::string third = VLRDevice::uniqueAppInstanceIdentifier(defaults);
    EXPECT_NE(third, second);
    // The replacement must also be written back, not only returned, or the next call would give
    // yet another identifier.
    EXPECT_EQ(defaults.objectForKey("VLRUUID"), third);
}

TEST_F(DevicePluginTest, AppVersionReadsTheInformationList) {
    const struct {
        const char* info;
        const char* infoPlistStrings;  // null: no localized table
        // A null here expects a null reply. The name comes from the localized table alone: the
        // second case has the display name "Plain" in its information list but no table, and
        // expects null. The version number falls back to CFBundleVersion, so the same case gets
        // "7" for both number and code. In the third case the short version is an integer, not a
        // string, and counts as absent.
        Json name, package, number, code;
        std::vector<std::string> log;
    } cases[] = {
        {"<key>CFBundleShortVersionString</key><string>2.1</string>"
         "<key>CFBundleVersion</key><string>210</string>"
         "<key>CFBundleDisplayName</key><string>Plain</string>",
         R"(<plist version="1.0"><dict><key>CFBundleDisplayName</key><string>Localized</string></dict></plist>)",
         "Localized",
         "org.example.test",
         "2.1",
         "210",
         {}},
        {"<key>CFBundleVersion</key><string>7</string>"
         "<key>CFBundleDisplayName</key><string>Plain</string>",
         nullptr,
         nullptr,
         "org.example.test",
         "7",
         "7",
         {"CFBundleShortVersionString was nil, attempting CFBundleVersion"}},
        {"<key>CFBundleShortVersionString</key><integer>3</integer>",
         nullptr,
         nullptr,
         "org.example.test",
         nullptr,
         nullptr,
         {"CFBundleShortVersionString was nil, attempting CFBundleVersion",
          "CFBundleVersion was also nil, giving up"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Otherwise the table written for the first case would still supply "Localized" in the
        // next ones.
        std::filesystem::remove(bundle() / "InfoPlist.strings");
        if (c.infoPlistStrings != nullptr) {
            writeFile("InfoPlist.strings", c.infoPlistStrings);
        }
        writeInfo(c.info);
        // Started once, after the first information list is in place. Later cases rewrite the
        // files under the running controller, so the plug-in has to pick up the new contents.
        if (!controller) {
            start();
        }
        // Created after start(), so that start-up messages stay out of the exact comparison, and
        // anew for each case.
        test::LogCapture log;
        // Gives each case its own callback ids, such as v0_n and v1_n, so replies cannot be mixed
        // up between cases.
        const std::string p = std::string("v") + std::to_string(n++) + "_";
        run(Json::array({Json::array({p + "n", "AppVersion", "getAppName", Json::array()}),
                         Json::array({p + "p", "AppVersion", "getPackageName", Json::array()}),
                         Json::array({p + "v", "AppVersion", "getVersionNumber", Json::array()}),
                         Json::array({p + "c", "AppVersion", "getVersionCode", Json::array()})}));
        EXPECT_EQ(log.lines(), c.log) << c.info;
        // replyTo() yields a marker string when there is no single OK reply, so a missing answer
        // cannot pass for an expected null.
        const Json got[] = {replyTo(p + "n"), replyTo(p + "p"), replyTo(p + "v"), replyTo(p + "c")};
        forget();
        EXPECT_EQ(got[0], c.name) << c.info;
        EXPECT_EQ(got[1], c.package) << c.info;
        EXPECT_EQ(got[2], c.number) << c.info;
        EXPECT_EQ(got[3], c.code) << c.info;
    }
}

}  // namespace
}  // namespace vellora
