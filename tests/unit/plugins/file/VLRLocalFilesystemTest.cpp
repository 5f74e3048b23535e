/*
 * Exercises the local file system against a real scratch folder, from path mapping and lookups to
 * copies, sandbox limits and failed writes. The fixture owns the folder and a file system rooted
 * in it, and its helpers turn full paths into URLs and catch the replies. Tests check the disk as
 * well as the reply, because a refused operation must also leave the files alone. Copies between
 * local file systems reply before the call returns; bytes from a source without platform paths are
 * written on another thread, so those tests run the main loop until the reply arrives.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "ScratchFolder.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/BackupExclusion.h"
#include "platform/foundation/SandboxAccess.h"
#include "plugins/file/VLRLocalFilesystem.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;

// Googletest builds a new fixture for every test, so no file carries over from one to the next.
// Some tests rely on the folder starting empty, such as the one that expects "victim" to be its
// sole item.
class VLRLocalFilesystemTest : public ::testing::Test {
  protected:
    // The root is handed over with a trailing slash to show that it gets stripped. The flag false
    // makes the file system writable, and the sandbox home is the scratch folder itself, so root
    // and home coincide here.
    VLRLocalFilesystemTest()
        : root(scratch.path().string()),
          files(std::make_shared<VLRLocalFilesystem>(
              "persistent", root + "/", false, platform::SandboxAccess(scratch.path(), {}))) {}

    // The URL of a full path, written as script would (spaces escaped).
    static VLRFilesystemURL url(const std::string& fullPath) {
        // Only spaces are escaped: "/w b" becomes ".../persistent/w%20b". A "?", "#" or "%" in the
        // argument keeps its URL meaning, so tests that need those as part of a name write the URL
        // out. An empty path gives the root.
        std::string text = "vlrfile://localhost/persistent";
        for (const char c : fullPath) {
            text += c == ' ' ? std::string("%20") : std::string(1, c);
        }
        return VLRFilesystemURL(text);
    }

    // Without a code the message goes unchecked, which suits replies that carry an entry. The code
    // is not always an error: successful writes and truncations answer with a number of bytes,
    // compared through the same parameter.
    static void expectReply(const VLRPluginResult& result, VLRCommandStatus status,
                            std::optional<int> code) {
        EXPECT_EQ(result.status(), status);
        if (code) {
            EXPECT_EQ(result.message(), Json(*code));
        }
    }

    // Serves files and directories alike, since the "getDir" option decides which of the two is
    // asked for.
    VLRPluginResult getFile(const std::string& directory, const std::string& path,
                            const Json& options) {
        return files->getFileForURL(url(directory), path, options);
    }

    // The completion writes to a local variable, so this helper fits only copies that reply before
    // copyFileToURL returns. With a source whose bytes are written on another thread, the reply
    // would come after the variable is gone.
    VLRPluginResult copyOrMove(const std::string& source, const std::string& directory,
                               const std::string& name, bool copy) {
        std::optional<VLRPluginResult> reply;
        files->copyFileToURL(url(directory), name, files, url(source), copy,
                             [&reply](VLRPluginResult result) { reply = std::move(result); });
        EXPECT_TRUE(reply.has_value());
        // EXPECT does not leave the function, so a missing reply still reaches this line; value_or
        // turns it into a default result instead of reading an empty optional.
        return reply.value_or(VLRPluginResult());
    }

    // The code starts at -1, which no test expects, so a callback that never ran cannot pass for a
    // successful read with code 0.
    struct Read {
        std::optional<std::vector<std::uint8_t>> bytes;
        std::string mimeType;
        std::int32_t code = -1;
    };
    // Relies on the callback running before readFileAtURL returns, because it stores into a local.
    Read read(const std::string& fullPath, std::int64_t start, std::int64_t end) {
        Read result;
        files->readFileAtURL(url(fullPath), start, end,
                             [&result](auto bytes, std::string mime, std::int32_t code) {
                                 result = {std::move(bytes), std::move(mime), code};
                             });
        return result;
    }

    // The order of these members matters: they are initialised as declared, root is computed from
    // scratch, and files needs both.
    test::ScratchFolder scratch;
    std::string root;
    std::shared_ptr<VLRLocalFilesystem> files;
};

// Built from the iterator range, so zero bytes are kept and do not end the string.
std::string text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// ---- path mapping ----

TEST_F(VLRLocalFilesystemTest, FullPathsMapBelowTheRootAndBack) {
    // The stored root has lost the slash it was constructed with; full paths bring their own
    // leading slash, so joining would otherwise double it.
    EXPECT_EQ(files->fsRoot(), root);
    // A query and a trailing slash are dropped on the way to a platform path. Steps upwards stop
    // at the root: in "/../../etc/passwd" both have nothing left to climb, which leaves root +
    // "/etc/passwd", a path inside the file system.
    const std::pair<const char*, std::string> toPlatform[] = {
        {"", root},
        {"/", root},
        {"/a/b.txt", root + "/a/b.txt"},
        {"/dir/", root + "/dir"},
        {"/x?v=1", root + "/x"},
        {"/../../etc/passwd", root + "/etc/passwd"},
    };
    for (const auto& [fullPath, expected] : toPlatform) {
        EXPECT_EQ(files->filesystemPathForFullPath(fullPath), expected) << fullPath;
    }
    // On the way back the root itself is the empty string and anything outside is nullopt, so
    // callers must test for a value and not for emptiness.
    EXPECT_EQ(files->fullPathForFileSystemPath(root + "/a/b"), "/a/b");
    EXPECT_EQ(files->fullPathForFileSystemPath(root), "");
    EXPECT_EQ(files->fullPathForFileSystemPath("/elsewhere/a"), std::nullopt);
    // A sibling whose name starts with the root's name is not inside the root.
    EXPECT_EQ(files->fullPathForFileSystemPath(root + "x/a"), std::nullopt);
}

TEST(VLRLocalFilesystem, TheRootFileSystemKeepsTwoLeadingSlashesAndFullPathsStartWithOne) {
    VLRLocalFilesystem rootFiles("root", "/");
    EXPECT_EQ(rootFiles.fsRoot(), "/");
    // The root "/" cannot lose its only slash, so joining it with a full path yields two. Linux
    // resolves that like a single one.
    EXPECT_EQ(rootFiles.filesystemPathForFullPath("/etc/hosts"), "//etc/hosts");
    // A full path always begins with "/", also for a child of "/" itself.
    EXPECT_EQ(rootFiles.fullPathForFileSystemPath("/etc/hosts"), "/etc/hosts");
    // The doubled form must be accepted on the way back as well, since the mapping above produces
    // it.
    EXPECT_EQ(rootFiles.fullPathForFileSystemPath("//etc"), "/etc");
    const auto url = rootFiles.URLforFilesystemPath("/etc/hosts");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->url()->absoluteString(), "vlrfile://localhost/root/etc/hosts");
    EXPECT_EQ(url->fullPath(), "/etc/hosts");
    EXPECT_EQ(rootFiles.makeEntryForPath("/etc", true).nativeURL, "file:///etc/");
}

TEST_F(VLRLocalFilesystemTest, URLforFullPathEncodesWhatAURLCannotHoldAndKeepsDelimiters) {
    // What a URL cannot hold is escaped byte by byte, so "ü" turns into its two UTF-8 bytes,
    // "%C3%BC". "?" and "#" pass through as delimiters, a lone "%" becomes "%25", and a relative
    // path gets the slash it lacks after the name.
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"/a b/ü.txt", "vlrfile://localhost/persistent/a%20b/%C3%BC.txt"},
        {"/x?v=1#frag", "vlrfile://localhost/persistent/x?v=1#frag"},
        {"/100%", "vlrfile://localhost/persistent/100%25"},
        {"rel/x", "vlrfile://localhost/persistent/rel/x"},
    };
    for (const auto& [fullPath, expected] : cases) {
        const auto built = files->URLforFullPath(fullPath);
        ASSERT_TRUE(built && built->url()) << *fullPath;
        EXPECT_EQ(built->url()->absoluteString(), expected);
    }
    // Escaping and decoding cancel out: "%25" reads back as a single percent sign and not as a
    // broken escape.
    EXPECT_EQ(files->URLforFullPath("/100%")->fullPath(), "/100%");
    EXPECT_FALSE(files->URLforFullPath(std::nullopt).has_value());
}

TEST(VLRLocalFilesystem, NormalizePathResolvesDotDotWithoutClimbingAboveTheStart) {
    // In "a/../../b" the first step up removes "a" and the second finds nothing to remove and
    // vanishes, leaving "b". An absolute path stays absolute, so "/.." ends at "/". Single dots
    // are kept, which means two normalised texts can differ and still name the same item.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/../c", "/a/c"}, {"/../../x", "/x"}, {"a/../../b", "b"}, {"/a/./b", "/a/./b"},
        {"/a/b/..", "/a"},     {"/", "/"},         {"", ""},           {"/a//b/", "/a/b"},
        {"/..", "/"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(VLRLocalFilesystem::normalizePath(path), expected) << path;
    }
    // The cut is at the first "?", so a later one goes with it.
    EXPECT_EQ(VLRLocalFilesystem::stripQueryParametersFromPath("/a?b?c"), "/a");
    EXPECT_EQ(VLRLocalFilesystem::stripQueryParametersFromPath("/a"), "/a");
}

TEST(VLRLocalFilesystem, CanCopyMoveRefusesTheSourceItselfAndBelowIt) {
    // The answer comes from the two texts alone, as none of these paths is created. It refuses
    // more than the source's own subtree: "/r/ab/a" is refused for "/r/a", while "/r/ab" is
    // allowed. CopyAndMoveConflicts shows the same outcome through a real copy.
    struct Case {
        const char* source;
        const char* destination;
        bool allowed;
    };
    const Case cases[] = {
        {"/r/a", "/r/b", true},     {"/r/a", "/r/a/b", false}, {"/r/a", "/r/a/b/c", false},
        {"/r/a", "/r/ab/a", false},  // sibling starting with the source's name
        {"/r/a", "/r/ab", true},    {"/r/ab", "/r/a", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLRLocalFilesystem::canCopyMoveSrc(c.source, c.destination), c.allowed)
            << c.source << " -> " << c.destination;
    }
}

TEST(VLRLocalFilesystem, OnlyNumbersAndBooleansCountAsNumbers) {
    // Booleans count because script may pass true or 1 for the same option. Strings are not
    // converted, and a null value, a missing key and null options all read as not set. This is why
    // {"create": "yes"} creates nothing.
    const Json options{{"n", 1}, {"b", false}, {"s", "1"}, {"z", nullptr}};
    EXPECT_TRUE(VLRLocalFilesystem::valueForKeyIsNumber(options, "n"));
    EXPECT_TRUE(VLRLocalFilesystem::valueForKeyIsNumber(options, "b"));
    EXPECT_FALSE(VLRLocalFilesystem::valueForKeyIsNumber(options, "s"));
    EXPECT_FALSE(VLRLocalFilesystem::valueForKeyIsNumber(options, "z"));
    EXPECT_FALSE(VLRLocalFilesystem::valueForKeyIsNumber(options, "missing"));
    EXPECT_FALSE(VLRLocalFilesystem::valueForKeyIsNumber(Json(nullptr), "n"));
}

// ---- entries ----

TEST_F(VLRLocalFilesystemTest, EntriesOfDirectoriesEndWithASlashAndCarryTheirNativeURL) {
    fs::create_directory(scratch / "docs");
    const auto docs = files->makeEntryForPath("/docs", true);
    // The path goes in as "/docs", and both fullPath and nativeURL gain the slash that marks a
    // directory, while the name stays bare.
    EXPECT_EQ(docs.dictionary(), (Json{{"isFile", false},
                                       {"isDirectory", true},
                                       {"name", "docs"},
                                       {"fullPath", "/docs/"},
                                       {"filesystemName", "persistent"},
                                       {"nativeURL", "file://" + root + "/docs/"}}));
    // The root already ends with a slash, so none is added, and having no last component it takes
    // "/" as its name.
    const auto rootEntry = files->makeEntryForPath("/", true);
    EXPECT_EQ(rootEntry.fullPath, "/");
    EXPECT_EQ(rootEntry.name, "/");
    // This file does not exist: the entry is built from the path and the flag without a look at
    // the disk. The query stays in fullPath but is left out of the name and the native URL.
    const auto file = files->makeEntryForPath("/a b.txt?x=1", false);
    EXPECT_EQ(file.name, "a b.txt");
    EXPECT_EQ(file.fullPath, "/a b.txt?x=1");
    EXPECT_EQ(file.nativeURL, "file://" + root + "/a%20b.txt");

    files->setUrlTransformer(
        [](std::string_view u) { return "app://" + std::string(u.substr(7)); });
    EXPECT_EQ(files->makeEntryForPath("/docs", true).nativeURL, "app://" + root + "/docs/");
}

TEST_F(VLRLocalFilesystemTest, EntryForLocalURIAnswersOnlyForExistingItems) {
    // The space travels as "%20" in the URL, so the file is found only if the lookup decodes it.
    scratch.write("a b.txt", "x");
    expectReply(files->entryForLocalURI(url("/a b.txt")), VLRCommandStatus::OK, std::nullopt);
    EXPECT_EQ(files->entryForLocalURI(url("/a b.txt")).message()["isFile"], true);
    expectReply(files->entryForLocalURI(url("/missing")), VLRCommandStatus::IOError, 1);
    // An empty full path is the root, which exists and is answered as a directory.
    EXPECT_EQ(files->entryForLocalURI(url("")).message()["isDirectory"], true);
}

// ---- getFile / getDirectory ----

TEST_F(VLRLocalFilesystemTest, GetFileWithCreateAndExclusive) {
    // The calls build on each other: a lookup fails while the file is missing, create makes it
    // empty, exclusive then refuses it, and plain create returns it as it is. Null options mean a
    // pure lookup, and the numbers in the exclusive set work like true.
    const Json none = nullptr;
    const Json create{{"create", true}};
    const Json exclusive{{"create", 1}, {"exclusive", 1}};
    expectReply(getFile("", "f.txt", none), VLRCommandStatus::IOError, 1);
    const auto created = getFile("", "f.txt", create);
    expectReply(created, VLRCommandStatus::OK, std::nullopt);
    EXPECT_EQ(created.message()["fullPath"], "/f.txt");
    EXPECT_EQ(created.message()["isFile"], true);
    EXPECT_TRUE(fs::is_regular_file(scratch / "f.txt"));
    EXPECT_EQ(fs::file_size(scratch / "f.txt"), 0u);
    // Only the exclusive flag turns an existing item into an error, here 12.
    expectReply(getFile("", "f.txt", exclusive), VLRCommandStatus::IOError, 12);
    expectReply(getFile("", "f.txt", create), VLRCommandStatus::OK, std::nullopt);
    // Values that are not numbers are ignored.
    expectReply(getFile("", "g.txt", Json{{"create", "yes"}}), VLRCommandStatus::IOError, 1);
}

TEST_F(VLRLocalFilesystemTest, GetDirectoryOfAFileIsATypeMismatchUnlessCreating) {
    // An ordinary file holds the name that is asked for as a directory.
    scratch.write("sub", "file");
    expectReply(getFile("", "sub", Json{{"getDir", 1}}), VLRCommandStatus::IOError, 11);
    // With create the existing item is accepted and left alone. The kind in the reply follows the
    // "getDir" option and not the disk, where "sub" is still a regular file.
    const auto reply = getFile("", "sub", Json{{"getDir", 1}, {"create", 1}});
    expectReply(reply, VLRCommandStatus::OK, std::nullopt);
    EXPECT_EQ(reply.message()["isDirectory"], true);
    EXPECT_TRUE(fs::is_regular_file(scratch / "sub"));
    fs::create_directory(scratch / "dir");
    // The mismatch works the other way round too: empty options ask for a file, and a directory is
    // found.
    expectReply(getFile("", "dir", Json::object()), VLRCommandStatus::IOError, 11);
}

TEST_F(VLRLocalFilesystemTest, GetDirectoryCreatesOneLevelOnly) {
    // Capturing starts before the calls, so the message of the failing creation below is caught.
    test::LogCapture log;
    const auto reply = getFile("", "new", Json{{"getDir", 1}, {"create", 1}});
    expectReply(reply, VLRCommandStatus::OK, std::nullopt);
    EXPECT_EQ(reply.message()["fullPath"], "/new/");
    EXPECT_TRUE(fs::is_directory(scratch / "new"));
    // The parent "a" is missing and is not made on the way, so creating below it fails with 3, for
    // a directory as for a file.
    expectReply(getFile("", "a/b", Json{{"getDir", 1}, {"create", 1}}), VLRCommandStatus::IOError,
                3);
    EXPECT_TRUE(log.containsPrefix("error creating directory: "));
    expectReply(getFile("", "a/b.txt", Json{{"create", 1}}), VLRCommandStatus::IOError, 3);
    // Neither attempt may leave a half-built parent behind.
    EXPECT_FALSE(fs::exists(scratch / "a"));
}

TEST_F(VLRLocalFilesystemTest, GetFileResolvesPathsInsideTheFileSystem) {
    fs::create_directories(scratch / "d");
    scratch.write("d/c", "c");
    scratch.write("x", "x");
    scratch.write("h", "h");
    struct Case {
        const char* directory;
        const char* path;
        const char* fullPath;
    };
    // Paths are resolved as text before the disk is asked, so "b/../c" works although "b" does not
    // exist. A leading slash does not restart at the root: "/c" below "/d" is "/d/c". Surplus
    // steps up stop at the root, and a fragment is cut off.
    const Case cases[] = {
        {"/d", "b/../c", "/d/c"}, {"", "../../x", "/x"}, {"/d", "../../../x", "/x"},
        {"/d", "/c", "/d/c"},     {"", "h#rest", "/h"},
    };
    for (const auto& c : cases) {
        const auto reply = getFile(c.directory, c.path, Json::object());
        expectReply(reply, VLRCommandStatus::OK, std::nullopt);
        EXPECT_EQ(reply.message()["fullPath"], c.fullPath) << c.path;
    }
    // A colon in the path and an absent path are both encoding errors, and create does not change
    // that.
    expectReply(getFile("", "a:b", Json{{"create", 1}}), VLRCommandStatus::IOError, 5);
    expectReply(files->getFileForURL(url(""), std::nullopt, Json::object()),
                VLRCommandStatus::IOError, 5);
}

// ---- parent ----

TEST_F(VLRLocalFilesystemTest, ParentIsTheContainingDirectoryAndTheRootIsItsOwn) {
    scratch.write("a/b.txt", "x");
    const auto parent = files->getParentForURL(url("/a/b.txt"));
    expectReply(parent, VLRCommandStatus::OK, std::nullopt);
    EXPECT_EQ(parent.message()["fullPath"], "/a/");
    EXPECT_EQ(parent.message()["isDirectory"], true);
    // The trailing slash must be ignored, or the parent of "/a/" would come out as "/a" itself.
    EXPECT_EQ(files->getParentForURL(url("/a/")).message()["fullPath"], "/");
    // Going up from the root ends at the root with an ordinary reply, so script walking upwards
    // has to compare paths to know when to stop.
    const auto rootParent = files->getParentForURL(url(""));
    expectReply(rootParent, VLRCommandStatus::OK, std::nullopt);
    EXPECT_EQ(rootParent.message()["fullPath"], "/");
    // The parent must exist as well: "/missing" does not, so the reply is 1.
    expectReply(files->getParentForURL(url("/missing/x")), VLRCommandStatus::IOError, 1);
}

// ---- metadata ----

TEST_F(VLRLocalFilesystemTest, MetadataOfFilesAndDirectories) {
    scratch.write("dir/page.css", "body{}");
    std::optional<VLRPluginResult> reply;
    // One completion serves all calls below; each reply replaces the one before.
    const auto keep = [&reply](VLRPluginResult r) { reply = std::move(r); };
    files->getFileMetadataForURL(url("/dir/page.css"), keep);
    ASSERT_TRUE(reply);
    expectReply(*reply, VLRCommandStatus::OK, std::nullopt);
    // Refers into the stored reply, so it must not be used once the next call through keep has
    // replaced that reply.
    const Json& file = reply->message();
    EXPECT_EQ(file["size"], 6);
    EXPECT_EQ(file["type"], "text/css");
    EXPECT_EQ(file["name"], "page.css");
    EXPECT_EQ(file["fullPath"], "/dir/page.css");
    struct stat info {};
    ASSERT_EQ(::stat((scratch / "dir/page.css").c_str(), &info), 0);
    // The date is in whole milliseconds, held as a double. The integer division drops the rest: 10
    // s and 1999999 ns give 10001.
    EXPECT_EQ(file["lastModifiedDate"].get<double>(),
              static_cast<double>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);

    files->getFileMetadataForURL(url("/dir"), keep);
    // A directory reports size 0 and the generic type, whatever it holds.
    EXPECT_EQ(reply->message()["size"], 0);
    EXPECT_EQ(reply->message()["type"], "application/octet-stream");

    test::LogCapture log;
    files->getFileMetadataForURL(url("/missing"), keep);
    // A missing item is reported with status Error here, unlike entryForLocalURI, which answers
    // IOError with the same code.
    expectReply(*reply, VLRCommandStatus::Error, 1);
    EXPECT_TRUE(log.containsPrefix("error getting metadata: "));
}

TEST_F(VLRLocalFilesystemTest, SetMetadataMarksAndClearsBackupExclusion) {
    const auto file = scratch.write("db", "x");
    // This first call doubles as a probe: the mark is kept in an extended attribute, which some
    // file systems do not support, and then nothing below could be checked.
    const auto reply = files->setMetadataForURL(url("/db"), Json{{"com.apple.MobileBackup", 1}});
    if (reply.status() != VLRCommandStatus::OK) {
        GTEST_SKIP() << "no extended attributes in the scratch folder";
    }
    EXPECT_TRUE(reply.message().is_null());
    EXPECT_TRUE(platform::BackupExclusion::isExcluded(file));
    // A false value is a request to clear the mark and not the same as leaving the key out.
    expectReply(files->setMetadataForURL(url("/db"), Json{{"com.apple.MobileBackup", false}}),
                VLRCommandStatus::OK, std::nullopt);
    EXPECT_FALSE(platform::BackupExclusion::isExcluded(file));
    // A missing key and a string value are refused alike, because only numbers and booleans count.
    // The refusal has a null message, so there is no code to compare.
    for (const Json& metadata : {Json::object(), Json{{"com.apple.MobileBackup", "1"}}}) {
        const auto refused = files->setMetadataForURL(url("/db"), metadata);
        expectReply(refused, VLRCommandStatus::Error, std::nullopt);
        EXPECT_TRUE(refused.message().is_null());
    }
    expectReply(files->setMetadataForURL(url("/missing"), Json{{"com.apple.MobileBackup", 1}}),
                VLRCommandStatus::Error, std::nullopt);
}

// ---- removal and listing ----

TEST_F(VLRLocalFilesystemTest, RemoveRefusesNonEmptyDirectoriesWhichRecursiveRemovalTakes) {
    // Writing to a nested path creates its folders, which makes "full" a directory with one item
    // in it.
    scratch.write("full/inner.txt", "x");
    fs::create_directory(scratch / "empty");
    scratch.write("f", "x");
    // The refusal must come before anything is deleted, hence the look at the inner file
    // afterwards.
    expectReply(files->removeFileAtURL(url("/full")), VLRCommandStatus::IOError, 9);
    EXPECT_TRUE(fs::exists(scratch / "full/inner.txt"));
    expectReply(files->removeFileAtURL(url("/empty")), VLRCommandStatus::OK, std::nullopt);
    expectReply(files->removeFileAtURL(url("/f")), VLRCommandStatus::OK, std::nullopt);
    // The second removal of the same file finds nothing and answers 1 instead of repeating the
    // success.
    expectReply(files->removeFileAtURL(url("/f")), VLRCommandStatus::IOError, 1);
    expectReply(files->recursiveRemoveFileAtURL(url("/full")), VLRCommandStatus::OK, std::nullopt);
    EXPECT_FALSE(fs::exists(scratch / "full"));
    EXPECT_FALSE(fs::exists(scratch / "empty"));
    test::LogCapture log;
    // Recursive removal does not pass over a missing item in silence either: it answers 1 and logs
    // the platform path.
    expectReply(files->recursiveRemoveFileAtURL(url("/full")), VLRCommandStatus::IOError, 1);
    EXPECT_TRUE(log.containsPrefix("error removing filesystem entry at " + root + "/full: "));
}

TEST_F(VLRLocalFilesystemTest, RemovingFromAReadOnlyDirectoryIsNoModificationAllowed) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    scratch.write("locked/f", "x");
    // Deleting an entry needs write permission on its directory, not on the file, so this is
    // enough to make the removal fail.
    fs::permissions(scratch / "locked", fs::perms::owner_write, fs::perm_options::remove);
    test::LogCapture log;
    expectReply(files->removeFileAtURL(url("/locked/f")), VLRCommandStatus::IOError, 6);
    // Restored before the last check, so that the scratch folder can be emptied. The expectation
    // above does not end the test when it fails, so this line is reached either way.
    fs::permissions(scratch / "locked", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(fs::exists(scratch / "locked/f"));
}

TEST_F(VLRLocalFilesystemTest, ReadEntriesListsOneLevelWithKindsAndHiddenItems) {
    // The nested "deep" is there to show that the listing stops at one level: with it the count
    // would be three and not two.
    scratch.write("d/.hidden", "x");
    scratch.write("d/sub/deep", "x");
    const auto reply = files->readEntriesAtURL(url("/d"));
    expectReply(reply, VLRCommandStatus::OK, std::nullopt);
    ASSERT_TRUE(reply.message().is_array());
    ASSERT_EQ(reply.message().size(), 2u);
    // Directory order is unspecified, so the entries are looked up by name and not by position.
    std::map<std::string, Json> byName;
    for (const Json& entry : reply.message()) {
        byName[entry["name"]] = entry;
    }
    EXPECT_EQ(byName[".hidden"]["fullPath"], "/d/.hidden");
    EXPECT_EQ(byName[".hidden"]["isFile"], true);
    EXPECT_EQ(byName["sub"]["fullPath"], "/d/sub/");
    EXPECT_EQ(byName["sub"]["isDirectory"], true);
    fs::create_directory(scratch / "e");
    // An empty directory gives an empty array, so script can loop over it without a test for null.
    EXPECT_EQ(files->readEntriesAtURL(url("/e")).message(), Json::array());
    expectReply(files->readEntriesAtURL(url("/missing")), VLRCommandStatus::IOError, 1);
    // Listing a regular file fails with the same code as listing a missing one.
    expectReply(files->readEntriesAtURL(url("/d/.hidden")), VLRCommandStatus::IOError, 1);
}

// ---- reading, truncating, writing ----

TEST_F(VLRLocalFilesystemTest, ReadsDeliverTheRequestedRange) {
    scratch.write("ten.txt", "0123456789");
    struct Case {
        std::int64_t start;
        std::int64_t end;
        const char* bytes;
    };
    // Start is included and end is not, with -1 meaning the end of the file: {2, 5} gives bytes 2,
    // 3 and 4. An end past the file is clamped, so {8, 20} gives "89". A start past the end or a
    // reversed range is an empty success and not an error.
    const Case cases[] = {
        {0, -1, "0123456789"}, {2, 5, "234"}, {2, -1, "23456789"}, {0, 3, "012"},
        {8, 20, "89"},         {12, 20, ""},  {5, 2, ""},
    };
    for (const auto& c : cases) {
        const auto result = read("/ten.txt", c.start, c.end);
        ASSERT_TRUE(result.bytes) << c.start << ".." << c.end;
        EXPECT_EQ(text(*result.bytes), c.bytes) << c.start << ".." << c.end;
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.mimeType, "text/plain");
    }
}

TEST_F(VLRLocalFilesystemTest, ReadsOfEmptyMissingAndUntypedFiles) {
    scratch.write("empty.css", "");
    scratch.write("data.zzqqxx", "x");
    // An empty file must deliver bytes that are present but empty, since absent bytes are what a
    // failed read delivers.
    const auto empty = read("/empty.css", 0, -1);
    ASSERT_TRUE(empty.bytes);
    EXPECT_TRUE(empty.bytes->empty());
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(empty.mimeType, "text/css");
    EXPECT_EQ(read("/data.zzqqxx", 0, -1).mimeType, "*/*");
    const auto missing = read("/missing.txt", 0, -1);
    EXPECT_FALSE(missing.bytes);
    EXPECT_EQ(missing.code, 1);
    fs::create_directory(scratch / "dir");
    // A directory exists but has no bytes to read, and gets the same code as a missing file.
    EXPECT_EQ(read("/dir", 0, -1).code, 1);
}

