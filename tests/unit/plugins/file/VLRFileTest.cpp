#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "RecordingCommandDelegate.h"
#include "ScratchFolder.h"
#include "ShellFixture.h"
#include "platform/foundation/BackupExclusion.h"
#include "platform/foundation/Sandbox.h"
#include "plugins/file/VLRFile.h"
#include "plugins/file/VLRLocalFilesystem.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;

// Keeps every reply by callback id and runs background work at once, so each action
// has answered when it returns.
using RecordingDelegate = test::RecordingCommandDelegate;

// gtest builds a new fixture for each test, so the plug-in, the delegate and the callback
// numbering start afresh and no test depends on another's replies.
class VLRFileTest : public test::ShellFixture {
  protected:
    // Loads a view controller with these preferences and initialises the plug-in on it.
    void start(const std::string& preferences = "") {
        // The configuration comes first because the controller loaded next carries the preferences
        // that pluginInitialize() acts on.
        writeConfig(preferences);
        controller = loadController();
        plugin = std::make_shared<VLRFile>();
        plugin->setViewController(controller);
        // Hands over whatever the member holds at this moment, so a test with its own delegate
        // must assign it before start().
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
    }

    // Relies on the reply being there when performAction() returns. An action that stays silent
    // makes the test fail and yields a default result, so the caller can go on without a crash.
    VLRPluginResult call(const std::string& action, Json arguments) {
        // The counter rises before use, so the first call of a test is "File1", the second
        // "File2". A test may look replies up by these ids later.
        const std::string id = "File" + std::to_string(++calls);
        EXPECT_TRUE(plugin->performAction(
            action, VLRInvokedUrlCommand(std::move(arguments), id, "File", action)));
        // find() leaves the map as it is; indexing would add an empty reply and hide the missing
        // one.
        const auto it = delegate->replies.find(id);
        EXPECT_NE(it, delegate->replies.end()) << action << " did not reply";
        return it == delegate->replies.end() ? VLRPluginResult() : it->second;
    }

    // Taking the message as Json lets callers write a bare number or string. With an error status
    // the number is the error code; with OK it is the action's result, such as a byte count.
    static void expectReply(const VLRPluginResult& result, VLRCommandStatus status, Json message) {
        EXPECT_EQ(result.status(), status);
        EXPECT_EQ(result.message(), message);
    }

    // Keeps the registry's order, because a position in this list is also the type number that
    // requestFileSystem takes.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& fileSystem : plugin->fileSystems()) {
            result.push_back(fileSystem->name());
        }
        return result;
    }

    // Asks for the current sandbox at each call instead of keeping a path from an earlier one.
    static fs::path documents() { return platform::Sandbox::current().documents(); }

    // Puts a file on disk without going through the plug-in. Opening truncates, so writing the
    // same name again resets the file between cases, and binary mode keeps bytes such as 0xFF as
    // they are. The temporary stream closes at the end of the statement, so the contents are
    // complete on return.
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
    // Inserting or moving an entry changes the type numbers pages use: 0 is "temporary" and 1 is
    // "persistent" only because of this order.
    EXPECT_EQ(names(), (std::vector<std::string>{"temporary", "persistent", "assets-library",
                                                 "library", "library-nosync", "documents",
                                                 "documents-nosync", "cache", "bundle", "root"}));
    EXPECT_EQ(VLRFile::filePlugin(), plugin);
    // The arguments are the type and the wanted size in bytes; type 1 has to give the second name
    // of the list above.
    const auto reply = call("requestFileSystem", Json{1, 0});
    EXPECT_EQ(reply.status(), VLRCommandStatus::OK);
    EXPECT_EQ(reply.message()["name"], "persistent");
    EXPECT_EQ(reply.message()["root"]["fullPath"], "/");
    EXPECT_EQ(reply.message()["root"]["isDirectory"], true);
    const auto all = call("requestAllFileSystems", Json::array());
    ASSERT_EQ(all.message().size(), plugin->fileSystems().size());
    EXPECT_EQ(all.message()[0]["filesystemName"], "temporary");
    // Both NoCloud folders are expected after initialisation, without any command having asked for
    // them.
    EXPECT_TRUE(fs::is_directory(platform::Sandbox::current().library() / "NoCloud"));
    EXPECT_TRUE(platform::BackupExclusion::isExcluded(documents() / "NoCloud"));
}

