#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/net/ClientCredential.h"
#include "platform/net/HTTPBody.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/net/NetworkError.h"
#include "platform/net/ServerTrust.h"

namespace vellora::platform {

// One HTTP(S) exchange on the process's transport: a single libcurl multi handle driven
// by the GLib main loop, so no thread waits for a request. Every callback runs on the
// main thread, outside the transport's own calls (a callback may start or cancel tasks),
// and in order: response heads, progress, then exactly one completion.
//
// Nothing is cached and no cookie is sent or kept. Plain HTTP connections are kept
// alive and reused. A TLS connection (and its session) is reused only by tasks of the
// same ConnectionPool, whose owner promises they all judge servers alike and show the
// same client certificate; a TLS task without a pool gets a connection of its own.
//
// Redirects are followed here, not by curl, as browsers do: 303 and (for POST) 301/302
// become a GET without body or body headers, 307/308 repeat the method and body, a loop
// or more than 20 hops fails, and a hop to another origin drops Authorization and Cookie.
class HTTPTask : public std::enable_shared_from_this<HTTPTask> {
  public:
    struct Request {
        URL url;
        std::string method = "GET";
        // In order; a header from here replaces a default the transport would add.
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<HTTPBody> body;
        // Seconds without any bytes moving before the task fails; 60 when not above zero.
        double timeoutInterval = 60;
        // When false, a redirect response completes the task itself.
        bool followRedirects = true;
        // Set: every hop must be https; a plain http URL or redirect fails the task.
        bool requireTLS = false;
        // Most bytes kept in memory for the body (after decoding); past it the task fails
        // with ResponseTooLarge and what it held is freed. 0: no limit. Bodies streamed to
        // downloadFile or bodySink are not bounded here.
        std::uint64_t maxBodySize = 0;
        // False: the body is handed over as the server encoded it (gzip, br, ...).
        bool decodeContent = true;
        // Set: connections and TLS sessions are shared with the other tasks of this pool.
        std::shared_ptr<class ConnectionPool> connectionPool;
        // Set: the body of the final response is streamed into this file (created or
        // truncated), not kept in memory.
        std::optional<std::filesystem::path> downloadFile;
        // Set: the body of the final response is handed here as it arrives, in place of
        // memory or downloadFile. It runs inside the transport's call, so it must not start
        // or cancel tasks; false fails the task with CannotWriteToFile.
        std::function<bool(const HTTPURLResponse&, const std::uint8_t* data, std::size_t size)>
            bodySink;
        // Decides a TLS server before any request byte is sent; unset: the system's
        // trust with the host name checked.
        std::function<bool(const ServerTrust&)> serverTrustHandler;
        // Asked when a TLS connection is made; the identity is shown if the server asks.
        std::function<std::shared_ptr<const ClientCredential>()> clientCredential;

        explicit Request(URL requestURL) : url(std::move(requestURL)) {}
    };

    struct Result {
        std::optional<HTTPURLResponse> response;
        Bytes body;  // empty when streamed to a file
        std::optional<NetworkError> error;
    };

    struct Callbacks {
        std::function<void(const HTTPURLResponse&)> didReceiveResponse;
        std::function<void(std::uint64_t sent, std::uint64_t total)> didSendBodyData;
        // total is 0 when the length is unknown.
        std::function<void(std::uint64_t received, std::uint64_t total)> didReceiveData;
        std::function<void(Result&)> didComplete;
    };

    // Starts the task. Refusals found at once (an unusable URL or header) complete it in a
    // later main-loop turn, as every completion comes. Main thread only.
    static std::shared_ptr<HTTPTask> start(Request request, Callbacks callbacks);

    // Stops the task; it completes with the Cancelled kind in a later turn, unless it had
    // already completed. Main thread only.
    void cancel();
    bool isFinished() const;

    // The response head once it has arrived.
    const std::optional<HTTPURLResponse>& response() const;

    struct State;
    explicit HTTPTask(std::unique_ptr<State> state);
    ~HTTPTask();
    HTTPTask(const HTTPTask&) = delete;
    HTTPTask& operator=(const HTTPTask&) = delete;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace vellora::platform
