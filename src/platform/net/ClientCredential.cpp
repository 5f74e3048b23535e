/*
 * Turns a PKCS #12 archive into an immutable credential and wipes its key bytes when the last
 * owner lets go. importPKCS12() decodes the archive, opens it with the password, checks that key
 * and certificate belong together and has der() encode each piece. OpenSSL's objects are freed on
 * success and failure alike, and a null pointer is the one sign of failure.
 */
#include "platform/net/ClientCredential.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace vellora::platform {
namespace {

template <typename T, int (*Encode)(const T*, unsigned char**)>
Bytes der(const T* object) {
    const int length = Encode(object, nullptr);
    if (length <= 0) {
        return {};
    }
    Bytes bytes(static_cast<std::size_t>(length));
    unsigned char* out = bytes.data();
    // The encoder moves the pointer it is given past what it wrote, hence the separate out.
    Encode(object, &out);
    return bytes;
}

}  // namespace

std::shared_ptr<const ClientCredential> ClientCredential::importPKCS12(
    const Bytes& pkcs12, const std::string& password) {
    const unsigned char* bytes = pkcs12.data();
    PKCS12* archive = d2i_PKCS12(nullptr, &bytes, static_cast<long>(pkcs12.size()));
    if (archive == nullptr) {
        return nullptr;
    }
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* others = nullptr;
    const bool parsed = PKCS12_parse(archive, password.c_str(), &key, &certificate, &others) == 1;
    PKCS12_free(archive);
    std::shared_ptr<const ClientCredential> credential;
    if (parsed && key != nullptr && certificate != nullptr &&
        X509_check_private_key(certificate, key) == 1) {
        std::vector<Bytes> chain;
        for (int i = 0; others != nullptr && i < sk_X509_num(others); ++i) {
            chain.push_back(der<X509, i2d_X509>(sk_X509_value(others, i)));
        }
        credential = std::make_shared<const ClientCredential>(
            der<X509, i2d_X509>(certificate), std::move(chain), der<EVP_PKEY, i2d_PrivateKey>(key));
    }
    EVP_PKEY_free(key);
    X509_free(certificate);
    sk_X509_pop_free(others, X509_free);
    return credential;
}

ClientCredential::~ClientCredential() {
    // A plain fill just before the memory is freed could be optimised away; OPENSSL_cleanse is
    // not.
    OPENSSL_cleanse(key_.data(), key_.size());
}

}  // namespace vellora::platform
