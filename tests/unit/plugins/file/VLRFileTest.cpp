#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RecordingCommandDelegate.h"
#include "ScratchFolder.h"
#include "ShellFixture.h"
#include "platform/foundation/BackupExclusion.h"
#include "platform/foundation/Sandbox.h"
#include "plugins/file/VLRFile.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;

// Keeps every reply by callback id and runs background work at once, so each action
// has answered when it returns.
using RecordingDelegate = test::RecordingCommandDelegate;

class VLRFileTest : public test::ShellFixture {
  protected:
    // Loads a view controller with these preferences and initialises the plug-in on it.
    void start(const std::string& preferences = "") {
        writeConfig(preferences);
        controller = loadController();
        plugin = std::make_shared<VLRFile>();
        plugin->setViewController(controller);
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
    }

    VLRPluginResult call(const std::string& action, Json arguments) {
        const std::string id = "File" + std::to_string(++calls);
        EXPECT_TRUE(plugin->performAction(
            action, VLRInvokedUrlCommand(std::move(arguments), id, "File", action)));
        const auto it = delegate->replies.find(id);
        EXPECT_NE(it, delegate->replies.end()) << action << " did not reply";
        return it == delegate->replies.end() ? VLRPluginResult() : it->second;
    }

    static void expectReply(const VLRPluginResult& result, VLRCommandStatus status, Json message) {
        EXPECT_EQ(result.status(), status);
        EXPECT_EQ(result.message(), message);
    }

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& fileSystem : plugin->fileSystems()) {
            result.push_back(fileSystem->name());
        }
        return result;
    }

    static fs::path documents() { return platform::Sandbox::current().documents(); }

    static void writeDocument(const std::string& name, std::string_view contents) {
        std::ofstream(documents() / name, std::ios::binary)
            .write(contents.data(), static_cast<std::streamsize>(contents.size()));
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<VLRFile> plugin;
    int calls = 0;
};

// ---- registry ----

TEST_F(VLRFileTest, DefaultRegistryOrderAndTypeNumbers) {
    start();
    EXPECT_EQ(names(), (std::vector<std::string>{"temporary", "persistent", "assets-library",
                                                 "library", "library-nosync", "documents",
                                                 "documents-nosync", "cache", "bundle", "root"}));
    EXPECT_EQ(VLRFile::filePlugin(), plugin);
    const auto reply = call("requestFileSystem", Json{1, 0});
    EXPECT_EQ(reply.status(), VLRCommandStatus::OK);
    EXPECT_EQ(reply.message()["name"], "persistent");
    EXPECT_EQ(reply.message()["root"]["fullPath"], "/");
    EXPECT_EQ(reply.message()["root"]["isDirectory"], true);
    const auto all = call("requestAllFileSystems", Json::array());
    ASSERT_EQ(all.message().size(), plugin->fileSystems().size());
    EXPECT_EQ(all.message()[0]["filesystemName"], "temporary");
    EXPECT_TRUE(fs::is_directory(platform::Sandbox::current().library() / "NoCloud"));
    EXPECT_TRUE(platform::BackupExclusion::isExcluded(documents() / "NoCloud"));
}

TEST_F(VLRFileTest, RequestFileSystemRefusesUnknownTypesAndSizesAboveFreeSpace) {
    start();
    test::LogCapture log;
    const Json count = static_cast<std::int64_t>(plugin->fileSystems().size());
    for (const Json& type : {Json(-1), count}) {
        expectReply(call("requestFileSystem", Json{type, 0}), VLRCommandStatus::Error, 1);
    }
    EXPECT_TRUE(log.contains("No filesystem of type requested"));
    expectReply(call("requestFileSystem", Json{0, INT64_MAX}), VLRCommandStatus::IOError, 10);
    EXPECT_EQ(call("requestFileSystem", Json{0, 0}).status(), VLRCommandStatus::OK);
}

TEST_F(VLRFileTest, ExtraListIsTakenAsWrittenEachNameOnce) {
    test::LogCapture log;
    start(R"(<preference name="iosExtraFileSystems" value="documents,documents, cache,Root"/>)");
    EXPECT_EQ(names(), (std::vector<std::string>{"temporary", "persistent", "assets-library",
                                                 "documents", "root"}));
    EXPECT_TRUE(log.contains("Unrecognized extra filesystem identifier:  cache"));
}

TEST_F(VLRFileTest, PersistentLocationChoosesTheRoot) {
    start(R"(<preference name="iosPersistentFileLocation" value="Library"/>)");
    EXPECT_EQ(plugin->filesystemPathForURL(VLRFilesystemURL("vlrfile://localhost/persistent/x")),
              plugin->appLibraryPath() + "/x");
    EXPECT_TRUE(fs::is_directory(plugin->appLibraryPath()));
}

