/*
 * Checks what a page receives from the native side of the script bridge: which scripts are
 * evaluated, in which order and turn, and which posted messages are answered directly. Results
 * enter through the delegate or through commands the queue runs against a recorder plug-in, and
 * leave either as nativeCallback scripts, which a scripted engine records, or as the text of a
 * reply object. Many deliveries are deferred, so a test turns the run loop before it looks; a
 * check made before that shows that nothing was evaluated synchronously.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LogCapture.h"
#include "RecorderPlugin.h"
#include "TestBridgeHost.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/web/ScriptedWebViewBackend.h"
#include "shell/VLRCommandDelegateImpl.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

using namespace std::chrono_literals;
using platform::RunLoop;
using Reply = platform::ScriptedWebViewBackend::RecordedReply;

// Tests build the expected text as prefix, plug-in script, suffix and compare it whole. The
// plug-in script becomes the body of a function handed to nativeEvalAndFetch, inside a try whose
// catch logs to the page's console.
constexpr char kEvalAndFetchPrefix[] =
    "try{vellora.require('vellora/exec').nativeEvalAndFetch(function(){";
constexpr char kEvalAndFetchSuffix[] =
    "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};";

// The test framework makes a new fixture object for each test, so evaluated scripts, recorded
// arguments and hooks do not carry over from one test to the next.
class VLRCommandDelegateImplTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host = test::TestBridgeHost::make();
        recorder = std::make_shared<test::RecorderPlugin>();
        host->addPlugin("Rec", recorder);
    }

    // Both accessors go through host, so they must not be used once a test has reset it.
    VLRCommandDelegateImpl& delegate() { return *host->delegate; }
    // Hands out the engine's own vector, not a copy: a predicate given to runUntil sees it grow,
    // and clearing it on the engine restarts the count.
    const std::vector<std::string>& evaluated() { return host->engine->evaluated; }

    std::shared_ptr<test::TestBridgeHost> host;
    std::shared_ptr<test::RecorderPlugin> recorder;
};

TEST_F(VLRCommandDelegateImplTest, DeliversAResultAsOneNativeCallbackStatement) {
    // The message contains a quote, so it must reach the script as the JSON string "a\"b". The 1
    // before it is the OK status and the 1 after it is the keep-callback flag set here.
    auto result = VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::OK, "a\"b");
    result.setKeepCallbackAsBool(true);
    delegate().sendPluginResult(result, "Svc123");
    ASSERT_TRUE(RunLoop::runUntil([&] { return evaluated().size() == 1; }));
    EXPECT_EQ(evaluated()[0],
              R"(vellora.require('vellora/exec').nativeCallback('Svc123',1,"a\"b",1, 0))");
}

TEST_F(VLRCommandDelegateImplTest, CallbackIdsAreCheckedBeforeDelivery) {
    // The length limit is tried from both sides: 98 letters plus ".-" make 100 and pass, 101
    // letters do not. The accented letter is the two bytes C3 A9 and is refused although the id is
    // short. An empty id counts as valid and is delivered.
    const struct {
        const char* what;
        std::string callbackId;
        bool delivered;
    } cases[] = {
        {"100 allowed characters", std::string(98, 'a') + ".-", true},
        {"101 characters", std::string(101, 'a'), false},
        {"a space", "Svc 1", false},
        {"a dollar", "Svc$1", false},
        {"a quote that would break the script", "Svc'1", false},
        {"a non-ASCII letter", "Sv\xC3\xA9", false},
        {"empty", "", true},
        {"underscore and digits", "File_2009", true},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that a complaint logged for one case cannot satisfy or spoil
        // the check of the next.
        test::LogCapture log;
        host->engine->evaluated.clear();
        EXPECT_EQ(delegate().isValidCallbackId(c.callbackId), c.delivered) << c.what;
        delegate().sendPluginResult(VLRPluginResult::resultWithStatus(VLRCommandStatus::OK),
                                    c.callbackId);
        // A delivery ends the wait as soon as it shows up, within a second. A refusal has no event
        // to wait for, so the loop simply turns for 10 ms. The return value can be ignored because
        // the next check counts the evaluations.
        RunLoop::runUntil([&] { return !evaluated().empty(); }, c.delivered ? 1s : 10ms);
        EXPECT_EQ(evaluated().size(), c.delivered ? 1u : 0u) << c.what;
        EXPECT_EQ(log.contains("Invalid callback id received by sendPluginResult"), !c.delivered)
            << c.what;
    }
}

TEST_F(VLRCommandDelegateImplTest, ResultsForINVALIDAreDroppedSilently) {
    test::LogCapture log;
    // "INVALID" is made of permitted characters, so it is its value that stops the delivery. The
    // empty log sets this apart from a malformed id, which does leave a line.
    delegate().sendPluginResult(VLRPluginResult::resultWithStatus(VLRCommandStatus::OK), "INVALID");
    // A predicate that stays false keeps the loop turning for the whole 10 ms, which gives a
    // wrongly scheduled delivery time to appear before its absence is checked.
    RunLoop::runUntil([] { return false; }, 10ms);
    EXPECT_TRUE(evaluated().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(VLRCommandDelegateImplTest, AnUnencodableMessageReachesScriptAsAJsonError) {
    test::LogCapture log;
    // The binary value inside the array is what the encoder refuses. The delivery then carries
    // status 8 and an error text in place of OK and the message, while the keep-callback flag set
    // below still arrives as 1.
    auto result = VLRPluginResult(VLRCommandStatus::OK, Json::array({Json::binary({1})}));
    result.setKeepCallbackAsBool(true);
    delegate().sendPluginResult(result, "cb");
    ASSERT_TRUE(RunLoop::runUntil([&] { return !evaluated().empty(); }));
    EXPECT_EQ(evaluated()[0],
              "vellora.require('vellora/exec').nativeCallback('cb',8,"
              "\"The result message cannot be encoded as JSON\",1, 0)");
    EXPECT_TRUE(log.containsPrefix("NSArray JSONString error: "));
}

TEST_F(VLRCommandDelegateImplTest, ResultsAreDeferredUnlessABatchIsRunningOnTheMainThread) {
    // Outside a batch: a later turn, also from the main thread.
    delegate().sendPluginResult(VLRPluginResult::resultWithStatus(VLRCommandStatus::OK), "idle");
    // No turn of the run loop has passed since the call, so an evaluation made synchronously would
    // already be visible here.
    EXPECT_TRUE(evaluated().empty());
    ASSERT_TRUE(RunLoop::runUntil([&] { return evaluated().size() == 1; }));

    // Inside a batch: at once.
    std::size_t evaluatedInside = 0;
    // The count has to be taken inside the command: once the batch is over, an immediate delivery
    // and a deferred one look the same. Here it reads 2, the earlier "idle" delivery plus
    // "inside".
    recorder->onHook = [&](const VLRInvokedUrlCommand& command) {
        delegate().sendPluginResult(VLRPluginResult::resultWithStatus(VLRCommandStatus::OK),
                                    *command.callbackId());
        evaluatedInside = evaluated().size();
    };
    host->queue->enqueueCommandBatch(R"([["inside","Rec","hook",[]]])");
    host->queue->executePending();
    EXPECT_EQ(evaluatedInside, 2u);

    // Inside a batch run by flushCommandQueueWithDelayedJs: deferred again.
    host->queue->enqueueCommandBatch(R"([["flushed","Rec","hook",[]]])");
    // The hook runs again and stores the count again. It stays at 2 because "flushed" is still
    // waiting; an immediate delivery would have made it 3. The third evaluation appears only once
    // the loop turns.
    delegate().flushCommandQueueWithDelayedJs();
    EXPECT_EQ(evaluatedInside, 2u);
    ASSERT_TRUE(RunLoop::runUntil([&] { return evaluated().size() == 3; }));

    // From another thread: on the main thread, later.
    std::thread([&] {
        // The thread is joined before the loop turns again, so the send has fully returned by then
        // and the fourth evaluation can only come from a later turn of the main thread.
        delegate().sendPluginResult(VLRPluginResult::resultWithStatus(VLRCommandStatus::OK),
                                    "worker");
    }).join();
    ASSERT_TRUE(RunLoop::runUntil([&] { return evaluated().size() == 4; }));
    EXPECT_NE(evaluated()[3].find("nativeCallback('worker',1,null,0, 0)"), std::string::npos);
}

TEST_F(VLRCommandDelegateImplTest, DeferredResultsOfOneTurnShareAnEvaluationInOrder) {
    const auto deliver = [&](const std::string& id) {
        delegate().sendPluginResult(VLRPluginResult::resultWithStatus(VLRCommandStatus::OK), id);
    };
    // The expected script of a result without a message: status 1, null for the message and 0 for
    // the keep-callback flag.
    const auto callback = [](const std::string& id) {
        return "vellora.require('vellora/exec').nativeCallback('" + id + "',1,null,0, 0)";
    };
    // Six sends should give five evaluations: "a" and "b" joined by a semicolon and newline, then
    // plugin(), "c", "big" and "d" each alone. Neither "c" nor "d" may join an earlier callback,
    // since that would move it ahead of what was sent in between.
    deliver("a");
    deliver("b");
    delegate().evalJs("plugin()");
    deliver("c");
    // A delivery too large to copy into a join goes alone.
    const std::string big(70 * 1024, 'x');
    delegate().sendPluginResult(
        VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::OK, big), "big");
    deliver("d");
    ASSERT_TRUE(RunLoop::runUntil([&] { return evaluated().size() == 5; }));
    EXPECT_EQ(evaluated()[0], callback("a") + ";\n" + callback("b"));
    EXPECT_EQ(evaluated()[1], std::string(kEvalAndFetchPrefix) + "plugin()" + kEvalAndFetchSuffix)
        << "plug-in script keeps its own evaluation, whose value is fetched";
    EXPECT_EQ(evaluated()[2], callback("c"));
    EXPECT_NE(evaluated()[3].find("nativeCallback('big',1,\"xxx"), std::string::npos);
    EXPECT_EQ(evaluated()[4], callback("d"));

    // The next turn starts a new evaluation.
    deliver("e");
    ASSERT_TRUE(RunLoop::runUntil([&] { return evaluated().size() == 6; }));
    EXPECT_EQ(evaluated()[5], callback("e"));
}

TEST_F(VLRCommandDelegateImplTest, EvalJsWrapsScriptAndRunsTheCommandsItReturns) {
    // The responder supplies the value an evaluation returns. The batch comes back as a string
    // holding JSON, not as a JSON array, and null stands for a page with nothing queued.
    host->engine->responder = [](const std::string& script) -> Json {
        return script.find("queueSomething()") != std::string::npos
                   ? Json(R"([["cb","Rec","record",["chained"]]])")
                   : Json(nullptr);
    };
    delegate().evalJs("queueSomething()");
    EXPECT_TRUE(evaluated().empty()) << "scheduled evaluation runs in a later turn";
    // Waits for the recorder and not for the evaluation, because the returned commands run only
    // after the script has been evaluated.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !recorder->recorded.empty(); }));
    EXPECT_EQ(evaluated()[0],
              std::string(kEvalAndFetchPrefix) + "queueSomething()" + kEvalAndFetchSuffix);
    EXPECT_EQ(recorder->recorded, std::vector<std::string>{"\"chained\""});

    delegate().evalJs("now()", false);
    EXPECT_EQ(evaluated().back(), std::string(kEvalAndFetchPrefix) + "now()" + kEvalAndFetchSuffix)
        << "unscheduled evaluation runs at once";
}

TEST_F(VLRCommandDelegateImplTest, EvaluationResultsOtherThanTextAreIgnored) {
    test::LogCapture log;
    // A command batch is itself a JSON array, but the value is run only when it arrives as text.
    // An array value is therefore dropped, and without a log line.
    host->engine->responder = [](const std::string&) -> Json { return Json::array({1}); };
    delegate().evalJs("x()", false);
    RunLoop::runUntil([] { return false; }, 10ms);
    EXPECT_TRUE(recorder->recorded.empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(VLRCommandDelegateImplTest, FindsFilesInsideTheWwwFolder) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const auto bundle =
        std::filesystem::temp_directory_path() / ("vellora-bundle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(bundle / "www/plugins/x");
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before any lookup.
    std::ofstream(bundle / "www/index.html") << "<html>";
    std::ofstream(bundle / "www/plugins/x/x.js") << "x";
    platform::Bundle::setMainBundlePath(bundle);

    // A leading slash means the www folder and not the file system root, so "index.html" and
    // "/index.html" give the same path. An empty expected value means that nothing may be found.
    const struct {
        const char* path;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {"index.html", bundle / "www/index.html"},
        {"/index.html", bundle / "www/index.html"},
        {"plugins/x/x.js", bundle / "www/plugins/x/x.js"},
        {"missing.html", std::nullopt},
        {"plugins/x", std::nullopt},  // a folder is not a resource
    };
    for (const auto& c : cases) {
        const auto found = delegate().pathForResource(c.path);
        if (c.expected) {
            // Has to be an ASSERT: the next line dereferences found, which must not happen when it
            // is empty.
            ASSERT_TRUE(found) << c.path;
            EXPECT_EQ(std::filesystem::path(*found), *c.expected) << c.path;
        } else {
            EXPECT_FALSE(found) << c.path;
        }
    }
    std::filesystem::remove_all(bundle);
}

TEST_F(VLRCommandDelegateImplTest, OffersBackgroundWorkSettingsPluginsAndTheUrlTransformer) {
    // Written by the background thread and polled by the main thread, hence atomic.
    std::atomic<bool> ranOffMain{false};
    delegate().runInBackground([&] { ranOffMain = !platform::MainQueue::isMainThread(); });
    EXPECT_TRUE(RunLoop::runUntil([&] { return ranOffMain.load(); }));

    // Settings come back equal to the host's value. The plug-in was added as "Rec" and is asked
    // for as "rec", so the lookup ignores case.
    host->settingsValue = Json{{"fullscreen", "true"}};
    EXPECT_EQ(delegate().settings(), host->settingsValue);
    EXPECT_EQ(delegate().getCommandInstance("rec"), recorder);

    // An unset transformer converts to false, so a caller has to test it before calling it.
    EXPECT_FALSE(delegate().urlTransformer());
    delegate().setUrlTransformer([](std::string_view url) { return std::string(url) + "#t"; });
    EXPECT_EQ(delegate().urlTransformer()("app://x"), "app://x#t");
}

TEST_F(VLRCommandDelegateImplTest, OutlivingItsViewControllerIsHarmless) {
    // This copy keeps the delegate alive while the fixture drops its host. From here on the test
    // works through the pointer alone.
    auto delegatePtr = host->delegate;
    host.reset();
    delegatePtr->sendPluginResult(VLRPluginResult::resultWithStatus(VLRCommandStatus::OK), "cb");
    delegatePtr->evalJs("x()", false);
    RunLoop::runUntil([] { return false; }, 10ms);
    // Without its host the delegate falls back to empty values: a null plug-in, no path, and an
    // empty settings object rather than null.
    EXPECT_EQ(delegatePtr->getCommandInstance("Rec"), nullptr);
    EXPECT_FALSE(delegatePtr->pathForResource("index.html"));
    EXPECT_EQ(delegatePtr->settings(), Json::object());
}

TEST_F(VLRCommandDelegateImplTest, ADeliveryThePageCannotEvaluateReachesItsCallbacksErrorPath) {
    // An evaluation error of a delivery was ignored: the callback never ran at all.
    host->engine->failer = [](const std::string& script) -> std::optional<std::string> {
        // The page fails on the "bad" delivery, and so on any joined script holding it.
        if (script.find("'bad'") != std::string::npos &&
            script.find("The result could not be delivered") == std::string::npos) {
            // Returning text makes the evaluation fail with that message. The error delivery also
            // names 'bad', so the second half of the condition has to let it through, or the page
            // would refuse the error report too.
            return "RangeError: Maximum call stack size exceeded.";
        }
        return std::nullopt;
    };
    test::LogCapture log;
    // All three are sent before the loop turns, so they share one joined script, and "bad" makes
    // that whole script fail.
    for (const char* id : {"good1", "bad", "good2"}) {
        delegate().sendPluginResult(VLRPluginResult(VLRCommandStatus::OK, id), id);
    }
    const std::string badError =
        "vellora.require('vellora/exec').nativeCallback('bad',8,\"The result could not be "
        "delivered: RangeError: Maximum call stack size exceeded.\",0, 0)";
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return std::find(evaluated().begin(), evaluated().end(), badError) != evaluated().end();
    })) << ::testing::PrintToString(evaluated());
    // Turns the loop a little longer so that a repeated delivery would show up in the total. The
    // five evaluations are the failed joined script, then "good1", "bad" and "good2" alone, and
    // the error for "bad".
    RunLoop::runUntil([] { return false; }, 10ms);
    // Compares whole scripts, so the joined script, which also contains the text for "good1" and
    // "good2", is not counted as one of them.
    const auto count = [&](const std::string& fragment) {
        return std::count_if(evaluated().begin(), evaluated().end(),
                             [&](const std::string& s) { return s == fragment; });
    };
    // The joined evaluation failed as a whole; each part then went alone, once.
    EXPECT_EQ(evaluated().size(), 5u) << ::testing::PrintToString(evaluated());
    EXPECT_EQ(count("vellora.require('vellora/exec').nativeCallback('good1',1,\"good1\",0, 0)"), 1);
    EXPECT_EQ(count("vellora.require('vellora/exec').nativeCallback('good2',1,\"good2\",0, 0)"), 1);
    EXPECT_EQ(count(badError), 1);
    EXPECT_TRUE(log.contains(
        "ERROR: The result for callback 'bad' could not be evaluated in the page: RangeError: "
        "Maximum call stack size exceeded."));
}

// ------------------------------------------------------------------ replies

TEST_F(VLRCommandDelegateImplTest, TheFirstResultAnswersTheCommandsReplyAndLaterOnesAreScripts) {
    // Sends two results for one id from inside the command. The first takes the reply; its
    // keep-callback flag leaves the id open for the second, which has to travel as a script.
    recorder->onHook = [&](const VLRInvokedUrlCommand& command) {
        auto first = VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::OK, "one");
        first.setKeepCallbackAsBool(true);
        delegate().sendPluginResult(first, *command.callbackId());
        delegate().sendPluginResult(
            VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::Error, "two"),
            *command.callbackId());
    };
    auto reply = std::make_shared<Reply>();
    host->queue->executeEntryText(R"(["Rec1","Rec","hook",[]])", reply);
    // A reply holds status, message and keep-callback flag as one JSON array. It carries no
    // callback id, unlike a script, which has to name it.
    EXPECT_EQ(reply->text(), R"([1,"one",1])");
    EXPECT_EQ(reply->answers, 1);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !evaluated().empty(); }));
    EXPECT_EQ(evaluated(),
              std::vector<std::string>{
                  R"(vellora.require('vellora/exec').nativeCallback('Rec1',9,"two",0, 0))"});
    EXPECT_EQ(reply.use_count(), 1) << "the delegate let go of the answered reply";
}

TEST_F(VLRCommandDelegateImplTest, RepliesCarryFailuresOfTheCommandItselfAndUnencodableMessages) {
    // The first two entries need no hook, because the queue itself produces the failure: status 2
    // for an unknown plug-in and 9 for a command that throws. The third command runs, but its
    // message cannot be encoded, which gives 8.
    const struct {
        const char* entry;
        std::function<void(const VLRInvokedUrlCommand&)> hook;
        std::string text;
    } cases[] = {
        {R"(["Miss1","Missing","act",[]])", nullptr, R"([2,"Plugin 'Missing' not found",0])"},
        {R"(["Rec2","Rec","raise",[]])", nullptr,
         R"([9,"Method 'raise:' of Plugin 'Rec' failed",0])"},
        {R"(["Rec3","Rec","hook",[]])",
         [&](const VLRInvokedUrlCommand& command) {
             delegate().sendPluginResult(
                 VLRPluginResult(VLRCommandStatus::OK, Json::array({Json::binary({1})})),
                 *command.callbackId());
         },
         R"([8,"The result message cannot be encoded as JSON",0])"},
    };
    test::LogCapture log;
    for (const auto& c : cases) {
        recorder->onHook = c.hook;
        auto reply = std::make_shared<Reply>();
        host->queue->executeEntryText(c.entry, reply);
        EXPECT_EQ(reply->text().value_or("(none)"), c.text) << c.entry;
    }
    // A failure must be reported once. Turning the loop here would reveal a script sent in
    // addition to the reply.
    RunLoop::runUntil([] { return false; }, 20ms);
    EXPECT_TRUE(evaluated().empty()) << ::testing::PrintToString(evaluated());
}

TEST_F(VLRCommandDelegateImplTest, AReplyNoResultCanReachIsLetGoUnanswered) {
    // The page then takes every result as script; a reply kept for an id no result can
    // reach would hold the page's promise and the engine's message forever.
    test::LogCapture log;
    // Four ways to have no usable id: null, the reserved "INVALID", characters that are not
    // permitted, and an entry cut off before it can be read. The first three commands still run,
    // as the recorded 1, 2 and 3 show.
    for (const char* entry : {R"([null,"Rec","record",[1]])", R"(["INVALID","Rec","record",[2]])",
                              R"(["bad id!","Rec","record",[3]])", R"(["cut)"}) {
        auto reply = std::make_shared<Reply>();
        host->queue->executeEntryText(entry, reply);
        EXPECT_EQ(reply->answers, 0) << entry;
        // A count of 1 means only this test still holds the reply. It is read without turning the
        // loop, so the reply must be released before executeEntryText returns.
        EXPECT_EQ(reply.use_count(), 1) << entry;
    }
    EXPECT_EQ(recorder->recorded, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(VLRCommandDelegateImplTest, AResultFromAnotherThreadAnswersTheReplyOnTheMainThread) {
    // Notes the thread before storing the text, because the waiting predicate looks at the text
    // and the thread is checked right after it.
    struct ThreadReply : platform::ScriptMessageReply {
        void answer(std::string text) override {
            onMainThread = platform::MainQueue::isMainThread();
            answered = std::move(text);
        }
        std::atomic<bool> onMainThread{false};
        std::string answered;
    };
    std::thread worker;
    recorder->onHook = [&](const VLRInvokedUrlCommand& command) {
        // The id is copied into the thread, which may still be running when the hook has returned
        // and its command reference is no longer valid.
        worker = std::thread([this, id = *command.callbackId()] {
            delegate().sendPluginResult(
                VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::OK, "late"), id);
        });
    };
    auto reply = std::make_shared<ThreadReply>();
    host->queue->executeEntryText(R"(["Rec4","Rec","hook",[]])", reply);
    // After the join the send has returned, so an answer handed over to the main thread has to
    // arrive through the turns that follow.
    worker.join();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !reply->answered.empty(); }));
    EXPECT_EQ(reply->answered, R"([1,"late",0])");
    EXPECT_TRUE(reply->onMainThread);
}

TEST_F(VLRCommandDelegateImplTest, ABatchAnswersItsFirstResultsTogetherOnceItsLastEntryHasRun) {
    // Entry "Rec2" answers on another thread only after the batch has answered: that
    // result must reach the page as script, not vanish into a reply already sent.
    std::thread worker;
    // Orders the two threads: the worker for "Rec2" holds its result back until the reply object
    // has set this flag.
    std::atomic<bool> batchAnswered{false};
    recorder->onHook = [&](const VLRInvokedUrlCommand& command) {
        const auto id = *command.callbackId();
        if (id == "Rec2") {
            worker = std::thread([this, id, &batchAnswered] {
                while (!batchAnswered) {
                    std::this_thread::sleep_for(1ms);
                }
                delegate().sendPluginResult(
                    VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::OK, "late"),
                    id);
            });
            return;
        }
        auto first = VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::OK, id);
        // Only "Rec1" keeps its callback open and sends twice. Its second result finds its place
        // in the batch answer taken and has to go out as a script.
        first.setKeepCallbackAsBool(id == "Rec1");
        delegate().sendPluginResult(first, id);
        if (id == "Rec1") {
            delegate().sendPluginResult(
                VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::OK, "again"),
                id);
        }
    };
    struct BatchReply : Reply {
        void answer(std::string text) override {
            // Stores the text first and raises the flag afterwards, so the worker wakes only when
            // the batch answer is complete.
            Reply::answer(std::move(text));
            *answered = true;
        }
        std::atomic<bool>* answered = nullptr;
    };
    auto reply = std::make_shared<BatchReply>();
    // Has to be set before the batch runs, since answer() writes through this pointer.
    reply->answered = &batchAnswered;
    test::LogCapture log;
    host->queue->executePostedText(
        R"( [ ["Rec1","Rec","hook",[]], [null,"Rec","record",[1]], ["Rec2","Rec","hook",[]],)"
        R"(["Miss1","Missing","act",[]], ["Rec3","Rec","hook",[]] ])",
        reply);
    // One slot per entry, in the order of the batch: the result of "Rec1", 0 for the entry without
    // an id, 0 for "Rec2", which has no result yet, the failure of "Miss1", and the result of
    // "Rec3".
    EXPECT_EQ(reply->text(),
              R"([[1,"Rec1",1],0,0,[2,"Plugin 'Missing' not found",0],[1,"Rec3",0]])");
    EXPECT_EQ(reply->answers, 1);
    worker.join();
    ASSERT_TRUE(RunLoop::runUntil([&] { return evaluated().size() >= 2; }));
    // "again" was sent while the batch ran and "late" only after its answer, so their order is
    // fixed.
    EXPECT_EQ(evaluated(),
              (std::vector<std::string>{
                  R"(vellora.require('vellora/exec').nativeCallback('Rec1',1,"again",0, 0))",
                  R"(vellora.require('vellora/exec').nativeCallback('Rec2',1,"late",0, 0))"}));
    EXPECT_EQ(recorder->recorded, std::vector<std::string>{"1"});
}

TEST_F(VLRCommandDelegateImplTest,
       PostedEntriesRunInArrivalOrderAndABatchThatCannotBeReadStillAnswers) {
    // A long batch is read on another thread; an entry posted meanwhile must wait
    // behind it rather than overtake it.
    std::string batch = "[";
    // The 300 entries come to 8,291 characters, well above the 4,096 at which a batch is no longer
    // parsed on the calling thread.
    for (int i = 0; i < 300; ++i) {
        batch += fmt::format(R"({}[null,"Rec","record",[{}]])", i > 0 ? "," : "", i);
    }
    batch += "]";
    auto batchReply = std::make_shared<Reply>();
    auto entryReply = std::make_shared<Reply>();
    host->queue->executePostedText(batch, batchReply);
    host->queue->executePostedText(R"([null,"Rec","record",["last"]])", entryReply);
    ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->recorded.size() == 301; }));
    EXPECT_EQ(recorder->recorded.front(), "0");
    EXPECT_EQ(recorder->recorded.back(), "\"last\"");
    // With no callback id in the whole batch the answer is an empty array, not 300 zeros.
    EXPECT_EQ(batchReply->text(), "[]") << "no entry had a callback";
    EXPECT_EQ(entryReply.use_count(), 1) << "an entry without a callback lets its reply go";

    test::LogCapture log;
    auto broken = std::make_shared<Reply>();
    // The text stops after a comma, without the closing bracket. The reply is still answered, once
    // and with an empty array, so the page is not left waiting.
    host->queue->executePostedText(R"([["Rec1","Rec","record",[1]],)", broken);
    ASSERT_TRUE(RunLoop::runUntil([&] { return broken->answers == 1; }));
    EXPECT_EQ(broken->text(), "[]");
}

}  // namespace
}  // namespace vellora