TEST_F(VLRFileTest, RequestFileSystemRefusesUnknownTypesAndSizesAboveFreeSpace) {
    start();
    test::LogCapture log;
    // One past the last valid type. With the ten default file systems the types run from 0 to 9,
    // so the loop tries -1 and 10, the nearest wrong value on either side.
    const Json count = static_cast<std::int64_t>(plugin->fileSystems().size());
    for (const Json& type : {Json(-1), count}) {
        expectReply(call("requestFileSystem", Json{type, 0}), VLRCommandStatus::Error, 1);
    }
    EXPECT_TRUE(log.contains("No filesystem of type requested"));
    // No disk has INT64_MAX bytes free, so a valid type is still refused with 10. The same type
    // with size 0 succeeds, which shows that the size alone was the reason.
    expectReply(call("requestFileSystem", Json{0, INT64_MAX}), VLRCommandStatus::IOError, 10);
    EXPECT_EQ(call("requestFileSystem", Json{0, 0}).status(), VLRCommandStatus::OK);
}

TEST_F(VLRFileTest, ExtraListIsTakenAsWrittenEachNameOnce) {
    // Capturing starts before start() because the message is written while the plug-in
    // initialises.
    test::LogCapture log;
    start(R"(<preference name="iosExtraFileSystems" value="documents,documents, cache,Root"/>)");
    // The second "documents" adds nothing and "Root" is accepted as "root". The entry " cache"
    // keeps its leading space and so matches no known name, which is also why the logged message
    // has two spaces after the colon.
    EXPECT_EQ(names(), (std::vector<std::string>{"temporary", "persistent", "assets-library",
                                                 "documents", "root"}));
    EXPECT_TRUE(log.contains("Unrecognized extra filesystem identifier:  cache"));
}

TEST_F(VLRFileTest, PersistentLocationChoosesTheRoot) {
    // The value is accepted with a capital letter. Persistent paths now start at the app's library
    // folder, so /x there becomes the library path followed by /x.
    start(R"(<preference name="iosPersistentFileLocation" value="Library"/>)");
    EXPECT_EQ(plugin->filesystemPathForURL(VLRFilesystemURL("vlrfile://localhost/persistent/x")),
              plugin->appLibraryPath() + "/x");
    EXPECT_TRUE(fs::is_directory(plugin->appLibraryPath()));
}

TEST_F(VLRFileTest, AWrongPersistentLocationIsLoggedAndLeavesPersistentOut) {
    test::LogCapture log;
    start(R"(<preference name="iosPersistentFileLocation" value="elsewhere"/>)");
    EXPECT_EQ(plugin->fileSystemByName("persistent"), nullptr);
    // Without "persistent" the later entries move up, so "assets-library" takes position 1 and
    // with it type number 1.
    EXPECT_EQ(names().at(0), "temporary");
    EXPECT_EQ(names().at(1), "assets-library");
    EXPECT_TRUE(
        log.containsPrefix("File plugin configuration error: Please set "
                           "iosPersistentFileLocation in config.xml to one of \"library\""));
}

TEST_F(VLRFileTest, LocalPathsResolveToTheShortestFullPath) {
    start();
    // Several roots contain this file. "root" would give the whole disk path, while "persistent"
    // and "documents" both give "/a b.txt"; of these equally short ones the earlier registered,
    // "persistent", is returned.
    const std::string inside = plugin->rootDocsPath() + "/a b.txt";
    const auto url = plugin->fileSystemURLforLocalPath(inside);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->fileSystemName(), "persistent");
    EXPECT_EQ(url->fullPath(), "/a b.txt");
    // The flag marks the entry as a directory, which gives the full path its closing slash. The
    // test makes no such folder, so the entry has to come from the path alone.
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
    // The space stays unescaped in this file URL, while the vlrfile URL below writes it as %20.
    // Both have to reach the same file.
    const auto fileURL = "file://" + plugin->rootDocsPath() + "/a b.txt";
    const auto resolved = call("resolveLocalFileSystemURI", Json{fileURL});
    EXPECT_EQ(resolved.status(), VLRCommandStatus::OK);
    EXPECT_EQ(resolved.message()["filesystemName"], "persistent");
    EXPECT_EQ(resolved.message()["fullPath"], "/a b.txt");
    EXPECT_EQ(call("resolveLocalFileSystemURI", Json{"vlrfile://localhost/persistent/a%20b.txt"})
                  .message()["name"],
              "a b.txt");
    // A missing item in a known file system is an IOError with code 1. Arguments that name no file
    // system at all, as in the loop below, get the plain Error status with code 5.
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
    // Set after initialisation and after a first reply, so the plug-in has to ask the delegate
    // each time it builds an entry. A transformer remembered from start() would leave the second
    // URL without its "x-".
    delegate->setUrlTransformer([](std::string_view url) { return "x-" + std::string(url); });
    EXPECT_EQ(call("requestFileSystem", Json{1, 0}).message()["root"]["nativeURL"],
              "x-file://" + plugin->rootDocsPath() + "/");
}