TEST_F(VLRLocalFilesystemTest, TruncateShortensOrLengthensWithZeros) {
    const auto file = scratch.write("ten", "0123456789");
    // The number in the reply is the new length of the file.
    expectReply(files->truncateFileAtURL(url("/ten"), 3), VLRCommandStatus::OK, 3);
    EXPECT_EQ(test::ScratchFolder::read(file), "012");
    expectReply(files->truncateFileAtURL(url("/ten"), 5), VLRCommandStatus::OK, 5);
    // The explicit length is needed, because the literal alone would end at the first of the two
    // zero bytes.
    EXPECT_EQ(test::ScratchFolder::read(file), std::string("012\0\0", 5));
    // Truncating does not create a file: a missing one is answered OK with length 0.
    expectReply(files->truncateFileAtURL(url("/missing"), 3), VLRCommandStatus::OK, 0);
    EXPECT_FALSE(fs::exists(scratch / "missing"));
}

TEST_F(VLRLocalFilesystemTest, WritesReplaceOrAppend) {
    const std::vector<std::uint8_t> abc{'a', 'b', 'c'};
    expectReply(files->writeToFileAtURL(url("/w b"), abc, false), VLRCommandStatus::OK, 3);
    // The reply counts the bytes of this call and not the size of the file, which is now six.
    expectReply(files->writeToFileAtURL(url("/w b"), abc, true), VLRCommandStatus::OK, 3);
    EXPECT_EQ(test::ScratchFolder::read(scratch / "w b"), "abcabc");
    expectReply(files->writeToFileAtURL(url("/w b"), abc, false), VLRCommandStatus::OK, 3);
    EXPECT_EQ(test::ScratchFolder::read(scratch / "w b"), "abc");

    // Writing nothing succeeds with a floating-point zero. The kind of number is checked apart
    // from its value, because comparing with 0.0 need not tell the two kinds apart.
    const auto empty = files->writeToFileAtURL(url("/w b"), {}, true);
    EXPECT_EQ(empty.status(), VLRCommandStatus::OK);
    EXPECT_TRUE(empty.message().is_number_float());
    EXPECT_EQ(empty.message(), 0.0);
    // These two failures carry status Error and not IOError: a parent that does not exist gives 9,
    // and a URL that belongs to no file system gives 1.
    expectReply(files->writeToFileAtURL(url("/no/dir"), abc, true), VLRCommandStatus::Error, 9);
    expectReply(files->writeToFileAtURL(VLRFilesystemURL("file:///tmp/x"), abc, true),
                VLRCommandStatus::Error, 1);
}

