/*
 * Checks how a message posted by a page becomes one printable log line. Each test hands a JSON
 * body straight to the static lineFor, so no web view or controller is needed. An empty result
 * means that the body had no known shape and nothing is to be printed.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Utf8.h"
#include "webview/VLRPageConsole.h"

namespace vellora {
namespace {

TEST(VLRPageConsole, EachForwardedMessageBecomesOneLineWithItsLevel) {
    const struct {
        Json body;
        std::string line;
    } cases[] = {
        {{{"level", "log"}, {"text", "ready"}}, "[log] ready"},
        {{{"level", "warn"}, {"text", "slow"}}, "[warn] slow"},
        {{{"level", "error"}, {"text", "a\nb"}}, "[error] a\nb"},
        {{{"level", "uncaught"},
          {"text", "ReferenceError: x is not defined"},
          {"source", "app://localhost/app.js"},
          {"line", 12},
          {"column", 5}},
         "[page error] ReferenceError: x is not defined (app://localhost/app.js:12:5)"},
        {{{"level", "uncaught"}, {"text", "TypeError: x"}, {"source", ""}},
         "[page error] TypeError: x"},
        {{{"level", "rejection"}, {"text", "Error: no"}},
         "[page error] unhandled rejection: Error: no"},
        // A page may post anything to the handler; only the known shapes print.
        {{{"level", "shout"}, {"text", "x"}}, ""},
        {{{"level", 3}, {"text", "x"}}, ""},
        {Json("just text"), ""},
        {Json::array({"log", "x"}), ""},
        {{{"level", "log"}, {"text", 42}}, "[log] "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLRPageConsole::lineFor(c.body), c.line) << c.body.dump();
    }
}

TEST(VLRPageConsole, AnErrorWebKitHidesSaysHowToSeeIt) {
    const auto line =
        VLRPageConsole::lineFor({{"level", "uncaught"}, {"text", "Script error."}, {"source", ""}});
    // Searching backwards from position 0 can match just at the start, so this tests the prefix.
    EXPECT_EQ(line.rfind("[page error] Script error. (", 0), 0u) << line;
    EXPECT_NE(line.find("<preference name=\"scheme\" value=\"app\" />"), std::string::npos);
}

TEST(VLRPageConsole, PageTextCannotDriveTheTerminalOrFloodTheLog) {
    // An escape sequence from the page would otherwise reach the developer's terminal.
    EXPECT_EQ(VLRPageConsole::lineFor({{"level", "log"}, {"text", "\x1b]0;owned\x07\r\tok"}}),
              "[log] \\x1b]0;owned\\x07\\x0d\tok");
    // The byte 0xff cannot occur in UTF-8, so the whole text is replaced by a note of its length.
    EXPECT_EQ(VLRPageConsole::lineFor({{"level", "log"}, {"text", std::string("a\xff", 2)}}),
              "[log] (not UTF-8, 2 bytes)");

    // Two-byte characters across the limit: the cut never splits one.
    std::string huge;
    // Each character takes two bytes, which gives 20000 bytes of text. The line reports 11808 of
    // them as left out, so 8192 are kept, or 4096 whole characters. The 64 bytes allowed beyond
    // the limit below leave room for the level and that note.
    for (int i = 0; i < 10000; ++i) {
        huge += "\xc3\xa9";
    }
    const std::string line = VLRPageConsole::lineFor({{"level", "log"}, {"text", huge}});
    EXPECT_LE(line.size(), VLRPageConsole::kMaxLineBytes + 64);
    EXPECT_TRUE(platform::isValidUtf8(line));
    EXPECT_NE(line.find("… (11808 more bytes)"), std::string::npos)
        << line.substr(line.size() - 40);
}

}  // namespace
}  // namespace vellora