TEST_F(VLRFileTest, RemovingARootIsRefused) {
    start();
    writeDocument("keep", "x");
    // With and without the closing slash the URL means the root itself, and both removals have to
    // answer 6 before they touch "keep".
    for (const char* root : {"vlrfile://localhost/persistent", "vlrfile://localhost/persistent/"}) {
        expectReply(call("remove", Json{root}), VLRCommandStatus::IOError, 6);
        expectReply(call("removeRecursively", Json{root}), VLRCommandStatus::IOError, 6);
    }
    EXPECT_TRUE(fs::exists(documents() / "keep"));
    // Here an unknown file system is an IOError with code 1, unlike the Error with code 5 from
    // resolveLocalFileSystemURI.
    expectReply(call("remove", Json{"vlrfile://localhost/nosuchfs/x"}), VLRCommandStatus::IOError,
                1);
}

TEST_F(VLRFileTest, CopyToNamesAreCheckedBeforeAnythingMoves) {
    start();
    writeDocument("f.txt", "x");
    fs::create_directory(documents() / "d");
    const std::string source = "vlrfile://localhost/persistent/f.txt";
    const std::string directory = "vlrfile://localhost/persistent/d";
    // A name must be a single plain component: a colon, a path, "." and ".." are refused, and so
    // is an explicit null. Leaving the argument out is different and is allowed further down.
    for (const Json& name :
         {Json("a:b"), Json(nullptr), Json("../escape"), Json(".."), Json(".")}) {
        expectReply(call("copyTo", Json{source, directory, name}), VLRCommandStatus::IOError, 5);
        expectReply(call("moveTo", Json{source, directory, name}), VLRCommandStatus::IOError, 5);
    }
    // "../escape" joined to the target folder d would land here, directly in Documents.
    EXPECT_FALSE(fs::exists(documents() / "escape"));
    expectReply(call("copyTo", Json{nullptr, directory}), VLRCommandStatus::IOError, 1);
    // With no name given the copy takes the last component of the source, so f.txt becomes
    // /d/f.txt. The source stays in place and can serve the move that follows.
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
    // The accented letter takes two bytes, C3 A9, so the file is six bytes long: h, C3, A9, l, l,
    // o. The ranges below count these bytes, not characters.
    writeDocument("t.txt", "h\xC3\xA9llo");
    // FF and FE occur in no valid UTF-8 text, so reading this file as text has to fail with 5 and
    // not deliver altered characters.
    writeDocument("bad.txt", "\xFF\xFE");
    const std::string url = "vlrfile://localhost/persistent/t.txt";
    // The encoding name is accepted in lower case too, and an end of -1 reads to the end of the
    // file.
    expectReply(call("readAsText", Json{url, "utf-8", 0, -1}), VLRCommandStatus::OK,
                "h\xC3\xA9llo");
    // The start is included and the end is not: from 3 to 5 skips h, C3 and A9 and delivers bytes
    // 3 and 4, "ll".
    expectReply(call("readAsText", Json{url, "UTF-8", 3, 5}), VLRCommandStatus::OK, "ll");
    test::LogCapture log;
    expectReply(call("readAsText", Json{url, "ISO-8859-1", 0, -1}), VLRCommandStatus::IOError, 5);
    EXPECT_TRUE(log.contains("Only UTF-8 encodings are currently supported by readAsText"));
    expectReply(call("readAsText", Json{"vlrfile://localhost/persistent/bad.txt", "UTF-8", 0, -1}),
                VLRCommandStatus::IOError, 5);
    expectReply(call("readAsDataURL", Json{url, 0, -1}), VLRCommandStatus::OK,
                "data:text/plain;base64,aMOpbGxv");
    // Bytes 0 and 1 are 68 C3, which encode as "aMM=". The range cuts the accented letter in half,
    // which matters for text but not for a buffer.
    expectReply(call("readAsArrayBuffer", Json{url, 0, 2}), VLRCommandStatus::OK,
                (Json{{"VLRType", "ArrayBuffer"}, {"data", "aMM="}}));
    // Each byte becomes a character of its own and is then stored as UTF-8: C3 turns into C3 83
    // and A9 into C2 A9, so the six bytes of the file arrive as eight.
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
    // The file holds "01234" before each write. Position 0 keeps nothing, 5 equals the size and
    // appends, and 2 keeps "01" and drops "234" before adding "abc".
    for (const Case& c : {Case{0, "abc"}, Case{5, "01234abc"}, Case{2, "01abc"}}) {
        writeDocument("w", "01234");
        // The reply is the number of bytes written, 3 in each case, not the new size of the file.
        expectReply(call("write", Json{url, "abc", c.position}), VLRCommandStatus::OK, 3);
        EXPECT_EQ(test::ScratchFolder::read(documents() / "w"), c.result) << c.position;
    }
    expectReply(call("write", Json{url, Json::binary({1, 2}), 0}), VLRCommandStatus::OK, 2);
    expectReply(call("write", Json{url, 42, 0}), VLRCommandStatus::Error, "Invalid parameter type");
    // truncate answers with the resulting size instead. For a missing file that is OK with 0, not
    // an error.
    expectReply(call("truncate", Json{url, 1}), VLRCommandStatus::OK, 1);
    expectReply(call("truncate", Json{url + "-missing", 1}), VLRCommandStatus::OK, 0);
}