// ---- copy and move ----

TEST_F(VLRLocalFilesystemTest, CopyAndMoveConflicts) {
    // The folder "ab" shares its first letter with "a", for the row about siblings with a common
    // prefix. Since every row is refused, the rows all start from the same files.
    scratch.write("f", "new");
    scratch.write("g", "old");
    scratch.write("a/inner", "x");
    scratch.write("ab/keep", "x");
    scratch.write("full/x", "x");
    fs::create_directory(scratch / "dest");
    struct Case {
        const char* what;
        const char* source;
        const char* directory;
        const char* name;
        bool copy;
        int code;
    };
    // Copying onto an existing name is 12, but moving onto an existing file is allowed, so the
    // move rows need other conflicts: differing kinds or a directory with content. A new name must
    // be a single component; "../f2" would otherwise land beside "/dest" and not in it.
    const Case cases[] = {
        {"copy onto an existing name", "/f", "", "g", true, 12},
        {"copy onto itself", "/f", "", "f", true, 9},
        {"move onto itself", "/f", "", "f", false, 9},
        {"copy a directory into itself", "/a", "/a", "b", true, 9},
        {"copy into a sibling sharing the prefix", "/a", "/ab", "a", true, 9},
        {"move a directory into itself", "/a", "/a", "b", false, 9},
        {"directory onto a file", "/a", "", "f", false, 9},
        {"file onto a directory", "/f", "", "dest", false, 9},
        {"directory onto a non-empty directory", "/a", "", "full", false, 9},
        {"missing destination directory", "/f", "/nowhere", "f", true, 1},
        {"missing source", "/nothing", "", "n", true, 1},
        {"name with a colon", "/f", "/dest", "a:b", true, 5},
        {"name with a slash", "/f", "/dest", "../f2", false, 5},
        {"dot dot", "/f", "/dest", "..", true, 5},
        {"dot", "/f", "/dest", ".", false, 5},
    };
    for (const auto& c : cases) {
        expectReply(copyOrMove(c.source, c.directory, c.name, c.copy), VLRCommandStatus::IOError,
                    c.code);
        // Checked after each row, as a conflict found too late could already have emptied or
        // removed the file.
        EXPECT_EQ(test::ScratchFolder::read(scratch / "f"), "new") << c.what;
    }
    EXPECT_TRUE(fs::exists(scratch / "a/inner"));
    EXPECT_FALSE(fs::exists(scratch / "a/b"));
    EXPECT_TRUE(fs::exists(scratch / "full/x"));
    EXPECT_FALSE(fs::exists(scratch / "f2"));
}

