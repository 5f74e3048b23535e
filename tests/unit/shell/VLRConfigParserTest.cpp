/*
 * Feeds small config documents through the XML parser into a VLRConfigParser set as its delegate,
 * then compares the four results it has gathered: plug-in map, start-up names, settings and start
 * page. Each table row gets a new parser, so nothing carries over from one document to the next.
 */
#include <gtest/gtest.h>

#include "platform/foundation/XmlParser.h"
#include "shell/VLRConfigParser.h"

namespace vellora {
namespace {

// The delegate must be set before parse(), since the elements are reported to it during that call.
// The outcome of parse() is not looked at, so a document that breaks off half-way can still be
// checked for what was read up to there.
VLRConfigParser parse(const std::string& xml) {
    VLRConfigParser parser;
    platform::XmlParser xmlParser(xml);
    xmlParser.setDelegate(&parser);
    xmlParser.parse();
    return parser;
}

using Map = std::map<std::string, std::string>;
using Names = std::vector<std::string>;

// Feature and preference names are expected in lower case, class names and values as written. For
// onload, the attribute on a param counts in any case, but the value of an onload param must be
// "true" in lower case, so of features A and B only "b" is a start-up name.
TEST(VLRConfigParser, ReadsPluginsStartupNamesPreferencesAndStartPage) {
    const struct {
        const char* what;
        std::string xml;
        Map plugins;
        // A list and not a set: order and repeats count, as in the row that expects "device"
        // twice.
        Names startup;
        // Values stay strings, so value="1" is compared with "1" and not with a number.
        Json settings;
        // Holds std::nullopt when the document has no content element. Otherwise it is the src
        // text unchanged, query and fragment included.
        std::optional<std::string> startPage;
    } cases[] = {
        {"a feature with class and onload param",
         R"(<widget><feature name="Device"><param name="ios-package" value="VLRDevice"/>)"
         R"(<param name="onload" value="true"/></feature></widget>)",
         {{"device", "VLRDevice"}},
         {"device"},
         Json::object(),
         std::nullopt},
        {"one param both maps and marks for start-up, so the name appears twice",
         R"(<widget><feature name="Device"><param name="ios-package" value="VLRDevice" onload="true"/>)"
         R"(<param name="onload" value="true"/></feature></widget>)",
         {{"device", "VLRDevice"}},
         {"device", "device"},
         Json::object(),
         std::nullopt},
        {"onload value in upper case does not count, the attribute in upper case does",
         R"(<widget><feature name="A"><param name="onload" value="TRUE"/></feature>)"
         R"(<feature name="B"><param name="ios-package" value="B1" onload="TRUE"/></feature></widget>)",
         {{"b", "B1"}},
         {"b"},
         Json::object(),
         std::nullopt},
        {"param names are lower-cased, element names are not",
         R"(<widget><feature name="X"><param name="IOS-Package" value="X1"/></feature>)"
         R"(<Feature name="Y"><param name="ios-package" value="Y1"/></Feature></widget>)",
         {{"x", "X1"}},
         {},
         Json::object(),
         std::nullopt},
        {"preferences differing in case leave one lower-case entry with the last value",
         R"(<widget><preference name="Fullscreen" value="true"/>)"
         R"(<preference name="FULLSCREEN" value="false"/><preference value="no name"/></widget>)",
         {},
         {},
         Json{{"fullscreen", "false"}},
         std::nullopt},
        {"a param outside a feature and a feature without name map nothing",
         R"(<widget><param name="ios-package" value="Lost"/><feature>)"
         R"(<param name="ios-package" value="Nameless"/></feature></widget>)",
         {},
         {},
         Json::object(),
         std::nullopt},
        {"content anywhere sets the start page",
         R"(<widget><feature name="F"><content src="main.html?x=1#top"/></feature></widget>)",
         {},
         {},
         Json::object(),
         "main.html?x=1#top"},
        {"what was read before a parse error stays",
         R"(<widget><preference name="a" value="1"/><feature name="F"><param name="ios-package" value="F1"/>)"
         R"(</feature><preference name="b" value="2"></widget>)",
         {{"f", "F1"}},
         {},
         Json{{"a", "1"}, {"b", "2"}},
         std::nullopt},
        {"unknown elements and attributes are ignored",
         R"(<widget xmlns="http://www.w3.org/ns/widgets"><name>App</name>)"
         R"(<allow-navigation href="*"/><preference name="k" value="v" extra="z"/></widget>)",
         {},
         {},
         Json{{"k", "v"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parser = parse(c.xml);
        EXPECT_EQ(parser.pluginsDict(), c.plugins) << c.what;
        EXPECT_EQ(parser.startupPluginNames(), c.startup) << c.what;
        EXPECT_EQ(parser.settings(), c.settings) << c.what;
        EXPECT_EQ(parser.startPage(), c.startPage) << c.what;
    }
}

}  // namespace
}  // namespace vellora