// ---- what a page may reach ----

// One item spelled many ways: removals of a root, and moves or copies of an item onto
// itself, used to pass checks made on the text of the URL.
TEST_F(VLRFileTest, RootsAndSameItemsAreKnownUnderEverySpelling) {
    start();
    writeDocument("f.txt", "keep");
    fs::create_directory(documents() / "sub");
    // The link's target is relative to its own folder, so toF leads to the f.txt beside it.
    fs::create_symlink("f.txt", documents() / "toF");
    const std::string docs = plugin->rootDocsPath();
    // Every one of these ends at the Documents folder: through an extra or escaped slash, through
    // "." or "..", or through its full path in "root". The folder x does not exist while sub does,
    // so ".." is tried after both kinds.
    const std::string rootSpellings[] = {
        "vlrfile://localhost/persistent//",     "vlrfile://localhost/persistent/%2F",
        "vlrfile://localhost/persistent/x/..",  "vlrfile://localhost/persistent/.",
        "vlrfile://localhost/documents/sub/..", "vlrfile://localhost/root" + docs + "/.",
    };
    for (const auto& root : rootSpellings) {
        expectReply(call("remove", Json{root}), VLRCommandStatus::IOError, 6);
        expectReply(call("removeRecursively", Json{root}), VLRCommandStatus::IOError, 6);
        // The target sub lies inside the folder being moved or copied, so the action would put a
        // folder into itself; that answers 9, while removing the root answers 6.
        expectReply(call("moveTo", Json{root, "vlrfile://localhost/persistent/sub", "m"}),
                    VLRCommandStatus::IOError, 9);
        expectReply(call("copyTo", Json{root, "vlrfile://localhost/persistent/sub", "c"}),
                    VLRCommandStatus::IOError, 9);
        // Stops at the first loss, since the later spellings can prove nothing once the file is
        // gone.
        ASSERT_EQ(test::ScratchFolder::read(documents() / "f.txt"), "keep") << root;
        EXPECT_TRUE(fs::is_empty(documents() / "sub")) << root;
    }
    const std::string sameItems[] = {
        "vlrfile://localhost/persistent/./f.txt",
        "vlrfile://localhost/root" + docs + "/f.txt",
        "vlrfile://localhost/documents/f.txt",
        "vlrfile://localhost/persistent/toF",
    };
    // Source and target are the same file each time. An action that cleared the target before
    // reading the source would leave it empty, so the contents are checked after every call and
    // not only the reply.
    for (const auto& item : sameItems) {
        for (const char* action : {"moveTo", "copyTo"}) {
            expectReply(call(action, Json{item, "vlrfile://localhost/persistent/", "f.txt"}),
                        VLRCommandStatus::IOError, 9);
            ASSERT_EQ(test::ScratchFolder::read(documents() / "f.txt"), "keep")
                << action << " " << item;
        }
    }
}