TEST_F(VLRLocalFilesystemTest, CopyTakesDirectoriesWithEverythingBelow) {
    scratch.write("a/b/c.txt", "deep");
    fs::create_directory(scratch / "dest");
    // The destination must not exist beforehand, as copies replace nothing. The last name is free
    // to differ from that of the source.
    const auto reply = copyOrMove("/a", "/dest", "copy", true);
    expectReply(reply, VLRCommandStatus::OK, std::nullopt);
    EXPECT_EQ(reply.message()["fullPath"], "/dest/copy/");
    EXPECT_EQ(reply.message()["isDirectory"], true);
    EXPECT_EQ(test::ScratchFolder::read(scratch / "dest/copy/b/c.txt"), "deep");
    EXPECT_TRUE(fs::exists(scratch / "a/b/c.txt"));
}

TEST_F(VLRLocalFilesystemTest, MoveReplacesFilesAndEmptyDirectories) {
    // Replacement follows the rule of POSIX rename: a file may take the place of a file, and a
    // directory only that of an empty directory.
    scratch.write("f", "new");
    scratch.write("g", "old");
    scratch.write("a/inner", "x");
    fs::create_directory(scratch / "empty");
    const auto file = copyOrMove("/f", "", "g", false);
    expectReply(file, VLRCommandStatus::OK, std::nullopt);
    EXPECT_EQ(file.message()["fullPath"], "/g");
    EXPECT_EQ(test::ScratchFolder::read(scratch / "g"), "new");
    EXPECT_FALSE(fs::exists(scratch / "f"));
    const auto directory = copyOrMove("/a", "", "empty", false);
    expectReply(directory, VLRCommandStatus::OK, std::nullopt);
    EXPECT_EQ(directory.message()["fullPath"], "/empty/");
    // The content arrives directly under the old name and not one level deeper as "empty/a".
    EXPECT_TRUE(fs::exists(scratch / "empty/inner"));
    EXPECT_FALSE(fs::exists(scratch / "a"));
}

