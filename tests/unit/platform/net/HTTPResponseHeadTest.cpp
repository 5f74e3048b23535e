/*
 * Feeds response header lines one at a time to a parser and checks the status, version and fields
 * it has gathered, along with its verdict on the last line. The parser keeps its state between
 * lines, so the order of the lines matters: a continuation extends the field before it, and a new
 * status line discards what came earlier. A second test covers looking up names without regard to
 * case.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/net/HTTPResponseHead.h"

namespace vellora::platform {
namespace {

using Line = HTTPResponseHead::Line;
using Fields = std::map<std::string, std::string>;

TEST(HTTPResponseHeadTest, ReadsStatusFieldsAndTheEndLineByLine) {
    // Repeated names keep their first spelling as the key. Vary values join with a comma, cookies
    // with a newline. A malformed status such as 2x0 gives 0, not 2, while the version is still
    // kept. An empty string ends the head just as a bare line break does.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        int status;
        std::string version;
        Fields fields;
        Line last;
    } cases[] = {
        {"plain",
         {"HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n", "\r\n"},
         200,
         "HTTP/1.1",
         {{"Content-Type", "text/plain"}},
         Line::End},
        {"repeated names in any case are joined, cookies a line each",
         {"HTTP/2 404\r\n", "Set-Cookie: a=1\r\n", "SET-COOKIE:  b=2 \r\n", "Vary: Accept\r\n",
          "vary: Origin\r\n", "\n"},
         404,
         "HTTP/2",
         {{"Set-Cookie", "a=1\nb=2"}, {"Vary", "Accept, Origin"}},
         Line::End},
        {"continuation lines",
         {"HTTP/1.0 301 Moved\r\n", "X-Long: one\r\n", "\t two\r\n", "Location: /x\r\n"},
         301,
         "HTTP/1.0",
         {{"Location", "/x"}, {"X-Long", "one two"}},
         Line::Field},
        {"a later head replaces an earlier one",
         {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n", "HTTP/1.1 201 Created\r\n"},
         201,
         "HTTP/1.1",
         {},
         Line::Status},
        {"what is not a field",
         {"HTTP/1.1 2x0 Odd\r\n", ": no name\r\n", "no colon\r\n", " lone continuation\r\n"},
         0,
         "HTTP/1.1",
         {},
         Line::Ignored},
        {"no status at all", {"HTTP/1.1\r\n", ""}, 0, "HTTP/1.1", {}, Line::End},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPResponseHead head;
        Line last = Line::Ignored;
        for (const auto& line : c.lines) {
            // Only the verdict on the final line survives the loop, so each row's expected verdict
            // belongs to its last line.
            last = head.read(line);
        }
        EXPECT_EQ(head.status(), c.status);
        EXPECT_EQ(head.version(), c.version);
        EXPECT_EQ(head.fields(), c.fields);
        EXPECT_EQ(last, c.last);
    }
}

TEST(HTTPResponseHeadTest, NamesCompareInAsciiWhateverTheLocale) {
    HTTPResponseHead head;
    head.read("HTTP/1.1 302 Found\r\n");
    head.read("LOCATION: /next\r\n");
    // A missing field comes back as null, so this has to hold before the value is dereferenced
    // below.
    ASSERT_NE(head.field("location"), nullptr);
    EXPECT_EQ(*head.field("Location"), "/next");
    // A shortened name is no match; names must agree over their full length.
    EXPECT_EQ(head.field("Locatio"), nullptr);
    EXPECT_TRUE(HTTPResponseHead::sameName("Content-TYPE", "content-type"));
    // Bytes outside ASCII are not folded to a letter.
    EXPECT_FALSE(HTTPResponseHead::sameName("\xC4\xB0", "i"));
}

}  // namespace
}  // namespace vellora::platform
