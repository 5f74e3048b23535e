/*
 * Answers URL loading requests for the "vlrfile" scheme from the registered file systems.
 * startLoading looks up the file system for the request's URL, asks it for the whole file and
 * hands the outcome to answer, which reports it to the client as an HTTP response. Failures of
 * every kind, from a missing plug-in to an unreadable file, end there as a 404.
 */
#include "plugins/file/VLRFilesystemURLProtocol.h"

#include <map>
#include <utility>

#include "plugins/file/VLRFile.h"
#include "plugins/file/VLRFilesystemURL.h"

namespace vellora {

namespace {

std::string resourceSpecifier(const platform::URL& url) {
    const std::string& text = url.absoluteString();
    const std::size_t colon = text.find(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

}  // namespace

VLRFilesystemURLProtocol::VLRFilesystemURLProtocol(
    platform::URLRequest request, std::shared_ptr<platform::URLProtocolClient> client)
    : URLProtocol(std::move(request), std::move(client)) {
}

bool VLRFilesystemURLProtocol::canInitWithRequest(const platform::URLRequest& request) {
    // Only the scheme is tested; a URL that matches no file system is still accepted here and gets
    // its 404 in startLoading.
    return request.url.scheme() == "vlrfile";
}

platform::URLRequest VLRFilesystemURLProtocol::canonicalRequestForRequest(
    const platform::URLRequest& request) {
    return request;
}

bool VLRFilesystemURLProtocol::requestIsCacheEquivalent(const platform::URLRequest& a,
                                                        const platform::URLRequest& b) {
    return resourceSpecifier(a.url) == resourceSpecifier(b.url);
}

void VLRFilesystemURLProtocol::registerClass() {
    URLProtocol::registerClass(URLProtocol::classOf<VLRFilesystemURLProtocol>(kClassName));
}

void VLRFilesystemURLProtocol::startLoading() {
    const VLRFilesystemURL url(request().url);
    const auto plugin = VLRFile::filePlugin();
    const auto fileSystem = plugin ? plugin->filesystemForURL(url) : nullptr;
    if (!fileSystem) {
        // Any code other than 0 leads to 404; the number itself is not passed on.
        answer(std::nullopt, {}, 1);
        return;
    }
    // The read may finish after this object is gone, so the completion holds it weakly and does
    // nothing if the lock fails.
    std::weak_ptr<URLProtocol> weakSelf = weak_from_this();
    fileSystem->readFileAtURL(url, 0, -1,
                              [weakSelf](std::optional<std::vector<std::uint8_t>> bytes,
                                         const std::string& mimeType, std::int32_t code) {
                                  if (const auto self = weakSelf.lock()) {
                                      static_cast<VLRFilesystemURLProtocol&>(*self).answer(
                                          std::move(bytes), mimeType, code);
                                  }
                              });
}

void VLRFilesystemURLProtocol::answer(std::optional<std::vector<std::uint8_t>> bytes,
                                      const std::string& mimeType, std::int32_t errorCode) {
    const auto& loader = client();
    if (!loader) {
        return;
    }
    std::map<std::string, std::string> headers{{"Cache-Control", "no-cache"}};
    // An empty file still has a bytes value, so it is found and answered with 200 and no content.
    const bool found = errorCode == 0 && bytes.has_value();
    if (found && !mimeType.empty()) {
        headers["Content-Type"] = mimeType;
    }
    // The client hears of the response first, then of the data, then of the end; the end is
    // reported after a 404 too.
    loader->didReceiveResponse(
        platform::HTTPURLResponse(request().url, found ? 200 : 404, "HTTP/1.1", std::move(headers)),
        platform::URLCacheStoragePolicy::NotAllowed);
    if (found) {
        loader->didLoadData(std::move(*bytes));
    }
    loader->didFinishLoading();
}

}  // namespace vellora