// A file system without platform paths, as the photo library is: only its reads matter here.
class Foreign : public VLRFileSystem {
  public:
    // The constructor argument picks the outcome of reads: bytes make them succeed, and nullopt
    // makes them fail with code 2.
    explicit Foreign(std::optional<std::vector<std::uint8_t>> bytes) : bytes_(std::move(bytes)) {}
    // A default result is enough for the operations that the tests below do not look at.
    VLRPluginResult entryForLocalURI(const VLRFilesystemURL&) override { return {}; }
    VLRPluginResult getFileForURL(const VLRFilesystemURL&, const std::optional<std::string>&,
                                  const Json&) override {
        return {};
    }
    VLRPluginResult getParentForURL(const VLRFilesystemURL&) override { return {}; }
    VLRPluginResult setMetadataForURL(const VLRFilesystemURL&, const Json&) override { return {}; }
    VLRPluginResult removeFileAtURL(const VLRFilesystemURL&) override { return {}; }
    VLRPluginResult recursiveRemoveFileAtURL(const VLRFilesystemURL&) override { return {}; }
    VLRPluginResult readEntriesAtURL(const VLRFilesystemURL&) override { return {}; }
    VLRPluginResult truncateFileAtURL(const VLRFilesystemURL&, std::uint64_t) override {
        return {};
    }
    VLRPluginResult writeToFileAtURL(const VLRFilesystemURL&, std::span<const std::uint8_t>,
                                     bool) override {
        return {};
    }
    void copyFileToURL(const VLRFilesystemURL&, const std::string&,
                       const std::shared_ptr<VLRFileSystem>&, const VLRFilesystemURL&, bool,
                       VLRResultCompletion) override {}
    // A copy must ask for the whole item, so any other range fails the test. The callback runs at
    // once on the calling thread, which is what the test on threads needs.
    void readFileAtURL(const VLRFilesystemURL&, std::int64_t start, std::int64_t end,
                       VLRReadCompletion callback) override {
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, -1);
        callback(bytes_, "image/png", bytes_ ? 0 : 2);
    }
    void getFileMetadataForURL(const VLRFilesystemURL&, VLRResultCompletion) override {}
    std::optional<VLRFileEntry> makeEntryForLocalURL(const VLRFilesystemURL&) override {
        return std::nullopt;
    }
    VLRFileEntry makeEntryForPath(const std::string&, bool) override { return {}; }
    std::string name() const override { return "assets-library"; }
    void setName(std::string) override {}
    VLRUrlTransformer urlTransformer() const override { return {}; }
    void setUrlTransformer(VLRUrlTransformer) override {}

  private:
    std::optional<std::vector<std::uint8_t>> bytes_;
};

TEST_F(VLRLocalFilesystemTest, CopyFromAFileSystemWithoutPathsWritesItsBytes) {
    scratch.write("photo.png", "old");
    const VLRFilesystemURL photo("assets-library://asset/asset.PNG?id=1&ext=PNG");
    std::optional<VLRPluginResult> reply;
    const auto keep = [&reply](VLRPluginResult r) { reply = std::move(r); };

    // With copy false the existing "photo.png" is replaced, as in a move within one file system.
    files->copyFileToURL(url(""), "photo.png",
                         std::make_shared<Foreign>(std::vector<std::uint8_t>{'p', 'n', 'g'}), photo,
                         false, keep);
    // The write happens on another thread and its reply comes back through the main loop, so the
    // loop has to run before there is anything to check.
    ASSERT_TRUE(platform::RunLoop::runUntil([&reply] { return reply.has_value(); }));
    expectReply(*reply, VLRCommandStatus::OK, std::nullopt);
    EXPECT_EQ(reply->message()["fullPath"], "/photo.png");
    EXPECT_EQ(test::ScratchFolder::read(scratch / "photo.png"), "png");

    // Cleared so that the next check cannot be satisfied by the first reply.
    reply.reset();
    files->copyFileToURL(url(""), "other.png", std::make_shared<Foreign>(std::nullopt), photo, true,
                         keep);
    // No loop is needed this time: without bytes there is nothing to write, so the error of the
    // source is passed on directly and no file is made.
    ASSERT_TRUE(reply);
    expectReply(*reply, VLRCommandStatus::IOError, 2);
    EXPECT_FALSE(fs::exists(scratch / "other.png"));
}

// The completion of the photo library comes on the main thread; writing a large video
// there froze the window. The bytes must be written elsewhere and the reply come back.
TEST_F(VLRLocalFilesystemTest, BytesFromAFileSystemWithoutPathsAreWrittenOffTheMainThread) {
    // The final check compares with the main thread, so it means something only if the test itself
    // runs there.
    ASSERT_TRUE(platform::MainQueue::isMainThread());
    std::optional<VLRPluginResult> reply;
    bool replyOnMainThread = false;
    files->copyFileToURL(url(""), "video.mp4",
                         std::make_shared<Foreign>(std::vector<std::uint8_t>(1 << 20, 'v')),
                         VLRFilesystemURL("assets-library://asset/asset.MP4?id=1&ext=MP4"), true,
                         [&](VLRPluginResult r) {
                             replyOnMainThread = platform::MainQueue::isMainThread();
                             reply = std::move(r);
                         });
    // The source answered at once on this thread; the write was handed on.
    EXPECT_FALSE(reply);
    // Running the loop lets the completion be delivered on this thread; blocking on the reply
    // instead would hold up the very thread it needs.
    ASSERT_TRUE(platform::RunLoop::runUntil([&reply] { return reply.has_value(); }));
    expectReply(*reply, VLRCommandStatus::OK, std::nullopt);
    EXPECT_TRUE(replyOnMainThread);
    EXPECT_EQ(fs::file_size(scratch / "video.mp4"), 1u << 20);
}

// ---- identity: one item however it is spelled ----

