/*
 * Serves scripted HTTP replies to tests over loopback and records what was asked. The constructor
 * listens and starts an accept thread, which gives each connection its own thread running `serve`.
 * That loop cuts requests out of a byte buffer, stores them under the mutex, calls the test's
 * handler and writes its reply, then goes round again on the same connection unless the reply
 * calls for closing. The stop flag is shared with the connections, whose reads poll it, so the
 * destructor can join the threads. Handlers run on connection threads, possibly several at once,
 * so state they share needs its own locking.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestCertificates.h"

namespace vellora::test {

// One request as the server read it, raw bytes included.
struct ServedRequest {
    std::string method;
    // Path and query as sent, not percent-decoded.
    std::string target;
    // In the order received, duplicates kept and names in the client's own case.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string raw;  // head and body exactly as received
    // Common name of the client's certificate, the same for each request of a connection; unset
    // over plain HTTP or when the client gave none.
    std::optional<std::string> clientCertificateName;

    // Names compare without regard to case and the first match wins. A header that is present but
    // empty gives an empty string, an absent one nullopt. Sizes are compared first because
    // `std::equal` reads as many characters from `name` as `field` has.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [field, value] : headers) {
            if (field.size() == name.size() &&
                std::equal(field.begin(), field.end(), name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                })) {
                return value;
            }
        }
        return std::nullopt;
    }
};

// The defaults give an empty 200 that keeps the connection open. A non-zero `streamedLength` takes
// precedence over `body`, and `excess` goes out only with a reply that is not streamed. `reset`
// matters only when the connection is about to close anyway, so on an ordinary reply it changes
// nothing.
struct ServedReply {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Waits this long before answering (time-outs, abort).
    std::chrono::milliseconds delay{0};
    // Instead of body: this many bytes of a repeating pattern, streamed.
    std::uint64_t streamedLength = 0;
    // No "Content-Length": the body ends with the connection.
    bool untilClose = false;
    // Set: only this many body bytes are sent, then the connection closes.
    std::optional<std::uint64_t> closeAfter{};
    // Sent after the body, beyond what "Content-Length" announced; the connection then
    // closes.
    std::string excess{};
    // Set: a streamed body waits this long between blocks of 256 KiB.
    std::chrono::milliseconds blockDelay{0};
    // With closeAfter: the connection is reset (RST) rather than closed.
    bool reset = false;
};

// An HTTP/1.1 server on 127.0.0.1 (a free port) for tests: one thread per connection,
// keep-alive, optional TLS with an optional client certificate requirement.
class LoopbackHttpServer {
  public:
    using Handler = std::function<ServedReply(const ServedRequest&)>;

    struct Tls {
        TestIdentity identity;
        std::vector<TestIdentity> chain;
        // Set: a client certificate issued by this CA is required.
        std::optional<TestIdentity> clientCA;
    };

    explicit LoopbackHttpServer(Handler handler, std::optional<Tls> tls = std::nullopt)
        : handler_(std::move(handler)), tls_(std::move(tls)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free one, which `getsockname` reports below, so servers in
        // parallel tests don't collide.
        address.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (tls_) {
            context_ = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate(context_, tls_->identity.certificate());
            SSL_CTX_use_PrivateKey(context_, tls_->identity.key());
            for (const auto& extra : tls_->chain) {
                // The `add1` form takes its own reference, so the certificate in `chain` keeps its
                // owner.
                SSL_CTX_add1_chain_cert(context_, extra.certificate());
            }
            if (tls_->clientCA) {
                X509_STORE* store = SSL_CTX_get_cert_store(context_);
                X509_STORE_add_cert(store, tls_->clientCA->certificate());
                // `SSL_VERIFY_PEER` alone would let a client without a certificate through; the
                // second flag makes that handshake fail.
                SSL_CTX_set_verify(context_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                                   nullptr);
            }
        }
        // Started last: the thread uses the listener and the TLS context, which must be complete
        // by then. Clients may connect as soon as the constructor returns, since the socket is
        // already listening.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackHttpServer() {
        // Set before the shutdown, so that when `accept4` fails the accept loop sees the flag and
        // returns instead of trying again. The listener is closed only after the join, while no
        // thread uses its descriptor.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
        std::list<std::thread> workers;
        {
            // The accept thread has ended, so no worker can be added after the swap. The lock is
            // let go before joining, because a worker may still need it to record its request;
            // joining under it would deadlock.
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& worker : workers) {
            worker.join();
        }
        if (context_ != nullptr) {
            SSL_CTX_free(context_);
        }
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const {
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
               path;
    }
    // Counts accepted connections, those whose TLS handshake then fails included. Two requests
    // with a count of 1 show that the client reused its connection.
    int connections() const { return connections_; }
    // Returns a copy, so the caller can go through it while connections add more.
    std::vector<ServedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int handshakesFailed() const { return handshakesFailed_; }
    // Off: request bodies are read and dropped (large uploads in benchmarks); the request
    // is kept with an empty body and its head as raw.
    void setKeepBodies(bool keep) { keepBodies_ = keep; }

  private:
    // Reads and writes one connection, plain or TLS.
    struct Connection {
        int fd;
        SSL* ssl = nullptr;
        // The server's own flag; it outlives the connection because the destructor joins the
        // workers.
        const std::atomic<bool>* stopping;

        // Bytes read, 0 at the end, -1 on error; waits in short steps to notice stop.
        long read(char* buffer, std::size_t size) {
            for (;;) {
                // Bytes already decrypted sit inside the SSL object, where `poll` on the socket
                // can't see them. Without this check the loop could wait for data it already has.
                if (ssl != nullptr && SSL_pending(ssl) > 0) {
                    return SSL_read(ssl, buffer, static_cast<int>(size));
                }
                pollfd entry{fd, POLLIN, 0};
                // A step of 50 ms bounds how long an idle keep-alive connection holds up the
                // destructor.
                const int ready = ::poll(&entry, 1, 50);
                if (*stopping) {
                    return -1;
                }
                if (ready <= 0) {
                    continue;
                }
                if (ssl == nullptr) {
                    return ::recv(fd, buffer, size, 0);
                }
                const int n = SSL_read(ssl, buffer, static_cast<int>(size));
                if (n > 0) {
                    return n;
                }
                const int error = SSL_get_error(ssl, n);
                // The socket had bytes but they gave no application data yet, so wait for more.
                if (error == SSL_ERROR_WANT_READ) {
                    continue;
                }
                return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
            }
        }
        // Loops because a send may take only part of the data. A size of zero succeeds without
        // touching the socket, which `respond` relies on for an empty body or `excess`.
        bool write(const char* data, std::size_t size) {
            while (size > 0) {
                const long n = ssl != nullptr ? SSL_write(ssl, data, static_cast<int>(size))
                                              : ::send(fd, data, size, MSG_NOSIGNAL);
                if (n <= 0) {
                    return false;
                }
                data += n;
                size -= static_cast<std::size_t>(n);
            }
            return true;
        }
    };

    void acceptLoop() {
        while (!stopping_) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopping_) {
                    return;
                }
                continue;
            }
            ++connections_;
            const int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            std::lock_guard lock(mutex_);
            // Kept rather than detached, because `serve` uses this object; finished threads stay
            // in the list until the destructor joins them.
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        Connection connection{fd, nullptr, &stopping_};
        std::optional<std::string> clientName;
        if (context_ != nullptr) {
            connection.ssl = SSL_new(context_);
            SSL_set_fd(connection.ssl, fd);
            if (SSL_accept(connection.ssl) != 1) {
                ++handshakesFailed_;
                SSL_free(connection.ssl);
                ::close(fd);
                return;
            }
            // `get1` hands over a reference, hence the `X509_free`. The zeroed array leaves an
            // empty name when the subject has no common name.
            if (X509* peer = SSL_get1_peer_certificate(connection.ssl)) {
                char name[256] = {};
                X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, name,
                                          sizeof name);
                clientName = name;
                X509_free(peer);
            }
        }
        // Outlives a single request: bytes read beyond one request are the start of the next.
        std::string buffer;
        char chunk[65536];
        while (!stopping_) {
            // The head.
            std::size_t headEnd;
            while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
                const long n = connection.read(chunk, sizeof chunk);
                // Also the usual way out, when a keep-alive client closes between requests.
                if (n <= 0) {
                    return finish(connection);
                }
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
            ServedRequest request;
            request.clientCertificateName = clientName;
            const std::string head = buffer.substr(0, headEnd);
            std::size_t lineEnd = head.find("\r\n");
            const std::string requestLine = head.substr(0, lineEnd);
            const auto firstSpace = requestLine.find(' ');
            const auto secondSpace = requestLine.find(' ', firstSpace + 1);
            request.method = requestLine.substr(0, firstSpace);
            // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters
            // from 4: "/a".
            request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
            // `lineEnd` is the line break before the header to read. With "GET / HTTP/1.1" it is
            // 14, and the first header starts at 16. The last header has no break after it in
            // `head`, so `next` is npos and ends the loop.
            while (lineEnd != std::string::npos && lineEnd < head.size()) {
                const std::size_t next = head.find("\r\n", lineEnd + 2);
                const std::string line =
                    head.substr(lineEnd + 2,
                                next == std::string::npos ? std::string::npos : next - lineEnd - 2);
                const auto colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string value = line.substr(colon + 1);
                    // A value of spaces only becomes empty, as npos erases it all.
                    value.erase(0, value.find_first_not_of(' '));
                    request.headers.emplace_back(line.substr(0, colon), value);
                }
                lineEnd = next;
            }
            // Without the header the request is taken to have no body.
            std::size_t length = 0;
            if (const auto contentLength = request.header("Content-Length")) {
                length = std::stoull(*contentLength);
            }
            if (!keepBodies_) {
                request.raw = buffer.substr(0, headEnd + 4);
                buffer.erase(0, headEnd + 4);
                std::size_t left = length;
                // Part of the body may have arrived with the head. Of 100000 bytes with 300
                // already here, 99700 are left to read.
                const std::size_t taken = std::min(left, buffer.size());
                buffer.erase(0, taken);
                left -= taken;
                while (left > 0) {
                    // Never asks for more than is left, so the next request's bytes are not
                    // dropped with this body.
                    const long n = connection.read(chunk, std::min(left, sizeof chunk));
                    if (n <= 0) {
                        return finish(connection);
                    }
                    left -= static_cast<std::size_t>(n);
                }
                length = 0;
                // Adding 4 wraps round to 0, so with `length` 0 the loop below has nothing to wait
                // for.
                headEnd = static_cast<std::size_t>(-4);
            }
            while (buffer.size() < headEnd + 4 + length) {
                const long n = connection.read(chunk, sizeof chunk);
                if (n <= 0) {
                    return finish(connection);
                }
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
            if (keepBodies_) {
                request.body = buffer.substr(headEnd + 4, length);
                request.raw = buffer.substr(0, headEnd + 4 + length);
                buffer.erase(0, headEnd + 4 + length);
            }
            {
                std::lock_guard lock(mutex_);
                // Recorded before the handler runs, so a client holding its reply finds the
                // request in `requests()`. The lock is released before the call, so a handler may
                // call that too.
                requests_.push_back(request);
            }
            const ServedReply reply = handler_(request);
            const auto until = std::chrono::steady_clock::now() + reply.delay;
            // Sleeps in steps of 10 ms so that a long delay doesn't hold up the destructor.
            while (!stopping_ && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // These replies end the connection because the byte count no longer matches the
            // announced length, or none was announced; reusing it would confuse the client's
            // framing. `closeAfter` counts as set even when it is 0.
            if (stopping_ || !respond(connection, request, reply) || reply.untilClose ||
                reply.closeAfter || !reply.excess.empty()) {
                if (reply.reset) {
                    // Lingering on with a time of zero makes `close` send RST. `SSL_shutdown` is
                    // skipped, so a TLS client gets no closing alert either.
                    const linger abort{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                    if (connection.ssl != nullptr) {
                        SSL_free(connection.ssl);
                    }
                    ::close(fd);
                    return;
                }
                return finish(connection);
            }
        }
        finish(connection);
    }

    static bool respond(Connection& connection, const ServedRequest& request,
                        const ServedReply& reply) {
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        for (const auto& [name, value] : reply.headers) {
            head += name + ": " + value + "\r\n";
        }
        const std::uint64_t length =
            reply.streamedLength > 0 ? reply.streamedLength : reply.body.size();
        if (!reply.untilClose) {
            // Announces the full length even when `closeAfter` cuts the body: 1000 bytes with
            // `closeAfter` 100 announce 1000 and send 100. A handler that lists this header itself
            // would send it twice.
            head += "Content-Length: " + std::to_string(length) + "\r\n";
        } else {
            head += "Connection: close\r\n";
        }
        head += "\r\n";
        if (!connection.write(head.data(), head.size())) {
            return false;
        }
        // The head still carries the length a GET would have had.
        if (request.method == "HEAD") {
            return true;
        }
        if (reply.streamedLength == 0) {
            const std::size_t sent = static_cast<std::size_t>(
                std::min<std::uint64_t>(reply.closeAfter.value_or(length), reply.body.size()));
            return connection.write(reply.body.data(), sent) &&
                   connection.write(reply.excess.data(), reply.excess.size());
        }
        std::string block(256 * 1024, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) {
            // The pattern restarts with each block: 262144 is not a multiple of 26, so byte 262143
            // is 'l' and byte 262144 is 'a' again. A test checking content must take the offset
            // modulo the block size first.
            block[i] = static_cast<char>('a' + i % 26);
        }
        std::uint64_t left = std::min(reply.streamedLength, reply.closeAfter.value_or(length));
        while (left > 0) {
            if (reply.blockDelay.count() > 0) {
                std::this_thread::sleep_for(reply.blockDelay);
            }
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            if (!connection.write(block.data(), n)) {
                return false;
            }
            left -= n;
        }
        return true;
    }

    // Sends the TLS closing alert, so the client can tell a proper end from a cut. The connection
    // must not be used afterwards.
    static void finish(Connection& connection) {
        if (connection.ssl != nullptr) {
            SSL_shutdown(connection.ssl);
            SSL_free(connection.ssl);
        }
        ::close(connection.fd);
    }

    Handler handler_;
    std::optional<Tls> tls_;
    // Null means plain HTTP; `serve` decides by this.
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> keepBodies_{true};
    std::atomic<int> connections_{0};
    std::atomic<int> handshakesFailed_{0};
    std::thread acceptor_;
    // Guards `workers_` and `requests_`; the counters and flags are atomic instead.
    mutable std::mutex mutex_;
    std::list<std::thread> workers_;
    std::vector<ServedRequest> requests_;
};

}  // namespace vellora::test
