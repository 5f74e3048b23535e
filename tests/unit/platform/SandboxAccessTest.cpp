/*
 * Tests the rule that decides whether a path may be read, written or neither. A fixture builds a
 * home, a bundle and an outside folder joined by links, and a rule over them. The tests start with
 * path resolution, on which the decisions rest, then check access to a path's target, access to
 * the entry itself, and identity between spellings. The last test leaves the fixture and checks
 * the rule derived from the process-wide sandbox and bundle, which it has to put back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ScratchFolder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/SandboxAccess.h"
#include "platform/system/PhotoLibrary.h"

namespace vellora::platform {
namespace {

namespace fs = std::filesystem;
using Access = SandboxAccess::Access;

// A home with a photo library inside it, a bundle beside it and a folder outside both,
// linked to from inside the home in several ways.
class SandboxAccessTest : public ::testing::Test {
  protected:
    // The files are written before the links because creating a link needs its parent folder to
    // exist. "homeX" shares leading text with "home" and catches a plain prefix comparison.
    SandboxAccessTest() {
        scratch.write("home/Documents/f.txt", "f");
        scratch.write("home/Media/PhotoLibrary/P.JPG", "p");
        scratch.write("bundle/www/index.html", "i");
        scratch.write("outside/secret", "s");
        scratch.write("homeX/sibling", "x");
        fs::create_symlink(scratch / "outside", scratch / "home/Documents/toOutside");
        // A relative target is read from the folder that holds the link, so the two ".." steps
        // lead from home/Documents to the scratch folder and then to outside/secret.
        fs::create_symlink("../../outside/secret", scratch / "home/Documents/relativeOut");
        // The target is not created, so this link stands for a write that would make a new file
        // outside the home.
        fs::create_symlink(scratch / "outside/new", scratch / "home/Documents/dangling");
        fs::create_symlink("f.txt", scratch / "home/Documents/toF");
        fs::create_symlink("loop", scratch / "home/Documents/loop");
    }

    std::string at(const std::string& relative) const { return (scratch / relative).string(); }

    // Must stay declared before the rule, whose initializer uses it. Both members are set up
    // before the constructor body runs, so the rule is built before the tree above has been
    // written.
    test::ScratchFolder scratch;
    SandboxAccess rule{scratch / "home", {scratch / "bundle", scratch / "home/Media/PhotoLibrary"}};
};

TEST_F(SandboxAccessTest, ResolveFollowsLinksAndFoldsEveryOtherSpelling) {
    // The expected paths start from the resolved scratch folder, since the temporary folder may
    // itself be reached through a link.
    const std::string root = SandboxAccess::resolve(scratch.path())->string();
    struct Case {
        std::string path;
        bool followLast;
        std::optional<std::string> resolved;
    };
    // With followLast off, a link in last place keeps its own name, yet a trailing slash as in
    // "toF/" asks for what it points to and follows it anyway. A missing "x" still folds away in
    // "x/..", and ".." at the root stays at the root. A loop, an embedded zero byte, a relative
    // path and an empty one have no resolution. The explicit length 8 keeps the zero byte in the
    // string.
    const Case cases[] = {
        {at("home//Documents/./f.txt"), true, root + "/home/Documents/f.txt"},
        {at("home/Documents/x/../f.txt"), true, root + "/home/Documents/f.txt"},
        {at("home/Documents/toF"), true, root + "/home/Documents/f.txt"},
        {at("home/Documents/toF"), false, root + "/home/Documents/toF"},
        {at("home/Documents/toF/"), false, root + "/home/Documents/f.txt"},
        {at("home/Documents/relativeOut"), true, root + "/outside/secret"},
        {at("home/Documents/toOutside/new"), true, root + "/outside/new"},
        // A link to nothing yet names what creating through it would make.
        {at("home/Documents/dangling"), true, root + "/outside/new"},
        {"/..//./", true, "/"},
        {at("home/Documents/loop"), true, std::nullopt},
        {std::string("/tmp/a\0b", 8), true, std::nullopt},
        {"relative/path", true, std::nullopt},
        {"", true, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto resolved = SandboxAccess::resolve(c.path, c.followLast);
        EXPECT_EQ(resolved ? std::optional(resolved->string()) : std::nullopt, c.resolved)
            << c.path << (c.followLast ? "" : " (last not followed)");
    }
}

TEST_F(SandboxAccessTest, TheHomeIsWritableTheBundleAndLibraryReadableAndNothingElse) {
    struct Case {
        std::string path;
        Access access;
    };
    // The result depends on where the path ends up, not on how it is spelled. A missing file in
    // the home is writable, so it can be created, whereas the home itself is just readable, also
    // when reached as "Documents/..". The photo library lies inside the home but stays read-only,
    // so the narrower folder wins over the writable one around it.
    const Case cases[] = {
        {at("home/Documents/f.txt"), Access::ReadWrite},
        {at("home/Documents/not-yet"), Access::ReadWrite},
        {at("home"), Access::Read},  // listed, never removed or replaced
        {at("home/Documents/.."), Access::Read},
        {at("home/Media/PhotoLibrary/P.JPG"), Access::Read},
        {at("home/Media/PhotoLibrary"), Access::Read},
        {at("bundle/www/index.html"), Access::Read},
        {at("outside/secret"), Access::None},
        {at("home/../outside/secret"), Access::None},
        {at("homeX/sibling"), Access::None},  // shares the home's text, not its folder
        {at("home/Documents/toOutside/secret"), Access::None},
        {at("home/Documents/relativeOut"), Access::None},
        {at("home/Documents/dangling"), Access::None},
        {at("home/Documents/loop"), Access::None},
        {"/etc/hostname", Access::None},
        {"/", Access::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rule.accessTo(c.path), c.access) << c.path;
    }
    EXPECT_TRUE(rule.mayRead(at("bundle/www")));
    EXPECT_FALSE(rule.mayWrite(at("bundle/www/index.html")));
    // A link is no obstacle in itself: this one leads to f.txt, which is still inside the home.
    EXPECT_TRUE(rule.mayWrite(at("home/Documents/toF")));
}

TEST_F(SandboxAccessTest, AnEntryIsJudgedWhereItStandsNotWhereItsLinkPoints) {
    // Removing or renaming a link inside the home touches only the home.
    EXPECT_EQ(rule.accessToEntry(at("home/Documents/toOutside")), Access::ReadWrite);
    // The same path gets the opposite answer here, because accessTo follows the last link out of
    // the home. Which call fits depends on whether an operation touches the link or its target.
    EXPECT_EQ(rule.accessTo(at("home/Documents/toOutside")), Access::None);
    // Only the last component is judged where it stands. A link earlier in the path is still
    // followed, so this entry lies in the outside folder.
    EXPECT_EQ(rule.accessToEntry(at("home/Documents/toOutside/secret")), Access::None);
    // A last ".." is no entry of its own; it folds to the home, which is readable but not
    // writable.
    EXPECT_EQ(rule.accessToEntry(at("home/Documents/..")), Access::Read);
}

TEST_F(SandboxAccessTest, SameItemAndRootAreIdentityNotText) {
    // A hard link gives one file two unrelated names with no link to follow, so comparing resolved
    // paths could not find them equal.
    fs::create_hard_link(scratch / "home/Documents/f.txt", scratch / "home/Documents/hard");
    EXPECT_TRUE(SandboxAccess::isSameItem(at("home/Documents/f.txt"), at("home/Documents/hard")));
    EXPECT_TRUE(SandboxAccess::isSameItem(at("home/Documents/f.txt"), at("home/Documents/toF")));
    EXPECT_TRUE(
        SandboxAccess::isSameItem(at("home/Documents/f.txt"), at("home//Documents/./f.txt")));
    EXPECT_FALSE(SandboxAccess::isSameItem(at("home/Documents/f.txt"), at("outside/secret")));
    // A path to nothing is the same item as no existing file.
    EXPECT_FALSE(SandboxAccess::isSameItem(at("home/Documents/f.txt"), at("home/missing")));

    fs::create_symlink(scratch / "home/Documents", scratch / "docsLink");
    const std::string documents = at("home/Documents");
    // These spellings all reach the folder itself. "docsLink/." belongs here because the trailing
    // "/." goes through the link, unlike the bare "docsLink" checked below.
    for (const std::string& spelling :
         {documents, documents + "/", documents + "//", documents + "/.", documents + "/x/..",
          at("home/./Documents"), at("docsLink/.")}) {
        EXPECT_TRUE(SandboxAccess::isRoot(spelling, documents)) << spelling;
        // The root argument is followed even when it is a link, in contrast to the first argument.
        EXPECT_TRUE(SandboxAccess::isRoot(spelling, at("docsLink"))) << spelling;
    }
    // The link itself is an entry of its own: removing it leaves the folder.
    EXPECT_FALSE(SandboxAccess::isRoot(at("docsLink"), documents));
    EXPECT_FALSE(SandboxAccess::isRoot(documents + "/f.txt", documents));
    EXPECT_FALSE(SandboxAccess::isRoot(at("homeX"), at("home")));

    // The path is followed through the link and need not exist: neither "sub" nor "new" has been
    // created. A folder also counts as inside itself, as the next line shows.
    EXPECT_TRUE(SandboxAccess::isInside(at("docsLink/sub/new"), documents));
    EXPECT_TRUE(SandboxAccess::isInside(documents, documents));
    EXPECT_FALSE(SandboxAccess::isInside(at("homeX/sibling"), at("home")));
}

TEST(SandboxAccess, TheCurrentRuleIsTheRunningSandboxWithItsBundleAndPhotoLibrary) {
    test::ScratchFolder scratch;
    scratch.write("bundle/www/index.html", "i");
    // Home and bundle path belong to the whole process, so they are copied before being replaced
    // and restored for the tests that follow.
    const fs::path previousHome = Sandbox::current().home();
    const fs::path previousBundle = Bundle::mainBundle().bundlePath();
    Sandbox::setCurrent(scratch / "home");
    Bundle::setMainBundlePath(scratch / "bundle");
    // The rule is taken after both settings are in place, since it reflects the sandbox and bundle
    // current at this call.
    const auto rule = SandboxAccess::current();
    const auto documents = rule.accessTo(Sandbox::current().documents() / "x");
    const auto bundle = rule.accessTo(scratch / "bundle/www/index.html");
    const auto library = rule.accessTo(PhotoLibrary::defaultFolder() / "P.JPG");
    const auto elsewhere = rule.accessTo(scratch / "elsewhere");
    // The settings go back before the results are checked, which is why the answers were stored in
    // variables first.
    Sandbox::setCurrent(previousHome);
    Bundle::setMainBundlePath(previousBundle);
    EXPECT_EQ(documents, Access::ReadWrite);
    EXPECT_EQ(bundle, Access::Read);
    EXPECT_EQ(library, Access::Read);
    EXPECT_EQ(elsewhere, Access::None);
}

}  // namespace
}  // namespace vellora::platform