TEST_F(VLRFileTest, AWrongPersistentLocationIsLoggedAndLeavesPersistentOut) {
    test::LogCapture log;
    start(R"(<preference name="iosPersistentFileLocation" value="elsewhere"/>)");
    EXPECT_EQ(plugin->fileSystemByName("persistent"), nullptr);
    EXPECT_EQ(names().at(0), "temporary");
    EXPECT_EQ(names().at(1), "assets-library");
    EXPECT_TRUE(
        log.containsPrefix("File plugin configuration error: Please set "
                           "iosPersistentFileLocation in config.xml to one of \"library\""));
}

TEST_F(VLRFileTest, LocalPathsResolveToTheShortestFullPath) {
    start();
    const std::string inside = plugin->rootDocsPath() + "/a b.txt";
    const auto url = plugin->fileSystemURLforLocalPath(inside);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->fileSystemName(), "persistent");
    EXPECT_EQ(url->fullPath(), "/a b.txt");
    const auto entry = plugin->getDirectoryEntry(plugin->rootDocsPath() + "/sub", true);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->fullPath, "/sub/");
    EXPECT_EQ(entry->filesystemName, "persistent");
    // Outside every root but "/".
    EXPECT_EQ(plugin->fileSystemURLforLocalPath("/usr/lib")->fileSystemName(), "root");
}

// ---- resolving and entries ----

TEST_F(VLRFileTest, ResolveLocalFileSystemURI) {
    start();
    writeDocument("a b.txt", "x");
    const auto fileURL = "file://" + plugin->rootDocsPath() + "/a b.txt";
    const auto resolved = call("resolveLocalFileSystemURI", Json{fileURL});
    EXPECT_EQ(resolved.status(), VLRCommandStatus::OK);
    EXPECT_EQ(resolved.message()["filesystemName"], "persistent");
    EXPECT_EQ(resolved.message()["fullPath"], "/a b.txt");
    EXPECT_EQ(call("resolveLocalFileSystemURI", Json{"vlrfile://localhost/persistent/a%20b.txt"})
                  .message()["name"],
              "a b.txt");
    expectReply(call("resolveLocalFileSystemURI", Json{"vlrfile://localhost/persistent/none"}),
                VLRCommandStatus::IOError, 1);
    for (const Json& bad : {Json("vlrfile://localhost/nosuchfs/x"), Json(nullptr), Json(3)}) {
        expectReply(call("resolveLocalFileSystemURI", Json{bad}), VLRCommandStatus::Error, 5);
    }
}

TEST_F(VLRFileTest, NativeURLsGoThroughTheDelegatesCurrentTransformer) {
    start();
    const auto before = call("requestFileSystem", Json{1, 0}).message()["root"]["nativeURL"];
    EXPECT_EQ(before, "file://" + plugin->rootDocsPath() + "/");
    delegate->setUrlTransformer([](std::string_view url) { return "x-" + std::string(url); });
    EXPECT_EQ(call("requestFileSystem", Json{1, 0}).message()["root"]["nativeURL"],
              "x-file://" + plugin->rootDocsPath() + "/");
}

TEST_F(VLRFileTest, RemovingARootIsRefused) {
    start();
    writeDocument("keep", "x");
    for (const char* root : {"vlrfile://localhost/persistent", "vlrfile://localhost/persistent/"}) {
        expectReply(call("remove", Json{root}), VLRCommandStatus::IOError, 6);
        expectReply(call("removeRecursively", Json{root}), VLRCommandStatus::IOError, 6);
    }
    EXPECT_TRUE(fs::exists(documents() / "keep"));
    expectReply(call("remove", Json{"vlrfile://localhost/nosuchfs/x"}), VLRCommandStatus::IOError,
                1);
}

TEST_F(VLRFileTest, CopyToNamesAreCheckedBeforeAnythingMoves) {
    start();
    writeDocument("f.txt", "x");
    fs::create_directory(documents() / "d");
    const std::string source = "vlrfile://localhost/persistent/f.txt";
    const std::string directory = "vlrfile://localhost/persistent/d";
    for (const Json& name :
         {Json("a:b"), Json(nullptr), Json("../escape"), Json(".."), Json(".")}) {
        expectReply(call("copyTo", Json{source, directory, name}), VLRCommandStatus::IOError, 5);
        expectReply(call("moveTo", Json{source, directory, name}), VLRCommandStatus::IOError, 5);
    }
    EXPECT_FALSE(fs::exists(documents() / "escape"));
    expectReply(call("copyTo", Json{nullptr, directory}), VLRCommandStatus::IOError, 1);
    const auto copied = call("copyTo", Json{source, directory});
    EXPECT_EQ(copied.status(), VLRCommandStatus::OK);
    EXPECT_EQ(copied.message()["fullPath"], "/d/f.txt");
    EXPECT_TRUE(fs::exists(documents() / "d/f.txt"));
    const auto moved = call("moveTo", Json{source, directory, "g.txt"});
    EXPECT_EQ(moved.message()["fullPath"], "/d/g.txt");
    EXPECT_FALSE(fs::exists(documents() / "f.txt"));
}

