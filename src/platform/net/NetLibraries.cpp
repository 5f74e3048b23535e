/*
 * Opens three shared libraries at run time and fills a table of function pointers from them by
 * name. The process's own table is built once, on the first request for it. The constructor opens
 * the libraries before it looks up names, and the first failure stays in error_, which decides
 * loaded(). The certificate stack helpers call through the same pointers, so they need a loaded
 * table.
 */
#include "platform/net/NetLibraries.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/foundation/Log.h"

namespace vellora::platform {
namespace {

// Opens a library (its own symbols stay out of the global scope); the reason when it cannot.
void* open(const char* name, std::string& error) {
    // RTLD_NOW binds the library's symbols here, so an unresolved one fails this call and not a
    // later request.
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error.empty()) {
        // dlerror() may return null, which a std::string cannot be assigned from; the name stands
        // in.
        const char* reason = dlerror();
        error = reason != nullptr ? reason : name;
    }
    return handle;
}

// Function is deduced from the table's member, so the pointer gets the type the header declares. A
// null library is passed over because open() has already recorded why.
template <typename Function>
void resolve(void* library, const char* libraryName, const char* name, Function& function,
             std::string& error) {
    if (library == nullptr) {
        return;
    }
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr && error.empty()) {
        error = fmt::format("{} has no function {}", libraryName, name);
    }
}

OPENSSL_STACK* untyped(STACK_OF(X509) * stack) {
    return reinterpret_cast<OPENSSL_STACK*>(stack);
}

const OPENSSL_STACK* untyped(const STACK_OF(X509) * stack) {
    return reinterpret_cast<const OPENSSL_STACK*>(stack);
}

}  // namespace

const NetLibraries& NetLibraries::shared() {
    static std::once_flag once;
    static const NetLibraries* libraries = nullptr;
    std::call_once(once, [] {
        // Never closed: curl and OpenSSL keep state that outlives any one user.
        libraries = new NetLibraries("libcurl.so.4", "libssl.so.3", "libcrypto.so.3");
        if (!libraries->loaded()) {
            Log::error("HTTP is not available: {}", libraries->error());
        }
    });
    return *libraries;
}

NetLibraries::NetLibraries(const char* curl, const char* ssl, const char* crypto) {
    void* curlLibrary = open(curl, error_);
    void* sslLibrary = open(ssl, error_);
    void* cryptoLibrary = open(crypto, error_);
#define VELLORA_NET_RESOLVE(library, libraryName) \
    [&](const char* name, auto& function) { resolve(library, libraryName, name, function, error_); }
    const auto inCurl = VELLORA_NET_RESOLVE(curlLibrary, curl);
    const auto inSsl = VELLORA_NET_RESOLVE(sslLibrary, ssl);
    const auto inCrypto = VELLORA_NET_RESOLVE(cryptoLibrary, crypto);
#undef VELLORA_NET_RESOLVE
// For curl_easy_init this gives the text "curl_easy_init" to look up, then the member of that name
// to fill.
#define VELLORA_NET_CURL(name) inCurl(#name, name);
#define VELLORA_NET_SSL(name) inSsl(#name, name);
#define VELLORA_NET_CRYPTO(name) inCrypto(#name, name);
    VELLORA_NET_CURL_FUNCTIONS(VELLORA_NET_CURL)
    VELLORA_NET_SSL_FUNCTIONS(VELLORA_NET_SSL)
    VELLORA_NET_CRYPTO_FUNCTIONS(VELLORA_NET_CRYPTO)
#undef VELLORA_NET_CURL
#undef VELLORA_NET_SSL
#undef VELLORA_NET_CRYPTO
}

STACK_OF(X509) * NetLibraries::newCertificateStack() const {
    return reinterpret_cast<STACK_OF(X509)*>(OPENSSL_sk_new_null());
}

int NetLibraries::count(const STACK_OF(X509) * stack) const {
    return OPENSSL_sk_num(untyped(stack));
}

X509* NetLibraries::at(const STACK_OF(X509) * stack, int index) const {
    return static_cast<X509*>(OPENSSL_sk_value(untyped(stack), index));
}

// On success the stack holds the caller's reference, which freeCertificates() drops later.
bool NetLibraries::push(STACK_OF(X509) * stack, X509* certificate) const {
    return OPENSSL_sk_push(untyped(stack), certificate) > 0;
}

void NetLibraries::freeCertificates(STACK_OF(X509) * stack) const {
    if (stack == nullptr) {
        return;
    }
    // OPENSSL_sk_free releases the stack alone, so the certificates are popped and freed first.
    while (OPENSSL_sk_num(untyped(stack)) > 0) {
        X509_free(static_cast<X509*>(OPENSSL_sk_pop(untyped(stack))));
    }
    OPENSSL_sk_free(untyped(stack));
}

// The 1 makes the context take its own reference; the caller still has to free its certificate.
bool NetLibraries::addChainCertificate(SSL_CTX* context, X509* certificate) const {
    return SSL_CTX_ctrl(context, SSL_CTRL_CHAIN_CERT, 1, certificate) == 1;
}

}  // namespace vellora::platform
