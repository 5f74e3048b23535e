/*
 * Exercises UserDefaults, a key-value store that keeps a domain's values in one property list
 * file, by comparing what an object answers with what lies on disk. The fixture points the current
 * sandbox at a scratch home, so preferences() names a folder of the test's own. Changes are first
 * held in memory, then reach the file through synchronize() or a later save, and a second object
 * on the same domain or a direct PropertyList::read shows what really arrived. Files and folders
 * placed by hand play the part of other processes, damage and failing writes. The captured log
 * tells whether a failure was reported and a success stayed quiet.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "ScratchFolder.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

namespace vellora::platform {
namespace {

namespace fs = std::filesystem;

// Each test runs in a sandbox of its own; the previous one is put back after.
class UserDefaultsTest : public ::testing::Test {
  protected:
    // The old home is read in the initializer list, before the body replaces it. All members exist
    // by the time the body runs, so folder can be used there.
    UserDefaultsTest() : previousHome_(Sandbox::current().home()) {
        Sandbox::setCurrent(folder / "home");
    }
    // This body runs before the members are destroyed, so the current sandbox no longer points
    // into folder when folder goes.
    ~UserDefaultsTest() override { Sandbox::setCurrent(previousHome_); }

    // Asks for the current sandbox at each call, so the path changes as soon as a test calls
    // Sandbox::setCurrent.
    fs::path preferences() const { return Sandbox::current().preferences(); }

    test::ScratchFolder folder;
    test::LogCapture log;

  private:
    fs::path previousHome_;
};

TEST_F(UserDefaultsTest, KeepsEveryValueKindAcrossObjects) {
    // One entry for each kind of value. "huge" is 18446744073709551615, which fits only an
    // unsigned 64-bit integer, and "list" and "settings" put containers inside containers.
    const Json values{
        {"flag", false},
        {"count", 3},
        {"negative", -12},
        {"huge", std::numeric_limits<std::uint64_t>::max()},
        {"ratio", 0.25},
        {"name", "caf\u00E9"},
        {"bytes", jsonBytes(Bytes{0, 1, 255})},
        {"list", Json::array({1, "two", Json::array()})},
        {"settings", {{"nested", {{"deep", true}}}}},
    };
    UserDefaults writer(preferences(), "org.example.app");
    for (const auto& [key, value] : values.items()) {
        writer.setObjectForKey(value, key);
    }
    // Nothing has been synchronized yet, so this covers the values still held in memory.
    EXPECT_EQ(writer.dictionaryRepresentation(), values);
    ASSERT_TRUE(writer.synchronize());
    EXPECT_TRUE(fs::is_regular_file(preferences() / "org.example.app.plist"));

    const UserDefaults reader(preferences(), "org.example.app");
    for (const auto& [key, value] : values.items()) {
        const Json read = reader.objectForKey(key);
        EXPECT_EQ(read, value) << key;
        // Json compares numbers by value, so 3 equals 3.0. Only the type check notices an integer
        // that came back as a floating-point or unsigned number.
        EXPECT_EQ(read.type(), value.type()) << key;
    }
    EXPECT_TRUE(reader.objectForKey("absent").is_null());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(UserDefaultsTest, ChangesReachOtherObjectsOnlyWhenSynchronized) {
    UserDefaults first(preferences(), "d");
    // Opened before anything is written, and never synchronized itself: whatever it sees later
    // must come from what first has written.
    const UserDefaults second(preferences(), "d");

    first.setObjectForKey("v1", "key");
    EXPECT_EQ(first.objectForKey("key"), "v1");
    EXPECT_TRUE(second.objectForKey("key").is_null());

    ASSERT_TRUE(first.synchronize());
    EXPECT_EQ(second.objectForKey("key"), "v1");

    // second has already answered "v1" by now, so the new value shows that it does not hold on to
    // what it once read.
    first.setObjectForKey("v2", "key");
    ASSERT_TRUE(first.synchronize());
    EXPECT_EQ(second.objectForKey("key"), "v2");
}

// A change nobody synchronizes still reaches the file: a moment later, when the store
// goes, or when the application ends, always as a whole new file.
TEST_F(UserDefaultsTest, ChangesAreSavedSoonAfterwardsWhenTheStoreGoesAndAtTheEnd) {
    // Reads the file without going through any store. A file that is absent or cannot be read
    // gives null, so null below means that nothing has been saved yet.
    const auto onDisk = [&](const char* domain) {
        const auto file = preferences() / (std::string(domain) + ".plist");
        return fs::exists(file) ? PropertyList::read(file).value_or(Json()) : Json();
    };
    UserDefaults soon(preferences(), "soon");
    soon.setObjectForKey(1, "mode");
    soon.setObjectForKey("two", "name");
    EXPECT_TRUE(onDisk("soon").is_null()) << "not written at every change";
    // Nobody calls synchronize() here; the test only turns the run loop until the delayed save
    // shows up, for five seconds at most.
    EXPECT_TRUE(
        RunLoop::runUntil([&] { return !onDisk("soon").is_null(); }, std::chrono::seconds(5)));
    EXPECT_EQ(onDisk("soon"), (Json{{"mode", 1}, {"name", "two"}}));
    soon.removeObjectForKey("name");
    // The file exists from the first save, so the wait has to look for the new content and not
    // merely for a file.
    EXPECT_TRUE(RunLoop::runUntil(
        [&] {
            return onDisk("soon") == Json{{"mode", 1}};
        },
        std::chrono::seconds(5)));

    {
        // The inner scope destroys the store right after the change, without a turn of the run
        // loop in between, so the save must happen in the destructor.
        UserDefaults going(preferences(), "going");
        going.setObjectForKey(true, "kept");
    }
    EXPECT_EQ(onDisk("going"), (Json{{"kept", true}}));

    UserDefaults ending(preferences(), "ending");
    ending.setObjectForKey(3, "count");
    // The store is still alive here, so it is this call and not a destructor that writes the file.
    UserDefaults::synchronizeAll();
    EXPECT_EQ(onDisk("ending"), (Json{{"count", 3}}));
    // A temporary file ends in .tmp, so one left over from any of the saves above would show up by
    // its extension.
    for (const auto& entry : fs::directory_iterator(preferences())) {
        EXPECT_EQ(entry.path().extension(), ".plist") << "no temporary left: " << entry.path();
    }
    EXPECT_TRUE(log.lines().empty());
}

// Two objects on one file each write their own key; neither may wipe out the other's.
TEST_F(UserDefaultsTest, SynchronizeMergesWithWhatOthersWrote) {
    UserDefaults first(preferences(), "d");
    UserDefaults second(preferences(), "d");
    // Both objects hold changes before either one writes. When second synchronizes, the file
    // already has a=1 and shared=10; it must keep a, add b, and replace shared with 20 because its
    // write comes last.
    first.setObjectForKey(1, "a");
    second.setObjectForKey(2, "b");
    first.setObjectForKey(10, "shared");
    ASSERT_TRUE(first.synchronize());
    second.setObjectForKey(20, "shared");
    ASSERT_TRUE(second.synchronize());

    const Json expected{{"a", 1}, {"b", 2}, {"shared", 20}};
    EXPECT_EQ(UserDefaults(preferences(), "d").dictionaryRepresentation(), expected);
    // first wrote before second did and has not synchronized since, yet its answers include b and
    // the newer shared value.
    EXPECT_EQ(first.dictionaryRepresentation(), expected);
}

// Writes skip reading a file they wrote themselves; one replaced from outside since (as
// another process replaces it) must still be read, or its keys would be written over.
TEST_F(UserDefaultsTest, EachWriteKeepsWhatAnotherProcessWroteMeanwhile) {
    UserDefaults store(preferences(), "d");
    ASSERT_TRUE(store.setObjectForKeyAndSynchronize(1, "a"));
    // In each round the store's own write comes before the next replacement from outside. Round 0
    // turns {a} into {a, outside0} and then into {a, outside0, mine0}; three rounds end with seven
    // keys, and a skipped read would lose an outside one.
    for (int round = 0; round < 3; ++round) {
        Json outside = PropertyList::read(store.filePath()).value_or(Json::object());
        outside["outside" + std::to_string(round)] = round;
        // Goes straight to the file, so the store is not told and has to notice the replacement by
        // itself.
        ASSERT_TRUE(PropertyList::write(outside, store.filePath(), PropertyList::Format::Binary));
        ASSERT_TRUE(store.setObjectForKeyAndSynchronize(round, "mine" + std::to_string(round)));
    }
    EXPECT_EQ(PropertyList::read(store.filePath()), (Json{{"a", 1},
                                                          {"outside0", 0},
                                                          {"outside1", 1},
                                                          {"outside2", 2},
                                                          {"mine0", 0},
                                                          {"mine1", 1},
                                                          {"mine2", 2}}));
}

// Threads 0 and 2 share one object while 1 and 3 share another on the same file, so both the
// locking inside an object and the merging between objects are put under load.
TEST_F(UserDefaultsTest, ManyThreadsWritingLoseNothing) {
    UserDefaults shared(preferences(), "d");
    UserDefaults other(preferences(), "d");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads are already
        // running; the stores can be captured by reference because the threads are joined before
        // they go.
        threads.emplace_back([&, t] {
            UserDefaults& store = t % 2 == 0 ? shared : other;
            for (int i = 0; i < 10; ++i) {
                store.setObjectForKey(i, fmt::format("t{}.{}", t, i));
                EXPECT_TRUE(store.synchronize());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The keys run from t0.0 to t3.9 and are all different, so 4 threads with 10 keys give 40. A
    // write that overwrote another thread's key would leave fewer.
    EXPECT_EQ(UserDefaults(preferences(), "d").dictionaryRepresentation().size(), 40u);
}

TEST_F(UserDefaultsTest, NullOrRemovalDeletesTheKeyOnDisk) {
    UserDefaults store(preferences(), "d");
    store.setObjectForKey(1, "a");
    store.setObjectForKey(2, "b");
    store.setObjectForKey(3, "c");
    ASSERT_TRUE(store.synchronize());

    // Setting null counts as a removal. Both a and b are already in the file, so the deletions
    // themselves must be carried into the merge; otherwise the keys would come back from disk.
    store.setObjectForKey(Json(), "a");
    store.removeObjectForKey("b");
    EXPECT_TRUE(store.objectForKey("a").is_null());
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(PropertyList::read(preferences() / "d.plist"), (Json{{"c", 3}}));
}

// A refused value used to be dropped without a word, so a caller answered "stored".
TEST_F(UserDefaultsTest, RefusesValuesThatAreNotPropertyListsAndSaysSo) {
    // The loop runs kMaxDepth + 1 times, so the text ends up inside one array more than the limit:
    // a limit of 3 would give 4 arrays.
    Json deep = "bottom";
    for (int i = 0; i <= PropertyList::kMaxDepth; ++i) {
        deep = Json::array({std::move(deep)});
    }
    // The strings with a NUL are built with an explicit length, since the constructor would
    // otherwise stop at the NUL. The last case has a valid value, so only its key can be the
    // reason for the refusal.
    const struct {
        const char* name;
        Json value;
        std::string key;
    } cases[] = {
        {"null in an array", Json::array({1, nullptr}), "key"},
        {"null in an object", Json{{"a", nullptr}}, "key"},
        {"NUL in a text", Json(std::string("a\0b", 3)), "key"},
        {"text not UTF-8", Json("\xFF"), "key"},
        {"nesting beyond the limit", deep, "key"},
        {"NUL in the key", "value", std::string("bad\0key", 7)},
    };
    UserDefaults store(preferences(), "d");
    // This value stays in place through the loop, so each refusal can be seen to leave the earlier
    // value of the key alone.
    ASSERT_TRUE(store.setObjectForKey("kept", "key"));
    for (const auto& c : cases) {
        log.clear();
        EXPECT_FALSE(store.setObjectForKey(c.value, c.key)) << c.name;
        EXPECT_FALSE(store.setObjectForKeyAndSynchronize(c.value, c.key)) << c.name;
        EXPECT_EQ(store.objectForKey("key"), "kept") << c.name;
        // The log is cleared for each case, and each of the two refused calls adds one line.
        EXPECT_EQ(log.lines().size(), 2u) << c.name;
    }
    // The refused values must not spoil what is pending: the earlier change is still written, and
    // nothing else with it.
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(UserDefaults(preferences(), "d").dictionaryRepresentation(), (Json{{"key", "kept"}}));
}

TEST_F(UserDefaultsTest, SuitesAreKeptApart) {
    // No folder is passed; the file is expected in the preferences of the current sandbox. A
    // refused name would give a null pointer.
    auto groupA = UserDefaults::initWithSuiteName("group.org.example.a");
    auto groupB = UserDefaults::initWithSuiteName("group.org.example.b");
    ASSERT_NE(groupA, nullptr);
    ASSERT_NE(groupB, nullptr);
    EXPECT_EQ(groupA->domain(), "group.org.example.a");
    groupA->setObjectForKey("A", "key");
    groupB->setObjectForKey("B", "key");
    ASSERT_TRUE(groupA->synchronize());
    ASSERT_TRUE(groupB->synchronize());

    // These are new objects, so the values come from the suites' own files although both use the
    // same key.
    EXPECT_EQ(UserDefaults::initWithSuiteName("group.org.example.a")->objectForKey("key"), "A");
    EXPECT_EQ(UserDefaults::initWithSuiteName("group.org.example.b")->objectForKey("key"), "B");
    EXPECT_TRUE(fs::is_regular_file(preferences() / "group.org.example.a.plist"));
    EXPECT_TRUE(UserDefaults(preferences(), "other").objectForKey("key").is_null());
}

TEST_F(UserDefaultsTest, SuiteNamesThatAreNotSafeFileNamesAreRefused) {
    // Taken as file names, these would be empty, mean a folder, lead into another one, or be cut
    // short at the NUL.
    const std::string names[] = {
        "", ".", "..", "a/b", "../escape", "/etc/x", std::string("a\0b", 3)};
    for (const auto& name : names) {
        EXPECT_EQ(UserDefaults::initWithSuiteName(name), nullptr) << name;
    }
    // Only the whole name ".." is special. A name that merely begins with two dots is an ordinary
    // file name and is accepted.
    EXPECT_NE(UserDefaults::initWithSuiteName("..hidden"), nullptr);
}

// The constructor does not refuse such a domain as initWithSuiteName does: domain() still answers
// the name as given, while the file gets a name that lies directly in the preferences folder.
TEST_F(UserDefaultsTest, DomainThatIsNotASafeFileNameStaysInTheFolder) {
    UserDefaults store(preferences(), "../../escape");
    EXPECT_EQ(store.domain(), "../../escape");
    EXPECT_EQ(store.filePath().parent_path(), preferences());
    store.setObjectForKey(1, "k");
    ASSERT_TRUE(store.synchronize());
    EXPECT_TRUE(fs::is_regular_file(store.filePath()));
}

TEST_F(UserDefaultsTest, DamagedFileIsMovedAsideAndTheStoreStartsEmpty) {
    // The third case is a well-formed property list, but its top level is an array, and a store
    // needs a dictionary there.
    const std::pair<const char*, std::string> cases[] = {
        {"garbage", "this is not a property list"},
        {"cut short", "bplist00\xD1\x01\x02"},
        {"not a dictionary", "<plist version=\"1.0\"><array><integer>1</integer></array></plist>"},
        {"empty file", ""},
    };
    for (const auto& [name, contents] : cases) {
        log.clear();
        const auto file = folder.write("home/Library/Preferences/d.plist", contents);
        const auto aside = folder / "home/Library/Preferences/d.plist.damaged";

        UserDefaults store(preferences(), "d");
        EXPECT_EQ(store.dictionaryRepresentation(), Json::object()) << name;
        EXPECT_FALSE(fs::exists(file)) << name;
        // The file set aside in one round is not removed, so from the second case on this also
        // requires that an older .damaged file is replaced.
        EXPECT_EQ(test::ScratchFolder::read(aside), contents) << name;
        ASSERT_EQ(log.lines().size(), 1u) << name;
        EXPECT_NE(log.lines()[0].find(file.string()), std::string::npos) << log.lines()[0];

        store.setObjectForKey("fresh", "k");
        ASSERT_TRUE(store.synchronize()) << name;
        EXPECT_EQ(UserDefaults(preferences(), "d").objectForKey("k"), "fresh") << name;
        // Saving again creates a new d.plist and must neither touch the damaged copy nor log a
        // second line.
        EXPECT_EQ(test::ScratchFolder::read(aside), contents) << name;
        EXPECT_EQ(log.lines().size(), 1u) << name;
        fs::remove(file);
    }
}

TEST_F(UserDefaultsTest, RemovingThePersistentDomainClearsValuesAndFile) {
    UserDefaults store(preferences(), "org.example.app");
    store.setObjectForKey(1, "saved");
    ASSERT_TRUE(store.synchronize());
    // Left unsaved on purpose: the clear has to discard this change as well as the file, or the
    // synchronize() below would bring the key back.
    store.setObjectForKey(2, "pending");

    store.removePersistentDomainForName("org.example.app");
    EXPECT_EQ(store.dictionaryRepresentation(), Json::object());
    EXPECT_FALSE(fs::exists(preferences() / "org.example.app.plist"));
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(UserDefaults(preferences(), "org.example.app").dictionaryRepresentation(),
              Json::object());

    // Keys written after the clear are kept as usual.
    store.setObjectForKey(3, "after");
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(UserDefaults(preferences(), "org.example.app").objectForKey("after"), 3);
}

TEST_F(UserDefaultsTest, RemovesOtherDomainsOnlyByASafeName) {
    // Stays open while another store removes its domain, to show that it stops answering the
    // removed value too.
    UserDefaults other(preferences(), "group.other");
    other.setObjectForKey(1, "k");
    ASSERT_TRUE(other.synchronize());
    const auto outside = folder.write("home/Library/secret.plist", "keep");

    UserDefaults store(preferences(), "org.example.app");
    store.removePersistentDomainForName("group.other");
    EXPECT_FALSE(fs::exists(preferences() / "group.other.plist"));
    EXPECT_TRUE(other.objectForKey("k").is_null());

    // Followed from the preferences folder, this name would lead to Library/secret.plist, the file
    // written above. It must survive, and the refusal accounts for the single log line.
    store.removePersistentDomainForName("../secret");
    EXPECT_EQ(test::ScratchFolder::read(outside), "keep");
    EXPECT_EQ(log.lines().size(), 1u);
}

// A change that could not be written used to stay in memory: read back as if stored,
// and saved by whichever write came next.
TEST_F(UserDefaultsTest, FailedSynchronizeIsLoggedAndDropsTheChanges) {
    // A regular file where the folder belongs makes writing fail without relying on permissions.
    const auto notAFolder = folder.write("prefs", "x");
    UserDefaults store(notAFolder, "d");
    // Setting only checks the value and keeps it in memory, so it succeeds even though the store
    // cannot be saved.
    EXPECT_TRUE(store.setObjectForKey("value", "key"));

    EXPECT_FALSE(store.synchronize());
    EXPECT_TRUE(store.objectForKey("key").is_null());
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind with position 0 matches only at the very start, which makes this a prefix check; the
    // reason after the colon is left open.
    EXPECT_EQ(log.lines()[0].rfind("Cannot save user defaults d: ", 0), 0u) << log.lines()[0];

    fs::remove(notAFolder);
    fs::create_directory(notAFolder);
    EXPECT_TRUE(store.setObjectForKey("later", "other"));
    ASSERT_TRUE(store.synchronize());
    // The same store works again once the folder is real, and the dropped "key" is not written
    // along with "other".
    EXPECT_EQ(PropertyList::read(store.filePath()), (Json{{"other", "later"}}));
}

// Writers sharing a store each learn whether their own change was kept: a failed one is
// dropped, and a change another caller has not yet written stays pending for it.
TEST_F(UserDefaultsTest, SetAndSynchronizeDropsOnlyItsOwnFailedChange) {
    UserDefaults store(preferences(), "d");
    ASSERT_TRUE(store.setObjectForKeyAndSynchronize("before", "mine"));
    EXPECT_TRUE(store.setObjectForKey("pending", "theirs"));

    // A folder with content where the file belongs cannot be replaced.
    fs::remove(store.filePath());
    folder.write("home/Library/Preferences/d.plist/blocker", "x");
    EXPECT_FALSE(store.setObjectForKeyAndSynchronize("failed", "mine"));
    EXPECT_FALSE(store.removeObjectForKeyAndSynchronize("mine"));
    EXPECT_EQ(store.objectForKey("theirs"), "pending");
    // Only the failed value is ruled out; whether the key now answers "before" or nothing is left
    // open.
    EXPECT_NE(store.objectForKey("mine"), "failed");
    EXPECT_TRUE(fs::exists(store.filePath() / "blocker")) << "unreadable is not damaged";
    EXPECT_TRUE(log.containsPrefix("Cannot read user defaults file ")) << log.lines().size();

    // Once the obstacle is gone, only the pending change is written. "before" went with the
    // deleted file, and neither failed call is made up for later.
    fs::remove_all(store.filePath());
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(PropertyList::read(store.filePath()), (Json{{"theirs", "pending"}}));
    ASSERT_TRUE(store.removeObjectForKeyAndSynchronize("theirs"));
    // Removing the last key leaves a file with an empty dictionary, not an absent file.
    EXPECT_EQ(PropertyList::read(store.filePath()), Json::object());
}

// A clear whose file stayed on disk used to answer success: the keys came back with
// the next start.
TEST_F(UserDefaultsTest, RemovingADomainWhoseFileCannotBeRemovedFailsAndKeepsTheValues) {
    UserDefaults store(preferences(), "d");
    EXPECT_TRUE(store.setObjectForKey("pending", "key"));
    // A folder that is not empty cannot be deleted like a file, so the removal must fail, and the
    // pending value has to stay with it.
    folder.write("home/Library/Preferences/d.plist/blocker", "x");

    EXPECT_FALSE(store.removePersistentDomainForName("d"));
    EXPECT_EQ(store.objectForKey("key"), "pending");
    EXPECT_TRUE(fs::exists(preferences() / "d.plist" / "blocker"));
    EXPECT_TRUE(log.containsPrefix("Cannot remove user defaults file ")) << log.lines().size();

    EXPECT_FALSE(store.removePersistentDomainForName("../escape"));
}

// A process killed while writing leaves its temporary file behind; nothing else would
// ever remove it.
TEST_F(UserDefaultsTest, OpeningTheStoreRemovesTemporariesLeftByAKilledWriter) {
    const auto stale = folder.write("home/Library/Preferences/.d.plist.0123456789ab.tmp", "x");
    const auto otherStore = folder.write("home/Library/Preferences/.e.plist.0123456789ab.tmp", "x");
    // Opening alone does the cleaning, before any read or write. It takes only temporaries that
    // carry this store's file name; those of e may belong to a writer still at work.
    UserDefaults store(preferences(), "d");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(otherStore));
}

TEST_F(UserDefaultsTest, StandardStoreIsNamedByTheMainBundleInTheCurrentSandbox) {
    // The main bundle path is shared by the whole process and the fixture restores only the
    // sandbox, so this test keeps the old path and puts it back itself.
    const auto previousBundle = Bundle::mainBundle().bundlePath();
    fs::create_directories(folder / "App");
    ASSERT_TRUE(PropertyList::write(Json{{"CFBundleIdentifier", "org.example.standard"}},
                                    folder / "App" / "Info.plist", PropertyList::Format::Xml));
    Bundle::setMainBundlePath(folder / "App");

    UserDefaults& standard = UserDefaults::standardUserDefaults();
    EXPECT_EQ(standard.domain(), "org.example.standard");
    // Repeated calls give the same object as long as the sandbox and the main bundle stay the
    // same.
    EXPECT_EQ(&UserDefaults::standardUserDefaults(), &standard);
    standard.setObjectForKey(true, "launched");
    ASSERT_TRUE(standard.synchronize());
    EXPECT_TRUE(fs::is_regular_file(preferences() / "org.example.standard.plist"));

    Sandbox::setCurrent(folder / "second-home");
    // The store follows the current sandbox: a new home gets another object, which does not know
    // the key saved in the first one.
    EXPECT_NE(&UserDefaults::standardUserDefaults(), &standard);
    EXPECT_TRUE(UserDefaults::standardUserDefaults().objectForKey("launched").is_null());

    Bundle::setMainBundlePath(folder / "no-identifier");
    // This folder was never created, so there is no identifier to read and the domain falls back
    // to a fixed name.
    EXPECT_EQ(UserDefaults::standardUserDefaults().domain(), "vellora");

    Bundle::setMainBundlePath(previousBundle);
}

}  // namespace
}  // namespace vellora::platform