// ---- reading and writing ----

TEST_F(VLRFileTest, ReadFamilyDeliversTextDataURLsBuffersAndBinaryStrings) {
    start();
    writeDocument("t.txt", "h\xC3\xA9llo");
    writeDocument("bad.txt", "\xFF\xFE");
    const std::string url = "vlrfile://localhost/persistent/t.txt";
    expectReply(call("readAsText", Json{url, "utf-8", 0, -1}), VLRCommandStatus::OK,
                "h\xC3\xA9llo");
    expectReply(call("readAsText", Json{url, "UTF-8", 3, 5}), VLRCommandStatus::OK, "ll");
    test::LogCapture log;
    expectReply(call("readAsText", Json{url, "ISO-8859-1", 0, -1}), VLRCommandStatus::IOError, 5);
    EXPECT_TRUE(log.contains("Only UTF-8 encodings are currently supported by readAsText"));
    expectReply(call("readAsText", Json{"vlrfile://localhost/persistent/bad.txt", "UTF-8", 0, -1}),
                VLRCommandStatus::IOError, 5);
    expectReply(call("readAsDataURL", Json{url, 0, -1}), VLRCommandStatus::OK,
                "data:text/plain;base64,aMOpbGxv");
    expectReply(call("readAsArrayBuffer", Json{url, 0, 2}), VLRCommandStatus::OK,
                (Json{{"VLRType", "ArrayBuffer"}, {"data", "aMM="}}));
    expectReply(call("readAsBinaryString", Json{url, 0, -1}), VLRCommandStatus::OK,
                "h\xC3\x83\xC2\xA9llo");
    expectReply(call("readAsArrayBuffer", Json{"vlrfile://localhost/persistent/none", 0, -1}),
                VLRCommandStatus::IOError, 1);
    expectReply(call("readAsText", Json{"vlrfile://localhost/nosuchfs/x", "UTF-8", 0, -1}),
                VLRCommandStatus::IOError, 1);
}

TEST_F(VLRFileTest, WriteAtAPositionReplacesTheRest) {
    start();
    const std::string url = "vlrfile://localhost/persistent/w";
    struct Case {
        std::int64_t position;
        const char* result;
    };
    for (const Case& c : {Case{0, "abc"}, Case{5, "01234abc"}, Case{2, "01abc"}}) {
        writeDocument("w", "01234");
        expectReply(call("write", Json{url, "abc", c.position}), VLRCommandStatus::OK, 3);
        EXPECT_EQ(test::ScratchFolder::read(documents() / "w"), c.result) << c.position;
    }
    expectReply(call("write", Json{url, Json::binary({1, 2}), 0}), VLRCommandStatus::OK, 2);
    expectReply(call("write", Json{url, 42, 0}), VLRCommandStatus::Error, "Invalid parameter type");
    expectReply(call("truncate", Json{url, 1}), VLRCommandStatus::OK, 1);
    expectReply(call("truncate", Json{url + "-missing", 1}), VLRCommandStatus::OK, 0);
}

// ---- platform paths ----

TEST_F(VLRFileTest, PlatformPathActions) {
    start();
    writeDocument("p", "x");
    const std::string file = plugin->rootDocsPath() + "/p";
    expectReply(call("testFileExists", Json{file}), VLRCommandStatus::OK, 1);
    expectReply(call("testFileExists", Json{file + "-missing"}), VLRCommandStatus::OK, 0);
    expectReply(call("testDirectoryExists", Json{file}), VLRCommandStatus::OK, 0);
    expectReply(call("testDirectoryExists", Json{plugin->rootDocsPath()}), VLRCommandStatus::OK, 1);
    const auto space = call("getFreeDiskSpace", Json::array());
    ASSERT_TRUE(space.message().is_string());
    EXPECT_EQ(space.message().get<std::string>().find_first_not_of("0123456789"),
              std::string::npos);
    expectReply(call("_getLocalFilesystemPath", Json{"vlrfile://localhost/persistent/p"}),
                VLRCommandStatus::OK, file);
    expectReply(call("_getLocalFilesystemPath", Json{"vlrfile://localhost/nosuchfs/p"}),
                VLRCommandStatus::Error, "Cannot resolve URL to a file");
    const auto paths = call("requestAllPaths", Json::array()).message();
    EXPECT_EQ(paths.size(), 7u);
    EXPECT_EQ(paths["documentsDirectory"], "file://" + plugin->rootDocsPath() + "/");
    EXPECT_TRUE(fs::is_directory(platform::Sandbox::current().library() / "Cloud"));
}

}  // namespace
}  // namespace vellora