TEST_F(VLRFileTest, TheRootFileSystemReachesOnlyTheSandboxTheBundleAndThePhotoLibrary) {
    start();
    // A folder that exists and can be opened but lies in neither the sandbox nor the bundle, so
    // the refusals below cannot come from a missing file.
    test::ScratchFolder outside;
    outside.write("secret", "s");
    const std::string out = "vlrfile://localhost/root" + outside.path().string();
    expectReply(call("readAsText", Json{out + "/secret", "UTF-8", 0, -1}),
                VLRCommandStatus::IOError, 2);
    expectReply(call("readAsText", Json{"vlrfile://localhost/root/etc/hostname", "UTF-8", 0, -1}),
                VLRCommandStatus::IOError, 2);
    expectReply(call("write", Json{out + "/new", "x", 0}), VLRCommandStatus::IOError, 2);
    expectReply(call("removeRecursively", Json{out}), VLRCommandStatus::IOError, 2);
    expectReply(call("readEntries", Json{out}), VLRCommandStatus::IOError, 2);
    expectReply(call("getFile", Json{out, "planted", Json{{"create", true}}}),
                VLRCommandStatus::IOError, 2);
    expectReply(call("copyTo", Json{out + "/secret", "vlrfile://localhost/persistent/"}),
                VLRCommandStatus::IOError, 2);
    // This action takes a plain disk path and not a URL. The file exists, but outside the
    // permitted places it is reported with 0, as a missing one would be.
    expectReply(call("testFileExists", Json{(outside / "secret").string()}), VLRCommandStatus::OK,
                0);
    // The replies alone do not show that nothing happened, so the disk is checked as well: the
    // secret is unchanged and no file was written, created or copied.
    EXPECT_EQ(test::ScratchFolder::read(outside / "secret"), "s");
    EXPECT_FALSE(fs::exists(outside / "new"));
    EXPECT_FALSE(fs::exists(outside / "planted"));
    EXPECT_FALSE(fs::exists(documents() / "secret"));

    // Within the rule the full paths of "root" work as the page expects.
    const std::string page = "vlrfile://localhost/root" + bundle().string() + "/www/index.html";
    // The same file system does serve a page in the bundle and, below, a file in Documents, so the
    // limit depends on the place a path leads to.
    expectReply(call("readAsText", Json{page, "UTF-8", 0, -1}), VLRCommandStatus::OK,
                "<html></html>");
    writeDocument("d.txt", "d");
    expectReply(
        call("readAsText",
             Json{"vlrfile://localhost/root" + plugin->rootDocsPath() + "/d.txt", "UTF-8", 0, -1}),
        VLRCommandStatus::OK, "d");
}

TEST_F(VLRFileTest, TheBundleIsReadOnlyUnderEveryName) {
    start();
    const std::string page = "vlrfile://localhost/bundle/www/index.html";
    // The same page addressed by its full path in "root". The refusal has to follow the location
    // on disk, because a rule tied to the name "bundle" would let this spelling through.
    const std::string aliased = "vlrfile://localhost/root" + bundle().string() + "/www/index.html";
    writeDocument("mine.txt", "m");
    for (const auto& url : {page, aliased}) {
        expectReply(call("write", Json{url, "x", 0}), VLRCommandStatus::IOError, 6);
        expectReply(call("truncate", Json{url, 0}), VLRCommandStatus::IOError, 6);
        expectReply(call("remove", Json{url}), VLRCommandStatus::IOError, 6);
        // A move removes its source, so taking a page out of the bundle is refused just like
        // deleting it.
        expectReply(call("moveTo", Json{url, "vlrfile://localhost/persistent/"}),
                    VLRCommandStatus::IOError, 6);
    }
    expectReply(call("removeRecursively", Json{"vlrfile://localhost/bundle/www"}),
                VLRCommandStatus::IOError, 6);
    // Here the bundle is the target. The source is writable, so the refusal comes from the
    // destination, and mine.txt must still be in place afterwards.
    expectReply(call("moveTo", Json{"vlrfile://localhost/persistent/mine.txt",
                                    "vlrfile://localhost/bundle/www"}),
                VLRCommandStatus::IOError, 6);
    EXPECT_EQ(test::ScratchFolder::read(bundle() / "www/index.html"), "<html></html>");
    EXPECT_TRUE(fs::exists(documents() / "mine.txt"));
    // Copying out only reads the bundle and is therefore allowed. With no name given the copy is
    // called index.html.
    const auto copied = call("copyTo", Json{page, "vlrfile://localhost/persistent/"});
    EXPECT_EQ(copied.status(), VLRCommandStatus::OK);
    EXPECT_EQ(copied.message()["fullPath"], "/index.html");
    EXPECT_EQ(test::ScratchFolder::read(documents() / "index.html"), "<html></html>");
}