// The root of a file system used to be recognised by the text of its URL, so
// "persistent//", "persistent/." or "persistent/x/.." removed everything in it.
TEST_F(VLRLocalFilesystemTest, NoSpellingOfTheRootIsRemovedMovedOrCopiedIntoItself) {
    // "keep" lies directly in the root, so it would be lost if any spelling got through.
    scratch.write("keep", "k");
    fs::create_directory(scratch / "sub");
    // A link from below back to the root: its text looks like an ordinary child, so it is
    // recognised only by following the link.
    fs::create_directory_symlink(scratch.path(), scratch / "sub/up");
    // Some are plain text variants, and others become "/" or "." only when "%2F" and "%2E" are
    // decoded, so the check has to come after decoding. "x/.." names the root although "x" does
    // not exist.
    const std::string spellings[] = {
        "vlrfile://localhost/persistent//",    "vlrfile://localhost/persistent/%2F",
        "vlrfile://localhost/persistent/x/..", "vlrfile://localhost/persistent/.",
        "vlrfile://localhost/persistent/./",   "vlrfile://localhost/persistent/%2E",
    };
    for (const auto& spelling : spellings) {
        const VLRFilesystemURL rootURL(spelling);
        // Removal of the root is 6, a change that is not allowed, while copying or moving it into
        // its own child "/sub" is the conflict 9.
        expectReply(files->removeFileAtURL(rootURL), VLRCommandStatus::IOError, 6);
        expectReply(files->recursiveRemoveFileAtURL(rootURL), VLRCommandStatus::IOError, 6);
        for (const bool copy : {true, false}) {
            std::optional<VLRPluginResult> reply;
            files->copyFileToURL(url("/sub"), "c", files, rootURL, copy,
                                 [&reply](VLRPluginResult r) { reply = std::move(r); });
            ASSERT_TRUE(reply) << spelling;
            expectReply(*reply, VLRCommandStatus::IOError, 9);
        }
        EXPECT_EQ(test::ScratchFolder::read(scratch / "keep"), "k") << spelling;
        EXPECT_FALSE(fs::exists(scratch / "sub/c")) << spelling;
    }
    // Through a link to the root: copied or moved into itself.
    for (const bool copy : {true, false}) {
        // Here the source is given through the link, so "/sub" lies inside it although the paths
        // suggest the reverse.
        expectReply(copyOrMove("/sub/up", "/sub", "c", copy), VLRCommandStatus::IOError, 9);
    }
    // The link is an item of its own and may go; the root stays.
    expectReply(files->recursiveRemoveFileAtURL(url("/sub/up")), VLRCommandStatus::OK,
                std::nullopt);
    // Recursive removal deletes the link without entering it; following it would have emptied the
    // root.
    EXPECT_TRUE(fs::exists(scratch / "keep"));
}

// A move removed its target before renaming, and the target was found by text: moving
// "/./f.txt" onto "/f.txt" deleted the file.
TEST_F(VLRLocalFilesystemTest, MovingOrCopyingAnItemOntoItselfUnderAnotherSpellingIsRefused) {
    scratch.write("f.txt", "keep");
    scratch.write("d/inner", "x");
    fs::create_symlink("f.txt", scratch / "toF");
    // A hard link has a path of its own and no target to follow, so neither normalising nor
    // resolving links shows that it is "f.txt". Only the identity of the file does.
    fs::create_hard_link(scratch / "f.txt", scratch / "hard");
    // The "root" file system reaches the same folder by its whole platform path.
    const auto alias = std::make_shared<VLRLocalFilesystem>(
        "root", "/", false, platform::SandboxAccess(scratch.path(), {}));
    const std::string aliasPrefix = "vlrfile://localhost/root" + root;
    struct Case {
        const char* what;
        std::shared_ptr<VLRFileSystem> sourceFileSystem;
        std::string source;
        std::string directory;
        std::string name;
    };
    // The first four rows lead to "f.txt" itself, and the last two would put "/d" inside itself as
    // "c". The alias rows have different file system objects for source and destination, so
    // comparing names or full paths is not enough.
    const Case cases[] = {
        {"dot", files, "vlrfile://localhost/persistent/./f.txt", "", "f.txt"},
        {"root alias", alias, aliasPrefix + "/f.txt", "", "f.txt"},
        {"symbolic link", files, "vlrfile://localhost/persistent/toF", "", "f.txt"},
        {"hard link", files, "vlrfile://localhost/persistent/hard", "", "f.txt"},
        {"directory into its child by alias", alias, aliasPrefix + "/d", "/d", "c"},
        {"directory into its child by dot", files, "vlrfile://localhost/persistent/d/.", "/d", "c"},
    };
    for (const auto& c : cases) {
        // Both ways must give 9. For a copy this comes ahead of the 12 that an existing
        // destination name would otherwise cause.
        for (const bool copy : {true, false}) {
            std::optional<VLRPluginResult> reply;
            files->copyFileToURL(url(c.directory), c.name, c.sourceFileSystem,
                                 VLRFilesystemURL(c.source), copy,
                                 [&reply](VLRPluginResult r) { reply = std::move(r); });
            ASSERT_TRUE(reply) << c.what;
            EXPECT_EQ(reply->status(), VLRCommandStatus::IOError) << c.what << " copy " << copy;
            EXPECT_EQ(reply->message(), 9) << c.what << " copy " << copy;
            EXPECT_EQ(test::ScratchFolder::read(scratch / "f.txt"), "keep") << c.what;
        }
    }
    EXPECT_FALSE(fs::exists(scratch / "d/c"));
    // The link used as a source must not have been moved or replaced.
    EXPECT_TRUE(fs::is_symlink(scratch / "toF"));
}

// ---- the sandbox rule and read-only file systems ----

TEST_F(VLRLocalFilesystemTest, AReadOnlyFileSystemRefusesEveryChange) {
    scratch.write("b/www/index.html", "<html>");
    scratch.write("b/dir/x", "x");
    scratch.write("mine.txt", "m");
    // The bundle lies inside the sandbox home, so the refusals below can only come from the
    // read-only flag: they are 6 and not the 2 of the sandbox rule.
    const auto bundle = std::make_shared<VLRLocalFilesystem>(
        "bundle", root + "/b", true, platform::SandboxAccess(scratch.path(), {}));
    const VLRFilesystemURL page("vlrfile://localhost/bundle/www/index.html");
    const VLRFilesystemURL www("vlrfile://localhost/bundle/www");
    const std::vector<std::uint8_t> bytes{'x'};
    // The destination carries out the copy and gets the source as an argument. In "move out" the
    // destination is writable, so the flag of the source has to be looked at too.
    const auto copyInto =
        [&](const std::shared_ptr<VLRFileSystem>& destination, const VLRFilesystemURL& directory,
            const std::shared_ptr<VLRFileSystem>& source, const VLRFilesystemURL& item, bool copy) {
            std::optional<VLRPluginResult> reply;
            destination->copyFileToURL(directory, "moved", source, item, copy,
                                       [&reply](VLRPluginResult r) { reply = std::move(r); });
            EXPECT_TRUE(reply);
            return reply.value_or(VLRPluginResult());
        };
    // All operations run while this table is being built, before the first check, so the disk is
    // examined afterwards for all of them together.
    const std::pair<const char*, VLRPluginResult> refusals[] = {
        {"write", bundle->writeToFileAtURL(page, bytes, false)},
        {"write at a position", bundle->writeAtPosition(page, bytes, 0)},
        {"truncate", bundle->truncateFileAtURL(page, 0)},
        {"remove", bundle->removeFileAtURL(page)},
        {"remove recursively", bundle->recursiveRemoveFileAtURL(www)},
        {"create a file", bundle->getFileForURL(www, "new.html", Json{{"create", true}})},
        {"metadata", bundle->setMetadataForURL(page, Json{{"com.apple.MobileBackup", 1}})},
        {"copy into", copyInto(bundle, www, files, url("/mine.txt"), true)},
        {"move into", copyInto(bundle, www, files, url("/mine.txt"), false)},
        {"move out", copyInto(files, url(""), bundle, page, false)},
    };
    for (const auto& [what, reply] : refusals) {
        EXPECT_EQ(reply.status(), VLRCommandStatus::IOError) << what;
        EXPECT_EQ(reply.message(), 6) << what;
    }
    EXPECT_EQ(test::ScratchFolder::read(scratch / "b/www/index.html"), "<html>");
    EXPECT_TRUE(fs::exists(scratch / "b/dir/x"));
    EXPECT_FALSE(fs::exists(scratch / "b/www/moved"));
    EXPECT_FALSE(fs::exists(scratch / "b/www/new.html"));
    // The source of a refused move must survive, not just the destination.
    EXPECT_EQ(test::ScratchFolder::read(scratch / "mine.txt"), "m");
    // Reading and copying out stay possible.
    expectReply(copyInto(files, url(""), bundle, page, true), VLRCommandStatus::OK, std::nullopt);
    EXPECT_EQ(test::ScratchFolder::read(scratch / "moved"), "<html>");
}

