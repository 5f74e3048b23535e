#pragma once

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <string>
#include <type_traits>

namespace vellora::platform {

// The functions of libcurl, libssl and libcrypto that the network code calls. Each
// library, with everything it pulls in, costs the dynamic loader thousands of symbol
// lookups, so the program does not link them: they are opened on first use, once for
// the process, and stay open. The headers still give the types and constants.
// clang-format off
#define VELLORA_NET_CURL_FUNCTIONS(X) \
    X(curl_global_init)               \
    X(curl_easy_init)                 \
    X(curl_easy_cleanup)              \
    X(curl_easy_reset)                \
    X(curl_easy_setopt)               \
    X(curl_easy_getinfo)              \
    X(curl_multi_init)                \
    X(curl_multi_add_handle)          \
    X(curl_multi_remove_handle)       \
    X(curl_multi_setopt)              \
    X(curl_multi_socket_action)       \
    X(curl_multi_info_read)           \
    X(curl_multi_strerror)            \
    X(curl_share_init)                \
    X(curl_share_cleanup)             \
    X(curl_share_setopt)              \
    X(curl_slist_append)              \
    X(curl_slist_free_all)

#define VELLORA_NET_SSL_FUNCTIONS(X)    \
    X(SSL_CTX_set_cert_verify_callback) \
    X(SSL_CTX_use_certificate)          \
    X(SSL_CTX_use_PrivateKey)           \
    X(SSL_CTX_ctrl)

#define VELLORA_NET_CRYPTO_FUNCTIONS(X) \
    X(ERR_clear_error)                  \
    X(EVP_PKEY_free)                    \
    X(OSSL_LIB_CTX_new)                 \
    X(OSSL_LIB_CTX_free)                \
    X(OSSL_LIB_CTX_set0_default)        \
    X(OSSL_PROVIDER_load)               \
    X(OSSL_PROVIDER_unload)             \
    X(PKCS12_free)                      \
    X(PKCS12_parse)                     \
    X(X509_STORE_CTX_free)              \
    X(X509_STORE_CTX_get0_cert)         \
    X(X509_STORE_CTX_get0_chain)        \
    X(X509_STORE_CTX_get0_param)        \
    X(X509_STORE_CTX_get0_untrusted)    \
    X(X509_STORE_CTX_init)              \
    X(X509_STORE_CTX_new)               \
    X(X509_STORE_CTX_set_error)         \
    X(X509_STORE_add_cert)              \
    X(X509_STORE_free)                  \
    X(X509_STORE_new)                   \
    X(X509_STORE_set_default_paths)     \
    X(X509_VERIFY_PARAM_set1_host)      \
    X(X509_VERIFY_PARAM_set1_ip_asc)    \
    X(X509_VERIFY_PARAM_set_flags)      \
    X(X509_VERIFY_PARAM_set_purpose)    \
    X(X509_check_private_key)           \
    X(X509_cmp)                         \
    X(X509_free)                        \
    X(X509_verify_cert)                 \
    X(d2i_AutoPrivateKey)               \
    X(d2i_PKCS12)                       \
    X(d2i_X509)                         \
    X(i2d_X509)                         \
    X(i2d_PrivateKey)                   \
    X(OPENSSL_sk_new_null)              \
    X(OPENSSL_sk_num)                   \
    X(OPENSSL_sk_value)                 \
    X(OPENSSL_sk_push)                  \
    X(OPENSSL_sk_pop)                   \
    X(OPENSSL_sk_free)
// clang-format on

class NetLibraries {
  public:
    // The process's table, filled on the first call (from any thread). When a library or
    // one of its functions is missing, loaded() is false and one line says why.
    static const NetLibraries& shared();

    // A table from these library names; the names the program uses are shared()'s.
    NetLibraries(const char* curl, const char* ssl, const char* crypto);
    NetLibraries(const NetLibraries&) = delete;
    NetLibraries& operator=(const NetLibraries&) = delete;

    bool loaded() const { return error_.empty(); }
    // Why the table is not usable: the library or function that is missing.
    const std::string& error() const { return error_; }

#define VELLORA_NET_POINTER(name) decltype(&::name) name = nullptr;
    VELLORA_NET_CURL_FUNCTIONS(VELLORA_NET_POINTER)
    VELLORA_NET_SSL_FUNCTIONS(VELLORA_NET_POINTER)
    VELLORA_NET_CRYPTO_FUNCTIONS(VELLORA_NET_POINTER)
#undef VELLORA_NET_POINTER

    // curl's option setters take their value through "...": only the types curl reads
    // (long, curl_off_t, pointers) get through, never an int that curl would read as long.
    template <typename Value>
    CURLcode setopt(CURL* easy, CURLoption option, Value value) const {
        static_assert(isOptionValue<Value>());
        return curl_easy_setopt(easy, option, value);
    }
    template <typename Value>
    CURLMcode setopt(CURLM* multi, CURLMoption option, Value value) const {
        static_assert(isOptionValue<Value>());
        return curl_multi_setopt(multi, option, value);
    }
    template <typename Value>
    CURLSHcode setopt(CURLSH* share, CURLSHoption option, Value value) const {
        // What to share is an enumerator, read as int.
        static_assert(isOptionValue<Value>() || std::is_same_v<Value, curl_lock_data>);
        return curl_share_setopt(share, option, value);
    }
    // Only pointers are read back.
    template <typename Value>
    CURLcode getinfo(CURL* easy, CURLINFO info, Value* value) const {
        return curl_easy_getinfo(easy, info, value);
    }

    // OpenSSL's typed stack helpers are inline calls into libcrypto; these go through
    // the table instead.
    STACK_OF(X509) * newCertificateStack() const;
    int count(const STACK_OF(X509) * stack) const;
    X509* at(const STACK_OF(X509) * stack, int index) const;
    bool push(STACK_OF(X509) * stack, X509* certificate) const;
    // Frees the certificates, then the stack; nothing for null.
    void freeCertificates(STACK_OF(X509) * stack) const;
    // Adds a certificate to the chain the context sends (SSL_CTX_add1_chain_cert).
    bool addChainCertificate(SSL_CTX* context, X509* certificate) const;

  private:
    template <typename Value>
    static constexpr bool isOptionValue() {
        return std::is_same_v<Value, long> || std::is_same_v<Value, curl_off_t> ||
               std::is_pointer_v<Value>;
    }
    std::string error_;
};

// The table the network code calls through.
inline const NetLibraries& net() {
    return NetLibraries::shared();
}

}  // namespace vellora::platform
