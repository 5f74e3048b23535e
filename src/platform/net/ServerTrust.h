#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"

namespace vellora::platform {

// What a TLS server presented for one connection: the host asked for and the peer's
// certificate chain (DER, leaf first, as sent). Evaluation builds a path from the
// leaf to an anchor with OpenSSL.
class ServerTrust {
  public:
    ServerTrust(std::string host, std::vector<Bytes> chain)
        : host_(std::move(host)), chain_(std::move(chain)) {}

    const std::string& host() const { return host_; }
    const std::vector<Bytes>& certificateChain() const { return chain_; }

    struct Evaluation {
        bool trusted = false;
        // The path that was built, leaf first, anchor last (also when refused, as far
        // as it got).
        std::vector<Bytes> chain;
    };

    // Against the system's trust store (OpenSSL's default locations, so SSL_CERT_FILE
    // and SSL_CERT_DIR apply). With a host name the leaf must be for that host (an IP
    // literal is matched as an address); without, any server certificate passes.
    Evaluation evaluate(const std::optional<std::string>& hostName) const;
    // Against these DER certificates alone as anchors; any of them may end the path,
    // a root or not.
    Evaluation evaluateWithAnchors(const std::vector<Bytes>& anchors,
                                   const std::optional<std::string>& hostName) const;

  private:
    std::string host_;
    std::vector<Bytes> chain_;
};

}  // namespace vellora::platform
