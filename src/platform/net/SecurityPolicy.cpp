/*
 * Decides whether a server's certificate chain is acceptable, and loads the certificates a bundle
 * pins. The sets are read from disk once per bundle path and shared as immutable objects.
 * evaluateServerTrust() first turns down a contradictory configuration, then asks ServerTrust for
 * the system's verdict, and when pinning is on asks again with the pinned certificates as anchors.
 */
#include "platform/net/SecurityPolicy.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/net/NetLibraries.h"

namespace vellora::platform {

// A shorter string sorts first whatever its bytes: {0x30} comes before {0x02, 0x01}. Two empty
// strings compare as equal without reaching memcmp, whose pointers could then be null.
bool DEROrder::operator()(const Bytes& a, const Bytes& b) const {
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return !a.empty() && std::memcmp(a.data(), b.data(), a.size()) < 0;
}

// A null set becomes an empty one, so pinned_ can be dereferenced without a check.
SecurityPolicy::SecurityPolicy(SSLPinningMode mode, bool allowInvalidCertificates,
                               bool validatesDomainName,
                               std::shared_ptr<const CertificateSet> pinnedCertificates)
    : mode_(mode),
      allowInvalid_(allowInvalidCertificates),
      validatesDomainName_(validatesDomainName),
      pinned_(pinnedCertificates ? std::move(pinnedCertificates)
                                 : std::make_shared<const CertificateSet>()) {
}

std::shared_ptr<const SecurityPolicy> SecurityPolicy::defaultPolicy() {
    static const auto policy =
        std::make_shared<const SecurityPolicy>(SSLPinningMode::None, false, true, nullptr);
    return policy;
}

std::shared_ptr<const CertificateSet> SecurityPolicy::certificatesInBundle(
    const std::filesystem::path& bundlePath) {
    if (!net().loaded()) {
        // Nothing can be read as a certificate, and no request is made.
        return std::make_shared<const CertificateSet>();
    }
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<const CertificateSet>> loaded;
    // Held while the folder is read, so two threads asking for the same bundle do not both load
    // it.
    const std::lock_guard lock(mutex);
    if (const auto it = loaded.find(bundlePath); it != loaded.end()) {
        return it->second;
    }
    auto certificates = std::make_shared<CertificateSet>();
    std::error_code error;
    const auto folder = bundlePath / "www" / "certificates";
    // The error_code overloads keep a missing folder from throwing: the error is set, the loop
    // does not run and the set stays empty.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const auto& path = it->path();
        if (path.extension() != ".cer" || !it->is_regular_file(error)) {
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        Bytes der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const unsigned char* bytes = der.data();
        X509* certificate = net().d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
        // d2i_X509 moves bytes past what it parsed. A 900-byte file holding an 898-byte
        // certificate stops two bytes short of the end and is refused.
        const bool whole = certificate != nullptr && bytes == der.data() + der.size();
        net().X509_free(certificate);
        if (!in.good() && !in.eof()) {
            Log::format("Could not read the certificate file {}", path.filename().string());
            continue;
        }
        if (!whole) {
            Log::format("Skipped {}: not a DER certificate", path.filename().string());
            continue;
        }
        certificates->insert(std::move(der));
    }
    std::shared_ptr<const CertificateSet> result = std::move(certificates);
    // An empty result is kept too; files added to the folder later are not seen by this process.
    loaded.emplace(bundlePath, result);
    return result;
}

bool SecurityPolicy::evaluateServerTrust(const ServerTrust& trust,
                                         const std::string& domain) const {
    if (allowInvalid_ && validatesDomainName_ &&
        (mode_ == SSLPinningMode::None || pinned_->empty())) {
        Log::write(
            "In order to validate a domain name for self signed certificates, you MUST use "
            "pinning.");
        return false;
    }
    const std::optional<std::string> host =
        validatesDomainName_ ? std::optional<std::string>(domain) : std::nullopt;
    if (mode_ == SSLPinningMode::None) {
        // Invalid certificates are allowed here only with the name check off, since the test above
        // has returned for the other case.
        return allowInvalid_ || trust.evaluate(host).trusted;
    }
    // Pinning adds to the system's verdict; it replaces it only when invalid certificates are
    // allowed.
    if (!allowInvalid_ && !trust.evaluate(host).trusted) {
        return false;
    }
    const std::vector<Bytes> anchors(pinned_->begin(), pinned_->end());
    const auto pinnedEvaluation = trust.evaluateWithAnchors(anchors, host);
    if (!pinnedEvaluation.trusted) {
        return false;
    }
    // From the root end of the path that was built.
    for (auto it = pinnedEvaluation.chain.rbegin(); it != pinnedEvaluation.chain.rend(); ++it) {
        // The match is on exact DER bytes. With a pinned intermediate the path may end there, and
        // the first lookup finds it.
        if (pinned_->count(*it) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace vellora::platform