TEST_F(VLRLocalFilesystemTest, NothingOutsideTheSandboxHomeIsReachedWhateverTheRoot) {
    // The file system is rooted at "/" and maps paths to both folders, so only the sandbox rule,
    // whose home is "home", separates them. The link lies inside the home but leads out, which
    // shows only once it is resolved.
    scratch.write("home/mine.txt", "m");
    scratch.write("outside/secret", "s");
    fs::create_directory_symlink(scratch / "outside", scratch / "home/link");
    const auto rootFiles = std::make_shared<VLRLocalFilesystem>(
        "root", "/", false, platform::SandboxAccess(scratch / "home", {}));
    // Builds the URL from the platform path without escaping, so it takes only names that need
    // none.
    const auto at = [&](const std::string& relative) {
        return VLRFilesystemURL("vlrfile://localhost/root" + root + "/" + relative);
    };
    std::optional<VLRPluginResult> later;
    const auto keep = [&later](VLRPluginResult r) { later = std::move(r); };
    Read readResult;
    rootFiles->readFileAtURL(at("outside/secret"), 0, -1,
                             [&readResult](auto bytes, std::string mime, std::int32_t code) {
                                 readResult = {std::move(bytes), std::move(mime), code};
                             });
    EXPECT_EQ(readResult.code, 2);
    EXPECT_FALSE(readResult.bytes);
    rootFiles->getFileMetadataForURL(at("home/link/secret"), keep);
    ASSERT_TRUE(later);
    // Copied out at once, because the next call through keep overwrites the shared variable.
    const VLRPluginResult metadata = *later;
    // Each end of a copy is checked separately: here the source lies outside, and in the move
    // below the destination does.
    rootFiles->copyFileToURL(at("home"), "stolen", rootFiles, at("outside/secret"), true, keep);
    const VLRPluginResult copyOut = *later;
    rootFiles->copyFileToURL(at("outside"), "planted", rootFiles, at("home/mine.txt"), false, keep);
    const VLRPluginResult moveOut = *later;
    // The plain "write" row passes no bytes and does not append, so if it were let through it
    // would empty the secret file, which the content check after the loop would reveal.
    const std::pair<const char*, VLRPluginResult> refusals[] = {
        {"entry", rootFiles->entryForLocalURI(at("outside/secret"))},
        {"listing", rootFiles->readEntriesAtURL(at("outside"))},
        {"listing through a link", rootFiles->readEntriesAtURL(at("home/link"))},
        {"parent", rootFiles->getParentForURL(at("outside/secret"))},
        {"write", rootFiles->writeToFileAtURL(at("outside/secret"), {}, false)},
        {"write through a link",
         rootFiles->writeToFileAtURL(at("home/link/new"), std::vector<std::uint8_t>{'x'}, false)},
        {"truncate", rootFiles->truncateFileAtURL(at("outside/secret"), 0)},
        {"remove", rootFiles->removeFileAtURL(at("outside/secret"))},
        {"remove recursively", rootFiles->recursiveRemoveFileAtURL(at("outside"))},
        {"create", rootFiles->getFileForURL(at("outside"), "new", Json{{"create", true}})},
        {"metadata through a link", metadata},
        {"copy out of bounds in", copyOut},
        {"move in bounds out", moveOut},
    };
    for (const auto& [what, reply] : refusals) {
        EXPECT_EQ(reply.status(), VLRCommandStatus::IOError) << what;
        EXPECT_EQ(reply.message(), 2) << what;
    }
    EXPECT_EQ(test::ScratchFolder::read(scratch / "outside/secret"), "s");
    EXPECT_FALSE(fs::exists(scratch / "outside/new"));
    EXPECT_FALSE(fs::exists(scratch / "outside/planted"));
    EXPECT_FALSE(fs::exists(scratch / "home/stolen"));
    EXPECT_TRUE(fs::exists(scratch / "home/mine.txt"));
    // Inside the home the same file system works, and removing the home is refused.
    expectReply(rootFiles->entryForLocalURI(at("home/mine.txt")), VLRCommandStatus::OK,
                std::nullopt);
    // The home is reachable, so the reply is 6, not allowed, and not the 2 for places outside.
    expectReply(rootFiles->recursiveRemoveFileAtURL(at("home")), VLRCommandStatus::IOError, 6);
    // The link is an item inside the home and may be removed, although reaching through it is
    // refused. What it points to stays.
    expectReply(rootFiles->removeFileAtURL(at("home/link")), VLRCommandStatus::OK, std::nullopt);
    EXPECT_TRUE(fs::exists(scratch / "outside/secret"));
}

// ---- names ----

TEST_F(VLRLocalFilesystemTest, NulBytesAndBadNamesAreEncodingErrorsThatTouchNothing) {
    // The name is bait: a NUL byte ends a C string, so "victim", NUL, ".txt" passed to a system
    // call would act on this file.
    scratch.write("victim", "v");
    const VLRFilesystemURL nul("vlrfile://localhost/persistent/victim%00.txt");
    const std::vector<std::uint8_t> bytes{'x'};
    expectReply(files->removeFileAtURL(nul), VLRCommandStatus::IOError, 5);
    expectReply(files->recursiveRemoveFileAtURL(nul), VLRCommandStatus::IOError, 5);
    expectReply(files->writeToFileAtURL(nul, bytes, false), VLRCommandStatus::IOError, 5);
    expectReply(files->truncateFileAtURL(nul, 0), VLRCommandStatus::IOError, 5);
    expectReply(files->writeToFileAtURL(VLRFilesystemURL("vlrfile://localhost/persistent/%FF"),
                                        bytes, false),
                VLRCommandStatus::IOError, 5);
    // The length 11 is six letters, the NUL and four characters of ".txt"; without it the string
    // would be plain "victim".
    expectReply(getFile("", std::string("victim\0.txt", 11), Json{{"create", true}}),
                VLRCommandStatus::IOError, 5);
    // One name hides a NUL after "victim", and the other is a byte that cannot occur in UTF-8.
    for (const std::string& name : {std::string("victim\0x", 8), std::string("\xFF")}) {
        expectReply(copyOrMove("/victim", "", name, true), VLRCommandStatus::IOError, 5);
    }
    EXPECT_EQ(test::ScratchFolder::read(scratch / "victim"), "v");
    // The folder is listed in full, so a stray file created under any cut-off name would be
    // noticed as well.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(scratch.path())) {
        names.push_back(item.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"victim"});
}

// A "?" written "%3F" is part of the name; the URL's own query is not.
TEST_F(VLRLocalFilesystemTest, AnEscapedQuestionMarkNamesTheFileAndARealQueryDoesNot) {
    // "a" is bait for cutting the name at the question mark. The full path of "a%3Fb" is "/a?b",
    // which looks just like a path with a query, so the write cannot rely on that text alone.
    scratch.write("a", "only a");
    scratch.write("x.txt", "x");
    expectReply(files->writeToFileAtURL(VLRFilesystemURL("vlrfile://localhost/persistent/a%3Fb"),
                                        std::vector<std::uint8_t>{'q'}, false),
                VLRCommandStatus::OK, 1);
    EXPECT_EQ(test::ScratchFolder::read(scratch / "a?b"), "q");
    EXPECT_EQ(test::ScratchFolder::read(scratch / "a"), "only a");
    Read query;
    // Here the "?" is real URL syntax, so the file read is "x.txt".
    files->readFileAtURL(VLRFilesystemURL("vlrfile://localhost/persistent/x.txt?v=2"), 0, -1,
                         [&query](auto bytes, std::string mime, std::int32_t code) {
                             query = {std::move(bytes), std::move(mime), code};
                         });
    ASSERT_TRUE(query.bytes);
    EXPECT_EQ(text(*query.bytes), "x");
}

TEST_F(VLRLocalFilesystemTest, ListingsSkipNamesThatAreNotUtf8) {
    // Linux accepts nearly any bytes as a file name, so a folder can hold names that a JSON reply
    // cannot.
    scratch.write("d/ok", "x");
    scratch.write("d/bad\xFF", "x");
    test::LogCapture log;
    const auto reply = files->readEntriesAtURL(url("/d"));
    ASSERT_EQ(reply.status(), VLRCommandStatus::OK);
    ASSERT_EQ(reply.message().size(), 1u);
    EXPECT_EQ(reply.message()[0]["name"], "ok");
    // Turning the reply into text is the step where an invalid string would throw, so one bad name
    // could cost the whole listing.
    EXPECT_NO_THROW(static_cast<void>(reply.message().dump()));
    EXPECT_TRUE(log.containsPrefix("readEntries skips a name that is not UTF-8 in "));
}

TEST(VLRLocalFilesystem, ListingTheRootOfRootGivesFullPathsWithTheirLeadingSlash) {
    // Only read: "/" is readable under a rule whose home is "/".
    VLRLocalFilesystem rootFiles("root", "/", false, platform::SandboxAccess("/", {}));
    const auto reply = rootFiles.readEntriesAtURL(VLRFilesystemURL("vlrfile://localhost/root/"));
    ASSERT_EQ(reply.status(), VLRCommandStatus::OK);
    ASSERT_FALSE(reply.message().empty());
    // Takes for granted that the host has a "/tmp" directory; being a directory, it is listed with
    // a trailing slash.
    bool sawTmp = false;
    for (const Json& entry : reply.message()) {
        const std::string fullPath = entry["fullPath"];
        // Joining the root "/" with another slash and the name would give two, and such a path
        // would not match full paths made elsewhere.
        EXPECT_TRUE(fullPath.starts_with('/') && !fullPath.starts_with("//")) << fullPath;
        sawTmp = sawTmp || fullPath == "/tmp/";
    }
    EXPECT_TRUE(sawTmp);
}

