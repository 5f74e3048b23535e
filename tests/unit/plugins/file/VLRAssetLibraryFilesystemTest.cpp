/*
 * Exercises a file system whose files are photo-library assets, first on a bare object and then
 * through the file plug-in. Entry building, URL mapping and refused changes are checked directly,
 * because they answer before the call returns. Reads and metadata go to a photo library inside the
 * test sandbox: a scratch file is added, the URL it receives is passed in, and the main loop is
 * turned until the callback fires. The plug-in tests send the same URLs as commands and wait for
 * the reply with the matching callback id. Breaking the library is not undone within a test, so it
 * comes after the checks that need a working one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RecordingCommandDelegate.h"
#include "ScratchFolder.h"
#include "ShellFixture.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Sandbox.h"
#include "platform/system/PhotoLibrary.h"
#include "plugins/file/VLRAssetLibraryFilesystem.h"
#include "plugins/file/VLRFile.h"
#include "plugins/file/VLRLocalFilesystem.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using S = VLRCommandStatus;

// Holds one answer of readFileAtURL so it can be checked after the callback has run. Absent bytes
// mean the read failed, while an empty vector is a successful read of nothing. The codes expected
// below are 0, 1 and 2, so a code still at -1 shows that no answer came.
struct Read {
    std::optional<std::vector<std::uint8_t>> bytes;
    std::string mimeType;
    std::int32_t code = -1;

    // Gives "" for a failed read as well as for an empty range, so a test expecting "" must also
    // look at the code or at bytes.
    std::string text() const { return bytes ? std::string(bytes->begin(), bytes->end()) : ""; }
};

// The suite name differs from the plain tests' VLRAssetLibraryFilesystem because GoogleTest does
// not allow TEST and TEST_F in one suite.
class VLRAssetLibraryFilesystemTest : public test::ShellFixture {
  protected:
    // Puts a file of these bytes into the sandbox's photo library.
    platform::PhotoAsset addPhoto(const std::string& name, const std::string& bytes) {
        const auto asset = platform::PhotoLibrary().addFile(scratch.write(name, bytes), nullptr);
        // ASSERT macros cannot be used in a function that returns a value, so a failed add is
        // recorded here and the test carries on with a default asset instead of dereferencing an
        // empty optional.
        EXPECT_TRUE(asset);
        return asset.value_or(platform::PhotoAsset{});
    }

    Read read(const std::string& url, std::int64_t start, std::int64_t end) {
        std::optional<Read> result;
        assets.readFileAtURL(VLRFilesystemURL(url), start, end,
                             [&result](std::optional<std::vector<std::uint8_t>> bytes,
                                       std::string mimeType, std::int32_t code) {
                                 result = Read{std::move(bytes), std::move(mimeType), code};
                             });
        // The library answers in a later turn of the main loop, never inline.
        EXPECT_FALSE(result);
        // Turns the loop so the queued answer can run. If it gives up first, the expectation fails
        // and the default Read, with code -1, goes back to the caller.
        EXPECT_TRUE(platform::RunLoop::runUntil([&result] { return result.has_value(); }));
        return result.value_or(Read{});
    }

    VLRPluginResult metadata(const std::string& url) {
        std::optional<VLRPluginResult> result;
        assets.getFileMetadataForURL(VLRFilesystemURL(url),
                                     [&result](VLRPluginResult r) { result = std::move(r); });
        EXPECT_FALSE(result);
        EXPECT_TRUE(platform::RunLoop::runUntil([&result] { return result.has_value(); }));
        return result.value_or(VLRPluginResult());
    }

    // The library's folder replaced by a file, so the library cannot be read.
    static void breakLibrary() {
        // The folder has to go first, since a file cannot be opened for writing at a path that is
        // a directory. The parent is then created in case nothing has made it yet.
        fs::remove_all(platform::PhotoLibrary::defaultFolder());
        fs::create_directories(platform::PhotoLibrary::defaultFolder().parent_path());
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before the next library call looks at the path.
        std::ofstream(platform::PhotoLibrary::defaultFolder()) << "not a folder";
    }

    test::ScratchFolder scratch;
    VLRAssetLibraryFilesystem assets{"assets-library"};
};

TEST(VLRAssetLibraryFilesystem, EntriesNameTheAssetByItsFullPathWithQuery) {
    struct Case {
        std::string url;
        std::string fullPath;
        std::string name;
        std::string nativeURL;
    };
    // Both URL forms must give the same entry. The host "asset" becomes the first folder of
    // fullPath, and the query stays in both name and fullPath because it carries the asset's id.
    // In the last case, cutting at the final "/" would give the name "b&ext=PNG"; the cut has to
    // be made before the "?".
    const Case cases[] = {
        {"assets-library://asset/asset.JPG?id=1&ext=JPG", "/asset/asset.JPG?id=1&ext=JPG",
         "asset.JPG?id=1&ext=JPG", "assets-library://asset/asset.JPG?id=1&ext=JPG"},
        {"vlrfile://localhost/assets-library/asset/asset.JPG?id=1&ext=JPG",
         "/asset/asset.JPG?id=1&ext=JPG", "asset.JPG?id=1&ext=JPG",
         "assets-library://asset/asset.JPG?id=1&ext=JPG"},
        // A "/" inside the query belongs to the name, not to the path.
        {"assets-library://asset/asset.PNG?id=a/b&ext=PNG", "/asset/asset.PNG?id=a/b&ext=PNG",
         "asset.PNG?id=a/b&ext=PNG", "assets-library://asset/asset.PNG?id=a/b&ext=PNG"},
    };
    VLRAssetLibraryFilesystem assets("assets-library");
    for (const auto& c : cases) {
        // No photo is added for these URLs, yet the reply is OK: an entry can be made for an asset
        // that does not exist, and its absence shows up when it is read.
        const auto reply = assets.entryForLocalURI(VLRFilesystemURL(c.url));
        EXPECT_EQ(reply.status(), S::OK) << c.url;
        EXPECT_EQ(reply.message(), (Json{{"isFile", true},
                                         {"isDirectory", false},
                                         {"name", c.name},
                                         {"fullPath", c.fullPath},
                                         {"filesystemName", "assets-library"},
                                         {"nativeURL", c.nativeURL}}))
            << c.url;
        // The direct call and the command reply must describe the same entry, so a change to one
        // has to be carried over to the other.
        const auto entry = assets.makeEntryForLocalURL(VLRFilesystemURL(c.url));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->dictionary(), reply.message());
    }
}

TEST(VLRAssetLibraryFilesystem, DirectoryEntriesEndInASlashAndNativeURLsPassTheTransformer) {
    VLRAssetLibraryFilesystem assets("assets-library");
    // The "t:" prefix makes the transformer's effect visible: it must appear in nativeURL, while
    // fullPath and name stay as they were.
    assets.setUrlTransformer([](std::string_view url) { return "t:" + std::string(url); });
    const auto directory = assets.makeEntryForPath("/asset", true);
    EXPECT_TRUE(directory.isDirectory);
    EXPECT_EQ(directory.fullPath, "/asset/");
    EXPECT_EQ(directory.name, "asset");
    EXPECT_EQ(directory.nativeURL, "t:assets-library://asset/");
    // A path that already ends in a slash must not gain a second one.
    EXPECT_EQ(assets.makeEntryForPath("/asset/", true).fullPath, "/asset/");
}

TEST(VLRAssetLibraryFilesystem, LocalURLsMapToPhotoLibraryURLsAndToPathNames) {
    struct Case {
        std::string url;
        std::string libraryURL;
        std::string path;
    };
    // The library URL is the same for both forms, but the path depends on the form given. From an
    // assets-library URL the host and query are dropped, leaving "/asset.JPG"; from a vlrfile URL
    // the part after the file system's name is kept whole, query included. A trailing slash is
    // removed in both forms, so "/asset/" becomes "/asset".
    const Case cases[] = {
        {"assets-library://asset/asset.JPG?id=1&ext=JPG",
         "assets-library://asset/asset.JPG?id=1&ext=JPG", "/asset.JPG"},
        {"vlrfile://localhost/assets-library/asset/asset.JPG?id=1&ext=JPG",
         "assets-library://asset/asset.JPG?id=1&ext=JPG", "/asset/asset.JPG?id=1&ext=JPG"},
        {"assets-library://asset/folder/", "assets-library://asset/folder/", "/folder"},
        {"vlrfile://localhost/assets-library/asset/", "assets-library://asset/", "/asset"},
    };
    VLRAssetLibraryFilesystem assets("assets-library");
    for (const auto& c : cases) {
        const VLRFilesystemURL url(c.url);
        const auto library = VLRAssetLibraryFilesystem::assetLibraryURLForLocalURL(url);
        ASSERT_TRUE(library) << c.url;
        EXPECT_EQ(library->absoluteString(), c.libraryURL);
        EXPECT_EQ(assets.filesystemPathForURL(url), c.path) << c.url;
    }
}

TEST(VLRAssetLibraryFilesystem, ChangesListingAndNavigationAreRefused) {
    VLRAssetLibraryFilesystem assets("assets-library");
    const VLRFilesystemURL url("assets-library://asset/asset.JPG?id=1&ext=JPG");
    const std::uint8_t data[] = {1, 2};
    struct Case {
        const char* operation;
        VLRPluginResult reply;
        S status;
        Json message;
    };
    // The calls run while this array is being built, so the replies are complete before the loop
    // starts. Refusals take different shapes: some are MalformedUrl with a sentence, some IOError
    // with a number, and setMetadata is a plain Error with a null message. Callers see these
    // values, so they must not be merged into one.
    const Case cases[] = {
        {"getFile", assets.getFileForURL(url, "x", Json::object()), S::MalformedUrl,
         "getFile not supported for assets-library URLs."},
        {"getParent", assets.getParentForURL(url), S::IOError, 4},
        {"setMetadata", assets.setMetadataForURL(url, {{"com.apple.MobileBackup", true}}), S::Error,
         nullptr},
        {"remove", assets.removeFileAtURL(url), S::IOError, 9},
        {"removeRecursively", assets.recursiveRemoveFileAtURL(url), S::MalformedUrl,
         "removeRecursively not supported for assets-library URLs."},
        {"readEntries", assets.readEntriesAtURL(url), S::MalformedUrl,
         "readEntries not supported for assets-library URLs."},
        {"truncate", assets.truncateFileAtURL(url, 0), S::IOError, 6},
        {"write", assets.writeToFileAtURL(url, data, false), S::IOError, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reply.status(), c.status) << c.operation;
        EXPECT_EQ(c.reply.message(), c.message) << c.operation;
    }
    std::optional<VLRPluginResult> copied;
    assets.copyFileToURL(url, "new.jpg", std::make_shared<VLRLocalFilesystem>("temporary", "/tmp"),
                         VLRFilesystemURL("vlrfile://localhost/temporary/a.jpg"), true,
                         [&copied](VLRPluginResult r) { copied = std::move(r); });
    // The loop is not turned here, so the refusal has to reach the callback before copyFileToURL
    // returns, unlike the answer to a read.
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->status(), S::IOError);
    EXPECT_EQ(copied->message(), 9);
}

TEST_F(VLRAssetLibraryFilesystemTest, ReadsTakeTheRangeOrRunToTheEnd) {
    const auto photo = addPhoto("photo.jpg", "0123456789");
    struct Case {
        std::int64_t start;
        std::int64_t end;
        std::string expected;
    };
    // The end is exclusive: 2..5 gives bytes 2, 3 and 4, "234". An end below the start, as in 7..3
    // or 0..-1, means no limit and reads to the last byte, and so does 0..0. An end past the size
    // is cut back, so 6..100 gives "6789". Starting exactly at the size, 10, is a success with no
    // bytes.
    for (const Case& c :
         {Case{0, 0, "0123456789"}, Case{0, -1, "0123456789"}, Case{2, 5, "234"}, Case{10, 0, ""},
          Case{6, 100, "6789"}, Case{7, 3, "789"}, Case{3, 0, "3456789"}}) {
        const auto result = read(photo.assetURL(), c.start, c.end);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.text(), c.expected) << c.start << ".." << c.end;
        EXPECT_EQ(result.mimeType, "image/jpeg");
    }
    // The same asset reached through the vlrfile form. The path says "asset.jpg" although the
    // photo was added as "photo.jpg"; the identifier in the query is what ties the URL to this
    // photo.
    const std::string vlrfile =
        "vlrfile://localhost/assets-library/asset/asset.jpg?id=" + photo.identifier + "&ext=jpg";
    EXPECT_EQ(read(vlrfile, 0, 0).text(), "0123456789");
}

// The library answers on the main thread, and reading a large video's bytes there froze
// the window: the bytes are read on the background queue and the answer comes back.
TEST_F(VLRAssetLibraryFilesystemTest, BytesAreReadOffTheMainThreadAndAnsweredOnIt) {
    const auto photo = addPhoto("clip.mp4", std::string(1 << 20, 'v'));
    // Atomic because the reader below is expected to run on another thread while the main thread
    // waits in the loop.
    std::atomic<int> reads{0};
    std::atomic<bool> readOnMainThread{false};
    // The second constructor argument stands in for the byte reader. It notes the thread and then
    // passes the request on to the real PhotoLibrary::getBytes, so the bytes are still genuine.
    VLRAssetLibraryFilesystem observed(
        "assets-library", [&](const platform::PhotoAsset& asset, std::uint64_t offset,
                              std::uint64_t length, std::string* error) {
            ++reads;
            readOnMainThread = platform::MainQueue::isMainThread();
            return platform::PhotoLibrary::getBytes(asset, offset, length, error);
        });
    std::optional<Read> result;
    bool answeredOnMainThread = false;
    // The fixture's read() cannot serve here, since it uses the assets member, which has no
    // observing reader.
    observed.readFileAtURL(VLRFilesystemURL(photo.assetURL()), 0, -1,
                           [&](std::optional<std::vector<std::uint8_t>> bytes, std::string mimeType,
                               std::int32_t code) {
                               answeredOnMainThread = platform::MainQueue::isMainThread();
                               result = Read{std::move(bytes), std::move(mimeType), code};
                           });
    ASSERT_TRUE(platform::RunLoop::runUntil([&result] { return result.has_value(); }));
    EXPECT_EQ(result->code, 0);
    ASSERT_TRUE(result->bytes);
    EXPECT_EQ(result->bytes->size(), 1u << 20);
    // The whole range, 1 << 20 or 1,048,576 bytes, must be fetched by a single call to the reader.
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(readOnMainThread);
    EXPECT_TRUE(answeredOnMainThread);
}

TEST_F(VLRAssetLibraryFilesystemTest, ExtremeRangesAreClampedToTheAsset) {
    const auto photo = addPhoto("photo.jpg", "0123456789");
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t start;
        std::int64_t end;
        std::string expected;
    };
    // Both ends must be clamped before a length is worked out, because kMax - kMin does not fit in
    // 64 signed bits and would overflow. A negative start counts as 0, so kMin..kMax is the full
    // ten bytes. A start beyond the size gives an empty success, not an error.
    for (const Case& c : {Case{kMin, kMax, "0123456789"}, Case{2, kMax, "23456789"},
                          Case{kMax, kMin, ""}, Case{kMax, 0, ""}}) {
        const auto result = read(photo.assetURL(), c.start, c.end);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.text(), c.expected) << c.start << ".." << c.end;
    }
}

TEST_F(VLRAssetLibraryFilesystemTest, ReadsOfMissingAssetsAnswerOneAndOfABrokenLibraryTwo) {
    // The library works but holds no photo with this id, which is code 1; the unreadable library
    // further down gives 2 for the very same URL.
    const auto missing = read("assets-library://asset/asset.JPG?id=1&ext=JPG", 0, 0);
    EXPECT_FALSE(missing.bytes);
    EXPECT_EQ(missing.mimeType, "");
    EXPECT_EQ(missing.code, 1);

    breakLibrary();
    test::LogCapture log;
    const auto broken = read("assets-library://asset/asset.JPG?id=1&ext=JPG", 0, 0);
    EXPECT_FALSE(broken.bytes);
    EXPECT_EQ(broken.code, 2);
    EXPECT_TRUE(log.contains("Error: The photo library at " +
                             platform::PhotoLibrary::defaultFolder().string() +
                             " cannot be read: Not a directory"));
}

TEST_F(VLRAssetLibraryFilesystemTest, MetadataDescribesTheAssetOrExplainsItsAbsence) {
    const auto photo = addPhoto("photo.png", "12345");
    const auto found = metadata(photo.assetURL());
    EXPECT_EQ(found.status(), S::OK);
    // The whole object is compared, so an added key fails as surely as a missing one. The name is
    // the photo's file name in the library, whereas fullPath is built from the asset URL and says
    // "asset.png".
    EXPECT_EQ(found.message(),
              (Json{{"size", 5},
                    {"fullPath", "/asset/asset.png?id=" + photo.identifier + "&ext=png"},
                    {"name", photo.fileName},
                    {"type", "image/png"},
                    {"lastModifiedDate", photo.date}}));

    const auto missing = metadata("assets-library://asset/asset.JPG?id=1&ext=JPG");
    EXPECT_EQ(missing.status(), S::IOError);
    EXPECT_EQ(missing.message(), 1);

    breakLibrary();
    const auto broken = metadata(photo.assetURL());
    EXPECT_EQ(broken.status(), S::IOError);
    // Both failures are IOError, so the message tells them apart: the number 1 for a missing
    // asset, a text with the system's reason when the library cannot be read.
    ASSERT_TRUE(broken.message().is_string());
    EXPECT_NE(broken.message().get<std::string>().find("Not a directory"), std::string::npos);
}

// ---- through the file plug-in ----

using RecordingDelegate = test::RecordingCommandDelegate;

class VLRAssetLibraryThroughFileTest : public VLRAssetLibraryFilesystemTest {
  protected:
    // The base set-up comes first because loadController belongs to the shell fixture.
    // pluginInitialize comes last, so the plug-in already has its controller and delegate when it
    // starts.
    void SetUp() override {
        VLRAssetLibraryFilesystemTest::SetUp();
        controller = loadController();
        plugin->setViewController(controller);
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
    }

    // Waits for the reply, which the photo library gives in a later turn.
    VLRPluginResult call(const std::string& action, Json arguments) {
        // A fresh id for each call, File1, File2 and so on, keeps the wait below from being
        // satisfied by the reply to an earlier command.
        const std::string id = "File" + std::to_string(++calls);
        EXPECT_TRUE(plugin->performAction(
            action, VLRInvokedUrlCommand(std::move(arguments), id, "File", action)));
        EXPECT_TRUE(platform::RunLoop::runUntil([&] { return delegate->replies.contains(id); }))
            << action << " did not reply";
        const auto it = delegate->replies.find(id);
        // After a wait that ran out there is no entry to dereference, so a default result is
        // returned and the caller's own checks fail.
        return it == delegate->replies.end() ? VLRPluginResult() : it->second;
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<VLRFile> plugin = std::make_shared<VLRFile>();
    int calls = 0;
};

TEST_F(VLRAssetLibraryThroughFileTest, PagesResolveReadAndCopyPhotos) {
    // Six bytes, the first two of which are not valid UTF-8, so a step that treated the content as
    // text would spoil the comparisons below. The capital extension must still lead to image/jpeg.
    const auto photo = addPhoto("photo.JPG", "\xFF\xD8jpeg");
    // The position in the list is checked along with the name; registering another file system
    // ahead of this one would break the test.
    EXPECT_EQ(plugin->fileSystems().at(2)->name(), "assets-library");

    // Resolving succeeds for a photo that was never added; reading the same URL further down is
    // what reports code 1.
    const auto entry =
        call("resolveLocalFileSystemURI", Json{"assets-library://asset/asset.JPG?id=1&ext=JPG"});
    EXPECT_EQ(entry.status(), S::OK);
    EXPECT_EQ(entry.message()["nativeURL"], "assets-library://asset/asset.JPG?id=1&ext=JPG");
    EXPECT_EQ(entry.message()["filesystemName"], "assets-library");

    const auto dataURL = call("readAsDataURL", Json{photo.assetURL(), 0, 0});
    EXPECT_EQ(dataURL.status(), S::OK);
    EXPECT_EQ(dataURL.message(),
              "data:image/jpeg;base64," + platform::Base64::encode(std::vector<std::uint8_t>{
                                              0xFF, 0xD8, 'j', 'p', 'e', 'g'}));
    const auto missing =
        call("readAsDataURL", Json{"assets-library://asset/asset.JPG?id=1&ext=JPG", 0, 0});
    EXPECT_EQ(missing.status(), S::IOError);
    EXPECT_EQ(missing.message(), 1);

    // The arguments are the source, the destination folder and the new name. The persistent file
    // system is rooted in the sandbox's documents folder, which is where the copy is looked for.
    const auto copied =
        call("copyTo", Json{photo.assetURL(), "vlrfile://localhost/persistent/", "copy.jpg"});
    EXPECT_EQ(copied.status(), S::OK);
    EXPECT_EQ(copied.message()["fullPath"], "/copy.jpg");
    EXPECT_EQ(test::ScratchFolder::read(platform::Sandbox::current().documents() / "copy.jpg"),
              "\xFF\xD8jpeg");
    // It is a copy and not a move, so the library's own file has to remain.
    EXPECT_TRUE(fs::exists(photo.path));

    // Uses the copy.jpg made by the previous step as its source, so the order of the two matters.
    // The refusal must match the one a direct copyFileToURL gives, IOError with 9.
    const auto intoLibrary = call("copyTo", Json{"vlrfile://localhost/persistent/copy.jpg",
                                                 "assets-library://asset/", "x.jpg"});
    EXPECT_EQ(intoLibrary.status(), S::IOError);
    EXPECT_EQ(intoLibrary.message(), 9);
}

}  // namespace
}  // namespace vellora
