#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/net/ServerTrust.h"

namespace vellora::platform {

enum class SSLPinningMode { None, Certificate };

// DER certificates compared as byte strings: by length, then by content.
struct DEROrder {
    bool operator()(const Bytes& a, const Bytes& b) const;
};
using CertificateSet = std::set<Bytes, DEROrder>;

// How server certificates are judged: with the system's trust, optionally also pinned
// to a set of certificates, optionally without the host name check. Immutable; a new
// mode is a new policy.
class SecurityPolicy {
  public:
    SecurityPolicy(SSLPinningMode mode, bool allowInvalidCertificates, bool validatesDomainName,
                   std::shared_ptr<const CertificateSet> pinnedCertificates);

    // System trust with the host name checked, nothing pinned.
    static std::shared_ptr<const SecurityPolicy> defaultPolicy();

    // Every "*.cer" file of the bundle's "www/certificates" folder, read whole. Read once
    // per bundle folder and kept; a file that is not a DER certificate is logged and left
    // out. An empty or missing folder gives an empty set.
    static std::shared_ptr<const CertificateSet> certificatesInBundle(
        const std::filesystem::path& bundlePath);

    bool evaluateServerTrust(const ServerTrust& trust, const std::string& domain) const;

    SSLPinningMode pinningMode() const { return mode_; }
    bool allowInvalidCertificates() const { return allowInvalid_; }
    bool validatesDomainName() const { return validatesDomainName_; }
    const CertificateSet& pinnedCertificates() const { return *pinned_; }

  private:
    SSLPinningMode mode_;
    bool allowInvalid_;
    bool validatesDomainName_;
    std::shared_ptr<const CertificateSet> pinned_;
};

}  // namespace vellora::platform
