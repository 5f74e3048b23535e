#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "platform/foundation/Sandbox.h"
#include "plugins/file/VLRFile.h"
#include "plugins/file/VLRFilesystemURLProtocol.h"

namespace vellora {
namespace {

// Records what the protocol reports. The empty optionals tell a callback that did not come from
// one that delivered something.
class RecordingClient : public platform::URLProtocolClient {
  public:
    void didReceiveResponse(const platform::HTTPURLResponse& r,
                            platform::URLCacheStoragePolicy p) override {
        response.emplace(r);
        policy = p;
    }
    void didLoadData(std::vector<std::uint8_t> data) override {
        // Appends, because a protocol may deliver the body in several pieces.
        body.insert(body.end(), data.begin(), data.end());
    }
    void didFinishLoading() override { finished = true; }
    void didFailWithError(const std::string& description) override { failure = description; }

    std::optional<platform::HTTPURLResponse> response;
    // Starts with the opposite of the expected value, so finding NotAllowed proves that the
    // protocol passed it.
    platform::URLCacheStoragePolicy policy = platform::URLCacheStoragePolicy::Allowed;
    std::vector<std::uint8_t> body;
    bool finished = false;
    std::optional<std::string> failure;
};

class VLRFilesystemURLProtocolTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        controller = loadController();
        // Gets no command delegate, since these tests load URLs and run no commands.
        plugin = std::make_shared<VLRFile>();
        plugin->setViewController(controller);
        plugin->pluginInitialize();
    }

    std::shared_ptr<RecordingClient> load(const char* text) {
        auto client = std::make_shared<RecordingClient>();
        // The text must be a valid URL, because the parsed result is used without a check.
        const platform::URLRequest request(*platform::URL::URLWithString(text));
        const auto protocol = platform::URLProtocol::protocolForRequest(request, client);
        // The cast gives null both when no protocol took the request and when another one did, so
        // one check covers both. The test goes on after a failure, which is why the pointer is
        // tested again before loading.
        EXPECT_NE(dynamic_cast<VLRFilesystemURLProtocol*>(protocol.get()), nullptr) << text;
        if (protocol) {
            protocol->startLoading();
        }
        return client;
    }

    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<VLRFile> plugin;
};

TEST_F(VLRFilesystemURLProtocolTest, AnExistingFileIsServedWithItsTypeAndNeverCached) {
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream(platform::Sandbox::current().documents() / "x.css") << "body{}";
    const auto client = load("vlrfile://localhost/persistent/x.css");
    ASSERT_TRUE(client->response);
    EXPECT_EQ(client->response->statusCode, 200);
    EXPECT_EQ(client->response->httpVersion, "HTTP/1.1");
    EXPECT_EQ(client->response->url.absoluteString(), "vlrfile://localhost/persistent/x.css");
    // Compares the whole map, so an additional header would fail the test as well.
    EXPECT_EQ(client->response->headerFields,
              (std::map<std::string, std::string>{{"Cache-Control", "no-cache"},
                                                  {"Content-Type", "text/css"}}));
    EXPECT_EQ(client->policy, platform::URLCacheStoragePolicy::NotAllowed);
    EXPECT_EQ(std::string(client->body.begin(), client->body.end()), "body{}");
    EXPECT_TRUE(client->finished);
}

TEST_F(VLRFilesystemURLProtocolTest, MissingFilesAndUnknownFileSystemsAnswer404WithoutBody) {
    // A missing file, an unknown file system and a URL that names no file system get the same
    // answer. It is a normal response that finishes, not a loading error, and it carries no
    // Content-Type because there is no body.
    for (const char* url : {"vlrfile://localhost/persistent/missing.css",
                            "vlrfile://localhost/nosuchfs/x.css", "vlrfile://localhost/"}) {
        const auto client = load(url);
        ASSERT_TRUE(client->response) << url;
        EXPECT_EQ(client->response->statusCode, 404) << url;
        EXPECT_EQ(client->response->headerFields,
                  (std::map<std::string, std::string>{{"Cache-Control", "no-cache"}}));
        EXPECT_TRUE(client->body.empty());
        EXPECT_TRUE(client->finished);
    }
}

TEST(VLRFilesystemURLProtocol, AcceptsItsSchemeOnlyAndComparesResourceSpecifiers) {
    const auto request = [](const char* text) {
        return platform::URLRequest(*platform::URL::URLWithString(text));
    };
    EXPECT_TRUE(VLRFilesystemURLProtocol::canInitWithRequest(request("vlrfile://localhost/a")));
    // The scheme is compared with regard to case, so the upper-case spelling is left to other
    // protocols.
    EXPECT_FALSE(VLRFilesystemURLProtocol::canInitWithRequest(request("VLRFILE://localhost/a")));
    EXPECT_FALSE(VLRFilesystemURLProtocol::canInitWithRequest(request("file:///a")));
    EXPECT_TRUE(VLRFilesystemURLProtocol::requestIsCacheEquivalent(
        request("vlrfile://localhost/persistent/a"), request("vlrfile://localhost/persistent/a")));
    EXPECT_FALSE(VLRFilesystemURLProtocol::requestIsCacheEquivalent(
        request("vlrfile://localhost/persistent/a"), request("vlrfile://localhost/persistent/b")));
    const auto canonical =
        VLRFilesystemURLProtocol::canonicalRequestForRequest(request("vlrfile://localhost/x?y"));
    // The canonical request keeps the URL as it was, including its query.
    EXPECT_EQ(canonical.url.absoluteString(), "vlrfile://localhost/x?y");
}

}  // namespace
}  // namespace vellora
