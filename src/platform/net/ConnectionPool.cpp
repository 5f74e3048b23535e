#include "platform/net/ConnectionPool.h"

#include <curl/curl.h>

namespace vellora::platform {

std::shared_ptr<ConnectionPool> ConnectionPool::make() {
    return std::shared_ptr<ConnectionPool>(new ConnectionPool());
}

ConnectionPool::ConnectionPool() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLSH* share = curl_share_init();
    // All users are on the main thread: no lock functions are needed.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    share_ = share;
}

ConnectionPool::~ConnectionPool() {
    // Every task holds its pool until its easy handle is gone, so nothing uses it now.
    curl_share_cleanup(static_cast<CURLSH*>(share_));
}

}  // namespace vellora::platform