// ---- arguments checked before anything changes ----

// write truncated the file first and only then looked at the data, so a call with a
// number for data emptied the file and answered "Invalid parameter type".
TEST_F(VLRFileTest, ARefusedWriteOrTruncateLeavesTheFileAsItWas) {
    start();
    const std::string url = "vlrfile://localhost/persistent/w";
    const Json typeError = "Invalid parameter type";
    struct Case {
        const char* action;
        Json arguments;
        VLRCommandStatus status;
        Json message;
    };
    // Arguments of the wrong type answer Error with the text, while numbers that are no usable
    // position or size answer IOError with 9. The file is five bytes long, so position 6 would
    // leave a gap and is refused, as are negative numbers, fractions and values far too large, up
    // to one that does not fit a signed 64-bit integer.
    const Case cases[] = {
        {"write", Json{url, 42, 0}, VLRCommandStatus::Error, typeError},
        {"write", Json{url, nullptr, 0}, VLRCommandStatus::Error, typeError},
        {"write", Json{url, Json::object(), 2}, VLRCommandStatus::Error, typeError},
        {"write", Json{url, "x", "abc"}, VLRCommandStatus::Error, typeError},
        {"write", Json{url, "x", Json::object()}, VLRCommandStatus::Error, typeError},
        {"write", Json{url, "x", -1}, VLRCommandStatus::IOError, 9},
        {"write", Json{url, "x", 1e300}, VLRCommandStatus::IOError, 9},
        {"write", Json{url, "x", 1.5}, VLRCommandStatus::IOError, 9},
        {"write", Json{url, "x", std::int64_t{1} << 40}, VLRCommandStatus::IOError, 9},
        {"write", Json{url, "x", 6}, VLRCommandStatus::IOError, 9},
        {"truncate", Json{url, Json::object()}, VLRCommandStatus::Error, typeError},
        {"truncate", Json{url, "abc"}, VLRCommandStatus::Error, typeError},
        {"truncate", Json{url, -1}, VLRCommandStatus::IOError, 9},
        {"truncate", Json{url, std::int64_t{1} << 53}, VLRCommandStatus::IOError, 9},
        {"truncate", Json{url, 18446744073709551615ULL}, VLRCommandStatus::IOError, 9},
        {"truncate", Json{url, 2.5}, VLRCommandStatus::IOError, 9},
    };
    for (const auto& c : cases) {
        // Restored before each row, so damage done by one case cannot show up as the failure of
        // the next.
        writeDocument("w", "01234");
        expectReply(call(c.action, c.arguments), c.status, c.message);
        EXPECT_EQ(test::ScratchFolder::read(documents() / "w"), "01234")
            << c.action << " " << c.arguments.dump();
    }
    // A floating-point number without a fraction counts as a whole one. Position 5 equals the
    // size, so this write appends and shows that the limit lies between 5 and 6.
    expectReply(call("write", Json{url, "x", 5.0}), VLRCommandStatus::OK, 1);
    EXPECT_EQ(test::ScratchFolder::read(documents() / "w"), "01234x");
}

