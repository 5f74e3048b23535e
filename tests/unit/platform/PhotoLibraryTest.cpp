/*
 * Checks a photo library that keeps its files in one folder and names each asset by an identifier
 * of its own. Adding copies a file in and returns a description; the URL built from that
 * description is then the key for looking the asset up again. A look-up answers through a callback
 * when the run loop turns, with the asset, with nothing, or with an error if the folder cannot be
 * read. Byte ranges are read straight from an asset's file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/system/PhotoLibrary.h"

namespace vellora::platform {
namespace {

namespace fs = std::filesystem;

class PhotoLibraryTest : public ::testing::Test {
  protected:
    struct Answer {
        std::optional<PhotoAsset> asset;
        std::optional<std::string> error;
    };

    // Turns the delayed answer into a return value by running the loop until the callback has
    // filled the local variable. Asset and error both empty means that nothing was found.
    Answer lookUp(const std::string& url) {
        std::optional<Answer> answer;
        library.assetForURL(
            url, [&answer](std::optional<PhotoAsset> asset, std::optional<std::string> error) {
                answer = Answer{std::move(asset), std::move(error)};
            });
        // Never answered inline, as a phone's library never is.
        EXPECT_FALSE(answer);
        EXPECT_TRUE(RunLoop::runUntil([&answer] { return answer.has_value(); }));
        return answer.value_or(Answer{});
    }

    // Must stay above the library, whose path is built from it: members are initialised in the
    // order they are declared.
    test::ScratchFolder scratch;
    PhotoLibrary library{scratch / "Media" / "PhotoLibrary"};
};

TEST_F(PhotoLibraryTest, AddedFileKeepsItsBytesTypeSizeAndDateUnderANewIdentifier) {
    const auto source = scratch.write("holiday.JPG", "jpeg bytes");
    const auto modified = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(1'600'000'000)));
    // A fixed time in the past shows whether the copy keeps the file's date or gets the time of
    // copying.
    fs::last_write_time(source, modified);

    std::string error;
    const auto asset = library.addFile(source, &error);
    ASSERT_TRUE(asset) << error;
    // The length of a UUID in text form: 32 hex digits and 4 dashes.
    EXPECT_EQ(asset->identifier.size(), 36U);
    // The extension keeps its upper case here and in the URL, while the type is found in any case.
    EXPECT_EQ(asset->fileName, asset->identifier + ".JPG");
    EXPECT_EQ(asset->extension, "JPG");
    EXPECT_EQ(asset->mimeType, "image/jpeg");
    EXPECT_EQ(asset->size, 10U);
    EXPECT_EQ(test::ScratchFolder::read(asset->path), "jpeg bytes");
    EXPECT_EQ(fs::last_write_time(asset->path), modified);
    // The date is in milliseconds since 1970, so 1,600,000,000 seconds become 1,600,000,000,000.
    EXPECT_EQ(asset->date, 1'600'000'000'000.0);
    EXPECT_EQ(asset->assetURL(),
              "assets-library://asset/asset.JPG?id=" + asset->identifier + "&ext=JPG");

    // Adding the same file twice gives two assets, since contents are not compared.
    const auto again = library.addFile(source, &error);
    ASSERT_TRUE(again);
    EXPECT_NE(again->identifier, asset->identifier);
    EXPECT_EQ(library.assets().size(), 2U);
    // The source is copied, not moved.
    EXPECT_TRUE(fs::exists(source));
}

TEST_F(PhotoLibraryTest, AddFileRefusesWhatIsNotAFileWithAType) {
    scratch.write("notes", "x");
    fs::create_directories(scratch / "folder.jpg");
    // One does not exist, one has no extension to take a type from, and one is a folder despite
    // its name. The error has to mention the name in question.
    for (const char* name : {"missing.jpg", "notes", "folder.jpg"}) {
        std::string error;
        EXPECT_FALSE(library.addFile(scratch / name, &error)) << name;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
    EXPECT_TRUE(library.assets().empty());
}

TEST_F(PhotoLibraryTest, LookUpFindsTheAssetItsURLNamesAndAnswersLater) {
    const auto added = library.addFile(scratch.write("a.png", "png!"), nullptr);
    ASSERT_TRUE(added);
    const auto answer = lookUp(added->assetURL());
    ASSERT_TRUE(answer.asset);
    EXPECT_FALSE(answer.error);
    EXPECT_EQ(answer.asset->identifier, added->identifier);
    EXPECT_EQ(answer.asset->size, 4U);
    EXPECT_EQ(answer.asset->date, added->date);
    EXPECT_EQ(answer.asset->mimeType, "image/png");
}

TEST_F(PhotoLibraryTest, URLsThatNameNoAssetFindNothingWithoutError) {
    const auto added = library.addFile(scratch.write("a.png", "png!"), nullptr);
    ASSERT_TRUE(added);
    // A file beside the library must stay out of reach of an identifier from a URL.
    scratch.write("Media/secret.png", "no");
    const std::string id = added->identifier;
    // The first identifier is well formed but belongs to no asset; the next ones are absent, empty
    // or climb out of the folder. The URLs with another host or scheme carry the real identifier,
    // so only that difference can make them fail.
    const std::vector<std::string> urls = {
        "assets-library://asset/asset.PNG?id=00000000-0000-4000-8000-000000000000&ext=PNG",
        "assets-library://asset/asset.PNG?ext=PNG",
        "assets-library://asset/asset.PNG?id=&ext=PNG",
        "assets-library://asset/asset.PNG?id=../secret&ext=PNG",
        "assets-library://other/asset.PNG?id=" + id + "&ext=PNG",
        "vlrfile://asset/asset.PNG?id=" + id + "&ext=PNG",
        "not a url",
    };
    for (const auto& url : urls) {
        const auto answer = lookUp(url);
        EXPECT_FALSE(answer.asset) << url;
        EXPECT_FALSE(answer.error) << url;
    }
}

TEST_F(PhotoLibraryTest, EmptyLibraryHasNoFolderYetAndFindsNothing) {
    EXPECT_TRUE(library.assets().empty());
    // A folder that does not exist yet counts as an empty library, not as an error.
    const auto answer = lookUp("assets-library://asset/asset.JPG?id=1&ext=JPG");
    EXPECT_FALSE(answer.asset);
    EXPECT_FALSE(answer.error);
}

TEST_F(PhotoLibraryTest, UnreadableLibraryAnswersWithTheSystemsReason) {
    // With a plain file in the folder's place the listing itself fails, and that must be told
    // apart from finding nothing.
    scratch.write("Media/PhotoLibrary", "a file where the folder belongs");
    const auto answer = lookUp("assets-library://asset/asset.JPG?id=1&ext=JPG");
    EXPECT_FALSE(answer.asset);
    ASSERT_TRUE(answer.error);
    EXPECT_NE(answer.error->find("Not a directory"), std::string::npos) << *answer.error;
}

TEST_F(PhotoLibraryTest, GetBytesReadsTheRangeThatExists) {
    const auto asset = library.addFile(scratch.write("a.gif", "0123456789"), nullptr);
    ASSERT_TRUE(asset);
    struct Case {
        std::uint64_t offset;
        std::uint64_t length;
        std::string expected;
    };
    // A range is cut to what the file holds: ten bytes read from 8 give "89". An offset at the end
    // or beyond it gives an empty buffer, which is still a success.
    for (const Case& c : {Case{0, 10, "0123456789"}, Case{3, 4, "3456"}, Case{8, 100, "89"},
                          Case{10, 5, ""}, Case{50, 5, ""}}) {
        const auto bytes = PhotoLibrary::getBytes(*asset, c.offset, c.length, nullptr);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.expected) << c.offset;
    }
    // The description outlives its file, so reading has to open the file again and report that it
    // is gone.
    fs::remove(asset->path);
    std::string error;
    EXPECT_FALSE(PhotoLibrary::getBytes(*asset, 0, 1, &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(PhotoLibrary, DefaultFolderIsInsideTheSandboxHome) {
    EXPECT_EQ(PhotoLibrary().folder(), PhotoLibrary::defaultFolder());
    EXPECT_EQ(PhotoLibrary::defaultFolder().parent_path().filename(), "Media");
}

}  // namespace
}  // namespace vellora::platform
