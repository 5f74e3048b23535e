#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "ScratchFolder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/SandboxAccess.h"

namespace vellora::platform {
namespace {

namespace fs = std::filesystem;

// Remembers a variable's value on construction and restores it on destruction, so a test can
// change it freely even if it returns early. An unset variable is kept distinct from an empty one,
// in both the saved state and set().
class EnvironmentVariable {
  public:
    explicit EnvironmentVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            // Copied into a string because the pointer from getenv may stop being valid once the
            // variable is changed.
            saved_ = value;
        }
    }
    ~EnvironmentVariable() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // The name is not copied, so the caller's string has to outlive this object; the tests pass
    // literals.
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(Sandbox, CreatesThePhoneLayoutUnderItsHome) {
    test::ScratchFolder folder;
    // Several levels are missing on purpose: constructing the sandbox has to create the parents of
    // the home as well.
    const auto home = folder / "not" / "yet" / "there";
    const Sandbox sandbox(home);

    EXPECT_EQ(sandbox.home(), home);
    const std::pair<fs::path, fs::path> folders[] = {
        {sandbox.documents(), home / "Documents"},
        {sandbox.library(), home / "Library"},
        {sandbox.caches(), home / "Library" / "Caches"},
        {sandbox.applicationSupport(), home / "Library" / "Application Support"},
        {sandbox.preferences(), home / "Library" / "Preferences"},
        {sandbox.tmp(), home / "tmp"},
    };
    // Checks the accessor's path and the disk separately, so a folder that is named correctly but
    // was not created still fails.
    for (const auto& [actual, expected] : folders) {
        EXPECT_EQ(actual, expected);
        EXPECT_TRUE(fs::is_directory(expected)) << expected;
    }
}

TEST(Sandbox, KeepsWhatAnExistingHomeHolds) {
    test::ScratchFolder folder;
    const auto kept = folder.write("Documents/notes.txt", "keep me");
    // Constructing over an existing home adds the missing folders, such as preferences, without
    // emptying those already there.
    const Sandbox sandbox(folder.path());
    EXPECT_EQ(test::ScratchFolder::read(kept), "keep me");
    EXPECT_TRUE(fs::is_directory(sandbox.preferences()));
}

// `vellora run --home demo-home` gave a relative home, and every path check (which
// compares absolute paths) then refused the application's own files.
TEST(Sandbox, ARelativeHomeIsAnchoredToTheWorkingFolder) {
    test::ScratchFolder folder;
    const fs::path previousWorkingFolder = fs::current_path();
    const fs::path previousHome = Sandbox::current().home();
    const fs::path previousBundle = Bundle::mainBundle().bundlePath();
    Bundle::setMainBundlePath(folder / "bundle");  // not the working folder, read-only
    fs::current_path(folder.path());
    // Three spellings of one home, built while the scratch folder is the working folder. "x" does
    // not exist, so the dotted form has to be folded as text.
    const Sandbox plain("demo-home");
    const Sandbox trailing("demo-home/");
    const Sandbox dotted("./x/../demo-home");
    Sandbox::setCurrent("demo-home");
    const auto access = SandboxAccess::current().accessTo(Sandbox::current().documents() / "a");
    // Everything shared is restored before the checks below, which work because the homes already
    // hold absolute paths and no longer depend on the working folder.
    Sandbox::setCurrent(previousHome);
    Bundle::setMainBundlePath(previousBundle);
    fs::current_path(previousWorkingFolder);

    // Canonical paths are compared because the scratch folder may be reached through a link. The
    // call on plain.home() below also needs that folder to exist, so it confirms the creation too.
    const fs::path expected = fs::canonical(folder.path()) / "demo-home";
    EXPECT_EQ(fs::canonical(plain.home()), expected);
    EXPECT_TRUE(plain.home().is_absolute());
    EXPECT_EQ(trailing.home(), plain.home());
    EXPECT_EQ(dotted.home(), plain.home());
    EXPECT_EQ(access, SandboxAccess::Access::ReadWrite);
}

TEST(Sandbox, DefaultHomeIsUnderTheDataFolderNamedByTheIdentifier) {
    EnvironmentVariable xdg("XDG_DATA_HOME");
    EnvironmentVariable home("HOME");
    // A fixed HOME makes the fallback path predictable whatever account runs the test.
    home.set("/home/tester");

    struct Case {
        std::optional<std::string> xdgDataHome;
        const char* identifier;
        fs::path expected;
    };
    // An unset, empty or relative XDG_DATA_HOME falls back to .local/share under HOME. An empty
    // identifier becomes "default", and the space in "My App-2_x" turns into an underscore while
    // letters, digits, "-" and "_" are kept.
    const Case cases[] = {
        {"/data/xdg", "org.example.app", "/data/xdg/vellora/org.example.app"},
        {std::nullopt, "org.example.app", "/home/tester/.local/share/vellora/org.example.app"},
        {"", "org.example.app", "/home/tester/.local/share/vellora/org.example.app"},
        {"relative/xdg", "org.example.app", "/home/tester/.local/share/vellora/org.example.app"},
        {"/data/xdg", "", "/data/xdg/vellora/default"},
        {"/data/xdg", "My App-2_x", "/data/xdg/vellora/My_App-2_x"},
    };
    for (const auto& c : cases) {
        xdg.set(c.xdgDataHome);
        EXPECT_EQ(Sandbox::defaultHome(c.identifier), c.expected)
            << c.identifier << " with XDG_DATA_HOME " << c.xdgDataHome.value_or("(unset)");
    }
}

TEST(Sandbox, DefaultHomeNeverLeavesTheVelloraFolder) {
    EnvironmentVariable xdg("XDG_DATA_HOME");
    xdg.set("/data/xdg");
    const fs::path base = "/data/xdg/vellora";
    const char* identifiers[] = {"..",        ".",    "../../etc",         "/etc/passwd",
                                 "a/../../b", "a\\b", "\xC3\xA9t\xC3\xA9", "x\ny"};
    for (const char* identifier : identifiers) {
        const auto result = Sandbox::defaultHome(identifier);
        // The three kinds of check catch different escapes. For a raw ".." the first would still
        // pass, as the parent of "/data/xdg/vellora/.." is the base as text; normalizing it gives
        // "/data/xdg/", and the second fails. A raw "." normalizes to "/data/xdg/vellora/", whose
        // parent is the base again, so the filename checks are needed for it.
        EXPECT_EQ(result.parent_path(), base) << identifier;
        EXPECT_EQ(result.lexically_normal().parent_path(), base) << identifier;
        EXPECT_NE(result.filename(), ".") << identifier;
        EXPECT_NE(result.filename(), "..") << identifier;
    }
    // Replacing the slashes is enough here: the dots may stay because ".._.._etc" is an ordinary
    // name. An identifier that is exactly ".." has its dots replaced too.
    EXPECT_EQ(Sandbox::defaultHome("../../etc"), base / ".._.._etc");
    EXPECT_EQ(Sandbox::defaultHome(".."), base / "__");
}

TEST(Sandbox, TheDefaultWebCacheIsUnderTheCacheFolderNamedByTheIdentifier) {
    EnvironmentVariable xdg("XDG_CACHE_HOME");
    EnvironmentVariable home("HOME");
    home.set("/home/tester");
    const struct {
        std::optional<std::string> xdgCacheHome;
        const char* identifier;
        fs::path expected;
    } cases[] = {
        {"/data/cache", "org.example.Notes_App", "/data/cache/org.example.Notes_App"},
        {std::nullopt, "org.example.app", "/home/tester/.cache/org.example.app"},
        {"relative", "org.example.app", "/home/tester/.cache/org.example.app"},
        {"/data/cache", "../../etc", "/data/cache/.._.._etc"},
    };
    for (const auto& c : cases) {
        xdg.set(c.xdgCacheHome);
        EXPECT_EQ(Sandbox::defaultWebCache(c.identifier), c.expected) << c.identifier;
    }
}

TEST(Sandbox, AWebCacheInTheHomeMovesOnceToItsOwnFolderWithItsContents) {
    const fs::path previousHome = Sandbox::current().home();
    test::ScratchFolder folder;
    const fs::path home = folder / "home";
    folder.write("home/Library/Caches/WebKit/WebKitCache/Version 16/Records/a", "cached");
    Sandbox::setCurrent(home, folder / "cache/org.example.app");
    const fs::path cache = folder / "cache/org.example.app";
    EXPECT_EQ(Sandbox::current().webCache(), cache);
    EXPECT_EQ(test::ScratchFolder::read(cache / "WebKitCache/Version 16/Records/a"), "cached");
    EXPECT_FALSE(fs::exists(home / "Library/Caches/WebKit"));

    // A cache that is already there is never overwritten by an old one.
    folder.write("home/Library/Caches/WebKit/WebKitCache/Version 16/Records/a", "older");
    Sandbox::setCurrent(home, cache);
    EXPECT_EQ(test::ScratchFolder::read(cache / "WebKitCache/Version 16/Records/a"), "cached");

    // A home of its own keeps its cache inside.
    Sandbox::setCurrent(home);
    EXPECT_EQ(Sandbox::current().webCache(), home / "Library/Caches/WebKit");
    Sandbox::setCurrent(previousHome);
}

TEST(Sandbox, CurrentIsUsableBeforeAndFollowsSetCurrent) {
    // Keeps a reference across setCurrent to show that replacing the current sandbox does not
    // destroy or alter the earlier one.
    const Sandbox& before = Sandbox::current();
    const fs::path previousHome = before.home();
    EXPECT_TRUE(fs::is_directory(before.preferences()));

    test::ScratchFolder folder;
    Sandbox::setCurrent(folder / "home");
    EXPECT_EQ(Sandbox::current().home(), folder / "home");
    EXPECT_TRUE(fs::is_directory(Sandbox::current().caches()));
    EXPECT_EQ(before.home(), previousHome);  // an older reference stays usable

    // Points the process back at the earlier home, so that later tests do not run in this test's
    // scratch folder.
    Sandbox::setCurrent(previousHome);
}

}  // namespace
}  // namespace vellora::platform
