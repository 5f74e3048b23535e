#include "platform/net/ConnectionPool.h"

#include "platform/net/NetLibraries.h"

namespace vellora::platform {

std::shared_ptr<ConnectionPool> ConnectionPool::make() {
    return std::shared_ptr<ConnectionPool>(new ConnectionPool());
}

ConnectionPool::ConnectionPool() = default;

void* ConnectionPool::handle() const {
    // Made by the first task that uses the pool, so a pool made at start-up loads nothing.
    if (share_ == nullptr && net().loaded()) {
        net().curl_global_init(CURL_GLOBAL_DEFAULT);
        CURLSH* share = net().curl_share_init();
        // All users are on the main thread: no lock functions are needed.
        net().setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        net().setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        net().setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        share_ = share;
    }
    return share_;
}

ConnectionPool::~ConnectionPool() {
    // Every task holds its pool until its easy handle is gone, so nothing uses it now.
    if (share_ != nullptr) {
        net().curl_share_cleanup(static_cast<CURLSH*>(share_));
    }
}

}  // namespace vellora::platform
