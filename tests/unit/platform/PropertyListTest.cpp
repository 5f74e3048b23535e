/*
 * Exercises PropertyList first in memory, with serialize and parse, then on disk, with write, read
 * and removeStaleTemporaries. The helpers at the top build by hand the documents that serialize
 * would not give, such as dates, broken markup and strings holding NUL. The round-trip and damage
 * tests share one sample dictionary with many kinds of value. The file tests share a fixture with
 * a scratch folder for each test, and several check the folder's listing as well as the store,
 * since a write must leave no temporary behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "ScratchFolder.h"
#include "platform/foundation/PropertyList.h"

namespace vellora::platform {
namespace {

using Format = PropertyList::Format;

Bytes bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// The body goes in unescaped, so callers can pass broken markup or character references as they
// are. The text before the body is 60 characters long, which matters to the test that cuts a
// document short.
std::string xmlDocument(std::string_view body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" +
           std::string(body) + "</plist>";
}

// A binary property list holding one date, so many seconds after 2001-01-01.
Bytes binaryDate(double seconds) {
    Bytes bytes = bytesOf("bplist00");
    bytes.push_back(0x33);
    // Takes the bit pattern of the double, not its rounded value, so fractions and negative
    // seconds survive.
    const auto bits = std::bit_cast<std::uint64_t>(seconds);
    // Shifting from 56 down to 0 writes the eight bytes with the highest first, whatever the byte
    // order of the machine.
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    // The table starts after 8 header bytes, 1 marker byte and 8 date bytes, so this is 17 and
    // fits the single byte it gets at the end of the trailer. Its one entry, 8, is the position of
    // the marker. Adding bytes before this point moves the table but not that entry.
    const std::uint8_t offsetTable = static_cast<std::uint8_t>(bytes.size());
    bytes.push_back(8);
    const std::uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, offsetTable};
    bytes.insert(bytes.end(), std::begin(trailer), std::end(trailer));
    return bytes;
}

Json everyKind() {
    // Holds each byte value once, including zero and those above 0x7F, so a writer that treats the
    // data as text would damage it.
    Bytes allBytes(256);
    for (int i = 0; i < 256; ++i) {
        allBytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    // The values sit at the edges of their kinds. The markup has characters that XML must escape,
    // the last unicode character lies beyond the basic plane, and -0.1 has no exact binary form,
    // so the XML text needs enough digits to give the same double back. Null is left out because
    // serialize refuses it.
    return Json{
        {"text", "plain"},
        {"empty text", ""},
        {"markup", "<a href=\"x\">&amp;</a> ]]>"},
        {"unicode", "caf\u00E9 \u263A \U0001F600"},
        {"zero", 0},
        {"small", 42},
        {"negative", -7},
        {"int64 min", std::numeric_limits<std::int64_t>::min()},
        {"int64 max", std::numeric_limits<std::int64_t>::max()},
        {"beyond int64", std::numeric_limits<std::uint64_t>::max()},
        {"real", 1.5},
        {"tenth", -0.1},
        {"huge", 1e300},
        {"yes", true},
        {"no", false},
        {"bytes", jsonBytes(allBytes)},
        {"no bytes", jsonBytes(Bytes{})},
        {"array", Json::array({1, "two", Json::array({3.25}), Json::object()})},
        {"empty array", Json::array()},
        {"nested", {{"deeper", {{"deepest", true}}}}},
    };
}

TEST(PropertyList, RoundTripsEveryValueKindInBothFormats) {
    // Three kinds of top level: a dictionary, an array and a bare string.
    const Json values[] = {everyKind(), Json::array({everyKind(), 1}), Json("top-level text")};
    for (const Format format : {Format::Xml, Format::Binary}) {
        const char* name = format == Format::Xml ? "xml" : "binary";
        for (const auto& value : values) {
            std::string error;
            const auto bytes = PropertyList::serialize(value, format, &error);
            ASSERT_TRUE(bytes.has_value()) << name << ": " << error;
            // Eight bytes are enough to tell the formats apart, which shows that the format asked
            // for was the one written.
            const auto magic = std::string(bytes->begin(), bytes->begin() + 8);
            EXPECT_EQ(magic, format == Format::Xml ? "<?xml ve" : "bplist00");

            const auto back = PropertyList::parse(*bytes, &error);
            ASSERT_TRUE(back.has_value()) << name << ": " << error;
            EXPECT_EQ(*back, value) << name;
        }
        // Equality does not tell signed from unsigned; the kinds must survive too.
        const auto back = PropertyList::parse(*PropertyList::serialize(everyKind(), format));
        EXPECT_TRUE((*back)["negative"].is_number_integer()) << name;
        // The library's is_number_integer is true for unsigned numbers too, so only this second
        // check proves that the value came back signed.
        EXPECT_FALSE((*back)["negative"].is_number_unsigned()) << name;
        EXPECT_TRUE((*back)["int64 min"].is_number_integer()) << name;
        EXPECT_TRUE((*back)["beyond int64"].is_number_unsigned()) << name;
        EXPECT_TRUE((*back)["real"].is_number_float()) << name;
        EXPECT_TRUE((*back)["bytes"].is_binary()) << name;
    }
}

TEST(PropertyList, ReadsDatesAsIso8601TextInUtc) {
    struct Case {
        Bytes document;
        const char* expected;
    };
    // The same moment appears in both formats: 705049689 is 8160 days of 86400 seconds plus 25689,
    // which is 07:08:09 on 2023-05-06. Fractions round down, not towards zero: 1.75 gives second
    // 1, while -1.5 becomes -2 and so 23:59:58 on the day before. Cutting off the fraction would
    // give 23:59:59.
    const Case cases[] = {
        {bytesOf(xmlDocument("<date>2023-05-06T07:08:09Z</date>")), "2023-05-06T07:08:09Z"},
        {bytesOf(xmlDocument("<date>1999-12-31T23:59:59Z</date>")), "1999-12-31T23:59:59Z"},
        {binaryDate(0.0), "2001-01-01T00:00:00Z"},
        {binaryDate(705049689.0), "2023-05-06T07:08:09Z"},
        {binaryDate(1.75), "2001-01-01T00:00:01Z"},
        {binaryDate(-1.5), "2000-12-31T23:59:58Z"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto value = PropertyList::parse(c.document, &error);
        ASSERT_TRUE(value.has_value()) << c.expected << ": " << error;
        // A date comes back as a plain string, so after parsing nothing sets it apart from text.
        EXPECT_EQ(*value, Json(c.expected));
    }
}

// Each pair of digits becomes one byte, so "6270" gives 0x62 and 0x70. An odd last digit is
// dropped, and a pair such as "zz" makes std::stoi throw.
Bytes hexBytes(std::string_view hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

TEST(PropertyList, RefusesDamagedInputWithAReason) {
    auto binary = *PropertyList::serialize(everyKind(), Format::Binary);
    // The first half keeps the header, so the input still looks binary, but loses the trailer at
    // the end.
    const Bytes truncatedBinary(binary.begin(), binary.begin() + binary.size() / 2);
    auto corruptTrailer = binary;
    corruptTrailer[corruptTrailer.size() - 1] = 0xFF;  // offset table past the end

    // The cut-off document keeps 70 characters, the 60 before the body and "<dict><key", so it
    // ends inside a tag. The raw NUL case passes the length 45 because a string built from the
    // bare literal would stop at the NUL and lose the closing tags. Its neighbours write the NUL
    // as a character reference, which reaches the parser as ordinary text.
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"text", bytesOf("just some text")},
        {"json", bytesOf("{\"a\": 1}")},
        {"cut-off XML", bytesOf(xmlDocument("<dict><key>a</key><string>x</string>").substr(0, 70))},
        {"unclosed XML", bytesOf(xmlDocument("<dict><key>a</key><string>x</dict>"))},
        {"magic only", bytesOf("bplist00")},
        {"truncated binary", truncatedBinary},
        {"corrupt binary trailer", corruptTrailer},
        // What the writer refuses is not read either: a store holding it could never be
        // saved again.
        {"NUL in a string",
         bytesOf(xmlDocument("<dict><key>a</key><string>x&#0;y</string></dict>"))},
        {"raw NUL in a string",
         bytesOf(xmlDocument(std::string("<dict><key>a</key><string>x\0y</string></dict>", 45)))},
        {"NUL in a key", bytesOf(xmlDocument("<dict><key>a&#0;</key><string>x</string></dict>"))},
        // The library itself stops the process when it meets a binary key like this.
        {"NUL in a binary key",
         hexBytes("62706c6973743030d10102536100625178080b0f000000000000010100"
                  "0000000000000300000000000000000000000000000011")},
        {"NUL in a binary UTF-16 string",
         hexBytes("62706c6973743030d10102516b6500630061006600e90000080b0d00000000000001010000000000"
                  "00000300000000000000000000000000000018")},
    };
    for (const auto& [name, bytes] : cases) {
        // A new string for each case, so a message left by an earlier one cannot satisfy the check
        // below.
        std::string error;
        EXPECT_FALSE(PropertyList::parse(bytes, &error).has_value()) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

// Conversion is recursive; a hostile file must not run it off the end of the stack.
TEST(PropertyList, RefusesNestingBeyondTheLimit) {
    const auto nested = [](int depth) {
        std::string body;
        for (int i = 0; i < depth; ++i) {
            body += "<array>";
        }
        for (int i = 0; i < depth; ++i) {
            body += "</array>";
        }
        return bytesOf(xmlDocument(body));
    };
    // One array more than kMaxDepth still parses, so the limit counts the levels below the
    // outermost array.
    EXPECT_TRUE(PropertyList::parse(nested(PropertyList::kMaxDepth + 1)).has_value());
    std::string error;
    EXPECT_FALSE(PropertyList::parse(nested(100000), &error).has_value());
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;

    // Starts as one array and is wrapped kMaxDepth + 1 times, giving kMaxDepth + 2 levels, one
    // more than the deepest document accepted above.
    Json deep = Json::array();
    for (int i = 0; i < PropertyList::kMaxDepth + 1; ++i) {
        // Moving the value in avoids copying the whole nest on each round.
        deep = Json::array({std::move(deep)});
    }
    EXPECT_FALSE(PropertyList::serialize(deep, Format::Binary).has_value());
}

TEST(PropertyList, SerializeRefusesWhatAPropertyListCannotHold) {
    // The bad values also sit inside arrays, dictionaries and keys, so checking only the top level
    // would not do. The last string is the three-byte form of U+D800, half of a surrogate pair,
    // which has the shape of UTF-8 but is not allowed in it.
    const std::pair<const char*, Json> cases[] = {
        {"null", Json()},
        {"null in an array", Json::array({1, nullptr})},
        {"null in a dictionary", Json{{"a", {{"b", nullptr}}}}},
        {"NUL in a string", Json(std::string("a\0b", 3))},
        {"string not UTF-8", Json("\xC3\x28")},
        {"key not UTF-8", Json{{"\xFF", 1}}},
        {"surrogate in a string", Json("\xED\xA0\x80")},
    };
    for (const auto& [name, value] : cases) {
        for (const Format format : {Format::Xml, Format::Binary}) {
            std::string error;
            EXPECT_FALSE(PropertyList::serialize(value, format, &error).has_value()) << name;
            EXPECT_FALSE(error.empty()) << name;
            // isValid has to agree with serialize, so that a caller can ask first and rely on the
            // answer.
            EXPECT_FALSE(PropertyList::isValid(value)) << name;
        }
    }
}

class PropertyListFile : public ::testing::Test {
  protected:
    // Sorted because a directory iterator gives no fixed order. Names with a leading dot are
    // listed too, so a forgotten temporary shows up.
    std::vector<std::string> namesInFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay above the path below: members are initialised in the order they are declared, and
    // the path is built from the folder.
    test::ScratchFolder folder;
    std::filesystem::path file = folder / "store.plist";
};

TEST_F(PropertyListFile, WriteReplacesTheFileAndLeavesNothingElse) {
    // The second round writes XML over the binary store of the first, so it tests replacing a file
    // and not just creating one.
    for (const Format format : {Format::Binary, Format::Xml}) {
        const Json value{{"format", format == Format::Xml ? "xml" : "binary"}, {"n", 1}};
        std::string error;
        ASSERT_TRUE(PropertyList::write(value, file, format, &error)) << error;
        EXPECT_EQ(PropertyList::read(file, &error), value) << error;
        EXPECT_EQ(test::ScratchFolder::read(file).substr(0, 8),
                  format == Format::Xml ? "<?xml ve" : "bplist00");
        EXPECT_EQ(namesInFolder(), std::vector<std::string>{"store.plist"});
    }
}

TEST_F(PropertyListFile, ReplacedFileKeepsItsPermissions) {
    ASSERT_TRUE(PropertyList::write(Json{{"v", 1}}, file, Format::Binary));
    // These are not the rights a new file would normally get. A writer that puts a new file in
    // place of the old one must carry them over.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    ASSERT_TRUE(PropertyList::write(Json{{"v", 2}}, file, Format::Binary));
    // The mask keeps the nine read, write and execute bits and leaves out the set-id and sticky
    // bits.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

// A write that fails half-way (here: the file size limit) must leave the old content
// whole and no temporary file behind.
TEST_F(PropertyListFile, FailedWriteKeepsTheOldFile) {
    const Json old{{"old", "content"}};
    ASSERT_TRUE(PropertyList::write(old, file, Format::Binary));
    const std::string oldBytes = test::ScratchFolder::read(file);

    const Json big{{"big", jsonBytes(Bytes(64 * 1024, 7))}};
    // Held by a pointer so that the limit can be lifted before the end of the test. The 65536
    // bytes of data are far more than the 4096 allowed, so the write has to fail part of the way.
    auto limit = std::make_unique<test::FileSizeLimit>(4096);
    // Without a working limit the write would succeed and the test would say nothing about
    // failure.
    ASSERT_TRUE(limit->active());
    std::string error;
    // The result is stored and checked only after the limit is gone, so that reporting a failure
    // is not itself held to 4096 bytes.
    const bool written = PropertyList::write(big, file, Format::Binary, &error);
    limit.reset();

    EXPECT_FALSE(written);
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_EQ(test::ScratchFolder::read(file), oldBytes);
    EXPECT_EQ(namesInFolder(), std::vector<std::string>{"store.plist"});
}

// Only what a dead writer of this very file left may go: a write in progress holds a
// lock on its temporary, and look-alike names belong to someone else.
TEST_F(PropertyListFile, RemoveStaleTemporariesTakesOnlyDeadWritersFilesOfThisPath) {
    // A name counts only with the leading dot, this store's name, exactly twelve hex digits in
    // either case, and ".tmp" at the very end. The names to be kept each break one of these:
    // eleven digits, a "g", a further suffix, no dot, another store, or no digits at all.
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        {".store.plist.0123456789ab.tmp", true},       {".store.plist.ABCDEF012345.tmp", true},
        {".store.plist.0123456789a.tmp", false},       {".store.plist.0123456789ag.tmp", false},
        {".store.plist.0123456789ab.tmp.keep", false}, {"store.plist.0123456789ab.tmp", false},
        {".other.plist.0123456789ab.tmp", false},      {".store.plist", false},
    };
    for (const auto& c : cases) {
        folder.write(c.name, "partial");
    }
    const auto live = folder.write(".store.plist.fedcba987654.tmp", "being written");
    const int liveFd = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    // The lock from flock belongs to this one opening of the file, so it also stops a second
    // opening in the same process. That lets the test play the live writer itself.
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
    // The name fits the pattern, but a directory is not a temporary that a writer left.
    std::filesystem::create_directory(folder / ".store.plist.00000000000a.tmp");

    // The descriptor is closed only after this call, since closing it would drop the lock and make
    // the file look abandoned.
    PropertyList::removeStaleTemporaries(file);
    ::close(liveFd);

    for (const auto& c : cases) {
        EXPECT_EQ(std::filesystem::exists(folder / c.name), !c.removed) << c.name;
    }
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::is_directory(folder / ".store.plist.00000000000a.tmp"));
    // There is no result to check: the call only has to return without throwing when the folder
    // does not exist.
    PropertyList::removeStaleTemporaries(folder / "missing-folder" / "x.plist");
}

TEST_F(PropertyListFile, WriteIntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    ASSERT_TRUE(PropertyList::write(Json{{"v", 1}}, file, Format::Xml));
    // Only the folder loses its write permission; the store itself stays writable. A writer that
    // opened the store and wrote in place would succeed and fail this test.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    std::string error;
    // A check that does not end the test, so the permission is given back below even when it
    // fails.
    EXPECT_FALSE(PropertyList::write(Json{{"v", 2}}, file, Format::Xml, &error));
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(PropertyList::read(file), (Json{{"v", 1}}));
}

TEST_F(PropertyListFile, ReportsWhatCannotBeReadOrWritten) {
    std::string error;
    EXPECT_FALSE(PropertyList::read(folder / "missing.plist", &error).has_value());
    EXPECT_NE(error.find("missing.plist"), std::string::npos) << error;

    // A folder exists and has a path, but has no content to read as a file.
    EXPECT_FALSE(PropertyList::read(folder.path(), &error).has_value());

    // Cleared because the message from the failed read would otherwise satisfy the check after the
    // write.
    error.clear();
    EXPECT_FALSE(
        PropertyList::write(Json{{"v", 1}}, folder / "no" / "such.plist", Format::Xml, &error));
    EXPECT_FALSE(error.empty());

    error.clear();
    EXPECT_FALSE(PropertyList::write(Json(), file, Format::Xml, &error));
    EXPECT_FALSE(error.empty());
    // A refused value must not create the store, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace vellora::platform