TEST_F(VLRFileTest, NamesWithNulOrAnEscapedQuestionMarkReachTheirOwnFileOrNone) {
    start();
    // The bait: a name cut off at its NUL, or at the question mark, would end up at this file.
    writeDocument("a", "only a");
    expectReply(call("write", Json{"vlrfile://localhost/persistent/a%00b", "x", 0}),
                VLRCommandStatus::IOError, 5);
    expectReply(call("remove", Json{"vlrfile://localhost/persistent/a%00b"}),
                VLRCommandStatus::IOError, 5);
    // The explicit length keeps the NUL and the b after it; built from the literal alone the
    // string would end after "a".
    expectReply(call("getFile", Json{"vlrfile://localhost/persistent/", std::string("a\0b", 3),
                                     Json{{"create", true}}}),
                VLRCommandStatus::IOError, 5);
    // The trailing NUL is part of the name, so the copy is refused and not made under the
    // shortened name "b".
    expectReply(call("copyTo", Json{"vlrfile://localhost/persistent/a",
                                    "vlrfile://localhost/persistent/", std::string("b\0", 2)}),
                VLRCommandStatus::IOError, 5);
    // The escaped question mark belongs to the name, so this creates a file really called "a?b".
    expectReply(call("write", Json{"vlrfile://localhost/persistent/a%3Fb", "q", 0}),
                VLRCommandStatus::OK, 1);
    EXPECT_EQ(test::ScratchFolder::read(documents() / "a"), "only a");
    EXPECT_EQ(test::ScratchFolder::read(documents() / "a?b"), "q");
    expectReply(call("readAsText", Json{"vlrfile://localhost/persistent/a%3Fb", "UTF-8", 0, -1}),
                VLRCommandStatus::OK, "q");
    // Unescaped, the question mark ends the path and starts a query, so this URL names the file
    // "a".
    expectReply(call("readAsText", Json{"vlrfile://localhost/persistent/a?b", "UTF-8", 0, -1}),
                VLRCommandStatus::OK, "only a");
}

TEST_F(VLRFileTest, RangesBeyondSixtyFourBitsAreClamped) {
    start();
    writeDocument("ten", "0123456789");
    const std::string url = "vlrfile://localhost/persistent/ten";
    struct Case {
        Json start;
        Json end;
        const char* text;
    };
    // Values beyond the range count as its nearest end: 1e300 as an end reads everything and
    // -1e300 as a start reads from 0. The largest unsigned start lies past the ten bytes and gives
    // empty text; wrapped to a negative number it would read from the beginning, like the negative
    // rows. A start that is not a number counts as 0, so NaN to 3 gives "012".
    const Case cases[] = {
        {0, 1e300, "0123456789"},
        {-1e300, 1e300, "0123456789"},
        {18446744073709551615ULL, -1, ""},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
         "0123456789"},
        {2, 18446744073709551615ULL, "23456789"},
        {std::nan(""), 3, "012"},
    };
    for (const auto& c : cases) {
        expectReply(call("readAsText", Json{url, "UTF-8", c.start, c.end}), VLRCommandStatus::OK,
                    c.text);
    }
}

