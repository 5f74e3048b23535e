/*
 * Builds a request body from byte blocks and files in sending order and adds up its length without
 * opening a file.
 */
#include "platform/net/HTTPBody.h"

namespace vellora::platform {

HTTPBody HTTPBody::fromBytes(Bytes bytes) {
    HTTPBody body;
    body.appendBytes(std::move(bytes));
    return body;
}

void HTTPBody::appendBytes(Bytes bytes) {
    if (!bytes.empty()) {
        segments.push_back(Segment{std::move(bytes), {}, 0});
    }
}

void HTTPBody::appendFile(std::filesystem::path file, std::uint64_t length) {
    segments.push_back(Segment{{}, std::move(file), length});
}

std::uint64_t HTTPBody::length() const {
    std::uint64_t total = 0;
    for (const auto& segment : segments) {
        // An empty path marks a byte block; a file counts with its stated length.
        total += segment.file.empty() ? segment.bytes.size() : segment.fileLength;
    }
    return total;
}

}  // namespace vellora::platform
