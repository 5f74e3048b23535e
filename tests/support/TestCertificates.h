/*
 * Creates EC keys and X.509 certificates in memory, signs them with an issuer or with themselves,
 * and encodes them as DER, PEM or PKCS #12. TestIdentity::make() does the building and hands the
 * raw OpenSSL objects to shared pointers, so copies of an identity share one key and one
 * certificate. An issuer is only read during the call that uses it, but must hold both a key and a
 * certificate. TestCertificates builds a ready set in declaration order, starting with the CA that
 * signs the server and client certificates.
 */
#pragma once

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellora::test {

// A key and its certificate, made at run time with OpenSSL.
class TestIdentity {
  public:
    // Leaves both pointers null, so valid() is false; the encoding methods need a filled identity.
    TestIdentity() = default;
    // Takes ownership of both pointers, so the caller must not free them.
    TestIdentity(EVP_PKEY* key, X509* certificate)
        : key_(key, EVP_PKEY_free), cert_(certificate, X509_free) {}

    // Borrowed, like certificate(): the pointer lasts only while some copy of this identity does.
    EVP_PKEY* key() const { return key_.get(); }
    X509* certificate() const { return cert_.get(); }
    bool valid() const { return key_ && cert_; }

    std::vector<std::uint8_t> der() const {
        // The first call, without a buffer, only returns the length. The second writes the bytes
        // and moves its pointer past them, which is why it gets a separate variable.
        const int length = i2d_X509(cert_.get(), nullptr);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        unsigned char* out = bytes.data();
        i2d_X509(cert_.get(), &out);
        return bytes;
    }

    void writePEM(const std::filesystem::path& file) const {
        BIO* bio = BIO_new_file(file.c_str(), "w");
        PEM_write_bio_X509(bio, cert_.get());
        BIO_free(bio);
    }

    void writeKeyPEM(const std::filesystem::path& file) const {
        BIO* bio = BIO_new_file(file.c_str(), "w");
        // No cipher and no password callback: the key is written unencrypted.
        PEM_write_bio_PrivateKey(bio, key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
        BIO_free(bio);
    }

    // PKCS #12 with the issuer's certificate as the chain, under the password.
    std::vector<std::uint8_t> pkcs12(const std::string& password,
                                     const TestIdentity* issuer = nullptr) const {
        // The stack only borrows the issuer's certificate, since pushing adds no reference. It is
        // therefore released with sk_X509_free, which frees the stack and leaves the certificate
        // to its identity.
        STACK_OF(X509)* chain = sk_X509_new_null();
        if (issuer != nullptr) {
            sk_X509_push(chain, issuer->certificate());
        }
        // The zeros select OpenSSL's default algorithms and iteration counts.
        PKCS12* archive = PKCS12_create(password.c_str(), "client", key_.get(), cert_.get(), chain,
                                        0, 0, 0, 0, 0);
        sk_X509_free(chain);
        if (archive == nullptr) {
            throw std::runtime_error("PKCS12_create failed");
        }
        const int length = i2d_PKCS12(archive, nullptr);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        unsigned char* out = bytes.data();
        i2d_PKCS12(archive, &out);
        PKCS12_free(archive);
        return bytes;
    }

    // The same with the legacy encryption older tools and many CAs still write: the
    // certificates under 40-bit RC2, the key under 3DES (OpenSSL's legacy provider).
    std::vector<std::uint8_t> legacyPKCS12(const std::string& password,
                                           const TestIdentity* issuer = nullptr) const {
        // A separate library context keeps the legacy algorithms out of the process's default one.
        // The default provider is loaded explicitly because loading any provider by name turns off
        // its automatic loading.
        OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(context, "legacy");
        OSSL_PROVIDER* standard = OSSL_PROVIDER_load(context, "default");
        STACK_OF(X509)* chain = sk_X509_new_null();
        if (issuer != nullptr) {
            sk_X509_push(chain, issuer->certificate());
        }
        // The key's algorithm comes before the certificates' in the argument list. If the legacy
        // provider cannot be loaded, the archive stays null and the code still passes through the
        // cleanup below.
        PKCS12* archive =
            legacy == nullptr
                ? nullptr
                : PKCS12_create_ex(password.c_str(), "client", key_.get(), cert_.get(), chain,
                                   NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                                   NID_pbe_WithSHA1And40BitRC2_CBC, 0, 0, 0, context, nullptr);
        sk_X509_free(chain);
        // Stays empty on failure, which is checked only after the providers and the context have
        // been released.
        std::vector<std::uint8_t> bytes;
        if (archive != nullptr) {
            const int length = i2d_PKCS12(archive, nullptr);
            bytes.resize(static_cast<std::size_t>(length));
            unsigned char* out = bytes.data();
            i2d_PKCS12(archive, &out);
            PKCS12_free(archive);
        }
        OSSL_PROVIDER_unload(legacy);
        OSSL_PROVIDER_unload(standard);
        OSSL_LIB_CTX_free(context);
        if (bytes.empty()) {
            throw std::runtime_error("PKCS12_create_ex with the legacy algorithms failed");
        }
        return bytes;
    }

    // A P-256 key and a certificate for the common name; self-signed without an issuer.
    // Server certificates name 127.0.0.1 and "localhost" unless other names are given.
    static TestIdentity make(const std::string& commonName, const TestIdentity* issuer, bool isCA,
                             const std::string& altNames = "IP:127.0.0.1,DNS:localhost") {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        // The field counts from zero, so 2 means version 3, the version that allows extensions.
        X509_set_version(certificate, 2);
        // Shared by all calls in the process, so certificates from one issuer get different serial
        // numbers.
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
        // Starting an hour in the past tolerates small clock differences; the end is 3600 * 24 *
        // 30 = 2592000 seconds ahead, or 30 days.
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24 * 30);
        X509_set_pubkey(certificate, key);
        // This points into the certificate, so adding the entry changes the subject in place. It
        // must happen before the name is copied as issuer for a self-signed certificate.
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                   -1, 0);
        X509_set_issuer_name(
            certificate, issuer != nullptr ? X509_get_subject_name(issuer->certificate()) : name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        // The "hash" key identifier below is computed from the subject certificate given here, so
        // its public key must already be set.
        X509V3_set_ctx(&context, issuer != nullptr ? issuer->certificate() : certificate,
                       certificate, nullptr, nullptr, 0);
        auto extend = [&](int nid, const std::string& value) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
            // X509_add_ext stores a copy, so the extension made here is still ours to free.
            X509_add_ext(certificate, extension, -1);
            X509_EXTENSION_free(extension);
        };
        extend(NID_subject_key_identifier, "hash");
        // Verifiers accept a certificate as an issuer only with CA:TRUE and the right to sign
        // certificates. altNames is ignored in this branch.
        if (isCA) {
            extend(NID_basic_constraints, "critical,CA:TRUE");
            extend(NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            extend(NID_basic_constraints, "CA:FALSE");
            // Both usages are listed, so the same branch serves server and client certificates.
            extend(NID_ext_key_usage, "serverAuth,clientAuth");
            if (!altNames.empty()) {
                extend(NID_subject_alt_name, altNames);
            }
        }
        // Signing comes last because the signature covers every field and extension set above.
        X509_sign(certificate, issuer != nullptr ? issuer->key() : key, EVP_sha256());
        return TestIdentity(key, certificate);
    }

  private:
    std::shared_ptr<EVP_PKEY> key_;
    std::shared_ptr<X509> cert_;
};

// A CA, a server certificate and a client certificate it issued, a self-signed server
// certificate no one trusts, and a second CA that issued nothing here.
struct TestCertificates {
    // Must stay ahead of server and client: members are initialised in declaration order, and both
    // sign with this key.
    TestIdentity ca = TestIdentity::make("Vellora Test CA", nullptr, true);
    TestIdentity server = TestIdentity::make("127.0.0.1", &ca, false);
    // The empty last argument leaves out the alternative names extension.
    TestIdentity client = TestIdentity::make("Test Client", &ca, false, "");
    // For another host name too, so only a mode that checks nothing accepts it.
    TestIdentity selfSigned =
        TestIdentity::make("other.example", nullptr, false, "DNS:other.example");
    TestIdentity otherCA = TestIdentity::make("Other Test CA", nullptr, true);
};

}  // namespace vellora::test
