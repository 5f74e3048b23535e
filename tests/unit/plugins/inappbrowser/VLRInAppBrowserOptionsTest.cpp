/*
 * Checks how one comma-separated option string becomes the settings of an in-app browser. Each
 * test passes text to parseOptions() and reads the outcome through the accessors, so names,
 * defaults and value rules are seen only from outside. The first test fixes the defaults that the
 * later ones lean on, since an unknown name or a dropped piece must leave them in place. The
 * tables pair a name or an option string with a way to read it, so a new option needs a row in the
 * table of its kind and a line among the defaults.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "plugins/inappbrowser/VLRInAppBrowserOptions.h"

namespace vellora {
namespace {

using Options = VLRInAppBrowserOptions;

TEST(VLRInAppBrowserOptionsTest, DefaultsHoldForEveryOption) {
    // An object built without text and one parsed from empty text must agree, so both go through
    // the same checks.
    for (const Options& options : {Options(), Options::parseOptions("")}) {
        EXPECT_TRUE(options.location());
        EXPECT_TRUE(options.toolbar());
        // toolbarposition and beforeload give a text even when unset. The other text options give
        // nullopt, which tells an option left out from one that was given.
        EXPECT_EQ(options.toolbarposition(), "bottom");
        EXPECT_EQ(options.closebuttoncaption(), std::nullopt);
        EXPECT_EQ(options.closebuttoncolor(), std::nullopt);
        EXPECT_FALSE(options.lefttoright());
        EXPECT_FALSE(options.hidenavigationbuttons());
        EXPECT_EQ(options.navigationbuttoncolor(), std::nullopt);
        EXPECT_EQ(options.toolbarcolor(), std::nullopt);
        EXPECT_TRUE(options.toolbartranslucent());
        EXPECT_FALSE(options.cleardata());
        EXPECT_FALSE(options.clearcache());
        EXPECT_FALSE(options.clearsessioncache());
        EXPECT_FALSE(options.hidespinner());
        EXPECT_EQ(options.presentationstyle(), std::nullopt);
        EXPECT_EQ(options.transitionstyle(), std::nullopt);
        EXPECT_FALSE(options.enableviewportscale());
        EXPECT_FALSE(options.mediaplaybackrequiresuseraction());
        EXPECT_FALSE(options.allowinlinemediaplayback());
        EXPECT_FALSE(options.hidden());
        EXPECT_FALSE(options.disallowoverscroll());
        EXPECT_EQ(options.beforeload(), "");
    }
}

// Each boolean option is reached by its own name: a wrong entry in the name table would
// set another option or none.
TEST(VLRInAppBrowserOptionsTest, EveryBooleanOptionIsSetByItsName) {
    struct Case {
        const char* name;
        // std::function takes a pointer to an accessor and calls it on the object passed in, so
        // these rows need no lambda.
        std::function<bool(const Options&)> read;
        bool defaultValue;
    };
    const Case cases[] = {
        {"location", &Options::location, true},
        {"toolbar", &Options::toolbar, true},
        {"lefttoright", &Options::lefttoright, false},
        {"hidenavigationbuttons", &Options::hidenavigationbuttons, false},
        {"toolbartranslucent", &Options::toolbartranslucent, true},
        {"cleardata", &Options::cleardata, false},
        {"clearcache", &Options::clearcache, false},
        {"clearsessioncache", &Options::clearsessioncache, false},
        {"hidespinner", &Options::hidespinner, false},
        {"enableviewportscale", &Options::enableviewportscale, false},
        {"mediaplaybackrequiresuseraction", &Options::mediaplaybackrequiresuseraction, false},
        {"allowinlinemediaplayback", &Options::allowinlinemediaplayback, false},
        {"hidden", &Options::hidden, false},
        {"disallowoverscroll", &Options::disallowoverscroll, false},
    };
    for (const Case& c : cases) {
        // The opposite of the default is written, so a row cannot pass because the option was left
        // alone: location starts as true and is tested with location=no, hidden starts as false
        // and is tested with hidden=yes.
        const std::string flipped = c.defaultValue ? "no" : "yes";
        EXPECT_EQ(c.read(Options::parseOptions(std::string(c.name) + "=" + flipped)),
                  !c.defaultValue)
            << c.name;
        // The same value under an unknown name must leave the option at its default, which also
        // checks the defaultValue of the row.
        EXPECT_EQ(c.read(Options::parseOptions("other=" + flipped)), c.defaultValue) << c.name;
    }
}

TEST(VLRInAppBrowserOptionsTest, EveryTextOptionIsSetByItsName) {
    struct Case {
        const char* name;
        // An option that was not set reads as nullopt, or as its default text, and neither equals
        // the expected text, so a name missing from the parser fails its row.
        std::function<std::optional<std::string>(const Options&)> read;
    };
    const Case cases[] = {
        {"toolbarposition", [](const Options& o) { return o.toolbarposition(); }},
        {"closebuttoncaption", &Options::closebuttoncaption},
        {"closebuttoncolor", &Options::closebuttoncolor},
        {"navigationbuttoncolor", &Options::navigationbuttoncolor},
        {"toolbarcolor", &Options::toolbarcolor},
        {"presentationstyle", &Options::presentationstyle},
        {"transitionstyle", &Options::transitionstyle},
        {"beforeload", [](const Options& o) { return o.beforeload(); }},
    };
    for (const Case& c : cases) {
        // The value is neither a boolean word nor a number, and its capitals and inner space must
        // come back unchanged. beforeload needs such a value here, because it turns boolean words
        // and numbers into "yes".
        EXPECT_EQ(c.read(Options::parseOptions(std::string(c.name) + "=Some Text")), "Some Text")
            << c.name;
    }
}

TEST(VLRInAppBrowserOptionsTest, OptionStringsAreReadByTheParsingRules) {
    struct Case {
        const char* options;
        // A predicate rather than an expected value, because a row may have to look at two options
        // at once, as the first one does with location and toolbar.
        std::function<bool(const Options&)> holds;
        const char* what;
    };
    // Names are not trimmed, so " toolbar" is unknown and the toolbar stays on. hidden=0.5 is true
    // because the whole value is a number other than zero, while "  +007x" is no number and is
    // true because spaces, sign and zeros are skipped before the 7. A boolean word or a number
    // still keeps its own text for a text option such as closebuttoncaption. beforeload differs:
    // even "no" and "0" become "yes".
    const Case cases[] = {
        {"location=no,toolbar=no", [](const Options& o) { return !o.location() && !o.toolbar(); },
         "both off"},
        {"location=no, toolbar=no", [](const Options& o) { return !o.location() && o.toolbar(); },
         "a space keeps the name unknown"},
        {"location=no ", [](const Options& o) { return !o.location(); },
         "'no ' is text starting with n: false"},
        {"location= yes", [](const Options& o) { return o.location(); },
         "' yes' is text starting with y after spaces"},
        {"TOOLBAR=NO", [](const Options& o) { return !o.toolbar(); }, "names in any case"},
        {"toolbarposition=TOP", [](const Options& o) { return o.toolbarposition() == "TOP"; },
         "text keeps its case"},
        {"toolbarposition=top", [](const Options& o) { return o.toolbarposition() == "top"; },
         "top"},
        {"hidden=1", [](const Options& o) { return o.hidden(); }, "1"},
        {"hidden=0", [](const Options& o) { return !o.hidden(); }, "0"},
        {"hidden=0.5", [](const Options& o) { return o.hidden(); }, "a non-zero fraction"},
        {"hidden=-0.0", [](const Options& o) { return !o.hidden(); }, "a zero fraction"},
        {"hidden=true", [](const Options& o) { return o.hidden(); }, "true"},
        {"hidden=TRUE", [](const Options& o) { return o.hidden(); }, "TRUE"},
        {"hidden=false", [](const Options& o) { return !o.hidden(); }, "false"},
        {"hidden=YES", [](const Options& o) { return o.hidden(); }, "YES"},
        {"hidden=  +007x", [](const Options& o) { return o.hidden(); },
         "spaces, sign, zeros, then 7"},
        {"hidden=00", [](const Options& o) { return !o.hidden(); }, "only zeros"},
        {"hidden=", [](const Options& o) { return !o.hidden(); }, "empty value"},
        {"hidden=maybe", [](const Options& o) { return !o.hidden(); }, "other text"},
        {"hidden=yes,hidden=no", [](const Options& o) { return !o.hidden(); }, "later wins"},
        {"closebuttoncaption=Close",
         [](const Options& o) { return o.closebuttoncaption() == "Close"; }, "caption"},
        {"closebuttoncaption=42", [](const Options& o) { return o.closebuttoncaption() == "42"; },
         "a number keeps its text"},
        {"closebuttoncaption=Yes", [](const Options& o) { return o.closebuttoncaption() == "Yes"; },
         "a boolean keeps its text"},
        {"closebuttoncaption=a=b",
         [](const Options& o) { return !o.closebuttoncaption().has_value(); },
         "a value with = is ignored"},
        {"beforeload=no", [](const Options& o) { return o.beforeload() == "yes"; },
         "no switches it on"},
        {"beforeload=0", [](const Options& o) { return o.beforeload() == "yes"; },
         "a number switches it on"},
        {"beforeload=get", [](const Options& o) { return o.beforeload() == "get"; }, "get"},
        {"beforeload=GET", [](const Options& o) { return o.beforeload() == "GET"; }, "case kept"},
        {"foo=bar,location", [](const Options& o) { return o.location(); },
         "unknown name and a piece without ="},
        {",,=,==,location=no,", [](const Options& o) { return !o.location(); },
         "junk pieces around a good one"},
        {"\xff\xfe=\x01,hidden=\xc3\xa9",
         [](const Options& o) { return !o.hidden() && o.location(); }, "bytes that are not text"},
    };
    // Rows are independent, as each parses its own string. The rule is printed beside the options
    // because some strings differ by no more than a space.
    for (const Case& c : cases) {
        EXPECT_TRUE(c.holds(Options::parseOptions(c.options)))
            << c.options << " (" << c.what << ")";
    }
}

}  // namespace
}  // namespace vellora
