#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLLoader.h"
#include "platform/net/URLProtocol.h"

namespace vellora::platform {
namespace {

// Answers "loadertest:" URLs by their host: "now" at once, "thread" from another
// thread in two blocks, "fail" with an error, "never" not at all.
class ScriptedProtocol : public URLProtocol {
  public:
    using URLProtocol::URLProtocol;
    static bool canInitWithRequest(const URLRequest& request) {
        return request.url.scheme() == "loadertest";
    }
    static URLRequest canonicalRequestForRequest(const URLRequest& request) { return request; }
    static bool requestIsCacheEquivalent(const URLRequest&, const URLRequest&) { return false; }

    void startLoading() override {
        const std::string host = request().url.host().value_or("");
        if (host == "now") {
            respond({'o', 'k'});
        } else if (host == "thread") {
            worker = std::thread([this] { respond({'a', 'b'}, {'c'}); });
        } else if (host == "fail") {
            client()->didFailWithError("The disk went away");
        }
    }
    void stopLoading() override { ++stops; }
    ~ScriptedProtocol() override {
        if (worker.joinable()) {
            worker.join();
        }
    }

    static inline int stops = 0;

  private:
    void respond(std::vector<std::uint8_t> first, std::vector<std::uint8_t> second = {}) {
        client()->didReceiveResponse(
            HTTPURLResponse(request().url, 200, "HTTP/1.1", {{"Content-Type", "text/plain"}}),
            URLCacheStoragePolicy::NotAllowed);
        client()->didLoadData(std::move(first));
        if (!second.empty()) {
            client()->didLoadData(std::move(second));
        }
        client()->didFinishLoading();
    }
    std::thread worker;
};

class URLLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        URLProtocol::registerClass(URLProtocol::classOf<ScriptedProtocol>("ScriptedProtocol"));
        ScriptedProtocol::stops = 0;
    }
    void TearDown() override { URLProtocol::unregisterClass("ScriptedProtocol"); }

    // Loads and waits for the completion; nothing when it never came.
    std::optional<URLLoadResult> loadAndWait(const std::string& url) {
        auto delivered = std::make_shared<std::optional<URLLoadResult>>();
        auto calls = std::make_shared<int>(0);
        URLLoader::load(URLRequest(*URL::URLWithString(url)),
                        [delivered, calls](const URLLoadResult& result) {
                            *delivered = result;
                            ++*calls;
                        });
        EXPECT_FALSE(delivered->has_value()) << "the completion comes in a later turn";
        RunLoop::runUntil([&] { return delivered->has_value(); }, std::chrono::seconds(5));
        RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_LE(*calls, 1);
        return *delivered;
    }
};

TEST_F(URLLoaderTest, RegisteredHandlersAnswerFromAnyThreadInOneResult) {
    for (const std::string host : {"now", "thread"}) {
        SCOPED_TRACE(host);
        const auto result = loadAndWait("loadertest://" + host + "/file.txt");
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->error.has_value());
        ASSERT_TRUE(result->response.has_value());
        EXPECT_EQ(result->response->statusCode, 200);
        EXPECT_EQ(result->response->headerFields.at("Content-Type"), "text/plain");
        EXPECT_EQ(result->cacheStoragePolicy, URLCacheStoragePolicy::NotAllowed);
        const std::vector<std::uint8_t> expected = host == "now"
                                                       ? std::vector<std::uint8_t>{'o', 'k'}
                                                       : std::vector<std::uint8_t>{'a', 'b', 'c'};
        EXPECT_EQ(result->body, expected);
    }
}

TEST_F(URLLoaderTest, FailuresAndUnhandledSchemesArriveAsErrors) {
    const auto failed = loadAndWait("loadertest://fail/");
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->error, "The disk went away");
    EXPECT_FALSE(failed->response.has_value());

    const auto unhandled = loadAndWait("gopher://example.org/");
    ASSERT_TRUE(unhandled.has_value());
    ASSERT_TRUE(unhandled->error.has_value());
    EXPECT_NE(unhandled->error->find("gopher://example.org/"), std::string::npos);
    EXPECT_FALSE(unhandled->response.has_value());
}

TEST_F(URLLoaderTest, CancelStopsTheHandlerAndSilencesTheCompletion) {
    bool called = false;
    const auto loader = URLLoader::load(URLRequest(*URL::URLWithString("loadertest://never/")),
                                        [&](const URLLoadResult&) { called = true; });
    loader->cancel();
    loader->cancel();
    EXPECT_EQ(ScriptedProtocol::stops, 1);

    // A load that already ended is only silenced.
    const auto ended = URLLoader::load(URLRequest(*URL::URLWithString("loadertest://now/")),
                                       [&](const URLLoadResult&) { called = true; });
    ended->cancel();
    RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(called);
    EXPECT_EQ(ScriptedProtocol::stops, 1);
}

TEST_F(URLLoaderTest, HttpThatNoHandlerTakesGoesToTheNetworkAndCanBeCancelled) {
    test::LoopbackHttpServer server([](const test::ServedRequest& request) {
        test::ServedReply reply;
        reply.headers = {{"Content-Type", "text/plain"}};
        reply.body = request.method + " " + request.body;
        reply.delay = request.target == "/slow" ? std::chrono::seconds(3) : std::chrono::seconds(0);
        return reply;
    });
    URLRequest request(*URL::URLWithString(server.url("/echo")));
    request.httpMethod = "POST";
    request.body = {'h', 'i'};
    std::optional<URLLoadResult> result;
    URLLoader::load(request, [&](const URLLoadResult& r) { result = r; });
    RunLoop::runUntil([&] { return result.has_value(); });
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->error) << *result->error;
    ASSERT_TRUE(result->response);
    EXPECT_EQ(result->response->statusCode, 200);
    EXPECT_EQ(result->body, (std::vector<std::uint8_t>{'P', 'O', 'S', 'T', ' ', 'h', 'i'}));

    bool called = false;
    const auto slow = URLLoader::load(URLRequest(*URL::URLWithString(server.url("/slow"))),
                                      [&](const URLLoadResult&) { called = true; });
    RunLoop::runUntil([&] { return server.requests().size() == 2; });
    slow->cancel();
    RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace vellora::platform
