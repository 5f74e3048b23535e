/*
 * Turns a password-protected PKCS #12 archive into a ClientCredential that holds plain DER. The
 * first try uses OpenSSL's current algorithms; if it gives nothing, a second one runs with the
 * legacy algorithms switched on for this thread. Both go through parsePKCS12, which hands out a
 * credential only when the key matches the leaf certificate. The key bytes are overwritten when
 * the credential is destroyed.
 */
#include "platform/net/ClientCredential.h"

#include <string.h>

#include "platform/net/NetLibraries.h"

namespace vellora::platform {
namespace {

// Encodes in two calls, as OpenSSL's i2d functions expect: with a null target they just return the
// length, then they write through out and move it forward. That is why out is a copy of the data
// pointer. A length of zero or less gives empty bytes.
template <typename T>
Bytes der(int (*encode)(const T*, unsigned char**), const T* object) {
    const int length = encode(object, nullptr);
    if (length <= 0) {
        return {};
    }
    Bytes bytes(static_cast<std::size_t>(length));
    unsigned char* out = bytes.data();
    encode(object, &out);
    return bytes;
}

// The legacy algorithms (RC2, 3DES with SHA-1 key derivation) that many CAs and older
// tools still use for PKCS #12, in a library context of their own made current for this
// thread during one parse only, so nothing else in the process can use them.
class LegacyAlgorithms {
  public:
    // Both providers are needed: once a context loads one explicitly, OpenSSL no longer adds the
    // default one by itself. The switch waits until both have loaded, so a non-null previous_ also
    // means that there is a switch to undo.
    LegacyAlgorithms() : context_(net().OSSL_LIB_CTX_new()) {
        if (context_ != nullptr) {
            legacy_ = net().OSSL_PROVIDER_load(context_, "legacy");
            default_ = net().OSSL_PROVIDER_load(context_, "default");
        }
        if (legacy_ != nullptr && default_ != nullptr) {
            previous_ = net().OSSL_LIB_CTX_set0_default(context_);
        }
    }
    // The order matters: the thread goes back to its former context first, then the providers are
    // unloaded, and the context they belong to is freed last.
    ~LegacyAlgorithms() {
        if (previous_ != nullptr) {
            net().OSSL_LIB_CTX_set0_default(previous_);
        }
        if (legacy_ != nullptr) {
            net().OSSL_PROVIDER_unload(legacy_);
        }
        if (default_ != nullptr) {
            net().OSSL_PROVIDER_unload(default_);
        }
        net().OSSL_LIB_CTX_free(context_);
    }
    LegacyAlgorithms(const LegacyAlgorithms&) = delete;
    LegacyAlgorithms& operator=(const LegacyAlgorithms&) = delete;
    bool active() const { return previous_ != nullptr; }

  private:
    OSSL_LIB_CTX* context_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
    OSSL_LIB_CTX* previous_ = nullptr;
};

}  // namespace

std::shared_ptr<const ClientCredential> ClientCredential::importPKCS12(
    const Bytes& pkcs12, const std::string& password) {
    if (!net().loaded()) {
        return nullptr;
    }
    if (auto credential = parsePKCS12(pkcs12, password)) {
        return credential;
    }
    net().ERR_clear_error();
    const LegacyAlgorithms legacy;
    if (!legacy.active()) {
        return nullptr;
    }
    // Everything kept is DER, so nothing outlives the legacy context.
    auto credential = parsePKCS12(pkcs12, password);
    net().ERR_clear_error();
    return credential;
}

std::shared_ptr<const ClientCredential> ClientCredential::parsePKCS12(const Bytes& pkcs12,
                                                                      const std::string& password) {
    const unsigned char* bytes = pkcs12.data();
    PKCS12* archive = net().d2i_PKCS12(nullptr, &bytes, static_cast<long>(pkcs12.size()));
    if (archive == nullptr) {
        return nullptr;
    }
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* others = nullptr;
    const bool parsed =
        net().PKCS12_parse(archive, password.c_str(), &key, &certificate, &others) == 1;
    // The parsed objects do not depend on the archive, so it can go here. They are released
    // further down, once their DER copies are made.
    net().PKCS12_free(archive);
    std::shared_ptr<const ClientCredential> credential;
    if (parsed && key != nullptr && certificate != nullptr &&
        net().X509_check_private_key(certificate, key) == 1) {
        std::vector<Bytes> chain;
        for (int i = 0; others != nullptr && i < net().count(others); ++i) {
            chain.push_back(der(net().i2d_X509, net().at(others, i)));
        }
        credential = std::make_shared<const ClientCredential>(
            der(net().i2d_X509, certificate), std::move(chain), der(net().i2d_PrivateKey, key));
    }
    net().EVP_PKEY_free(key);
    net().X509_free(certificate);
    net().freeCertificates(others);
    return credential;
}

ClientCredential::~ClientCredential() {
    // Not optimised away, and needs no library loaded.
    explicit_bzero(key_.data(), key_.size());
}

}  // namespace vellora::platform
