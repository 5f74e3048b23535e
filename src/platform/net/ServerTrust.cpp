/*
 * Verifies a server's chain with OpenSSL, against either the system's store or a store made from
 * given anchors. Both public methods choose a store and leave the work to run(), which parses the
 * DER, sets the purpose and host checks, and copies out the path that was built. The system store
 * is cached under a mutex and shared by reference count. A result starts as untrusted and changes
 * only through a successful verification.
 */
#include "platform/net/ServerTrust.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/net/CertificateDer.h"

namespace vellora::platform {
namespace {

struct StoreDeleter {
    void operator()(X509_STORE* store) const { net().X509_STORE_free(store); }
};
using Store = std::unique_ptr<X509_STORE, StoreDeleter>;

X509* certificateOf(const Bytes& der) {
    const unsigned char* bytes = der.data();
    return net().d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
}

// An unset variable reads as empty, because a std::string cannot be built from null.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// OpenSSL's default store, read again only when the variables that point at it change.
std::shared_ptr<X509_STORE> systemStore() {
    static std::mutex mutex;
    static std::shared_ptr<X509_STORE> store;
    static std::string key;
    // The line break keeps the two values apart: "/a" with "/b" must not give the same key as
    // "/a/b" with nothing.
    const std::string current = environment("SSL_CERT_FILE") + '\n' + environment("SSL_CERT_DIR");
    const std::lock_guard lock(mutex);
    if (!store || key != current) {
        X509_STORE* fresh = net().X509_STORE_new();
        net().X509_STORE_set_default_paths(fresh);
        store = std::shared_ptr<X509_STORE>(fresh, StoreDeleter{});
        key = current;
    }
    // The caller's shared_ptr keeps this store alive even if another thread replaces the cached
    // one during a verification.
    return store;
}

ServerTrust::Evaluation run(X509_STORE* store, const std::vector<Bytes>& chain,
                            const std::optional<std::string>& hostName, bool partialChain) {
    ServerTrust::Evaluation evaluation;
    if (chain.empty() || !net().loaded()) {
        return evaluation;
    }
    X509* leaf = certificateOf(chain.front());
    if (leaf == nullptr) {
        return evaluation;
    }
    // The certificates after the leaf are mere candidates for building the path; being sent by the
    // server gives them no trust. One that does not parse is left out.
    STACK_OF(X509)* untrusted = net().newCertificateStack();
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (X509* certificate = certificateOf(chain[i])) {
            net().push(untrusted, certificate);
        }
    }
    X509_STORE_CTX* context = net().X509_STORE_CTX_new();
    if (context != nullptr && net().X509_STORE_CTX_init(context, store, leaf, untrusted) == 1) {
        X509_VERIFY_PARAM* param = net().X509_STORE_CTX_get0_param(context);
        net().X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
        if (partialChain) {
            net().X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
        }
        bool hostSet = true;
        if (hostName) {
            // An address is matched against the certificate's IP entries, a name
            // against its DNS names.
            if (net().X509_VERIFY_PARAM_set1_ip_asc(param, hostName->c_str()) != 1) {
                hostSet = net().X509_VERIFY_PARAM_set1_host(param, hostName->c_str(),
                                                            hostName->size()) == 1;
            }
        }
        // If the host could not be set, verification is not run, as it would pass without the name
        // check.
        evaluation.trusted = hostSet && net().X509_verify_cert(context) == 1;
        // This chain belongs to the context, so it is copied as DER before the context is freed.
        if (STACK_OF(X509)* built = net().X509_STORE_CTX_get0_chain(context)) {
            for (int i = 0; i < net().count(built); ++i) {
                evaluation.chain.push_back(derOf(net().at(built, i)));
            }
        }
    }
    // The context borrows the leaf and the untrusted stack, so it goes first.
    net().X509_STORE_CTX_free(context);
    net().freeCertificates(untrusted);
    net().X509_free(leaf);
    return evaluation;
}

}  // namespace

ServerTrust::Evaluation ServerTrust::evaluate(const std::optional<std::string>& hostName) const {
    if (!net().loaded()) {
        return {};
    }
    const auto store = systemStore();
    return run(store.get(), chain_, hostName, false);
}

ServerTrust::Evaluation ServerTrust::evaluateWithAnchors(
    const std::vector<Bytes>& anchors, const std::optional<std::string>& hostName) const {
    if (!net().loaded()) {
        return {};
    }
    Store store(net().X509_STORE_new());
    for (const auto& der : anchors) {
        if (X509* certificate = certificateOf(der)) {
            // The store takes its own reference, so ours is dropped right after.
            net().X509_STORE_add_cert(store.get(), certificate);
            net().X509_free(certificate);
        }
    }
    // The partial chain flag lets a pinned leaf or intermediate end the path; without it a
    // self-signed root would be needed.
    return run(store.get(), chain_, hostName, true);
}

}  // namespace vellora::platform
