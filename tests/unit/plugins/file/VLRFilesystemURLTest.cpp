/*
 * Pins how a URL text splits into a file system name and a full path, and how the two are joined
 * again. The parameterised suite takes texts that parse, compares both properties and expects the
 * text back unchanged; texts that do not parse have a plain test of their own. The last tests
 * rebuild a URL after its setters ran and start from an already parsed platform URL.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "plugins/file/VLRFilesystemURL.h"

namespace vellora {
namespace {

struct ParseCase {
    const char* text;
    std::optional<std::string> name;
    std::optional<std::string> fullPath;
};

// Names each case after its URL in test listings, not after its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.text;
}

class VLRFilesystemURLParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VLRFilesystemURLParsing, GivesNameAndFullPath) {
    const ParseCase& c = GetParam();
    const auto url = VLRFilesystemURL::fileSystemURLWithString(c.text);
    EXPECT_EQ(url.fileSystemName(), c.name) << c.text;
    EXPECT_EQ(url.fullPath(), c.fullPath) << c.text;
    // Must stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(url.url().has_value());
    EXPECT_EQ(url.url()->absoluteString(), c.text);
}

const std::optional<std::string> kAbsent;

// A trailing slash and a fragment are dropped, but a query stays on a non-empty path: "x.txt?v=2"
// gives "/x.txt?v=2" and "x#frag" gives "/x". Scheme and host match only in lower case.
INSTANTIATE_TEST_SUITE_P(
    Cases, VLRFilesystemURLParsing,
    ::testing::Values(
        ParseCase{"vlrfile://localhost/persistent", "persistent", ""},
        ParseCase{"vlrfile://localhost/persistent/", "persistent", ""},
        ParseCase{"vlrfile://localhost/persistent/a%20b/c.txt", "persistent", "/a b/c.txt"},
        ParseCase{"vlrfile://localhost/persistent/dir/", "persistent", "/dir"},
        ParseCase{"vlrfile://localhost/temporary/x.txt?v=2", "temporary", "/x.txt?v=2"},
        // The query stays as written, the path is decoded.
        ParseCase{"vlrfile://localhost/temporary/a%3Fb?q=%20", "temporary", "/a?b?q=%20"},
        ParseCase{"vlrfile://localhost/temporary/x#frag", "temporary", "/x"},
        ParseCase{"vlrfile://localhost/persistent?v=1", "persistent", ""},
        ParseCase{"vlrfile://localhost/", kAbsent, ""},
        ParseCase{"vlrfile://localhost", kAbsent, ""},
        ParseCase{"vlrfile://otherhost/persistent/x", kAbsent, kAbsent},
        ParseCase{"VLRFILE://localhost/persistent/x", kAbsent, kAbsent},
        ParseCase{"vlrfile://LOCALHOST/persistent/x", kAbsent, kAbsent},
        ParseCase{"file:///tmp/x", kAbsent, kAbsent},
        ParseCase{"assets-library://asset/asset.JPG?id=1&ext=JPG", "assets-library",
                  "/asset/asset.JPG?id=1&ext=JPG"},
        ParseCase{"assets-library:", "assets-library", ""}));

TEST(VLRFilesystemURL, TextThatIsNotAURLLeavesEveryPropertyAbsent) {
    for (const char* text :
         {"vlrfile://localhost/persistent/a b.txt", "vlrfile://localhost/%zz", "http://[::1/x"}) {
        const auto url = VLRFilesystemURL::fileSystemURLWithString(text);
        EXPECT_FALSE(url.url().has_value()) << text;
        EXPECT_FALSE(url.fileSystemName().has_value()) << text;
        EXPECT_FALSE(url.fullPath().has_value()) << text;
    }
}

TEST(VLRFilesystemURL, AbsoluteURLJoinsNameAndPathWithoutReencoding) {
    auto url =
        VLRFilesystemURL::fileSystemURLWithString("vlrfile://localhost/persistent/a%20b.txt");
    // The "%20" was decoded on parsing and is not encoded again, so the result need not parse as a
    // URL.
    EXPECT_EQ(url.absoluteURL(), "vlrfile://localhost/persistent/a b.txt");
    url.setFileSystemName("temporary");
    url.setFullPath("/x?y=1");
    EXPECT_EQ(url.absoluteURL(), "vlrfile://localhost/temporary/x?y=1");
}

TEST(VLRFilesystemURL, BuiltFromAParsedURLKeepsIt) {
    const auto parsed = platform::URL::URLWithString("vlrfile://localhost/cache/d/e.bin");
    ASSERT_TRUE(parsed.has_value());
    const auto url = VLRFilesystemURL::fileSystemURLWithURL(*parsed);
    EXPECT_EQ(url.url(), parsed);
    EXPECT_EQ(url.fileSystemName(), "cache");
    EXPECT_EQ(url.fullPath(), "/d/e.bin");
}

}  // namespace
}  // namespace vellora