// ---- sizes and failures of writes ----

TEST_F(VLRLocalFilesystemTest, HugeRangesAreClampedAndHugeFilesRefusedBeforeAllocating) {
    scratch.write("ten", "0123456789");
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t start;
        std::int64_t end;
        const char* bytes;
    };
    // The length must not be computed before clamping, because kMax minus kMin overflows. A
    // negative start counts as 0, so {kMin, 3} gives "012", and a start past the end gives an
    // empty read even with -1.
    for (const Case& c : {Case{0, kMax, "0123456789"}, Case{kMin, kMax, "0123456789"},
                          Case{kMax, kMax, ""}, Case{kMin, 3, "012"}, Case{kMax, -1, ""}}) {
        const auto result = read("/ten", c.start, c.end);
        ASSERT_TRUE(result.bytes) << c.start << ".." << c.end;
        EXPECT_EQ(text(*result.bytes), c.bytes) << c.start << ".." << c.end;
    }
    // A sparse file far larger than one read may hold answers at once, with an error.
    const auto sparse = scratch.write("sparse", "");
    // Growing the file this way takes no real disk space on file systems with sparse files. It is
    // one byte longer than a single read may return.
    fs::resize_file(sparse, VLRLocalFilesystem::kMaxReadLength + 1);
    const auto huge = read("/sparse", 0, -1);
    EXPECT_FALSE(huge.bytes);
    EXPECT_EQ(huge.code, 4);
    // The limit applies to the range asked for and not to the file: bytes 5 to 8 of the same file
    // are delivered.
    ASSERT_TRUE(read("/sparse", 5, 9).bytes);
}

TEST_F(VLRLocalFilesystemTest, WritesAtAPositionStayInsideTheFile) {
    const auto file = scratch.write("w", "01234");
    const std::vector<std::uint8_t> abc{'a', 'b', 'c'};
    // The file has five bytes, so position 6 would leave a gap and is refused, while position 5
    // below is exactly the end and appends.
    expectReply(files->writeAtPosition(url("/w"), abc, 6), VLRCommandStatus::IOError, 9);
    expectReply(files->writeAtPosition(url("/w"), abc, std::uint64_t{1} << 40),
                VLRCommandStatus::IOError, 9);
    EXPECT_EQ(test::ScratchFolder::read(file), "01234");
    expectReply(files->writeAtPosition(url("/w"), abc, 5), VLRCommandStatus::OK, 3);
    EXPECT_EQ(test::ScratchFolder::read(file), "01234abc");
    // The file is cut at the position before writing: "01234abc" keeps its first byte and becomes
    // "0abc", not "0abc4abc".
    expectReply(files->writeAtPosition(url("/w"), abc, 1), VLRCommandStatus::OK, 3);
    EXPECT_EQ(test::ScratchFolder::read(file), "0abc");
    // A missing file counts as empty, so position 0 creates it, whereas position 1 is already past
    // its end and must create nothing.
    expectReply(files->writeAtPosition(url("/new"), abc, 0), VLRCommandStatus::OK, 3);
    expectReply(files->writeAtPosition(url("/other"), abc, 1), VLRCommandStatus::IOError, 9);
    EXPECT_FALSE(fs::exists(scratch / "other"));
    // A length no file can have is an error, not the old length answered as done.
    expectReply(files->truncateFileAtURL(url("/w"), std::uint64_t{1} << 63),
                VLRCommandStatus::IOError, 9);
    // 2 to the power of 63 is one more than the largest signed 64-bit file offset, so it has to be
    // refused before it is converted.
    EXPECT_EQ(test::ScratchFolder::read(file), "0abc");
}

// A write that stopped part way for lack of space answered OK with the short count.
TEST_F(VLRLocalFilesystemTest, AWriteWithoutSpaceIsAQuotaErrorAndLeavesTheFileAsItWas) {
    const auto file = scratch.write("full", "0123456789");
    // Twice the limit below, so neither the append, the new file nor the longer length can fit.
    const std::vector<std::uint8_t> big(8192, 'x');
    // Held by pointer so that the limit can be lifted in the middle of the test.
    auto limit = std::make_unique<test::FileSizeLimit>(4096);
    ASSERT_TRUE(limit->active());
    const auto appended = files->writeToFileAtURL(url("/full"), big, true);
    const auto replaced = files->writeToFileAtURL(url("/fresh"), big, false);
    const auto lengthened = files->truncateFileAtURL(url("/full"), big.size());
    // Lifted before the checks, so that it covers just the three calls above.
    limit.reset();

    expectReply(appended, VLRCommandStatus::IOError, 10);
    // Of the appended bytes 4096 - 10 = 4086 would still fit, so this shows that a partial append
    // is taken back and not left at the end of the file.
    EXPECT_EQ(test::ScratchFolder::read(file), "0123456789");
    expectReply(replaced, VLRCommandStatus::IOError, 10);
    // The new file remains, but empty: it goes back to length zero and is not deleted.
    EXPECT_EQ(fs::file_size(scratch / "fresh"), 0u);
    expectReply(lengthened, VLRCommandStatus::IOError, 10);
    EXPECT_EQ(test::ScratchFolder::read(file), "0123456789");
}

// ---- errors and MIME types ----

TEST(VLRLocalFilesystem, HostErrorsMapToFoundationCodesAndThenToFileErrors) {
    // Two steps are checked in a row: the host error becomes a foundation code, and that code
    // alone decides the file error. The reading flag matters only in the first step. It turns
    // ENOENT from 4 into 260 with the same final error, but EBUSY from 512 into 256, which ends
    // differently.
    struct Case {
        int errorNumber;
        bool reading;
        int foundation;
        VLRFileErrorCode copyMove;
    };
    const Case cases[] = {
        {ENOENT, false, 4, VLRFileErrorCode::InvalidModification},
        {ENOENT, true, 260, VLRFileErrorCode::InvalidModification},
        {EACCES, false, 513, VLRFileErrorCode::NoModificationAllowed},
        {EROFS, false, 513, VLRFileErrorCode::NoModificationAllowed},
        {ENOSPC, false, 640, VLRFileErrorCode::QuotaExceeded},
        {EDQUOT, false, 640, VLRFileErrorCode::QuotaExceeded},
        {EFBIG, false, 263, VLRFileErrorCode::NotReadable},
        {EIO, false, 256, VLRFileErrorCode::NotReadable},
        {EBUSY, true, 256, VLRFileErrorCode::NotReadable},
        {EBUSY, false, 512, VLRFileErrorCode::InvalidModification},
    };
    for (const auto& c : cases) {
        const int foundation = VLRLocalFilesystem::foundationErrorCode(c.errorNumber, c.reading);
        EXPECT_EQ(foundation, c.foundation) << c.errorNumber;
        EXPECT_EQ(VLRLocalFilesystem::fileErrorForCopyMoveFailure(foundation), c.copyMove)
            << c.errorNumber;
    }
}

TEST(VLRLocalFilesystem, MimeTypesForReadsUseTheFixedFallbacks) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"/a/x.css", "text/css"},      {"/a/x.HTML", "text/html"},
        {"/a/x.zzwavzz", "audio/wav"}, {"/a/x.zzcsszz", "text/css"},
        {"/a/x.zzqqxx", std::nullopt}, {"/a/noextension", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [path, mime] : cases) {
        EXPECT_EQ(VLRLocalFilesystem::getMimeTypeFromPath(path), mime) << path.value_or("(absent)");
    }
}

TEST_F(VLRLocalFilesystemTest, MimeTypesForMetadataNeedAnExistingItem) {
    scratch.write("x.zzqqxx", "x");
    scratch.write("y.png", "x");
    // Takes a platform path and not a full path. The item must exist: an unknown extension then
    // gives the generic type, while a missing file gives nothing, even with the well-known ".png".
    EXPECT_EQ(files->mimeTypeForFileAtPath(root + "/x.zzqqxx"), "application/octet-stream");
    EXPECT_EQ(files->mimeTypeForFileAtPath(root + "/y.png"), "image/png");
    EXPECT_EQ(files->mimeTypeForFileAtPath(root + "/missing.png"), std::nullopt);
}

}  // namespace
}  // namespace vellora
