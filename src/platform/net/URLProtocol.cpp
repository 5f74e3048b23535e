/*
 * Holds the process-wide list of protocol classes and builds a handler for a request from the
 * first class that accepts it. The list is guarded by a mutex, and lookups work on a copy of it.
 */
#include "platform/net/URLProtocol.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vellora::platform {

namespace {

std::mutex registryMutex;

// Built on first use, so classes can be registered even while other files' statics are being
// initialized.
std::vector<URLProtocol::Class>& registry() {
    static std::vector<URLProtocol::Class> classes;
    return classes;
}

}  // namespace

URLProtocol::URLProtocol(URLRequest request, std::shared_ptr<URLProtocolClient> client)
    : request_(std::move(request)), client_(std::move(client)) {
}

void URLProtocol::registerClass(Class protocolClass) {
    const std::lock_guard lock(registryMutex);
    auto& classes = registry();
    // Registering a name again replaces the old entry and moves it to the end, where it is asked
    // first.
    std::erase_if(classes, [&](const Class& c) { return c.name == protocolClass.name; });
    classes.push_back(std::move(protocolClass));
}

void URLProtocol::unregisterClass(std::string_view name) {
    const std::lock_guard lock(registryMutex);
    std::erase_if(registry(), [&](const Class& c) { return c.name == name; });
}

std::optional<URLProtocol::Class> URLProtocol::classForRequest(const URLRequest& request) {
    std::vector<Class> classes;
    {
        const std::lock_guard lock(registryMutex);
        classes = registry();
    }
    // Asked outside the lock: a class may itself consult the registry.
    for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
        // Walks from newest to oldest; a class without this function is passed over.
        if (it->canInitWithRequest && it->canInitWithRequest(request)) {
            return *it;
        }
    }
    return std::nullopt;
}

std::shared_ptr<URLProtocol> URLProtocol::protocolForRequest(
    const URLRequest& request, std::shared_ptr<URLProtocolClient> client) {
    const auto protocolClass = classForRequest(request);
    // A chosen class that has no create function ends the search with null; older classes are not
    // tried.
    if (!protocolClass || !protocolClass->create) {
        return nullptr;
    }
    URLRequest canonical = protocolClass->canonicalRequestForRequest
                               ? protocolClass->canonicalRequestForRequest(request)
                               : request;
    return protocolClass->create(std::move(canonical), std::move(client));
}

}  // namespace vellora::platform
