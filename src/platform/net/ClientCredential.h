#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"

namespace vellora::platform {

// A client identity for TLS: certificate, private key and the certificates that
// lead to its issuer. Immutable once made; shared by the tasks that present it.
class ClientCredential {
  public:
    // From PKCS #12 bytes and their password; nothing when the bytes do not parse, the
    // password is wrong or the file holds no key with its certificate. Files encrypted
    // with the legacy RC2 or 3DES schemes load too.
    static std::shared_ptr<const ClientCredential> importPKCS12(const Bytes& pkcs12,
                                                                const std::string& password);

    // DER of the leaf, and of the other certificates in the order stored.
    const Bytes& certificate() const { return certificate_; }
    const std::vector<Bytes>& certificates() const { return chain_; }
    // The key as unencrypted PKCS #8 DER; stays in memory only.
    const Bytes& privateKey() const { return key_; }

    ~ClientCredential();
    ClientCredential(Bytes certificate, std::vector<Bytes> chain, Bytes key)
        : certificate_(std::move(certificate)), chain_(std::move(chain)), key_(std::move(key)) {}
    ClientCredential(const ClientCredential&) = delete;
    ClientCredential& operator=(const ClientCredential&) = delete;

  private:
    static std::shared_ptr<const ClientCredential> parsePKCS12(const Bytes& pkcs12,
                                                               const std::string& password);
    Bytes certificate_;
    std::vector<Bytes> chain_;
    Bytes key_;
};

}  // namespace vellora::platform
