#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/URLRequest.h"
#include "platform/net/URLProtocolClient.h"

namespace vellora::platform {

// A handler for URLs the network cannot serve (private schemes). Classes of handlers
// are registered by name; the application's URL loads ask the registry first and go to
// the network only when no registered class accepts the request. One object answers
// one request.
class URLProtocol : public std::enable_shared_from_this<URLProtocol> {
  public:
    // What the registry knows of a handler class.
    struct Class {
        std::string name;
        std::function<bool(const URLRequest&)> canInitWithRequest;
        std::function<URLRequest(const URLRequest&)> canonicalRequestForRequest;
        std::function<bool(const URLRequest&, const URLRequest&)> requestIsCacheEquivalent;
        std::function<std::shared_ptr<URLProtocol>(URLRequest, std::shared_ptr<URLProtocolClient>)>
            create;
    };

    // The class of a subclass P with the static operations canInitWithRequest,
    // canonicalRequestForRequest and requestIsCacheEquivalent and a constructor
    // (URLRequest, client).
    template <typename P>
    static Class classOf(std::string name) {
        return Class{std::move(name), &P::canInitWithRequest, &P::canonicalRequestForRequest,
                     &P::requestIsCacheEquivalent,
                     [](URLRequest request, std::shared_ptr<URLProtocolClient> client) {
                         return std::static_pointer_cast<URLProtocol>(
                             std::make_shared<P>(std::move(request), std::move(client)));
                     }};
    }

    URLProtocol(URLRequest request, std::shared_ptr<URLProtocolClient> client);
    virtual ~URLProtocol() = default;
    URLProtocol(const URLProtocol&) = delete;
    URLProtocol& operator=(const URLProtocol&) = delete;

    virtual void startLoading() = 0;
    virtual void stopLoading() = 0;

    const URLRequest& request() const { return request_; }
    const std::shared_ptr<URLProtocolClient>& client() const { return client_; }

    // Registering a name again replaces that class; the class registered last is
    // asked first.
    static void registerClass(Class protocolClass);
    static void unregisterClass(std::string_view name);
    // The class that accepts the request, or nothing (the request goes to the network).
    static std::optional<Class> classForRequest(const URLRequest& request);
    // A handler object for the request, built on its canonical form; nothing when no
    // class accepts it.
    static std::shared_ptr<URLProtocol> protocolForRequest(
        const URLRequest& request, std::shared_ptr<URLProtocolClient> client);

  private:
    URLRequest request_;
    std::shared_ptr<URLProtocolClient> client_;
};

}  // namespace vellora::platform
