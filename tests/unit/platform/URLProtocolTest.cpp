#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/net/URLProtocol.h"

namespace vellora::platform {
namespace {

URLRequest requestFor(const char* text) {
    return URLRequest(*URL::URLWithString(text));
}

// A handler that accepts one scheme and canonicalises by dropping the fragment.
template <int Tag>
class SchemeProtocol : public URLProtocol {
  public:
    using URLProtocol::URLProtocol;
    static inline std::string scheme = "test";
    static bool canInitWithRequest(const URLRequest& request) {
        return request.url.scheme() == scheme;
    }
    static URLRequest canonicalRequestForRequest(const URLRequest& request) {
        const std::string& text = request.url.absoluteString();
        return URLRequest(*URL::URLWithString(text.substr(0, text.find('#'))));
    }
    static bool requestIsCacheEquivalent(const URLRequest&, const URLRequest&) { return false; }
    void startLoading() override {}
    void stopLoading() override {}
    static constexpr int tag = Tag;
};

class URLProtocolTest : public ::testing::Test {
  protected:
    void TearDown() override {
        URLProtocol::unregisterClass("first");
        URLProtocol::unregisterClass("second");
    }
};

TEST_F(URLProtocolTest, RequestsNoClassAcceptsGoToTheNetwork) {
    URLProtocol::registerClass(URLProtocol::classOf<SchemeProtocol<1>>("first"));
    EXPECT_EQ(URLProtocol::protocolForRequest(requestFor("https://example.org/"), nullptr),
              nullptr);
    EXPECT_FALSE(URLProtocol::classForRequest(requestFor("https://example.org/")).has_value());
}

TEST_F(URLProtocolTest, TheClassRegisteredLastIsAskedFirstAndGetsTheCanonicalRequest) {
    URLProtocol::registerClass(URLProtocol::classOf<SchemeProtocol<1>>("first"));
    URLProtocol::registerClass(URLProtocol::classOf<SchemeProtocol<2>>("second"));
    const auto protocol = URLProtocol::protocolForRequest(requestFor("test://h/x#frag"), nullptr);
    ASSERT_NE(protocol, nullptr);
    EXPECT_NE(dynamic_cast<SchemeProtocol<2>*>(protocol.get()), nullptr);
    EXPECT_EQ(protocol->request().url.absoluteString(), "test://h/x");

    URLProtocol::unregisterClass("second");
    EXPECT_EQ(URLProtocol::classForRequest(requestFor("test://h/x"))->name, "first");
    // Registering a name again replaces it and moves it to the front.
    URLProtocol::registerClass(URLProtocol::classOf<SchemeProtocol<2>>("second"));
    URLProtocol::registerClass(URLProtocol::classOf<SchemeProtocol<1>>("first"));
    EXPECT_EQ(URLProtocol::classForRequest(requestFor("test://h/x"))->name, "first");
}

}  // namespace
}  // namespace vellora::platform