// Work that failed in the background was only logged, and the page waited forever.
TEST_F(VLRFileTest, EveryCommandIsAnsweredExactlyOnceAlsoWhenItsWorkFails) {
    // The base class keeps replies by id, so a second reply to the same command would not stand
    // out there. This one also counts them.
    class Counting : public test::RecordingCommandDelegate {
      public:
        void sendPluginResult(const VLRPluginResult& result, std::string_view id) override {
            ++counts[std::string(id)];
            // Passing the reply on keeps the base class's record filled, which call() needs to
            // find it.
            RecordingCommandDelegate::sendPluginResult(result, id);
        }
        std::map<std::string, int> counts;
    };
    // Throws where a file system can fail unexpectedly; "late" answers first, then throws.
    class Throwing : public VLRLocalFilesystem {
      public:
        using VLRLocalFilesystem::VLRLocalFilesystem;
        void readFileAtURL(const VLRFilesystemURL& url, std::int64_t, std::int64_t,
                           VLRReadCompletion callback) override {
            // There is no return after the callback: the reply goes out first and the exception
            // follows, which tempts a general error handler into answering a second time.
            if (url.fullPath() == "/late") {
                callback(std::vector<std::uint8_t>{'x'}, "text/plain", 0);
            }
            throw std::runtime_error("disk on fire");
        }
        VLRPluginResult writeAtPosition(const VLRFilesystemURL&, std::span<const std::uint8_t>,
                                        std::uint64_t) override {
            // A different exception type from the one above, so handling only runtime_error would
            // not be enough.
            throw std::bad_alloc();
        }
    };
    // Assigned before start(), which passes the delegate to the plug-in. The separate pointer
    // keeps access to the counts, which the base type does not have.
    const auto counting = std::make_shared<Counting>();
    delegate = counting;
    start();
    // Rooted in Documents, so its URLs lead to a permitted place and the commands get as far as
    // the overrides that throw.
    plugin->registerFilesystem(std::make_shared<Throwing>("throwing", documents().string(), false));
    test::LogCapture log;
    const std::pair<const char*, Json> failing[] = {
        {"readAsText", Json{"vlrfile://localhost/throwing/x", "UTF-8", 0, -1}},
        {"readAsArrayBuffer", Json{"vlrfile://localhost/throwing/late", 0, -1}},
        {"write", Json{"vlrfile://localhost/throwing/x", "x", 0}},
    };
    for (const auto& [action, arguments] : failing) {
        const auto reply = call(action, arguments);
        EXPECT_NE(reply.status(), VLRCommandStatus::NoResult) << action;
    }
    // One id for each of the three commands, so a reply under a foreign or empty id would be
    // noticed too.
    ASSERT_EQ(counting->counts.size(), 3u);
    for (const auto& [id, count] : counting->counts) {
        EXPECT_EQ(count, 1) << id;
    }
    // The ids are fixed by the order of the failing list, as no other call is made in this test.
    // Unexpected failures answer 3.
    expectReply(delegate->replies.at("File1"), VLRCommandStatus::IOError, 3);
    // The reply sent before the exception stands: one byte, "x", which is "eA==" in base64.
    expectReply(delegate->replies.at("File2"), VLRCommandStatus::OK,
                (Json{{"VLRType", "ArrayBuffer"}, {"data", "eA=="}}));
    expectReply(delegate->replies.at("File3"), VLRCommandStatus::IOError, 3);
    EXPECT_TRUE(log.contains("File plugin: background work failed: disk on fire"));
}

TEST_F(VLRFileTest, AWriteThatRunsOutOfSpaceAnswersTheQuotaError) {
    start();
    writeDocument("full", "0123456789");
    std::optional<VLRPluginResult> reply;
    {
        // Writing 8192 bytes at position 10 would need a file of 8202 bytes, about twice this
        // limit. The block ends the limit's lifetime before the checks run, and the reply is kept
        // outside it for them.
        test::FileSizeLimit limit(4096);
        // Without a working limit the write would simply succeed, so the test stops here.
        ASSERT_TRUE(limit.active());
        reply =
            call("write", Json{"vlrfile://localhost/persistent/full", std::string(8192, 'x'), 10});
    }
    expectReply(*reply, VLRCommandStatus::IOError, 10);
    // Position 10 is the end of the old contents, and a failed write must leave exactly those ten
    // bytes with no part of the new data behind them.
    EXPECT_EQ(test::ScratchFolder::read(documents() / "full"), "0123456789");
}

// ---- platform paths ----

TEST_F(VLRFileTest, PlatformPathActions) {
    start();
    writeDocument("p", "x");
    const std::string file = plugin->rootDocsPath() + "/p";
    expectReply(call("testFileExists", Json{file}), VLRCommandStatus::OK, 1);
    expectReply(call("testFileExists", Json{file + "-missing"}), VLRCommandStatus::OK, 0);
    // The path exists but is a file, so the directory test answers 0; the two tests tell the kinds
    // apart.
    expectReply(call("testDirectoryExists", Json{file}), VLRCommandStatus::OK, 0);
    expectReply(call("testDirectoryExists", Json{plugin->rootDocsPath()}), VLRCommandStatus::OK, 1);
    const auto space = call("getFreeDiskSpace", Json::array());
    // The free space comes as a string of decimal digits and not as a number.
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
    // Checked after the paths have been handed out: the Cloud folder inside Library has to be
    // there on disk.
    EXPECT_TRUE(fs::is_directory(platform::Sandbox::current().library() / "Cloud"));
}

}  // namespace
}  // namespace vellora
