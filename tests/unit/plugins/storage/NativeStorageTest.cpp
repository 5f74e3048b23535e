#include <gtest/gtest.h>

#include <regex>

#include "ShellFixture.h"
#include "TestBridgeHost.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "plugins/storage/NativeStorage.h"

namespace vellora {
namespace {

struct Reply {
    int status = -1;
    Json message;
    bool operator==(const Reply& other) const {
        return status == other.status && message == other.message;
    }
};

std::ostream& operator<<(std::ostream& out, const Reply& reply) {
    return out << "{" << reply.status << ", " << reply.message.dump() << "}";
}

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
        const std::string id = "ns" + std::to_string(next++);
        host->queue->enqueueCommandBatch(
            Json::array({Json::array({id, "NativeStorage", action, args})}).dump());
        host->queue->executePending();
        const std::regex delivery("vellora\\.require\\('vellora/exec'\\)\\.nativeCallback\\('" +
                                  id + "',([0-9]+),(.*),0, 0\\)");
        std::smatch match;
        const bool answered = platform::RunLoop::runUntil([&] {
            for (const auto& script : host->engine->evaluated) {
                if (std::regex_match(script, match, delivery)) {
                    return true;
                }
            }
            return false;
        });
        EXPECT_TRUE(answered) << action << " " << args.dump();
        return answered ? Reply{std::stoi(match[1]), Json::parse(match[2].str())} : Reply{};
    }

    static Reply ok(Json message = nullptr) { return {1, std::move(message)}; }
    static Reply error(Json message) { return {9, std::move(message)}; }

    std::shared_ptr<test::TestBridgeHost> host;
    std::shared_ptr<NativeStorage> storage;
    int next = 0;
};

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

TEST_F(NativeStorageTest, ANullItemLeavesTheOldValueInPlace) {
    EXPECT_EQ(call("setItem", Json::array({"k", "old"})), ok("old"));
    EXPECT_EQ(call("setItem", Json::array({"k", nullptr})), error(NativeStorage::NullReference));
    EXPECT_EQ(call("getItem", Json::array({"k"})), ok("old"));
}

TEST_F(NativeStorageTest, ValuesAreOnDiskWhenThePutIsAnswered) {
    EXPECT_EQ(call("putString", Json::array({"durable", "yes"})), ok("yes"));
    const auto& standard = platform::UserDefaults::standardUserDefaults();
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

    EXPECT_EQ(call("clear", Json::array()), ok());
    EXPECT_EQ(call("getInt", Json::array({"shared"})), ok(5)) << "clear left the suite's keys";
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().objectForKey("own").is_null());

    EXPECT_EQ(call("remove", Json::array({"shared"})), ok());
    EXPECT_EQ(call("keys", Json::array()), ok(Json::array()));
}

}  // namespace
}  // namespace vellora
