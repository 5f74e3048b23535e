#pragma once

#include <memory>

namespace vellora::platform {

// Connections and TLS sessions that HTTP tasks share. Only tasks that judge servers
// alike and show the same client certificate may share one: a reused connection or a
// resumed session skips the handshake, and with it the trust decision. The owner makes a
// new pool whenever its trust decision or client certificate changes; the old pool's
// connections close once the last task holding it has ended. Main thread only.
class ConnectionPool {
  public:
    static std::shared_ptr<ConnectionPool> make();
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // The curl share handle (CURLSH*), made on first use; null when curl is missing.
    void* handle() const;

  private:
    ConnectionPool();
    mutable void* share_ = nullptr;
};

}  // namespace vellora::platform
