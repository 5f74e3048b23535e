/*
 * Drives the NativeStorage plugin and checks its replies, its stored values and the store's file.
 * Actions go in by one of two routes: through the bridge queue, with the reply read back out of
 * the script the engine was given, or straight into the plugin on the calling thread, with the
 * reply picked up from a recording delegate. Both routes yield the same status and message pair,
 * so expectations are written alike for either. The plugin holds one delegate at a time, so
 * whoever swaps it in must put the bridge's own back before the next bridged action.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <mutex>
#include <regex>
#include <thread>

#include "LogCapture.h"
#include "RecordingCommandDelegate.h"
#include "ShellFixture.h"
#include "TestBridgeHost.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "plugins/storage/NativeStorage.h"
#include "shell/VLRInvokedUrlCommand.h"

namespace vellora {
namespace {

// The default status of -1 equals neither the 1 of ok() nor the 9 of error(), so an action that
// got no answer also fails the caller's comparison. Messages compare as Json values, where a whole
// number equals its floating form: 7 and 7.0 count as the same reply.
struct Reply {
    int status = -1;
    Json message;
    bool operator==(const Reply& other) const {
        return status == other.status && message == other.message;
    }
};

// Found by gtest when a comparison fails, so the log shows for example {9, "Value was null"}.
std::ostream& operator<<(std::ostream& out, const Reply& reply) {
    return out << "{" << reply.status << ", " << reply.message.dump() << "}";
}

// Replies of actions run on the calling thread, from any number of threads at once.
class SharedRecordingDelegate : public test::RecordingCommandDelegate {
  public:
    void sendPluginResult(const VLRPluginResult& result, std::string_view callbackId) override {
        // The base class writes to the same map that take() erases from on other threads, hence
        // one lock for both.
        std::lock_guard lock(mutex);
        RecordingCommandDelegate::sendPluginResult(result, callbackId);
    }
    // Hands out a reply once and forgets it; an id with no reply gives an empty optional.
    std::optional<VLRPluginResult> take(const std::string& callbackId) {
        std::lock_guard lock(mutex);
        const auto it = replies.find(callbackId);
        if (it == replies.end()) {
            return std::nullopt;
        }
        // Copied before the erase, which destroys the entry that the iterator refers to.
        auto result = it->second;
        replies.erase(it);
        return result;
    }

  private:
    // Guards the inherited replies map, and only for access through the two methods above.
    std::mutex mutex;
};

// The plugin is kept in a field as well as registered with the host, so tests can act on the same
// instance the bridge calls.
class NativeStorageTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        host = test::TestBridgeHost::make();
        storage = std::make_shared<NativeStorage>();
        host->addPlugin("NativeStorage", storage);
    }

    // Runs one action through the bridge and waits for its reply.
    Reply call(const std::string& action, const Json& args) {
        // The id must be new for each call: the scripts of earlier calls stay in the list searched
        // below, and a repeated id would match an old reply.
        const std::string id = "ns" + std::to_string(next++);
        // A batch is an array of commands, here with a single one, such as
        // [["ns0","NativeStorage","getInt",["key"]]].
        host->queue->enqueueCommandBatch(
            Json::array({Json::array({id, "NativeStorage", action, args})}).dump());
        host->queue->executePending();
        // Group 1 is the status and group 2 the message as JSON. The script
        // vellora.require('vellora/exec').nativeCallback('ns0',1,5,0, 0) yields 1 and 5. The quote
        // after the id keeps ns1 from matching ns10.
        const std::regex delivery("vellora\\.require\\('vellora/exec'\\)\\.nativeCallback\\('" +
                                  id + "',([0-9]+),(.*),0, 0\\)");
        std::smatch match;
        const bool answered = platform::RunLoop::runUntil([&] {
            // The scripts are taken by reference because match keeps iterators into the matched
            // text and is read after the loop has ended; a copy would leave them dangling.
            for (const auto& script : host->engine->evaluated) {
                if (std::regex_match(script, match, delivery)) {
                    return true;
                }
            }
            return false;
        });
        // An ASSERT cannot be used in a function that returns a value, so the missing answer is
        // reported here and the default Reply is handed on.
        EXPECT_TRUE(answered) << action << " " << args.dump();
        return answered ? Reply{std::stoi(match[1]), Json::parse(match[2].str())} : Reply{};
    }

    // Runs one action on the calling thread, without the bridge: the arguments may hold
    // what no page's JSON can (text that is not UTF-8).
    Reply direct(const std::string& action, const Json& args) {
        const std::string id = "direct" + std::to_string(next++);
        // The reply is recorded as a result object instead of being turned into script text. The
        // host's delegate returns right after the action, or later bridged calls would never see
        // their answers.
        storage->setCommandDelegate(directDelegate);
        storage->performAction(action, VLRInvokedUrlCommand(args, id, "NativeStorage", action));
        storage->setCommandDelegate(host->delegate);
        // There is no waiting here: the action must have answered by the time performAction
        // returns.
        const auto result = directDelegate->take(id);
        EXPECT_TRUE(result.has_value()) << action << " was not answered";
        return result ? Reply{static_cast<int>(result->status()), result->message()} : Reply{};
    }

    // The file of the application's standard store.
    static std::filesystem::path standardFile() {
        return platform::UserDefaults::standardUserDefaults().filePath();
    }

    // 1 and 9 are the numeric statuses that call() parses from the script and direct() casts from
    // the result. Without an argument, ok() expects a null message.
    static Reply ok(Json message = nullptr) { return {1, std::move(message)}; }
    static Reply error(Json message) { return {9, std::move(message)}; }

    std::shared_ptr<test::TestBridgeHost> host;
    std::shared_ptr<NativeStorage> storage;
    test::LogCapture log;
    std::shared_ptr<SharedRecordingDelegate> directDelegate =
        std::make_shared<SharedRecordingDelegate>();
    // Shared by call() and direct(), and not atomic, so neither may run on several threads at
    // once.
    int next = 0;
};

// Rows share one key, so each put also has to replace a value that may be of another type.
// Fractions are cut towards zero (3.7 gives 3, -3.7 gives -3) and text gives its leading digits
// (42abc gives 42). 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992.
// A 7 put as a double reads back as the text 7.0.
TEST_F(NativeStorageTest, TypedPutsAndGetsAnswerWithTheStoredValues) {
    const struct {
        const char* put;
        Json value;
        Reply putReply;
        const char* get;
        Reply getReply;
    } cases[] = {
        {"putBoolean", false, ok(false), "getBoolean", ok(false)},
        {"putBoolean", true, ok(true), "getBoolean", ok(true)},
        {"putBoolean", "yes", ok(true), "getBoolean", ok(true)},
        {"putInt", 3.7, ok(3), "getInt", ok(3)},
        {"putInt", -3.7, ok(-3), "getInt", ok(-3)},
        {"putInt", 9007199254740993LL, ok(9007199254740993LL), "getInt", ok(9007199254740993LL)},
        {"putInt", "42abc", ok(42), "getInt", ok(42)},
        {"putDouble", 2.5, ok(2.5), "getDouble", ok(2.5)},
        {"putDouble", 7, ok(7.0), "getString", ok("7.0")},
        {"putString", "text", ok("text"), "getItem", ok("text")},
        {"putString", "text", ok("text"), "getString", ok("text")},
        {"putInt", 12, ok(12), "getString", ok("12")},
        {"putInt", 12, ok(12), "getItem", ok("12")},
        {"setItem", R"({"a":[1,2]})", ok(R"({"a":[1,2]})"), "getItem", ok(R"({"a":[1,2]})")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.put, Json::array({"key", c.value})), c.putReply) << c.put << c.value;
        EXPECT_EQ(call(c.get, Json::array({"key"})), c.getReply) << c.put << c.value << c.get;
    }
}

// The getters differ on a missing key: getString answers OK with null, while getItem answers with
// an error.
TEST_F(NativeStorageTest, KeysNeverWrittenGiveNeutralValuesOrTheirErrors) {
    const struct {
        const char* get;
        Reply reply;
    } cases[] = {
        {"getBoolean", ok(false)},
        {"getInt", ok(0)},
        {"getDouble", ok(0.0)},
        {"getString", ok()},
        {"getItem", error(NativeStorage::ItemNotFound)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.get, Json::array({"never"})), c.reply) << c.get;
    }
}

// A missing argument and a key of another type, such as the number 5, are refused just like null.
// A suite name holding a path, ../escape, gets the same answer as no name.
TEST_F(NativeStorageTest, NullKeysAndValuesAreRefused) {
    const struct {
        const char* action;
        Json args;
        Reply reply;
    } cases[] = {
        {"putBoolean", Json::array({nullptr, true}), error("Reference was null")},
        {"putInt", Json::array(), error("Reference was null")},
        {"getDouble", Json::array({5}), error("Reference was null")},
        {"getString", Json::array({nullptr}), error("Reference was null")},
        {"remove", Json::array({nullptr}), error("Reference was null")},
        {"putString", Json::array({"k"}), error("Value was null")},
        {"setItem", Json::array({nullptr, "v"}), error(NativeStorage::NullReference)},
        {"getItem", Json::array({nullptr}), error(NativeStorage::NullReference)},
        {"initWithSuiteName", Json::array({nullptr}), error("Reference or SuiteName was null")},
        {"initWithSuiteName", Json::array({"../escape"}), error("Reference or SuiteName was null")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.action, c.args), c.reply) << c.action << " " << c.args.dump();
    }
}

// The refusal has to come before the store is touched, so the earlier value is still there to
// read.
TEST_F(NativeStorageTest, ANullItemLeavesTheOldValueInPlace) {
    EXPECT_EQ(call("setItem", Json::array({"k", "old"})), ok("old"));
    EXPECT_EQ(call("setItem", Json::array({"k", nullptr})), error(NativeStorage::NullReference));
    EXPECT_EQ(call("getItem", Json::array({"k"})), ok("old"));
}

TEST_F(NativeStorageTest, ValuesAreOnDiskWhenThePutIsAnswered) {
    EXPECT_EQ(call("putString", Json::array({"durable", "yes"})), ok("yes"));
    const auto& standard = platform::UserDefaults::standardUserDefaults();
    // A second store object over the same folder and domain, so the check does not ask the object
    // that took the put.
    platform::UserDefaults fresh(standard.filePath().parent_path(), standard.domain());
    EXPECT_EQ(fresh.objectForKey("durable"), "yes");
}

TEST_F(NativeStorageTest, SuitesAreKeptApartAndClearTakesOnlyTheApplicationsKeys) {
    EXPECT_EQ(call("putString", Json::array({"own", "app"})), ok("app"));
    EXPECT_EQ(call("initWithSuiteName", Json::array({"group.shared"})), ok());
    EXPECT_EQ(storage->suiteName(), "group.shared");
    EXPECT_EQ(call("getString", Json::array({"own"})), ok()) << "the suite has its own values";
    EXPECT_EQ(call("putInt", Json::array({"shared", 5})), ok(5));
    EXPECT_EQ(call("keys", Json::array()), ok(Json::array({"shared"})));

    // Sent while the suite is selected, yet it empties the application's standard store; remove,
    // further down, acts on the selected suite.
    EXPECT_EQ(call("clear", Json::array()), ok());
    EXPECT_EQ(call("getInt", Json::array({"shared"})), ok(5)) << "clear left the suite's keys";
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().objectForKey("own").is_null());

    EXPECT_EQ(call("remove", Json::array({"shared"})), ok());
    EXPECT_EQ(call("keys", Json::array()), ok(Json::array()));
}

// Values a property list cannot hold used to be dropped in silence while the put
// answered OK, so the page believed them stored.
TEST_F(NativeStorageTest, ValuesTheStoreCannotHoldAreAnsweredAsWriteFailures) {
    Json deep = "bottom";
    // Runs for 0 to 600 inclusive, which wraps the text in 601 arrays.
    for (int i = 0; i <= 600; ++i) {
        deep = Json::array({std::move(deep)});
    }
    // The length is given because a plain literal would end at the zero byte and leave just "a".
    const Json nul(std::string("a\0b", 3));
    const struct {
        const char* action;
        Json args;
        Reply reply;
    } cases[] = {
        {"putString", Json::array({"key", Json::array({1, nullptr})}), error("Write has failed")},
        {"putString", Json::array({"key", Json{{"a", nullptr}}}), error("Write has failed")},
        {"putString", Json::array({"key", nul}), error("Write has failed")},
        {"putString", Json::array({"key", "\xC3\x28"}), error("Write has failed")},
        {"putString", Json::array({"key", deep}), error("Write has failed")},
        {"putInt", Json::array({nul, 1}), error("Write has failed")},
        {"setItem", Json::array({"key", nul}), error(NativeStorage::WriteFailed)},
        {"setItem", Json::array({"key", Json::array({nullptr})}),
         error(NativeStorage::WriteFailed)},
        {"setItem", Json::array({"\xFF", "v"}), error(NativeStorage::WriteFailed)},
    };
    // The seed that each refused write below must leave alone. These rows use direct() because
    // call() serialises its arguments with dump(), which throws on text that is not UTF-8.
    ASSERT_EQ(direct("putString", Json::array({"key", "old"})), ok("old"));
    for (const auto& c : cases) {
        EXPECT_EQ(direct(c.action, c.args), c.reply)
            << c.action << " "
            << c.args.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 80);
        EXPECT_EQ(direct("getString", Json::array({"key"})), ok("old")) << c.action;
    }
    platform::UserDefaults fresh(standardFile().parent_path(),
                                 platform::UserDefaults::standardUserDefaults().domain());
    // Comparing the whole dictionary also shows that no row with a bad key left an entry behind.
    EXPECT_EQ(fresh.dictionaryRepresentation(), (Json{{"key", "old"}}));
}

// A value whose write failed used to stay in memory: read back as stored, and saved to
// disk by the next put of any other key.
TEST_F(NativeStorageTest, AFailedWriteIsNeitherReadBackNorSavedLater) {
    // A folder with content where the store's file belongs: the file cannot be written.
    const auto file = standardFile();
    // The child matters: an empty folder could be removed like a file, whereas one with content
    // blocks the removal as well as the write.
    std::filesystem::create_directories(file / "blocker");
    const struct {
        const char* action;
        Json args;
        Reply reply;
    } cases[] = {
        {"putString", Json::array({"lost", "v"}), error("Write has failed")},
        {"putBoolean", Json::array({"lost", true}), error("Write has failed")},
        {"putInt", Json::array({"lost", 5}), error("Write has failed")},
        {"putDouble", Json::array({"lost", 1.5}), error("Write has failed")},
        {"setItem", Json::array({"lost", "v"}), error(NativeStorage::WriteFailed)},
        {"remove", Json::array({"lost"}), error("Remove has failed")},
        {"clear", Json::array(), error("Clear has failed")},
    };
    // The remove row must fail although its key was never stored, so an absent key is no shortcut
    // to OK.
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.action, c.args), c.reply) << c.action;
        EXPECT_EQ(call("getItem", Json::array({"lost"})), error(NativeStorage::ItemNotFound))
            << c.action;
    }

    EXPECT_TRUE(log.containsPrefix("Cannot save user defaults org.example.test: "));
    EXPECT_TRUE(log.containsPrefix("Cannot remove user defaults file " + file.string()));

    // Frees the path. The next put then writes the whole store, and anything left in memory from
    // the failed rows would show up beside its key.
    std::filesystem::remove_all(file);
    EXPECT_EQ(call("putString", Json::array({"later", "w"})), ok("w"));
    EXPECT_EQ(call("keys", Json::array()), ok(Json::array({"later"})));
    platform::UserDefaults fresh(file.parent_path(),
                                 platform::UserDefaults::standardUserDefaults().domain());
    EXPECT_EQ(fresh.dictionaryRepresentation(), (Json{{"later", "w"}}));
}

// 2^63 and beyond used to wrap round to the most negative integer.
TEST_F(NativeStorageTest, PutIntClampsNumbersBeyondTheSignedRange) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    // Parsed from text since some of these fit no C++ integer. Up to 18446744073709551615 the
    // parser keeps an unsigned integer; 18446744073709551616 and -9223372036854775809 become
    // doubles, so the clamp is tried on both forms.
    const std::pair<Json, std::int64_t> cases[] = {
        {Json::parse("9223372036854775807"), largest},
        {Json::parse("9223372036854775808"), largest},
        {Json::parse("9223372036854776000"), largest},  // 2**63 as script writes it
        {Json::parse("18446744073709551615"), largest},
        {Json::parse("18446744073709551616"), largest},
        {Json::parse("1e300"), largest},
        {Json::parse("-9223372036854775808"), smallest},
        {Json::parse("-9223372036854775809"), smallest},
        {Json::parse("-1e300"), smallest},
    };
    for (const auto& [value, stored] : cases) {
        EXPECT_EQ(call("putInt", Json::array({"n", value})), ok(stored)) << value.dump();
        EXPECT_EQ(call("getInt", Json::array({"n"})), ok(stored)) << value.dump();
    }
}

// A switch of suite used to free the store that actions still running held by reference.
TEST_F(NativeStorageTest, AStoreTakenBeforeASuiteSwitchStaysUsable) {
    ASSERT_EQ(direct("initWithSuiteName", Json::array({"group.first"})), ok());
    // Held across the switch: the plugin moves on to another store while this handle keeps the
    // first one alive.
    const auto first = storage->getUserDefault();
    ASSERT_EQ(direct("initWithSuiteName", Json::array({"group.second"})), ok());
    EXPECT_EQ(first->domain(), "group.first");
    EXPECT_TRUE(first->setObjectForKeyAndSynchronize("kept", "k"));
    EXPECT_EQ(storage->getUserDefault()->domain(), "group.second");
    // Opening the suite again by name must find what was written through the old handle.
    EXPECT_EQ(platform::UserDefaults::initWithSuiteName("group.first")->objectForKey("k"), "kept");
}

// Puts and gets on worker threads while another thread keeps switching suites: every
// action is answered, and every put lands in one of the suites. Under a sanitizer, a
// store freed while in use shows up here.
TEST_F(NativeStorageTest, SuiteSwitchesRacingWithPutsAndGetsAreSafe) {
    constexpr int kRounds = 60;
    std::atomic<bool> failed{false};
    std::atomic<int> idSequence{0};
    // Does the work of direct() without its delegate swap and plain counter, neither of which may
    // be shared between threads.
    const auto run = [&](const std::string& action, const Json& args) {
        const std::string id = "race" + std::to_string(idSequence++);
        storage->performAction(action, VLRInvokedUrlCommand(args, id, "NativeStorage", action));
        const auto result = directDelegate->take(id);
        if (!result || result->status() != VLRCommandStatus::OK) {
            failed = true;
        }
    };
    // Set before any thread starts and restored after all are joined, so the delegate does not
    // change under a running action.
    storage->setCommandDelegate(directDelegate);
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            run("initWithSuiteName", Json::array({i % 2 == 0 ? "group.a" : "group.b"}));
        }
    });
    for (int t = 0; t < 2; ++t) {
        // t is captured by value because the loop changes it while the thread runs; the rest is
        // captured by reference and outlives the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const std::string key = fmt::format("t{}.{}", t, i);
                run("putInt", Json::array({key, i}));
                // Only the status counts here. A switch may fall between the put and this get,
                // which then reads the other suite and answers 0.
                run("getInt", Json::array({key}));
                run("keys", Json::array());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    storage->setCommandDelegate(host->delegate);
    EXPECT_FALSE(failed) << "an action was not answered OK";

    const Json a = platform::UserDefaults::initWithSuiteName("group.a")->dictionaryRepresentation();
    const Json b = platform::UserDefaults::initWithSuiteName("group.b")->dictionaryRepresentation();
    // Puts that ran before the first switch went to the standard store, so it counts as a valid
    // place too.
    const Json standard = platform::UserDefaults::standardUserDefaults().dictionaryRepresentation();
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < kRounds; ++i) {
            // Each thread and round has its own key, t0.0 to t1.59, so all 120 puts are looked up
            // one by one.
            const std::string key = fmt::format("t{}.{}", t, i);
            EXPECT_TRUE(a.contains(key) || b.contains(key) || standard.contains(key)) << key;
        }
    }
}

}  // namespace
}  // namespace vellora
